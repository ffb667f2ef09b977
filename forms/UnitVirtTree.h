#pragma once

#include <QDialog>

#include <cstdint>

#include "virtualtrees/ImageList.h"
#include "virtualtrees/VirtualTrees.h"

#include "forms/Placement.h"

#include "ui_UnitVirtTree.h"

// The record of a trial-window row.
struct TTrialNodeData {
    std::int32_t Number = 0;  // 0 to 19 in the order the rows were added
    QString Text;             // always "XXXXXXXXX"
};

// The trial window: a virtual string tree filled with twenty generated rows and sorted by
// a header click. Only the main window's hidden Button1 shows it.
class TFormVTrV : public QDialog, private Ui::TFormVTrV {
    Q_OBJECT

public:
    explicit TFormVTrV(QWidget* parent = nullptr);
    ~TFormVTrV() override;

    void FormCreate(QObject* Sender);
    void Button1Click(QObject* Sender);
    void VirtTreeGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                         TVSTTextType TextType, QString& CellText);
    void VirtTreeGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node, TVTImageKind Kind,
                                 TColumnIndex Column, bool& Ghosted, int& ImageIndex,
                                 TImageList*& ImageList);
    void VirtTreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, Qt::MouseButton Button,
                             Qt::KeyboardModifiers Shift, int X, int Y);
    void VirtTreeCompareNodes(TVirtualStringTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                              TColumnIndex Column, int& Result);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TImageList ImageList1;  // connected to nothing
    forms::OuterPlacement placement_{QRect(201, 133, 701, 422)};
};
