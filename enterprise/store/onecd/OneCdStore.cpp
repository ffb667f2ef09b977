/*
 * Reads catalogs, enumerations, documents and other objects out of a 1Cv8.1CD database file. The
 * constructor loads the metadata and the DBNames numbering; a table is opened and its columns
 * located the first time something asks for it, and the result stays in a per-object state. An
 * element's id is its record number in the table, while the file stores references as 16-byte
 * GUIDs, so references pass through a GUID index that is sorted and built on first need. Catalog
 * selections also need order(), which scans the whole table, sorts it and settles the parents
 * before a cursor walks the records. Columns are checked when a table is opened, and the readers
 * rely on those checks.
 */
#include "enterprise/store/onecd/OneCdStore.h"

#include <algorithm>
#include <filesystem>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/SelectionOrder.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/Metadata.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"

namespace enterprise {

namespace {
// The folder name is taken as UTF-8. Going through u8string keeps it so on Windows too, where a
// path built from a plain std::string would be read in the system code page.
std::filesystem::path infobaseFile(const std::string& folder) {
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "1Cv8.1CD";
}
}  // namespace

// The error_code overload makes a missing or unreadable folder answer false instead of throwing.
bool isOneCdInfobase(const std::string& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(infobaseFile(folder), ec);
}

std::unique_ptr<Store> openOneCdStore(const std::string& folder) {
    // Turned back into a plain string of UTF-8 bytes, the same encoding the folder came in.
    auto p = infobaseFile(folder).u8string();
    return std::make_unique<onecd::OneCdStore>(std::string(p.begin(), p.end()));
}

}  // namespace enterprise

namespace enterprise::onecd {

OneCdStore::OneCdStore(std::unique_ptr<PagedFile> file) : db_(std::move(file)) {
    // The metadata comes first: it tells whether there are objects whose table numbers have to be
    // looked up in DBNames.
    meta_ = readMetadata(db_);
    const Configuration& c = meta_.configuration;
    if (!c.catalogs.empty() || !c.documents.empty())
        names_ = readDbNames(db_);
    else
        for (const auto& objects : c.objects)
            if (!objects.empty())
                names_ = readDbNames(db_);
    // byNumber_ turns the number in a table's name back into the object it belongs to. References
    // that may point to several tables carry just that number. An object without a DBNames entry
    // is passed over here and causes an error only if its own table is asked for.
    for (std::size_t i = 0; i < meta_.catalogs.size(); ++i) {
        long long n = names_.find(meta_.catalogs[i].guid, "Reference");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Catalog, static_cast<int>(i)};
    }
    for (std::size_t i = 0; i < meta_.enums.size(); ++i) {
        long long n = names_.find(meta_.enums[i].guid, "Enum");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Enum, static_cast<int>(i)};
        // Maps a value's GUID to its position in the enumeration. A GUID that does not parse is
        // left out, but k still advances, so the values after it keep their positions. One map is
        // pushed per enumeration, even an empty one, to keep enumValues_ parallel to meta_.enums.
        std::map<Guid, std::size_t> values;
        for (std::size_t k = 0; k < meta_.enums[i].values.size(); ++k)
            if (auto g = guidFromText(meta_.enums[i].values[k]))
                values[*g] = k;
        enumValues_.push_back(std::move(values));
    }
    for (std::size_t i = 0; i < meta_.documents.size(); ++i) {
        long long n = names_.find(meta_.documents[i].guid, "Document");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Document, static_cast<int>(i)};
    }
    for (std::size_t k = 0; k < kObjectClassCount; ++k) {
        auto cls = static_cast<ObjectClass>(k);
        const auto& infos = meta_.objects[k];
        for (std::size_t i = 0; i < infos.size(); ++i) {
            // An empty token means the class has no table of its own, so there is no number to
            // register. objects_ still gets its slots below, and object() repeats this test before
            // it opens anything.
            if (!*objectTableToken(cls))
                continue;
            long long n = names_.find(infos[i].guid, objectTableToken(cls));
            if (n >= 0)
                byNumber_[n] = {RefValue::Kind::Object, static_cast<int>(i), cls};
        }
        objects_[k].resize(infos.size());
    }
    // The states start closed and are filled by open() and openDocument(). Those hand out
    // references that callers hold while other tables are opened, so these vectors must not be
    // resized afterwards.
    catalogs_.resize(c.catalogs.size());
    documents_.resize(c.documents.size());
}

OneCdStore::~OneCdStore() = default;

std::uint64_t OneCdStore::bytesRead() const {
    return const_cast<Database&>(db_).file().bytesRead();
}

// ---- column layout ----

const TableDesc& OneCdStore::tableFor(const std::string& token, const std::string& guid,
                                      const std::string& prefix, const std::string& what,
                                      std::string& nameOut) {
    // Goes from metadata GUID to number to table name: with prefix "_Reference" and number 17 the
    // table is "_Reference17". A missing entry or table is an error, not an empty result. open()
    // builds the names of the tabular section tables from nameOut.
    long long n = names_.find(guid, token);
    if (n < 0)
        fail(db_.path(), "в DBNames нет записи " + token + " для: " + what);
    nameOut = prefix + std::to_string(n);
    const TableDesc* d = db_.find(nameOut);
    if (!d)
        fail(db_.path(),
             "DBNames называет для «" + what + "» таблицу " + nameOut + ", которой нет в файле");
    return *d;
}

