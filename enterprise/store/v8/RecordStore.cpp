// Documents, registers and constants of the table store: their tables as DBNames names
// them, read through the medium as catalogs are, the same for a file and a server.

#include <algorithm>
#include <climits>

#include "automation/AutomationError.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/ObjectClasses.h"
#include "enterprise/store/SelectionOrder.h"
#include "enterprise/store/v8/FileSet.h"
#include "enterprise/store/v8/TableStore.h"

namespace enterprise::v8 {

namespace {

constexpr std::uint64_t kMaxRows = 0xFFFFFFFEull;

// A number that orders as the date does: its parts packed, not the seconds elapsed.
std::int64_t momentKey(const automation::DateTime& d) {
    return ((((static_cast<std::int64_t>(d.year) * 13 + d.month) * 32 + d.day) * 24 + d.hour) * 60 +
            d.minute) *
               60 +
           d.second;
}

bool within(const automation::DateTime& at, const PeriodBounds& b) {
    return (!b.from || !(at < *b.from)) && (!b.to || !(*b.to < at));
}

std::uint32_t typeNumber(const Row& r, int col) {
    const std::string rt = r.bytes(col);
    if (rt.size() != 4)
        r.fail(col, "номер типа ссылки не из четырёх байт");
    return readU32BigEndian(reinterpret_cast<const std::uint8_t*>(rt.data()));
}

void checkRow(const MediumTable& t, RowId id, Medium& m) {
    if (id > kMaxRows)
        m.fail("в таблице " + t.name() + " больше записей, чем нумерует Tarnel");
}

}  // namespace

struct TableStore::Records {
    using Section = SectionState;
    struct Document {
        bool open = false;
        std::unique_ptr<MediumTable> table;
        std::string name;  // of the table
        int id = -1, marked = -1, date = -1, number = -1, posted = -1;
        bool numericNumber = false;
        std::vector<ValueColumns> attrs;
        std::vector<Section> sections;
        // The last object a selection gave, so that its rows need not look it up again.
        ElementId lastId = kEmptyRef;
        Guid lastRef{};
    };
    struct Register {
        bool open = false;
        std::unique_ptr<MediumTable> table;
        int period = -1, recorderT = -1, recorderR = -1, line = -1, active = -1, kind = -1;
        RefTarget recorder;  // the one recorder, where the table keeps no type
        std::vector<ValueColumns> dims, res, attrs;
        std::string what;  // the register, for messages
    };
    struct Constant {
        bool open = false;
        std::unique_ptr<MediumTable> table;
        ValueColumns value;
    };
    class DocumentRows;
    class RegisterRows;

    explicit Records(TableStore& store) : st(store) {
        const Configuration& c = st.meta_.configuration;
        documents.resize(c.documents.size());
        info.resize(c.informationRegisters.size());
        accum.resize(c.accumulationRegisters.size());
        constants.resize(c.constants.size());
    }
    Document& openDocument(int meta);
    void readDocument(int meta, Document& d, const Row& r, RowId row, DocumentData& out);
    Register& openRegister(RegisterClass cls, int reg);
    void readRecord(Register& s, const Row& r, RowId row, RegisterRecord& out);

