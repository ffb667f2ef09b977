/*
 * Reads database tables as catalog elements, tabular sections, document headers and objects of
 * other classes, and turns stored 16-byte references into element numbers, which are row numbers
 * of the target table. The constructor only maps table numbers to metadata; a table is opened and
 * its columns checked at first use, and the resulting state is kept for later calls. Reference
 * indexes, selection orders and section indexes are likewise built once, by a pass over the table.
 * Some media read any row on request, others only keep what a pass has read, so for the latter the
 * pass has to come before single rows are read.
 */
#include "enterprise/store/v8/TableStore.h"

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>

#include "automation/AutomationError.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/ObjectClasses.h"
#include "enterprise/store/SelectionOrder.h"

namespace enterprise::v8 {

namespace {

// Element numbers are 32-bit in the indexes and orders; 0 is the empty reference.
constexpr std::uint64_t kMaxRows = 0xFFFFFFFEull;

// The element number of a reference in a sorted (reference, number) index; the empty
// reference when no row has it: a reference to a missing row reads as the empty one.
ElementId lookup(const std::vector<std::pair<Guid, std::uint32_t>>& index, const Guid& g) {
    // Row numbers start above 0, so the pair (g, 0) sorts ahead of the real entries for g and the
    // search lands on the first of them. The index must already be sorted by the same comparison.
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(g, std::uint32_t(0)),
                               GuidIndexLess{});
    if (it != index.end() && it->first == g)
        return it->second;
    return kEmptyRef;
}

bool isText(ColumnKind k) {
    return k == ColumnKind::String || k == ColumnKind::Text;
}

// The parents of a catalog's elements in the order of a pass: numbers into the distinct
// parents met while they are few (most catalogs: a few groups over many elements), else the
// references themselves, which is no more than they took before.
class Parents {
public:
    // Elements must be added in pass order, one call each, since positions() answers by that
    // order. The elements argument is an estimate of the total; it sizes the first reservation and
    // sets the point where the compact form is given up.
    void add(const Guid& parent, std::size_t elements) {
        if (index_.empty() && !many_)
            index_.reserve(elements);
        if (many_) {
            all_.push_back(parent);
            return;
        }
        // A top-level element gets a marker number and never enters distinct_, so catalogs without
        // groups stay in the compact form.
        if (isZeroGuid(parent)) {
            index_.push_back(kNoParent);
            return;
        }
        // A small cache in front of the hash map, one slot per hash value. Masking works as a
        // modulo because the size, 4096, is a power of two. Neighbouring elements often share a
        // parent and then skip the map.
        Memo& memo = memo_[hash(parent) & (memo_.size() - 1)];
        // Two parents that fall into one slot just replace each other; the full reference is
        // compared, and numbers_ still holds the number given at first sight, so a collision costs
        // time and not correctness.
        if (!memo.used || memo.ref != parent) {
            // The number is the size of distinct_ before the push, so parent number n is found at
            // distinct_[n].
            auto [it, added] = numbers_.try_emplace(parent, std::uint32_t(distinct_.size()));
            if (added)
                distinct_.push_back(parent);
            memo = {parent, it->second, true};
        }
        // The element goes in before the threshold test, so spill() copies it too. With 100
        // elements, 20 distinct parents give 20 * 5 = 100 and stay; the 21st gives 105 and
        // switches to whole references.
        index_.push_back(memo.number);
        // A distinct parent costs some 80 bytes here, an element 16 kept as it is.
        if (distinct_.size() * 5 > elements)
            spill();
    }
    // Per element, the position `positionOf` gives its parent (asked once a parent).
    template <typename PositionOf>
    std::vector<std::uint32_t> positions(PositionOf positionOf) const {
        std::vector<std::uint32_t> out;
        // After a spill positionOf runs for each element with a parent, repeats included; in the
        // compact form it runs once per distinct parent and the answers are shared through a
        // table.
        if (many_) {
            out.reserve(all_.size());
            for (const Guid& g : all_)
                out.push_back(isZeroGuid(g) ? SelectionOrder::kNone : positionOf(g));
            return out;
        }
        std::vector<std::uint32_t> of(distinct_.size());
        for (std::size_t d = 0; d < distinct_.size(); ++d)
            of[d] = positionOf(distinct_[d]);
        out.reserve(index_.size());
        for (std::uint32_t n : index_)
            out.push_back(n == kNoParent ? SelectionOrder::kNone : of[n]);
        return out;
    }

private:
    static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
    struct Memo {
        Guid ref{};
        std::uint32_t number = 0;
        bool used = false;
    };
    struct Hash {
        std::size_t operator()(const Guid& g) const { return static_cast<std::size_t>(hash(g)); }
    };
    static std::uint64_t hash(const Guid& g) {
        return (GuidIndexLess::word(g, 0) * 0x9E3779B97F4A7C15ull) ^ GuidIndexLess::word(g, 1);
    }
    // Converts to whole references in the same element order. distinct_ may be released only after
    // the loop, which still reads it. Swapping with empty vectors gives the memory back, which
    // clear() would not do.
    void spill() {
        all_.reserve(index_.capacity());
        for (std::uint32_t n : index_)
            all_.push_back(n == kNoParent ? Guid{} : distinct_[n]);
        std::vector<std::uint32_t>().swap(index_);
        std::vector<Guid>().swap(distinct_);
        numbers_ = {};
        many_ = true;
    }
    bool many_ = false;
    std::vector<std::uint32_t> index_;  // per element, into distinct_
    std::vector<Guid> distinct_;
    std::unordered_map<Guid, std::uint32_t, Hash> numbers_;
    std::array<Memo, 4096> memo_{};
    std::vector<Guid> all_;  // per element, once distinct parents are many
};

}  // namespace

// Enums alone do not require DBNames here: the answer is true only for catalogs, documents or
// objects of another class.
bool needsDbNames(const Configuration& c) {
    if (!c.catalogs.empty() || !c.documents.empty())
        return true;
    for (const auto& objects : c.objects)
        if (!objects.empty())
            return true;
    return false;
}

