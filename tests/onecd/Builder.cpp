/*
 * Builds 1CD database files in memory, page by page, and writes the same catalog as infobase.json.
 * The encoders at the top turn values into field bytes, callers join those into records, and
 * FileBuilder spreads records, blobs and table descriptions over numbered pages. Tables have to be
 * added before bytes(), which writes the root object and the file header from what has been
 * gathered. buildInfobase and writeJsonInfobase read the same InfobaseSpec and the same constants
 * in kShape, so a change to one of them usually needs its twin in the other. buildClassesInfobase
 * is separate and builds its own configuration with several metadata classes.
 */
#include "Builder.h"
#include "BuilderParts.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "automation/Text.h"

namespace onecd_test {

// Low byte first: 0x1234 gives 34 12.
std::string u16le(std::uint16_t v) {
    return std::string{char(v & 255), char(v >> 8)};
}
// Low byte first, so 1 gives 01 00 00 00. The table numbers inside composite references go the
// other way round and are written as literals instead.
std::string u32le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = char((v >> (8 * i)) & 255);
    return s;
}
// The low half goes first, which keeps all eight bytes in little-endian order.
std::string u64le(std::uint64_t v) {
    return u32le(static_cast<std::uint32_t>(v)) + u32le(static_cast<std::uint32_t>(v >> 32));
}

