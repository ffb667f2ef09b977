#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/SelectionOrder.h"

using enterprise::SelectionOrder;
using Positions = std::vector<std::uint32_t>;

namespace {
constexpr auto kNone = SelectionOrder::kNone;
}

TEST(SelectionOrder, SortsByKeyThenTieThenPosition) {
    // The ties added, or given when asked, and then only for elements of equal keys.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"b", "1"}, {"a", "2"}, {"a", "1"}, {"b", "1"}, {"", "9"}};
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        SelectionOrder order;
        for (const auto& [key, tie] : items)
            order.add(key, asked ? "" : tie);
        std::vector<std::uint32_t> askedFor;
        SelectionOrder::TieOf tieOf;
        if (asked)
            tieOf = [&](std::uint32_t pos) {
                askedFor.push_back(pos);
                return items[pos].second;
            };
        auto o = order.build({}, tieOf);
        // Same key and tie as the first: the earlier one first.
        EXPECT_EQ(o.plain, (Positions{4, 2, 1, 0, 3}));
        EXPECT_EQ(o.depthFirst, o.plain);
        EXPECT_EQ(o.parent, Positions(5, kNone));
        std::sort(askedFor.begin(), askedFor.end());
        EXPECT_EQ(askedFor, asked ? (Positions{0, 1, 2, 3}) : Positions{});
    }
}

TEST(SelectionOrder, TextKeysFoldCaseInTheCodePageOrder) {
    // The quick way over ASCII and Cyrillic must give the bytes the general one does, and
    // the general one must take over for everything else.
    for (const char* text : {"", "abc XYZ 09~\x7F", "Элемент 12", "ёЁжЖяЯ", "ѐЀѣѢѠ", "café",
                             "a\xD0", "\xD1\x41", "Ω and 😀", "\xFF\xFEz", "мир ЁЛКА ёлка"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(enterprise::textSortKey(text),
                  automation::cp1251SortKey(automation::foldName(text)));
        std::string reused = "old";
        enterprise::textSortKey(text, reused);
        EXPECT_EQ(reused, enterprise::textSortKey(text));
    }
    EXPECT_LT(enterprise::textSortKey("ёлка"), enterprise::textSortKey("ЖУК"));
    EXPECT_EQ(enterprise::textSortKey("Ёлка"), enterprise::textSortKey("ёЛКА"));
}

TEST(SelectionOrder, LongKeysAndZeroBytesSortAsPlainBytes) {
    // Keys sharing prefixes of 8 bytes and more (the sort takes eight bytes at a time), keys
    // that end where another goes on with zero bytes, bytes above 0x7F, and repeats: the
    // order must be the plain byte order of the key, then of the tie, then the position.
    std::mt19937 rng(7);
    const std::string alphabet("\0a\xC0\xFF", 4);
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 3000; ++i) {
        std::string key = i % 3 ? "ЭЛЕМЕНТ " : "";
        for (auto n = rng() % 20; n > 0; --n)
            key += alphabet[rng() % alphabet.size()];
        items.emplace_back(key, std::string(1, alphabet[rng() % 2]));
    }
    SelectionOrder order;
    for (const auto& [key, tie] : items)
        order.add(key, tie);
    Positions expected(items.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return items[a] < items[b]; });
    EXPECT_EQ(order.build({}).plain, expected);
}

TEST(SelectionOrder, WalksTheHierarchyDepthFirstAndBreaksCycles) {
    // "a" at the top with "c" and "b" under it, "d" under "c"; "e" its own parent; "f" with a
    // parent out of range; "h" and "g" parents of each other, "i" under "g".
    SelectionOrder order;
    for (const char* key : {"a", "c", "b", "d", "e", "f", "h", "g", "i"})
        order.add(key, "");
    const Positions parents = {kNone, 0, 0, 1, 4, 99, 7, 6, 7};
    auto o = order.build(parents);
    EXPECT_EQ(o.plain, (Positions{0, 2, 1, 3, 4, 5, 7, 6, 8}));
    // "g" (7) is the cycle's first in plain order: it goes to the top, "h" stays under it.
    EXPECT_EQ(o.depthFirst, (Positions{0, 2, 1, 3, 4, 5, 7, 6, 8}));
    EXPECT_EQ(o.parent, (Positions{kNone, 0, 0, 1, kNone, kNone, 7, kNone, 7}));

    // Siblings follow the plain order, not the positions.
    SelectionOrder flat;
    for (const char* key : {"top", "z", "y", "x"})
        flat.add(key, "");
    auto f = flat.build({kNone, 0, 0, 2});
    EXPECT_EQ(f.depthFirst, (Positions{0, 2, 3, 1}));
}

TEST(SelectionOrder, NumericKeyOrdersAsTheNumber) {
    const char* numbers[] = {"-100000000000000000000",
                             "-10",
                             "-1.55",
                             "-1.5",
                             "-1",
                             "-0.5",
                             "-0.05",
                             "0",
                             "0.001",
                             "0.05",
                             "0.5",
                             "1",
                             "1.5",
                             "1.55",
                             "2",
                             "10",
                             "12345678901234567890123456789012345678"};
    for (const char* a : numbers)
        for (const char* b : numbers) {
            auto x = *automation::Decimal::parse(a), y = *automation::Decimal::parse(b);
            int c = compare(x, y);
            int k = enterprise::numericSortKey(x).compare(enterprise::numericSortKey(y));
            EXPECT_EQ((k > 0) - (k < 0), (c > 0) - (c < 0)) << a << " vs " << b;
        }
}

TEST(SelectionOrder, TextKeyIgnoresCase) {
    EXPECT_EQ(enterprise::textSortKey("Ёлка"), enterprise::textSortKey("ёЛКА"));
    EXPECT_LT(enterprise::textSortKey("Яблоко"), enterprise::textSortKey("яблоня"));
    EXPECT_LT(enterprise::textSortKey("ёж"), enterprise::textSortKey("арбуз"));  // Ё (A8/B8) first
}