TableStore::TableStore(Opened opened)
    : medium_(std::move(opened.medium)),
      meta_(std::move(opened.meta)),
      names_(std::move(opened.names)) {
    for (std::size_t i = 0; i < meta_.catalogs.size(); ++i) {
        long long n = names_.find(meta_.catalogs[i].guid, "Reference");
        // An object without a number is merely left out of the map. The error comes later, from
        // tableFor, and only if its table is really needed.
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Catalog, static_cast<int>(i)};
    }
    for (std::size_t i = 0; i < meta_.enums.size(); ++i) {
        long long n = names_.find(meta_.enums[i].guid, "Enum");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Enum, static_cast<int>(i)};
        // Maps the binary form of a value's GUID to its zero-based place in the enum. A text that
        // does not parse is left out without shifting the others, because k still counts it.
        std::map<Guid, std::size_t> values;
        for (std::size_t k = 0; k < meta_.enums[i].values.size(); ++k)
            if (auto g = guidFromText(meta_.enums[i].values[k]))
                values[*g] = k;
        // Pushed even when empty, so that enumValues_ has the same indexes as meta_.enums.
        enumValues_.push_back(std::move(values));
    }
    for (std::size_t i = 0; i < meta_.documents.size(); ++i) {
        long long n = names_.find(meta_.documents[i].guid, "Document");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Document, static_cast<int>(i)};
    }
    for (const auto& row : objectClasses()) {
        const auto k = static_cast<std::size_t>(row.cls);
        const auto& infos = meta_.objects[k];
        // A class with an empty table token has no table, so its objects get no numbers. The
        // states are sized below all the same, which keeps objects_ indexed like meta_.objects.
        for (std::size_t i = 0; i < infos.size() && *row.tableToken; ++i) {
            long long n = names_.find(infos[i].guid, row.tableToken);
            if (n >= 0)
                byNumber_[n] = {RefValue::Kind::Object, static_cast<int>(i), row.cls};
        }
        objects_[k].resize(infos.size());
    }
    // The reverse map, from target to table number, which missingId needs. The class is part of
    // the key only for Object targets; for other kinds -1 stands in its place.
    for (const auto& [n, t] : byNumber_)
        numberOf_[{static_cast<int>(t.kind), t.kind == RefValue::Kind::Object ? int(t.cls) : -1,
                   t.meta}] = static_cast<std::uint32_t>(n);
    // Empty states: one without a table means not opened yet.
    catalogs_.resize(meta_.configuration.catalogs.size());
    documents_.resize(meta_.configuration.documents.size());
}

TableStore::~TableStore() = default;

// ---- the generic table reader ----

std::unique_ptr<MediumTable> TableStore::tableFor(const std::string& token, const std::string& guid,
                                                  const std::string& prefix,
                                                  const std::string& what, std::string& nameOut) {
    // The table name is the prefix followed by the DBNames number, so number 57 with prefix
    // "_Reference" gives "_Reference57". The caller gets that name in nameOut, as names of
    // dependent tables and columns are built from it.
    long long n = names_.find(guid, token);
    if (n < 0)
        medium_->fail("в DBNames нет записи " + token + " для: " + what);
    nameOut = prefix + std::to_string(n);
    auto t = medium_->table(nameOut);
    if (!t)
        medium_->fail("DBNames называет для «" + what + "» таблицу " + nameOut +
                      ", которой нет в базе");
    // Bounds up to 0xFFFFFFFF pass. The passes still compare each row number with kMaxRows before
    // narrowing it to 32 bits, since 0xFFFFFFFF itself would not be accepted.
    if (t->bound() > kMaxRows + 1)
        medium_->fail("в таблице " + t->name() + " больше записей, чем нумерует Tarnel");
    return t;
}

// Returns the column number that the Row accessors take, or -1 when the column is absent. Callers
// decide whether absence is an error, but a column that exists with the wrong type always fails.
int TableStore::typed(MediumTable& t, const char* col, ColumnKind kind, bool guid) {
    auto c = t.column(col);
    if (!c)
        return -1;
    if (c->kind != kind)
        medium_->fail("таблица " + t.name() + ": неожиданный тип поля " + col);
    // A length of 0 is let through, as not every column comes with one.
    if (guid && c->length && c->length != 16)
        medium_->fail("таблица " + t.name() + ": поле " + col + " не длиной 16 байт");
    return t.use(col);
}

// Finds which of three layouts holds the attribute. For number 12 it tries a plain column _Fld12,
// then a reference _Fld12RRef, and last a composite value split over _Fld12_TYPE and its
// companions. The result is tied to this table, because it stores the table's column numbers.
ValueColumns TableStore::columnsFor(MediumTable& t, const std::string& guid, const AttributeMeta& a,
                                    const std::string& what) {
    ValueColumns v;
    long long n = names_.find(guid, "Fld");
    if (n < 0)
        medium_->fail("в DBNames нет записи Fld для: " + what);
    const std::string base = "_Fld" + std::to_string(n);
    // For a reference column this is the only source of the target; a composite value uses it only
    // when it has no type-number column of its own.
    v.target = singleRefTarget(meta_.configuration, a.type);
    for (const auto& type : a.type.types) {
        if (type.kind == TypeRef::Kind::ValueStorage)
            v.valueStorage = true;
        if (type.kind == TypeRef::Kind::Binary)
            v.binary = true;
        // A negative declared length is treated as 0. If the type lists several strings, the last
        // one sets the length.
        if (type.kind == TypeRef::Kind::String)
            v.chars = std::max(type.length, 0);
    }
    if (auto c = t.column(base)) {
        v.single = t.use(base);
        v.column = *c;
        return v;
    }
    if (auto c = t.column(base + "RRef")) {
        if (c->kind != ColumnKind::Binary || (c->length && c->length != 16))
            medium_->fail("таблица " + t.name() + ": поле " + base +
                          "RRef не является 16-байтовой ссылкой");
        v.single = t.use(base + "RRef");
        v.column = *c;
        v.ref = true;
        return v;
    }
    v.composite = true;
    // A missing part gives -1 and is accepted: a composite column has only the parts its types
    // need. A part that exists must have the expected kind and, where both are known, the expected
    // length.
    auto part = [&](const char* suffix, ColumnKind kind, int length) {
        const std::string col = base + suffix;
        auto c = t.column(col);
        if (!c)
            return -1;
        if (c->kind != kind || (length && c->length && c->length != length))
            medium_->fail("таблица " + t.name() + ": неожиданный тип поля " + col);
        return t.use(col);
    };
    if (!t.column(base + "_TYPE"))
        medium_->fail("в таблице " + t.name() + " нет поля " + base + " для: " + what);
    v.type = part("_TYPE", ColumnKind::Binary, 1);
    v.l = part("_L", ColumnKind::Boolean, 0);
    v.n = part("_N", ColumnKind::Number, 0);
    v.t = part("_T", ColumnKind::Date, 0);
    // Handled apart from the other parts because two column kinds, String and Text, are both
    // acceptable.
    if (auto c = t.column(base + "_S")) {
        if (!isText(c->kind))
            medium_->fail("таблица " + t.name() + ": неожиданный тип поля " + base + "_S");
        v.s = t.use(base + "_S");
    }
    v.rt = part("_RTRef", ColumnKind::Binary, 4);
    v.rr = part("_RRRef", ColumnKind::Binary, 16);
    return v;
}