    TableStore& st;
    std::vector<Document> documents;
    std::vector<Register> info, accum;
    std::vector<Constant> constants;
};

void TableStore::RecordsDeleter::operator()(Records* r) const {
    delete r;
}

TableStore::Records& TableStore::records() {
    if (!records_)
        records_.reset(new Records(*this));
    return *records_;
}

// ---- documents ----

namespace {

bool isText(ColumnKind k) {
    return k == ColumnKind::String || k == ColumnKind::Text;
}

}  // namespace

TableStore::Records::Document& TableStore::Records::openDocument(int meta) {
    auto& d = documents[static_cast<std::size_t>(meta)];
    if (d.open)
        return d;
    const DocumentMeta& m = st.meta_.configuration.documents[static_cast<std::size_t>(meta)];
    const DocumentGuids& g = st.meta_.records.documents[static_cast<std::size_t>(meta)];
    const std::string what = "документ " + m.name;
    Records::Document s;
    s.table = st.tableFor("Document", st.meta_.documents[static_cast<std::size_t>(meta)].guid,
                          "_Document", what, s.name);
    MediumTable& t = *s.table;
    s.id = st.typed(t, "_IDRREF", ColumnKind::Binary, true);
    if (s.id < 0)
        st.medium_->fail("в таблице " + t.name() + " (" + what + ") нет поля _IDRREF");
    s.marked = st.typed(t, "_MARKED", ColumnKind::Boolean);
    s.posted = st.typed(t, "_POSTED", ColumnKind::Boolean);
    s.date = st.typed(t, "_DATE_TIME", ColumnKind::Date);
    if (auto c = t.column("_NUMBER")) {
        if (c->kind != ColumnKind::Number && !isText(c->kind))
            st.medium_->fail("таблица " + t.name() + ": неожиданный тип поля _NUMBER");
        s.numericNumber = c->kind == ColumnKind::Number;
        s.number = t.use("_NUMBER");
    }
    for (std::size_t k = 0; k < m.attributes.size(); ++k)
        s.attrs.push_back(st.columnsFor(t, g.attributes[k], m.attributes[k],
                                        what + ", реквизит " + m.attributes[k].name));
    for (std::size_t k = 0; k < m.tabularSections.size(); ++k) {
        const auto& tsm = m.tabularSections[k];
        const auto& tsg = g.sections[k];
        const std::string tsWhat = what + ", табличная часть " + tsm.name;
        std::string vtName;
        Records::Section sec;
        sec.table = st.tableFor("VT", tsg.guid, s.name + "_VT", tsWhat, vtName);
        MediumTable& vt = *sec.table;
        const std::string ownerCol = s.name + "_IDRREF";
        sec.owner = st.typed(vt, ownerCol.c_str(), ColumnKind::Binary, true);
        if (sec.owner < 0)
            st.medium_->fail("в таблице " + vt.name() + " нет 16-байтового поля " + ownerCol);
        long long ln = st.names_.find(tsg.guid, "LineNo");
        if (ln >= 0) {
            const std::string lineCol = "_LineNo" + std::to_string(ln);
            if (auto c = vt.column(lineCol); c && c->kind == ColumnKind::Number)
                sec.line = vt.use(lineCol);
        }
        for (std::size_t q = 0; q < tsm.attributes.size(); ++q)
            sec.cols.push_back(st.columnsFor(vt, tsg.attributes[q], tsm.attributes[q],
                                             tsWhat + ", реквизит " + tsm.attributes[q].name));
        s.sections.push_back(std::move(sec));
    }
    s.open = true;
    d = std::move(s);
    return d;
}

class TableStore::Records::DocumentRows final : public DocumentCursor {
public:
    struct Entry {
        std::int64_t moment;
        Guid ref;
        std::uint32_t row;
    };
    DocumentRows(Records& records, int meta, std::vector<Entry> order)
        : records_(records), meta_(meta), order_(std::move(order)) {}
    bool next() override {
        auto& d = records_.documents[static_cast<std::size_t>(meta_)];
        while (pos_ < order_.size()) {
            const Entry& e = order_[pos_++];
            if (pos_ + kAhead < order_.size())
                d.table->prefetch(order_[pos_ + kAhead].row);
            const Row* r = d.table->read(e.row);
            if (!r)
                continue;
            records_.readDocument(meta_, d, *r, e.row, current_);
            d.lastId = current_.id;
            d.lastRef = e.ref;
            return true;
        }
        return false;
    }
    const DocumentData& current() const override { return current_; }
    std::optional<std::uint64_t> size() const override { return order_.size(); }

private:
    static constexpr std::size_t kAhead = 24;
    Records& records_;
    int meta_;
    std::vector<Entry> order_;
    std::size_t pos_ = 0;
    DocumentData current_;
};

void TableStore::Records::readDocument(int meta, Document& d, const Row& r, RowId row,
                                       DocumentData& out) {
    // The number every reference to the object uses: a file's record, else the position
    // in the pass that indexed the references.
    out.id =
        st.medium_->readsAnyRow() ? row : st.resolve(RefValue::Kind::Document, meta, r.guid(d.id));
    if (d.number >= 0 && !r.isNull(d.number)) {
        if (d.numericNumber)
            out.number = r.number(d.number);
        else
            out.number = r.string(d.number);
    } else if (d.numericNumber) {
        out.number = automation::Decimal();
    } else {
        out.number = std::string();
    }
    out.date = d.date >= 0 && !r.isNull(d.date) ? r.date(d.date) : automation::DateTime{};
    out.posted = d.posted >= 0 && !r.isNull(d.posted) && r.boolean(d.posted);
    out.deletionMark = d.marked >= 0 && !r.isNull(d.marked) && r.boolean(d.marked);
    out.attributes.clear();
    for (const auto& v : d.attrs)
        out.attributes.push_back(st.readValue(r, v));
}

std::unique_ptr<DocumentCursor> TableStore::selectDocuments(int document,
                                                            const PeriodBounds& bounds) {
    if (document < 0 || static_cast<std::size_t>(document) >= meta_.configuration.documents.size())
        throw automation::AutomationError::server("нет документа с индексом " +
                                                  std::to_string(document));
    auto& d = records().openDocument(document);
    MediumTable& t = *d.table;
    std::vector<Records::DocumentRows::Entry> order;
    order.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(t.bound(), 1u << 20)));
    t.scan(!medium_->readsAnyRow(), [&](RowId i, const Row& r) {
        checkLoadCancelled();
        checkRow(t, i, *medium_);
        const automation::DateTime at =
            d.date >= 0 && !r.isNull(d.date) ? r.date(d.date) : automation::DateTime{};
        if (!within(at, bounds))
            return;
        order.push_back({momentKey(at), ownRef(i, r, d.id), static_cast<std::uint32_t>(i)});
    });
    // The moment: the date, then the reference as the database orders it (its stored bytes).
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.moment != b.moment)
            return a.moment < b.moment;
        return a.ref < b.ref;
    });
    return std::make_unique<Records::DocumentRows>(records(), document, std::move(order));
}

