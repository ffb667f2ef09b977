/*
 * Folds Latin and Russian letters to upper case and builds hash tables from member names to ids on
 * top of that. Construction collects the names, and index then fills a table of folded names and a
 * table of names as written, after which the tables are only read. A look-up tries the written
 * form first and folds the name only when that misses. Folding keeps the byte length of the text,
 * which the buffer in find depends on.
 */
#include "automation/Names.h"

#include <cstring>

namespace automation {

namespace {

// Appends the folded form of the character starting at s[i] and returns its length.
std::size_t foldOne(std::string_view s, std::size_t i, char out[2], std::size_t& outLen) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
        out[0] = static_cast<char>(c - 32);
        outLen = 1;
        return 1;
    }
    if ((c == 0xD0 || c == 0xD1) && i + 1 < s.size()) {
        auto d = static_cast<unsigned char>(s[i + 1]);
        // Joins the two UTF-8 bytes into a code point, because the case change can alter the lead
        // byte too: "р" is D1 80, or 0x440, and becomes 0x420, or D0 A0.
        unsigned cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
        if (cp >= 0x430 && cp <= 0x44F)
            cp -= 0x20;  // а–я
        else if (cp == 0x451)
            cp = 0x401;  // ё
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        outLen = 2;
        return 2;
    }
    out[0] = static_cast<char>(c);
    outLen = 1;
    return 1;
}

}  // namespace

std::string foldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    char buf[2];
    std::size_t len = 0;
    for (std::size_t i = 0; i < name.size();) {
        i += foldOne(name, i, buf, len);
        out.append(buf, len);
    }
    return out;
}

bool namesEqual(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    char x[2] = {0, 0}, y[2] = {0, 0};
    std::size_t xl = 0, yl = 0;
    while (i < a.size() && j < b.size()) {
        i += foldOne(a, i, x, xl);
        j += foldOne(b, j, y, yl);
        if (xl != yl || x[0] != y[0] || (xl == 2 && x[1] != y[1]))
            return false;
    }
    // Both have to be used up, else a name would equal its own prefix.
    return i == a.size() && j == b.size();
}

namespace {
std::size_t hashName(std::string_view s) {
    // The length and the first and last eight bytes: names that share all three only probe
    // a little further.
    std::uint64_t head = 0, tail = 0;
    // Names shorter than eight bytes leave the remaining bytes of head and tail zero, and an empty
    // name skips the copy, as its data pointer may be null.
    const std::size_t n = std::min<std::size_t>(8, s.size());
    if (n != 0) {
        std::memcpy(&head, s.data(), n);
        std::memcpy(&tail, s.data() + s.size() - n, n);
    }
    std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail + s.size()) * 0xC2B2AE3D27D4EB4Full;
    // The tables use only the low bits of the hash, so the high bits are mixed into them.
    return static_cast<std::size_t>(h ^ (h >> 29));
}
}  // namespace

void MemberTable::add(const Entry& e) {
    sorted_.emplace_back(foldName(e.russian), e.id);
    spellings_.emplace_back(std::string(e.russian), e.id);
    // A member without an English name must not add an empty key.
    if (!e.english.empty()) {
        sorted_.emplace_back(foldName(e.english), e.id);
        spellings_.emplace_back(std::string(e.english), e.id);
    }
}

// Probes linearly from the hashed slot and leaves a name already present untouched. The mask needs
// a size that is a power of two, and the loop needs a free slot to end on; index provides both.
void MemberTable::put(std::vector<Slot>& table, std::string name, int id) {
    const std::size_t mask = table.size() - 1;
    std::size_t k = hashName(name) & mask;
    while (table[k].used && table[k].name != name)
        k = (k + 1) & mask;
    if (!table[k].used)
        table[k] = Slot{std::move(name), id, true};
}

// The first unused slot proves the name absent, which holds because entries are never removed.
// Since -1 stands for a miss, ids have to be zero or greater.
int MemberTable::probe(const std::vector<Slot>& table, std::string_view name) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t k = hashName(name) & mask; table[k].used; k = (k + 1) & mask)
        if (table[k].name == name)
            return table[k].id;
    return -1;
}

void MemberTable::index() {
    // Of names that fold alike the least id wins, as the sorted search this replaces gave.
    std::sort(sorted_.begin(), sorted_.end());
    std::size_t size = 8;
    // At most half of the slots get used, which keeps the probes short: five names need at least
    // 10 slots and get 16.
    while (size < 2 * sorted_.size())
        size *= 2;
    folded_.assign(size, Slot{});
    exact_.assign(size, Slot{});
    for (auto& [name, id] : sorted_)
        put(folded_, std::move(name), id);
    for (auto& [name, id] : spellings_) {
        // The id comes from the folded table, which must be complete by now, so that a name gives
        // the same id whether it is found as written or after folding.
        const int found = probe(folded_, foldName(name));
        put(exact_, std::move(name), found);
    }
    std::vector<std::pair<std::string, int>>().swap(sorted_);
    std::vector<std::pair<std::string, int>>().swap(spellings_);
}

MemberTable::MemberTable(std::initializer_list<Entry> entries) {
    for (const auto& e : entries)
        add(e);
    index();
}

// Both lists are sorted together, so on a clash the lesser id wins, whichever list it came from.
MemberTable::MemberTable(std::span<const Entry> common, std::initializer_list<Entry> own) {
    for (const auto& e : common)
        add(e);
    for (const auto& e : own)
        add(e);
    index();
}

int MemberTable::find(std::string_view name) const {
    if (int id = probe(exact_, name); id >= 0)
        return id;
    // Fold into a small buffer: member names are short, and this runs on every call.
    char stack[128];
    std::string heap;
    std::string_view key;
    // The folded name is exactly as long as the given one, so this test on the input also bounds
    // the writes to the buffer.
    if (name.size() <= sizeof stack) {
        std::size_t n = 0;
        char buf[2];
        std::size_t len = 0;
        for (std::size_t i = 0; i < name.size();) {
            i += foldOne(name, i, buf, len);
            for (std::size_t k = 0; k < len; ++k)
                stack[n++] = buf[k];
        }
        key = std::string_view(stack, n);
    } else {
        heap = foldName(name);
        key = heap;
    }
    return probe(folded_, key);
}

}  // namespace automation
