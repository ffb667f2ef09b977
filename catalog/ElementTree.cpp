/*
 * Keeps a text index in step with the tree behind sink_. A hash table maps each distinct text to a
 * bucket, while begin and end marks in order_ decide which of several equal-text nodes leads that
 * bucket. append() places the marks, links the text and then tells the sink; a rename is an
 * unlink() followed by a link(). Nodes are known internally by their index in nodes_, which holds
 * until clear().
 */
#include "catalog/ElementTree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace catalog {

ElementTree::ElementTree(TreeSink& sink) : sink_(sink) {
    clear();
}

ElementTree::~ElementTree() = default;

// Starts with 64 slots because the probing masks need a power of two. Top-level marks later go
// between the list's head, item 0, and rootEnd_. Text views handed out before dangle once blocks_
// is emptied.
void ElementTree::clear() {
    nodes_.clear();
    slots_.assign(64, 0);
    usedSlots_ = 0;
    buckets_.clear();
    freeBuckets_.clear();
    duplicates_.clear();
    freeDuplicates_.clear();
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    ids_.clear();
    order_.clear();
    rootEnd_ = order_.insertAfter(0);
}

std::string_view ElementTree::store(std::string_view text) {
    if (text.empty())
        return {};
    // A text that does not fit opens a new block and abandons the old one's tail; one longer than
    // 256 KiB gets a block of its own size. Blocks never move, so earlier views stay valid.
    if (blockUsed_ + text.size() > blockSize_) {
        blockSize_ = std::max<std::size_t>(text.size(), 256 * 1024);
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* p = blocks_.back().get() + blockUsed_;
    std::memcpy(p, text.data(), text.size());
    blockUsed_ += text.size();
    return {p, text.size()};
}

// Linear probing that ends at an empty slot, so the table must never fill up; insertBucket() sees
// to that. A tombstone is stepped over, since the text may have been placed beyond it.
std::uint32_t ElementTree::findBucket(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t s = slots_[i];
        if (s == 0)
            return kNone;
        if (s == kTombstone)
            continue;
        const Bucket& b = buckets_[s - 1];
        if (b.hash == hash && b.text == text)
            return s - 1;
    }
}

void ElementTree::growSlots() {
    std::size_t live = buckets_.size() - freeBuckets_.size();
    std::size_t size = slots_.size();
    // Only live buckets count: 48 live ones in 64 slots give 98 > 64 and double the table to 128,
    // while 20 live ones give 42 and merely shed the tombstones.
    while ((live + 1) * 2 > size)
        size *= 2;  // at most half full after the rebuild
    slots_.assign(size, 0);
    usedSlots_ = 0;
    // Freed buckets still sit in buckets_ with their old text and hash, so they must be skipped or
    // a removed text would be found again.
    std::vector<bool> dead(buckets_.size(), false);
    for (std::uint32_t f : freeBuckets_)
        dead[f] = true;
    const std::size_t mask = size - 1;
    for (std::uint32_t b = 0; b < buckets_.size(); ++b) {
        if (dead[b])
            continue;
        std::size_t i = buckets_[b].hash & mask;
        while (slots_[i])
            i = (i + 1) & mask;
        slots_[i] = b + 1;
        ++usedSlots_;
    }
}

// The text must not be in the table yet: the probe below takes the first free slot without
// comparing.
std::uint32_t ElementTree::insertBucket(std::string_view text, std::size_t hash) {
    // Tombstones count towards the three-quarter limit because they lengthen probes too. Growing
    // comes before the bucket exists; otherwise the rebuild would place it and the code below
    // would place it a second time.
    if ((usedSlots_ + 1) * 4 > slots_.size() * 3)
        growSlots();
    std::uint32_t b;
    const Bucket bucket{store(text), hash, kNone, kNone};
    if (!freeBuckets_.empty()) {
        b = freeBuckets_.back();
        freeBuckets_.pop_back();
        buckets_[b] = bucket;
    } else {
        b = static_cast<std::uint32_t>(buckets_.size());
        buckets_.push_back(bucket);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0 && slots_[i] != kTombstone)
        i = (i + 1) & mask;
    // A reused tombstone is already counted in usedSlots_.
    if (slots_[i] == 0)
        ++usedSlots_;
    slots_[i] = b + 1;
    return b;
}

void ElementTree::eraseBucket(std::uint32_t b) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = buckets_[b].hash & mask;
    while (slots_[i] != b + 1)
        i = (i + 1) & mask;
    // Writing 0 here would cut the probe path to texts that were placed past this slot.
    slots_[i] = kTombstone;
    freeBuckets_.push_back(b);
}

NodeHandle ElementTree::findNode(std::string_view text) const {
    const std::uint32_t b = findBucket(text, std::hash<std::string_view>{}(text));
    return b == kNone ? kNoNode : nodes_[buckets_[b].first].handle;
}