std::string utf16le(const std::string& utf8) {
    std::string out;
    // The loop has no step of its own: decodeUtf8 has to move i past the character it reads.
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = automation::decodeUtf8(utf8, i);
        // Characters above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its top
        // bits give D83D and its low ten bits give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += u16le(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            out += u16le(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out += u16le(static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// A text field of fixed size: a two-byte count of UTF-16 units, the text, then spaces up to the
// declared length. nvc("ab", 4) gives 02 00, 61 00 62 00, 20 00 20 00, ten bytes in all. The
// length counts UTF-16 units, so a Cyrillic letter takes one and a surrogate pair takes two.
std::string nvc(const std::string& utf8, int length) {
    std::string units = utf16le(utf8);
    auto count = units.size() / 2;
    if (count > static_cast<std::size_t>(length))
        throw std::logic_error("nvc: text too long");
    std::string out = u16le(static_cast<std::uint16_t>(count)) + units;
    for (auto k = count; k < static_cast<std::size_t>(length); ++k)
        out += u16le(' ');
    return out;
}

// A packed decimal: a sign nibble (1 for zero and above, 0 for negative), then exactly length
// digits with the point left out, then a zero nibble if the count is odd. bcd("12.5", 10, 2) makes
// the digits 0000001250 and the bytes 10 00 00 01 25 00.
std::string bcd(const std::string& number, int length, int precision) {
    bool negative = !number.empty() && number[0] == '-';
    std::string intPart, frac;
    std::string body = negative ? number.substr(1) : number;
    auto dot = body.find('.');
    intPart = body.substr(0, dot);
    if (dot != std::string::npos)
        frac = body.substr(dot + 1);
    // Resizing both pads and cuts: with precision 2, "5" becomes "50" and "239" becomes "23",
    // without rounding.
    frac.resize(static_cast<std::size_t>(precision), '0');
    std::string digits = intPart + frac;
    auto want = static_cast<std::size_t>(length);
    if (digits.size() > want)
        throw std::logic_error("bcd: too many digits");
    digits.insert(0, want - digits.size(), '0');
    std::vector<int> nibbles{negative ? 0 : 1};
    for (char c : digits)
        nibbles.push_back(c - '0');
    // The target is the digits plus the sign, rounded up to whole bytes. Length 9 makes ten
    // nibbles and needs no filler; length 10 makes eleven and gets one. bcdBytes and lengthOf
    // repeat this formula.
    while (nibbles.size() < static_cast<std::size_t>((length + 2) / 2) * 2)
        nibbles.push_back(0);
    std::string out;
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back(static_cast<char>(nibbles[i] * 16 + nibbles[i + 1]));
    return out;
}

// Seven packed-decimal bytes, the year taking two: 5 March 2024, 10:00 gives 20 24 03 05 10 00 00.
std::string date(int y, int mo, int d, int h, int mi, int s) {
    // Each byte holds two decimal digits, so the argument must lie in 0 to 99: 24 becomes 0x24.
    auto b = [](int v) { return static_cast<char>((v / 10) * 16 + v % 10); };
    return std::string{b(y / 100), b(y % 100), b(mo), b(d), b(h), b(mi), b(s)};
}

// The stored order differs from the text: the last eight bytes come first, then the third group,
// the second and the first. 11111111-2222-4333-8444-555555555555 becomes 84 44 55 55 55 55 55 55
// 43 33 22 22 11 11 11 11. The text must hold 32 hex digits besides its dashes.
std::string guidBytes(const std::string& text) {
    // Entry k is the place in the output for byte k of the text, not the other way round: text
    // byte 0 lands at position 12.
    static constexpr int kOrder[16] = {12, 13, 14, 15, 10, 11, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7};
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex.push_back(c);
    std::string out(16, '\0');
    for (int k = 0; k < 16; ++k)
        out[static_cast<std::size_t>(kOrder[k])] = static_cast<char>(
            std::stoi(hex.substr(static_cast<std::size_t>(2 * k), 2), nullptr, 16));
    return out;
}

// Compresses into a bare deflate stream. The negative window size is what tells zlib to leave out
// its header and checksum, so a reader has to inflate with a negative window size as well.
std::string rawDeflate(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound so that the single deflate call with Z_FINISH has room
    // for the whole stream; total_out then gives the real length.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Three bytes become four characters. A short last group is filled with zero bits and marked with
// '=': the single byte FF gives "/w==".
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n input bytes fill n + 1 characters, so k up to n takes a letter and the rest of the
        // four are '='.
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Lays blobs out in 256-byte blocks: four bytes for the next block's number, two for the bytes
// used, then up to 250 bytes of data. starts gets the first block of each blob, in the order
// given. A first blob of 300 bytes takes block 1 (next 2, 250 used) and block 2 (next 0, 50 used),
// so the second blob starts at block 3. Since block 0 belongs to no blob, 0 can end a chain.
std::string blobContent(const std::vector<std::string>& blobs, std::vector<std::uint32_t>& starts) {
    std::string out(256, '\0');  // block 0: the free-block chain head
    // bytes() calls this twice with the same vector, so entries from the first pass must not stay.
    starts.clear();
    for (const auto& b : blobs) {
        auto first = static_cast<std::uint32_t>(out.size() / 256);
        starts.push_back(first);
        std::size_t at = 0;
        // The test stands at the end so that an empty blob still gets one block. Each entry in
        // starts therefore points at a block of its own and keeps its index.
        do {
            std::size_t take = std::min<std::size_t>(250, b.size() - at);
            auto block = static_cast<std::uint32_t>(out.size() / 256);
            // A blob of exactly 250 bytes counts as finished here and gets no empty second block.
            bool last = at + take >= b.size();
            std::string blk = u32le(last ? 0 : block + 1) +
                              u16le(static_cast<std::uint16_t>(take)) + b.substr(at, take);
            blk.resize(256, '\0');
            out += blk;
            at += take;
        } while (at < b.size());
    }
    return out;
}

// The 8.2 format has 4096-byte pages whatever pageSize says; for 8.3 a pageSize of 0 means 8192.
FileBuilder::FileBuilder(Fmt fmt, std::uint32_t pageSize)
    : fmt_(fmt), P_(fmt == Fmt::V82 ? 4096 : (pageSize ? pageSize : 8192)) {
    // Pages 0 to 2 have fixed uses that bytes() fills in: the file header, the page marked as an
    // object with no content, and the root object. The first object added by a caller therefore
    // gets page 3.
    for (int i = 0; i < 3; ++i)
        newPage();
}

// Pages start zero-filled and are P_ bytes long. Writers replace bytes in place and must not
// change that length, because a page's offset in the file is its number times P_.
std::uint32_t FileBuilder::newPage() {
    pages_.emplace_back(P_, '\0');
    return static_cast<std::uint32_t>(pages_.size() - 1);
}

// Stores content on new pages and records their numbers in the header page, which the caller has
// already allocated. Data pages come first and index pages after them, so the numbers to be
// indexed are known when the index is written. Empty content takes no data pages and leaves a
// header with length 0.
void FileBuilder::writeObject(std::uint32_t header, const std::string& content) {
    // Rounds up: 8193 bytes on 8192-byte pages need two pages, and the second keeps zeros after
    // its one byte.
    std::size_t nData = (content.size() + P_ - 1) / P_;
    std::vector<std::uint32_t> data;
    for (std::size_t k = 0; k < nData; ++k) {
        std::uint32_t p = newPage();
        pages_[p].replace(0, std::min<std::size_t>(P_, content.size() - k * P_),
                          content.substr(k * P_, P_));
        data.push_back(p);
    }
    // h is used only until newPage is next called. Later writes look up pages_[header] again, so
    // they hold even if adding a page has moved the strings.
    std::string& h = pages_[header];
    auto put = [&](std::string& page, std::size_t at, const std::string& bytes) {
        page.replace(at, bytes.size(), bytes);
    };
    if (fmt_ == Fmt::V82) {
        put(h, 0, "1CDBOBV8");
        put(h, 8, u32le(static_cast<std::uint32_t>(content.size())));
        // In 8.2 the header always points to index pages, even for a single data page. An index
        // page holds a count and up to 1023 page numbers, which fill its 4096 bytes exactly: 4 + 4
        // * 1023.
        for (std::size_t i = 0; i * 1023 < data.size(); ++i) {
            std::uint32_t ip = newPage();
            std::size_t n = std::min<std::size_t>(1023, data.size() - i * 1023);
            put(pages_[ip], 0, u32le(static_cast<std::uint32_t>(n)));
            for (std::size_t k = 0; k < n; ++k)
                put(pages_[ip], 4 + 4 * k, u32le(data[i * 1023 + k]));
            put(pages_[header], 24 + 4 * i, u32le(ip));
        }
    } else {
        put(h, 0, "\x1C\xFD");
        put(h, 16, u64le(content.size()));
        // The first 24 bytes of the header page are taken, the room of six page numbers. With
        // 8192-byte pages that leaves 2042 direct entries, enough for about 16.7 million bytes.
        const std::size_t slots = P_ / 4 - 6;
        if (data.size() <= slots) {
            put(h, 2, u16le(0));
            for (std::size_t k = 0; k < data.size(); ++k)
                put(pages_[header], 24 + 4 * k, u32le(data[k]));
        } else {
            // Above that size the field at offset 2 changes from 0 to 1, and the header lists
            // index pages instead of data pages.
            put(h, 2, u16le(1));
            const std::size_t per = P_ / 4;
            // Unlike 8.2 these index pages carry no count: all P_ / 4 places are page numbers, and
            // unused ones at the end stay 0. How many are meant follows from the content length in
            // the header.
            for (std::size_t i = 0; i * per < data.size(); ++i) {
                std::uint32_t ip = newPage();
                for (std::size_t k = 0; k < per && i * per + k < data.size(); ++k)
                    put(pages_[ip], 4 * k, u32le(data[i * per + k]));
                put(pages_[header], 24 + 4 * i, u32le(ip));
            }
        }
    }
}

std::uint32_t FileBuilder::object(const std::string& content) {
    std::uint32_t h = newPage();
    writeObject(h, content);
    return h;
}

// Adds a table description as given, without checking it. In 8.2 it becomes an object of its own
// in UTF-16LE at once; in 8.3 the UTF-8 text waits until bytes() puts all descriptions into the
// root object.
void FileBuilder::rawDescription(const std::string& text) {
    if (fmt_ == Fmt::V82)
        descriptionPages_.push_back(object(utf16le(text)));
    else
        descriptions_.push_back(text);
}

// Writes a table's records and blob as objects and then adds its description. The description has
// to come last because it names the two header pages. Records are given without their leading flag
// byte, while recordLength includes it.
FileBuilder::Placed FileBuilder::table(const TableSpec& t) {
    std::string records;
    if (!t.records.empty()) {
        // Free records form a chain from the header record.
        std::uint32_t firstFree = 0;
        // Going backwards leaves the first entry of deleted in firstFree, or 0 when nothing is
        // deleted. The + 1 is there because the header record is number 0, so records[i] is number
        // i + 1.
        for (auto it = t.deleted.rbegin(); it != t.deleted.rend(); ++it)
            firstFree = static_cast<std::uint32_t>(*it + 1);
        std::string header = std::string(1, '\x01') + u32le(firstFree);
        header.resize(t.recordLength, '\0');
        records = header;
        for (std::size_t i = 0; i < t.records.size(); ++i) {
            const auto& r = t.records[i];
            bool isFree = std::find(t.deleted.begin(), t.deleted.end(), i) != t.deleted.end();
            // The flag byte is 1 for a free record and 0 for one in use.
            std::string rec = std::string(1, isFree ? '\1' : '\0') + r;
            if (isFree) {
                std::uint32_t next = 0;
                // Takes the first listed index above i, which links up every free record only if
                // deleted is in ascending order. With {1, 3} the header points to record 2, record
                // 2 points to 4, and record 4 ends the chain with 0.
                for (auto d : t.deleted)
                    if (d > i) {
                        next = static_cast<std::uint32_t>(d + 1);
                        break;
                    }
                // The link overwrites the first four bytes after the flag; a record too short to
                // hold it stays as it was.
                if (rec.size() >= 5)
                    rec.replace(1, 4, u32le(next));
            }
            // Catches a record built with other widths than the declared ones. Without this stop,
            // every later record would be read from a shifted offset.
            if (rec.size() != t.recordLength)
                throw std::logic_error("record of " + t.name + " is " + std::to_string(rec.size()) +
                                       " bytes, expected " + std::to_string(t.recordLength));
            records += rec;
        }
    }
    // Page 0 is the file header and can never be an object, so 0 stands for an object that does
    // not exist.
    std::uint32_t data = records.empty() ? 0 : object(records);
    std::uint32_t blob = t.blob.empty() ? 0 : object(t.blob);
    Placed placed{data, blob};
    rawDescription("{\"" + t.name + "\",0,\r\n{\"Fields\",\r\n" + t.fields +
                   "\r\n},\r\n{\"Indexes\"},\r\n{\"Recordlock\",\"" + t.recordlock +
                   "\"},\r\n{\"Files\"," + std::to_string(data) + "," + std::to_string(blob) +
                   ",0}\r\n}");
    return placed;
}

// Overwrites bytes of a page already built; an unknown page number throws. The patch must end
// within the page, since a longer one would make the page grow and shift all that follow. Patches
// to the places that bytes() fills in itself are lost when it runs.
void FileBuilder::patch(std::uint32_t page, std::size_t offset, const std::string& bytes) {
    pages_.at(page).replace(offset, bytes.size(), bytes);
}

// Completes the file and returns all pages joined. It adds pages for the root object, so it is
// meant to be called once, after the last table.
std::string FileBuilder::bytes() {
    std::string r(32, '\0');
    std::memcpy(r.data(), "ru_RU", 5);
    if (fmt_ == Fmt::V82) {
        r += u32le(static_cast<std::uint32_t>(descriptionPages_.size()));
        for (auto p : descriptionPages_)
            r += u32le(p);
        writeObject(2, r);
    } else {
        // Blob 1 is the root record; its length is known before the starts are.
        std::size_t n = descriptions_.size();
        std::vector<std::string> blobs{std::string(36 + 4 * n, '\0')};
        blobs.insert(blobs.end(), descriptions_.begin(), descriptions_.end());
        std::vector<std::uint32_t> starts;
        blobContent(blobs, starts);
        r += u32le(static_cast<std::uint32_t>(n));
        // starts[0] is the root record itself, so description i is found at i + 1.
        for (std::size_t i = 0; i < n; ++i)
            r += u32le(starts[i + 1]);
        // r must have exactly the length of the placeholder it replaces, or the block numbers just
        // written into it would no longer fit the second layout.
        blobs[0] = r;
        writeObject(2, blobContent(blobs, starts));
    }
    std::string& f = pages_[1];
    if (fmt_ == Fmt::V82)
        f.replace(0, 8, "1CDBOBV8");
    else
        f.replace(0, 2, "\x1C\xFF");
    std::string& h = pages_[0];
    h.replace(0, 8, "1CDBMSV8");
    // The braces build a string of four bytes, the last of them zero. A plain literal would end at
    // that zero.
    if (fmt_ == Fmt::V82)
        h.replace(8, 4, std::string{8, 2, 14, 0});
    else
        h.replace(8, 4, std::string{8, 3, 8, 0});
    // The page count is final only now that writeObject has added the root object's pages.
    h.replace(12, 4, u32le(static_cast<std::uint32_t>(pages_.size())));
    h.replace(16, 4, u32le(1));
    // 8.2 leaves this field zero, as its page size is fixed.
    if (fmt_ == Fmt::V83)
        h.replace(20, 4, u32le(P_));
    std::string out;
    out.reserve(pages_.size() * P_);
    for (const auto& p : pages_)
        out += p;
    return out;
}

// ---- a whole infobase ----

namespace {

// These GUIDs tie the parts of the infobase together: the main file lists the catalog, the
// catalog's file describes its attributes, and DBNames maps the same GUIDs to table and column
// numbers. The reference type has a GUID of its own, used where a type is named and not the
// object.
const char* kCatalogGuid = "11111111-2222-4333-8444-555555555555";
const char* kCatalogRefType = "21111111-2222-4333-8444-555555555555";
const char* kAttrGuid = "31111111-2222-4333-8444-555555555555";
const char* kMainGuid = "41111111-2222-4333-8444-555555555555";
const char* kAttr2Guid = "61111111-2222-4333-8444-555555555555";
const char* kAttr3Guid = "91111111-2222-4333-8444-555555555555";
const char* kZeroGuid = "00000000-0000-0000-0000-000000000000";

// What the written infobase holds, stated once for both of its forms (1Cv8.1CD and
// infobase.json).
struct Shape {
    const char* configuration = "Тест";
    const char* configurationSynonym = "Тестовая база";
    const char* catalog = "Товары";
    const char* synonym = "Товары";
    const char* updatedSynonym = "Обновлённые";  // the listed dynamic-update variant's
    // codeLength counts UTF-16 units for a string code and decimal digits for a number code, so a
    // stored string code takes 20 bytes and a number code 5.
    int codeLength = 9, descriptionLength = 25;
    const char* attribute = "Артикул";
    int attributeLength = 20;  // String(20), of variable length
    const char* composite = "Значение";
    const char* storage = "Данные";                // ХранилищеЗначения
    int compositeLength = 10, compositeScale = 2;  // its Number(10,2)
    int compositeStringLength = 10;                // and its String(10)
    const char* userName = "Иван";  // also its full name, as V8USERS keeps it in DESCR
};
constexpr Shape kShape;

// A nullable column has one more byte in the record, in front of the value: 1 when there is a
// value, 0 for NULL. nvcBytes does not count it, so the record length has to add it.
std::string nvcField(const char* name, int length, bool nullable = false) {
    return std::string("{\"") + name + "\",\"NVC\"," + (nullable ? "1," : "0,") +
           std::to_string(length) + ",0,\"CI\"}";
}
// The size nvc produces: 25 units take 52 bytes.
std::uint32_t nvcBytes(int length) {
    return 2 + 2 * static_cast<std::uint32_t>(length);
}
// The size bcd produces: 9 digits take 5 bytes and 10 take 6.
std::uint32_t bcdBytes(int length) {
    return static_cast<std::uint32_t>(length + 2) / 2;
}

// The composite attribute's value by element index, cycling: its type tag in the file, its
// type as infobase.json names it and its value as text ("" for element 0's reference).
struct CompositeCase {
    char tag;
    std::string type;  // empty: Undefined
    std::string value;
};
// The shared source of the composite values. buildInfobase encodes the text into columns,
// elementJson prints it, and writeJsonInfobase lists the types. The date must keep its
// year-month-day form with two-digit months and days, because buildInfobase cuts it at fixed
// positions.
const std::vector<CompositeCase>& compositeCases() {
    static const std::vector<CompositeCase> cases{
        {1, "", ""},
        {2, "Булево", "true"},
        {3,
         "Число(" + std::to_string(kShape.compositeLength) + "," +
             std::to_string(kShape.compositeScale) + ")",
         "12.5"},
        {4, "Дата", "2020-02-03"},
        {5, "Строка(" + std::to_string(kShape.compositeStringLength) + ")", "abc"},
        {8, std::string("СправочникСсылка.") + kShape.catalog, ""},
    };
    return cases;
}
// Six cases in turn: element 7 gets case 1, the Boolean, just as element 1 does.
const CompositeCase& compositeCase(std::size_t i) {
    return compositeCases()[i % compositeCases().size()];
}

// The strings are put in as they are, so a name or synonym must not contain a double quote.
std::string nameBlock(const std::string& guid, const std::string& name, const std::string& syn) {
    return "{0,{0,0," + guid + "},\"" + name + "\",{1,\"ru\",\"" + syn + "\"},\"\"}";
}

// Builds the catalog's description text. Properties are found by their position in the list, so
// the vector starts with forty zeros and only the positions that matter are set; inserting one
// would shift all later ones. The flags have to be those used for the table in buildInfobase,
// since its columns follow from them.
std::string catalogFile(bool hierarchical, bool extras = false, bool numericCode = false,
                        int codeSeries = 0, bool storage = false) {
    std::vector<std::string> p(40, "0");
    p[0] = "57";
    p[3] = kCatalogRefType;
    p[9] = "{0," + nameBlock(kCatalogGuid, kShape.catalog, kShape.synonym) + "}";
    const std::string owner =
        std::string("{\"#\",157fa490-4ce9-11d4-9415-008048da11f9,{1,") + kCatalogGuid + "}}";
    // With extras the catalog is listed twice as its own owner. The table then keeps the owner in
    // three columns (type, table, reference), the form buildClassesInfobase also uses for two
    // owners, while a single owner there takes one column.
    p[12] = extras ? "{0,2," + owner + "," + owner + "}" : "{0,0}";
    p[16] = std::to_string(codeSeries);
    p[17] = std::to_string(kShape.codeLength);
    // 0 means a number code and 1 a string code; the _CODE column changes its type along with
    // this.
    p[18] = numericCode ? "0" : "1";
    p[19] = std::to_string(kShape.descriptionLength);
    p[36] = "0";
    p[37] = hierarchical ? "1" : "0";
    std::string props = "{";
    for (std::size_t i = 0; i < p.size(); ++i)
        props += (i ? "," : "") + p[i];
    props += "}";
    std::string attr = "{{0,{0,{0," + nameBlock(kAttrGuid, kShape.attribute, kShape.attribute) +
                       ",{\"Pattern\",{\"S\"," + std::to_string(kShape.attributeLength) +
                       ",1}}}}}}";
    std::string attrs = attr;
    if (extras)
        attrs += ",{{0,{0,{0," + nameBlock(kAttr2Guid, kShape.composite, kShape.composite) +
                 ",{\"Pattern\",{\"B\"},{\"N\"," + std::to_string(kShape.compositeLength) + "," +
                 std::to_string(kShape.compositeScale) + ",0},{\"D\"},{\"S\"," +
                 std::to_string(kShape.compositeStringLength) + ",1},{\"#\"," + kCatalogRefType +
                 "}}}}}}";
    if (storage)
        attrs += ",{{0,{0,{0," + nameBlock(kAttr3Guid, kShape.storage, kShape.storage) +
                 ",{\"Pattern\",{\"#\",e199ca70-93cf-46ce-a54b-6edc88c3a296}}}}}}";
    // The number before the attributes must match how many were added: 1 for the plain catalog, 3
    // with both the composite attribute and the storage.
    return "\xEF\xBB\xBF{1," + props + ",1,{cf4abea7-37b2-11d4-940f-008048da11f9," +
           std::to_string(1 + (extras ? 1 : 0) + (storage ? 1 : 0)) + "," + attrs + "}}";
}

// The main file lists the configuration's objects by class, with a count before each list. Of its
// three sections the first holds the one catalog and the other two are empty, hence their counts
// 1, 0 and 0.
std::string mainFile() {
    return std::string("\xEF\xBB\xBF{2,{") + kMainGuid + "},2," +
           "{9cd510cd-abfc-11d4-9434-004095e12fc7,{0,{0,{0," +
           nameBlock(kMainGuid, kShape.configuration, kShape.configurationSynonym) + "}}}}," +
           "{9fcd25a0-4822-11d4-9414-008048da11f9,{6,{1,{{0,0," + kZeroGuid + "}," + kZeroGuid +
           "},3,{cf4abea6-37b2-11d4-940f-008048da11f9,1," + kCatalogGuid +
           "},{f6a80749-5ad7-400b-8519-39dc5dff2542,0},{061d872a-5787-460e-95ac-ed74ea3a3e84,0}}}},"
           "{{0,\"\",\"\"}}}";
}

// A file table (CONFIG, PARAMS) as the platform lays it out.
void fileTable(FileBuilder& b, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& files,
               const std::vector<int>& partNumbers = {}) {
    std::vector<std::string> blobs;
    for (const auto& f : files)
        blobs.push_back(f.second);
    std::vector<std::uint32_t> starts;
    // With no files the blob stays empty and table() creates no blob object. Calling blobContent
    // anyway would return the 256 bytes of block 0.
    std::string blob = blobs.empty() ? std::string() : blobContent(blobs, starts);
    FileBuilder::TableSpec t;
    t.name = name;
    t.fields =
        "{\"FILENAME\",\"NVC\",0,128,0,\"CI\"},{\"CREATION\",\"DT\",0,0,0,\"CS\"},"
        "{\"MODIFIED\",\"DT\",0,0,0,\"CS\"},{\"ATTRIBUTES\",\"N\",0,5,0,\"CS\"},"
        "{\"DATASIZE\",\"N\",0,20,0,\"CS\"},{\"BINARYDATA\",\"I\",0,0,0,\"CS\"},"
        "{\"PARTNO\",\"N\",0,10,0,\"CS\"}";
    // The flag byte, 258 for the name, 14 for two dates, 3 for the attributes, 11 for the size, 8
    // for the blob's start and length, and 6 for the part number.
    t.recordLength = 301;
    // One record for each file in the given order, and a name may occur more than once. Files
    // beyond the end of partNumbers get part 0.
    for (std::size_t i = 0; i < files.size(); ++i)
        t.records.push_back(
            nvc(files[i].first, 128) + date(2024, 1, 1) + date(2024, 1, 1) + bcd("0", 5, 0) +
            bcd(std::to_string(blobs[i].size()), 20, 0) + u32le(starts[i]) +
            u32le(static_cast<std::uint32_t>(blobs[i].size())) +
            bcd(std::to_string(i < partNumbers.size() ? partNumbers[i] : 0), 10, 0));
    t.blob = blob;
    b.table(t);
}

bool numericCode(const InfobaseSpec& spec) {
    return spec.numericCode;
}

// The result is one byte with the key length, the key, and the text XORed with the key over and
// over. It is four bytes longer than the text, and a reader restores the text by applying the same
// XOR again.
std::string mask(const std::string& text) {
    std::string key = "\x11\x22\x33";
    std::string out(1, static_cast<char>(key.size()));
    out += key;
    for (std::size_t i = 0; i < text.size(); ++i)
        out.push_back(static_cast<char>(text[i] ^ key[i % key.size()]));
    return out;
}

}  // namespace

std::string mainFileText() {
    return mainFile();
}
// Leaves the number code, the code series and the storage at their defaults, so this text matches
// only specs that do not set them.
std::string catalogFileText(bool hierarchical, bool extras) {
    return catalogFile(hierarchical, extras);
}

// Makes a catalog of n elements: the first 1000 are top-level groups and the rest are items spread
// evenly under them. With n of 1000 or less there are only groups.
InfobaseSpec largeCatalogSpec(std::size_t n) {
    InfobaseSpec spec;
    spec.fmt = Fmt::V83;
    auto ref = [](std::size_t i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%08x-0000-1000-8000-%012llx", static_cast<unsigned>(i),
                      static_cast<unsigned long long>(i * 7919) & 0xFFFFFFFFFFFFull);
        return std::string(buf);
    };
    spec.elements.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Element i has the reference ref(i + 1), so item 2345 gets the parent ref(346), which is
        // element 345 and one of the groups. The number in the description is shuffled: 104729 is
        // prime, so unless n is a multiple of it, each number below n comes up once, in an order
        // unlike that of the codes.
        const bool group = i < 1000;
        spec.elements.push_back(
            {ref(i + 1), group ? "" : ref(i % 1000 + 1), std::to_string(i),
             (group ? "Группа " : "Элемент ") + std::to_string((i * 104729) % n), group, false,
             "x" + std::to_string(i)});
    }
    return spec;
}