OneCdStore::RefTarget OneCdStore::singleTarget(const TypeDescription& td) const {
    return singleRefTarget(meta_.configuration, td);
}

OneCdStore::ValueColumns OneCdStore::columnsFor(const TableDesc& t, const std::string& guid,
                                                const AttributeMeta& a, const std::string& what) {
    // Finds how an attribute is stored. For number 25 it tries the single column _Fld25, then the
    // reference column _Fld25RRef, and failing both expects a group that starts with _Fld25_TYPE.
    // readValue later follows the positions kept here, which hold only for table t.
    ValueColumns v;
    long long n = names_.find(guid, "Fld");
    if (n < 0)
        fail(db_.path(), "в DBNames нет записи Fld для: " + what);
    std::string base = "_Fld" + std::to_string(n);
    v.target = singleTarget(a.type);
    // Matters only for a binary blob column, where readValue passes the flag on with the bytes.
    for (const auto& type : a.type.types)
        if (type.kind == TypeRef::Kind::ValueStorage)
            v.valueStorage = true;
    v.single = t.find(base);
    if (v.single < 0) {
        v.single = t.find(base + "RRef");
        if (v.single >= 0)
            v.ref = true;
    }
    if (v.single >= 0) {
        const auto& f = t.fields[static_cast<std::size_t>(v.single)];
        // readValue takes a GUID from this column, so anything but 16 binary bytes has to be
        // refused now.
        if (v.ref && (f.type != FieldType::B || f.length != 16))
            fail(db_.path(),
                 "таблица " + t.name + ": поле " + f.name + " не является 16-байтовой ссылкой");
        return v;
    }
    // In a group only the _TYPE column is required. The others are present according to the types
    // the attribute allows; an absent one stays negative, and readValue tests for that before
    // reading.
    v.composite = true;
    v.type = t.find(base + "_TYPE");
    v.l = t.find(base + "_L");
    v.n = t.find(base + "_N");
    v.t = t.find(base + "_T");
    v.s = t.find(base + "_S");
    v.rt = t.find(base + "_RTRef");
    v.rr = t.find(base + "_RRRef");
    if (v.type < 0)
        fail(db_.path(), "в таблице " + t.name + " нет поля " + base + " для: " + what);
    // Absent columns pass, and length 0 accepts any length. The _S column is not checked here
    // because it may be short or long text; readValue looks at its type instead.
    auto check = [&](int col, FieldType type, int length) {
        if (col < 0)
            return;
        const auto& f = t.fields[static_cast<std::size_t>(col)];
        if (f.type != type || (length && f.length != length))
            fail(db_.path(), "таблица " + t.name + ": неожиданный тип поля " + f.name);
    };
    check(v.type, FieldType::B, 1);
    check(v.l, FieldType::L, 0);
    check(v.n, FieldType::N, 0);
    check(v.t, FieldType::DT, 0);
    check(v.rt, FieldType::B, 4);
    check(v.rr, FieldType::B, 16);
    return v;
}

