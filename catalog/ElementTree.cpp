#include "catalog/ElementTree.h"

#include <algorithm>
#include <stdexcept>

namespace catalog {

ElementTree::ElementTree(TreeSink& sink) : sink_(sink) {
    clear();
}

ElementTree::~ElementTree() = default;

void ElementTree::clear() {
    nodes_.clear();
    buckets_.clear();
    ids_.clear();
    order_.clear();
    rootEnd_ = order_.insertAfter(0);
}

NodeHandle ElementTree::findNode(std::string_view text) const {
    const auto it = buckets_.find(text);
    return it == buckets_.end() ? kNoNode : nodes_[it->second.first].handle;
}

NodeHandle ElementTree::addNode(NodeHandle parent, std::string_view text) {
    const OrderList::Item parentEnd = parent == kNoNode ? rootEnd_ : nodes_[idOf(parent)].end;
    const NodeHandle handle = sink_.addNode(parent, text);
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    // A last child sits right before its parent's end mark in depth-first order.
    const OrderList::Item begin = order_.insertBefore(parentEnd);
    const OrderList::Item end = order_.insertAfter(begin);
    nodes_.push_back({handle, buckets_.end(), begin, end});
    if (!ids_.empty())
        ids_.emplace(handle, id);
    link(id, text);
    return handle;
}

NodeHandle ElementTree::placeElement(std::string_view parentText, bool parentBlank,
                                     std::string_view text) {
    NodeHandle node;
    if (!parentBlank) {
        const auto it = buckets_.find(parentText);
        if (it != buckets_.end()) {
            const std::uint32_t parentId = it->second.first;
            const Node& parent = nodes_[parentId];
            const NodeHandle parentHandle = parent.handle;
            const NodeHandle handle = sink_.addNode(parentHandle, text);
            const auto id = static_cast<std::uint32_t>(nodes_.size());
            const OrderList::Item begin = order_.insertBefore(parent.end);
            const OrderList::Item end = order_.insertAfter(begin);
            nodes_.push_back({handle, buckets_.end(), begin, end});
            if (!ids_.empty())
                ids_.emplace(handle, id);
            link(id, text);
            sink_.setPicture(parentHandle, kGroupPicture);
            node = handle;
        } else {
            node = addNode(kNoNode, text);
        }
    } else {
        node = addNode(kNoNode, text);
    }
    sink_.setPicture(node, kElementPicture);
    return node;
}

void ElementTree::renameNode(NodeHandle node, std::string_view newText) {
    const std::uint32_t id = idOf(node);
    if (nodes_[id].bucket->first == newText)
        return;
    unlink(id);
    link(id, newText);
}

std::uint32_t ElementTree::idOf(NodeHandle handle) {
    if (ids_.empty() && !nodes_.empty()) {
        ids_.reserve(nodes_.size());
        for (std::uint32_t i = 0; i < nodes_.size(); ++i)
            ids_.emplace(nodes_[i].handle, i);
    }
    const auto it = ids_.find(handle);
    if (it == ids_.end())
        throw std::invalid_argument("ElementTree: unknown node");
    return it->second;
}

void ElementTree::link(std::uint32_t id, std::string_view text) {
    auto [it, added] = buckets_.try_emplace(std::string(text));
    nodes_[id].bucket = it;
    Bucket& b = it->second;
    if (added) {
        b.first = id;
    } else if (order_.precedes(nodes_[id].begin, nodes_[b.first].begin)) {
        b.others.push_back(b.first);
        b.first = id;
    } else {
        b.others.push_back(id);
    }
}

void ElementTree::unlink(std::uint32_t id) {
    const auto it = nodes_[id].bucket;
    Bucket& b = it->second;
    if (b.first == id) {
        if (b.others.empty()) {
            buckets_.erase(it);
            return;
        }
        auto best = b.others.begin();
        for (auto o = b.others.begin(); o != b.others.end(); ++o)
            if (order_.precedes(nodes_[*o].begin, nodes_[*best].begin))
                best = o;
        b.first = *best;
        *best = b.others.back();
        b.others.pop_back();
    } else {
        auto o = std::find(b.others.begin(), b.others.end(), id);
        *o = b.others.back();
        b.others.pop_back();
    }
}

}  // namespace catalog
