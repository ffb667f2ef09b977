#include "virtualtrees/VirtualTrees.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "virtualtrees/ItemPicture.h"
#include "virtualtrees/VirtualTreeModel.h"

namespace {

// Every row has the tree's node height, so the view can lay out 100 000 rows without
// asking each one.
class NodeDelegate : public QStyledItemDelegate {
public:
    NodeDelegate(TVirtualStringTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The width stays as the style measures it, since measureCell() relies on it; just the
        // height is replaced.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(tree_->DefaultNodeHeight());
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        keepPictureWhenSelected(option, tree_->devicePixelRatioF());
    }

private:
    TVirtualStringTree* tree_;
};

}  // namespace

// ---- columns ----

QString TVirtualTreeColumn::Text() const {
    return header_->model_->headerText(index_);
}

void TVirtualTreeColumn::setText(const QString& text) {
    header_->model_->setHeaderText(index_, text);
}

int TVirtualTreeColumn::Width() const {
    return header_->tree_->columnWidth(index_);
}

void TVirtualTreeColumn::setWidth(int width) {
    // std::clamp needs its upper limit at or above the lower, so a maximum below the minimum gives
    // way. With a minimum of 40 and a maximum of 20, a width of 30 becomes 40.
    header_->tree_->setColumnWidth(index_,
                                   std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_)));
}

void TVirtualTreeColumn::setMinWidth(int width) {
    minWidth_ = std::max(0, width);
    header_->applyColumns();
    // Sends the present width through the new limit: a column 30 wide grows to 50 when the minimum
    // becomes 50 and the maximum allows it.
    setWidth(Width());
}

void TVirtualTreeColumn::setMaxWidth(int width) {
    maxWidth_ = width;
    setWidth(Width());
}

void TVirtualTreeColumn::setOptions(TVTColumnOptions options) {
    options_ = options;
    header_->applyColumns();
}

int TVirtualTreeColumn::Position() const {
    // The place on screen, which differs from the column's index once columns have been dragged.
    return header_->tree_->header()->visualIndex(index_);
}

// ---- header ----

TVirtualTreeColumn& TVTHeader::addColumn() {
    const auto index = static_cast<TColumnIndex>(columns_.size());
    // Held by pointer, so the reference returned below stays good when later columns make the list
    // grow.
    columns_.push_back(std::unique_ptr<TVirtualTreeColumn>(new TVirtualTreeColumn(this, index)));
    // Has to come before applyColumns(), which sets modes by section index and so needs the
    // section to exist.
    model_->addColumn();
    applyColumns();
    columns_.back()->setWidth(50);
    return *columns_.back();
}

// Derives the view's header settings afresh from the stored options, so it can be called after a
// change to one of them without knowing which.
void TVTHeader::applyColumns() {
    QHeaderView* view = tree_->header();
    view->setVisible(options_ & hoVisible);
    view->setSectionsMovable(options_ & hoDrag);
    view->setFixedHeight(height_);
    int minimum = 1;
    for (const auto& c : columns_)
        minimum = std::min(minimum, std::max(1, c->minWidth_));
    view->setMinimumSectionSize(minimum);
    for (const auto& c : columns_) {
        // Later rules win: fixed, then draggable if both header and column allow it, then
        // stretched for the auto-size column even when that column is not resizable.
        QHeaderView::ResizeMode mode = QHeaderView::Fixed;
        if ((options_ & hoColumnResize) && (c->options_ & coResizable))
            mode = QHeaderView::Interactive;
        if ((options_ & hoAutoResize) && c->index_ == autoSizeIndex_)
            mode = QHeaderView::Stretch;
        view->setSectionResizeMode(c->index_, mode);
        view->setSectionHidden(c->index_, !(c->options_ & coVisible));
    }
    applySortIndicator();
}

void TVTHeader::applySortIndicator() {
    QHeaderView* view = tree_->header();
    // Without a sort column, or with the glyphs switched off, the indicator is hidden and its
    // section set to -1.
    const bool shown = (options_ & hoShowSortGlyphs) && sortColumn_ != NoColumn;
    view->setSortIndicatorShown(shown);
    // Qt draws its ascending order as a downward glyph; ascending here points up (▲).
    view->setSortIndicator(shown ? sortColumn_ : -1, sortDirection_ == sdAscending
                                                         ? Qt::DescendingOrder
                                                         : Qt::AscendingOrder);
}

