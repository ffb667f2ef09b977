// TForm1C: the element tree (BuildElementTree) and the export (ButSetClick).

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "forms/Seams.h"
#include "forms/UnShowCatalog.h"
#include "forms/Unit1C.h"
#include "virtualtrees/Colors.h"
#include "virtualtrees/ItemPicture.h"

namespace {

constexpr unsigned kSelectionColor = 7438655;  // RGB 63, 129, 113

QTreeWidgetItem* itemOf(catalog::NodeHandle node) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the node handle is the item's own address
    return reinterpret_cast<QTreeWidgetItem*>(node);
}
catalog::NodeHandle handleOf(QTreeWidgetItem* item) {
    return reinterpret_cast<catalog::NodeHandle>(item);
}

// A node of the element tree. A million of them make the tree, so a node keeps what it
// shows as a view of the text in the element index (which outlives it: the index is
// cleared only after the view is emptied) and a pointer to one of two shared pictures;
// Qt's own item would hold a UTF-16 copy of the text and the picture in lists of values
// of its own. An edit in place, or any value set on the item, is kept by the item as usual
// and shown instead.
class ElementItem final : public QTreeWidgetItem {
public:
    ElementItem(std::string_view text, const QIcon* picture)
        : QTreeWidgetItem(UserType), text_(text), picture_(picture) {
        setFlags(flags() | Qt::ItemIsEditable);
    }
    QVariant data(int column, int role) const override {
        QVariant value = QTreeWidgetItem::data(column, role);
        if (value.isValid() || column != 0)
            return value;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
        if (role == Qt::DecorationRole)
            return *picture_;
        return value;
    }
    void setPicture(const QIcon* picture) { picture_ = picture; }
    bool isGroup(const QIcon* group) const { return picture_ == group; }

private:
    std::string_view text_;
    const QIcon* picture_;
};

// The tree view as the element walk fills it. Its own changes raise no itemChanged, so
// that signal means an edit by the operator.
//
// A node joining the view costs the model's insertion signals and the view's handling of
// them, a node joining a node not yet in the view costs neither: new nodes under a node in
// the view (or at the top level) wait in order and join it in one insertion per parent
// when the window is next shown, at flush(), which must come before the message loop runs
// and when a build ends.
class TreeViewSink final : public catalog::TreeSink {
public:
    TreeViewSink(QTreeWidget* tree, const TImageList& pictures) : tree_(tree) {
        element_ = pictures.icon(catalog::kElementPicture);
        group_ = pictures.icon(catalog::kGroupPicture);
    }
    catalog::NodeHandle addNode(catalog::NodeHandle parent, std::string_view text) override {
        // Every new node gets the element picture.
        auto* item = new ElementItem(text, &element_);
        QTreeWidgetItem* above = parent != catalog::kNoNode ? itemOf(parent) : nullptr;
        if (above && !above->treeWidget()) {
            above->addChild(item);
        } else {
            if (pending_.empty() || pending_.back().first != above)
                pending_.emplace_back(above, QList<QTreeWidgetItem*>());
            pending_.back().second.append(item);
        }
        return handleOf(item);
    }
    void setPicture(catalog::NodeHandle node, int picture) override {
        // Nodes are born with the element picture and only ever turn into groups, when
        // their first child comes; a group is told its picture again with every element
        // placed under it.
        auto* item = static_cast<ElementItem*>(itemOf(node));
        if (picture != catalog::kGroupPicture || item->isGroup(&group_))
            return;
        // Told to the view, the change would have it lay out all its rows to repaint the
        // one node; a repaint of the whole viewport, which the loop does once a frame,
        // shows the new picture too.
        item->setPicture(&group_);
        if (item->treeWidget())
            tree_->viewport()->update();
    }
    void flush() {
        if (pending_.empty())
            return;
        const QSignalBlocker quiet(tree_);
        for (auto& [parent, items] : pending_) {
            if (parent)
                parent->addChildren(items);
            else
                tree_->addTopLevelItems(items);
        }
        pending_.clear();
    }

private:
    QTreeWidget* tree_;
    QIcon element_;
    QIcon group_;
    // Parent (nullptr: the top level) and the nodes waiting to join it, in order.
    std::vector<std::pair<QTreeWidgetItem*, QList<QTreeWidgetItem*>>> pending_;
};