OneCdStore::CatalogState& OneCdStore::open(int catalog) {
    // The state is assembled in a local s and moved into place as the last step. An error on the
    // way therefore leaves st.table null, and the next call starts again rather than finding a
    // half-filled state.
    auto& st = catalogs_[static_cast<std::size_t>(catalog)];
    if (st.table)
        return st;
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    const CatalogInfo& info = meta_.catalogs[static_cast<std::size_t>(catalog)];
    std::string what = "справочник " + m.name;
    std::string name;
    const TableDesc& t = tableFor("Reference", info.guid, "_Reference", what, name);
    // For columns the catalog cannot do without: absence and a wrong type are both errors.
    auto need = [&](const char* col, FieldType type) {
        int i = t.find(col);
        if (i < 0)
            fail(db_.path(), "в таблице " + t.name + " (" + what + ") нет поля " + col);
        if (t.fields[static_cast<std::size_t>(i)].type != type)
            fail(db_.path(), "таблица " + t.name + ": неожиданный тип поля " + col);
        return i;
    };
    // For optional columns: absence gives a negative position, which the readers test, but a
    // column that is present with another type is still an error.
    auto opt = [&](const char* col, FieldType type) {
        int i = t.find(col);
        if (i >= 0 && t.fields[static_cast<std::size_t>(i)].type != type)
            fail(db_.path(), "таблица " + t.name + ": неожиданный тип поля " + col);
        return i;
    };
    // The same for columns that will be read as GUIDs, whose length must be 16.
    auto opt16 = [&](const char* col) {
        int i = opt(col, FieldType::B);
        if (i >= 0 && t.fields[static_cast<std::size_t>(i)].length != 16)
            fail(db_.path(), "таблица " + t.name + ": поле " + col + " не длиной 16 байт");
        return i;
    };
    CatalogState s;
    s.id = need("_IDRREF", FieldType::B);
    if (t.fields[static_cast<std::size_t>(s.id)].length != 16)
        fail(db_.path(), "таблица " + t.name + ": поле _IDRREF не длиной 16 байт");
    s.marked = opt("_MARKED", FieldType::L);
    s.predefinedId = opt16("_PREDEFINEDID");
    s.isMetadata = opt("_ISMETADATA", FieldType::L);
    s.parent = opt16("_PARENTIDRREF");
    s.folder = opt("_FOLDER", FieldType::L);
    // The owner is stored in one of two ways: a single GUID column when the owner's type is fixed,
    // or a group in which _OWNERID_RTREF holds the table number and _OWNERID_RRREF the GUID.
    // readElement prefers the single column.
    s.owner = opt16("_OWNERIDRREF");
    s.ownerType = opt("_OWNERID_TYPE", FieldType::B);
    s.ownerRt = opt("_OWNERID_RTREF", FieldType::B);
    // readElement reads the table number from here as a 32-bit integer, so the column must have
    // exactly 4 bytes.
    if (s.ownerRt >= 0 && t.fields[static_cast<std::size_t>(s.ownerRt)].length != 4)
        fail(db_.path(), "таблица " + t.name + ": поле _OWNERID_RTREF не длиной 4 байта");
    s.ownerRr = opt16("_OWNERID_RRREF");
    s.code = t.find("_CODE");
    if (s.code >= 0) {
        // readElement reads the code as a number for type N and as a string otherwise, so no type
        // beyond these three may get through.
        auto ct = t.fields[static_cast<std::size_t>(s.code)].type;
        if (ct != FieldType::N && ct != FieldType::NVC && ct != FieldType::NC)
            fail(db_.path(), "таблица " + t.name + ": неожиданный тип поля _CODE");
    }
    s.descr = t.find("_DESCRIPTION");
    if (s.descr >= 0) {
        auto dt = t.fields[static_cast<std::size_t>(s.descr)].type;
        if (dt != FieldType::NVC && dt != FieldType::NC)
            fail(db_.path(), "таблица " + t.name + ": неожиданный тип поля _DESCRIPTION");
    }
    s.ownerTarget = ownerRefTarget(meta_.configuration, m);
    // The configuration and info describe the same attributes in the same order, so index k must
    // mean the same attribute in both. The order of s.attrs becomes the order of the values in
    // ElementData::attributes.
    for (std::size_t k = 0; k < m.attributes.size(); ++k)
        s.attrs.push_back(columnsFor(t, info.attributes[k].guid, m.attributes[k],
                                     what + ", реквизит " + m.attributes[k].name));
    for (std::size_t k = 0; k < m.tabularSections.size(); ++k) {
        const auto& tsm = m.tabularSections[k];
        const auto& tsi = info.tabularSections[k];
        std::string tsWhat = what + ", табличная часть " + tsm.name;
        // A tabular section has its own table, named after the catalog's: section 40 of
        // _Reference17 is _Reference17_VT40. Its rows point back to the element through the column
        // _Reference17_IDRREF, which is found below.
        long long vt = names_.find(tsi.guid, "VT");
        if (vt < 0)
            fail(db_.path(), "в DBNames нет записи VT для: " + tsWhat);
        std::string vtName = name + "_VT" + std::to_string(vt);
        const TableDesc* vd = db_.find(vtName);
        if (!vd)
            fail(db_.path(), "DBNames называет для «" + tsWhat + "» таблицу " + vtName +
                                 ", которой нет в файле");
        SectionState sec;
        sec.owner = vd->find(name + "_IDRREF");
        if (sec.owner < 0 || vd->fields[static_cast<std::size_t>(sec.owner)].type != FieldType::B ||
            vd->fields[static_cast<std::size_t>(sec.owner)].length != 16)
            fail(db_.path(), "в таблице " + vtName + " нет 16-байтового поля " + name + "_IDRREF");
        long long ln = names_.find(tsi.guid, "LineNo");
        if (ln >= 0) {
            sec.line = vd->find("_LineNo" + std::to_string(ln));
            if (sec.line >= 0 &&
                vd->fields[static_cast<std::size_t>(sec.line)].type != FieldType::N)
                sec.line = -1;
        }
        for (std::size_t q = 0; q < tsm.attributes.size(); ++q)
            sec.cols.push_back(columnsFor(*vd, tsi.attributes[q].guid, tsm.attributes[q],
                                          tsWhat + ", реквизит " + tsm.attributes[q].name));
        sec.table = std::make_unique<Table>(db_.file(), *vd);
        // The indexes keep record numbers in 32 bits, and a larger table would have its numbers
        // cut off there.
        if (sec.table->slots() > 0xFFFFFFFFull)
            fail(db_.path(), "в таблице " + vtName + " больше записей, чем нумерует Tarnel");
        s.sections.push_back(std::move(sec));
    }
    s.table = std::make_unique<Table>(db_.file(), t);
    if (s.table->slots() > 0xFFFFFFFFull)
        fail(db_.path(), "в таблице " + t.name + " больше записей, чем нумерует Tarnel");
    st = std::move(s);
    return st;
}

// ---- references ----

void OneCdStore::indexRefs(std::vector<std::pair<Guid, std::uint32_t>>& index, const Table& t,
                           int idCol) {
    // Slot 0 is left out, so 0 never appears as a record number and can stand for "no element".
    // Slots that hold no readable record are skipped. Clearing first lets an interrupted build
    // start over, since callers set refsIndexed only after this returns.
    std::vector<std::uint8_t> buf;
    index.clear();
    for (std::uint64_t i = 1; i < t.slots(); ++i) {
        checkLoadCancelled();
        if (!t.read(i, buf))
            continue;
        index.emplace_back(t.record(buf, i).guid(idCol), static_cast<std::uint32_t>(i));
    }
    // lookup() searches by halving and needs this order.
    sortGuidIndex(index);
}

