#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Decimal.h"

namespace enterprise {

// Sort keys of the main presentation, compared as plain bytes: a text case-insensitively in
// the 1251 order, a numeric code as the number.
std::string textSortKey(std::string_view text);
// The same into `key`, whose room is reused.
void textSortKey(std::string_view text, std::string& key);
std::string numericSortKey(const automation::Decimal& number);

// The two selection orders of a catalog: the plain one by sort key, ties by tie key, and the
// depth-first pre-order of the hierarchy with siblings in the same order. Elements are
// numbered by position, in the order they were added.
class SelectionOrder {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    void reserve(std::size_t elements, std::size_t keyBytes);
    // `tie` orders elements of equal keys; left empty where build's `tieOf` gives it.
    void add(std::string_view key, std::string_view tie = {});
    std::size_t size() const { return entries_.size(); }

    struct Orders {
        std::vector<std::uint32_t> plain;       // positions
        std::vector<std::uint32_t> depthFirst;  // positions
        // Per position, the parent the element reports: kNone at the top level. A parent
        // that is missing or the element itself puts it at the top level; of a parent
        // cycle, its first element in plain order goes to the top level.
        std::vector<std::uint32_t> parent;
    };
    // The tie of the element at a position, asked only of elements whose keys are equal, so
    // that the ties need not be kept beside every key.
    using TieOf = std::function<std::string(std::uint32_t)>;
    // `parents`: per position, the parent's position or kNone; empty for a flat catalog,
    // whose depth-first order is the plain one. `tieOf`, where given, gives the ties in place
    // of those added. Sorts the elements in place and then releases them, so that a large
    // catalog is never held twice: call it once.
    Orders build(const std::vector<std::uint32_t>& parents, const TieOf& tieOf = {});

private:
    // The tie follows the key in bytes_. `word` holds eight key bytes from the depth being
    // sorted, so that most comparisons stay within the entries.
    struct Entry {
        std::uint64_t word;
        std::uint32_t keyAt, keyLen, tieLen, pos;
    };
    void sortEntries(const TieOf& tieOf);
    // Orders a run of entries of equal keys by tie, then position.
    void sortTies(std::size_t begin, std::size_t end, const TieOf& tieOf);
    std::string bytes_;
    std::vector<Entry> entries_;
};

}  // namespace enterprise