void TVTHeader::setOptions(TVTHeaderOptions options) {
    options_ = options;
    applyColumns();
}

void TVTHeader::setHeight(int height) {
    height_ = height;
    applyColumns();
}

void TVTHeader::setAutoSizeIndex(TColumnIndex index) {
    // Takes effect under hoAutoResize; without that option the index is just remembered.
    autoSizeIndex_ = index;
    applyColumns();
}

void TVTHeader::setFont(const QFont& font) {
    tree_->header()->setFont(font);
}

void TVTHeader::setBackground(const QColor& color) {
    QHeaderView* view = tree_->header();
    // Changes a copy of the palette and sets it back, so the header's other colours stay.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Button, color);
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

void TVTHeader::setSortColumn(TColumnIndex column) {
    // Moves the glyph and sorts nothing; ordering the rows is up to Sort() or SortTree().
    sortColumn_ = column;
    applySortIndicator();
}

void TVTHeader::setSortDirection(TSortDirection direction) {
    sortDirection_ = direction;
    applySortIndicator();
}

void TVTHeader::AutoFitColumns(bool, TSmartAutoFitType type, TColumnIndex rangeStart,
                               TColumnIndex rangeEnd) {
    // NoColumn as the end means the last column, and as the start it is raised to 0 below, so
    // passing it twice covers the whole header.
    if (rangeEnd == NoColumn || rangeEnd >= columnCount())
        rangeEnd = columnCount() - 1;
    // Measuring is limited to the rows on screen, which keeps the cost independent of the tree's
    // size; the result can differ after scrolling. The rows are gathered once, before widths
    // change.
    const std::vector<PVirtualNode> rows = tree_->rowsInView();
    for (TColumnIndex i = std::max(0, rangeStart); i <= rangeEnd; ++i) {
        TVirtualTreeColumn& c = column(i);
        if (!(c.options_ & coResizable) || !(c.options_ & coVisible))
            continue;
        // This type fits just the columns marked with coSmartResize; other types take the
        // resizable, visible ones.
        if (type == smaUseColumnOption && !(c.options_ & coSmartResize))
            continue;
        int widest = 0;
        for (PVirtualNode node : rows)
            widest = std::max(widest, tree_->measureCell(node, i));
        // setWidth() applies the column's limits, so with no rows in view the 0 becomes the
        // minimum width. The title is not measured.
        c.setWidth(widest);
    }
}

// ---- tree ----

TVirtualStringTree::TVirtualStringTree(QWidget* parent)
    : QTreeView(parent), model_(new VirtualTreeModel(this)), header_(new TVTHeader(this, model_)) {
    // The callbacks go through this object and look up the handler at each call, so handlers can
    // be set or exchanged after construction.
    model_->cellText = [this](PVirtualNode node, TColumnIndex column) {
        return cellText(node, column);
    };
    model_->cellImage = [this](PVirtualNode node, TColumnIndex column) {
        return cellImage(node, column);
    };
    model_->checked = [this](PVirtualNode node) {
        if (OnChecked)
            OnChecked(this, node);
    };
    setModel(model_);
    setItemDelegate(new NodeDelegate(this));
    // Lets the view take one row's height for the whole tree, which holds because the delegate
    // gives them the same height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIndentation(18);
    // A stretched last column would override its set width; stretching is left to the auto-size
    // column.
    header()->setStretchLastSection(false);
    // The header emits sectionClicked only while its sections are clickable.
    header()->setSectionsClickable(true);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int section) { headerSectionClicked(section); });
    // A double click on a column divider fits the column only with hoDblClickResize, and
    // then to the rows in view like every other fitting.
    disconnect(header(), &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(header(), &QHeaderView::sectionHandleDoubleClicked, this, [this](int section) {
        if (header_->Options() & hoDblClickResize)
            header_->AutoFitColumns(false, smaAllColumns, section, section);
    });
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { headerSectionResized(section, size); });
    // The stored defaults have not reached Qt yet; these three calls pass them on to the header,
    // the model and the view.
    header_->applyColumns();
    setMiscOptions(miscOptions_);
    setPaintOptions(paintOptions_);
}

