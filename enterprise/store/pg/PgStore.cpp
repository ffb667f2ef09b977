#include "enterprise/store/pg/PgStore.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/RefTarget.h"
#include "enterprise/store/SelectionOrder.h"
#include "enterprise/store/onecd/Brace.h"
#include "enterprise/store/onecd/FileSet.h"
#include "enterprise/store/onecd/Metadata.h"
#include "enterprise/store/pg/Pg.h"

namespace enterprise::pg {

namespace {

using onecd::Guid;
using onecd::guidText;
using onecd::isZeroGuid;
using onecd::lowerAscii;

// The element number of a reference in a sorted (reference, number) index; the empty
// reference when no row has it.
ElementId lookup(const std::vector<std::pair<Guid, std::uint32_t>>& index, const Guid& g) {
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(g, std::uint32_t(0)));
    if (it != index.end() && it->first == g)
        return it->second;
    return kEmptyRef;
}

enum class ColumnKind { Bytea, Boolean, Numeric, Timestamp, String, Integer, Other };

ColumnKind kindOf(const std::string& typname) {
    if (typname == "bytea")
        return ColumnKind::Bytea;
    if (typname == "bool")
        return ColumnKind::Boolean;
    if (typname == "numeric")
        return ColumnKind::Numeric;
    if (typname == "timestamp" || typname == "timestamptz" || typname == "date")
        return ColumnKind::Timestamp;
    if (typname == "mvarchar" || typname == "mchar" || typname == "varchar" ||
        typname == "bpchar" || typname == "text" || typname == "citext" || typname == "name")
        return ColumnKind::String;
    if (typname == "int2" || typname == "int4" || typname == "int8")
        return ColumnKind::Integer;
    return ColumnKind::Other;
}

// A table's columns as the PostgreSQL catalog describes them, and the select list a
// reader builds over them.
struct TableShape {
    std::string name;
    std::map<std::string, ColumnKind> columns;  // lower-case name -> kind
    std::vector<std::string> select;            // expressions, in result order

    bool has(const std::string& col) const { return columns.count(lowerAscii(col)) != 0; }
    ColumnKind kind(const std::string& col) const {
        auto it = columns.find(lowerAscii(col));
        return it == columns.end() ? ColumnKind::Other : it->second;
    }
    // The result position of a column, added on first use; -1 when the table lacks it.
    int add(const std::string& col) {
        std::string c = lowerAscii(col);
        auto it = columns.find(c);
        if (it == columns.end())
            return -1;
        // Text format throughout: a string comes as its type prints it (mchar padded), in
        // the client encoding, whatever the types' binary form.
        std::string expr = ident(c);
        for (std::size_t k = 0; k < select.size(); ++k)
            if (select[k] == expr)
                return static_cast<int>(k);
        select.push_back(expr);
        return static_cast<int>(select.size()) - 1;
    }
    std::string query() const {
        std::string q = "SELECT ";
        for (std::size_t k = 0; k < select.size(); ++k)
            q += (k ? ", " : "") + select[k];
        if (select.empty())
            q += "1";
        return q + " FROM " + ident(name);
    }
};

class PgStore final : public Store {
public:
    explicit PgStore(const PgTarget& target);

    const Configuration& configuration() const override { return meta_.configuration; }
    std::unique_ptr<ElementCursor> select(int catalog, bool hierarchical) override;
    bool element(int catalog, ElementId id, ElementData& out) override;
    std::vector<TabularRow> tabularRows(int catalog, ElementId id, int section) override;
    bool document(int documentMeta, ElementId id, DocumentHeader& out) override;
    bool object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) override;
    std::string referenceGuid(int catalog, ElementId id) override;

private:
    struct ValueColumns {
        int single = -1;
        bool ref = false;
        bool composite = false;
        bool valueStorage = false;
        bool binary = false;
        ColumnKind kind = ColumnKind::Other;
        RefTarget target;
        int type = -1, l = -1, n = -1, t = -1, s = -1, rt = -1, rr = -1;
    };
    struct SectionRow {
        Guid owner;
        std::int64_t line;
        std::uint32_t rec;
        friend auto operator<=>(const SectionRow&, const SectionRow&) = default;
    };
    struct SectionState {
        TableShape table;
        int owner = -1, line = -1;
        std::vector<ValueColumns> cols;
        bool indexed = false;
        SpillFile rows;                 // the table as streamed, by record number
        std::vector<SectionRow> index;  // by owner, then line number
    };
    struct CatalogState {
        bool opened = false;
        TableShape table;
        int id = -1, marked = -1, predefinedId = -1, isMetadata = -1, parent = -1, folder = -1;
        int owner = -1, ownerRt = -1, ownerRr = -1, code = -1, descr = -1;
        bool numericCode = false;
        RefTarget ownerTarget;  // the one owner, when there is exactly one
        std::vector<ValueColumns> attrs;
        std::vector<SectionState> sections;
        std::vector<Guid> guidOf;  // per element number - 1
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
        std::vector<std::uint32_t> plain, tree, parentOf;
        SpillFile rows;  // the table as the cursor streamed it, by element number
    };
    struct DocumentState {
        bool opened = false;
        TableShape table;
        int number = -1, date = -1;
        bool numericNumber = false;
        std::vector<Guid> guidOf;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
    };
    // An object of another class: only what its references present.
    struct ObjectState {
        bool opened = false;
        TableShape table;
        int code = -1, descr = -1, number = -1, date = -1;
        bool numericCode = false, numericNumber = false;
        std::vector<Guid> guidOf;
        std::vector<std::pair<Guid, std::uint32_t>> byGuid;
    };