// Runs the window's item drawing handler on the canvas before the item is drawn.
class CustomDrawDelegate final : public QStyledItemDelegate {
public:
    using Handler =
        std::function<void(QTreeWidgetItem*, QStyle::State, QStyleOptionViewItem&, bool&)>;
    CustomDrawDelegate(QTreeWidget* tree, Handler handler)
        : QStyledItemDelegate(tree), tree_(tree), handler_(std::move(handler)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem canvas = option;
        bool defaultDraw = true;
        handler_(tree_->itemFromIndex(index), option.state, canvas, defaultDraw);
        if (defaultDraw)
            QStyledItemDelegate::paint(painter, canvas, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        keepPictureWhenSelected(option, tree_->devicePixelRatioF());
    }

private:
    QTreeWidget* tree_;
    Handler handler_;
};

// The view lays out expanded rows recursively, a level per call: a chain expanded deeper
// than this would overflow the stack at its next layout.
constexpr int kMaxExpandedDepth = 1000;

int depthOf(const QTreeWidgetItem* item) {
    int depth = 0;
    for (; item->parent(); item = item->parent())
        ++depth;
    return depth;
}

// Expand-all ('*') as the view does it, children first so that one layout shows them all,
// but without a recursion of its own and stopping at the depth the layout can take.
class BoundedExpandAll final : public QObject {
public:
    explicit BoundedExpandAll(QTreeWidget* tree) : QObject(tree), tree_(tree) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Asterisk)
            return false;
        QTreeWidgetItem* current = tree_->currentItem();
        if (!current)
            return true;
        const int base = depthOf(current);
        if (base >= kMaxExpandedDepth)
            return true;
        std::vector<std::pair<QTreeWidgetItem*, int>> pending{{current, base}};
        std::vector<QTreeWidgetItem*> order;
        while (!pending.empty()) {
            const auto [item, depth] = pending.back();
            pending.pop_back();
            order.push_back(item);
            if (depth + 1 >= kMaxExpandedDepth)
                continue;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->childCount() > 0)
                    pending.emplace_back(item->child(i), depth + 1);
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            (*it)->setExpanded(true);
        return true;
    }

private:
    QTreeWidget* tree_;
};

}  // namespace

void TForm1C::setUpElementTree() {
    TrViewCatalog->installEventFilter(new BoundedExpandAll(TrViewCatalog));
    // Opened level by level, a chain gets just as deep: the node past the bound stays shut.
    connect(TrViewCatalog, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (depthOf(item) + 1 >= kMaxExpandedDepth)
            item->setExpanded(false);
    });
    TrViewCatalog->setIconSize(ImageList1.size());
    TrViewCatalog->setUniformRowHeights(true);
    TrViewCatalog->setSortingEnabled(false);
    // Long node texts are scrolled to, not cut: the column is as wide as the widest row in
    // view, refitted when the rows in view change (measuring every row, or fitting every
    // frame of a build, would cost the build as much as the tree itself).
    TrViewCatalog->header()->setStretchLastSection(false);
    TrViewCatalog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto fit = [this] { fitElementColumn(); };
    connect(TrViewCatalog->verticalScrollBar(), &QScrollBar::valueChanged, this, fit);
    connect(TrViewCatalog, &QTreeWidget::itemExpanded, this, fit);
    connect(TrViewCatalog, &QTreeWidget::itemCollapsed, this, fit);
    TrViewCatalog->viewport()->installEventFilter(this);
    // The view's own scroll to a new current node puts the column's start in view, which
    // for a node deep in a chain is far left of its text: the window scrolls instead.
    TrViewCatalog->setAutoScroll(false);
    connect(TrViewCatalog, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) {
                if (current)
                    showElementText(current);
            });
    // The branch area left of a selected node is the view's to paint: in the same colours
    // as the node itself.
    QPalette palette = TrViewCatalog->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, vclColor(kSelectionColor));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    TrViewCatalog->setPalette(palette);
    treeSink_ = std::make_unique<TreeViewSink>(TrViewCatalog, ImageList1);
    elementIndex_ = std::make_unique<catalog::ElementTree>(*treeSink_);
    TrViewCatalog->setItemDelegate(new CustomDrawDelegate(
        TrViewCatalog, [this](QTreeWidgetItem* node, QStyle::State state,
                              QStyleOptionViewItem& canvas, bool& defaultDraw) {
            forms::runGuarded([&] {
                TrViewCatalogCustomDrawItem(TrViewCatalog, node, state, canvas, defaultDraw);
            });
        }));
    // An edit in place changes the node's text: the index follows, so that later elements
    // find the edited text and no longer the old one.
    connect(TrViewCatalog, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        forms::runGuarded(
            [&] { elementIndex_->renameNode(handleOf(item), item->text(0).toStdString()); });
    });
}