NodeHandle ElementTree::append(std::uint32_t parentId, NodeHandle parent, std::string_view text) {
    // The new marks nest inside the parent's: B added under A gives A.begin, B.begin, B.end,
    // A.end.
    const OrderList::Item parentEnd = parentId == kNone ? rootEnd_ : nodes_[parentId].end;
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    // A last child sits right before its parent's end mark in depth-first order.
    const OrderList::Item begin = order_.insertBefore(parentEnd);
    const OrderList::Item end = order_.insertAfter(begin);
    nodes_.push_back({kNoNode, kNone, begin, end});
    // Linked first, so that the sink is handed the text as stored here.
    link(id, text);
    NodeHandle handle;
    try {
        handle = sink_.addNode(parent, buckets_[nodes_[id].bucket].text);
    } catch (...) {
        // The node never was: its marks stay in the order list, unreferenced.
        unlink(id);
        nodes_.pop_back();
        throw;
    }
    nodes_[id].handle = handle;
    // An empty map means that no handle has been looked up yet; idOf() will then take in this node
    // with the others.
    if (!ids_.empty())
        ids_.emplace(handle, id);
    return handle;
}

NodeHandle ElementTree::addNode(NodeHandle parent, std::string_view text) {
    return parent == kNoNode ? append(kNone, kNoNode, text) : append(idOf(parent), parent, text);
}

NodeHandle ElementTree::placeElement(std::string_view parentText, bool parentBlank,
                                     std::string_view text) {
    NodeHandle node;
    // The parent is looked up before the new node is linked, so an element with the same text as
    // its parent cannot become its own parent.
    const std::uint32_t b =
        parentBlank ? kNone : findBucket(parentText, std::hash<std::string_view>{}(parentText));
    if (b != kNone) {
        const std::uint32_t parentId = buckets_[b].first;
        const NodeHandle parent = nodes_[parentId].handle;
        node = append(parentId, parent, text);
        sink_.setPicture(parent, kGroupPicture);
    } else {
        node = append(kNone, kNoNode, text);
    }
    sink_.setPicture(node, kElementPicture);
    return node;
}

// The node keeps its marks, so only its bucket changes. The old text stays in blocks_ until
// clear().
void ElementTree::renameNode(NodeHandle node, std::string_view newText) {
    const std::uint32_t id = idOf(node);
    if (buckets_[nodes_[id].bucket].text == newText)
        return;
    unlink(id);
    link(id, newText);
}

// Builds the handle map on first need, so a tree filled through placeElement() alone never pays
// for it. An unknown handle, kNoNode included, throws.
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
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::uint32_t b = findBucket(text, hash);
    if (b == kNone) {
        b = insertBucket(text, hash);
        buckets_[b].first = id;
        nodes_[id].bucket = b;
        return;
    }
    nodes_[id].bucket = b;
    Bucket& bucket = buckets_[b];
    if (bucket.duplicates == kNone) {
        // A recycled list is already empty, because unlink() releases one only then.
        if (!freeDuplicates_.empty()) {
            bucket.duplicates = freeDuplicates_.back();
            freeDuplicates_.pop_back();
        } else {
            bucket.duplicates = static_cast<std::uint32_t>(duplicates_.size());
            duplicates_.emplace_back();
        }
    }
    std::vector<std::uint32_t>& others = duplicates_[bucket.duplicates];
    // A later addition can come earlier in depth-first order: with top-level nodes A and X, a new
    // X under A precedes the old X and takes over as first.
    if (order_.precedes(nodes_[id].begin, nodes_[bucket.first].begin)) {
        others.push_back(bucket.first);
        bucket.first = id;
    } else {
        others.push_back(id);
    }
}

void ElementTree::unlink(std::uint32_t id) {
    const std::uint32_t b = nodes_[id].bucket;
    Bucket& bucket = buckets_[b];
    if (bucket.duplicates == kNone) {
        eraseBucket(b);
        return;
    }
    // A bucket with a list has at least one other node, so a successor for first always exists.
    // The list is unordered, hence the full scan for the earliest begin mark; the gap is filled
    // with the last entry.
    std::vector<std::uint32_t>& others = duplicates_[bucket.duplicates];
    if (bucket.first == id) {
        auto best = others.begin();
        for (auto o = others.begin(); o != others.end(); ++o)
            if (order_.precedes(nodes_[*o].begin, nodes_[*best].begin))
                best = o;
        bucket.first = *best;
        *best = others.back();
    } else {
        *std::find(others.begin(), others.end(), id) = others.back();
    }
    others.pop_back();
    if (others.empty()) {
        freeDuplicates_.push_back(bucket.duplicates);
        bucket.duplicates = kNone;
    }
}

}  // namespace catalog