TVirtualStringTree::~TVirtualStringTree() {
    // Letting go of the model scrolls and changes the current row: the owner, possibly
    // half destroyed itself, hears none of it.
    OnScroll = nullptr;
    OnChange = nullptr;
    OnChecked = nullptr;
    OnGetText = nullptr;
    OnGetImageIndexEx = nullptr;
    // The view must let go of the model before the nodes it points into disappear.
    setModel(nullptr);
    // Deleting a QObject takes it out of its parent's list, so the base destructor does not delete
    // it a second time.
    delete model_;
}

PVirtualNode TVirtualStringTree::RootNode() const {
    return model_->root();
}

std::any* TVirtualStringTree::recordOf(PVirtualNode node) const {
    return model_->record(node);
}

int TVirtualStringTree::RootNodeCount() const {
    return model_->root()->ChildCount();
}

void TVirtualStringTree::setRootNodeCount(int count) {
    // A negative count acts as 0. Going from 5 rows to 3 drops the last two with their children;
    // going to 8 adds three at the end, and existing rows keep their records.
    count = std::max(0, count);
    if (count == 0) {
        model_->clear();
    } else if (count < RootNodeCount()) {
        model_->removeTrailing(count);
    } else {
        while (RootNodeCount() < count)
            AddChild(nullptr);
    }
}

PVirtualNode TVirtualStringTree::AddChild(PVirtualNode parent) {
    // No parent means a top-level row. The factory is asked once per node, so nodes get a record
    // of their own; without a factory the record is empty.
    return model_->appendChild(parent ? parent : model_->root(),
                               recordFactory_ ? recordFactory_() : std::any());
}

PVirtualNode TVirtualStringTree::GetFirst() const {
    return GetFirstChild(nullptr);
}

PVirtualNode TVirtualStringTree::GetFirstChild(PVirtualNode node) const {
    return (node ? node : model_->root())->Child(0);
}

PVirtualNode TVirtualStringTree::GetLastChild(PVirtualNode node) const {
    if (!node)
        node = model_->root();
    // With no children this asks for child -1, which gives null.
    return node->Child(node->ChildCount() - 1);
}

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode node) const {
    return model_->nextSibling(node);
}

PVirtualNode TVirtualStringTree::GetNext(PVirtualNode node) const {
    return model_->next(node);
}

int TVirtualStringTree::GetNodeLevel(PVirtualNode node) const {
    return model_->level(node);
}

QModelIndex TVirtualStringTree::indexOfNode(PVirtualNode node, int column) const {
    return model_->indexOf(node, column);
}

PVirtualNode TVirtualStringTree::nodeOfIndex(const QModelIndex& index) const {
    // An invalid index means no node here, whereas the model's nodeOf() would give the root.
    return index.isValid() ? model_->nodeOf(index) : nullptr;
}

PVirtualNode TVirtualStringTree::FocusedNode() const {
    return nodeOfIndex(currentIndex());
}

void TVirtualStringTree::setFocusedNode(PVirtualNode node) {
    // A null node gives an invalid index, which leaves the tree without a current row.
    setCurrentIndex(indexOfNode(node));
}

bool TVirtualStringTree::Selected(PVirtualNode node) const {
    // Selection takes whole rows, so asking about the first column is enough.
    return node && selectionModel()->isSelected(indexOfNode(node));
}

bool TVirtualStringTree::Expanded(PVirtualNode node) const {
    return node && isExpanded(indexOfNode(node));
}

void TVirtualStringTree::setExpanded(PVirtualNode node, bool expanded) {
    // The base class is named because this class's own setExpanded() hides it.
    if (node)
        QTreeView::setExpanded(indexOfNode(node), expanded);
}

void TVirtualStringTree::setCheckState(PVirtualNode node, TCheckState state) {
    // The model also calls back on a change, so OnChecked fires for states set by code too.
    model_->setCheckState(node, state);
}