void TableStore::checkLength(const Row& r, int col, const std::string& s, int chars) {
    // Counted in UTF-16 units, as the platform counts a string's length.
    std::size_t units = 0;
    // Continuation bytes, 10xxxxxx, add nothing; a lead byte of F0 or above starts a character
    // outside the basic plane and adds 2. The bytes 61 D1 8F F0 9F 98 80 therefore count as 1 + 1
    // + 2 = 4 units.
    for (unsigned char c : s)
        units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    if (units > static_cast<std::size_t>(chars))
        r.fail(col, "строка длиной " + std::to_string(units) + " длиннее объявленных " +
                        std::to_string(chars) + " символов");
}

Guid TableStore::ownRef(RowId id, const Row& r, int idCol) {
    Guid g = r.guid(idCol);
    // A row without its own reference is no row 1C writes: a zeroed page, or bytes that
    // are not a record of this table. Read on, it would stand for elements that never were.
    if (isZeroGuid(g))
        r.fail(idCol, "запись " + std::to_string(id) + " без ссылки: база повреждена");
    return g;
}

namespace {

// Why bytes stored as a value storage are not one; "" when they are (or hold nothing). 1C
// writes a value storage as 01 01 (plain) or 02 01 (deflated) and the value, or keeps it
// apart from the row behind a STORHDR record, whose bytes are not the value.
std::string storageFault(std::string_view b) {
    // Empty bytes count as a storage that holds nothing. Otherwise the first two bytes decide, and
    // the content behind them is not examined.
    if (b.empty() || (b.size() >= 2 && (b[0] == 1 || b[0] == 2) && b[1] == 1))
        return {};
    // The length 8 is given explicitly because the marker ends in a zero byte, at which a plain
    // literal would be cut short.
    if (b.substr(0, 8) == std::string_view("STORHDR\0", 8))
        return "значение хранилища вынесено из записи (STORHDR): такие Tarnel не читает";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string head;
    // Shows at most four leading bytes in hex, so bytes 50 4B 03 04 appear in the message as "50
    // 4b 03 04".
    for (std::size_t i = 0; i < b.size() && i < 4; ++i) {
        const auto u = static_cast<unsigned char>(b[i]);
        head += (i ? " " : "") + std::string{kHex[u >> 4], kHex[u & 15]};
    }
    return "байты не хранилище значения 1С (начинаются с " + head + ")";
}

// A value storage or binary data as the row keeps it. Bytes that cannot be read, or are no
// value storage, leave the element readable: the value fails where its bytes are asked for.
BinaryValue storedBytes(const Row& r, int c, bool valueStorage) {
    BinaryValue b;
    b.valueStorage = valueStorage;
    try {
        // Only AutomationError is turned into a stored fault; other exceptions leave the function
        // and stop the read.
        b.bytes = r.bytes(c);
    } catch (const automation::AutomationError& e) {
        b.fault = e.text();
        return b;
    }
    if (!valueStorage)
        return b;
    // fail() is called just for the text it composes and is caught at once. The bytes stay in the
    // value beside the fault.
    if (std::string why = storageFault(b.bytes); !why.empty()) {
        try {
            r.fail(c, why);  // the text with the table, the row and the column
        } catch (const automation::AutomationError& e) {
            b.fault = e.text();
        }
    }
    return b;
}

}  // namespace

// Column numbers in v must come from the table that r belongs to. Single columns are decided by
// their kind, composite ones by the tag byte in _TYPE. A database NULL becomes NullValue, while a
// value with no usable type or part becomes Undefined.
Value TableStore::readValue(const Row& r, const ValueColumns& v) {
    if (!v.composite) {
        const int c = v.single;
        if (r.isNull(c))
            return NullValue{};
        if (v.ref) {
            if (v.target.meta < 0)
                return Undefined{};  // a reference to an object class Tarnel does not model
            return makeRef(v.target, r.guid(c));
        }
        switch (v.column.kind) {
            case ColumnKind::Boolean:
                return r.boolean(c);
            case ColumnKind::Number:
                return r.number(c);
            case ColumnKind::Integer:
                // Integers are widened to Decimal, so both numeric column kinds yield the same
                // value type.
                return automation::Decimal::fromInt(r.integer(c));
            case ColumnKind::Date:
                return r.date(c);
            case ColumnKind::String:
            case ColumnKind::Text:
                // The declared length goes along with the read; columns of kind Other are read
                // below without one.
                return text(r, c, v.chars);
            case ColumnKind::Other:
                return r.string(c);
            case ColumnKind::Blob:
                return storedBytes(r, c, v.valueStorage);
            case ColumnKind::Binary: {
                // Bytes in the row: a value storage or binary data as bytes, else 16 bytes
                // are a unique identifier, shown as one.
                if (v.valueStorage || v.binary)
                    return storedBytes(r, c, v.valueStorage);
                // The length decides: exactly 16 bytes become GUID text, anything else is kept as
                // plain binary data.
                std::string b = r.bytes(c);
                if (b.size() != 16)
                    return BinaryValue{false, std::move(b), {}};
                Guid g;
                std::copy(b.begin(), b.end(), g.begin());
                return guidText(g);
            }
        }
        return Undefined{};
    }
    if (r.isNull(v.type))
        return NullValue{};
    const std::string tag = r.bytes(v.type);
    if (tag.size() != 1)
        r.fail(v.type, "тип составного значения не из одного байта");
    // Covers both a part the table does not have and a part that is NULL in this row. Either way
    // the switch falls through to Undefined.
    auto present = [&](int col) { return col >= 0 && !r.isNull(col); };
    // The tag names the part that carries the value: 2 boolean, 3 number, 4 date, 5 string, 8
    // reference. Other tags give Undefined without failing.
    switch (static_cast<unsigned char>(tag[0])) {
        case 0x02:
            if (present(v.l))
                return r.boolean(v.l);
            break;
        case 0x03:
            if (present(v.n))
                return r.number(v.n);
            break;
        case 0x04:
            if (present(v.t))
                return r.date(v.t);
            break;
        case 0x05:
            if (present(v.s))
                return text(r, v.s, v.chars);
            break;
        case 0x08:
            if (v.rr >= 0) {
                RefTarget target = v.target;
                // The row's own type number takes precedence over the declared target. Without
                // that column the attribute can refer to one type only, and v.target applies.
                if (v.rt >= 0) {
                    const std::string rt = r.bytes(v.rt);
                    if (rt.size() != 4)
                        r.fail(v.rt, "номер типа ссылки не из четырёх байт");
                    // The four bytes are a table number with the high byte first: 00 00 00 39 is
                    // 57, looked up in the map the constructor built.
                    target = byNumber(
                        readU32BigEndian(reinterpret_cast<const std::uint8_t*>(rt.data())));
                }
                // The number belongs to no object in the metadata, so there is nothing to refer
                // to.
                if (target.meta < 0)
                    return Undefined{};
                return makeRef(target, r.guid(v.rr));
            }
            break;
        default:
            break;
    }
    return Undefined{};
}