// Builds the 1CD form of a spec: CONFIG with the metadata, CONFIGSAVE if asked for, PARAMS with
// DBNames, V8USERS, and the catalog's table _Reference1. Column lists, record lengths and record
// bytes are put together separately from the same flags, so a new column has to be added in all
// three places.
std::string buildInfobase(const InfobaseSpec& spec) {
    FileBuilder b(spec.fmt, spec.pageSize);
    // A list of pairs and not a map, because a file split into parts appears twice under one name
    // and the order of records matters.
    std::vector<std::pair<std::string, std::string>> config;
    if (!spec.emptyConfig) {
        config.emplace_back("root", rawDeflate(std::string("\xEF\xBB\xBF{2,") + kMainGuid + ",}"));
        // The broken bytes cannot be inflated: 01 opens a stored block, and the four bytes after
        // it, which should be a length and its complement, do not match.
        config.emplace_back(kMainGuid, spec.brokenDeflate ? std::string("\x01\x02garbage", 9)
                                                          : rawDeflate(mainFile()));
        std::string cat = catalogFile(spec.hierarchical, spec.extras, spec.numericCode,
                                      spec.codeSeries, !spec.storage.empty());
        // Drops the last three closing braces and ends inside an open string.
        if (spec.brokenBrace)
            cat = cat.substr(0, cat.size() - 3) + "\"unclosed";
        std::vector<int> parts(config.size(), 0);
        // The text is compressed as a whole and cut afterwards, so the halves inflate only when
        // joined in the order of their part numbers.
        std::string packed = rawDeflate(cat);
        if (spec.splitParts) {
            // Stored in two records, the later part first.
            config.emplace_back(kCatalogGuid, packed.substr(packed.size() / 2));
            config.emplace_back(kCatalogGuid, packed.substr(0, packed.size() / 2));
            parts.push_back(1);
            parts.push_back(0);
        } else {
            config.emplace_back(kCatalogGuid, packed);
            parts.push_back(0);
        }
        // Adds two further versions of the catalog file and a list that names just one of them.
        // The synonyms differ, so it shows in the output which version was read; writeJsonInfobase
        // uses the listed one's synonym.
        if (spec.dynamicUpdate) {
            const std::string listed = "71111111-2222-4333-8444-555555555555";
            const std::string unlisted = "81111111-2222-4333-8444-555555555555";
            auto variant = [&](const std::string& synonym) {
                std::string text = catalogFile(spec.hierarchical, spec.extras, spec.numericCode,
                                               spec.codeSeries, !spec.storage.empty());
                // The first match is the catalog's own name block, which stands before the
                // attributes. If the form written by nameBlock changes, this search finds nothing
                // and replace throws.
                const std::string from = std::string("{1,\"ru\",\"") + kShape.synonym + "\"}";
                return rawDeflate(
                    text.replace(text.find(from), from.size(), "{1,\"ru\",\"" + synonym + "\"}"));
            };
            // This list is stored as plain text, while the two variants after it are deflated like
            // the other files.
            config.emplace_back("DynamicallyUpdated", "\xEF\xBB\xBF{1,1," + listed + "}");
            config.emplace_back(std::string(kCatalogGuid) + "_dynupdate_" + listed,
                                variant(kShape.updatedSynonym));
            config.emplace_back(std::string(kCatalogGuid) + "_dynupdate_" + unlisted,
                                variant("Не те"));
            // The files just added are whole, so each gets part number 0.
            parts.resize(config.size(), 0);
        }
        fileTable(b, "CONFIG", config, parts);
    } else {
        fileTable(b, "CONFIG", config);
    }
    // Without the flag the CONFIGSAVE table is not created at all, which differs from a table
    // without records.
    if (spec.unappliedChanges)
        fileTable(b, "CONFIGSAVE",
                  {{"root", rawDeflate(std::string("\xEF\xBB\xBF{2,") + kMainGuid + ",}")}});
    // Gives the catalog table number 1 and its attributes the columns 2, 3 and 4, which is where
    // the names _Reference1 and _FLD2 to _FLD4 come from. The entries for 3 and 4 are written even
    // when the table lacks those columns. With dbNamesWrongTable the catalog points to number 7,
    // for which there is no table.
    std::string dbnames = std::string("\xEF\xBB\xBF{3,{2,{") + kCatalogGuid + ",\"Reference\"," +
                          (spec.dbNamesWrongTable ? "7" : "1") + "},{" + kAttrGuid +
                          ",\"Fld\",2},{" + kAttr2Guid + ",\"Fld\",3},{" + kAttr3Guid +
                          ",\"Fld\",4}}}";
    fileTable(b, "PARAMS", {{"DBNames", rawDeflate(dbnames)}});

    // V8USERS with the service record and, optionally, one user.
    {
        FileBuilder::TableSpec u;
        u.name = "V8USERS";
        u.fields =
            "{\"ID\",\"B\",0,16,0,\"CS\"},{\"NAME\",\"NVC\",0,64,0,\"CI\"},"
            "{\"DESCR\",\"NVC\",0,128,0,\"CI\"},{\"DATA\",\"I\",0,0,0,\"CS\"}";
        u.recordLength = 1 + 16 + 130 + 258 + 8;
        // data, names and ids run in parallel, one entry per user, and the records below join them
        // by index. The first entry is the service record, whose name is empty.
        std::vector<std::string> data{
            mask("\xEF\xBB\xBF{6e3ee1de-e796-4023-952a-5019eae6a1f7,\"\",0,\"\",0,{0},0,1,1,,0,0,"
                 "\"\",\"\",2}")};
        std::vector<std::string> names{""}, ids{"6e3ee1de-e796-4023-952a-5019eae6a1f7"};
        if (spec.withUser) {
            // The one passwordHash fills both hash places, as it does in infobase.json. The full
            // name inside this text is longer than the one in DESCR; the JSON form repeats DESCR.
            data.push_back(mask(
                std::string("\xEF\xBB\xBF{51111111-2222-4333-8444-555555555555,\"") +
                kShape.userName + "\",0,\"" + kShape.userName + " Петров\",0,{0},0,1,1,,0,0,\"" +
                spec.passwordHash + "\",\"" + spec.passwordHash + "\",2}"));
            names.push_back(kShape.userName);
            ids.push_back("51111111-2222-4333-8444-555555555555");
        }
        std::vector<std::uint32_t> starts;
        u.blob = blobContent(data, starts);
        // The stored length is that of the masked data, key prefix included.
        for (std::size_t i = 0; i < data.size(); ++i)
            u.records.push_back(guidBytes(ids[i]) + nvc(names[i], 64) + nvc(names[i], 128) +
                                u32le(starts[i]) +
                                u32le(static_cast<std::uint32_t>(data[i].size())));
        b.table(u);
    }

    FileBuilder::TableSpec c;
    c.name = "_Reference1";
    c.fields =
        "{\"_IDRREF\",\"B\",0,16,0,\"CS\"},{\"_VERSION\",\"RV\",0,0,0,\"CS\"},"
        "{\"_MARKED\",\"L\",0,0,0,\"CS\"},{\"_PREDEFINEDID\",\"B\",0,16,0,\"CS\"},";
    if (spec.hierarchical)
        c.fields += "{\"_PARENTIDRREF\",\"B\",0,16,0,\"CS\"},{\"_FOLDER\",\"L\",0,0,0,\"CS\"},";
    c.fields += numericCode(spec)
                    ? "{\"_CODE\",\"N\",0," + std::to_string(kShape.codeLength) + ",0,\"CS\"},"
                    : nvcField("_CODE", kShape.codeLength) + ",";
    c.fields += nvcField("_DESCRIPTION", kShape.descriptionLength) + "," +
                nvcField("_FLD2", kShape.attributeLength, true);
    // A composite value has a type column and then one column for each kind of value: _L, _N, _T,
    // _S, and the pair _RTREF and _RRREF for a reference. The loop below fills all of them in this
    // order.
    if (spec.extras)
        c.fields +=
            ",{\"_OWNERID_TYPE\",\"B\",0,1,0,\"CS\"},{\"_OWNERID_RTREF\",\"B\",0,4,0,\"CS\"},"
            "{\"_OWNERID_RRREF\",\"B\",0,16,0,\"CS\"},{\"_FLD3_TYPE\",\"B\",0,1,0,\"CS\"},"
            "{\"_FLD3_L\",\"L\",0,0,0,\"CS\"},{\"_FLD3_N\",\"N\",0," +
            std::to_string(kShape.compositeLength) + "," + std::to_string(kShape.compositeScale) +
            ",\"CS\"},{\"_FLD3_T\",\"DT\",0,0,0,\"CS\"},{\"_FLD3_S\",\"NVC\",0," +
            std::to_string(kShape.compositeStringLength) +
            ",0,\"CS\"},{\"_FLD3_RTREF\",\"B\",0,4,0,\"CS\"},{\"_FLD3_RRREF\",\"B\",0,16,0,\"CS\"}";
    const bool storage = !spec.storage.empty();
    std::vector<std::uint32_t> storageStarts;
    if (storage) {
        c.fields += ",{\"_FLD4\",\"I\",0,0,0,\"CS\"}";
        // Empty storages get a block too, so storageStarts has the same indexes as spec.storage.
        c.blob = blobContent(spec.storage, storageStarts);
    }
    // The sum must equal what the loop below appends, plus the flag byte; table() throws
    // otherwise. For a hierarchical catalog with string codes and nothing extra it is 1 + 16 + 16
    // + 1 + 16 + 17 + 20 + 52 + 1 + 42 = 182.
    c.recordLength =
        (storage ? 8 : 0) + 1 + 16 + 16 + 1 + 16 + (spec.hierarchical ? 17 : 0) +
        (numericCode(spec) ? bcdBytes(kShape.codeLength) : nvcBytes(kShape.codeLength)) +
        nvcBytes(kShape.descriptionLength) + 1 + nvcBytes(kShape.attributeLength) +
        (spec.extras ? 21 + 1 + 1 + bcdBytes(kShape.compositeLength) + 7 +
                           nvcBytes(kShape.compositeStringLength) + 4 + 16
                     : 0);
    for (std::size_t i = 0; i < spec.elements.size(); ++i) {
        const auto& e = spec.elements[i];
        // The version leads the record although the column list names it second; the other columns
        // follow in list order.
        std::string r = u32le(1) + u32le(0) + u32le(1) + u32le(0);  // _VERSION first
        r += guidBytes(e.ref) + std::string(1, e.marked ? '\1' : '\0') + std::string(16, '\0');
        // _FOLDER reads the other way round from the spec: 0 marks a group and 1 an item. An
        // element at the top has a parent of sixteen zero bytes.
        if (spec.hierarchical)
            r += (e.parent.empty() ? std::string(16, '\0') : guidBytes(e.parent)) +
                 std::string(1, e.group ? '\0' : '\1');
        r += numericCode(spec) ? bcd(e.code, kShape.codeLength, 0) : nvc(e.code, kShape.codeLength);
        r += nvc(e.description, kShape.descriptionLength);
        // A group has NULL here: a zero flag and zeros for the full width of the value, 43 bytes
        // in all. An item gets the flag 1 even if its text is empty.
        r += e.group ? std::string(1 + nvcBytes(kShape.attributeLength), '\0')
                     : std::string(1, '\1') + nvc(e.attribute, kShape.attributeLength);
        if (spec.extras) {
            const std::string first = guidBytes(spec.elements[0].ref);
            // Type tag 8 is a reference, and the four bytes after it are the table number with the
            // high byte first, here 1 for _Reference1. Their length is passed explicitly because
            // the literal begins with zeros. Every element is owned by element 0, which itself has
            // an empty owner.
            r += std::string(1, '\x08') + std::string("\0\0\0\1", 4) +
                 (i == 0 ? std::string(16, '\0') : first);
            const CompositeCase& v = compositeCase(i);
            // All value columns start out empty and the switch fills those the tag calls for, so
            // records keep one length whatever the type. An empty number is an encoded zero, which
            // is not the same as zero bytes. Element 2 has tag 3 and gets 10 00 00 01 25 00 for
            // 12.5, while element 0 has tag 1 and leaves everything empty.
            std::string l(1, '\0'), n = bcd("0", kShape.compositeLength, kShape.compositeScale),
                                    t = std::string(7, '\0'),
                                    str = nvc("", kShape.compositeStringLength), rt(4, '\0'),
                                    rr(16, '\0');
            switch (v.tag) {
                case 2:
                    l = v.value == "true" ? "\1" : "\0";
                    break;
                case 3:
                    n = bcd(v.value, kShape.compositeLength, kShape.compositeScale);
                    break;
                case 4:
                    t = date(std::stoi(v.value.substr(0, 4)), std::stoi(v.value.substr(5, 2)),
                             std::stoi(v.value.substr(8, 2)));
                    break;
                case 5:
                    str = nvc(v.value, kShape.compositeStringLength);
                    break;
                case 8:
                    // The reference case points to element 0 of _Reference1, as "ref" does in
                    // elementJson.
                    rt = std::string("\0\0\0\1", 4), rr = first;
                    break;
                default:
                    break;
            }
            r += std::string(1, v.tag) + l + n + t + str + rt + rr;
        }
        if (storage) {
            const std::string none;
            // storage may be shorter than elements; those past its end are written as empty.
            const std::string& bytes = i < spec.storage.size() ? spec.storage[i] : none;
            auto length = static_cast<std::uint32_t>(bytes.size());
            // The length now runs past the end of the blob object while the start stays valid, so
            // the failure appears when the value is read and not when the table is opened.
            if (spec.brokenStorage && i == 0)
                length += 1000000;  // past the blob object
            // An empty storage is written as start 0 and length 0, not as a pointer to its empty
            // block. The length is tested too so that a broken first element keeps its wrong
            // length even when it has no bytes.
            r += bytes.empty() && length == 0 ? u32le(0) + u32le(0)
                                              : u32le(storageStarts[i]) + u32le(length);
        }
        c.records.push_back(r);
    }
    b.table(c);
    return b.bytes();
}

