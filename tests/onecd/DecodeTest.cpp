// Decoders of the small encodings, on byte arrays built here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "enterprise/store/onecd/Decode.h"
#include "enterprise/store/onecd/FileTables.h"
#include "enterprise/store/v8/Brace.h"
#include "enterprise/store/v8/Container.h"

using namespace enterprise::onecd;

namespace {
// The pointer borrows the string's buffer. A temporary may be passed only where the decoder
// finishes within the same full expression, as the date cases below do.
const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}
}  // namespace

// The first nibble is the sign, 1 for plus and 0 for minus, and `length` digits follow. Bytes 11
// 23 45 at length 5 give plus, then 12345, and precision 2 puts the point before the last two
// digits: 123.45. An even length leaves one unused nibble at the end, so N(16) takes 9 bytes and
// the "-2" case ends in 0x20.
TEST(OneCdDecode, PackedNumbers) {
    // Stored values are built with an explicit byte count, because a plain literal would end at
    // its first zero byte.
    struct Case {
        std::string stored;
        int length, precision;
        const char* expected;  // nullptr: invalid
    } cases[] = {
        {std::string("\x11\x23\x45", 3), 5, 2, "123.45"},
        {std::string("\x00\x00\x05", 3), 5, 2, "-0.05"},
        {std::string("\x10\x00\x00", 3), 5, 0, "0"},
        {std::string("\x00\x00\x00", 3), 5, 0, "0"},  // "-0"
        {std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x20", 9), 16, 0, "-2"},
        {std::string("\x19\x99\x99\x99\x99\x90", 6), 10, 0, "9999999999"},
        {std::string("\x10\x00\x00\x00\x10", 5), 8, 8, "0.00000001"},
        {std::string("\x11\xA3\x45", 3), 5, 2, nullptr},  // not a decimal digit
        {std::string("\x21\x23\x45", 3), 5, 2, nullptr},  // sign nibble 2
    };
    for (const auto& c : cases) {
        auto d = decodeBcd(bytes(c.stored), c.length, c.precision);
        // An invalid encoding must yield an empty optional, not a wrong number. The `continue`
        // keeps the checks below from dereferencing it.
        if (!c.expected) {
            EXPECT_FALSE(d.has_value()) << c.length << "," << c.precision;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.expected;
        EXPECT_EQ(d->toString(), c.expected);
    }
    // The test writer's encoding agrees with the decoder for both signs and scales.
    for (const char* text : {"0", "1", "-1", "12345.67", "-0.5", "99999999.99"}) {
        // Every text fits N(10,2). The largest, 99999999.99, uses all ten digits, and "-0.5" is
        // stored with two decimals.
        auto d = decodeBcd(bytes(onecd_test::bcd(text, 10, 2)), 10, 2);
        ASSERT_TRUE(d.has_value());
        // The values are compared as Decimals, since the given texts differ in how many decimals
        // they spell out.
        EXPECT_EQ(*d, *automation::Decimal::parse(text)) << text;
    }
}

// A date is seven bytes of two decimal digits each: two for the year, then month, day, hour,
// minute and second. Thus 20 10 07 21 02 35 49 reads as 2010-07-21T02:35:49.
TEST(OneCdDecode, Dates) {
    auto d = decodeDate(bytes(std::string("\x20\x10\x07\x21\x02\x35\x49", 7)));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toIso(), "2010-07-21T02:35:49");
    // Seven zero bytes are the empty date and must be accepted, although month 0 and day 0 would
    // fail an ordinary range check.
    auto empty = decodeDate(bytes(std::string(7, '\0')));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmptyDate());
    // A time without a date is stored on 1 January of year 1, and its time part must survive.
    auto timeOnly = decodeDate(bytes(std::string("\x00\x01\x01\x01\x12\x30\x00", 7)));
    ASSERT_TRUE(timeOnly);
    EXPECT_EQ(timeOnly->toIso(), "0001-01-01T12:30:00");
    EXPECT_FALSE(decodeDate(bytes(std::string("\x20\x10\x13\x01\x00\x00\x00", 7))));  // month 13
    EXPECT_FALSE(decodeDate(bytes(std::string("\x20\x10\x02\x30\x00\x00\x00", 7))));  // 30 Feb
    EXPECT_FALSE(decodeDate(bytes(std::string("\x20\x1A\x01\x01\x00\x00\x00", 7))));  // not BCD
}