void TForm1C::TrViewCatalogCustomDrawItem(QTreeWidget*, QTreeWidgetItem*, QStyle::State State,
                                          QStyleOptionViewItem& Canvas, bool&) {
    if (!(State & QStyle::State_Selected))
        return;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        Canvas.palette.setColor(group, QPalette::Highlight, vclColor(kSelectionColor));
        Canvas.palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
}

void TForm1C::fitElementColumn() {
    QTreeWidget* t = TrViewCatalog;
    QWidget* view = t->viewport();
    int widest = view->width();
    for (QModelIndex i = t->indexAt(QPoint(0, 0)); i.isValid(); i = t->indexBelow(i)) {
        const QRect cell = t->visualRect(i);
        if (cell.top() >= view->height())
            break;
        // The cell starts after the branches; the offset undoes the horizontal scroll.
        widest =
            std::max(widest, cell.x() + t->header()->offset() + t->sizeHintForIndex(i).width());
    }
    if (t->columnWidth(0) != widest)
        t->setColumnWidth(0, widest);
}

void TForm1C::showElementText(QTreeWidgetItem* node) {
    QTreeWidget* t = TrViewCatalog;
    QScrollBar* across = t->horizontalScrollBar();
    const int kept = across->value();
    const QModelIndex index = t->indexFromItem(node);
    t->scrollTo(index);  // the rows; it also scrolls across, which is undone
    fitElementColumn();
    // The view sets the range anew at its next layout; the move below needs it now.
    across->setRange(0, std::max(0, t->header()->length() - t->viewport()->width()));
    across->setValue(kept);
    // The least move across that shows the node's picture and text, or their start where
    // they are wider than the view.
    const int left = t->visualRect(index).x();
    const int right = left + t->sizeHintForIndex(index).width();
    const int width = t->viewport()->width();
    if (left < 0)
        across->setValue(kept + left);
    else if (right > width)
        across->setValue(kept + std::min(left, right - width));
}

bool TForm1C::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TrViewCatalog->viewport() && event->type() == QEvent::Resize)
        fitElementColumn();
    return QWidget::eventFilter(watched, event);
}

void TForm1C::flushElementTree() {
    static_cast<TreeViewSink&>(*treeSink_).flush();
}

void TForm1C::ClearElementTree() {
    flushElementTree();
    // An item deletes its children recursively, which a deep chain overflows. The nodes
    // leave the view first; then, in reverse depth-first order, each is a leaf and the last
    // child of its parent when it goes, which costs nothing to take out.
    const QList<QTreeWidgetItem*> top = TrViewCatalog->invisibleRootItem()->takeChildren();
    std::vector<QTreeWidgetItem*> order;
    std::vector<QTreeWidgetItem*> pending(top.rbegin(), top.rend());
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        order.push_back(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.push_back(item->child(i));
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (QTreeWidgetItem* parent = (*it)->parent())
            parent->takeChild(parent->childCount() - 1);
        delete *it;
    }
}

QTreeWidgetItem* TForm1C::FindElementNode(const QString& Text) const {
    return itemOf(elementIndex_->findNode(Text.toStdString()));
}

bool TForm1C::messageLoopDue() const {
    // Painting a tree view lays out all its expanded rows, so doing it after every one of
    // 100 000 elements would cost the square of the count; the loop runs once a frame
    // instead (and at the first element), which keeps the window just as responsive.
    return !pumpClock_.isValid() || pumpClock_.elapsed() >= 15;
}

void TForm1C::runMessageLoop() {
    if (!messageLoopDue())
        return;
    flushElementTree();
    QCoreApplication::processEvents();
    pumpClock_.start();
}

void TForm1C::BuildElementTree() {
    // A newer build replaces a running one, which stops at its next step.
    if (currentBuild_)
        currentBuild_->requestStop();
    catalog::ElementWalk walk;
    currentBuild_ = &walk;
    const auto done = qScopeGuard([&] {
        // The nodes placed last join the view also when a failure ends the build.
        flushElementTree();
        if (currentBuild_ == &walk)
            currentBuild_ = nullptr;
    });
    catalog::WalkOptions options;
    options.selectionOpened = [](const automation::Variant& s) { CatalogSelection = s; };
    options.afterElement = [this] { runMessageLoop(); };
    options.externalStop = &closing_;
    pumpClock_.invalidate();
    const std::string name = EditNameCat->text().toStdString();
    walk.buildTree(FCatalogs, FCatalogsMeta, name, *elementIndex_, options);
    fitElementColumn();
}

// ---- export ----

QString TForm1C::separator() const {
    if (CBoxRazd->currentText() == CBoxRazd->itemText(1))
        return QStringLiteral("\t");
    return CBoxRazd->currentText();
}