// ---- the same infobase as infobase.json ----

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A number code as a JSON number: its digits without leading zeros.
std::string numberText(const std::string& code) {
    // JSON numbers must not begin with zeros: "000000009" becomes 9, and an empty code or one of
    // zeros only becomes 0. Anything but digits throws, a minus sign included.
    std::size_t k = code.find_first_not_of('0');
    if (code.empty() || k == std::string::npos)
        return "0";
    if (code.find_first_not_of("0123456789") != std::string::npos)
        throw std::logic_error("number code is not a whole number: " + code);
    return code.substr(k);
}

// Writes one element to match its record in buildInfobase. Keys for an absent parent, an item and
// an unmarked element are left out, so those cases rest on the reader's defaults.
std::string elementJson(const InfobaseSpec& spec, std::size_t i) {
    const auto& e = spec.elements[i];
    std::string out = "{\"ref\":" + quoted(e.ref) +
                      ",\"code\":" + (spec.numericCode ? numberText(e.code) : quoted(e.code)) +
                      ",\"description\":" + quoted(e.description);
    if (spec.hierarchical) {
        if (!e.parent.empty())
            out += ",\"parent\":" + quoted(e.parent);
        if (e.group)
            out += ",\"isGroup\":true";
    }
    if (e.marked)
        out += ",\"deletionMark\":true";
    // The counterpart of first in buildInfobase: owners and reference values point to element 0,
    // and element 0 itself gets a null owner.
    const std::string first = quoted(spec.elements[0].ref);
    if (spec.extras)
        out += std::string(",\"owner\":{\"catalog\":") + quoted(kShape.catalog) +
               ",\"ref\":" + (i == 0 ? "null" : first) + "}";
    std::string attributes;
    // A group's attribute is kept as NULL in the file: its empty value here.
    if (!e.group)
        attributes = quoted(kShape.attribute) + ":" + quoted(e.attribute);
    if (spec.extras) {
        const CompositeCase& v = compositeCase(i);
        // References and text go in quotes and a Boolean is written bare. The number is quoted as
        // well: "12.5" is text next to its type. A case without a type is written as null instead
        // of an object.
        const std::string value = v.tag == 8 ? first : v.tag == 2 ? v.value : quoted(v.value);
        attributes +=
            (attributes.empty() ? "" : ",") + quoted(kShape.composite) + ":" +
            (v.type.empty() ? "null" : "{\"type\":" + quoted(v.type) + ",\"value\":" + value + "}");
    }
    // An element past the end of storage gets no key, while an empty storage gets an empty string.
    if (i < spec.storage.size())
        attributes += (attributes.empty() ? "" : ",") + quoted(kShape.storage) + ":" +
                      quoted(base64(spec.storage[i]));
    if (!attributes.empty())
        out += ",\"attributes\":{" + attributes + "}";
    return out + "}";
}

}  // namespace