ElementId OneCdStore::lookup(const std::vector<std::pair<Guid, std::uint32_t>>& index,
                             const Guid& g) {
    // Pairing g with record 0 gives a search key of the same shape as the entries. The index must
    // have been sorted by sortGuidIndex, or the search misses rows that exist.
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(g, std::uint32_t(0)),
                               GuidIndexLess{});
    if (it != index.end() && it->first == g)
        return it->second;
    return kEmptyRef;  // a reference to a missing row reads as the empty reference
}

ElementId OneCdStore::resolve(RefValue::Kind kind, int meta, const Guid& g) {
    // An unknown target or a zero GUID is settled before any table is opened or scanned.
    if (meta < 0 || isZeroGuid(g))
        return kEmptyRef;
    switch (kind) {
        case RefValue::Kind::Catalog: {
            auto& st = open(meta);
            // The first reference into a catalog costs a scan of its whole table. order() fills
            // the same index and sets the same flag, so a catalog that was ordered earlier is not
            // scanned again.
            if (!st.refsIndexed) {
                indexRefs(st.byGuid, *st.table, st.id);
                st.refsIndexed = true;
            }
            return lookup(st.byGuid, g);
        }
        case RefValue::Kind::Enum: {
            const auto& values = enumValues_[static_cast<std::size_t>(meta)];
            auto it = values.find(g);
            // Ids of enumeration values are positions plus one: the first value, at position 0,
            // gets id 1 and so differs from the empty reference.
            return it == values.end() ? kEmptyRef : it->second + 1;
        }
        case RefValue::Kind::Document: {
            auto& d = openDocument(meta);
            if (!d.refsIndexed) {
                indexRefs(d.byGuid, *d.table, d.id);
                d.refsIndexed = true;
            }
            return lookup(d.byGuid, g);
        }
        case RefValue::Kind::Object:
            break;  // through makeRef, which knows the class
    }
    return kEmptyRef;
}

RefValue OneCdStore::makeRef(const RefTarget& target, const Guid& g) {
    // Kind, class and object are kept even when no row is found, so an empty reference still tells
    // which type it belongs to.
    RefValue ref{target.kind, target.meta, kEmptyRef, target.cls};
    if (target.kind != RefValue::Kind::Object) {
        ref.id = resolve(target.kind, target.meta, g);
    } else if (target.meta >= 0 && !isZeroGuid(g)) {
        // Objects of other classes are resolved here because resolve() is not given the class, and
        // without it the state in objects_ cannot be chosen.
        auto& o = openObject(target.cls, target.meta);
        if (!o.refsIndexed) {
            indexRefs(o.byGuid, *o.table, o.id);
            o.refsIndexed = true;
        }
        ref.id = lookup(o.byGuid, g);
    }
    return ref;
}

OneCdStore::RefTarget OneCdStore::byNumber(std::uint32_t n) const {
    // An unregistered number gives a default target, which callers recognise by a negative meta.
    auto it = byNumber_.find(n);
    return it == byNumber_.end() ? RefTarget{} : it->second;
}