TEST(OneCdDecode, Utf16Strings) {
    // The length passed to the decoder is in UTF-16 units, not characters or bytes. The emoji
    // takes a surrogate pair, so this text has 6 units in 12 bytes.
    std::string s = onecd_test::utf16le("Кот 😀");
    EXPECT_EQ(utf16ToUtf8(bytes(s), s.size() / 2), "Кот 😀");
    std::string lone = std::string("\x3D\xD8", 2) + onecd_test::utf16le("a");  // unpaired high
    // The unpaired surrogate becomes U+FFFD and the letter after it is kept. The expected literal
    // is in two pieces because "a" is a hex digit and would otherwise be read as part of the \xBD
    // escape.
    EXPECT_EQ(utf16ToUtf8(bytes(lone), 2),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(stripBom("\xEF\xBB\xBF{1}"), "{1}");
}

// The stored order differs from the text order. Bytes 12-15 give the first group (44c1db48), bytes
// 10-11 the second, bytes 8-9 the third, and bytes 0-7 the last two groups in sequence.
TEST(OneCdDecode, ReferenceByteOrder) {
    std::string stored("\x9a\xf5\x08\x00\x27\x71\x07\xb6\x11\xef\x28\xfd\x44\xc1\xdb\x48", 16);
    Guid g = guidFromBytes(bytes(stored));
    EXPECT_EQ(guidText(g), "44c1db48-28fd-11ef-9af5-0800277107b6");
    // Parsing accepts upper-case digits, while guidText writes lower case. The two rejected texts
    // below have one digit too few and a plus sign in place of a dash.
    auto back = guidFromText("44C1DB48-28FD-11EF-9AF5-0800277107B6");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
    EXPECT_FALSE(guidFromText("44c1db48-28fd-11ef-9af5-0800277107b"));
    EXPECT_FALSE(guidFromText("44c1db48+28fd-11ef-9af5-0800277107b6"));
    EXPECT_FALSE(isZeroGuid(g));
    EXPECT_TRUE(isZeroGuid(Guid{}));
}

TEST(OneCdDecode, GuidIndexSortsAsThePairs) {
    // Shared leading bytes (as 1C's own references have), repeats and shared halves: the
    // order must be the pairs' own, the earlier position first among equal references.
    std::mt19937 rng(3);
    // Each entry pairs a reference with its insertion position. The fixed seed makes a failure
    // repeatable.
    std::vector<std::pair<Guid, std::uint32_t>> index;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        Guid g{};
        // Bytes 0, 5, 10 and 15 take one of three values and bytes 1-4 are constant, so many keys
        // agree at the start and are told apart only by later bytes.
        for (std::size_t b = 0; b < g.size(); ++b)
            g[b] = static_cast<std::uint8_t>(b % 5 == 0 ? rng() % 3 : b < 6 ? 0x11 : rng());
        // Every seventh entry repeats a whole earlier reference, which exercises the tie on
        // position.
        if (i % 7 == 0 && !index.empty())
            g = index[rng() % index.size()].first;
        // Every eleventh entry takes only the first eight bytes of an earlier one, so a sort that
        // compared just that half would leave these out of order.
        if (i % 11 == 0 && !index.empty())
            std::copy_n(index[rng() % index.size()].first.begin(), 8, g.begin());
        index.emplace_back(g, i);
    }
    auto expected = index;
    // The library sort with the same comparison serves as the reference result. The final check
    // compares positions too, so a wrong order among equal references is caught.
    std::stable_sort(expected.begin(), expected.end(), GuidIndexLess{});
    sortGuidIndex(index);
    EXPECT_EQ(index, expected);
}