// Walks down from the row at the top edge, and follows what is shown, so children of collapsed
// nodes are left out. Rows cut off at either edge count as in view.
std::vector<PVirtualNode> TVirtualStringTree::rowsInView() const {
    std::vector<PVirtualNode> rows;
    int x = 0;
    // indexAt() finds a row only where a column lies. In a right-to-left layout narrow columns
    // leave the left edge free, so the right edge is tried then.
    if (header()->logicalIndexAt(x) < 0)
        x = viewport()->width() - 1;
    QModelIndex index = indexAt(QPoint(x, 0));
    const int bottom = viewport()->height();
    while (index.isValid()) {
        // With rows 20 high and a viewport of 50, tops at 0, 20 and 40 are taken and 60 ends the
        // walk.
        if (visualRect(index).top() >= bottom)
            break;
        rows.push_back(nodeOfIndex(index));
        index = indexBelow(index);
    }
    return rows;
}

int TVirtualStringTree::measureCell(PVirtualNode node, TColumnIndex column) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexOfNode(node, column);
    // The delegate asks for the cell's text and picture as it does for painting, so the handlers
    // run during measuring.
    int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
    // The column the branches are drawn in, a logical index wherever it has been dragged.
    const int treeColumn = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
    // The branches take one indent per level, and one more when top-level rows have buttons. At an
    // indent of 18 a level 2 cell in a decorated tree needs 54 pixels extra.
    if (column == treeColumn)
        width += indentation() * (GetNodeLevel(node) + (rootIsDecorated() ? 1 : 0));
    // Room for the grid line, which drawRow() puts in the last pixel column of the cell.
    if (paintOptions_ & toShowVertGridLines)
        width += 1;
    return width;
}

void TVirtualStringTree::setMiscOptions(TVTMiscOptions options) {
    miscOptions_ = options;
    model_->setCheckSupport(options & toCheckSupport);
    setExpandsOnDoubleClick(options & toToggleOnDblClick);
    // The model announces nothing when check support changes, so the repaint is asked for here.
    viewport()->update();
}

void TVirtualStringTree::setPaintOptions(TVTPaintOptions options) {
    paintOptions_ = options;
    setRootIsDecorated(options & toShowRoot);
    viewport()->update();
}

void TVirtualStringTree::setImages(TImageList* images) {
    images_ = images;
    // Without a list the size falls back to 16 x 16; a handler may still supply a list of its own
    // in cellImage().
    setIconSize(images ? images->size() : QSize(16, 16));
    viewport()->update();
}

void TVirtualStringTree::setColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

void TVirtualStringTree::setFocusedSelectionColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Highlight, color);
    // The text colours are fixed: white on the caller's colour, and black on the light grey used
    // while the window is inactive.
    p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(p);
}

void TVirtualStringTree::setFocusedSelectionBorderColor(const QColor& color) {
    selectionBorder_ = color;
}

QString TVirtualStringTree::cellText(PVirtualNode node, TColumnIndex column) {
    QString text;
    if (OnGetText)
        OnGetText(this, node, column, ttNormal, text);
    return text;
}

QIcon TVirtualStringTree::cellImage(PVirtualNode node, TColumnIndex column) {
    if (!OnGetImageIndexEx)
        return {};
    // A handler that leaves the index alone gets no picture. The list is passed along too, so a
    // handler can pick another one for a single cell.
    int index = -1;
    bool ghosted = false;
    TImageList* list = images_;
    OnGetImageIndexEx(this, node, ikNormal, column, ghosted, index, list);
    return list && index >= 0 ? list->icon(index) : QIcon();
}

void TVirtualStringTree::Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction,
                              bool) {
    // Sorts the direct children alone; SortTree() goes down through the levels.
    sortChildren(node ? node : model_->root(), column, direction, false);
}

void TVirtualStringTree::SortTree(TColumnIndex column, TSortDirection direction, bool) {
    sortChildren(model_->root(), column, direction, true);
}

