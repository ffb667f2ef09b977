#include "enterprise/store/SelectionOrder.h"

#include <algorithm>
#include <array>

#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/RadixSort.h"

namespace enterprise {

namespace {

// Per character of U+0400..U+047F, its key byte once folded; -1 where the slow way decides
// (a character outside the code page, or the code page's escape byte).
struct CyrillicKeys {
    std::array<int, 0x80> byte{};
    CyrillicKeys() {
        for (char32_t c = 0x400; c < 0x480; ++c) {
            const char utf8[2] = {static_cast<char>(0xC0 | (c >> 6)),
                                  static_cast<char>(0x80 | (c & 0x3F))};
            const std::string key =
                automation::cp1251SortKey(automation::foldName(std::string_view(utf8, 2)));
            const auto b = key.size() == 1 ? static_cast<unsigned char>(key[0]) : 0xFF;
            byte[c - 0x400] = b == 0xFF ? -1 : b;
        }
    }
};

}  // namespace

std::string textSortKey(std::string_view text) {
    std::string key;
    textSortKey(text, key);
    return key;
}

void textSortKey(std::string_view text, std::string& key) {
    // ASCII and the Cyrillic block a byte at a time; anything else the general way.
    static const CyrillicKeys cyrillic;
    key.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            key.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
            continue;
        }
        if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            const int b =
                (d & 0xC0) == 0x80 ? cyrillic.byte[((c & 0x1Fu) << 6 | (d & 0x3Fu)) - 0x400] : -1;
            if (b >= 0) {
                key.push_back(static_cast<char>(b));
                ++i;
                continue;
            }
        }
        key = automation::cp1251SortKey(automation::foldName(text));
        return;
    }
}

std::string numericSortKey(const automation::Decimal& d) {
    // Sign, the integer part right-aligned in 48 digits, then the fraction; for a negative
    // number the digits are complemented and the fraction closed by a byte above '9', so
    // that a longer fraction (a smaller number) sorts first.
    const std::string& digits = d.digits();
    const int scale = d.scale();
    const int intDigits = static_cast<int>(digits.size()) - scale;
    std::string whole = intDigits > 0 ? digits.substr(0, static_cast<std::size_t>(intDigits)) : "";
    std::string fraction;
    if (scale > 0) {
        if (intDigits < 0)
            fraction.assign(static_cast<std::size_t>(-intDigits), '0');
        fraction += digits.substr(static_cast<std::size_t>(std::max(intDigits, 0)));
    }
    std::string key = d.isNegative() ? "0" : "1";
    key.append(48 - std::min<std::size_t>(48, whole.size()), '0');
    key += whole;
    key += fraction;
    if (d.isNegative()) {
        for (std::size_t k = 1; k < key.size(); ++k)
            key[k] = static_cast<char>('9' - (key[k] - '0'));
        key += ':';
    }
    return key;
}

void SelectionOrder::reserve(std::size_t elements, std::size_t keyBytes) {
    entries_.reserve(elements);
    bytes_.reserve(keyBytes);
}

void SelectionOrder::add(std::string_view key, std::string_view tie) {
    Entry e{};
    e.keyAt = static_cast<std::uint32_t>(bytes_.size());
    e.keyLen = static_cast<std::uint32_t>(key.size());
    bytes_ += key;
    e.tieLen = static_cast<std::uint32_t>(tie.size());
    bytes_ += tie;
    e.pos = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(e);
}

void SelectionOrder::sortTies(std::size_t begin, std::size_t end, const TieOf& tieOf) {
    std::vector<std::pair<std::string, Entry>> run;
    run.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
        const Entry& e = entries_[k];
        run.emplace_back(tieOf ? tieOf(e.pos) : bytes_.substr(e.keyAt + e.keyLen, e.tieLen), e);
    }
    std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) {
        if (int c = a.first.compare(b.first))
            return c < 0;
        return a.second.pos < b.second.pos;
    });
    for (std::size_t k = begin; k < end; ++k)
        entries_[k] = run[k - begin].second;
}