    TableShape shape(const std::string& table);
    std::string tableName(const std::string& token, const std::string& guid,
                          const std::string& prefix, const std::string& what);
    RefTarget singleTarget(const TypeDescription& td) const;
    ValueColumns columnsFor(TableShape& t, const std::string& guid, const AttributeMeta& a,
                            const std::string& what);
    CatalogState& open(int catalog);
    DocumentState& openDocument(int meta);
    ObjectState& openObject(ObjectClass cls, int meta);
    // Every row's _idrref, numbered in the order they come.
    void indexIds(const std::string& table, std::vector<Guid>& guidOf,
                  std::vector<std::pair<Guid, std::uint32_t>>& byGuid);
    // The row of a numbered element, fetched by its reference.
    bool fetch(const TableShape& t, const std::vector<Guid>& guidOf, ElementId id, Result& out);
    ElementId resolve(RefValue::Kind kind, int meta, const Guid& g);
    RefValue makeRef(const RefTarget& target, const Guid& g);
    RefTarget byNumber(std::uint32_t n) const;
    Value readValue(const Row& r, const ValueColumns& v);
    automation::DateTime date(const Row& r, int col) const;
    void readElement(int catalog, CatalogState& s, const Row& r, ElementId id, ElementData& out);

    Connection db_;
    std::string where_;
    onecd::Metadata meta_;
    onecd::DbNames names_;
    std::map<long long, RefTarget> byNumber_;
    std::vector<std::map<Guid, std::size_t>> enumValues_;
    std::vector<CatalogState> catalogs_;
    std::vector<DocumentState> documents_;
    std::array<std::vector<ObjectState>, kObjectClassCount> objects_;
    std::string record_;  // the spilled row being read
    int yearOffset_ = 0;  // _yearoffset: years added to every stored date (none on PostgreSQL)
};

// ---- the file tables ----

// CONFIG or PARAMS: names listed once, a file's parts read when it is asked for.
class ServerFiles {
public:
    ServerFiles(Connection& db, const std::string& table, bool dynamicUpdate)
        : db_(db), table_(table) {
        partNo_ = db.exec(
                        "SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
                        "to_regclass($1) AND attname = 'partno' AND attnum > 0 AND NOT "
                        "attisdropped)",
                        {ident(table)})
                      .text(0, 0) == "t";
        Result names = db.exec("SELECT DISTINCT filename::text FROM " + ident(table));
        std::vector<std::string> stored;
        for (int i = 0; i < names.rows(); ++i) {
            std::string name(names.text(i, 0));
            std::string lower = lowerAscii(name);
            if (!exact_.count(lower)) {
                exact_[lower] = name;
                stored.push_back(lower);
            }
        }
        for (const auto& name : stored)
            files_[name] = name;
        if (!dynamicUpdate)
            return;
        std::vector<std::string> updates;
        if (auto t = brace("dynamicallyupdated"))
            updates = onecd::dynamicUpdates(*t);
        files_ = onecd::effectiveFiles(stored, updates);
    }

    bool has(const std::string& name) const { return files_.count(lowerAscii(name)) != 0; }

    std::optional<std::string> unpacked(const std::string& name) const {
        auto it = files_.find(lowerAscii(name));
        if (it == files_.end())
            return std::nullopt;
        const std::string& stored = exact_.at(it->second);
        // The size first: a file too large is refused before a byte of it is fetched.
        Result size = db_.exec("SELECT coalesce(sum(length(binarydata)), 0)::text FROM " +
                                   ident(table_) + " WHERE filename::text = $1",
                               {stored});
        if (size.rows() != 1 || std::stoull(std::string(size.text(0, 0))) > onecd::kMaxFileSize)
            fail("Файл " + stored + " таблицы " + table_ + " больше 64 МБ");
        Result parts =
            db_.exec("SELECT binarydata FROM " + ident(table_) + " WHERE filename::text = $1" +
                         (partNo_ ? " ORDER BY partno" : ""),
                     {stored}, true);
        std::string bytes;
        for (int i = 0; i < parts.rows(); ++i) {
            auto part = parts.text(i, 0);
            if (bytes.size() + part.size() > onecd::kMaxFileSize)
                fail("Файл " + stored + " таблицы " + table_ + " больше 64 МБ");
            bytes += part;
        }
        return onecd::unpackFile(std::move(bytes));
    }

