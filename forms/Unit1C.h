#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/Variant.h"
#include "catalog/DetailNodeData.h"
#include "catalog/ElementTree.h"
#include "catalog/ElementWalk.h"
#include "catalog/ExportLine.h"
#include "catalog/StructureReader.h"
#include "forms/Placement.h"
#include "virtualtrees/ImageList.h"
#include "virtualtrees/VirtualTrees.h"

#include "ui_Unit1C.h"

class QLabel;
class QWindow;
class QTreeWidget;
class QTreeWidgetItem;
class TFormShow;

// The record of a catalog-list row. Texts are UTF-8.
struct TCatalogNodeData {
    std::int32_t ImageIndex = 0;  // always 1, the catalog picture of ImageDetal
    std::string Name;             // "Имя": how the catalog is found in FCatalogsMeta
    std::string Synonym;          // "Синоним": the text shown
};

// The selection of catalog elements being walked, for the record; every walk owns its own
// selection and never reads this one back.
extern automation::Variant CatalogSelection;

// The main window: connection, catalog list, details grid, element tree and export.
class TForm1C : public QWidget, private Ui::TForm1C {
    Q_OBJECT

public:
    explicit TForm1C(QWidget* parent = nullptr);
    ~TForm1C() override;

    // The trial window that Button1Click shows; start-up hands it over once created.
    void setTrialWindow(QDialog* window) { trialWindow_ = window; }
    // The preview window that ButSetClick fills and shows.
    void setPreviewWindow(TFormShow* window) { previewWindow_ = window; }

    // Handlers, named after the control and the event that binds them.
    void FormActivate(QObject* Sender);
    void FormResize(QObject* Sender);
    void Button1Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void TrVCatalogsGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                            TVSTTextType TextType, QString& CellText);
    void TrVCatalogsGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node,
                                    TVTImageKind Kind, TColumnIndex Column, bool& Ghosted,
                                    int& ImageIndex, TImageList*& ImageList);
    void TrVCatalogsScroll(TVirtualStringTree* Sender, int DeltaX, int DeltaY);
    void TrVCatalogsChange(TVirtualStringTree* Sender, PVirtualNode Node);
    void AddTabularSectionRows(PVirtualNode ParentRow, const catalog::DetailRow& Row);
    void TrVDetailsGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                           TVSTTextType TextType, QString& CellText);
    void TrVDetailsGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node, TVTImageKind Kind,
                                   TColumnIndex Column, bool& Ghosted, int& ImageIndex,
                                   TImageList*& ImageList);
    void TrVDetailsHeaderClick(TVTHeader* Sender, TColumnIndex Column, Qt::MouseButton Button,
                               Qt::KeyboardModifiers Shift, int X, int Y);
    void TrVDetailsCompareNodes(TVirtualStringTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                                TColumnIndex Column, int& Result);
    void TrVDetailsScroll(TVirtualStringTree* Sender, int DeltaX, int DeltaY);
    void TrViewCatalogCustomDrawItem(QTreeWidget* Sender, QTreeWidgetItem* Node,
                                     QStyle::State State, QStyleOptionViewItem& Canvas,
                                     bool& DefaultDraw);
    void ButSetClick(QObject* Sender);

    // Operations no event binds.
    void FitCatalogListWidth();
    void FitDetailsColumns();
    void BuildElementTree();
    // Empties the element tree; a chain of any depth goes without a recursion.
    void ClearElementTree();
    QTreeWidgetItem* FindElementNode(const QString& Text) const;
    // The line of the element the walk's selection stands on. The walk hands its own
    // selection in: CatalogSelection is kept for the record only.
    QString BuildExportLine(const automation::Variant& Selection);
    std::unique_ptr<QLabel> ShowBusyPanel(const QString& Text, int Width);
    QString BrowseForInfobaseFolder();

    // Session state, read by tests.
    const automation::Variant& v8App() const { return FV8App; }
    const automation::Variant& catalogs() const { return FCatalogs; }
    const automation::Variant& catalogsMeta() const { return FCatalogsMeta; }
    const QString& connectString() const { return FConnectString; }
    // Whether the last connection ended with its store giving up on a close request.
    bool connectionCancelled() const { return connectionCancelled_; }

    int outerWidth() const;
    int outerHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpCatalogList();
    void setUpDetailsGrid();
    void fitCatalogColumn();
    void setUpElementTree();
    void focusWindowChanged(QWindow* window);
    bool messageLoopDue() const;
    void runMessageLoop();
    // Runs one of the window's operations on the infobase under the store's wait hook and
    // stop flag: while the store waits on a server the window stays painted, the operator's
    // clicks and keys are dropped, and a close request stops the wait. Operations nest (a
    // walk runs the message loop); a close request made under any of them is honoured once
    // the outermost has returned, whatever its outcome. False when one stopped it.
    bool runOnServer(const std::function<void()>& operation);
    // Connects FV8App by FConnectString; false when a close request came meanwhile (the
    // window is then closed, whatever the connection's outcome).
    bool connectServer();
    void listServerCatalogs();
    // The catalog's structure and element tree; false when a close request stopped it.
    bool readCatalog(const std::string& name);
    // The export into the preview; false when stopped (by Escape or a close request).
    bool exportToPreview();
    void flushElementTree();
    void repaintAfterDialog(bool dialogShown);
    void fitElementColumn();
    void showElementText(QTreeWidgetItem* node);
    QString separator() const;
    std::shared_ptr<const catalog::ExportLineBuilder> exportBuilder();
    template <class Handler>
    auto guard(Handler handler);

    // Session state. Declared in this order so that destruction releases them in the
    // opposite one: FConnectString, FCatalogsMeta, FCatalogs, FV8App.
    automation::Variant FV8App;
    automation::Variant FCatalogs;
    automation::Variant FCatalogsMeta;
    QString FConnectString;

    TImageList ImageList1;
    TImageList ImageDetal;
    QDialog* trialWindow_ = nullptr;
    TFormShow* previewWindow_ = nullptr;

    // The element tree's index of node texts, kept beside the tree view.
    std::unique_ptr<catalog::TreeSink> treeSink_;
    std::unique_ptr<catalog::ElementTree> elementIndex_;
    // Walks: the build a newer one replaces, a running export, the window closing.
    catalog::ElementWalk* currentBuild_ = nullptr;
    bool exportRunning_ = false;
    std::atomic<bool> closing_{false};
    // The stop flags of the operations on the infobase running (nested, the innermost
    // last), and a close request made meanwhile: it sets them all, stopping the store's
    // wait, and is honoured once the outermost has returned.
    std::vector<std::atomic<bool>*> serverStops_;
    bool closeRequested_ = false;
    bool connectionCancelled_ = false;
    QElapsedTimer pumpClock_;
    // The export rules follow the grid: rebuilt whenever its rows, order or ticks change.
    std::shared_ptr<const catalog::ExportLineBuilder> exportBuilder_;
    automation::Variant builderApp_;
    quint64 detailsVersion_ = 0;
    quint64 builderVersion_ = ~quint64(0);
    bool shownOnce_ = false;
    forms::OuterPlacement placement_{QRect()};
    QPointer<QWindow> lastFocus_;
};