std::vector<TabularRow> TableStore::documentRows(int document, ElementId id, int section) {
    std::vector<TabularRow> rows;
    if (document < 0 ||
        static_cast<std::size_t>(document) >= meta_.configuration.documents.size() ||
        id == kEmptyRef)
        return rows;
    auto& d = records().openDocument(document);
    if (section < 0 || static_cast<std::size_t>(section) >= d.sections.size())
        return rows;
    Guid owner;
    if (id == d.lastId) {
        owner = d.lastRef;
    } else {
        auto& k = readable(openDocument(document));
        const Row* r = k.table->read(id);
        if (!r)
            return rows;
        owner = r->guid(k.id);
    }
    return sectionRows(d.sections[static_cast<std::size_t>(section)], owner);
}

// ---- registers ----

TableStore::Records::Register& TableStore::Records::openRegister(RegisterClass cls, int reg) {
    const bool isInfo = cls == RegisterClass::Information;
    auto& all = isInfo ? info : accum;
    auto& slot = all[static_cast<std::size_t>(reg)];
    if (slot.open)
        return slot;
    const Configuration& c = st.meta_.configuration;
    const RegisterGuids& g =
        isInfo ? st.meta_.records.informationRegisters[static_cast<std::size_t>(reg)]
               : st.meta_.records.accumulationRegisters[static_cast<std::size_t>(reg)];
    const std::string& regName = isInfo
                                     ? c.informationRegisters[static_cast<std::size_t>(reg)].name
                                     : c.accumulationRegisters[static_cast<std::size_t>(reg)].name;
    const std::string what = (isInfo ? "регистр сведений " : "регистр накопления ") + regName;
    const std::string token = isInfo ? "InfoRg" : "AccumRg";
    std::string name;
    Records::Register s;
    s.what = what;
    s.table = st.tableFor(token, g.guid, "_" + token, what, name);
    MediumTable& t = *s.table;
    s.period = st.typed(t, "_PERIOD", ColumnKind::Date);
    s.recorderR = st.typed(t, "_RECORDERRREF", ColumnKind::Binary, true);
    if (auto rt = t.column("_RECORDERTREF")) {
        if (rt->kind != ColumnKind::Binary || (rt->length && rt->length != 4))
            st.medium_->fail("таблица " + t.name() + ": поле _RECORDERTREF не длиной 4 байта");
        s.recorderT = t.use("_RECORDERTREF");
    }
    if (auto ln = t.column("_LINENO")) {
        if (ln->kind != ColumnKind::Number)
            st.medium_->fail("таблица " + t.name() + ": неожиданный тип поля _LINENO");
        s.line = t.use("_LINENO");
    }
    s.active = st.typed(t, "_ACTIVE", ColumnKind::Boolean);
    const std::vector<std::string>* recorders = nullptr;
    const std::vector<AttributeMeta>*dims, *res, *attrs;
    if (isInfo) {
        const auto& m = c.informationRegisters[static_cast<std::size_t>(reg)];
        recorders = &m.recorders;
        dims = &m.dimensions;
        res = &m.resources;
        attrs = &m.attributes;
    } else {
        const auto& m = c.accumulationRegisters[static_cast<std::size_t>(reg)];
        recorders = &m.recorders;
        dims = &m.dimensions;
        res = &m.resources;
        attrs = &m.attributes;
        if (m.kind == AccumulationRegisterKind::Balance) {
            if (auto k = t.column("_RECORDKIND")) {
                if (k->kind != ColumnKind::Number)
                    st.medium_->fail("таблица " + t.name() + ": неожиданный тип поля _RECORDKIND");
                s.kind = t.use("_RECORDKIND");
            } else {
                st.medium_->fail("в таблице " + t.name() + " (" + what +
                                 ", регистр остатков) нет поля _RECORDKIND");
            }
        }
    }
    if (s.recorderR >= 0 && s.recorderT < 0 && recorders->size() == 1)
        s.recorder = {RefValue::Kind::Document, c.findDocument(recorders->front())};
    auto fields = [&](const std::vector<AttributeMeta>& metas,
                      const std::vector<std::string>& guids, const char* kind,
                      std::vector<ValueColumns>& out) {
        for (std::size_t k = 0; k < metas.size(); ++k)
            out.push_back(
                st.columnsFor(t, guids[k], metas[k], what + ", " + kind + " " + metas[k].name));
    };
    fields(*dims, g.dimensions, "измерение", s.dims);
    fields(*res, g.resources, "ресурс", s.res);
    fields(*attrs, g.attributes, "реквизит", s.attrs);
    s.open = true;
    slot = std::move(s);
    return slot;
}

