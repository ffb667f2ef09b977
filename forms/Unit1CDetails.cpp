// TForm1C: the catalog structure reading (TrVCatalogsChange) and the details grid.

#include <QLabel>
#include <QTreeWidget>

#include <vector>

#include "automation/Text.h"
#include "forms/Unit1C.h"

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void TForm1C::TrVCatalogsChange(TVirtualStringTree*, PVirtualNode) {
    if (FV8App.isEmpty())
        return;
    TrVDetails->setMiscOptions(toCheckSupport);
    TrVDetails->setRootNodeCount(0);
    TrVDetails->setNodeDataSize<TDetailNodeData>();
    const std::unique_ptr<QLabel> panel =
        ShowBusyPanel(QStringLiteral("Идет построение справочника..."), 400);
    const TCatalogNodeData* focused =
        TrVCatalogs->GetNodeData<TCatalogNodeData>(TrVCatalogs->FocusedNode());
    if (!focused)
        return;  // no focused row: no catalog to read, the grid stays empty
    const std::string name = focused->Name;
    if (readCatalog(name))
        return;
    // Stopped on a close request: no part of the catalog stays shown.
    if (currentBuild_)
        currentBuild_->requestStop();
    TrVDetails->setRootNodeCount(0);
    EditNameCat->clear();
    ClearElementTree();
    elementIndex_->clear();
}

bool TForm1C::readCatalog(const std::string& name) {
    return runOnServer([&] {
        std::vector<PVirtualNode> rows;  // by reading order, so children find their section
        catalog::StructureCallbacks callbacks;
        callbacks.onRow = [&](const catalog::DetailRow& row, int) {
            if (row.level > 0) {
                AddTabularSectionRows(rows.at(static_cast<std::size_t>(row.parent)), row);
                rows.push_back(
                    TrVDetails->GetLastChild(rows.at(static_cast<std::size_t>(row.parent))));
                return;
            }
            PVirtualNode node = TrVDetails->AddChild(nullptr);
            *TrVDetails->GetNodeData<TDetailNodeData>(node) = row.data;
            node->CheckType = ctCheckBox;
            node->CheckState = row.checked ? csCheckedNormal : csUncheckedNormal;
            rows.push_back(node);
        };
        callbacks.onCatalogNameStep = [&] { EditNameCat->setText(fromUtf8(name)); };
        catalog::readCatalogStructure(FV8App, FCatalogsMeta, name, callbacks);

        ClearElementTree();
        elementIndex_->clear();
        FitDetailsColumns();
        BuildElementTree();
    });
}

// Adds a single row per call, below ParentRow. It starts unchecked whatever Row.checked says,
// unlike a top-level row, and exportBuilder takes only checked rows.
void TForm1C::AddTabularSectionRows(PVirtualNode ParentRow, const catalog::DetailRow& Row) {
    // The reading hands the section's attributes over one by one, in order.
    PVirtualNode node = TrVDetails->AddChild(ParentRow);
    *TrVDetails->GetNodeData<TDetailNodeData>(node) = Row.data;
    node->CheckType = ctCheckBox;
    node->CheckState = csUncheckedNormal;
}

void TForm1C::TrVDetailsGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                TVSTTextType, QString& CellText) {
    const TDetailNodeData* data = Sender->GetNodeData<TDetailNodeData>(Node);
    if (!data)
        return;
    if (Column == 0)
        CellText = fromUtf8(data->Name);
    if (Column == 1)
        CellText = fromUtf8(data->TypeName);
}

void TForm1C::TrVDetailsGetImageIndexEx(TVirtualStringTree* Sender, PVirtualNode Node, TVTImageKind,
                                        TColumnIndex Column, bool&, int& ImageIndex, TImageList*&) {
    const TDetailNodeData* data = Sender->GetNodeData<TDetailNodeData>(Node);
    if (data && Column == 0)
        ImageIndex = data->Kind;
}

void TForm1C::TrVDetailsHeaderClick(TVTHeader* Sender, TColumnIndex Column, Qt::MouseButton,
                                    Qt::KeyboardModifiers, int, int) {
    Sender->setSortColumn(Column);
    // The direction flips even when the column changes: after an ascending sort by column 0, a
    // click on column 1 sorts that one descending.
    Sender->setSortDirection(Sender->SortDirection() == sdAscending ? sdDescending : sdAscending);
    Sender->Treeview()->SortTree(Column, Sender->SortDirection(), true);
}

void TForm1C::TrVDetailsCompareNodes(TVirtualStringTree* Sender, PVirtualNode Node1,
                                     PVirtualNode Node2, TColumnIndex Column, int& Result) {
    const TDetailNodeData* a = Sender->GetNodeData<TDetailNodeData>(Node1);
    const TDetailNodeData* b = Sender->GetNodeData<TDetailNodeData>(Node2);
    // Result keeps the caller's value when a node has no data or the column is neither name nor
    // type.
    if (!a || !b || (Column != 0 && Column != 1))
        return;
    const int order = Column == 0 ? automation::cp1251Compare(a->Name, b->Name)
                                  : automation::cp1251Compare(a->TypeName, b->TypeName);
    Result = order > 0 ? 1 : (order < 0 ? -1 : 0);
}

void TForm1C::TrVDetailsScroll(TVirtualStringTree*, int, int) {
    FitDetailsColumns();
}

void TForm1C::FitDetailsColumns() {
    TrVDetails->BeginUpdate();
    for (TColumnIndex i = 0; i < TrVDetails->Header().columnCount(); ++i)
        TrVDetails->Header().AutoFitColumns(false, smaAllColumns, i, i);
    TrVDetails->EndUpdate();
}