    std::optional<onecd::BraceNode> brace(const std::string& name) const {
        auto text = unpacked(name);
        if (!text)
            return std::nullopt;
        try {
            return onecd::parseBrace(*text);
        } catch (const onecd::BraceError& e) {
            fail("Файл " + name + " таблицы " + table_ + " не разбирается: " + e.what());
        }
    }

private:
    Connection& db_;
    std::string table_;
    bool partNo_ = false;
    std::map<std::string, std::string> exact_;  // lower-case -> stored name
    std::map<std::string, std::string> files_;  // effective -> stored (both lower-case)
};

PgStore::PgStore(const PgTarget& target)
    : db_(target), where_("PostgreSQL «" + target.database() + "»") {
    if (!db_.hasTable("config") || !db_.hasTable("params"))
        fail("База данных «" + db_.database() +
             "» не является информационной базой 1С:Предприятия: в ней нет таблиц config и "
             "params");
    {
        ServerFiles config(db_, "config", true);
        if (!config.has("root"))
            fail("Конфигурация информационной базы в базе данных «" + db_.database() + "» пуста");
        std::function<std::optional<std::string>(const std::string&)> get =
            [&](const std::string& name) { return config.unpacked(name); };
        meta_ = onecd::buildMetadata(get, where_ + ": config");
    }
    if (db_.hasTable("_yearoffset") && shape("_yearoffset").kind("ofset") == ColumnKind::Integer) {
        Result r = db_.exec("SELECT ofset FROM _yearoffset LIMIT 1");
        if (r.rows() == 1 && !r.isNull(0, 0))
            yearOffset_ = std::atoi(std::string(r.text(0, 0)).c_str());
        if (yearOffset_ < 0 || yearOffset_ > 8000)
            yearOffset_ = 0;
    }
    const Configuration& c = meta_.configuration;
    bool anyObjects = false;
    for (const auto& objects : c.objects)
        anyObjects = anyObjects || !objects.empty();
    if (!c.catalogs.empty() || !c.documents.empty() || anyObjects) {
        ServerFiles params(db_, "params", false);
        auto t = params.brace("DBNames");
        if (!t)
            fail("В таблице params базы данных «" + db_.database() + "» нет файла DBNames");
        names_ = onecd::parseDbNames(*t, where_ + ": params, DBNames");
    }
    for (std::size_t i = 0; i < meta_.catalogs.size(); ++i) {
        long long n = names_.find(meta_.catalogs[i].guid, "Reference");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Catalog, static_cast<int>(i)};
    }
    for (std::size_t i = 0; i < meta_.enums.size(); ++i) {
        long long n = names_.find(meta_.enums[i].guid, "Enum");
        if (n >= 0)
            byNumber_[n] = {RefValue::Kind::Enum, static_cast<int>(i)};
        std::map<Guid, std::size_t> values;
        for (std::size_t k = 0; k < meta_.enums[i].values.size(); ++k)
            if (auto g = onecd::guidFromText(meta_.enums[i].values[k]))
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
        for (std::size_t i = 0; i < infos.size() && *objectTableToken(cls); ++i) {
            long long n = names_.find(infos[i].guid, objectTableToken(cls));
            if (n >= 0)
                byNumber_[n] = {RefValue::Kind::Object, static_cast<int>(i), cls};
        }
        objects_[k].resize(infos.size());
    }
    catalogs_.resize(c.catalogs.size());
    documents_.resize(c.documents.size());
}

// ---- column layout ----

TableShape PgStore::shape(const std::string& table) {
    TableShape t;
    t.name = table;
    Result r = db_.exec(
        "SELECT a.attname::text, t.typname::text FROM pg_attribute a JOIN pg_type t ON t.oid = "
        "a.atttypid WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
        {ident(table)});
    for (int i = 0; i < r.rows(); ++i)
        t.columns[lowerAscii(r.text(i, 0))] = kindOf(std::string(r.text(i, 1)));
    return t;
}

std::string PgStore::tableName(const std::string& token, const std::string& guid,
                               const std::string& prefix, const std::string& what) {
    long long n = names_.find(guid, token);
    if (n < 0)
        fail(where_ + ": в DBNames нет записи " + token + " для " + what);
    std::string name = prefix + std::to_string(n);
    if (!db_.hasTable(name))
        fail(where_ + ": DBNames называет для " + what + " таблицу " + name +
             ", которой нет в базе данных");
    return name;
}

