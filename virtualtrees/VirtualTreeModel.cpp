#include "virtualtrees/VirtualTreeModel.h"

namespace {

Qt::CheckState qtCheckState(TCheckState state) {
    switch (state) {
        case csUncheckedNormal:
        case csUncheckedPressed:
            return Qt::Unchecked;
        case csMixedNormal:
        case csMixedPressed:
            return Qt::PartiallyChecked;
        default:
            return Qt::Checked;
    }
}

}  // namespace

PVirtualNode VirtualTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid())
        return tree_->root_.get();
    return static_cast<PVirtualNode>(index.internalPointer());
}

QModelIndex VirtualTreeModel::indexOf(PVirtualNode node, int column) const {
    if (!node || node == tree_->root_.get())
        return {};
    return createIndex(node->Index, column, node);
}

QModelIndex VirtualTreeModel::index(int row, int column, const QModelIndex& parent) const {
    PVirtualNode p = nodeOf(parent);
    if (!p || row < 0 || row >= p->ChildCount() || column < 0 || column >= columnCount(parent))
        return {};
    return createIndex(row, column, p->children_[static_cast<std::size_t>(row)].get());
}

QModelIndex VirtualTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->Parent);
}

int VirtualTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->ChildCount();
}

int VirtualTreeModel::columnCount(const QModelIndex&) const {
    return std::max(1, tree_->header_->columnCount());
}

bool VirtualTreeModel::checkable(PVirtualNode node, int column) const {
    return column == 0 && (tree_->miscOptions_ & toCheckSupport) && node->CheckType != ctNone;
}

QVariant VirtualTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    PVirtualNode node = nodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
            return tree_->cellText(node, index.column());
        case Qt::DecorationRole: {
            QIcon icon = tree_->cellImage(node, index.column());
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
    if (wanted == Qt::PartiallyChecked)
        state = node->CheckType == ctTriStateCheckBox ? csMixedNormal : csCheckedNormal;
    if (state == node->CheckState)
        return true;
    node->CheckState = state;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (tree_->OnChecked)
        tree_->OnChecked(tree_, node);
    return true;
}

Qt::ItemFlags VirtualTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (checkable(nodeOf(index), index.column()))
        f |= Qt::ItemIsUserCheckable;
    if (nodeOf(index)->CheckType == ctTriStateCheckBox)
        f |= Qt::ItemIsUserTristate;
    return f;
}

QVariant VirtualTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < 0 || section >= tree_->header_->columnCount())
        return {};
    return tree_->header_->column(section).Text();
}

PVirtualNode VirtualTreeModel::appendChild(PVirtualNode parent, std::any record) {
    const int row = parent->ChildCount();
    beginInsertRows(indexOf(parent), row, row);
    auto node = std::make_unique<TVirtualNode>();
    node->Parent = parent;
    node->Index = row;
    node->data_ = std::move(record);
    PVirtualNode result = node.get();
    parent->children_.push_back(std::move(node));
    endInsertRows();
    return result;
}

void VirtualTreeModel::clear() {
    beginResetModel();
    tree_->root_->children_.clear();
    endResetModel();
}

void VirtualTreeModel::removeTrailing(int count) {
    PVirtualNode root = tree_->root_.get();
    if (count >= root->ChildCount())
        return;
    beginRemoveRows({}, count, root->ChildCount() - 1);
    root->children_.resize(static_cast<std::size_t>(count));
    endRemoveRows();
}

void VirtualTreeModel::reorderChildren(PVirtualNode parent,
                                       const std::vector<PVirtualNode>& order) {
    const QModelIndex parentIndex = indexOf(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                                QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::unique_ptr<TVirtualNode>> moved(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        moved[i] = std::move(parent->children_[static_cast<std::size_t>(order[i]->Index)]);
    parent->children_ = std::move(moved);
    for (std::size_t i = 0; i < parent->children_.size(); ++i)
        parent->children_[i]->Index = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        auto* node = static_cast<PVirtualNode>(old.internalPointer());
        after.append(createIndex(node->Index, old.column(), node));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({QPersistentModelIndex(parentIndex)}, QAbstractItemModel::VerticalSortHint);
}

void VirtualTreeModel::columnsChanged() {
    beginResetModel();
    endResetModel();
}

void VirtualTreeModel::nodeChanged(PVirtualNode node) {
    emit dataChanged(indexOf(node, 0), indexOf(node, columnCount() - 1));
}