std::shared_ptr<const catalog::ExportLineBuilder> TForm1C::exportBuilder() {
    if (!exportBuilder_ || builderVersion_ != detailsVersion_ || !(builderApp_ == FV8App)) {
        std::vector<catalog::ExportRow> rows;
        for (PVirtualNode n = TrVDetails->GetFirst(); n; n = TrVDetails->GetNext(n)) {
            const TDetailNodeData* data = TrVDetails->GetNodeData<TDetailNodeData>(n);
            if (data && TVirtualStringTree::isChecked(n->CheckState))
                rows.push_back({data->Name, data->TypeName});
        }
        exportBuilder_ =
            std::make_shared<const catalog::ExportLineBuilder>(FV8App, std::move(rows));
        builderVersion_ = detailsVersion_;
        builderApp_ = FV8App;
    }
    return exportBuilder_;
}

QString TForm1C::BuildExportLine(const automation::Variant& Selection) {
    std::string line;
    exportBuilder()->appendLine(line, Selection, separator().toStdString());
    return QString::fromStdString(line);
}

namespace {

// Escape pressed in a window while it lives: the operator asking an export to stop, also
// while its store waits on a server (`stop` is the store's stop flag for the export).
class EscapeWatch final : public QObject {
public:
    EscapeWatch(QWidget* window, catalog::ElementWalk& walk, std::atomic<bool>& stop)
        : window_(window), walk_(walk), stop_(stop) {
        qApp->installEventFilter(this);
    }
    ~EscapeWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != window_)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        walk_.requestStop();
        stop_ = true;
        return true;
    }

private:
    QWidget* window_;
    catalog::ElementWalk& walk_;
    std::atomic<bool>& stop_;
};

QString exportPanelText(qsizetype lines) {
    // Grouped by thousands as Russian writes them: "186 635".
    return QStringLiteral("Идет выгрузка справочника...\nВыгружено строк: %1\nEsc — прервать")
        .arg(QLocale(QLocale::Russian).toString(lines));
}

}  // namespace

void TForm1C::ButSetClick(QObject*) {
    if (FV8App.isEmpty() || exportRunning_ || !previewWindow_)
        return;
    exportRunning_ = true;
    const auto running = qScopeGuard([this] { exportRunning_ = false; });
    bool finished = false;
    if (!runOnServer([&] { finished = exportToPreview(); }) || !finished) {
        // A stopped export shows nothing: its lines so far go too.
        previewWindow_->clearLines();
        return;
    }
    forms::modalShower().showModal(previewWindow_);
}

bool TForm1C::exportToPreview() {
    previewWindow_->clearLines();

    // The preview is hidden while the lines are written: they reach it in batches of a few
    // thousand, each one call of the text edit, and the last batch also when a failure
    // ends the export, so the lines before it stay.
    QString pending;
    qsizetype pendingLines = 0;
    auto flush = [&] {
        if (pendingLines == 0)
            return;
        previewWindow_->appendLines(pending);
        pending.clear();
        pendingLines = 0;
    };
    const auto flushed = qScopeGuard(flush);

    // The fields and the separator are taken once: the operator may pick another catalog
    // or separator while the loop runs, and every line of one export has the same form.
    const std::shared_ptr<const catalog::ExportLineBuilder> builder = exportBuilder();
    const std::string lineSeparator = separator().toStdString();
    std::string line;

    // The walk runs the message loop: the busy panel tells how far it has come, and
    // Escape or closing the window stops it.
    qsizetype lines = 0;
    std::unique_ptr<QLabel> panel = ShowBusyPanel(exportPanelText(lines), 400);
    catalog::ElementWalk walk;
    const EscapeWatch escape(this, walk, *serverStops_.back());
    catalog::WalkOptions options;
    options.selectionOpened = [](const automation::Variant& s) { CatalogSelection = s; };
    options.afterElement = [&] {
        if (messageLoopDue())
            panel->setText(exportPanelText(lines));
        runMessageLoop();
    };
    options.externalStop = &closing_;
    pumpClock_.invalidate();
    const std::string name = EditNameCat->text().toStdString();
    const catalog::WalkEnd end = walk.exportElements(
        FCatalogs, name,
        [&](const automation::Variant& selection) {
            if (pendingLines > 0)
                pending += u'\n';
            line.clear();
            builder->appendLine(line, selection, lineSeparator);
            pending += QString::fromStdString(line);
            ++lines;
            if (++pendingLines == 4096)
                flush();
        },
        options);
    if (end == catalog::WalkEnd::Stopped || closing_) {
        pending.clear();
        pendingLines = 0;
        return false;
    }
    flush();
    return true;
}