Value OneCdStore::readValue(const Table& t, const Record& r, const ValueColumns& v) {
    // Converts one attribute by the layout from columnsFor. A database null becomes NullValue,
    // while Undefined stands for a value whose type or target cannot be expressed. The row and the
    // layout must both belong to t.
    if (!v.composite) {
        int c = v.single;
        if (r.isNull(c))
            return NullValue{};
        const auto& f = t.desc().fields[static_cast<std::size_t>(c)];
        // References have to be handled before the switch: they are 16-byte binary columns too,
        // and case B would return them as GUID text.
        if (v.ref) {
            if (v.target.meta < 0)
                return Undefined{};  // a reference to an object class Tarnel does not model
            return makeRef(v.target, r.guid(c));
        }
        switch (f.type) {
            case FieldType::L:
                return r.boolean(c);
            case FieldType::N:
                return r.number(c);
            case FieldType::DT:
                return r.date(c);
            case FieldType::NC:
            case FieldType::NVC:
                return r.string(c);
            // Long text and binary data lie outside the record, so these types are read through
            // the table and not from the record alone.
            case FieldType::NT:
            case FieldType::T:
                return t.blobText(r, c);
            case FieldType::I:
                return BinaryValue{v.valueStorage, t.blobBytes(r, c)};
            case FieldType::B:
                if (f.length == 16)
                    return guidText(r.guid(c));
                return BinaryValue{false, r.bytes(c)};
            default:
                return BinaryValue{false, r.bytes(c)};
        }
    }
    if (r.isNull(v.type))
        return NullValue{};
    // The one-byte tag says which column of the group holds the value: 0x03, for instance, reads
    // the _N column. A tag that is unknown, or whose column the table lacks, ends in Undefined at
    // the bottom.
    switch (*r.value(v.type)) {
        case 0x02:
            if (v.l >= 0)
                return r.boolean(v.l);
            break;
        case 0x03:
            if (v.n >= 0)
                return r.number(v.n);
            break;
        case 0x04:
            if (v.t >= 0)
                return r.date(v.t);
            break;
        case 0x05:
            if (v.s >= 0) {
                // The string part may be a blob or an inline column, depending on the table, and
                // each needs its own reader.
                auto ft = t.desc().fields[static_cast<std::size_t>(v.s)].type;
                if (ft == FieldType::NT || ft == FieldType::T)
                    return t.blobText(r, v.s);
                if (ft == FieldType::NVC || ft == FieldType::NC)
                    return r.string(v.s);
            }
            break;
        case 0x08:
            if (v.rr >= 0) {
                // With an _RTRef column each row names its own table: the bytes 00 00 00 11 read
                // big-endian give 17, which byNumber maps to the object. Without that column the
                // attribute allows a single target, already determined by columnsFor.
                RefTarget target = v.target;
                if (v.rt >= 0)
                    target = byNumber(readU32BigEndian(r.value(v.rt)));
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

// ---- elements ----

void OneCdStore::readElement(int catalog, CatalogState& s, const Record& r, ElementId id,
                             ElementData& out) {
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    out.id = id;
    // Without a code column the metadata decides between an empty number and an empty string, so a
    // catalog's code keeps one type for callers.
    if (s.code >= 0) {
        if (s.table->desc().fields[static_cast<std::size_t>(s.code)].type == FieldType::N)
            out.code = r.number(s.code);
        else
            out.code = r.string(s.code);
    } else if (m.numericCode) {
        out.code = automation::Decimal();
    } else {
        out.code = std::string();
    }
    out.description = s.descr >= 0 ? r.string(s.descr) : std::string();
    out.parent = kEmptyRef;
    // Once order() has run, parentOf already holds record numbers with cycles broken. Before that
    // the stored GUID is resolved directly, and only an element that names itself as parent is
    // corrected.
    if (s.parent >= 0 && id < s.parentOf.size()) {
        out.parent = s.parentOf[id];
    } else if (s.parent >= 0) {
        out.parent = resolve(RefValue::Kind::Catalog, catalog, r.guid(s.parent));
        if (out.parent == id)
            out.parent = kEmptyRef;
    }
    // The default is an owner without a target; it remains when there are no owner columns or the
    // stored table number does not lead to a usable object.
    out.owner = RefValue{RefValue::Kind::Catalog, -1, kEmptyRef};
    if (s.owner >= 0) {
        out.owner = makeRef(s.ownerTarget, r.guid(s.owner));
    } else if (s.ownerRr >= 0 && s.ownerRt >= 0) {
        RefTarget target = byNumber(readU32BigEndian(r.value(s.ownerRt)));
        // Only catalogs and objects of other classes are accepted as owners. A number that leads
        // to a document or an enumeration leaves the default in place.
        if (target.meta >= 0 &&
            (target.kind == RefValue::Kind::Catalog || target.kind == RefValue::Kind::Object))
            out.owner = makeRef(target, r.guid(s.ownerRr));
    }
    // _FOLDER is stored the other way round: false marks a group and true an ordinary element. A
    // null counts as not a group.
    out.isGroup = s.folder >= 0 && !r.isNull(s.folder) && !r.boolean(s.folder);
    out.deletionMark = s.marked >= 0 && r.boolean(s.marked);
    // Either sign is enough: a non-zero predefined GUID or a set _ISMETADATA flag, whichever of
    // the two columns the table has.
    out.predefined = (s.predefinedId >= 0 && !isZeroGuid(r.guid(s.predefinedId))) ||
                     (s.isMetadata >= 0 && r.boolean(s.isMetadata));
    // A cursor passes the same ElementData for one element after another, so the previous values
    // must go first.
    out.attributes.clear();
    for (const auto& v : s.attrs)
        out.attributes.push_back(readValue(*s.table, r, v));
}

bool OneCdStore::element(int catalog, ElementId id, ElementData& out) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        return false;
    auto& s = open(catalog);
    // Parents in a hierarchical catalog must come from order(), which breaks cycles; otherwise a
    // caller climbing from parent to parent might never stop. The first element read from such a
    // catalog therefore pays for a full scan.
    if (meta_.configuration.catalogs[static_cast<std::size_t>(catalog)].hierarchical)
        order(catalog, s);
    // The buffer has to keep this record until readElement is done. Reference indexes built
    // meanwhile use buffers of their own, but a nested call to element() on the same thread would
    // overwrite it.
    thread_local std::vector<std::uint8_t> buf;  // kept: one element after another
    if (!s.table->readOne(id, buf))
        return false;
    readElement(catalog, s, s.table->record(buf, id), id, out);
    return true;
}

void OneCdStore::prefetch(int catalog, ElementId id) {
    // Only a hint: it does nothing for a table that is not open yet. The catalog index is not
    // checked, so callers must pass a valid one.
    auto& s = catalogs_[static_cast<std::size_t>(catalog)];
    if (s.table)
        s.table->prefetch(id);
#if defined(__GNUC__) || defined(__clang__)
    // readElement looks up parentOf[id] as well, and that entry is as scattered in memory as the
    // record.
    if (id < s.parentOf.size())
        __builtin_prefetch(s.parentOf.data() + id);
#endif
}

std::string OneCdStore::referenceGuid(int catalog, ElementId id) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size() || id == kEmptyRef)
        return {};
    // The way back from resolve(): from record number to the GUID stored in that record, as text.
    // A wrong index, the empty reference or an unreadable record gives an empty string.
    auto& s = open(catalog);
    std::vector<std::uint8_t> buf;
    if (!s.table->readOne(id, buf))
        return {};
    return guidText(s.table->record(buf, id).guid(s.id));
}