RefTarget PgStore::singleTarget(const TypeDescription& td) const {
    return singleRefTarget(meta_.configuration, td);
}

PgStore::ValueColumns PgStore::columnsFor(TableShape& t, const std::string& guid,
                                          const AttributeMeta& a, const std::string& what) {
    ValueColumns v;
    long long n = names_.find(guid, "Fld");
    if (n < 0)
        fail(where_ + ": в DBNames нет записи Fld для " + what);
    std::string base = "_fld" + std::to_string(n);
    v.target = singleTarget(a.type);
    for (const auto& type : a.type.types) {
        if (type.kind == TypeRef::Kind::ValueStorage)
            v.valueStorage = true;
        if (type.kind == TypeRef::Kind::Binary)
            v.binary = true;
    }
    if (t.has(base)) {
        v.single = t.add(base);
        v.kind = t.kind(base);
        return v;
    }
    if (t.has(base + "rref")) {
        v.single = t.add(base + "rref");
        v.kind = ColumnKind::Bytea;
        v.ref = true;
        if (t.kind(base + "rref") != ColumnKind::Bytea)
            fail("Таблица " + t.name + ": столбец " + base + "rref не двоичный");
        return v;
    }
    v.composite = true;
    if (!t.has(base + "_type"))
        fail("В таблице " + t.name + " нет столбца " + base + " для " + what);
    auto part = [&](const char* suffix, ColumnKind kind) {
        std::string col = base + suffix;
        if (!t.has(col))
            return -1;
        if (t.kind(col) != kind)
            fail("Таблица " + t.name + ": у столбца " + col + " неожиданный тип");
        return t.add(col);
    };
    v.type = part("_type", ColumnKind::Bytea);
    v.l = part("_l", ColumnKind::Boolean);
    v.n = part("_n", ColumnKind::Numeric);
    v.t = part("_t", ColumnKind::Timestamp);
    if (t.has(base + "_s")) {
        if (t.kind(base + "_s") != ColumnKind::String)
            fail("Таблица " + t.name + ": у столбца " + base + "_s неожиданный тип");
        v.s = t.add(base + "_s");
    }
    v.rt = part("_rtref", ColumnKind::Bytea);
    v.rr = part("_rrref", ColumnKind::Bytea);
    return v;
}

