// Information and accumulation registers on the data side of the built-in server: their
// records, and the slices, balances and turnovers as value tables.
#include <memory>

#include "enterprise/Object.h"
#include "enterprise/store/Registers.h"

namespace enterprise {

using automation::MemberTable;

namespace {

// What a value table holds: its columns and its rows of values.
struct TableData {
    // Parallel lists: column i has names[i] and titles[i], so columns are added through column(),
    // which extends both.
    std::vector<std::string> names, titles;
    // Each row must follow the column order, because a cell is read by the position its column has
    // in names.
    std::vector<std::vector<Value>> rows;

    // An empty title falls back to the name, so a field without a synonym still has a heading.
    void column(const std::string& name, const std::string& title = {}) {
        names.push_back(name);
        titles.push_back(title.empty() ? name : title);
    }
    // Gives the position of the first column whose name matches under namesEqual, or -1. With
    // duplicate names the later column can be reached only by index.
    int find(std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (automation::namesEqual(names[i], name))
                return static_cast<int>(i);
        return -1;
    }
};
using TablePtr = std::shared_ptr<const TableData>;

[[noreturn]] void outOfRange() {
    fail("Индекс находится за границами диапазона");
}

// Takes exactly one argument and returns it as a checked zero-based index: with size 3, 0 to 2
// pass, while -1 and 3 throw. Callers index their vectors with the result without testing it
// again.
std::size_t indexArg(std::span<const Variant> args, std::size_t size) {
    if (args.size() != 1)
        throw automation::AutomationError(automation::hresult::kBadParamCount);
    const std::int32_t i = args[0].toInt32();
    if (i < 0 || static_cast<std::size_t>(i) >= size)
        outOfRange();
    return static_cast<std::size_t>(i);
}

// One column of a table, held as the shared table plus an index. The index is not checked here, so
// whoever creates the object must pass one that is in range. Sharing the table keeps it alive
// after the script has let go of the table object.
class ColumnObject final : public Object {
public:
    ColumnObject(TablePtr t, std::size_t i) : table_(std::move(t)), i_(i) {}
    std::string presentation() const override { return table_->names[i_]; }

protected:
    enum { kName, kTitle };
    const MemberTable& members() const override {
        static const MemberTable t{{"Имя", "Name", kName}, {"Заголовок", "Title", kTitle}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        return id == kName ? table_->names[i_] : table_->titles[i_];
    }

private:
    TablePtr table_;
    std::size_t i_;
};

// The columns of a table, reached by index, by Find or directly as members. The static table is
// searched before named(), so a column called "Количество" read as a member gives the count; Get
// or Find still reaches the column itself.
class ColumnsObject final : public Object {
public:
    explicit ColumnsObject(TablePtr t) : table_(std::move(t)) {}
    std::string presentation() const override { return "КоллекцияКолонокТаблицыЗначений"; }

protected:
    enum { kCount, kGet, kFind };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Количество", "Count", kCount}, {"Получить", "Get", kGet}, {"Найти", "Find", kFind}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        switch (id) {
            case kCount:
                expectArgs(args, 0);
                return static_cast<std::int32_t>(table_->names.size());
            case kGet:
                return makeObject<ColumnObject>(table_, indexArg(args, table_->names.size()));
            case kFind: {
                expectArgs(args, 1);
                const int i = table_->find(args[0].toText());
                // A column that is not found is an Empty result here, so a script can test for it.
                // Reading the same name as a member ends in an unknown-name error, because named()
                // returns nullopt.
                if (i < 0)
                    return {};
                return makeObject<ColumnObject>(table_, static_cast<std::size_t>(i));
            }
        }
        return {};
    }
    std::optional<Variant> named(std::string_view name) const override {
        const int i = table_->find(name);
        if (i < 0)
            return std::nullopt;
        return makeObject<ColumnObject>(table_, static_cast<std::size_t>(i));
    }

private:
    TablePtr table_;
};

// One row of a table, its cells read by column index or by column name. It holds the session as
// well as the table, because cells stay stored as Value and are turned into a Variant at each
// read.
class RowObject final : public Object {
public:
    RowObject(OpenInfobasePtr s, TablePtr t, std::size_t row)
        : session_(std::move(s)), table_(std::move(t)), row_(row) {}
    std::string presentation() const override { return "СтрокаТаблицыЗначений"; }

protected:
    enum { kGet };
    const MemberTable& members() const override {
        static const MemberTable t{{"Получить", "Get", kGet}};
        return t;
    }
    // The id is ignored because the member table has just one entry; a second member would need a
    // switch here.
    Variant invoke(int, std::span<const Variant> args) const override {
        const auto& values = table_->rows[row_];
        return toVariant(session_, values[indexArg(args, values.size())]);
    }
    std::optional<Variant> named(std::string_view name) const override {
        const int i = table_->find(name);
        if (i < 0)
            return std::nullopt;
        // The column's position serves as the cell's position, which is why rows must be filled in
        // column order.
        return toVariant(session_, table_->rows[row_][static_cast<std::size_t>(i)]);
    }

private:
    OpenInfobasePtr session_;
    TablePtr table_;
    std::size_t row_;
};

// ТаблицаЗначений: "Колонки", "Количество()", "Получить(индекс)" from 0.
class ValueTable final : public Object {
public:
    ValueTable(OpenInfobasePtr s, TablePtr t) : session_(std::move(s)), table_(std::move(t)) {}
    std::string presentation() const override { return "ТаблицаЗначений"; }

protected:
    enum { kColumns, kCount, kGet };
    const MemberTable& members() const override {
        static const MemberTable t{{"Колонки", "Columns", kColumns},
                                   {"Количество", "Count", kCount},
                                   {"Получить", "Get", kGet}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        switch (id) {
            case kColumns:
                expectArgs(args, 0);
                // The columns object gets the same shared table, so nothing is copied.
                return makeObject<ColumnsObject>(table_);
            case kCount:
                expectArgs(args, 0);
                return static_cast<std::int32_t>(table_->rows.size());
            case kGet:
                // The row index is checked here, once; RowObject uses it as given.
                return makeObject<RowObject>(session_, table_, indexArg(args, table_->rows.size()));
        }
        return {};
    }

private:
    OpenInfobasePtr session_;
    TablePtr table_;
};

// Moves the finished data into a shared const table. From then on it cannot change, so the table,
// row and column objects can share it and keep indexes into it.
Variant valueTable(const OpenInfobasePtr& s, TableData data) {
    return makeObject<ValueTable>(s, std::make_shared<const TableData>(std::move(data)));
}

// ВидДвиженияНакопления: its String is the word itself.
class RecordKindObject final : public MemberlessObject {
public:
    explicit RecordKindObject(int kind) : kind_(kind) {}
    // Only 1 is an expense; any other number reads as a receipt.
    std::string presentation() const override { return kind_ == 1 ? "Расход" : "Приход"; }

private:
    int kind_;
};

// What the records of a register have, from its metadata.
struct RegisterShape {
    // The pointers lead into the session's configuration and own nothing, so a shape must not
    // outlive that session. They have no defaults and must all be set, as shapeOf does.
    const std::string* name;
    bool periodic = false;
    bool recorder = false;
    bool recordKind = false;
    const std::vector<AttributeMeta>* dimensions;
    const std::vector<AttributeMeta>* resources;
    const std::vector<AttributeMeta>* attributes;
};

// Lets one selection class serve both kinds of register by reducing their metadata to flags and
// field lists. The index must be a valid one, as it is not checked.
RegisterShape shapeOf(const OpenInfobasePtr& s, RegisterClass cls, int reg) {
    const auto& c = s->config();
    if (cls == RegisterClass::Information) {
        const auto& m = c.informationRegisters[static_cast<std::size_t>(reg)];
        return {&m.name,
                m.periodicity != RegisterPeriodicity::Nonperiodic,
                m.subordinateToRecorder,
                false,
                &m.dimensions,
                &m.resources,
                &m.attributes};
    }
    // For accumulation registers the period and the recorder are taken as given, and only a
    // balance register has a record kind; a turnover one has no receipt or expense to tell apart.
    const auto& m = c.accumulationRegisters[static_cast<std::size_t>(reg)];
    return {&m.name,       true,         true,         m.kind == AccumulationRegisterKind::Balance,
            &m.dimensions, &m.resources, &m.attributes};
}

// A field of a record by name: which list and where in it.
struct FieldPlace {
    int list = -1;  // 0 dimensions, 1 resources, 2 attributes
    std::size_t index = 0;
};
// Searches dimensions, then resources, then attributes, and the first match wins. The second
// resource gives {1, 1}; an unknown name gives the default place, whose list is -1.
FieldPlace findField(const RegisterShape& shape, std::string_view name) {
    const std::vector<AttributeMeta>* lists[] = {shape.dimensions, shape.resources,
                                                 shape.attributes};
    for (int l = 0; l < 3; ++l)
        for (std::size_t i = 0; i < lists[l]->size(); ++i)
            if (automation::namesEqual((*lists[l])[i].name, name))
                return {l, i};
    return {};
}

// Walks the records of a register forward, one at a time. It starts before the first record, so a
// script has to call Next before it reads a field, and must stop reading once Next returns false.
class RecordSelection final : public Object {
public:
    // shapeOf is given the member session_, not s, which has been moved from by then. This works
    // because session_ is declared before shape_ and members are initialized in declaration order;
    // keep that order.
    RecordSelection(OpenInfobasePtr s, RegisterClass cls, int reg, std::unique_ptr<RecordCursor> c)
        : session_(std::move(s)), shape_(shapeOf(session_, cls, reg)), position_(std::move(c)) {
        presentation_ = (cls == RegisterClass::Information ? "РегистрСведенийВыборка."
                                                           : "РегистрНакопленияВыборка.") +
                        *shape_.name;
    }
    std::string presentation() const override { return presentation_; }

protected:
    enum { kNext, kPeriod, kRecorder, kLineNumber, kActive, kRecordKind };
    const MemberTable& members() const override {
        static const MemberTable t{
            {"Следующий", "Next", kNext},           {"Период", "Period", kPeriod},
            {"Регистратор", "Recorder", kRecorder}, {"НомерСтроки", "LineNumber", kLineNumber},
            {"Активность", "Active", kActive},      {"ВидДвижения", "RecordType", kRecordKind}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        expectArgs(args, 0);
        // Next is handled before current() is called, since it must work while the selection
        // stands on no record.
        if (id == kNext)
            return position_.next();
        // A member the register has not is no member of its records.
        const bool has = id == kPeriod       ? shape_.periodic
                         : id == kRecordKind ? shape_.recordKind
                                             : shape_.recorder;
        if (!has)
            throw automation::AutomationError::unknownName();
        // Throws when the selection is on no record. It comes after the membership test, so a
        // member this register lacks is reported as unknown wherever the selection stands.
        const RegisterRecord& r = current();
        switch (id) {
            case kPeriod:
                return r.period;
            case kRecorder:
                return toVariant(session_, r.recorder);
            case kLineNumber:
                return toVariant(session_, automation::Decimal::fromInt(r.lineNumber));
            case kActive:
                return r.active;
            case kRecordKind:
                // Wrapped in an object so that "String" gives the word for the kind and not its
                // number.
                return makeObject<RecordKindObject>(r.recordKind);
        }
        return {};
    }
    std::optional<Variant> named(std::string_view name) const override {
        // The name is settled before the record is asked for: an unknown name gives nullopt at any
        // position, while a known field read off a record throws the message from current().
        const FieldPlace f = findField(shape_, name);
        if (f.list < 0)
            return std::nullopt;
        const RegisterRecord& r = current();
        // Both arrays are indexed by f.list, so their order must stay that of the lists in
        // findField: dimensions, resources, attributes.
        const std::vector<Value>* values[] = {&r.dimensions, &r.resources, &r.attributes};
        const std::vector<AttributeMeta>* metas[] = {shape_.dimensions, shape_.resources,
                                                     shape_.attributes};
        const auto& v = *values[f.list];
        // A record may hold fewer values than the metadata has fields. With two stored values,
        // index 1 is read from the record, while index 2 gets the empty value of the field's type
        // from the metadata.
        if (f.index < v.size())
            return toVariant(session_, v[f.index]);
        return toVariant(session_,
                         emptyValueOf((*metas[f.list])[f.index].type, session_->config()));
    }

private:
    const RegisterRecord& current() const { return position_.current("запись", "записи"); }
    OpenInfobasePtr session_;
    RegisterShape shape_;
    std::string presentation_;
    // Mutable because invoke is const, yet Next has to move the cursor.
    mutable SelectionPosition<RecordCursor> position_;
};

void addColumns(TableData& t, const std::vector<AttributeMeta>& fields) {
    for (const auto& f : fields)
        t.column(f.name, f.synonym);
}

// A slice's table: the period and the recorder where the register has them, then its fields.
TableData sliceTable(const InformationRegisterMeta& m, std::vector<RegisterRecord> records) {
    TableData t;
    const bool recorder = m.subordinateToRecorder;
    // The columns are laid down in the order in which the loop below fills a row: period, recorder
    // if there is one, dimensions, resources, attributes. A change to one side needs the same
    // change to the other.
    t.column("Период");
    if (recorder)
        t.column("Регистратор");
    addColumns(t, m.dimensions);
    addColumns(t, m.resources);
    addColumns(t, m.attributes);
    for (auto& r : records) {
        std::vector<Value> row;
        row.reserve(t.names.size());
        row.push_back(r.period);
        if (recorder)
            row.push_back(r.recorder);
        // The records were passed by value and are dropped afterwards, so their values can be
        // moved out instead of copied.
        for (auto* list : {&r.dimensions, &r.resources, &r.attributes})
            for (auto& v : *list)
                row.push_back(std::move(v));
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Entry point to one information register: Select opens a walk over its records through a cursor,
// while the two slices are computed at once and returned as a value table.
class InformationRegisterManager final : public Object {
public:
    InformationRegisterManager(OpenInfobasePtr s, int reg) : session_(std::move(s)), reg_(reg) {}
    std::string presentation() const override { return "РегистрСведенийМенеджер." + meta().name; }

protected:
    enum { kSelect, kSliceLast, kSliceFirst };
    const MemberTable& members() const override {
        static const MemberTable t{{"Выбрать", "Select", kSelect},
                                   {"СрезПоследних", "SliceLast", kSliceLast},
                                   {"СрезПервых", "SliceFirst", kSliceFirst}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        auto& store = *session_->store;
        if (id == kSelect) {
            // Both bounds may be left out; padding to two makes a[0] and a[1] valid even for a
            // call without arguments.
            const auto a = optionalArgs(args, 2);
            const auto from = dateArg(a[0]), to = dateArg(a[1]);
            // Records of a nonperiodic register cannot be limited by period, so a set bound is
            // refused with a message rather than ignored. A call with no bounds goes through.
            if ((isBound(from) || isBound(to)) &&
                meta().periodicity == RegisterPeriodicity::Nonperiodic)
                fail("Регистр сведений «" + meta().name +
                     "» непериодический: интервал выборки не задается");
            return makeObject<RecordSelection>(
                session_, RegisterClass::Information, reg_,
                store.selectRecords(RegisterClass::Information, reg_, intervalBounds(from, to)));
        }
        // Only the two slices get this far. They take the same single optional date, so one path
        // serves both and the id just picks the function.
        const auto period = dateArg(optionalArgs(args, 1)[0]);
        auto records =
            id == kSliceLast ? sliceLast(store, reg_, period) : sliceFirst(store, reg_, period);
        return valueTable(session_, sliceTable(meta(), std::move(records)));
    }

private:
    // Looked up through the session at each call, so the manager stores only the register's index.
    const InformationRegisterMeta& meta() const {
        return session_->config().informationRegisters[static_cast<std::size_t>(reg_)];
    }
    OpenInfobasePtr session_;
    int reg_;
};

// Entry point to one accumulation register: Select walks its records, while balances and turnovers
// are computed at once into a value table. Unlike the information register's manager, it takes an
// interval for any register.
class AccumulationRegisterManager final : public Object {
public:
    AccumulationRegisterManager(OpenInfobasePtr s, int reg) : session_(std::move(s)), reg_(reg) {}
    std::string presentation() const override { return "РегистрНакопленияМенеджер." + meta().name; }

protected:
    enum { kSelect, kBalance, kTurnovers };
    const MemberTable& members() const override {
        static const MemberTable t{{"Выбрать", "Select", kSelect},
                                   {"Остатки", "Balance", kBalance},
                                   {"Обороты", "Turnovers", kTurnovers}};
        return t;
    }
    Variant invoke(int id, std::span<const Variant> args) const override {
        auto& store = *session_->store;
        const auto& m = meta();
        if (id == kSelect) {
            const auto a = optionalArgs(args, 2);
            return makeObject<RecordSelection>(
                session_, RegisterClass::Accumulation, reg_,
                store.selectRecords(RegisterClass::Accumulation, reg_,
                                    intervalBounds(dateArg(a[0]), dateArg(a[1]))));
        }
        // Balances and turnovers both start with the dimension columns, so these are added before
        // the two paths part.
        TableData t;
        addColumns(t, m.dimensions);
        if (id == kBalance) {
            addColumns(t, m.resources);
            for (auto& row : balances(store, reg_, dateArg(optionalArgs(args, 1)[0]))) {
                // A row is its dimensions followed by its resources, matching the two addColumns
                // calls. The values are moved, as the result row is not used again.
                std::vector<Value> values(std::make_move_iterator(row.dimensions.begin()),
                                          std::make_move_iterator(row.dimensions.end()));
                for (auto& d : row.resources)
                    values.push_back(std::move(d));
                t.rows.push_back(std::move(values));
            }
            return valueTable(session_, std::move(t));
        }
        // Per resource its receipt and expense (a balance register) and its turnover, named
        // as 1C's virtual table of turnovers names them.
        const bool balance = m.kind == AccumulationRegisterKind::Balance;
        for (const auto& r : m.resources) {
            // Resource "Сумма" of a balance register gives "СуммаПриход", "СуммаРасход" and
            // "СуммаОборот"; for a turnover register it gives only the last.
            if (balance) {
                t.column(r.name + "Приход");
                t.column(r.name + "Расход");
            }
            t.column(r.name + "Оборот");
        }
        const auto a = optionalArgs(args, 2);
        for (auto& row : turnovers(store, reg_, dateArg(a[0]), dateArg(a[1]))) {
            std::vector<Value> values(std::make_move_iterator(row.dimensions.begin()),
                                      std::make_move_iterator(row.dimensions.end()));
            // The figures are interleaved by resource to match the columns. With two dimensions
            // and two resources in a balance register a row has 2 + 2 * 3 = 8 values, and the
            // second resource's receipt is at index 5.
            for (std::size_t i = 0; i < row.turnover.size(); ++i) {
                // The receipt and expense lists are read only for a balance register, the same
                // condition that added their columns; the two tests must stay alike or the values
                // shift against the headings.
                if (balance) {
                    values.push_back(std::move(row.receipt[i]));
                    values.push_back(std::move(row.expense[i]));
                }
                values.push_back(std::move(row.turnover[i]));
            }
            t.rows.push_back(std::move(values));
        }
        return valueTable(session_, std::move(t));
    }

private:
    const AccumulationRegisterMeta& meta() const {
        return session_->config().accumulationRegisters[static_cast<std::size_t>(reg_)];
    }
    OpenInfobasePtr session_;
    int reg_;
};

}  // namespace

// The finder passed here is what sets this collection apart: it maps a member name to a register
// index, and a negative result makes the name unknown. A new manager object is made at each read.
Variant informationRegistersManager(const OpenInfobasePtr& session) {
    return makeObject<ClassManager<InformationRegisterManager>>(
        session, &Configuration::findInformationRegister);
}

// The finder and the manager class must belong to the same kind of register, because the index
// found is used directly in that kind's list in the configuration.
Variant accumulationRegistersManager(const OpenInfobasePtr& session) {
    return makeObject<ClassManager<AccumulationRegisterManager>>(
        session, &Configuration::findAccumulationRegister);
}

}  // namespace enterprise
