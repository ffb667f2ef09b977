#pragma once

#include <QAbstractItemModel>

#include "virtualtrees/VirtualTrees.h"

// The model behind TVirtualStringTree. It owns no text: every cell asks the tree's handlers
// when the view wants it. Each node knows its own row, so parent() is constant time.
class VirtualTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit VirtualTreeModel(TVirtualStringTree* tree) : QAbstractItemModel(tree), tree_(tree) {}

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    PVirtualNode nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(PVirtualNode node, int column = 0) const;

    PVirtualNode appendChild(PVirtualNode parent, std::any record);
    void clear();
    void removeTrailing(int count);
    // `order` lists the parent's children in their new order.
    void reorderChildren(PVirtualNode parent, const std::vector<PVirtualNode>& order);
    void columnsChanged();
    void nodeChanged(PVirtualNode node);
    bool checkable(PVirtualNode node, int column) const;

private:
    TVirtualStringTree* tree_;
};