void OneCdStore::order(int catalog, CatalogState& s) {
    if (s.ordered)
        return;
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    // Elements are sorted by code only if the catalog is presented by code and has such a column,
    // otherwise by description. With neither column the key stays empty and the GUID tie alone
    // decides.
    const bool byCode = m.mainPresentation == MainPresentation::AsCode && s.code >= 0;
    const bool numeric =
        byCode && s.table->desc().fields[static_cast<std::size_t>(s.code)].type == FieldType::N;
    SelectionOrder order;
    std::vector<std::uint32_t> recs;  // per position, ascending
    std::vector<Guid> parents;        // per position, as stored
    std::vector<std::uint8_t> buf;
    // resolve() may have filled the index already. It is rebuilt from the same scan, and without
    // clearing it the entries would be doubled.
    s.byGuid.clear();
    // The slots bound the elements: reserving them spares a large catalog the copies of
    // growing vectors. Capped, as a hostile file may hold mostly free slots.
    const auto slots =
        static_cast<std::size_t>(std::min<std::uint64_t>(s.table->slots(), 1u << 20));
    order.reserve(slots, 0);
    recs.reserve(slots);
    if (s.parent >= 0)
        parents.reserve(slots);
    s.byGuid.reserve(slots);
    for (std::uint64_t i = 1; i < s.table->slots(); ++i) {
        checkLoadCancelled();
        if (!s.table->read(i, buf))
            continue;
        Record r = s.table->record(buf, i);
        Guid g = r.guid(s.id);
        std::string key;
        if (numeric)
            key = numericSortKey(r.number(s.code));
        else if (byCode)
            key = textSortKey(r.string(s.code));
        else if (s.descr >= 0)
            key = textSortKey(r.string(s.descr));
        // Equal keys are common, for instance two elements with the same description. The GUID
        // makes their order definite, so that repeated selections agree.
        Guid tie = guidInTextOrder(g);
        order.add(key, std::string_view(reinterpret_cast<const char*>(tie.data()), tie.size()));
        // order, recs and parents must grow together: position k in each of them has to mean the
        // same record.
        recs.push_back(static_cast<std::uint32_t>(i));
        if (s.parent >= 0)
            parents.push_back(r.guid(s.parent));
        s.byGuid.emplace_back(g, static_cast<std::uint32_t>(i));
    }
    sortGuidIndex(s.byGuid);
    s.refsIndexed = true;
    std::vector<std::uint32_t> parentPos;
    if (s.parent >= 0) {
        // kNone remains for elements at the top level and for those whose parent row does not
        // exist.
        parentPos.assign(recs.size(), SelectionOrder::kNone);
        // Many elements share a few parents: the last answers by reference, kept in a small
        // table, spare most of the searches through the large indexes.
        struct Seen {
            Guid ref{};
            std::uint32_t pos = SelectionOrder::kNone;
            bool used = false;
        };
        std::vector<Seen> seen(4096);
        for (std::size_t k = 0; k < recs.size(); ++k) {
            if (isZeroGuid(parents[k]))
                continue;
            // The mask works as a remainder because the size is a power of two: a word of 5000
            // lands in entry 904. Different parents can share an entry, so the GUID is compared
            // below and a mismatch simply replaces the entry.
            Seen& memo = seen[GuidIndexLess::word(parents[k], 1) & (seen.size() - 1)];
            if (!memo.used || memo.ref != parents[k]) {
                // Goes from GUID to record to position. As recs is ascending, the second step can
                // be a binary search: with recs {1, 2, 5}, record 5 is at position 2. A parent
                // that is not found is remembered as kNone, which spares repeated failed searches.
                ElementId p = lookup(s.byGuid, parents[k]);
                auto it = std::lower_bound(recs.begin(), recs.end(), p);
                memo = {parents[k], SelectionOrder::kNone, true};
                if (p != kEmptyRef && it != recs.end() && *it == p)
                    memo.pos = static_cast<std::uint32_t>(it - recs.begin());
            }
            parentPos[k] = memo.pos;
        }
    }
    std::vector<Guid>().swap(parents);  // not needed past here: keep the peak down
    auto orders = order.build(parentPos);
    // build() works in positions, while cursors need record numbers. orders.parent is not
    // converted here and still holds positions in the loop below.
    auto toRecords = [&](std::vector<std::uint32_t>& positions) {
        for (auto& p : positions)
            p = recs[p];
    };
    toRecords(orders.plain);
    toRecords(orders.depthFirst);
    s.plain = std::move(orders.plain);
    s.tree = std::move(orders.depthFirst);
    s.parentOf.clear();
    if (s.parent >= 0) {
        // The parent each element reports: none at the top level, cycles broken.
        s.parentOf.assign(s.table->slots(), 0);
        // parentOf is indexed by record number, hence its size of slots() rather than recs.size().
        // With recs {1, 2, 5} and orders.parent[2] = 0, parentOf[5] becomes 1.
        for (std::size_t k = 0; k < recs.size(); ++k)
            if (orders.parent[k] != SelectionOrder::kNone)
                s.parentOf[recs[k]] = recs[orders.parent[k]];
    }
    // Set last, so that a scan that was broken off is done again in full.
    s.ordered = true;
}