// ---- references ----

void TableStore::indexRefs(MediumTable& t, int idCol,
                           std::vector<std::pair<Guid, std::uint32_t>>& index) {
    // Starts afresh, because an earlier pass that was interrupted may have left entries behind.
    index.clear();
    t.scanKeys(idCol, [&](RowId id, const Guid& g) {
        checkLoadCancelled();
        if (id > kMaxRows)
            medium_->fail("в таблице " + t.name() + " больше записей, чем нумерует Tarnel");
        index.emplace_back(g, static_cast<std::uint32_t>(id));
    });
    // lookup() searches by halves, so the index is usable only after this sort.
    sortGuidIndex(index);
}

TableStore::KeyedState& TableStore::indexed(KeyedState& k) {
    // The flag is set only after the pass has finished. If the pass throws, the next call repeats
    // it.
    if (!k.refsIndexed) {
        indexRefs(*k.table, k.id, k.byGuid);
        k.refsIndexed = true;
    }
    return k;
}

// Call this before reading single rows of a document or object table. Where the medium cannot
// fetch a row on request, the index pass is made first; otherwise no pass is spent on it.
TableStore::KeyedState& TableStore::readable(KeyedState& k) {
    return medium_->readsAnyRow() ? k : indexed(k);
}

// Gives the element number for a reference, or kEmptyRef when it is zero, unknown or aimed at a
// negative meta. It does not tell a missing row from an empty reference; makeRef adds that
// distinction.
ElementId TableStore::resolve(RefValue::Kind kind, int meta, const Guid& g) {
    if (meta < 0 || isZeroGuid(g))
        return kEmptyRef;
    switch (kind) {
        case RefValue::Kind::Catalog: {
            auto& st = open(meta);
            if (!st.refsIndexed) {
                // A medium that keeps rows only as a pass reads them takes the whole pass now.
                if (medium_->readsAnyRow()) {
                    // Only the references are read here, which is cheaper than ordering the whole
                    // catalog. order() may later rebuild the same index in its own pass.
                    indexRefs(*st.table, st.id, st.byGuid);
                    st.refsIndexed = true;
                } else {
                    order(meta, st);
                }
            }
            return lookup(st.byGuid, g);
        }
        case RefValue::Kind::Enum: {
            const auto& values = enumValues_[static_cast<std::size_t>(meta)];
            auto it = values.find(g);
            // Enum values are numbered from 1 because 0 is the empty reference: the value at
            // position 0 gets number 1.
            return it == values.end() ? kEmptyRef : it->second + 1;
        }
        case RefValue::Kind::Document:
            return lookup(indexed(openDocument(meta)).byGuid, g);
        case RefValue::Kind::Object:
            break;  // through makeRef, which knows the class
    }
    return kEmptyRef;
}

RefValue TableStore::makeRef(const RefTarget& target, const Guid& g) {
    // Starts as an empty reference that already carries its type, so a zero GUID still yields an
    // empty reference of the right kind.
    RefValue ref{target.kind, target.meta, kEmptyRef, target.cls};
    if (target.kind != RefValue::Kind::Object)
        ref.id = resolve(target.kind, target.meta, g);
    else if (target.meta >= 0 && !isZeroGuid(g))
        ref.id = lookup(indexed(openObject(target.cls, target.meta)).byGuid, g);
    // A reference to a row that is gone is no empty reference: 1C shows it as not found.
    if (ref.id == kEmptyRef && target.meta >= 0 && !isZeroGuid(g))
        ref.id = missingId(target, g);
    return ref;
}

// Gives a reference without a row a number of its own, marked by kMissingRefBit. The same target
// and GUID get the same number each time, so two such references compare equal. The third distinct
// one gets the bit combined with index 2.
ElementId TableStore::missingId(const RefTarget& target, const Guid& g) {
    const auto n =
        numberOf_.find({static_cast<int>(target.kind),
                        target.kind == RefValue::Kind::Object ? int(target.cls) : -1, target.meta});
    // Without a table number the reference cannot be described later, so it falls back to the
    // empty one.
    if (n == numberOf_.end())
        return kEmptyRef;
    const auto [it, added] =
        missingIds_.try_emplace({n->second, g}, kMissingRefBit | ElementId(missing_.size()));
    // The number handed out above was the size of missing_, so this push must happen for new
    // entries and for no others, or later numbers would point at the wrong record.
    if (added)
        missing_.push_back({n->second, g});
    return it->second;
}

// The inverse of missingId: strips the marker bit and uses the rest as an index. Numbers without
// the bit or beyond the list give nullopt.
std::optional<MissingRef> TableStore::missingRef(ElementId id) {
    if (!isMissingRef(id) || (id & ~kMissingRefBit) >= missing_.size())
        return std::nullopt;
    const auto& [number, g] = missing_[static_cast<std::size_t>(id & ~kMissingRefBit)];
    return MissingRef{number, std::string(g.begin(), g.end()), guidText(g)};
}

std::string TableStore::guidOf(const RefValue& ref) {
    // Empty and missing references, catalogs and documents as every store gives them.
    if (ref.meta < 0 || ref.id == kEmptyRef || isMissingRef(ref.id))
        return Store::guidOf(ref);
    switch (ref.kind) {
        case RefValue::Kind::Enum: {
            const auto& values = meta_.enums[static_cast<std::size_t>(ref.meta)].values;
            // Values are numbered from 1, so the last valid number equals the size. Number 0 was
            // handled above, which keeps ref.id - 1 from wrapping round.
            if (ref.id > values.size())
                return {};
            const auto g = guidFromText(values[ref.id - 1]);
            return g ? guidText(*g) : std::string();
        }
        case RefValue::Kind::Object: {
            const auto& states = objects_[static_cast<std::size_t>(ref.objectClass)];
            if (static_cast<std::size_t>(ref.meta) >= states.size() ||
                !*classRow(ref.objectClass).tableToken)
                return {};
            // The class and index are checked before this point because openObject indexes its
            // states unchecked.
            auto& o = readable(openObject(ref.objectClass, ref.meta));
            const Row* r = o.table->read(ref.id);
            return r ? guidText(r->guid(o.id)) : std::string();
        }
        default:
            return Store::guidOf(ref);
    }
}

// An unknown number gives a default target; callers test its meta before using it.
RefTarget TableStore::byNumber(std::uint32_t n) const {
    auto it = byNumber_.find(n);
    return it == byNumber_.end() ? RefTarget{} : it->second;
}

// ---- catalogs ----

