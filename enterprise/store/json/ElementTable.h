#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "enterprise/store/Store.h"

namespace enterprise {

// Texts by position, in one pool, with a hash index from text to position: the "ref" texts
// of a catalog's elements, which may be any strings.
class RefTable {
public:
    void append(std::string_view text) {
        if (at_.empty())
            at_.push_back(0);
        pool_.append(text);
        at_.push_back(pool_.size());
    }
    std::size_t size() const { return at_.empty() ? 0 : at_.size() - 1; }
    std::string_view operator[](std::size_t k) const {
        return std::string_view(pool_).substr(at_[k], at_[k + 1] - at_[k]);
    }
    // Indexes the texts in order; returns the first position whose text an earlier one
    // already has, or size() when all differ.
    std::size_t index();
    // The position of `text` plus one; 0 when there is none.
    ElementId find(std::string_view text) const;

private:
    std::string pool_;
    std::vector<std::uint64_t> at_;
    std::vector<std::uint64_t> slots_;  // hash tag and position + 1; 0 for a free slot
};

// A catalog's elements, each encoded into one byte string: the code, the description, the
// owner, the attributes and the rows of the tabular sections, values tagged by kind. An
// element is decoded as it is read.
class ElementTable {
public:
    ElementTable() = default;
    ElementTable(std::size_t attributes, std::vector<std::size_t> sectionAttributes)
        : attributes_(attributes), sectionAttributes_(std::move(sectionAttributes)) {}

    // Appends `d` (its id is its position plus one) and its rows, one list per section.
    void append(const ElementData& d, const std::vector<std::vector<TabularRow>>& rows);
    std::size_t size() const { return records_.size(); }

    ElementId parent(std::size_t k) const { return records_[k].parent; }
    bool isGroup(std::size_t k) const { return records_[k].flags & kGroup; }
    // Reads element k into `out`, reusing what it holds.
    void read(std::size_t k, ElementData& out) const;
    // Only the code and the description of element k.
    void readPresentation(std::size_t k, Value& code, std::string& description) const;
    std::vector<TabularRow> rows(std::size_t k, std::size_t section) const;

private:
    enum : std::uint8_t { kGroup = 1, kDeleted = 2, kPredefined = 4, kRows = 8 };
    struct Record {
        std::uint64_t at;      // where its bytes start
        std::uint32_t parent;  // the parent's id, or kEmptyRef
        std::uint32_t rowsAt;  // the rows' start, from `at`
        std::uint8_t flags;
    };
    std::size_t attributes_ = 0;
    std::vector<std::size_t> sectionAttributes_;
    std::vector<Record> records_;
    std::string bytes_;
};

}  // namespace enterprise
