/*
 * Packs catalog elements one after another into a single byte string and decodes them again by
 * position, and finds a reference text's position by hash. The bytes carry no field names or
 * lengths of elements, so append, read, readPresentation and rows depend on the same field order
 * and the same attribute counts. A position plus one serves as the id on both sides, which leaves
 * 0 for the empty reference. The reference index is built after the texts are appended, and
 * lookups come after that.
 */
#include "enterprise/store/json/ElementTable.h"

#include <cstring>
#include <functional>
#include <new>

namespace enterprise {

namespace {

// index and find must share this hash, since a lookup retraces the path by which the text was
// placed.
std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// Value tags in the encoded bytes.
enum Tag : std::uint8_t {
    kUndefined,
    kNull,
    kFalse,
    kTrue,
    kDecimal,
    kDate,
    kString,
    kRef,
    kBinary,
    kStorage
};

// Writes seven bits a byte, lowest first, with the top bit set on all but the last byte. 300
// becomes AC 02, and values below 128 take one byte.
void putCount(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Moves p past the count, so that successive calls read successive fields.
std::uint64_t getCount(const char*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

void putText(std::string& out, std::string_view s) {
    putCount(out, s.size());
    out.append(s);
}

// The result points into the encoded bytes and is not a copy, so it must be used or copied before
// those bytes change.
std::string_view getText(const char*& p) {
    const auto n = static_cast<std::size_t>(getCount(p));
    std::string_view s(p, n);
    p += n;
    return s;
}

void put(std::string& out, const Value& v) {
    struct Put {
        std::string& out;
        void operator()(Undefined) { out.push_back(kUndefined); }
        void operator()(NullValue) { out.push_back(kNull); }
        void operator()(bool b) { out.push_back(b ? kTrue : kFalse); }
        void operator()(const automation::Decimal& d) {
            out.push_back(kDecimal);
            putText(out, d.toString());
        }
        void operator()(const automation::DateTime& d) {
            out.push_back(kDate);
            // The year does not fit in one byte, so it goes as a count; the other parts take a
            // byte each.
            putCount(out, static_cast<std::uint64_t>(d.year));
            for (int part : {d.month, d.day, d.hour, d.minute, d.second})
                out.push_back(static_cast<char>(part));
        }
        void operator()(const std::string& s) {
            out.push_back(kString);
            putText(out, s);
        }
        void operator()(const RefValue& r) {
            out.push_back(kRef);
            out.push_back(static_cast<char>(r.kind));
            out.push_back(static_cast<char>(r.objectClass));
            // Shifted by one so that an unknown index, -1, is stored as 0 in one byte; cast
            // directly it would become a huge count of ten bytes. get subtracts the one again.
            putCount(out, static_cast<std::uint64_t>(r.meta + 1));
            putCount(out, r.id);
        }
        void operator()(const BinaryValue& b) {
            out.push_back(b.valueStorage ? kStorage : kBinary);
            putText(out, b.bytes);
        }
    };
    std::visit(Put{out}, v);
}

// Decodes one value into `v`, reusing a string it already holds.
void get(const char*& p, Value& v) {
    const auto tag = static_cast<std::uint8_t>(*p++);
    switch (tag) {
        case kUndefined:
            v = Undefined{};
            return;
        case kNull:
            v = NullValue{};
            return;
        case kFalse:
        case kTrue:
            v = tag == kTrue;
            return;
        case kDecimal:
            v = automation::Decimal::parse(getText(p)).value_or(automation::Decimal());
            return;
        case kDate: {
            automation::DateTime d;
            d.year = static_cast<int>(getCount(p));
            for (int* part : {&d.month, &d.day, &d.hour, &d.minute, &d.second})
                // NOLINTNEXTLINE(bugprone-signed-char-misuse): the parts are written signed
                *part = static_cast<signed char>(*p++);
            v = d;
            return;
        }
        case kString: {
            const std::string_view s = getText(p);
            if (auto* held = std::get_if<std::string>(&v))
                held->assign(s);
            else
                v = std::string(s);
            return;
        }
        case kRef: {
            RefValue r;
            r.kind = static_cast<RefValue::Kind>(*p++);
            r.objectClass = static_cast<ObjectClass>(*p++);
            r.meta = static_cast<int>(getCount(p)) - 1;
            r.id = getCount(p);
            v = r;
            return;
        }
        // Takes both binary tags, which share one layout; the tag alone tells a value storage from
        // plain binary data.
        default: {
            BinaryValue b;
            b.valueStorage = tag == kStorage;
            b.bytes = std::string(getText(p));
            v = std::move(b);
            return;
        }
    }
}

// An encoded value does not say how long it is as a whole, so passing over it means decoding it.
void skip(const char*& p) {
    Value v;
    get(p, v);
}

}  // namespace

// A slot holds the position plus one in its low half and the high half of the text's hash
// in its high one, so that most probes never reach the texts.
std::size_t RefTable::index() {
    const std::size_t n = size();
    std::size_t slots = 16;
    // A power of two lets a mask replace the remainder, and at least twice as many slots as texts
    // means a probe always meets a free one. For 20 texts the size goes 16, 32, 64.
    while (slots < 2 * n)
        slots *= 2;
    slots_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view text = (*this)[k];
        const std::uint64_t h = hashOf(text);
        const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            if (slots_[s] == 0) {
                // Adding one keeps a taken slot from ever being 0, the mark of a free one. The
                // position plus one must fit in the low 32 bits, or it would run into the hash
                // tag.
                slots_[s] = tag | (k + 1);
                break;
            }
            // Equal tags only suggest a match, so the texts decide. On a duplicate the work stops
            // here, with only the texts before k indexed.
            if ((slots_[s] & 0xFFFFFFFF00000000ull) == tag &&
                (*this)[(slots_[s] & 0xFFFFFFFFu) - 1] == text)
                return k;
        }
    }
    return n;
}

ElementId RefTable::find(std::string_view text) const {
    // Before index has run there are no slots, and the mask below would be meaningless.
    if (slots_.empty())
        return kEmptyRef;
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t h = hashOf(text);
    const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
    // A free slot ends the search: index would have put the text there at the latest, and slots
    // are never freed singly.
    for (std::size_t s = h & mask; slots_[s] != 0; s = (s + 1) & mask)
        if ((slots_[s] & 0xFFFFFFFF00000000ull) == tag &&
            (*this)[(slots_[s] & 0xFFFFFFFFu) - 1] == text)
            return slots_[s] & 0xFFFFFFFFu;
    return kEmptyRef;
}

void ElementTable::append(const ElementData& d, const std::vector<std::vector<TabularRow>>& rows) {
    Record r{};
    // An offset rather than a pointer, because the string may move as it grows.
    r.at = bytes_.size();
    r.parent = static_cast<std::uint32_t>(d.parent);
    r.flags = static_cast<std::uint8_t>((d.isGroup ? kGroup : 0) | (d.deletionMark ? kDeleted : 0) |
                                        (d.predefined ? kPredefined : 0));
    // Code and description come first so that readPresentation can stop after them.
    put(bytes_, d.code);
    putText(bytes_, d.description);
    put(bytes_, d.owner);
    // No count is written, so there must be exactly as many attributes as the table was
    // constructed with; otherwise read would take the following bytes for the wrong fields.
    for (const auto& v : d.attributes)
        put(bytes_, v);
    bool anyRows = false;
    for (const auto& section : rows)
        anyRows = anyRows || !section.empty();
    // An element whose sections are all empty stores nothing for them, and the missing flag tells
    // rows so.
    if (anyRows) {
        r.flags |= kRows;
        if (bytes_.size() - r.at > 0xFFFFFFFFu)  // where the rows start is 32 bits wide
            throw std::bad_alloc();
        r.rowsAt = static_cast<std::uint32_t>(bytes_.size() - r.at);
        // Once any section has rows, each one gets a count, even 0, so that rows can step over it.
        // The values of a row follow without a count and must match the section's attribute count.
        for (const auto& section : rows) {
            putCount(bytes_, section.size());
            for (const auto& row : section)
                for (const auto& v : row.values)
                    put(bytes_, v);
        }
    }
    records_.push_back(r);
}

void ElementTable::readPresentation(std::size_t k, Value& code, std::string& description) const {
    const char* p = bytes_.data() + records_[k].at;
    get(p, code);
    description.assign(getText(p));
}

void ElementTable::read(std::size_t k, ElementData& out) const {
    const Record& r = records_[k];
    const char* p = bytes_.data() + r.at;
    out.id = k + 1;
    get(p, out.code);
    out.description.assign(getText(p));
    out.parent = r.parent;
    Value owner;
    get(p, owner);
    // append always encodes the owner as a reference, even an empty one, so this alternative is
    // the one held.
    out.owner = std::get<RefValue>(owner);
    out.isGroup = r.flags & kGroup;
    out.deletionMark = r.flags & kDeleted;
    out.predefined = r.flags & kPredefined;
    // Values left from the element read before stay in place, which lets get reuse their strings.
    out.attributes.resize(attributes_);
    for (auto& v : out.attributes)
        get(p, v);
}

std::vector<TabularRow> ElementTable::rows(std::size_t k, std::size_t section) const {
    const Record& r = records_[k];
    if (!(r.flags & kRows) || section >= sectionAttributes_.size())
        return {};
    const char* p = bytes_.data() + r.at + r.rowsAt;
    // Sections have no offsets of their own, so the earlier ones are walked through. If section 0
    // has 4 rows of 2 attributes, 8 values are skipped to reach section 1.
    for (std::size_t s = 0; s < section; ++s) {
        const auto n = getCount(p);
        for (std::uint64_t i = 0; i < n * sectionAttributes_[s]; ++i)
            skip(p);
    }
    // p now stands at the wanted section's row count, which sizes the result before its values are
    // decoded.
    std::vector<TabularRow> out(static_cast<std::size_t>(getCount(p)));
    for (auto& row : out) {
        row.values.resize(sectionAttributes_[section]);
        for (auto& v : row.values)
            get(p, v);
    }
    return out;
}

}  // namespace enterprise