TableStore::CatalogState& TableStore::open(int catalog) {
    auto& st = catalogs_[static_cast<std::size_t>(catalog)];
    if (st.table)
        return st;
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    const CatalogInfo& info = meta_.catalogs[static_cast<std::size_t>(catalog)];
    const std::string what = "справочник " + m.name;
    std::string name;
    CatalogState s;
    s.table = tableFor("Reference", info.guid, "_Reference", what, name);
    // Rows of a catalog an extension borrowed live in the "X1" table.
    if (auto borrowed = medium_->table(name + "X1"))
        s.table = std::move(borrowed);
    MediumTable& t = *s.table;
    // The reference column is the one column a catalog cannot do without. The columns after it are
    // optional and stay at -1 when absent.
    s.id = typed(t, "_IDRREF", ColumnKind::Binary, true);
    if (s.id < 0)
        medium_->fail("в таблице " + t.name() + " (" + what + ") нет поля _IDRREF");
    s.marked = typed(t, "_MARKED", ColumnKind::Boolean);
    s.predefinedId = typed(t, "_PREDEFINEDID", ColumnKind::Binary, true);
    s.isMetadata = typed(t, "_ISMETADATA", ColumnKind::Boolean);
    s.parent = typed(t, "_PARENTIDRREF", ColumnKind::Binary, true);
    s.folder = typed(t, "_FOLDER", ColumnKind::Boolean);
    // The owner comes either as this single reference, whose target is known from the metadata, or
    // as the pair _OWNERID_RTREF and _OWNERID_RRREF, where the row itself names the target table.
    s.owner = typed(t, "_OWNERIDRREF", ColumnKind::Binary, true);
    if (auto rt = t.column("_OWNERID_RTREF")) {
        if (rt->kind != ColumnKind::Binary || (rt->length && rt->length != 4))
            medium_->fail("таблица " + t.name() + ": поле _OWNERID_RTREF не длиной 4 байта");
        s.ownerRt = t.use("_OWNERID_RTREF");
    }
    s.ownerRr = typed(t, "_OWNERID_RRREF", ColumnKind::Binary, true);
    if (auto c = t.column("_CODE")) {
        if (c->kind != ColumnKind::Number && c->kind != ColumnKind::String)
            medium_->fail("таблица " + t.name() + ": неожиданный тип поля _CODE");
        // The stored column type, not the metadata, decides how codes are read; m.numericCode
        // matters only when there is no code column.
        s.numericCode = c->kind == ColumnKind::Number;
        s.code = t.use("_CODE");
        s.codeChars = std::max(m.codeLength, 0);
    }
    if (auto c = t.column("_DESCRIPTION")) {
        if (c->kind != ColumnKind::String)
            medium_->fail("таблица " + t.name() + ": неожиданный тип поля _DESCRIPTION");
        s.descr = t.use("_DESCRIPTION");
        s.descrChars = std::max(m.descriptionLength, 0);
    }
    s.ownerTarget = ownerRefTarget(meta_.configuration, m);
    // Attribute k of the configuration is paired with GUID k of the catalog info, so both lists
    // must have the same order and length. The order of s.attrs is also the order of the values in
    // an element.
    for (std::size_t k = 0; k < m.attributes.size(); ++k)
        s.attrs.push_back(columnsFor(t, info.attributes[k].guid, m.attributes[k],
                                     what + ", реквизит " + m.attributes[k].name));
    for (std::size_t k = 0; k < m.tabularSections.size(); ++k) {
        const auto& tsm = m.tabularSections[k];
        const auto& tsi = info.tabularSections[k];
        const std::string tsWhat = what + ", табличная часть " + tsm.name;
        std::string vtName;
        SectionState sec;
        // The section's name is built on the name from DBNames even when the rows were taken from
        // the X1 table: _Reference57 leads to _Reference57_VT followed by the section's number.
        sec.table = tableFor("VT", tsi.guid, name + "_VT", tsWhat, vtName);
        MediumTable& vt = *sec.table;
        const std::string ownerCol = name + "_IDRREF";
        auto owner = vt.column(ownerCol);
        if (!owner || owner->kind != ColumnKind::Binary || (owner->length && owner->length != 16))
            medium_->fail("в таблице " + vt.name() + " нет 16-байтового поля " + ownerCol);
        sec.owner = vt.use(ownerCol);
        long long ln = names_.find(tsi.guid, "LineNo");
        // The line number is used for sorting only. If it is absent or not a number, sec.line
        // keeps its initial value and the section still opens.
        if (ln >= 0) {
            const std::string lineCol = "_LineNo" + std::to_string(ln);
            if (auto c = vt.column(lineCol); c && c->kind == ColumnKind::Number)
                sec.line = vt.use(lineCol);
        }
        for (std::size_t q = 0; q < tsm.attributes.size(); ++q)
            sec.cols.push_back(columnsFor(vt, tsi.attributes[q].guid, tsm.attributes[q],
                                          tsWhat + ", реквизит " + tsm.attributes[q].name));
        s.sections.push_back(std::move(sec));
    }
    // A medium that keeps rows only as a pass reads them reads them now, in the pass that
    // orders them; given up half-way, nothing of it stays.
    if (!medium_->readsAnyRow())
        order(catalog, s);
    // order() above works on the local state and must not ask for this same catalog through open()
    // or resolve(), because until this assignment the catalog still counts as unopened.
    st = std::move(s);
    return st;
}