PgStore::CatalogState& PgStore::open(int catalog) {
    auto& st = catalogs_[static_cast<std::size_t>(catalog)];
    if (st.opened)
        return st;
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    const onecd::CatalogInfo& info = meta_.catalogs[static_cast<std::size_t>(catalog)];
    std::string what = "справочника " + m.name;
    std::string name = tableName("Reference", info.guid, "_reference", what);
    CatalogState s;
    // Rows of a catalog an extension borrowed live in the "x1" table.
    std::string rows = db_.hasTable(name + "x1") ? name + "x1" : name;
    s.table = shape(rows);
    TableShape& t = s.table;
    auto typed = [&](const char* col, ColumnKind kind) {
        if (!t.has(col))
            return -1;
        if (t.kind(col) != kind)
            fail("Таблица " + t.name + ": у столбца " + col + " неожиданный тип");
        return t.add(col);
    };
    s.id = typed("_idrref", ColumnKind::Bytea);
    if (s.id < 0)
        fail("В таблице " + t.name + " " + what + " нет столбца _idrref");
    s.marked = typed("_marked", ColumnKind::Boolean);
    s.predefinedId = typed("_predefinedid", ColumnKind::Bytea);
    s.isMetadata = typed("_ismetadata", ColumnKind::Boolean);
    s.parent = typed("_parentidrref", ColumnKind::Bytea);
    s.folder = typed("_folder", ColumnKind::Boolean);
    s.owner = typed("_owneridrref", ColumnKind::Bytea);
    s.ownerRt = typed("_ownerid_rtref", ColumnKind::Bytea);
    s.ownerRr = typed("_ownerid_rrref", ColumnKind::Bytea);
    if (t.has("_code")) {
        auto k = t.kind("_code");
        if (k != ColumnKind::Numeric && k != ColumnKind::String)
            fail("Таблица " + t.name + ": у столбца _code неожиданный тип");
        s.numericCode = k == ColumnKind::Numeric;
        s.code = t.add("_code");
    }
    if (t.has("_description")) {
        if (t.kind("_description") != ColumnKind::String)
            fail("Таблица " + t.name + ": у столбца _description неожиданный тип");
        s.descr = t.add("_description");
    }
    s.ownerTarget = ownerRefTarget(meta_.configuration, m);
    for (std::size_t k = 0; k < m.attributes.size(); ++k)
        s.attrs.push_back(columnsFor(t, info.attributes[k].guid, m.attributes[k],
                                     what + ", реквизит " + m.attributes[k].name));
    for (std::size_t k = 0; k < m.tabularSections.size(); ++k) {
        const auto& tsm = m.tabularSections[k];
        const auto& tsi = info.tabularSections[k];
        std::string tsWhat = what + ", табличная часть " + tsm.name;
        long long vt = names_.find(tsi.guid, "VT");
        if (vt < 0)
            fail(where_ + ": в DBNames нет записи VT для " + tsWhat);
        std::string vtName = name + "_vt" + std::to_string(vt);
        if (!db_.hasTable(vtName))
            fail(where_ + ": DBNames называет для " + tsWhat + " таблицу " + vtName +
                 ", которой нет в базе данных");
        SectionState sec;
        sec.table = shape(vtName);
        if (sec.table.kind(name + "_idrref") != ColumnKind::Bytea)
            fail("В таблице " + vtName + " нет двоичного столбца " + name + "_idrref");
        sec.owner = sec.table.add(name + "_idrref");
        long long ln = names_.find(tsi.guid, "LineNo");
        if (ln >= 0 && sec.table.kind("_lineno" + std::to_string(ln)) == ColumnKind::Numeric)
            sec.line = sec.table.add("_lineno" + std::to_string(ln));
        for (std::size_t q = 0; q < tsm.attributes.size(); ++q)
            sec.cols.push_back(columnsFor(sec.table, tsi.attributes[q].guid, tsm.attributes[q],
                                          tsWhat + ", реквизит " + tsm.attributes[q].name));
        s.sections.push_back(std::move(sec));
    }

    // One pass over the table: the keys of the selection order, and every row into the
    // spill file, from which elements are then read in that order.
    const bool byCode = m.mainPresentation == MainPresentation::AsCode && s.code >= 0;
    const int keyCol = byCode ? s.code : s.descr;
    SelectionOrder order;
    std::vector<Guid> parents;  // per element, as stored
    std::string record;
    db_.stream(t.query(), {}, [&](const Result& res, int i) {
        checkLoadCancelled();
        Row r(res, i, t.name);
        if (s.guidOf.size() >= 0xFFFFFFFEu)
            fail("В таблице " + t.name + " больше элементов, чем Tarnel нумерует");
        std::string key;
        if (keyCol >= 0 && !r.isNull(keyCol))
            key = byCode && s.numericCode ? numericSortKey(r.number(keyCol))
                                          : textSortKey(r.text(keyCol));
        Guid g = r.guid(s.id);
        Guid tie = onecd::guidInTextOrder(g);
        order.add(key, std::string_view(reinterpret_cast<const char*>(tie.data()), tie.size()));
        s.guidOf.push_back(g);
        s.byGuid.emplace_back(g, static_cast<std::uint32_t>(s.guidOf.size()));
        if (s.parent >= 0)
            parents.push_back(r.guid(s.parent));
        record.clear();
        r.appendTo(record);
        s.rows.append(record);
    });
    onecd::sortGuidIndex(s.byGuid);
    // Elements are numbered from 1 in the order they came, positions from 0.
    std::vector<std::uint32_t> parentPos;
    if (s.parent >= 0) {
        parentPos.assign(parents.size(), SelectionOrder::kNone);
        for (std::size_t k = 0; k < parents.size(); ++k)
            if (!isZeroGuid(parents[k]))
                if (ElementId p = lookup(s.byGuid, parents[k]); p != kEmptyRef)
                    parentPos[k] = static_cast<std::uint32_t>(p - 1);
    }
    std::vector<Guid>().swap(parents);  // not needed past here: keep the peak down
    auto orders = order.build(parentPos);
    for (auto* positions : {&orders.plain, &orders.depthFirst})
        for (auto& p : *positions)
            ++p;
    s.plain = std::move(orders.plain);
    s.tree = std::move(orders.depthFirst);
    if (s.parent >= 0) {
        // The parent each element reports: none at the top level, cycles broken.
        s.parentOf.assign(s.guidOf.size() + 1, 0);
        for (std::size_t k = 0; k < orders.parent.size(); ++k)
            if (orders.parent[k] != SelectionOrder::kNone)
                s.parentOf[k + 1] = orders.parent[k] + 1;
    }
    s.opened = true;
    st = std::move(s);
    return st;
}

// ---- references ----

ElementId PgStore::resolve(RefValue::Kind kind, int meta, const Guid& g) {
    if (meta < 0 || isZeroGuid(g))
        return kEmptyRef;
    switch (kind) {
        case RefValue::Kind::Catalog:
            return lookup(open(meta).byGuid, g);
        case RefValue::Kind::Enum: {
            const auto& values = enumValues_[static_cast<std::size_t>(meta)];
            auto it = values.find(g);
            return it == values.end() ? kEmptyRef : it->second + 1;
        }
        case RefValue::Kind::Document:
            return lookup(openDocument(meta).byGuid, g);
        case RefValue::Kind::Object:
            break;  // through makeRef, which knows the class
    }
    return kEmptyRef;
}