namespace {

// Walks a list of record numbers and reads each element when its turn comes. The store and the
// order vector are held by reference, so the store must outlive the cursor. current() has meaning
// only after next() has returned true.
class Cursor final : public ElementCursor {
public:
    Cursor(OneCdStore& store, int catalog, const std::vector<std::uint32_t>& order)
        : store_(store), catalog_(catalog), order_(order) {}
    bool next() override {
        while (pos_ < order_.size()) {
            // The records come in selection order, scattered over the file: ask for one a
            // few steps ahead so that its bytes are at hand when its turn comes.
            if (pos_ + kAhead < order_.size())
                store_.prefetch(catalog_, order_[pos_ + kAhead]);
            ElementId id = order_[pos_++];
            // A record that cannot be read is stepped over and does not end the selection.
            if (store_.element(catalog_, id, current_))
                return true;
        }
        return false;
    }
    const ElementData& current() const override { return current_; }

private:
    // With 30 records, steps 0 to 5 ask for entries 24 to 29, and the remaining steps have nothing
    // left to ask for.
    static constexpr std::size_t kAhead = 24;
    OneCdStore& store_;
    int catalog_;
    const std::vector<std::uint32_t>& order_;
    std::size_t pos_ = 0;
    ElementData current_;
};

}  // namespace

std::unique_ptr<ElementCursor> OneCdStore::select(int catalog, bool hierarchical) {
    // Unlike the single-element readers, which answer false for a bad index, a selection reports
    // it as an error.
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        throw automation::AutomationError::server("нет справочника с индексом " +
                                                  std::to_string(catalog));
    auto& s = open(catalog);
    // Needed for the flat selection as well: both lists come out of the same sort.
    order(catalog, s);
    return std::make_unique<Cursor>(*this, catalog, hierarchical ? s.tree : s.plain);
}