// Fills out from a row of this catalog's table. Attribute and owner references may open and index
// other tables on the way. The parent comes from parentOf when order() has run, otherwise from the
// row's own reference.
void TableStore::readElement(int catalog, CatalogState& s, const Row& r, ElementId id,
                             ElementData& out) {
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    out.id = id;
    // The GUID is kept with its bytes rearranged to the order of its text form, so it cannot be
    // compared directly with the stored references in byGuid.
    out.guid = guidInTextOrder(r.guid(s.id));
    if (s.code >= 0) {
        if (s.numericCode)
            out.code = r.isNull(s.code) ? automation::Decimal() : r.number(s.code);
        else
            out.code = text(r, s.code, s.codeChars);  // NULL reads as ""
    } else if (m.numericCode) {
        out.code = automation::Decimal();
    } else {
        out.code = std::string();
    }
    out.description = s.descr >= 0 ? text(r, s.descr, s.descrChars) : std::string();
    out.parent = kEmptyRef;
    // parentOf is indexed by row number and already has cycles broken, so this path agrees with
    // the hierarchical selection order.
    if (s.parent >= 0 && id < s.parentOf.size()) {
        out.parent = s.parentOf[id];
    } else if (s.parent >= 0) {
        // Without the order only an element that is its own parent is caught here; longer cycles
        // are not detected on this path.
        out.parent = resolve(RefValue::Kind::Catalog, catalog, r.guid(s.parent));
        if (out.parent == id)
            out.parent = kEmptyRef;
    }
    // The stored reference is the parent's own (the text is a permutation of its bytes).
    out.parentGuid = {};
    // parentRefs is in ascending row order, and an empty Guid is the lowest partner for rec, so
    // the search lands on the parent's entry. It spares a read of the parent's row. The row's own
    // reference is the fallback.
    if (out.parent != kEmptyRef && !isMissingRef(out.parent)) {
        const auto rec = static_cast<std::uint32_t>(out.parent);
        auto it =
            std::lower_bound(s.parentRefs.begin(), s.parentRefs.end(), std::make_pair(rec, Guid{}));
        if (it != s.parentRefs.end() && it->first == rec)
            out.parentGuid = it->second;
        else
            out.parentGuid = guidInTextOrder(r.guid(s.parent));
    }
    // A meta of -1 says that there is no owner, and it stays so when no owner column exists or the
    // type number is unusable.
    out.owner = RefValue{RefValue::Kind::Catalog, -1, kEmptyRef};
    if (s.owner >= 0) {
        out.owner = makeRef(s.ownerTarget, r.guid(s.owner));
    } else if (s.ownerRr >= 0 && s.ownerRt >= 0 && !r.isNull(s.ownerRt)) {
        const std::string rt = r.bytes(s.ownerRt);
        if (rt.size() == 4) {
            RefTarget target =
                byNumber(readU32BigEndian(reinterpret_cast<const std::uint8_t*>(rt.data())));
            // Only catalogs and objects of other classes are accepted as owners; a number that
            // leads elsewhere leaves the element without one.
            if (target.meta >= 0 &&
                (target.kind == RefValue::Kind::Catalog || target.kind == RefValue::Kind::Object))
                out.owner = makeRef(target, r.guid(s.ownerRr));
        }
    }
    // The stored flag is the other way round: false in _FOLDER marks a group and true an ordinary
    // element. A NULL or missing column means not a group.
    out.isGroup = s.folder >= 0 && !r.isNull(s.folder) && !r.boolean(s.folder);
    out.deletionMark = s.marked >= 0 && r.boolean(s.marked);
    // Either sign is enough: a non-zero _PREDEFINEDID or a true _ISMETADATA. A table need not have
    // both columns.
    out.predefined = (s.predefinedId >= 0 && !isZeroGuid(r.guid(s.predefinedId))) ||
                     (s.isMetadata >= 0 && r.boolean(s.isMetadata));
    // A cursor passes the same ElementData for one element after another, so the previous values
    // have to go first.
    out.attributes.clear();
    for (const auto& v : s.attrs)
        out.attributes.push_back(readValue(r, v));
}

bool TableStore::element(int catalog, ElementId id, ElementData& out) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size() || id == kEmptyRef ||
        isMissingRef(id))
        return false;
    auto& s = open(catalog);
    // Ordering first fills parentOf, so an element of a hierarchical catalog reports the same
    // parent here as in a selection. It costs a full pass on the first call and nothing
    // afterwards.
    if (meta_.configuration.catalogs[static_cast<std::size_t>(catalog)].hierarchical)
        order(catalog, s);
    const Row* r = s.table->read(id);
    if (!r)
        return false;
    readElement(catalog, s, *r, id, out);
    return true;
}

// Only a hint: it opens nothing and reads nothing into the result. The catalog index is not
// checked, so it must come from a caller that has already checked it.
void TableStore::prefetch(int catalog, ElementId id) {
    auto& s = catalogs_[static_cast<std::size_t>(catalog)];
    if (s.table)
        s.table->prefetch(id);
#if defined(__GNUC__) || defined(__clang__)
    if (id < s.parentOf.size())
        __builtin_prefetch(s.parentOf.data() + id);
#endif
}

std::string TableStore::referenceGuid(int catalog, ElementId id) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size() || id == kEmptyRef)
        return {};
    // A missing reference has no row to read; its GUID is remembered under its number instead.
    if (isMissingRef(id))
        return guidOf(RefValue{RefValue::Kind::Catalog, catalog, id});
    auto& s = open(catalog);
    const Row* r = s.table->read(id);
    if (!r)
        return {};
    return guidText(r->guid(s.id));
}

std::string TableStore::documentGuid(int document, ElementId id) {
    if (document < 0 || static_cast<std::size_t>(document) >= documents_.size() || id == kEmptyRef)
        return {};
    if (isMissingRef(id))
        return guidOf(RefValue{RefValue::Kind::Document, document, id});
    // Documents have no ordering pass, so readable() makes the index pass where the medium needs
    // one before a single read.
    auto& d = readable(openDocument(document));
    const Row* r = d.table->read(id);
    return r ? guidText(r->guid(d.id)) : std::string();
}

