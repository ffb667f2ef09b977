// TForm1C: the connection (BitBtn1Click) and the catalog list.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "automation/CreateObject.h"
#include "catalog/CatalogList.h"
#include "catalog/ConnectionString.h"
#include "forms/Seams.h"
#include "forms/Unit1C.h"

namespace {

const QString kTitle = QStringLiteral("Интеграция с 1C: Предприятие 8.2");

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// ---- connection ----

QString TForm1C::BrowseForInfobaseFolder() {
    return forms::folderBrowser().browse(this, QStringLiteral("Выберите каталог"));
}

void TForm1C::repaintAfterDialog() {
    // The connection blocks the loop; a dialog just closed would stay painted on the window
    // until it ends. The window manager takes the dialog off on its own time, so the
    // window's events run for a moment (the operator's input waits) and it is painted.
    QElapsedTimer clock;
    clock.start();
    do
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    while (clock.elapsed() < 50);
    repaint();
}

void TForm1C::BitBtn1Click(QObject*) {
    TrVCatalogs->setRootNodeCount(0);
    TrVCatalogs->setNodeDataSize<TCatalogNodeData>();
    Directory->setText(BrowseForInfobaseFolder());
    if (Directory->text().isEmpty())
        return;
    repaintAfterDialog();
    const std::unique_ptr<QLabel> panel =
        ShowBusyPanel(QStringLiteral("Идет подключение к 1С 8.2..."), 350);
    FV8App = automation::createObject("V82.Application");
    // Each value is quoted so that a ';' or '"' in it cannot add or change a parameter.
    FConnectString = QString::fromStdString(catalog::buildConnectionString(
        Directory->text().toStdString(), CBoxName->currentText().toStdString(),
        EditPass->text().toStdString()));
    FV8App.callVoid("Connect", automation::Variant(FConnectString.toStdString()));
    if (FV8App.isEmpty()) {
        forms::showPlainMessage(QStringLiteral("Не удалось подключится!"));
        return;
    }
    FCatalogs = FV8App.get("Справочники");
    QString synonym;
    try {
        synonym = fromUtf8(FV8App.get("Метаданные").get("Синоним").toText());
    } catch (const std::exception&) {
        synonym.clear();  // a configuration without a readable synonym is no failure
    }
    setWindowTitle(kTitle + QLatin1Char(' ') + synonym);
    FCatalogsMeta = FV8App.get("Метаданные").get("Справочники");
    catalog::listCatalogs(FCatalogsMeta, [this](const catalog::CatalogEntry& entry) {
        PVirtualNode node = TrVCatalogs->AddChild(nullptr);
        TCatalogNodeData* data = TrVCatalogs->GetNodeData<TCatalogNodeData>(node);
        data->Name = entry.name;
        data->Synonym = entry.synonym;
        data->ImageIndex = 1;
    });
    fitCatalogColumn();
    FitCatalogListWidth();
}

// ---- catalog list ----

void TForm1C::fitCatalogColumn() {
    TrVCatalogs->BeginUpdate();
    TrVCatalogs->Header().AutoFitColumns(false, smaAllColumns, 0, 0);
    TrVCatalogs->EndUpdate();
}

void TForm1C::TrVCatalogsGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                 TVSTTextType, QString& CellText) {
    const TCatalogNodeData* data = Sender->GetNodeData<TCatalogNodeData>(Node);
    if (data && Column == 0)
        CellText = fromUtf8(data->Synonym);
}

void TForm1C::TrVCatalogsGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node,
                                         TVTImageKind, TColumnIndex Column, bool&, int& ImageIndex,
                                         TImageList*&) {
    const TCatalogNodeData* data = Sender->GetNodeData<TCatalogNodeData>(Node);
    if (data && Column == 0)
        ImageIndex = data->ImageIndex;
}

void TForm1C::TrVCatalogsScroll(TVirtualStringTree*, int, int) {
    fitCatalogColumn();
    FitCatalogListWidth();
}