class TableStore::Records::RegisterRows final : public RecordCursor {
public:
    RegisterRows(Records& records, Register& reg, std::vector<std::uint32_t> order)
        : records_(records), reg_(reg), order_(std::move(order)) {}
    bool next() override {
        while (pos_ < order_.size()) {
            if (pos_ + kAhead < order_.size())
                reg_.table->prefetch(order_[pos_ + kAhead]);
            const Row* r = reg_.table->read(order_[pos_++]);
            if (!r)
                continue;
            records_.readRecord(reg_, *r, order_[pos_ - 1], current_);
            return true;
        }
        return false;
    }
    const RegisterRecord& current() const override { return current_; }

private:
    static constexpr std::size_t kAhead = 24;
    Records& records_;
    Register& reg_;
    std::vector<std::uint32_t> order_;
    std::size_t pos_ = 0;
    RegisterRecord current_;
};

void TableStore::Records::readRecord(Register& s, const Row& r, RowId row, RegisterRecord& out) {
    out.period = s.period >= 0 && !r.isNull(s.period) ? r.date(s.period) : automation::DateTime{};
    out.recorder = RefValue{RefValue::Kind::Document, -1, kEmptyRef};
    if (s.recorderR >= 0 && !r.isNull(s.recorderR)) {
        RefTarget target = s.recorder;
        if (s.recorderT >= 0 && !r.isNull(s.recorderT))
            target = st.byNumber(typeNumber(r, s.recorderT));
        if (target.kind == RefValue::Kind::Document && target.meta >= 0)
            out.recorder = st.makeRef(target, r.guid(s.recorderR));
    }
    out.lineNumber = 0;
    if (s.line >= 0 && !r.isNull(s.line))
        out.lineNumber = r.number(s.line).toInt64().value_or(0);
    out.active = s.active < 0 || r.isNull(s.active) || r.boolean(s.active);
    out.recordKind = -1;
    if (s.kind >= 0) {
        std::int64_t k = r.isNull(s.kind) ? -1 : r.number(s.kind).toInt64().value_or(-1);
        if (k != 0 && k != 1)
            st.medium_->fail(s.what + ": вид движения записи " + std::to_string(row) + " таблицы " +
                             s.table->name() + " не 0 (приход) и не 1 (расход)");
        out.recordKind = static_cast<int>(k);
    }
    auto values = [&](const std::vector<ValueColumns>& cols, std::vector<Value>& into) {
        into.clear();
        for (const auto& v : cols)
            into.push_back(st.readValue(r, v));
    };
    values(s.dims, out.dimensions);
    values(s.res, out.resources);
    values(s.attrs, out.attributes);
}