void TVirtualStringTree::sortChildren(PVirtualNode node, TColumnIndex column,
                                      TSortDirection direction, bool recursive) {
    const int count = node->ChildCount();
    if (count > 1) {
        std::vector<PVirtualNode> order;
        order.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            order.push_back(node->Child(i));
        // Without a handler rows compare as equal, so the stable sort leaves them where they are.
        // A handler must answer consistently, as the standard sort demands a proper ordering.
        auto compare = [&](PVirtualNode a, PVirtualNode b) {
            int result = 0;
            if (OnCompareNodes)
                OnCompareNodes(this, a, b, column, result);
            return result;
        };
        // std::stable_sort is a merge sort: equal rows keep their order in both directions.
        if (direction == sdAscending)
            std::stable_sort(order.begin(), order.end(),
                             [&](PVirtualNode a, PVirtualNode b) { return compare(a, b) < 0; });
        else
            std::stable_sort(order.begin(), order.end(),
                             [&](PVirtualNode a, PVirtualNode b) { return compare(a, b) > 0; });
        // Index still holds the old place, so a mismatch shows that a row moved. An unchanged
        // order skips the model's layout signals.
        bool moved = false;
        for (std::size_t i = 0; i < order.size() && !moved; ++i)
            moved = order[i]->Index != static_cast<int>(i);
        if (moved)
            model_->reorderChildren(node, order);
    }
    if (!recursive)
        return;
    // Runs for a single child too, which needs no sorting itself but may have children that do.
    for (int i = 0; i < count; ++i)
        sortChildren(node->Child(i), column, direction, true);
}

void TVirtualStringTree::BeginUpdate() {
    // Calls may nest: painting stops at the first and resumes when the matching last EndUpdate()
    // brings the count back to 0. Nodes can still change meanwhile.
    if (updateCount_++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TVirtualStringTree::EndUpdate() {
    // An EndUpdate() without a beginning is ignored, so the count cannot go below 0.
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TVirtualStringTree::headerSectionClicked(int section) {
    // The model shows one column even when none has been added, so a section may have no column
    // object.
    if (section < 0 || section >= header_->columnCount())
        return;
    if (!(header_->column(section).Options() & coAllowClick))
        return;
    if (OnHeaderClick) {
        // The signal carries no position, so the pointer's is read and turned into header
        // coordinates.
        const QPoint at = header()->mapFromGlobal(QCursor::pos());
        OnHeaderClick(header_.get(), section, Qt::LeftButton, QGuiApplication::keyboardModifiers(),
                      at.x(), at.y());
    }
    // Qt flips its own indicator on a click; the header's sort state is what counts.
    header_->applySortIndicator();
}

void TVirtualStringTree::headerSectionResized(int section, int newSize) {
    if (section < 0 || section >= header_->columnCount())
        return;
    TVirtualTreeColumn& c = header_->column(section);
    // Qt's header has one pair of limits for its sections together, so a column's own are enforced
    // after the fact. Dragged to 260 with a maximum of 200, it is set back to 200; that raises the
    // signal again, and the equal sizes end it. A stretched column is left to the header.
    const int clamped = std::clamp(newSize, c.MinWidth(), std::max(c.MinWidth(), c.MaxWidth()));
    if (clamped != newSize && header()->sectionResizeMode(section) != QHeaderView::Stretch)
        header()->resizeSection(section, clamped);
}

void TVirtualStringTree::scrollContentsBy(int dx, int dy) {
    // The base scrolls first, so a handler that asks for the rows in view gets the new ones.
    QTreeView::scrollContentsBy(dx, dy);
    // A handler that refits the columns may move the scroll bars again; that second move
    // is part of the first scroll.
    if (!OnScroll || (dx == 0 && dy == 0) || inScroll_)
        return;
    inScroll_ = true;
    OnScroll(this, dx, dy);
    inScroll_ = false;
}

void TVirtualStringTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // A view that merely gains the focus picks a current row; that is no change of the
    // operator's choice.
    if (inFocusIn_ || !OnChange || current == previous)
        return;
    // A click sets the current row first and selects it after; a handler that runs the
    // message loop in between would see a second pick overridden by the first one's
    // selection. Inside the operator's input the event waits for the input's end.
    if (inInput_ > 0) {
        changePending_ = true;
        return;
    }
    OnChange(this, nodeOfIndex(current));
}

void TVirtualStringTree::inputDone() {
    if (inInput_ > 0 || !changePending_)
        return;
    changePending_ = false;
    if (OnChange)
        OnChange(this, FocusedNode());
}

bool TVirtualStringTree::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            ++inInput_;
            const bool handled = QTreeView::viewportEvent(event);
            --inInput_;
            inputDone();
            return handled;
        }
        default:
            return QTreeView::viewportEvent(event);
    }
}

