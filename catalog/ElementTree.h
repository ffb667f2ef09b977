#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/OrderList.h"

namespace catalog {

// A node of the caller's tree: a pointer (QTreeWidgetItem*) or an index, never 0.
using NodeHandle = std::uintptr_t;
inline constexpr NodeHandle kNoNode = 0;

// Pictures of the element tree's image list.
inline constexpr int kElementPicture = 5;
inline constexpr int kGroupPicture = 6;

// The tree the element walk fills, implemented by its owner: the window's tree view or an
// in-memory tree. Nodes are only ever appended as the last child of a node or as the last
// top-level node.
class TreeSink {
public:
    virtual ~TreeSink() = default;
    // Appends a node with `text` as the last child of `parent` (kNoNode: the last top-level
    // node) and returns its handle.
    virtual NodeHandle addNode(NodeHandle parent, std::string_view text) = 0;
    // Sets the node's picture and selected picture.
    virtual void setPicture(NodeHandle node, int picture) = 0;
};

// The element tree together with an index of its node texts, so that FindElementNode
// (the first node in depth-first order whose text equals a text, else none) costs
// O(log n) instead of a scan of the whole tree. Depth-first positions are kept in an
// order-maintenance list of each node's begin and end marks, so duplicate texts resolve
// exactly as a scan from the first top-level node would.
//
// All nodes must be added through this object. When the operator edits a node's text in
// the view, report it with renameNode(); clear() goes with emptying the view.
class ElementTree {
public:
    explicit ElementTree(TreeSink& sink);
    ~ElementTree();
    ElementTree(const ElementTree&) = delete;
    ElementTree& operator=(const ElementTree&) = delete;

    // FindElementNode: the first node in depth-first order whose text equals `text`
    // exactly (case-sensitive, untrimmed), or kNoNode.
    NodeHandle findNode(std::string_view text) const;

    // Places one element of the walk: when `parentBlank` is false, the new node goes under
    // findNode(parentText) (which then gets the group picture) or, when there is none, at
    // the top level; when `parentBlank` is true, at the top level without a search. The new
    // node gets the element picture. Returns the new node.
    NodeHandle placeElement(std::string_view parentText, bool parentBlank, std::string_view text);

    // Appends a node under `parent` (kNoNode: top level) without touching pictures.
    NodeHandle addNode(NodeHandle parent, std::string_view text);

    // The text of `node` was changed to `newText` (the operator edited it in place).
    void renameNode(NodeHandle node, std::string_view newText);

    // Forgets every node; the owner empties its view alongside.
    void clear();

    std::size_t size() const { return nodes_.size(); }
    TreeSink& sink() const { return sink_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    struct Bucket {
        std::uint32_t first = 0;            // node id first in depth-first order
        std::vector<std::uint32_t> others;  // the other nodes with this text, unordered
    };
    using BucketMap = std::unordered_map<std::string, Bucket, Hash, std::equal_to<>>;
    struct Node {
        NodeHandle handle;
        BucketMap::iterator bucket;
        OrderList::Item begin;
        OrderList::Item end;
    };

    std::uint32_t idOf(NodeHandle handle);
    void link(std::uint32_t id, std::string_view text);
    void unlink(std::uint32_t id);

    TreeSink& sink_;
    std::vector<Node> nodes_;
    BucketMap buckets_;
    OrderList order_;
    OrderList::Item rootEnd_;
    std::unordered_map<NodeHandle, std::uint32_t> ids_;  // built on the first rename only
};

}  // namespace catalog