TEST(OneCdBrace, SlotsStringsAndTokens) {
    BraceNode root =
        parseBrace("\xEF\xBB\xBF{1,,\"a\"\"b\",{},#base64:QU\r\nJD,{2,},\r\n\"x\r\ny\"}");
    // The parser returns a node that wraps the whole text, so the outer list is its child 0. For
    // the same reason the paths below start with 0.
    const BraceNode* t = root.at(0);
    ASSERT_TRUE(t && t->isList());
    ASSERT_EQ(t->size(), 7u);
    EXPECT_EQ(braceInt(t->at(0)), 1);
    EXPECT_EQ(t->at(1)->kind, BraceNode::Kind::Token);
    EXPECT_EQ(t->at(1)->text, "");  // the empty slot keeps its place
    EXPECT_EQ(t->at(2)->kind, BraceNode::Kind::String);
    EXPECT_EQ(t->at(2)->text, "a\"b");
    EXPECT_TRUE(t->at(3)->isList());
    EXPECT_EQ(t->at(3)->size(), 0u);
    EXPECT_EQ(t->at(4)->text, "#base64:QUJD");  // line breaks inside a token are dropped
    ASSERT_EQ(t->at(5)->size(), 2u);            // "{2,}": a trailing empty slot
    EXPECT_EQ(t->at(5)->at(1)->text, "");
    // Inside a quoted string line breaks are data and stay, unlike those in the bare token above.
    EXPECT_EQ(t->at(6)->text, "x\r\ny");
    // The path goes from the wrapper to the outer list, then to its sixth slot {2,}, then to that
    // list's first slot. A step past the end, as in the next check, gives null instead of failing.
    EXPECT_EQ(braceText(bracePath(&root, {0, 5, 0})), "2");
    EXPECT_EQ(bracePath(&root, {0, 9}), nullptr);
    // A quoted string is not an integer, so the caller's default comes back.
    EXPECT_EQ(braceInt(t->at(2), -7), -7);
}

TEST(OneCdBrace, MalformedTextIsAnErrorWithItsOffset) {
    // An unclosed brace or quote is reported where it opens, and an unexpected character where it
    // stands. In "  {1,{2}" the inner list is closed, so the error points at the outer brace,
    // offset 2.
    struct Case {
        std::string text;
        std::size_t offset;
    } cases[] = {
        {"{1,2", 0}, {"{\"abc}", 1}, {"{\"a\" b}", 5}, {"{1}}", 3}, {"  {1,{2}", 2},
    };
    for (const auto& c : cases) {
        try {
            parseBrace(c.text);
            // Reached only if the text parsed, which for these inputs is itself the failure.
            ADD_FAILURE() << c.text;
        } catch (const BraceError& e) {
            EXPECT_EQ(e.offset, c.offset) << c.text << ": " << e.what();
        }
    }
    // Nesting is bounded so that hostile input ends in a BraceError. The lists here are properly
    // closed, so depth is the only thing wrong with them.
    std::string deep(kMaxBraceDepth + 10, '{');
    deep += std::string(kMaxBraceDepth + 10, '}');
    EXPECT_THROW(parseBrace(deep), BraceError);
    std::string ok(kMaxBraceDepth - 1, '{');
    ok += std::string(kMaxBraceDepth - 1, '}');
    EXPECT_NO_THROW(parseBrace(ok));
    // The second argument limits the number of values. The outer list and its four slots make
    // five, which fits; one more slot makes six and must throw.
    EXPECT_NO_THROW(parseBrace("{1,,3,{}}", 5));
    EXPECT_THROW(parseBrace("{1,,3,{},5}", 5), BraceError);  // the value bound counts empty slots
}

// The list holds a count and then pairs of language code and text. Russian wins even when it comes
// second, another language serves when Russian is absent, and no pairs give an empty string.
TEST(OneCdBrace, LocalizedStrings) {
    auto text = [](const std::string& s) {
        BraceNode n = parseBrace(s);
        return localizedText(n.at(0));
    };
    EXPECT_EQ(text("{2,\"en\",\"Goods\",\"ru\",\"Товары\"}"), "Товары");
    EXPECT_EQ(text("{1,\"uk\",\"Товари\"}"), "Товари");
    EXPECT_EQ(text("{0}"), "");
}

