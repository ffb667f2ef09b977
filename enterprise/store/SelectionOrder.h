#pragma once

// The order of a catalog selection, shared by the stores: the plain order of the main
// presentation (case-insensitively, code page 1251 byte order, ties by reference text)
// and the depth-first hierarchy built on it, parent cycles broken.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Decimal.h"
#include "enterprise/store/onecd/Decode.h"

namespace enterprise {

using onecd::Guid;

// A key for a string presentation (folded case, 1251 byte order).
std::string selectionKeyText(std::string_view utf8);
// A key for a numeric code that sorts as the number does.
std::string selectionKeyNumber(const automation::Decimal& d);

class SelectionOrder {
public:
    // `rec` is the store's element number (non-zero, unique); `parent` all zero at the top
    // level or when the catalog has no hierarchy.
    void add(std::uint32_t rec, const Guid& ref, const std::string& key, const Guid& parent);
    // Sorts; with `hierarchical`, also builds the tree and the parent each element reports.
    // `slots` bounds the record numbers (parentOf is that long).
    void build(bool hierarchical, std::uint64_t slots);

    std::vector<std::uint32_t> plain, tree;  // record numbers in selection order
    std::vector<std::uint32_t> parentOf;     // hierarchical: per record, the parent's (0: none)
    std::vector<std::pair<Guid, std::uint32_t>> byGuid;  // sorted, stored byte order

private:
    struct Entry {
        std::uint32_t rec;
        std::uint32_t keyAt, keyLen;
        Guid ref;     // text order, for ties
        Guid parent;  // stored order
    };
    std::vector<Entry> entries_;
    std::string keys_;
};

// The record of a reference in a sorted (reference, record) index; 0 when absent.
std::uint32_t lookupRef(const std::vector<std::pair<Guid, std::uint32_t>>& index, const Guid& g);

}  // namespace enterprise