namespace {

// A value's bytes as the table keeps them, ordered as the database orders that column.
void appendStored(std::string& key, const Row& r, const ValueColumns& v) {
    auto part = [&](int col, ColumnKind kind) {
        if (col < 0)
            return;
        if (r.isNull(col)) {
            key.push_back('\0');
            return;
        }
        key.push_back('\1');
        switch (kind) {
            case ColumnKind::Boolean:
                key.push_back(r.boolean(col) ? '\1' : '\0');
                break;
            case ColumnKind::Number:
                key += numericSortKey(r.number(col));
                break;
            case ColumnKind::Integer:
                key += numericSortKey(automation::Decimal::fromInt(r.integer(col)));
                break;
            case ColumnKind::Date: {
                std::int64_t m = momentKey(r.date(col));
                for (int k = 7; k >= 0; --k)
                    key.push_back(static_cast<char>((m >> (8 * k)) & 0xFF));
                break;
            }
            case ColumnKind::String:
            case ColumnKind::Text:
            case ColumnKind::Other:
                key += textSortKey(r.string(col));
                break;
            default:
                key += r.bytes(col);
                break;
        }
        key.push_back('\0');
    };
    if (!v.composite) {
        part(v.single, v.column.kind);
        return;
    }
    part(v.type, ColumnKind::Binary);
    part(v.l, ColumnKind::Boolean);
    part(v.n, ColumnKind::Number);
    part(v.t, ColumnKind::Date);
    part(v.s, ColumnKind::String);
    part(v.rt, ColumnKind::Binary);
    part(v.rr, ColumnKind::Binary);
}

}  // namespace

