#pragma once

#include <any>
#include <memory>
#include <vector>

using TColumnIndex = int;
inline constexpr TColumnIndex NoColumn = -1;

enum TCheckType { ctNone, ctCheckBox, ctTriStateCheckBox, ctButton };
enum TCheckState {
    csUncheckedNormal,
    csUncheckedPressed,
    csCheckedNormal,
    csCheckedPressed,
    csMixedNormal,
    csMixedPressed
};

// One node. Check type and state are plain fields: writing them raises no check event,
// which is how an owner sets up new rows; the operator's toggling goes through the tree.
// The children and the record are changed only by the model that owns the node, so its
// views hear of every change.
class TVirtualNode {
public:
    virtual ~TVirtualNode() = default;

    TVirtualNode* Parent = nullptr;
    int Index = 0;  // position among its siblings
    TCheckType CheckType = ctNone;
    TCheckState CheckState = csUncheckedNormal;

    int ChildCount() const { return static_cast<int>(children_.size()); }
    TVirtualNode* Child(int index) const {
        return index >= 0 && index < ChildCount() ? children_[static_cast<std::size_t>(index)].get()
                                                  : nullptr;
    }

protected:
    TVirtualNode() = default;
    std::vector<std::unique_ptr<TVirtualNode>> children_;
    std::any data_;
};
using PVirtualNode = TVirtualNode*;