// Writes the JSON form and returns the file's size in bytes. Format, page size, split parts and
// unapplied changes concern only the 1CD and are ignored, while flags for a damaged file throw
// before anything is created. mainPresentation follows asCode, which buildInfobase does not read,
// and codeSeries is not read here.
std::uint64_t writeJsonInfobase(const std::string& dir, const InfobaseSpec& spec) {
    if (spec.emptyConfig || spec.brokenDeflate || spec.brokenBrace || spec.dbNamesWrongTable ||
        spec.brokenStorage)
        throw std::logic_error("writeJsonInfobase: a damaged file has no infobase.json form");
    std::filesystem::create_directories(dir);
    const auto path = std::filesystem::path(dir) / "infobase.json";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text = std::string("{\"configuration\":{\"name\":") + quoted(kShape.configuration) +
                       ",\"synonym\":" + quoted(kShape.configurationSynonym) + "},\n";
    if (spec.withUser)
        text += std::string("\"users\":[{\"name\":") + quoted(kShape.userName) +
                ",\"fullName\":" + quoted(kShape.userName) +
                ",\"passwordHash\":" + quoted(spec.passwordHash) +
                ",\"upperPasswordHash\":" + quoted(spec.passwordHash) + "}],\n";
    const std::string attribute =
        "{\"name\":" + quoted(kShape.attribute) + ",\"synonym\":" + quoted(kShape.attribute) +
        ",\"type\":" + quoted("Строка(" + std::to_string(kShape.attributeLength) + ")") + "}";
    std::string composite;
    if (spec.extras) {
        // Collects the type names from the shared cases and skips the untyped one, since Undefined
        // is not declared as a type.
        for (const auto& c : compositeCases())
            if (!c.type.empty())
                composite += (composite.empty() ? "" : ",") + quoted(c.type);
        composite = ",{\"name\":" + quoted(kShape.composite) +
                    ",\"synonym\":" + quoted(kShape.composite) + ",\"type\":[" + composite + "]}";
    }
    text += std::string("\"catalogs\":[{\"name\":") + quoted(kShape.catalog) +
            ",\"synonym\":" + quoted(spec.dynamicUpdate ? kShape.updatedSynonym : kShape.synonym) +
            ",\"hierarchical\":" + (spec.hierarchical ? "true" : "false") +
            ",\"hierarchyType\":\"foldersAndItems\",\"owners\":" +
            (spec.extras ? "[" + quoted(kShape.catalog) + "," + quoted(kShape.catalog) + "]"
                         : std::string("[]")) +
            ",\"codeType\":" + (spec.numericCode ? "\"number\"" : "\"string\"") +
            ",\"codeLength\":" + std::to_string(kShape.codeLength) +
            ",\"descriptionLength\":" + std::to_string(kShape.descriptionLength) +
            ",\"mainPresentation\":" + (spec.asCode ? "\"code\"" : "\"description\"") +
            ",\"attributes\":[" + attribute + composite +
            (spec.storage.empty() ? std::string()
                                  : ",{\"name\":" + quoted(kShape.storage) +
                                        ",\"synonym\":" + quoted(kShape.storage) +
                                        ",\"type\":\"ХранилищеЗначения\"}") +
            "],\n\"elements\":[";
    out << text;
    // Elements go to the stream one by one, so a large catalog is never held as a single string.
    for (std::size_t i = 0; i < spec.elements.size(); ++i)
        out << (i ? ",\n" : "\n") << elementJson(spec, i);
    out << "\n]}]}\n";
    // Closing first flushes the buffer, so a failed write shows in the stream's state and
    // file_size sees the whole file.
    out.close();
    if (!out)
        throw std::runtime_error("writeJsonInfobase: cannot write " + path.string());
    return std::filesystem::file_size(path);
}

