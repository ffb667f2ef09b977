/*
 * Owns a tree of nodes under a hidden root and presents it to Qt views. An index carries its
 * node's pointer, so nodeOf() and indexOf() translate between the two without a search, and the
 * root stands for the invalid index both ways. That rests on a node's Index being its row among
 * its siblings, which appendChild() sets, reorderChildren() renews and removeTrailing() leaves
 * valid. Changes to the structure run between Qt's begin and end signals, or the layout signals,
 * so that attached views can follow.
 */
#include "virtualtrees/VirtualTreeModel.h"

#include <algorithm>

namespace {

// Every node is made here, so the model may reach the children and the record the node
// keeps to itself.
struct ModelNode : TVirtualNode {
    // The cast holds because the root and the children are both made as ModelNode in this model; a
    // node of another type must not get here.
    static ModelNode* of(PVirtualNode node) { return static_cast<ModelNode*>(node); }
    std::vector<std::unique_ptr<TVirtualNode>>& children() { return children_; }
    std::any& data() { return data_; }
};

Qt::CheckState qtCheckState(TCheckState state) {
    switch (state) {
        case csUncheckedNormal:
        case csUncheckedPressed:
            return Qt::Unchecked;
        case csMixedNormal:
        case csMixedPressed:
            return Qt::PartiallyChecked;
        // The two checked states, normal and pressed.
        default:
            return Qt::Checked;
    }
}

}  // namespace

VirtualTreeModel::VirtualTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<ModelNode>()) {}

VirtualTreeModel::~VirtualTreeModel() = default;

PVirtualNode VirtualTreeModel::root() const {
    return root_.get();
}

PVirtualNode VirtualTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid())
        return root_.get();
    return static_cast<PVirtualNode>(index.internalPointer());
}

QModelIndex VirtualTreeModel::indexOf(PVirtualNode node, int column) const {
    if (!node || node == root_.get())
        return {};
    return createIndex(node->Index, column, node);
}

// The pointer leads into the node itself, so it is good as long as the node lives.
std::any* VirtualTreeModel::record(PVirtualNode node) const {
    return node ? &ModelNode::of(node)->data() : nullptr;
}

PVirtualNode VirtualTreeModel::nextSibling(PVirtualNode node) const {
    if (!node || !node->Parent)
        return nullptr;
    // Child() gives null past the last row, which ends a walk over the siblings.
    return node->Parent->Child(node->Index + 1);
}

PVirtualNode VirtualTreeModel::next(PVirtualNode node) const {
    if (!node)
        return nullptr;
    if (node->ChildCount() > 0)
        return node->Child(0);
    // A node without children leads to the next sibling of itself or of its nearest ancestor that
    // has one. With A holding A1 and B after A, A1 has no sibling, A has B, so B follows; reaching
    // the root ends the walk.
    while (node && node != root_.get()) {
        if (PVirtualNode sibling = nextSibling(node))
            return sibling;
        node = node->Parent;
    }
    return nullptr;
}

int VirtualTreeModel::level(PVirtualNode node) const {
    int level = 0;
    // Counts the ancestors below the root, so a child of a top-level row gives 1; the root itself
    // gives 0.
    for (; node && node->Parent && node->Parent != root_.get(); node = node->Parent)
        ++level;
    return level;
}

QModelIndex VirtualTreeModel::index(int row, int column, const QModelIndex& parent) const {
    PVirtualNode p = nodeOf(parent);
    if (!p || row < 0 || row >= p->ChildCount() || column < 0 || column >= columnCount(parent))
        return {};
    return createIndex(row, column, p->Child(row));
}

QModelIndex VirtualTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    // The parent's index is in column 0, the column that has children in rowCount().
    return indexOf(nodeOf(child)->Parent);
}

int VirtualTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->ChildCount();
}

int VirtualTreeModel::columnCount(const QModelIndex&) const {
    // At least one column, so rows can be shown before a header column is added.
    return std::max(1, static_cast<int>(headers_.size()));
}

bool VirtualTreeModel::checkable(PVirtualNode node, int column) const {
    return column == 0 && checkSupport_ && node->CheckType != ctNone;
}

QVariant VirtualTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    PVirtualNode node = nodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
            return cellText ? cellText(node, index.column()) : QString();
        case Qt::DecorationRole: {
            QIcon icon = cellImage ? cellImage(node, index.column()) : QIcon();
            // An empty value instead of a null icon, so that the delegate keeps no room for a
            // picture.
            if (icon.isNull())
                return {};
            return icon;
        }
        case Qt::CheckStateRole:
            if (!checkable(node, index.column()))
                return {};
            return qtCheckState(node->CheckState);
        default:
            return {};
    }
}