// By key bytes, then position: an MSD sort eight key bytes at a time. Each range of keys equal
// so far is sorted on the next eight bytes, read big-endian into the entries (a radix sort
// where the range is large), so that comparisons never reach the key buffer. Runs of equal
// keys, found as the sort goes, are ordered by tie at the end.
void SelectionOrder::sortEntries(const TieOf& tieOf) {
    const auto* all = reinterpret_cast<const unsigned char*>(bytes_.data());
    struct Range {
        std::size_t begin, end;
        std::uint32_t depth;
    };
    std::vector<Range> todo{{0, entries_.size(), 0}}, equal;
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        const std::uint32_t depth = r.depth;
        // The key bytes this range compares on: up to eight, zero-padded, their number kept
        // so that a key ending here sorts before a longer one with zero bytes.
        auto taken = [depth](const Entry& e) {
            return e.keyLen > depth ? std::min<std::uint32_t>(8, e.keyLen - depth) : 0;
        };
        for (std::size_t k = r.begin; k < r.end; ++k) {
            Entry& e = entries_[k];
            std::uint64_t w = 0;
            const std::uint32_t n = taken(e);
            for (std::uint32_t b = 0; b < 8; ++b)
                w = (w << 8) | (b < n ? all[e.keyAt + depth + b] : 0u);
            e.word = w;
        }
        auto less = [&](const Entry& a, const Entry& b) {
            if (a.word != b.word)
                return a.word < b.word;
            const std::uint32_t na = taken(a), nb = taken(b);
            if (na != nb)
                return na < nb;
            if (na == 8)
                return false;  // equal so far: sorted on the next bytes
            return a.pos < b.pos;
        };
        Entry* const first = entries_.data() + r.begin;
        Entry* const last = entries_.data() + r.end;
        if (r.end - r.begin < 256) {
            std::sort(first, last, less);
        } else {
            // Only a run of equal words holding a key that ends here needs the comparison;
            // the others are ordered on their next bytes.
            radixSortInPlace(
                first, last, [](const Entry& e) { return e.word; }, less);
            for (Entry* run = first; run != last;) {
                Entry* end = run + 1;
                bool ends = taken(*run) < 8;
                for (; end != last && end->word == run->word; ++end)
                    ends = ends || taken(*end) < 8;
                if (ends && end - run > 1)
                    std::sort(run, end, less);
                run = end;
            }
        }
        for (std::size_t k = r.begin; k < r.end;) {
            std::size_t j = k + 1;
            const Entry& e = entries_[k];
            const std::uint32_t n = taken(e);
            while (j < r.end && entries_[j].word == e.word && taken(entries_[j]) == n)
                ++j;
            if (j - k > 1)
                (n == 8 ? todo : equal).push_back({k, j, depth + 8});
            k = j;
        }
    }
    for (const Range& r : equal)
        sortTies(r.begin, r.end, tieOf);
}

SelectionOrder::Orders SelectionOrder::build(const std::vector<std::uint32_t>& parents,
                                             const TieOf& tieOf) {
    const auto n = static_cast<std::uint32_t>(entries_.size());
    sortEntries(tieOf);
    Orders out;
    out.plain.resize(n);
    for (std::uint32_t k = 0; k < n; ++k)
        out.plain[k] = entries_[k].pos;
    std::vector<Entry>().swap(entries_);
    std::string().swap(bytes_);
    if (parents.empty()) {
        out.depthFirst = out.plain;
        out.parent.assign(n, kNone);
        return out;
    }

    // From here on elements are numbered by their rank in the plain order, so that children
    // lists built in rank order are in plain order.
    std::vector<std::uint32_t> rank(n);
    for (std::uint32_t k = 0; k < n; ++k)
        rank[out.plain[k]] = k;
    std::vector<std::uint32_t> parentOf(n, kNone);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t p = out.plain[k] < parents.size() ? parents[out.plain[k]] : kNone;
        if (p < n && p != out.plain[k])
            parentOf[k] = rank[p];
    }
    std::vector<std::uint32_t> childStart(n + 1, 0), children(n);
    for (std::uint32_t k = 0; k < n; ++k)
        if (parentOf[k] != kNone)
            ++childStart[parentOf[k] + 1];
    for (std::uint32_t k = 0; k < n; ++k)
        childStart[k + 1] += childStart[k];
    std::vector<std::uint32_t> fill(childStart.begin(), childStart.end() - 1);
    for (std::uint32_t k = 0; k < n; ++k)
        if (parentOf[k] != kNone)
            children[fill[parentOf[k]]++] = k;

    // Reachability from the true top level; whatever stays unreached hangs in a parent
    // cycle and is put at the top level, first element of the cycle in order.
    std::vector<char> seen(n, 0), root(n, 0);
    std::vector<std::uint32_t> stack;
    auto mark = [&](std::uint32_t start) {
        root[start] = 1;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            std::uint32_t k = stack.back();
            stack.pop_back();
            for (auto c = childStart[k]; c < childStart[k + 1]; ++c)
                if (!seen[children[c]]) {
                    seen[children[c]] = 1;
                    stack.push_back(children[c]);
                }
        }
    };
    for (std::uint32_t k = 0; k < n; ++k)
        if (parentOf[k] == kNone)
            mark(k);
    for (std::uint32_t k = 0; k < n; ++k)
        if (!seen[k])
            mark(k);

    out.parent.assign(n, kNone);
    for (std::uint32_t k = 0; k < n; ++k)
        if (!root[k])
            out.parent[out.plain[k]] = out.plain[parentOf[k]];

    // Depth-first pre-order; a child that is itself a root is skipped under its parent.
    out.depthFirst.reserve(n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> walk;  // node, next child slot
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!root[k])
            continue;
        out.depthFirst.push_back(out.plain[k]);
        walk.emplace_back(k, childStart[k]);
        while (!walk.empty()) {
            auto& [node, next] = walk.back();
            if (next == childStart[node + 1]) {
                walk.pop_back();
                continue;
            }
            std::uint32_t c = children[next++];
            if (root[c])
                continue;
            out.depthFirst.push_back(out.plain[c]);
            walk.emplace_back(c, childStart[c]);
        }
    }
    return out;
}

}  // namespace enterprise
