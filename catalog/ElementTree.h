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
    // node) and returns its handle. When the node is added through an ElementTree, `text`
    // lives in that tree's own storage until its clear() or destruction, so a sink may keep
    // the view instead of a copy.
    virtual NodeHandle addNode(NodeHandle parent, std::string_view text) = 0;
    // Sets the node's picture and selected picture.
    virtual void setPicture(NodeHandle node, int picture) = 0;
};

// The element tree together with an index of its node texts, so that FindElementNode
// (the first node in depth-first order whose text equals a text, else none) is a hash
// look-up instead of a scan of the whole tree; adding a node costs O(log n) amortised, a
// build of n elements O(n log n) at worst. Depth-first positions are kept in an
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
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // All nodes carrying one text. The text lives in blocks_; `first` is the node that
    // comes first in depth-first order, `duplicates` (kNone when there are none) indexes
    // the list of the others, unordered.
    struct Bucket {
        std::string_view text;
        std::size_t hash;
        std::uint32_t first;
        std::uint32_t duplicates;
    };
    struct Node {
        NodeHandle handle;
        std::uint32_t bucket;
        OrderList::Item begin;
        OrderList::Item end;
    };

    std::uint32_t idOf(NodeHandle handle);
    NodeHandle append(std::uint32_t parentId, NodeHandle parent, std::string_view text);
    std::uint32_t findBucket(std::string_view text, std::size_t hash) const;
    std::uint32_t insertBucket(std::string_view text, std::size_t hash);
    void eraseBucket(std::uint32_t bucket);
    void growSlots();
    std::string_view store(std::string_view text);
    void link(std::uint32_t id, std::string_view text);
    void unlink(std::uint32_t id);

    TreeSink& sink_;
    std::vector<Node> nodes_;
    // Open addressing over the buckets: 0 empty, kTombstone a removed bucket, else the
    // bucket's index + 1.
    static constexpr std::uint32_t kTombstone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots_;
    std::size_t usedSlots_ = 0;  // live and removed
    std::vector<Bucket> buckets_;
    std::vector<std::uint32_t> freeBuckets_;
    std::vector<std::vector<std::uint32_t>> duplicates_;
    std::vector<std::uint32_t> freeDuplicates_;
    // Node texts, kept in large blocks rather than one allocation each.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0, blockSize_ = 0;
    OrderList order_;
    OrderList::Item rootEnd_;
    std::unordered_map<NodeHandle, std::uint32_t> ids_;  // built on the first rename only
};

}  // namespace catalog