namespace {

// A 32-bit container: header, TOC block, then per element a header block and a data block.
// Blocks larger than `pageCapacity` are split into chained pages.
std::string container(const std::vector<std::pair<std::string, std::string>>& entries,
                      std::uint32_t pageCapacity = 512) {
    // These four words take 16 bytes, which is why the table of contents is later placed at
    // address 16.
    std::string out = onecd_test::u32le(0x7FFFFFFF) + onecd_test::u32le(512) +
                      onecd_test::u32le(1) + onecd_test::u32le(0);
    auto hex = [](std::uint32_t v) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", v);
        return std::string(buf);
    };
    // Block sizes are known in advance, so addresses can be computed before writing.
    auto blockSize = [&](std::size_t n) {
        std::size_t pages = n == 0 ? 1 : (n + pageCapacity - 1) / pageCapacity;
        return pages * (31 + pageCapacity);
    };
    auto block = [&](const std::string& data, std::uint32_t at) {
        std::string b;
        std::size_t done = 0;
        // The loop runs at least once so that an empty value writes the one page that blockSize
        // counted for it. Otherwise every later address would be wrong.
        do {
            std::size_t take = std::min<std::size_t>(pageCapacity, data.size() - done);
            bool last = done + take >= data.size();
            // At this point `b` holds only the finished pages, so at + b.size() is where this page
            // starts, and the next one begins a full page later.
            std::uint32_t next =
                last ? 0x7FFFFFFF : static_cast<std::uint32_t>(at + b.size() + 31 + pageCapacity);
            // Only the first page of a chain states the total data size; the later ones carry 0.
            b += "\r\n" + hex(static_cast<std::uint32_t>(done == 0 ? data.size() : 0)) + " " +
                 hex(pageCapacity) + " " + hex(next) + " \r\n";
            std::string chunk = data.substr(done, take);
            // Padding to capacity keeps each page at the size the addresses assume. With 1500
            // bytes the third page has 476 of data and 36 zeros.
            chunk.resize(pageCapacity, '\0');
            b += chunk;
            done += take;
        } while (done < data.size());
        return b;
    };
    std::vector<std::string> headers, datas;
    for (const auto& [name, data] : entries) {
        headers.push_back(std::string(20, '\0') + onecd_test::utf16le(name) + std::string(4, '\0'));
        datas.push_back(data);
    }
    std::string tocData;
    // Each element has 12 bytes in the table of contents: header address, data address and an end
    // mark. For three elements that is 36 bytes in one page, so the first header block lands at 16
    // + 543 = 559.
    std::size_t at = 16 + blockSize(entries.size() * 12);
    std::vector<std::uint32_t> addr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        addr.push_back(static_cast<std::uint32_t>(at));
        at += blockSize(headers[i].size());
        addr.push_back(static_cast<std::uint32_t>(at));
        at += blockSize(datas[i].size());
        tocData += onecd_test::u32le(addr[2 * i]) + onecd_test::u32le(addr[2 * i + 1]) +
                   onecd_test::u32le(0x7FFFFFFF);
    }
    // Blocks must be written in the order in which the addresses were assigned: contents, then
    // each header followed by its data.
    out += block(tocData, 16);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += block(headers[i], addr[2 * i]);
        out += block(datas[i], addr[2 * i + 1]);
    }
    return out;
}

}  // namespace

TEST(OneCdContainer, ReadsElementsAcrossPages) {
    std::string big(1500, 'x');
    std::string c = container({{"info", "\xEF\xBB\xBF{1}"}, {"text", big}, {"empty", ""}}, 512);
    ASSERT_TRUE(isContainer(c));
    auto entries = readContainer(c);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "info");
    EXPECT_EQ(entries[0].data, "\xEF\xBB\xBF{1}");
    EXPECT_EQ(entries[1].data, big);
    EXPECT_EQ(entries[2].data, "");
    // A bare 16-byte header with no table of contents is still a valid container and has no
    // elements.
    std::string emptyTemplate("\xFF\xFF\xFF\x7F\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                              16);
    EXPECT_TRUE(isContainer(emptyTemplate));
    EXPECT_TRUE(readContainer(emptyTemplate).empty());
    EXPECT_FALSE(isContainer("\xEF\xBB\xBF{1,2,3,4,5,6,7,8,9,10,11,12,13}"));
}

TEST(OneCdContainer, BrokenChainsAreErrors) {
    std::string c = container({{"text", std::string(1500, 'y')}}, 512);
    // Point the data block's second page back at its first: the chain loops.
    auto entries = readContainer(c);
    ASSERT_EQ(entries.size(), 1u);
    // 0x5dc is 1500, the data size, so the search lands on the data block and not on the element's
    // header block.
    std::size_t first = c.find("\r\n000005dc");
    ASSERT_NE(first, std::string::npos);
    std::string looping = c;
    // The second page starts 543 bytes after the first. Its next-page field is at +20, after the
    // line break and the first two hex numbers with their spaces.
    std::size_t second = first + 31 + 512;
    char addr[9];
    std::snprintf(addr, sizeof addr, "%08zx", first);
    looping.replace(second + 20, 8, addr);
    EXPECT_THROW(readContainer(looping), ContainerError);
    // The last page is 543 bytes, so cutting 600 removes it whole and also the tail of the second
    // page.
    std::string truncated = c.substr(0, c.size() - 600);
    EXPECT_THROW(readContainer(truncated), ContainerError);
    std::string badHeader = c;
    // This puts a non-hex character inside the size field of the page header.
    badHeader[first + 5] = 'z';
    EXPECT_THROW(readContainer(badHeader), ContainerError);
}

