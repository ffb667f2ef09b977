#pragma once

#include <cstdint>
#include <vector>

namespace catalog {

// A linked list whose items can be compared by position in O(1): each item carries an
// integer label that grows along the list. Inserting where two labels touch relabels the
// smallest enclosing label range that is sparse enough (list labelling with a density
// threshold), which costs O(log n) amortised per insertion.
class OrderList {
public:
    using Item = std::uint32_t;

    // The list starts with one item, 0.
    OrderList();

    Item insertAfter(Item item);
    Item insertBefore(Item item) { return insertAfter(items_[item].prev); }
    bool precedes(Item a, Item b) const { return items_[a].label < items_[b].label; }
    std::size_t size() const { return items_.size(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    void clear();

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kBits = 62;
    struct Entry {
        std::uint64_t label;
        std::uint32_t prev;
        std::uint32_t next;
    };
    void relabelAround(Item item);

    std::vector<Entry> items_;
};

}  // namespace catalog