// Makes one pass over the table to collect keys, parents and references, then derives the flat
// order, the tree order and the parent of each row. Inside, elements go by position in the pass;
// these are translated to row numbers before they are stored. Once done, a second call returns at
// once.
void TableStore::order(int catalog, CatalogState& s) {
    if (s.ordered)
        return;
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    // Codes are the sort key only if the catalog is presented by code and the table has a code
    // column. Otherwise the description is used, and without that all keys are empty and the
    // references alone decide.
    const bool byCode = m.mainPresentation == MainPresentation::AsCode && s.code >= 0;
    const bool numeric = byCode && s.numericCode;
    const int keyCol = byCode ? s.code : s.descr;
    MediumTable& t = *s.table;
    SelectionOrder order;
    std::vector<std::uint32_t> recs;  // per position, ascending
    s.byGuid.clear();
    // The rows' bound spares a large catalog the copies of growing vectors: only what is
    // written takes memory. Capped, as a hostile file may hold mostly free slots.
    const auto slots = static_cast<std::size_t>(std::min<std::uint64_t>(t.bound(), 1u << 24));
    const std::size_t keyChars = byCode ? std::size_t(s.codeChars) : std::size_t(s.descrChars);
    // Reserves room for key text at up to 64 per row: 1000 slots with a 150-character description
    // reserve 64000. Numeric keys and strings without a declared length reserve nothing ahead.
    order.reserve(slots,
                  numeric || keyChars == 0 ? 0 : slots * std::min<std::size_t>(keyChars, 64));
    recs.reserve(slots);
    s.byGuid.reserve(slots);
    // The parents, read in this pass only (the rows read later need not keep them): as
    // numbers into the distinct references met, which are few beside the elements in most
    // catalogs, found again through a small table of the last answers; past a few per
    // element, as they are.
    Parents parents;
    if (s.parent >= 0)
        t.passOnly(s.parent);
    std::string key;
    // Kept: the walk then reads the rows in selection order, scattered over the table.
    t.scan(true, [&](RowId i, const Row& r) {
        checkLoadCancelled();
        if (i > kMaxRows)
            medium_->fail("в таблице " + t.name() + " больше элементов, чем Tarnel нумерует");
        // Checked before anything is added, so a bad row cannot leave order, recs, parents and
        // byGuid out of step.
        const Guid g = ownRef(i, r, s.id);
        key.clear();
        // A NULL or absent key stays an empty string, and the row still takes its place in the
        // order.
        if (keyCol >= 0 && !r.isNull(keyCol)) {
            if (numeric)
                key = numericSortKey(r.number(keyCol));
            else
                textSortKey(r.string(keyCol), key);
        }
        // This call and the next give the row the same position, and parents.add follows the same
        // sequence. Skipping one of them for some row would attach later keys or parents to the
        // wrong elements.
        order.add(key);
        recs.push_back(static_cast<std::uint32_t>(i));
        if (s.parent >= 0)
            parents.add(r.guid(s.parent), slots);
        s.byGuid.emplace_back(g, static_cast<std::uint32_t>(i));
    });
    // Must come before the parents are resolved, because positionOf searches this index.
    sortGuidIndex(s.byGuid);
    s.refsIndexed = true;
    std::vector<std::uint32_t> parentPos;
    if (s.parent >= 0) {
        // A parent's position, once per distinct parent.
        auto positionOf = [&](const Guid& parent) {
            ElementId p = lookup(s.byGuid, parent);
            // recs is ascending, so the position of a row can be found by halves. A parent that is
            // zero or has no row gives kNone, which places the element at the top level.
            auto it = std::lower_bound(recs.begin(), recs.end(), p);
            return p != kEmptyRef && it != recs.end() && *it == p
                       ? static_cast<std::uint32_t>(it - recs.begin())
                       : SelectionOrder::kNone;
        };
        parentPos = parents.positions(positionOf);
    }
    parents = Parents();  // not needed past here: keep the peak down
    // Elements of equal keys by reference, in the order of its text.
    auto orders = order.build(parentPos, [&](std::uint32_t k) {
        const Row* r = t.read(recs[k]);
        if (!r)
            medium_->fail("в таблице " + t.name() + " пропала запись " + std::to_string(recs[k]));
        const Guid tie = guidInTextOrder(r->guid(s.id));
        return std::string(reinterpret_cast<const char*>(tie.data()), tie.size());
    });
    // With recs {1, 2, 5} the positions {2, 0, 1} become the rows {5, 1, 2}. This must be done
    // before the lists are handed to the state, whose readers expect row numbers.
    auto toRows = [&](std::vector<std::uint32_t>& positions) {
        for (auto& p : positions)
            p = recs[p];
    };
    toRows(orders.plain);
    toRows(orders.depthFirst);
    s.plain = std::move(orders.plain);
    s.tree = std::move(orders.depthFirst);
    s.parentOf.clear();
    if (s.parent >= 0) {
        // The parent each element reports: none at the top level, cycles broken as the
        // selection order breaks them.
        s.parentOf.assign(recs.empty() ? 0 : std::size_t(recs.back()) + 1, 0);
        std::vector<char> isParent(recs.size(), 0);
        for (std::size_t k = 0; k < recs.size(); ++k)
            if (orders.parent[k] != SelectionOrder::kNone) {
                // orders.parent holds positions, so both sides go through recs. Marking the
                // parents here lets the next loop read each parent row once, however many children
                // it has.
                s.parentOf[recs[k]] = recs[orders.parent[k]];
                isParent[orders.parent[k]] = 1;
            }
        s.parentRefs.clear();
        // Walking positions upwards keeps parentRefs sorted by row number, as the search in
        // readElement requires.
        for (std::size_t k = 0; k < recs.size(); ++k)
            if (isParent[k]) {
                const Row* r = t.read(recs[k]);
                if (!r)
                    medium_->fail("в таблице " + t.name() + " пропала запись " +
                                  std::to_string(recs[k]));
                s.parentRefs.emplace_back(recs[k], guidInTextOrder(r->guid(s.id)));
            }
    }
    // Set last, so that an interrupted pass is done again in full by the next call.
    s.ordered = true;
}

namespace {

// Walks a ready list of row numbers and loads one element at a time. It keeps references to the
// store and to the order vector inside the catalog's state, so it must not outlive the store.
class Cursor final : public ElementCursor {
public:
    Cursor(TableStore& store, int catalog, const std::vector<std::uint32_t>& order)
        : store_(store), catalog_(catalog), order_(order) {}
    TARNEL_ROW_PATH bool next() override {
        while (pos_ < order_.size()) {
            // The rows come in selection order, scattered over the table: ask for one a few
            // steps ahead so that its bytes are at hand when its turn comes.
            if (pos_ + kAhead < order_.size())
                store_.prefetch(catalog_, order_[pos_ + kAhead]);
            ElementId id = order_[pos_++];
            // A number whose row cannot be read is skipped rather than ending the walk. size()
            // counts the whole list, so it is an upper limit on the elements delivered. Each step
            // overwrites the element that current() refers to.
            if (store_.element(catalog_, id, current_))
                return true;
        }
        return false;
    }
    const ElementData& current() const override { return current_; }
    std::optional<std::uint64_t> size() const override { return order_.size(); }

private:
    static constexpr std::size_t kAhead = 24;
    TableStore& store_;
    int catalog_;
    const std::vector<std::uint32_t>& order_;
    std::size_t pos_ = 0;
    ElementData current_;
};

}  // namespace

std::unique_ptr<ElementCursor> TableStore::select(int catalog, bool hierarchical) {
    // Unlike element() and tabularRows(), which answer a bad index with nothing, a selection
    // throws.
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        throw automation::AutomationError::server("нет справочника с индексом " +
                                                  std::to_string(catalog));
    auto& s = open(catalog);
    order(catalog, s);
    // Both lists live in the catalog's state, and order() does not rebuild them once the catalog
    // is ordered, so several cursors can share them.
    return std::make_unique<Cursor>(*this, catalog, hierarchical ? s.tree : s.plain);
}

std::vector<TabularRow> TableStore::tabularRows(int catalog, ElementId id, int section) {
    std::vector<TabularRow> rows;
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size() || id == kEmptyRef ||
        isMissingRef(id))
        return rows;
    auto& s = open(catalog);
    if (section < 0 || static_cast<std::size_t>(section) >= s.sections.size())
        return rows;
    const Row* element = s.table->read(id);
    if (!element)
        return rows;
    // Section rows point to their element by the stored reference and not by its number, so the
    // element's row is read first to obtain it.
    const Guid owner = element->guid(s.id);
    return sectionRows(s.sections[static_cast<std::size_t>(section)], owner);
}

