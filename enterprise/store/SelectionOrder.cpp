#include "enterprise/store/SelectionOrder.h"

#include <algorithm>

#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/Store.h"

namespace enterprise {

namespace {

// Reference bytes reordered as the text form writes them, so that ties order like the
// references' text.
Guid textOrder(const Guid& g) {
    static constexpr int kOrder[16] = {12, 13, 14, 15, 10, 11, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7};
    Guid out;
    for (std::size_t k = 0; k < 16; ++k)
        out[k] = g[static_cast<std::size_t>(kOrder[k])];
    return out;
}

// A numeric code as a key that sorts as the number does (integers; codes have no fraction).
std::string numericKey(const automation::Decimal& d) {
    std::string digits = d.digits();
    int intDigits = static_cast<int>(digits.size()) - d.scale();
    std::string whole = intDigits > 0 ? digits.substr(0, static_cast<std::size_t>(intDigits)) : "";
    std::string key(48 - std::min<std::size_t>(48, whole.size()), '0');
    key += whole;
    if (d.isNegative()) {
        for (auto& c : key)
            c = static_cast<char>('9' - (c - '0'));
        return "0" + key;
    }
    return "1" + key;
}

// A byte string whose plain comparison orders as automation::cp1251Compare does on the
// texts: characters of code page 1251 by their byte (0xFF escaped as FF 00), any other
// character after them all, by code point (FF 01 + three bytes). Sorting on it compares
// with memcmp instead of decoding UTF-8 at every comparison.
std::string sortKey(std::string_view utf8) {
    std::string key;
    key.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = automation::decodeUtf8(utf8, i);
        auto b = automation::cp1251Byte(c);
        if (b && *b != 0xFF) {
            key.push_back(static_cast<char>(*b));
        } else if (b) {
            key += std::string("\xFF\x00", 2);
        } else {
            key += "\xFF\x01";
            key.push_back(static_cast<char>((c >> 16) & 0xFF));
            key.push_back(static_cast<char>((c >> 8) & 0xFF));
            key.push_back(static_cast<char>(c & 0xFF));
        }
    }
    return key;
}

}  // namespace

std::string selectionKeyText(std::string_view utf8) {
    return sortKey(automation::foldName(utf8));
}

std::string selectionKeyNumber(const automation::Decimal& d) {
    return numericKey(d);
}

std::uint32_t lookupRef(const std::vector<std::pair<Guid, std::uint32_t>>& index, const Guid& g) {
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(g, std::uint32_t(0)));
    if (it != index.end() && it->first == g)
        return it->second;
    return 0;
}

void SelectionOrder::add(std::uint32_t rec, const Guid& ref, const std::string& key,
                         const Guid& parent) {
    Entry e{};
    e.rec = rec;
    e.ref = textOrder(ref);
    e.parent = parent;
    e.keyAt = static_cast<std::uint32_t>(keys_.size());
    e.keyLen = static_cast<std::uint32_t>(key.size());
    keys_ += key;
    entries_.push_back(e);
    byGuid.emplace_back(ref, rec);
}

void SelectionOrder::build(bool hierarchical, std::uint64_t slots) {
    std::sort(byGuid.begin(), byGuid.end());
    auto key = [&](const Entry& e) { return std::string_view(keys_).substr(e.keyAt, e.keyLen); };
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        int c = key(a).compare(key(b));
        if (c != 0)
            return c < 0;
        return a.ref < b.ref;
    });
    plain.clear();
    plain.reserve(entries_.size());
    for (const auto& e : entries_)
        plain.push_back(e.rec);
    tree.clear();
    parentOf.clear();
    if (hierarchical) {
        // Children in plain order; positions index `entries`.
        const std::size_t n = entries_.size();
        // Sorted position of a record number, through a table as long as the elements.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byRec(n);
        for (std::size_t k = 0; k < n; ++k)
            byRec[k] = {entries_[k].rec, static_cast<std::uint32_t>(k)};
        std::sort(byRec.begin(), byRec.end());
        auto pos = [&](ElementId rec) {
            auto it =
                std::lower_bound(byRec.begin(), byRec.end(),
                                 std::make_pair(static_cast<std::uint32_t>(rec), std::uint32_t(0)));
            return it->second;
        };
        std::vector<std::int64_t> up(n, -1);
        for (std::size_t k = 0; k < n; ++k) {
            ElementId p = onecd::isZeroGuid(entries_[k].parent)
                              ? kEmptyRef
                              : lookupRef(byGuid, entries_[k].parent);
            if (p != kEmptyRef && p != entries_[k].rec)
                up[k] = pos(p);
        }
        std::vector<std::uint32_t> childStart(n + 1, 0), children(n);
        for (std::size_t k = 0; k < n; ++k)
            if (up[k] >= 0)
                ++childStart[static_cast<std::size_t>(up[k]) + 1];
        for (std::size_t k = 0; k < n; ++k)
            childStart[k + 1] += childStart[k];
        std::vector<std::uint32_t> fill(childStart.begin(), childStart.end() - 1);
        for (std::size_t k = 0; k < n; ++k)
            if (up[k] >= 0)
                children[fill[static_cast<std::size_t>(up[k])]++] = static_cast<std::uint32_t>(k);
        // Reachability from the true top level; whatever stays unreached hangs in a
        // parent cycle and is put at the top level, first element of the cycle in order.
        std::vector<char> seen(n, 0), root(n, 0);
        std::vector<std::uint32_t> stack;
        auto mark = [&](std::uint32_t start) {
            stack.push_back(start);
            seen[start] = 1;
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
            if (up[k] < 0) {
                root[k] = 1;
                mark(k);
            }
        for (std::uint32_t k = 0; k < n; ++k)
            if (!seen[k]) {
                root[k] = 1;
                mark(k);
            }
        // The parent each element reports: none at the top level, cycles broken.
        parentOf.assign(slots, 0);
        for (std::uint32_t k = 0; k < n; ++k)
            if (!root[k])
                parentOf[entries_[k].rec] = entries_[static_cast<std::size_t>(up[k])].rec;
        // Depth-first pre-order; a child that is itself a root is skipped under its parent.
        tree.reserve(n);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> walk;  // node, next child slot
        for (std::uint32_t k = 0; k < n; ++k) {
            if (!root[k])
                continue;
            tree.push_back(entries_[k].rec);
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
                tree.push_back(entries_[c].rec);
                walk.emplace_back(c, childStart[c]);
            }
        }
    } else {
        tree = plain;
    }
}

}  // namespace enterprise