std::unique_ptr<RecordCursor> TableStore::selectRecords(RegisterClass cls, int reg,
                                                        const PeriodBounds& bounds) {
    const Configuration& c = meta_.configuration;
    const std::size_t count = cls == RegisterClass::Information ? c.informationRegisters.size()
                                                                : c.accumulationRegisters.size();
    if (reg < 0 || static_cast<std::size_t>(reg) >= count)
        throw automation::AutomationError::server("нет регистра с индексом " + std::to_string(reg));
    auto& s = records().openRegister(cls, reg);
    MediumTable& t = *s.table;
    const bool periodic = s.period >= 0;
    const bool byRecorder = s.recorderR >= 0;
    // Records by recorder: period, recorder (its type, then its reference), line; an
    // independent register: period, then the dimensions.
    struct Keyed {
        std::int64_t period;
        std::uint32_t type;
        Guid recorder;
        std::int64_t line;
        std::uint32_t row;
    };
    std::vector<Keyed> keyed;
    std::vector<std::pair<std::string, std::uint32_t>> byDims;
    t.scan(!medium_->readsAnyRow(), [&](RowId i, const Row& r) {
        checkLoadCancelled();
        checkRow(t, i, *medium_);
        automation::DateTime at;
        if (periodic && !r.isNull(s.period))
            at = r.date(s.period);
        if (periodic && !within(at, bounds))
            return;
        const auto row = static_cast<std::uint32_t>(i);
        if (byRecorder) {
            Keyed k{momentKey(at), 0, Guid{}, 0, row};
            if (s.recorderT >= 0 && !r.isNull(s.recorderT))
                k.type = typeNumber(r, s.recorderT);
            if (!r.isNull(s.recorderR))
                k.recorder = r.guid(s.recorderR);
            if (s.line >= 0 && !r.isNull(s.line))
                k.line = r.number(s.line).toInt64().value_or(0);
            keyed.push_back(k);
        } else {
            std::string key;
            std::int64_t m = momentKey(at);
            for (int b = 7; b >= 0; --b)
                key.push_back(static_cast<char>((m >> (8 * b)) & 0xFF));
            for (const auto& v : s.dims)
                appendStored(key, r, v);
            byDims.emplace_back(std::move(key), row);
        }
    });
    std::vector<std::uint32_t> order;
    if (byRecorder) {
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.period != b.period)
                return a.period < b.period;
            if (a.type != b.type)
                return a.type < b.type;
            if (a.recorder != b.recorder)
                return a.recorder < b.recorder;
            if (a.line != b.line)
                return a.line < b.line;
            return a.row < b.row;
        });
        order.reserve(keyed.size());
        for (const auto& k : keyed)
            order.push_back(k.row);
    } else {
        std::sort(byDims.begin(), byDims.end());
        order.reserve(byDims.size());
        for (const auto& k : byDims)
            order.push_back(k.second);
    }
    return std::make_unique<Records::RegisterRows>(records(), s, std::move(order));
}

// ---- constants ----

Value TableStore::constant(int constant) {
    const Configuration& c = meta_.configuration;
    if (constant < 0 || static_cast<std::size_t>(constant) >= c.constants.size())
        throw automation::AutomationError::server("нет константы с индексом " +
                                                  std::to_string(constant));
    const ConstantMeta& m = c.constants[static_cast<std::size_t>(constant)];
    const std::string& guid = meta_.records.constants[static_cast<std::size_t>(constant)].guid;
    auto& st = records().constants[static_cast<std::size_t>(constant)];
    const std::string what = "константа " + m.name;
    if (!st.open) {
        Records::Constant s;
        std::string name;
        // A table of its own (8.3), else the one row of all constants (8.2).
        if (names_.find(guid, "Const") >= 0) {
            s.table = tableFor("Const", guid, "_Const", what, name);
        } else {
            s.table = medium_->table("_Consts");
            if (!s.table)
                medium_->fail("нет ни таблицы _Const, ни таблицы _Consts для: " + what);
        }
        AttributeMeta a;
        a.name = m.name;
        a.type = m.type;
        s.value = columnsFor(*s.table, guid, a, what);
        s.open = true;
        st = std::move(s);
    }
    RowId first = 0;
    st.table->scan(!medium_->readsAnyRow(), [&](RowId i, const Row&) {
        if (!first)
            first = i;
    });
    const Row* r = first ? st.table->read(first) : nullptr;
    if (!r)
        return emptyValueOf(m.type, c);
    return readValue(*r, st.value);
}

}  // namespace enterprise::v8

