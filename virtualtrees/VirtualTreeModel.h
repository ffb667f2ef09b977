#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include <any>
#include <functional>
#include <vector>

#include "virtualtrees/VirtualNode.h"

// The nodes of a virtual tree and the Qt model over them. It holds no cell text: every cell
// asks the `cellText` and `cellImage` callbacks when a view wants it. Each node knows its own
// row, so parent() is constant time.
class VirtualTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit VirtualTreeModel(QObject* parent = nullptr);
    ~VirtualTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The invisible node above the top-level rows; an invalid index stands for it.
    PVirtualNode root() const;
    PVirtualNode nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(PVirtualNode node, int column = 0) const;
    std::any* record(PVirtualNode node) const;
    PVirtualNode nextSibling(PVirtualNode node) const;
    PVirtualNode next(PVirtualNode node) const;  // depth-first, the root's children first
    int level(PVirtualNode node) const;          // 0 for a top-level row

    PVirtualNode appendChild(PVirtualNode parent, std::any record);
    void clear();
    void removeTrailing(int count);
    // `order` lists the parent's children in their new order.
    void reorderChildren(PVirtualNode parent, const std::vector<PVirtualNode>& order);
    void nodeChanged(PVirtualNode node);
    // Sets the state and announces it to the views and to `checked`.
    void setCheckState(PVirtualNode node, TCheckState state);

    void addColumn();
    void setHeaderText(int column, const QString& text);
    QString headerText(int column) const;
    void setCheckSupport(bool on) { checkSupport_ = on; }
    bool checkable(PVirtualNode node, int column) const;

    std::function<QString(PVirtualNode node, TColumnIndex column)> cellText;
    std::function<QIcon(PVirtualNode node, TColumnIndex column)> cellImage;
    std::function<void(PVirtualNode node)> checked;  // after the state has changed

private:
    std::unique_ptr<TVirtualNode> root_;
    std::vector<QString> headers_;
    bool checkSupport_ = false;
};
