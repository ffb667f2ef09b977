#include "catalog/OrderList.h"

#include <cmath>

namespace catalog {

OrderList::OrderList() {
    clear();
}

void OrderList::clear() {
    items_.clear();
    items_.push_back({0, kNone, kNone});
}

OrderList::Item OrderList::insertAfter(Item item) {
    constexpr std::uint64_t kEnd = std::uint64_t(1) << kBits;
    auto gapAfter = [this](Item i) {
        const std::uint32_t n = items_[i].next;
        return (n == kNone ? kEnd : items_[n].label) - items_[i].label;
    };
    if (gapAfter(item) < 2)
        relabelAround(item);
    const std::uint64_t label = items_[item].label + gapAfter(item) / 2;
    const auto added = static_cast<Item>(items_.size());
    const std::uint32_t next = items_[item].next;
    items_.push_back({label, item, next});
    items_[item].next = added;
    if (next != kNone)
        items_[next].prev = added;
    return added;
}

// Spreads the labels of the smallest aligned range around `item` that is sparse enough,
// so that `item` gets a gap of at least 2 after it. A range of 2^k labels may hold at most
// (2/1.4)^k items: the whole range then admits about 4 * 10^9, more than the 32-bit item
// numbers reach, so a relabelling never has to crowd the whole list.
void OrderList::relabelAround(Item item) {
    const std::uint64_t label = items_[item].label;
    Item first = item, last = item;
    std::uint64_t count = 1;
    double capacity = 1.0;
    for (int bits = 1; bits <= kBits; ++bits) {
        const std::uint64_t size = std::uint64_t(1) << bits;
        const std::uint64_t base = label & ~(size - 1);
        while (items_[first].prev != kNone && items_[items_[first].prev].label >= base) {
            first = items_[first].prev;
            ++count;
        }
        while (items_[last].next != kNone && items_[items_[last].next].label < base + size) {
            last = items_[last].next;
            ++count;
        }
        capacity *= 2.0 / 1.4;
        // Room for the item about to be inserted, with every gap at least 2 wide.
        if ((double(count + 1) <= capacity && (count + 1) * 2 <= size) || bits == kBits) {
            const std::uint64_t step = size / (count + 1);
            std::uint64_t next = base;
            for (Item i = first;; i = items_[i].next) {
                items_[i].label = next;
                next += step;
                if (i == item)
                    next += step;  // the gap the new item goes into
                if (i == last)
                    break;
            }
            return;
        }
    }
}

}  // namespace catalog