// ---- a configuration with every modelled class ----

namespace {

// GUIDs of the metadata side (a…) and of the elements (b…), by number.
std::string mg(int n) {
    char buf[40];
    // n is printed in decimal, padded to twelve digits: mg(10) ends in 000000000010. Decimal
    // digits are valid hex digits, so the result can go through guidBytes.
    std::snprintf(buf, sizeof buf, "a1000000-0000-4000-8000-%012d", n);
    return buf;
}
std::string eg(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "b1000000-0000-4000-8000-%012d", n);
    return buf;
}

// A column as fieldsOf and lengthOf need it. length means bytes for B, UTF-16 units for NVC and
// digits for N; L and DT have fixed sizes and leave it 0.
struct Col {
    std::string name, type;
    int length = 0, precision = 0;
};
std::string fieldsOf(const std::vector<Col>& cols) {
    std::string out;
    for (const auto& c : cols)
        out += (out.empty() ? "" : ",") +
               ("{\"" + c.name + "\",\"" + c.type + "\",0," + std::to_string(c.length) + "," +
                std::to_string(c.precision) + ",\"CS\"}");
    return out;
}
// Starts at 1 for the flag byte of each record. A type not listed here adds nothing, and table()
// would then reject the record. The coded tables below come to 1 + 16 + 20 + 52 = 89.
std::uint32_t lengthOf(const std::vector<Col>& cols) {
    std::uint32_t n = 1;
    for (const auto& c : cols) {
        if (c.type == "B")
            n += static_cast<std::uint32_t>(c.length);
        else if (c.type == "L")
            n += 1;
        else if (c.type == "NVC")
            n += 2 + 2 * static_cast<std::uint32_t>(c.length);
        else if (c.type == "N")
            n += static_cast<std::uint32_t>(c.length + 2) / 2;
        else if (c.type == "DT")
            n += 7;
    }
    return n;
}

// Empty entries come out as 0, so callers size the vector and set only the positions that matter.
std::string props(std::vector<std::string> p) {
    std::string out = "{";
    for (std::size_t i = 0; i < p.size(); ++i)
        out += (i ? "," : "") + (p[i].empty() ? std::string("0") : p[i]);
    return out + "}";
}
// p is the properties block and may be followed by further items, as the catalog does to add its
// attributes.
std::string objectText(const std::string& p) {
    return "\xEF\xBB\xBF{1," + p + "}";
}

}  // namespace