std::vector<TabularRow> OneCdStore::tabularRows(int catalog, ElementId id, int section) {
    std::vector<TabularRow> rows;
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        return rows;
    // Rows are tied to an element by its GUID, so the element's own record is read first. The
    // first request for a section indexes the rows of all elements at once, and later requests
    // only search.
    auto& s = open(catalog);
    if (section < 0 || static_cast<std::size_t>(section) >= s.sections.size())
        return rows;
    std::vector<std::uint8_t> buf;
    if (!s.table->readOne(id, buf))
        return rows;
    Guid owner = s.table->record(buf, id).guid(s.id);
    auto& sec = s.sections[static_cast<std::size_t>(section)];
    if (!sec.indexed) {
        for (std::uint64_t i = 1; i < sec.table->slots(); ++i) {
            checkLoadCancelled();
            if (!sec.table->read(i, buf))
                continue;
            Record r = sec.table->record(buf, i);
            std::int64_t line = 0;
            // A null line number, or one that does not fit a 64-bit integer, counts as 0.
            if (sec.line >= 0 && !r.isNull(sec.line))
                line = r.number(sec.line).toInt64().value_or(0);
            sec.rows.push_back({r.guid(sec.owner), line, static_cast<std::uint32_t>(i)});
        }
        std::sort(sec.rows.begin(), sec.rows.end());
        sec.indexed = true;
    }
    // INT64_MIN places the search key before any line number, even a negative one, so the walk
    // begins at the owner's first row and ends where the next owner starts.
    auto it = std::lower_bound(sec.rows.begin(), sec.rows.end(), SectionRow{owner, INT64_MIN, 0});
    for (; it != sec.rows.end() && it->owner == owner; ++it) {
        if (!sec.table->readOne(it->rec, buf))
            continue;
        Record r = sec.table->record(buf, it->rec);
        TabularRow row;
        // The cells follow the order of the section's attributes, since open() filled sec.cols
        // that way.
        for (const auto& v : sec.cols)
            row.values.push_back(readValue(*sec.table, r, v));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- documents ----

OneCdStore::DocumentState& OneCdStore::openDocument(int meta) {
    // d.table marks the state as ready and lets later calls return at once, so the columns have to
    // be located before it is set.
    auto& d = documents_[static_cast<std::size_t>(meta)];
    if (d.table)
        return d;
    std::string what =
        "документ " + meta_.configuration.documents[static_cast<std::size_t>(meta)].name;
    std::string name;
    const TableDesc& t = tableFor("Document", meta_.documents[static_cast<std::size_t>(meta)].guid,
                                  "_Document", what, name);
    d.id = t.find("_IDRREF");
    if (d.id < 0 || t.fields[static_cast<std::size_t>(d.id)].type != FieldType::B ||
        t.fields[static_cast<std::size_t>(d.id)].length != 16)
        fail(db_.path(), "в таблице " + t.name + " нет 16-байтового поля _IDRREF");
    d.number = t.find("_NUMBER");
    d.date = t.find("_DATE_TIME");
    // A date column of another type is treated as missing, and document() then leaves the date at
    // its default.
    if (d.date >= 0 && t.fields[static_cast<std::size_t>(d.date)].type != FieldType::DT)
        d.date = -1;
    d.table = std::make_unique<Table>(db_.file(), t);
    if (d.table->slots() > 0xFFFFFFFFull)
        fail(db_.path(), "в таблице " + t.name + " больше записей, чем нумерует Tarnel");
    return d;
}

bool OneCdStore::document(int meta, ElementId id, DocumentHeader& out) {
    if (meta < 0 || static_cast<std::size_t>(meta) >= documents_.size())
        return false;
    auto& d = openDocument(meta);
    std::vector<std::uint8_t> buf;
    if (!d.table->readOne(id, buf))
        return false;
    Record r = d.table->record(buf, id);
    // Resets the caller's header so that fields this document lacks do not keep values from a
    // previous call.
    out = DocumentHeader{};
    if (d.number >= 0 && !r.isNull(d.number)) {
        // The number may be stored as a number or as text; both are handed out as text. Any other
        // column type leaves it empty.
        auto type = d.table->desc().fields[static_cast<std::size_t>(d.number)].type;
        if (type == FieldType::N)
            out.number = r.number(d.number).toString();
        else if (type == FieldType::NVC || type == FieldType::NC)
            out.number = r.string(d.number);
    }
    if (d.date >= 0 && !r.isNull(d.date))
        out.date = r.date(d.date);
    return true;
}

}  // namespace enterprise::onecd

namespace enterprise::onecd {

// ---- objects of other classes ----

OneCdStore::ObjectState& OneCdStore::openObject(ObjectClass cls, int meta) {
    // Works like openDocument, but the state is chosen by class and object, and the table name is
    // an underscore, the class token and the number.
    auto& o = objects_[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)];
    if (o.table)
        return o;
    const std::string what =
        objectFullName(cls, meta_.configuration.objectsOf(cls)[static_cast<std::size_t>(meta)]);
    const char* token = objectTableToken(cls);
    std::string name;
    const TableDesc& t = tableFor(
        token, meta_.objects[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)].guid,
        std::string("_") + token, what, name);
    o.id = t.find("_IDRREF");
    if (o.id < 0 || t.fields[static_cast<std::size_t>(o.id)].type != FieldType::B ||
        t.fields[static_cast<std::size_t>(o.id)].length != 16)
        fail(db_.path(), "в таблице " + t.name + " нет 16-байтового поля _IDRREF");
    // Here a column of an unexpected type counts as absent, where open() would raise an error for
    // a catalog. The header then simply lacks that field.
    auto column = [&](const char* col, std::initializer_list<FieldType> types) {
        int i = t.find(col);
        if (i < 0)
            return -1;
        auto type = t.fields[static_cast<std::size_t>(i)].type;
        return std::find(types.begin(), types.end(), type) == types.end() ? -1 : i;
    };
    o.code = column("_CODE", {FieldType::N, FieldType::NVC, FieldType::NC});
    o.descr = column("_DESCRIPTION", {FieldType::NVC, FieldType::NC});
    if (o.descr < 0)
        o.descr = column("_NAME", {FieldType::NVC, FieldType::NC});  // tasks
    o.number = column("_NUMBER", {FieldType::N, FieldType::NVC, FieldType::NC});
    o.date = column("_DATE_TIME", {FieldType::DT});
    o.table = std::make_unique<Table>(db_.file(), t);
    if (o.table->slots() > 0xFFFFFFFFull)
        fail(db_.path(), "в таблице " + t.name + " больше записей, чем нумерует Tarnel");
    return o;
}

bool OneCdStore::object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) {
    const auto& states = objects_[static_cast<std::size_t>(cls)];
    // The token must be tested as well as the range: the constructor makes slots for classes
    // without a table too, and openObject could not build a table name for them.
    if (meta < 0 || static_cast<std::size_t>(meta) >= states.size() || !*objectTableToken(cls))
        return false;
    auto& o = openObject(cls, meta);
    std::vector<std::uint8_t> buf;
    if (!o.table->readOne(id, buf))
        return false;
    Record r = o.table->record(buf, id);
    out = ObjectHeader{};
    // column() has let through only numeric and string types, so whatever is not N can be read as
    // a string.
    auto text = [&](int col) -> Value {
        if (o.table->desc().fields[static_cast<std::size_t>(col)].type == FieldType::N)
            return r.number(col);
        return r.string(col);
    };
    if (o.code >= 0 && !r.isNull(o.code))
        out.code = text(o.code);
    if (o.descr >= 0 && !r.isNull(o.descr))
        out.description = r.string(o.descr);
    if (o.number >= 0 && !r.isNull(o.number)) {
        // The code keeps its stored type, but the number is always given out as text. text()
        // yields either a Decimal or a string, so the std::get below finds a string whenever the
        // Decimal test fails.
        Value n = text(o.number);
        if (auto* d = std::get_if<automation::Decimal>(&n))
            out.number = d->toString();
        else
            out.number = std::get<std::string>(n);
    }
    if (o.date >= 0 && !r.isNull(o.date))
        out.date = r.date(o.date);
    return true;
}

}  // namespace enterprise::onecd