// ---- what objects' tables take ----

namespace enterprise::v8 {

std::optional<TableUsage> TableStore::usage(const std::string& fullName) {
    const auto named = meta_.configuration.findFullName(fullName);
    if (!named)
        return std::nullopt;
    const auto i = static_cast<std::size_t>(named->index);
    // The object's tables: its own first (its rows are the object's), then the rest.
    std::vector<std::string> tables;
    auto add = [&](const std::string& guid, const char* token, const std::string& prefix) {
        long long n = names_.find(guid, token);
        if (n >= 0)
            tables.push_back(prefix + std::to_string(n));
        return n >= 0;
    };
    auto sections = [&](const std::vector<std::string>& guids) {
        if (tables.empty())
            return;
        const std::string owner = tables.front();
        for (const auto& g : guids)
            add(g, "VT", owner + "_VT");
    };
    using Kind = NamedObject::Kind;
    switch (named->kind) {
        case Kind::Catalog: {
            const CatalogInfo& info = meta_.catalogs[i];
            add(info.guid, "Reference", "_Reference");
            std::vector<std::string> vt;
            for (const auto& s : info.tabularSections)
                vt.push_back(s.guid);
            sections(vt);
            break;
        }
        case Kind::Document: {
            add(meta_.documents[i].guid, "Document", "_Document");
            std::vector<std::string> vt;
            for (const auto& s : meta_.records.documents[i].sections)
                vt.push_back(s.guid);
            sections(vt);
            break;
        }
        case Kind::Enum:
            add(meta_.enums[i].guid, "Enum", "_Enum");
            break;
        case Kind::InformationRegister: {
            const std::string& g = meta_.records.informationRegisters[i].guid;
            if (add(g, "InfoRg", "_InfoRg")) {
                add(g, "InfoRgSL", "_InfoRgSL");
                add(g, "InfoRgSF", "_InfoRgSF");
            }
            break;
        }
        case Kind::AccumulationRegister: {
            const std::string& g = meta_.records.accumulationRegisters[i].guid;
            if (add(g, "AccumRg", "_AccumRg")) {
                add(g, "AccumRgT", "_AccumRgT");
                add(g, "AccumRgTn", "_AccumRgTn");
            }
            break;
        }
        case Kind::Constant:
            // 8.2 keeps every constant in the one row of _Consts: that table is reported whole.
            if (!add(meta_.records.constants[i].guid, "Const", "_Const"))
                tables.push_back("_Consts");
            break;
        case Kind::Object: {
            const ObjectClassRow& row = classRow(named->cls);
            if (*row.tableToken)
                add(meta_.objects[static_cast<std::size_t>(row.cls)][i].guid, row.tableToken,
                    std::string("_") + row.tableToken);
            break;
        }
    }
    if (tables.empty())
        return std::nullopt;
    TableUsage total;
    bool first = true;
    for (const auto& t : tables) {
        auto u = medium_->tableUsage(t);
        // A catalog an extension borrowed keeps its rows in the "X1" table beside its own.
        if (first)
            if (auto x1 = medium_->tableUsage(t + "X1")) {
                total.rows += x1->rows;
                total.bytes += x1->bytes;
            }
        if (u) {
            if (first)
                total.rows += u->rows;
            total.bytes += u->bytes;
        } else if (first) {
            return std::nullopt;  // DBNames names a table the database lacks
        }
        first = false;
    }
    return total;
}

}  // namespace enterprise::v8