RefValue PgStore::makeRef(const RefTarget& target, const Guid& g) {
    RefValue ref{target.kind, target.meta, kEmptyRef, target.cls};
    if (target.kind != RefValue::Kind::Object)
        ref.id = resolve(target.kind, target.meta, g);
    else if (target.meta >= 0 && !isZeroGuid(g))
        ref.id = lookup(openObject(target.cls, target.meta).byGuid, g);
    return ref;
}

RefTarget PgStore::byNumber(std::uint32_t n) const {
    auto it = byNumber_.find(n);
    return it == byNumber_.end() ? RefTarget{} : it->second;
}

Value PgStore::readValue(const Row& r, const ValueColumns& v) {
    if (!v.composite) {
        int c = v.single;
        if (r.isNull(c))
            return NullValue{};
        if (v.ref) {
            if (v.target.meta < 0)
                return Undefined{};  // a reference to an object class Tarnel does not model
            return makeRef(v.target, r.guid(c));
        }
        switch (v.kind) {
            case ColumnKind::Boolean:
                return r.boolean(c);
            case ColumnKind::Numeric:
                return r.number(c);
            case ColumnKind::Integer:
                return automation::Decimal::fromInt(r.integer(c));
            case ColumnKind::Timestamp:
                return date(r, c);
            case ColumnKind::String:
                return r.string(c);
            case ColumnKind::Bytea: {
                std::string b = r.bytes(c);
                // A 16-byte value that is not a blob is a unique identifier, shown as one.
                if (v.valueStorage || v.binary || b.size() != 16)
                    return BinaryValue{v.valueStorage, std::move(b)};
                Guid g;
                std::copy(b.begin(), b.end(), g.begin());
                return guidText(g);
            }
            case ColumnKind::Other:
                return r.string(c);
        }
    }
    if (r.isNull(v.type))
        return NullValue{};
    std::string tag = r.bytes(v.type);
    if (tag.size() != 1)
        r.fail(v.type, "тип составного значения не из одного байта");
    switch (static_cast<unsigned char>(tag[0])) {
        case 0x02:
            if (v.l >= 0 && !r.isNull(v.l))
                return r.boolean(v.l);
            break;
        case 0x03:
            if (v.n >= 0 && !r.isNull(v.n))
                return r.number(v.n);
            break;
        case 0x04:
            if (v.t >= 0 && !r.isNull(v.t))
                return date(r, v.t);
            break;
        case 0x05:
            if (v.s >= 0 && !r.isNull(v.s))
                return r.string(v.s);
            break;
        case 0x08:
            if (v.rr >= 0) {
                RefTarget target = v.target;
                if (v.rt >= 0) {
                    std::string rt = r.bytes(v.rt);
                    if (rt.size() != 4)
                        r.fail(v.rt, "номер типа ссылки не из четырёх байт");
                    target = byNumber(
                        onecd::readU32BigEndian(reinterpret_cast<const std::uint8_t*>(rt.data())));
                }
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

automation::DateTime PgStore::date(const Row& r, int col) const {
    automation::DateTime d = r.date(col);
    if (yearOffset_ > 0 && d.year > yearOffset_)
        d.year -= yearOffset_;
    return d;
}

// ---- elements ----

void PgStore::readElement(int catalog, CatalogState& s, const Row& r, ElementId id,
                          ElementData& out) {
    const CatalogMeta& m = meta_.configuration.catalogs[static_cast<std::size_t>(catalog)];
    out.id = id;
    if (s.code >= 0) {
        if (s.numericCode)
            out.code = r.isNull(s.code) ? automation::Decimal() : r.number(s.code);
        else
            out.code = r.string(s.code);
    } else if (m.numericCode) {
        out.code = automation::Decimal();
    } else {
        out.code = std::string();
    }
    out.description = s.descr >= 0 ? r.string(s.descr) : std::string();
    out.parent = kEmptyRef;
    if (s.parent >= 0 && id < s.parentOf.size())
        out.parent = s.parentOf[id];
    out.owner = RefValue{RefValue::Kind::Catalog, -1, kEmptyRef};
    if (s.owner >= 0) {
        out.owner = makeRef(s.ownerTarget, r.guid(s.owner));
    } else if (s.ownerRr >= 0 && s.ownerRt >= 0 && !r.isNull(s.ownerRt)) {
        std::string rt = r.bytes(s.ownerRt);
        if (rt.size() == 4) {
            RefTarget target =
                byNumber(onecd::readU32BigEndian(reinterpret_cast<const std::uint8_t*>(rt.data())));
            if (target.meta >= 0 &&
                (target.kind == RefValue::Kind::Catalog || target.kind == RefValue::Kind::Object))
                out.owner = makeRef(target, r.guid(s.ownerRr));
        }
    }
    out.isGroup = s.folder >= 0 && !r.isNull(s.folder) && !r.boolean(s.folder);
    out.deletionMark = s.marked >= 0 && r.boolean(s.marked);
    out.predefined = (s.predefinedId >= 0 && !isZeroGuid(r.guid(s.predefinedId))) ||
                     (s.isMetadata >= 0 && r.boolean(s.isMetadata));
    out.attributes.clear();
    for (const auto& v : s.attrs)
        out.attributes.push_back(readValue(r, v));
}

bool PgStore::element(int catalog, ElementId id, ElementData& out) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        return false;
    auto& s = open(catalog);
    if (id == kEmptyRef || id > s.guidOf.size())
        return false;
    s.rows.read(id, record_);
    Row r(record_, s.table.name);
    readElement(catalog, s, r, id, out);
    return true;
}

namespace {

class Cursor final : public ElementCursor {
public:
    Cursor(PgStore& store, int catalog, const std::vector<std::uint32_t>& order)
        : store_(store), catalog_(catalog), order_(order) {}
    bool next() override {
        while (pos_ < order_.size()) {
            ElementId id = order_[pos_++];
            if (store_.element(catalog_, id, current_))
                return true;
        }
        return false;
    }
    const ElementData& current() const override { return current_; }

private:
    PgStore& store_;
    int catalog_;
    const std::vector<std::uint32_t>& order_;
    std::size_t pos_ = 0;
    ElementData current_;
};

}  // namespace

std::unique_ptr<ElementCursor> PgStore::select(int catalog, bool hierarchical) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        throw automation::AutomationError::server("Нет справочника с номером " +
                                                  std::to_string(catalog));
    auto& s = open(catalog);
    return std::make_unique<Cursor>(*this, catalog, hierarchical ? s.tree : s.plain);
}

std::vector<TabularRow> PgStore::tabularRows(int catalog, ElementId id, int section) {
    std::vector<TabularRow> rows;
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        return rows;
    auto& s = open(catalog);
    if (section < 0 || static_cast<std::size_t>(section) >= s.sections.size() || id == kEmptyRef ||
        id > s.guidOf.size())
        return rows;
    auto& sec = s.sections[static_cast<std::size_t>(section)];
    if (!sec.indexed) {
        // The whole section table once, rather than a query per element.
        std::string record;
        db_.stream(sec.table.query(), {}, [&](const Result& res, int i) {
            checkLoadCancelled();
            Row r(res, i, sec.table.name);
            std::int64_t line = 0;
            if (sec.line >= 0 && !r.isNull(sec.line))
                line = r.number(sec.line).toInt64().value_or(0);
            record.clear();
            r.appendTo(record);
            sec.rows.append(record);
            sec.index.push_back(
                {r.guid(sec.owner), line, static_cast<std::uint32_t>(sec.rows.size())});
        });
        std::sort(sec.index.begin(), sec.index.end());
        sec.indexed = true;
    }
    const Guid owner = s.guidOf[id - 1];
    auto it = std::lower_bound(sec.index.begin(), sec.index.end(), SectionRow{owner, INT64_MIN, 0});
    std::string record;
    for (; it != sec.index.end() && it->owner == owner; ++it) {
        sec.rows.read(it->rec, record);
        Row r(record, sec.table.name);
        TabularRow row;
        for (const auto& v : sec.cols)
            row.values.push_back(readValue(r, v));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- documents and objects of other classes ----

void PgStore::indexIds(const std::string& table, std::vector<Guid>& guidOf,
                       std::vector<std::pair<Guid, std::uint32_t>>& byGuid) {
    db_.stream("SELECT " + ident("_idrref") + " FROM " + ident(table), {},
               [&](const Result& res, int i) {
                   checkLoadCancelled();
                   Row r(res, i, table);
                   if (guidOf.size() >= 0xFFFFFFFEu)
                       fail("В таблице " + table + " больше записей, чем Tarnel нумерует");
                   guidOf.push_back(r.guid(0));
                   byGuid.emplace_back(guidOf.back(), static_cast<std::uint32_t>(guidOf.size()));
               });
    onecd::sortGuidIndex(byGuid);
}

bool PgStore::fetch(const TableShape& t, const std::vector<Guid>& guidOf, ElementId id,
                    Result& out) {
    if (id == kEmptyRef || id > guidOf.size())
        return false;
    out = db_.exec(t.query() + " WHERE " + ident("_idrref") + " = decode($1, 'hex')",
                   {hex(guidOf[id - 1])});
    return out.rows() > 0;
}

PgStore::DocumentState& PgStore::openDocument(int meta) {
    auto& d = documents_[static_cast<std::size_t>(meta)];
    if (d.opened)
        return d;
    std::string what =
        "документа " + meta_.configuration.documents[static_cast<std::size_t>(meta)].name;
    std::string name = tableName("Document", meta_.documents[static_cast<std::size_t>(meta)].guid,
                                 "_document", what);
    DocumentState s;
    s.table = shape(name);
    if (s.table.kind("_idrref") != ColumnKind::Bytea)
        fail("В таблице " + name + " нет двоичного столбца _idrref");
    s.table.add("_idrref");
    if (s.table.has("_number")) {
        auto k = s.table.kind("_number");
        if (k == ColumnKind::Numeric || k == ColumnKind::String) {
            s.numericNumber = k == ColumnKind::Numeric;
            s.number = s.table.add("_number");
        }
    }
    if (s.table.kind("_date_time") == ColumnKind::Timestamp)
        s.date = s.table.add("_date_time");
    indexIds(name, s.guidOf, s.byGuid);
    s.opened = true;
    d = std::move(s);
    return d;
}

bool PgStore::document(int meta, ElementId id, DocumentHeader& out) {
    if (meta < 0 || static_cast<std::size_t>(meta) >= documents_.size())
        return false;
    auto& d = openDocument(meta);
    Result res;
    if (!fetch(d.table, d.guidOf, id, res))
        return false;
    Row r(res, 0, d.table.name);
    out = DocumentHeader{};
    if (d.number >= 0 && !r.isNull(d.number))
        out.number = d.numericNumber ? r.number(d.number).toString() : r.string(d.number);
    if (d.date >= 0 && !r.isNull(d.date))
        out.date = date(r, d.date);
    return true;
}

PgStore::ObjectState& PgStore::openObject(ObjectClass cls, int meta) {
    auto& o = objects_[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)];
    if (o.opened)
        return o;
    const std::string what =
        objectFullName(cls, meta_.configuration.objectsOf(cls)[static_cast<std::size_t>(meta)]);
    const std::string token = objectTableToken(cls);
    std::string name = tableName(
        token, meta_.objects[static_cast<std::size_t>(cls)][static_cast<std::size_t>(meta)].guid,
        "_" + lowerAscii(token), what);
    ObjectState s;
    s.table = shape(name);
    if (s.table.kind("_idrref") != ColumnKind::Bytea)
        fail("В таблице " + name + " нет двоичного столбца _idrref");
    s.table.add("_idrref");
    // A column of an unexpected type is left out: the reference then shows less.
    auto column = [&](const char* col, bool numeric, bool& isNumeric) {
        auto k = s.table.kind(col);
        if (!s.table.has(col) ||
            (k != ColumnKind::String && !(numeric && k == ColumnKind::Numeric)))
            return -1;
        isNumeric = k == ColumnKind::Numeric;
        return s.table.add(col);
    };
    bool unused = false;
    s.code = column("_code", true, s.numericCode);
    s.descr = column("_description", false, unused);
    if (s.descr < 0)
        s.descr = column("_name", false, unused);  // tasks
    s.number = column("_number", true, s.numericNumber);
    if (s.table.kind("_date_time") == ColumnKind::Timestamp)
        s.date = s.table.add("_date_time");
    indexIds(name, s.guidOf, s.byGuid);
    s.opened = true;
    o = std::move(s);
    return o;
}

bool PgStore::object(ObjectClass cls, int meta, ElementId id, ObjectHeader& out) {
    const auto& states = objects_[static_cast<std::size_t>(cls)];
    if (meta < 0 || static_cast<std::size_t>(meta) >= states.size() || !*objectTableToken(cls))
        return false;
    auto& o = openObject(cls, meta);
    Result res;
    if (!fetch(o.table, o.guidOf, id, res))
        return false;
    Row r(res, 0, o.table.name);
    out = ObjectHeader{};
    if (o.code >= 0 && !r.isNull(o.code)) {
        if (o.numericCode)
            out.code = r.number(o.code);
        else
            out.code = r.string(o.code);
    }
    if (o.descr >= 0 && !r.isNull(o.descr))
        out.description = r.string(o.descr);
    if (o.number >= 0 && !r.isNull(o.number))
        out.number = o.numericNumber ? r.number(o.number).toString() : r.string(o.number);
    if (o.date >= 0 && !r.isNull(o.date))
        out.date = date(r, o.date);
    return true;
}

std::string PgStore::referenceGuid(int catalog, ElementId id) {
    if (catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs_.size())
        return {};
    auto& s = open(catalog);
    if (id == kEmptyRef || id > s.guidOf.size())
        return {};
    return guidText(s.guidOf[id - 1]);
}

}  // namespace

}  // namespace enterprise::pg

namespace enterprise {

std::unique_ptr<Store> openPgStore(const PgTarget& target) {
    return std::make_unique<pg::PgStore>(target);
}

}  // namespace enterprise
