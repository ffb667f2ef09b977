/*
 * Shows a two-column virtual string tree that a button fills with twenty generated rows and a
 * header click sorts. The constructor lays out the header, routes the tree's events to the
 * handlers through forms::runGuarded and finishes with FormCreate; the rows come only with
 * Button1Click. The tree asks the handlers for cell text, picture indexes and row order, and they
 * answer from the row's TTrialNodeData or from the node itself.
 */
#include "forms/UnitVirtTree.h"

#include <QKeyEvent>

#include "forms/FontSizes.h"
#include "forms/Placement.h"
#include "forms/Seams.h"

static void initTarnelResources() {
    Q_INIT_RESOURCE(tarnel);
}

TFormVTrV::TFormVTrV(QWidget* parent) : QDialog(parent) {
    initTarnelResources();
    setupUi(this);
    forms::useWindowsFontSizes(this);
    setObjectName(QStringLiteral("FormVTrV"));
    QStringList pictures;
    // The number is padded to two digits: 7 gives "07.svg" and the last, 10, gives "10.svg".
    for (int i = 0; i < 11; ++i)
        pictures << QStringLiteral(":/ImageList1/%1.svg").arg(i, 2, 10, QLatin1Char('0'));
    ImageList1 = TImageList::fromFiles(pictures);

    // The form's design values of the tree.
    VirtTree->Header().addColumn();
    // FormCreate reaches for column 1, so both columns must exist before it runs.
    VirtTree->Header().addColumn();
    VirtTree->Header().setOptions(hoColumnResize | hoDrag | hoShowSortGlyphs | hoVisible);
    VirtTree->Header().setHeight(17);
    VirtTree->Header().setAutoSizeIndex(0);
    VirtTree->Header().setFont(VirtTree->font());
    // The pack is passed on as lvalues, so what a handler writes to a reference parameter such as
    // CellText reaches the tree.
    VirtTree->OnGetText = [this](auto&&... a) {
        forms::runGuarded([&] { VirtTreeGetText(a...); });
    };
    VirtTree->OnGetImageIndexEx = [this](auto&&... a) {
        forms::runGuarded([&] { VirtTreeGetImageIndexEx(a...); });
    };
    VirtTree->OnHeaderClick = [this](auto&&... a) {
        forms::runGuarded([&] { VirtTreeHeaderClick(a...); });
    };
    VirtTree->OnCompareNodes = [this](auto&&... a) {
        forms::runGuarded([&] { VirtTreeCompareNodes(a...); });
    };
    connect(Button1, &QPushButton::clicked, this,
            [this] { forms::runGuarded([this] { Button1Click(Button1); }); });
    // Button2 is bound to nothing.
    forms::runGuarded([this] { FormCreate(this); });
}

TFormVTrV::~TFormVTrV() {
    // Deleted while the form's members still exist: the base destructor would delete child widgets
    // only after them, and the tree's handlers capture this form.
    delete VirtTree;
}

void TFormVTrV::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placement_.shown(this);
}

void TFormVTrV::keyPressEvent(QKeyEvent* event) {
    // The window has no Cancel button: Escape does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own handler would reject the dialog on Escape, so the key must not reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormVTrV::FormCreate(QObject*) {
    VirtTree->setNodeDataSize<TTrialNodeData>(1024);
    VirtTree->Header().setOptions(VirtTree->Header().Options() | hoAutoResize);
    TVirtualTreeColumn& column = VirtTree->Header().column(1);
    column.setOptions(column.Options() | coSmartResize);
}

void TFormVTrV::Button1Click(QObject*) {
    VirtTree->setMiscOptions(toCheckSupport);
    // Dropping the old rows first keeps a second click at twenty rows instead of forty.
    VirtTree->setRootNodeCount(0);
    VirtTree->setNodeDataSize<TTrialNodeData>(1024);
    for (int i = 0; i < 20; ++i) {
        PVirtualNode node = VirtTree->AddChild(nullptr);
        node->CheckType = ctCheckBox;
        node->CheckState = csCheckedNormal;
        TTrialNodeData* data = VirtTree->GetNodeData<TTrialNodeData>(node);
        data->Text = QStringLiteral("XXXXXXXXX");
        data->Number = i;
    }
    VirtTree->BeginUpdate();
    // Each column is fitted by itself, as the range j to j, after the rows have their texts.
    for (TColumnIndex j = 0; j < VirtTree->Header().columnCount(); ++j)
        VirtTree->Header().AutoFitColumns(false, smaAllColumns, j, j);
    VirtTree->EndUpdate();
}

void TFormVTrV::VirtTreeGetText(TVirtualStringTree* Sender, PVirtualNode Node, TColumnIndex Column,
                                TVSTTextType, QString& CellText) {
    const TTrialNodeData* data = Sender->GetNodeData<TTrialNodeData>(Node);
    if (!data)
        return;
    if (Column == 0)
        CellText = QString::number(data->Number);
    if (Column == 1)
        CellText = data->Text;
}

void TFormVTrV::VirtTreeGetImageIndexEx(TVirtualStringTree*, PVirtualNode Node, TVTImageKind,
                                        TColumnIndex Column, bool&, int& ImageIndex, TImageList*&) {
    // The index follows the node's place among its siblings, not the record's Number; column 1
    // leaves ImageIndex as it came.
    if (Node && Column == 0)
        ImageIndex = Node->Index;
}

void TFormVTrV::VirtTreeHeaderClick(TVTHeader* Sender, TColumnIndex Column, Qt::MouseButton,
                                    Qt::KeyboardModifiers, int, int) {
    Sender->setSortColumn(Column);
    // The direction flips on every click, also when the column changes: after a descending sort by
    // column 1, a click on column 0 sorts ascending.
    Sender->setSortDirection(Sender->SortDirection() == sdAscending ? sdDescending : sdAscending);
    Sender->Treeview()->SortTree(Column, Sender->SortDirection(), true);
}

void TFormVTrV::VirtTreeCompareNodes(TVirtualStringTree* Sender, PVirtualNode Node1,
                                     PVirtualNode Node2, TColumnIndex Column, int& Result) {
    const TTrialNodeData* a = Sender->GetNodeData<TTrialNodeData>(Node1);
    const TTrialNodeData* b = Sender->GetNodeData<TTrialNodeData>(Node2);
    // Only column 0 is compared; otherwise Result keeps the caller's value.
    if (!a || !b || Column != 0)
        return;
    Result = a->Number > b->Number ? 1 : (a->Number < b->Number ? -1 : 0);
}