// Builds one object of each class and a catalog whose attributes refer to them. Three places have
// to agree: the metadata files define the GUIDs, DBNames maps them to numbers, and the tables and
// columns bear those numbers in their names. Elements reuse the number of their object, so the
// chart's one element is eg(20), while the catalog's are eg(11) onwards.
std::string buildClassesInfobase(const ClassesSpec& spec) {
    // Metadata GUIDs: object, reference type (+1), and for the chart its characteristic (+2).
    const int cat = 10, chrc = 20, acc = 30, ck = 40, node = 50, bpr = 60, task = 70, src = 80,
              table = 85, dtNumber = 90, dtRefs = 95, attr0 = 100;
    // No file in the configuration defines this GUID, so the attribute using it has a type that
    // cannot be found.
    const std::string unknownType = mg(99);
    const std::string main = mg(1);
    const auto wrapped = [](int g, const std::string& name) {
        return "{0," + nameBlock(mg(g), name, name) + "}";
    };
    std::vector<std::pair<std::string, std::string>> config;
    config.emplace_back("root", rawDeflate("\xEF\xBB\xBF{2," + main + ",}"));
    // Each count has to match what follows it: six class lists in this section, the last of them
    // with two GUIDs for the two defined types.
    const std::string mainText =
        "\xEF\xBB\xBF{2,{" + main + "},6,{9cd510cd-abfc-11d4-9434-004095e12fc7,{0,{0,{0," +
        nameBlock(main, "Классы", "Классы") + "}}}},{9fcd25a0-4822-11d4-9414-008048da11f9,{6,{1," +
        "{{0,0," + kZeroGuid + "}," + kZeroGuid + "},6,{cf4abea6-37b2-11d4-940f-008048da11f9,1," +
        mg(cat) +
        "},{f6a80749-5ad7-400b-8519-39dc5dff2542,0},{061d872a-5787-460e-95ac-ed74ea3a3e84,0}," +
        "{82a1b659-b220-4d94-a9bd-14d757b95a48,1," + mg(chrc) +
        "},{857c4a91-e5f4-4fac-86ec-787626f1c108,1," + mg(node) +
        "},{c045099e-13b9-4fb6-9d50-fca00202971e,2," + mg(dtNumber) + "," + mg(dtRefs) +
        "}}}},{e3687481-0a87-462c-a166-9f34594f9bba,{1,{238e7e88-3c5f-48b2-8a3b-81ebbecb20ed,1," +
        mg(acc) +
        "}}},{9de14907-ec23-4a07-96f0-85521cb6b53b,{1,{30b100d6-b29f-47ac-aec7-cb8ca8a54767,1," +
        mg(ck) +
        "}}},{51f2d5d8-ea4d-4064-8892-82951750031e,{1,{fcd3404e-1523-48ce-9bc0-ecdb822684a1,1," +
        mg(bpr) + "},{3e63355c-1378-4953-be9b-1deb5fb6bec5,1," + mg(task) +
        "}}},{e68182ea-4237-4383-967f-90c1e3370bc7,{1,{5274d9fc-9c3a-4a71-8f5e-a0db8ab23de5,1," +
        mg(src) + "}}},{{0,\"\",\"\"}}}";
    config.emplace_back(main, rawDeflate(mainText));

    // The classes' files, each with its name block and reference type where it keeps them.
    {
        // Each class keeps its name block and reference type at positions of its own, so the
        // indexes in these blocks cannot be carried over from one class to another.
        std::vector<std::string> p(20);
        p[0] = "32";
        p[3] = mg(chrc + 1);
        p[9] = mg(chrc + 2);
        p[13] = wrapped(chrc, "ВидыСвойств");
        // The types a characteristic of this chart may take, Boolean and String(10). The attribute
        // typed by mg(chrc + 2) gets its columns from this list: _FLD19_L and _FLD19_S next to the
        // type.
        p[18] = "{\"Pattern\",{\"B\"},{\"S\",10,1}}";
        config.emplace_back(mg(chrc), rawDeflate(objectText(props(p))));
    }
    {
        std::vector<std::string> p(20);
        p[0] = "30";
        p[3] = mg(acc + 1);
        p[15] = wrapped(acc, "Хозрасчетный");
        config.emplace_back(mg(acc), rawDeflate(objectText(props(p))));
    }
    {
        std::vector<std::string> p(12);
        p[1] = wrapped(ck, "Начисления");
        p[4] = mg(ck + 1);
        config.emplace_back(mg(ck), rawDeflate(objectText(props(p))));
    }
    {
        std::vector<std::string> p(16);
        p[0] = "35";
        p[3] = mg(node + 1);
        // The name block stands bare here, without the outer braces that wrapped() adds for the
        // classes above.
        p[12] = nameBlock(mg(node), "Филиалы", "Филиалы");
        config.emplace_back(mg(node), rawDeflate(objectText(props(p))));
    }
    // Both classes share one layout: a bare name block at 1 and the reference type at 5.
    for (auto [g, name] : {std::pair{bpr, "Согласование"}, std::pair{task, "Поручения"}}) {
        std::vector<std::string> p(8);
        p[0] = "30";
        p[1] = nameBlock(mg(g), name, name);
        p[5] = mg(g + 1);
        config.emplace_back(mg(g), rawDeflate(objectText(props(p))));
    }
    {
        // The source's file only lists its table; the table is described in a file of its own.
        // Neither has an entry in DBNames or a table in this database.
        config.emplace_back(
            mg(src), rawDeflate("\xEF\xBB\xBF{1,{2," + wrapped(src, "Склад") + "},3,{" +
                                mg(src + 1) + ",0},{" + mg(src + 2) +
                                ",0},{e3403acd-1c95-421b-87e4-4dfa29d38b52,1," + mg(table) + "}}"));
        std::vector<std::string> p(20);
        p[0] = "11";
        p[1] = wrapped(table, "Остатки");
        p[12] = mg(table + 1);
        config.emplace_back(mg(table), rawDeflate(objectText(props(p))));
    }
    // A defined type stands for its pattern, so an attribute of this type is stored as a plain
    // Number(10,2) in _FLD17. The next one covers two reference types and needs the three columns
    // of _FLD18.
    config.emplace_back(mg(dtNumber),
                        rawDeflate(objectText("{0," + mg(dtNumber + 1) + "," + mg(dtNumber + 2) +
                                              "," + nameBlock(mg(dtNumber), "Сумма", "Сумма") +
                                              ",{\"Pattern\",{\"N\",10,2,1}}}")));
    config.emplace_back(mg(dtRefs),
                        rawDeflate(objectText("{0," + mg(dtRefs + 1) + "," + mg(dtRefs + 2) + "," +
                                              nameBlock(mg(dtRefs), "Субъект", "Субъект") +
                                              ",{\"Pattern\",{\"#\"," + mg(cat + 1) + "},{\"#\"," +
                                              mg(chrc + 1) + "}}}")));

    // The catalog: owners, then one attribute per type.
    struct Attr {
        std::string name, pattern;
    };
    // The position in this list fixes everything else: attribute k has the GUID mg(100 + k), the
    // DBNames entry Fld 10 + k and the column _FLD with that number. A new attribute belongs at
    // the end, with its column and its value in every record added below.
    const std::vector<Attr> attrs{
        {"ВидСвойства", "{\"#\"," + mg(chrc + 1) + "}"},
        {"Счет", "{\"#\"," + mg(acc + 1) + "}"},
        {"ВидРасчета", "{\"#\"," + mg(ck + 1) + "}"},
        {"Узел", "{\"#\"," + mg(node + 1) + "}"},
        {"Процесс", "{\"#\"," + mg(bpr + 1) + "}"},
        {"Задача", "{\"#\"," + mg(task + 1) + "}"},
        {"Продукт", "{\"#\"," + mg(table + 1) + "}"},
        {"Оклад", "{\"#\"," + mg(dtNumber + 1) + "}"},
        {"Субъект", "{\"#\"," + mg(dtRefs + 1) + "}"},
        {"Значение", "{\"#\"," + mg(chrc + 2) + "}"},
        {"Прочее", "{\"#\"," + unknownType + "}"},
        {"ЛюбойСчет", "{\"#\",ac606d60-0209-4159-8e4c-794bc091ce38}"},
    };
    {
        std::vector<std::string> p(40);
        p[0] = "57";
        p[3] = mg(cat + 1);
        p[9] = wrapped(cat, "Свойства");
        const auto owner = [](const std::string& g) {
            return "{\"#\",157fa490-4ce9-11d4-9415-008048da11f9,{1," + g + "}}";
        };
        // The owner list decides the owner columns of the table: none, one _OWNERIDRREF for a
        // single owner, or the three _OWNERID columns for two. The number after the first 0 is the
        // count of owners.
        switch (spec.owners) {
            case ClassesSpec::Owners::None:
                p[12] = "{0,0}";
                break;
            case ClassesSpec::Owners::Chart:
                p[12] = "{0,1," + owner(mg(chrc)) + "}";
                break;
            case ClassesSpec::Owners::ChartAndCatalog:
                p[12] = "{0,2," + owner(mg(chrc)) + "," + owner(mg(cat)) + "}";
                break;
        }
        p[17] = "9";
        p[18] = "1";
        p[19] = "25";
        std::string list;
        for (std::size_t k = 0; k < attrs.size(); ++k)
            list += (k ? "," : "") +
                    ("{{0,{0,{0," +
                     nameBlock(mg(attr0 + static_cast<int>(k)), attrs[k].name, attrs[k].name) +
                     ",{\"Pattern\"," + attrs[k].pattern + "}}}}}");
        config.emplace_back(
            mg(cat), rawDeflate(objectText(props(p) + ",1,{cf4abea7-37b2-11d4-940f-008048da11f9," +
                                           std::to_string(attrs.size()) + "," + list + "}")));
    }
    FileBuilder b(spec.fmt);
    fileTable(b, "CONFIG", config);

    std::string dbnames = "{" + mg(cat) + ",\"Reference\",1},{" + mg(chrc) + ",\"Chrc\",2},{" +
                          mg(acc) + ",\"Acc\",3},{" + mg(ck) + ",\"CKinds\",4},{" + mg(node) +
                          ",\"Node\",5},{" + mg(bpr) + ",\"BPr\",6},{" + mg(task) + ",\"Task\",7}";
    for (std::size_t k = 0; k < attrs.size(); ++k)
        dbnames +=
            ",{" + mg(attr0 + static_cast<int>(k)) + ",\"Fld\"," + std::to_string(10 + k) + "}";
    fileTable(b, "PARAMS",
              {{"DBNames", rawDeflate("\xEF\xBB\xBF{3,{" + std::to_string(7 + attrs.size()) + "," +
                                      dbnames + "}}")}});

    // One element in each class's table.
    const std::vector<Col> coded{
        {"_IDRREF", "B", 16}, {"_CODE", "NVC", 9}, {"_DESCRIPTION", "NVC", 25}};
    // The tables with just a reference, a code and a description differ only in name and content.
    // The lengths 9 and 25 repeat those in coded and have to change together with them.
    auto codedTable = [&](const std::string& name, int element, const std::string& code,
                          const std::string& description) {
        FileBuilder::TableSpec t;
        t.name = name;
        t.fields = fieldsOf(coded);
        t.recordLength = lengthOf(coded);
        t.records.push_back(guidBytes(eg(element)) + nvc(code, 9) + nvc(description, 25));
        b.table(t);
    };
    codedTable("_Chrc2", chrc, "000000001", "Цвет");
    codedTable("_Acc3", acc, "01", "Основные средства");
    codedTable("_CKinds4", ck, "000000001", "Оклад по дням");
    codedTable("_Node5", node, "ЦБ", "Центральный");
    {
        // A business process has a date and a number where the others have a code and a
        // description.
        const std::vector<Col> cols{
            {"_IDRREF", "B", 16}, {"_DATE_TIME", "DT"}, {"_NUMBER", "NVC", 9}};
        FileBuilder::TableSpec t;
        t.name = "_BPr6";
        t.fields = fieldsOf(cols);
        t.recordLength = lengthOf(cols);
        t.records.push_back(guidBytes(eg(bpr)) + date(2024, 3, 5, 10) + nvc("000000007", 9));
        b.table(t);
    }
    {
        const std::vector<Col> cols{{"_IDRREF", "B", 16},
                                    {"_DATE_TIME", "DT"},
                                    {"_NUMBER", "NVC", 9},
                                    {"_NAME", "NVC", 25}};
        FileBuilder::TableSpec t;
        t.name = "_Task7";
        t.fields = fieldsOf(cols);
        t.recordLength = lengthOf(cols);
        t.records.push_back(guidBytes(eg(task)) + date(2024, 3, 6) + nvc("000000008", 9) +
                            nvc("Проверить", 25));
        b.table(t);
    }

    // The catalog's table.
    std::vector<Col> cols{{"_IDRREF", "B", 16},
                          {"_MARKED", "L"},
                          {"_PREDEFINEDID", "B", 16},
                          {"_CODE", "NVC", 9},
                          {"_DESCRIPTION", "NVC", 25}};
    if (spec.owners == ClassesSpec::Owners::Chart)
        cols.push_back({"_OWNERIDRREF", "B", 16});
    if (spec.owners == ClassesSpec::Owners::ChartAndCatalog)
        cols.insert(
            cols.end(),
            {{"_OWNERID_TYPE", "B", 1}, {"_OWNERID_RTREF", "B", 4}, {"_OWNERID_RRREF", "B", 16}});
    // The first six attributes each have a single reference type, so one 16-byte column without a
    // type or table number is enough.
    for (int k : {10, 11, 12, 13, 14, 15})
        cols.push_back({"_FLD" + std::to_string(k) + "RREF", "B", 16});
    // The attribute that refers to the external table holds a number, the key of a row there, and
    // not a 16-byte reference.
    cols.push_back({"_FLD16", "N", 10, 0});
    cols.push_back({"_FLD17", "N", 10, 2});
    cols.insert(cols.end(),
                {{"_FLD18_TYPE", "B", 1}, {"_FLD18_RTREF", "B", 4}, {"_FLD18_RRREF", "B", 16}});
    cols.insert(cols.end(), {{"_FLD19_TYPE", "B", 1}, {"_FLD19_L", "L"}, {"_FLD19_S", "NVC", 10}});
    cols.push_back({"_FLD20RREF", "B", 16});
    cols.push_back({"_FLD21RREF", "B", 16});
    FileBuilder::TableSpec c;
    c.name = "_Reference1";
    c.fields = fieldsOf(cols);
    c.recordLength = lengthOf(cols);
    const std::string zero(16, '\0');
    // Element 1 has every attribute filled, element 2 has them empty or of another type, and
    // element 3, written only with missingTargets, refers to elements that do not exist. Values
    // are appended in the order of cols.
    for (int i : {1, 2, 3}) {
        if (i == 3 && !spec.missingTargets)
            break;
        if (i == 3) {
            std::string r = guidBytes(eg(cat + i)) + std::string(1, '\0') + zero + nvc("3", 9) +
                            nvc("Третий", 25);
            if (spec.owners == ClassesSpec::Owners::Chart)
                r += guidBytes(eg(chrc));
            if (spec.owners == ClassesSpec::Owners::ChartAndCatalog)
                r += "\x08" + std::string("\0\0\0\2", 4) + guidBytes(eg(chrc));
            // Numbers from 500 up are used for no element, so these references are well formed but
            // lead nowhere. The owner above is a real element.
            for (int g : {chrc, acc, ck, node, bpr, task})
                r += guidBytes(eg(500 + g));
            r += bcd("0", 10, 0) + bcd("0", 10, 2);
            // The table number is valid, _Reference1, and only the element is missing.
            r += "\x08" + std::string("\0\0\0\1", 4) + guidBytes(eg(500 + cat));
            r += std::string(1, '\x01') + std::string(1, '\0') + nvc("", 10);
            r += zero + zero;
            c.records.push_back(r);
            break;
        }
        const bool full = i == 1;
        std::string r = guidBytes(eg(cat + i)) + std::string(1, '\0') + zero +
                        nvc(std::to_string(i), 9) + nvc(full ? "Первый" : "Второй", 25);
        if (spec.owners == ClassesSpec::Owners::Chart)
            r += guidBytes(eg(chrc));
        // The table number picks the owner's class: 2 is _Chrc2 for element 1, and 1 is
        // _Reference1 for element 2, which is owned by element 1 of this same catalog.
        if (spec.owners == ClassesSpec::Owners::ChartAndCatalog)
            r += "\x08" + std::string(full ? "\0\0\0\2" : "\0\0\0\1", 4) +
                 guidBytes(full ? eg(chrc) : eg(cat + 1));
        for (int g : {chrc, acc, ck, node, bpr, task})
            r += full ? guidBytes(eg(g)) : zero;
        r += bcd(full ? "7" : "0", 10, 0);
        r += bcd(full ? "1234.5" : "0", 10, 2);
        // An empty composite value has type tag 1 and zeros in the other columns, not tag 8 with
        // an empty reference.
        r += full ? "\x08" + std::string("\0\0\0\2", 4) + guidBytes(eg(chrc))
                  : std::string(1, '\x01') + std::string(4, '\0') + zero;
        // One column set, two types: element 1 holds a string (tag 5) and element 2 the Boolean
        // true (tag 2), with the unused column left empty each time.
        r += full ? std::string(1, '\x05') + std::string(1, '\0') + nvc("красный", 10)
                  : std::string(1, '\x02') + std::string(1, '\1') + nvc("", 10);
        // The column of the unknown type holds a nonzero reference, so there is a value to show
        // although its type cannot be resolved.
        r += full ? guidBytes(eg(99)) : zero;
        r += full ? guidBytes(eg(acc)) : zero;
        c.records.push_back(r);
    }
    b.table(c);
    return b.bytes();
}

