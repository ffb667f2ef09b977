#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

// Upper-cases Latin and Russian letters (А–Я, а–я, Ё, ё) of UTF-8 text so that member
// names compare case-insensitively; every other byte is kept.
std::string foldName(std::string_view name);
// Same as foldName(a) == foldName(b), without allocating.
bool namesEqual(std::string_view a, std::string_view b);

// A sorted, case-insensitive table from member names (Russian and English) to ids, built
// once per class of object and looked up many times.
class MemberTable {
public:
    struct Entry {
        std::string_view russian;
        std::string_view english;
        int id;
    };
    MemberTable(std::initializer_list<Entry> entries);
    // Members shared by a family of objects, then the object's own.
    MemberTable(std::span<const Entry> common, std::initializer_list<Entry> own);
    // The id of the member, or -1.
    int find(std::string_view name) const;

private:
    void add(const Entry& e);
    void index();
    // Open addressing, a power of two in size; the first name put in wins.
    struct Slot {
        std::string name;
        int id = -1;
        bool used = false;
    };
    static void put(std::vector<Slot>& table, std::string name, int id);
    static int probe(const std::vector<Slot>& table, std::string_view name);
    // The names as written: callers name members the way the tables do, so most lookups end
    // there without folding. Then the folded names.
    std::vector<Slot> exact_, folded_;
    std::vector<std::pair<std::string, int>> sorted_, spellings_;  // while building
};

}  // namespace automation