void TVirtualStringTree::keyPressEvent(QKeyEvent* event) {
    // Space toggles the focused row's box from whichever cell is current.
    PVirtualNode node = FocusedNode();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && node &&
        model_->checkable(node, 0)) {
        model_->setData(indexOfNode(node, 0),
                        isChecked(node->CheckState) ? Qt::Unchecked : Qt::Checked,
                        Qt::CheckStateRole);
        event->accept();
        return;
    }
    ++inInput_;
    QTreeView::keyPressEvent(event);
    --inInput_;
    inputDone();
}

void TVirtualStringTree::focusInEvent(QFocusEvent* event) {
    // The view makes the first row current when the focus comes in with none; the first
    // Down would then go to the second. The operator's first key picks the first row.
    const bool hadCurrent = currentIndex().isValid();
    inFocusIn_ = true;
    QTreeView::focusInEvent(event);
    // NoUpdate takes the current row away without touching the selection. The flag is still set,
    // so neither of the two changes reaches OnChange.
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    inFocusIn_ = false;
}

void TVirtualStringTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Cells come first, so the border and the grid lines end up on top of them.
    QTreeView::drawRow(painter, option, index);
    const QRect row = option.rect;
    painter->save();
    if (selectionModel()->isSelected(index) && selectionBorder_.isValid() && hasFocus()) {
        painter->setPen(selectionBorder_);
        // A one-pixel outline covers one pixel more than its rectangle's width and height, hence
        // the -1 that keeps it inside the row.
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    painter->setPen(gridLine_);
    if (paintOptions_ & toShowHorzGridLines)
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    if (paintOptions_ & toShowVertGridLines) {
        for (int c = 0; c < model_->columnCount(); ++c) {
            if (isColumnHidden(c))
                continue;
            // The last pixel column of the cell, with scrolling included: a column at 100 that is
            // 50 wide gets its line at 149.
            const int x = columnViewportPosition(c) + columnWidth(c) - 1;
            painter->drawLine(x, row.top(), x, row.bottom());
        }
    }
    painter->restore();
}

void TVirtualStringTree::drawBranches(QPainter* painter, const QRect& rect,
                                      const QModelIndex& index) const {
    QTreeView::drawBranches(painter, rect, index);
    if (!(paintOptions_ & toShowTreeLines))
        return;
    // Dotted tree lines: one indent step per level, the node's own step last.
    PVirtualNode node = nodeOfIndex(index);
    if (!node)
        return;
    const int step = indentation();
    const int mid = rect.top() + rect.height() / 2;
    painter->save();
    QPen pen(QColor(0x80, 0x80, 0x80));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    // The branch area ends where the cell's content starts, so the node's own step is the
    // rightmost. With an area of 0 to 53 and a step of 18 it starts at 36, with its middle at 45.
    int x = rect.right() + 1 - step;  // the node's own step
    // Leaves a gap of 5 pixels around the middle for the expand button of a node with children.
    const int button = node->ChildCount() > 0 ? 5 : 0;
    const int cx = x + step / 2;
    painter->drawLine(cx + button, mid, x + step - 2, mid);
    // Leads up to the sibling above or to the parent; the first top-level row has neither.
    if (node->Index > 0 || node->Parent != model_->root())
        painter->drawLine(cx, rect.top(), cx, mid - button);
    if (GetNextSibling(node))
        painter->drawLine(cx, mid + button, cx, rect.bottom());
    // Goes outwards one step per ancestor and draws a line through the row where that ancestor has
    // a sibling further down. For a level 2 node in the area above, the steps start at 18 and 0.
    for (PVirtualNode up = node->Parent; up && up != model_->root(); up = up->Parent) {
        x -= step;
        if (GetNextSibling(up))
            painter->drawLine(x + step / 2, rect.top(), x + step / 2, rect.bottom());
    }
    painter->restore();
}