// Creates the directory if needed and replaces a file already there. The name 1Cv8.1CD is fixed,
// so each infobase needs a directory of its own.
void writeInfobase(const std::string& dir, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(std::filesystem::path(dir) / "1Cv8.1CD", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace parts {

std::string metaGuid(int n) {
    return mg(n);
}
std::string elementGuid(int n) {
    return eg(n);
}
// The namespace prefix is needed here and in the wrappers below: an unqualified call would find
// this same function and recurse without end.
std::string nameBlock(const std::string& guid, const std::string& name, const std::string& syn) {
    return onecd_test::nameBlock(guid, name, syn);
}
std::string props(std::vector<std::string> p) {
    return onecd_test::props(std::move(p));
}
std::string objectText(const std::string& p) {
    return onecd_test::objectText(p);
}
// Col in this namespace is a separate type, so the columns are copied field by field; a member
// added to one Col must be added to the other and copied here and in lengthOf.
std::string fieldsOf(const std::vector<Col>& cols) {
    std::vector<onecd_test::Col> c;
    for (const auto& x : cols)
        c.push_back({x.name, x.type, x.length, x.precision});
    return onecd_test::fieldsOf(c);
}
std::uint32_t lengthOf(const std::vector<Col>& cols) {
    std::vector<onecd_test::Col> c;
    for (const auto& x : cols)
        c.push_back({x.name, x.type, x.length, x.precision});
    return onecd_test::lengthOf(c);
}
// Takes no part numbers, so each file is written as part 0.
void fileTable(FileBuilder& b, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& files) {
    onecd_test::fileTable(b, name, files);
}

}  // namespace parts

}  // namespace onecd_test