TEST(OneCdInflate, RawDeflate) {
    std::string text(10000, 'a');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = static_cast<char>('a' + i % 26);
    std::string packed = onecd_test::rawDeflate(text);
    EXPECT_EQ(rawInflate(packed, 1 << 20).value_or(""), text);
    EXPECT_FALSE(rawInflate(packed, 100).has_value());  // beyond the limit
    // A stream cut in half must give nothing at all, not the part that could be unpacked.
    EXPECT_FALSE(rawInflate(packed.substr(0, packed.size() / 2), 1 << 20).has_value());
    EXPECT_FALSE(rawInflate("\xEF\xBB\xBF{plain text}", 1 << 20).has_value());
}

TEST(OneCdUsers, UnmaskData) {
    std::string text = "\xEF\xBB\xBF{1,\"x\"}";
    std::string key = "\x05\xA0";
    // The first byte gives the key length, the key follows, and the rest is the text XORed with
    // the key repeated over it.
    std::string masked(1, '\x02');
    masked += key;
    for (std::size_t i = 0; i < text.size(); ++i)
        masked.push_back(static_cast<char>(text[i] ^ key[i % 2]));
    EXPECT_EQ(unmaskUserData(masked).value_or(""), text);
    // This header announces nine key bytes but only one follows, so there is no complete key.
    EXPECT_FALSE(unmaskUserData(std::string("\x09\x01", 2)).has_value());
    EXPECT_FALSE(unmaskUserData("").has_value());
}

TEST(OneCdMetadata, BuildsFromTextsAndRejectsBrokenOnes) {
    using Files = std::map<std::string, std::string>;
    // Files are served from a map instead of an infobase. A name missing from it yields nullopt,
    // which stands for a record that does not exist.
    auto build = [](const Files& files) {
        std::function<std::optional<std::string>(const std::string&)> get =
            [&](const std::string& name) -> std::optional<std::string> {
            auto it = files.find(name);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
        return buildMetadata(get, "test");
    };
    // The second slot names the main configuration file, which leads in turn to the catalog file
    // by its GUID.
    const std::string root = "{2,main,}";
    Files good{{"root", root},
               {"main", onecd_test::mainFileText()},
               {"11111111-2222-4333-8444-555555555555", onecd_test::catalogFileText(true, true)}};
    Metadata m = build(good);
    ASSERT_EQ(m.configuration.catalogs.size(), 1u);
    EXPECT_EQ(m.catalogs[0].guid, "11111111-2222-4333-8444-555555555555");
    // The second attribute and both owners come from the `extras` flag passed to catalogFileText.
    EXPECT_EQ(m.catalogs[0].attributes.size(), 2u);
    EXPECT_EQ(m.configuration.catalogs[0].owners.size(), 2u);

    struct Case {
        std::string file, text, expected;
    } cases[] = {
        {"main", "{2,{x},0}", ""},  // no partitions, no class lists: an empty configuration
        {"main", "{2,", "не разбирается"},
        {"main", "\x01\x02", "ни сжатым потоком, ни текстом"},
        {"11111111-2222-4333-8444-555555555555", "{1}", "нет имени"},
        {"11111111-2222-4333-8444-555555555555", "{1,{57,", "не разбирается"},
        {"root", "{2}", "не называет главный файл"},
    };
    // Each case replaces one text in an otherwise good set, so an error can come only from that
    // text.
    for (const auto& c : cases) {
        Files files = good;
        files[c.file] = c.text;
        // It stays empty when nothing is thrown, so a case that expects a message then fails on
        // the search below.
        std::string error;
        try {
            Metadata r = build(files);
            if (c.expected.empty()) {
                EXPECT_TRUE(r.configuration.catalogs.empty());
            }
        } catch (const automation::AutomationError& e) {
            error = e.text();
        }
        if (c.expected.empty()) {
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " → " << error;
        }
    }
    // The main file still lists the catalog, so its absence is an error and not a shorter list of
    // catalogs.
    Files missing = good;
    missing.erase("11111111-2222-4333-8444-555555555555");
    EXPECT_THROW(build(missing), automation::AutomationError);
}