bool VirtualTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    PVirtualNode node = nodeOf(index);
    if (!checkable(node, index.column()))
        return false;
    const auto wanted = static_cast<Qt::CheckState>(value.toInt());
    TCheckState state = csUncheckedNormal;
    if (wanted == Qt::Checked)
        state = csCheckedNormal;
    // A box without a third state takes a partial check as checked.
    if (wanted == Qt::PartiallyChecked)
        state = node->CheckType == ctTriStateCheckBox ? csMixedNormal : csCheckedNormal;
    // An unchanged state counts as success but raises neither the signal nor `checked`.
    if (state == node->CheckState)
        return true;
    node->CheckState = state;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (checked)
        checked(node);
    return true;
}

// Unlike setData() this does not ask whether the box is checkable, and it announces the whole row,
// not one cell.
void VirtualTreeModel::setCheckState(PVirtualNode node, TCheckState state) {
    if (!node || node->CheckState == state)
        return;
    node->CheckState = state;
    nodeChanged(node);
    if (checked)
        checked(node);
}

Qt::ItemFlags VirtualTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the delegate ignores clicks on the box; the tristate flag below makes it
    // step through three states.
    if (checkable(nodeOf(index), index.column()))
        f |= Qt::ItemIsUserCheckable;
    if (nodeOf(index)->CheckType == ctTriStateCheckBox)
        f |= Qt::ItemIsUserTristate;
    return f;
}

QVariant VirtualTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < 0 || section >= static_cast<int>(headers_.size()))
        return {};
    return headers_[static_cast<std::size_t>(section)];
}

void VirtualTreeModel::addColumn() {
    // A full reset, because the first header leaves columnCount() at 1 and so inserts no column as
    // the views count them. Views lose their current row and expansion with it.
    beginResetModel();
    headers_.emplace_back();
    endResetModel();
}

void VirtualTreeModel::setHeaderText(int column, const QString& text) {
    if (column < 0 || column >= static_cast<int>(headers_.size()))
        return;
    headers_[static_cast<std::size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString VirtualTreeModel::headerText(int column) const {
    if (column < 0 || column >= static_cast<int>(headers_.size()))
        return {};
    return headers_[static_cast<std::size_t>(column)];
}

// Needs a real parent; the root serves for top-level rows. The returned pointer stays good as more
// rows come, since the list holds owning pointers and the nodes themselves do not move.
PVirtualNode VirtualTreeModel::appendChild(PVirtualNode parent, std::any record) {
    auto& children = ModelNode::of(parent)->children();
    const int row = parent->ChildCount();
    beginInsertRows(indexOf(parent), row, row);
    auto node = std::make_unique<ModelNode>();
    node->Parent = parent;
    // Parent and Index must be right before endInsertRows(), as views ask for indexes while
    // handling it.
    node->Index = row;
    node->data() = std::move(record);
    PVirtualNode result = node.get();
    children.push_back(std::move(node));
    endInsertRows();
    return result;
}

void VirtualTreeModel::clear() {
    beginResetModel();
    ModelNode::of(root_.get())->children().clear();
    endResetModel();
}

void VirtualTreeModel::removeTrailing(int count) {
    PVirtualNode root = root_.get();
    if (count >= root->ChildCount())
        return;
    // Rows go from the end, so the remaining ones keep their Index. With 10 rows and a count of 7,
    // rows 7 to 9 go, along with their children; count must not be negative.
    beginRemoveRows({}, count, root->ChildCount() - 1);
    ModelNode::of(root)->children().resize(static_cast<std::size_t>(count));
    endRemoveRows();
}

// The order must name each child exactly once: one left out would be destroyed, and one named
// twice would leave an empty slot.
void VirtualTreeModel::reorderChildren(PVirtualNode parent,
                                       const std::vector<PVirtualNode>& order) {
    auto& children = ModelNode::of(parent)->children();
    const QModelIndex parentIndex = indexOf(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                                QAbstractItemModel::VerticalSortHint);
    // Taken after the first signal, since views may store persistent indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::unique_ptr<TVirtualNode>> moved(order.size());
    // Index still tells the old slot here, so renumbering has to wait until the last child has
    // moved. For the order C, A, B the first slot is filled from C's old slot 2.
    for (std::size_t i = 0; i < order.size(); ++i)
        moved[i] = std::move(children[static_cast<std::size_t>(order[i]->Index)]);
    children = std::move(moved);
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->Index = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        // The old index still carries its node, whose Index now gives the new row; nodes under
        // other parents come out unchanged.
        auto* node = static_cast<PVirtualNode>(old.internalPointer());
        after.append(createIndex(node->Index, old.column(), node));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}

void VirtualTreeModel::nodeChanged(PVirtualNode node) {
    // Spans the node's own row in its full width and names no roles, so views refresh text,
    // picture and box; its children are not covered.
    emit dataChanged(indexOf(node, 0), indexOf(node, columnCount() - 1));
}