// Indexes the section table on first use and then answers each owner by a binary search. The
// result follows the line numbers, and each row holds its values in the order of the section's
// attributes.
std::vector<TabularRow> TableStore::sectionRows(SectionState& sec, const Guid& owner) {
    std::vector<TabularRow> rows;
    if (!sec.indexed) {
        sec.rows.clear();  // what a pass given up half-way left
        // The whole section table once, rather than a search per element.
        sec.table->scan(true, [&](RowId i, const Row& r) {
            checkLoadCancelled();
            if (i > kMaxRows)
                medium_->fail("в таблице " + sec.table->name() +
                              " больше записей, чем нумерует Tarnel");
            std::int64_t line = 0;
            if (sec.line >= 0 && !r.isNull(sec.line))
                line = r.number(sec.line).toInt64().value_or(0);
            sec.rows.push_back({r.guid(sec.owner), line, static_cast<std::uint32_t>(i)});
        });
        // Brings the rows of one owner together in line order, on which the search and the loop
        // below depend.
        std::sort(sec.rows.begin(), sec.rows.end());
        sec.indexed = true;
    }
    // The lowest line number and record 0 make a probe that stands before any real row of this
    // owner, so the loop starts at the first one and ends where the owner changes.
    auto it = std::lower_bound(sec.rows.begin(), sec.rows.end(), SectionRow{owner, INT64_MIN, 0});
    for (; it != sec.rows.end() && it->owner == owner; ++it) {
        // The index keeps only owner, line and record number; the values are read now. A record
        // that cannot be read is left out of the result.
        const Row* r = sec.table->read(it->rec);
        if (!r)
            continue;
        TabularRow row;
        for (const auto& v : sec.cols)
            row.values.push_back(readValue(*r, v));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- documents and objects of other classes ----

TableStore::KeyedState& TableStore::openDocument(int meta) {
    auto& d = documents_[static_cast<std::size_t>(meta)];
    if (d.table)
        return d;
    const std::string what =
        "документ " + meta_.configuration.documents[static_cast<std::size_t>(meta)].name;
    std::string name;
    KeyedState s;
    s.table = tableFor("Document", meta_.documents[static_cast<std::size_t>(meta)].guid,
                       "_Document", what, name);
    MediumTable& t = *s.table;
    auto id = t.column("_IDRREF");
    if (!id || id->kind != ColumnKind::Binary || (id->length && id->length != 16))
        medium_->fail("в таблице " + t.name() + " нет 16-байтового поля _IDRREF");
    s.id = t.use("_IDRREF");
    if (auto c = t.column("_NUMBER"); c && (c->kind == ColumnKind::Number || isText(c->kind))) {
        s.numericNumber = c->kind == ColumnKind::Number;
        s.number = t.use("_NUMBER");
    }
    if (auto c = t.column("_DATE_TIME"); c && c->kind == ColumnKind::Date)
        s.date = t.use("_DATE_TIME");
    d = std::move(s);
    return d;
}

bool TableStore::document(int meta, ElementId id, DocumentHeader& out) {
    if (meta < 0 || static_cast<std::size_t>(meta) >= documents_.size() || id == kEmptyRef ||
        isMissingRef(id))
        return false;
    auto& d = readable(openDocument(meta));
    const Row* r = d.table->read(id);
    if (!r)
        return false;
    // The caller's header is cleared once the row is known to exist, so absent or NULL columns
    // show as defaults; when false is returned it is left untouched.
    out = DocumentHeader{};
    if (d.number >= 0 && !r->isNull(d.number)) {
        // The number is handed out as text whichever way it is stored.
        out.number = d.numericNumber ? r->number(d.number).toString() : r->string(d.number);
    }
    if (d.date >= 0 && !r->isNull(d.date))
        out.date = r->date(d.date);
    return true;
}

// Neither the indexes nor the class's table token are checked here. object() and guidOf() check
// them before calling; makeRef relies on its target having come from the metadata.
TableStore::KeyedState& TableStore::openObject(ObjectClass cls, int meta) {
    auto& o = objects_[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)];
    if (o.table)
        return o;
    const std::string what =
        objectFullName(cls, meta_.configuration.objectsOf(cls)[static_cast<std::size_t>(meta)]);
    const std::string token = classRow(cls).tableToken;
    std::string name;
    KeyedState s;
    s.table = tableFor(
        token, meta_.objects[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)].guid,
        "_" + token, what, name);
    MediumTable& t = *s.table;
    auto id = t.column("_IDRREF");
    if (!id || id->kind != ColumnKind::Binary || (id->length && id->length != 16))
        medium_->fail("в таблице " + t.name() + " нет 16-байтового поля _IDRREF");
    s.id = t.use("_IDRREF");
    // A column of an unexpected type is left out: the reference then shows less.
    auto column = [&](const char* col, bool numeric, bool& isNumeric) {
        // Numbers are accepted only where the caller allows them, and isNumeric is written only
        // for an accepted column, so it keeps its initial value otherwise.
        auto c = t.column(col);
        if (!c || !(isText(c->kind) || (numeric && c->kind == ColumnKind::Number)))
            return -1;
        isNumeric = c->kind == ColumnKind::Number;
        return t.use(col);
    };
    bool unused = false;
    s.code = column("_CODE", true, s.numericCode);
    s.descr = column("_DESCRIPTION", false, unused);
    // The second name is tried only when no usable _DESCRIPTION was found.
    if (s.descr < 0)
        s.descr = column("_NAME", false, unused);  // tasks
    s.number = column("_NUMBER", true, s.numericNumber);
    if (auto c = t.column("_DATE_TIME"); c && c->kind == ColumnKind::Date)
        s.date = t.use("_DATE_TIME");
    o = std::move(s);
    return o;
}

bool TableStore::object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) {
    const auto& states = objects_[static_cast<std::size_t>(cls)];
    // The token test keeps classes without a table away from openObject, which would otherwise try
    // to look one up and fail. Here they simply give false.
    if (meta < 0 || static_cast<std::size_t>(meta) >= states.size() || !*classRow(cls).tableToken ||
        id == kEmptyRef || isMissingRef(id))
        return false;
    auto& o = readable(openObject(cls, meta));
    const Row* r = o.table->read(id);
    if (!r)
        return false;
    // Cleared only after the row was found, as in document(); fields without a column or with NULL
    // keep their defaults.
    out = ObjectHeader{};
    if (o.code >= 0 && !r->isNull(o.code)) {
        // The code keeps its stored type, number or string, while the object's number below is
        // always turned into text.
        if (o.numericCode)
            out.code = r->number(o.code);
        else
            out.code = r->string(o.code);
    }
    if (o.descr >= 0 && !r->isNull(o.descr))
        out.description = r->string(o.descr);
    if (o.number >= 0 && !r->isNull(o.number))
        out.number = o.numericNumber ? r->number(o.number).toString() : r->string(o.number);
    if (o.date >= 0 && !r->isNull(o.date))
        out.date = r->date(o.date);
    return true;
}

}  // namespace enterprise::v8
