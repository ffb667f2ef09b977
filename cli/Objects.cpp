/*
 * Lists the configuration's objects, resolves a typed name to the configuration's own spelling,
 * describes an object's fields and opens its rows, all by late-bound calls on the server's
 * "Метаданные" and data managers. openObjectRows first asks readObjectStructure for the fields,
 * then wraps the answer in one of four readers: a moving selection, a value table, a fixed list,
 * or the lines of a document's section. Callers see only ObjectRows, so next() has to return true
 * before row() means anything. Catalogs share the listing, the lookup and the structure here, but
 * their rows are not opened by this code.
 */
#include "cli/Objects.h"

#include <functional>
#include <stdexcept>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "cli/Formats.h"

namespace cli {

using automation::Variant;
using catalog::DetailRow;

namespace {

// One class of metadata with its plural name, by which the server's collections are reached, and
// its singular name, which is shown to the user.
struct ClassInfo {
    ObjectKind kind;
    const char* collection;  // of "Метаданные" and of the data managers alike
    const char* className;   // in the listing of objects
};

// The order here is the order in which listObjects prints the classes. It differs from the order
// of the enumerators in ObjectKind, so a row must be found by its kind and not by using the kind
// as an index.
constexpr ClassInfo kClassOrder[] = {
    {ObjectKind::Catalog, "Справочники", "Справочник"},
    {ObjectKind::Document, "Документы", "Документ"},
    {ObjectKind::Enum, "Перечисления", "Перечисление"},
    {ObjectKind::InformationRegister, "РегистрыСведений", "РегистрСведений"},
    {ObjectKind::AccumulationRegister, "РегистрыНакопления", "РегистрНакопления"},
    {ObjectKind::Constants, "Константы", "Константа"},
};

// Each enumerator of ObjectKind needs a row in kClassOrder. A new kind without one would silently
// be read as a catalog through the last line.
const ClassInfo& classOf(ObjectKind kind) {
    for (const ClassInfo& c : kClassOrder)
        if (c.kind == kind)
            return c;
    return kClassOrder[0];
}

// The view is copied into a string first because a literal and a string_view cannot be joined with
// +.
std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// A row made of other objects' members: a section's row headed by its document, the
// constants' one record, an enumeration value with its metadata.
class ComposedRow final : public automation::Dispatch {
public:
    using Getter = std::function<std::optional<Variant>(std::string_view)>;
    // The getter answers a member by name, and nullopt from it means that the row has no such
    // member.
    explicit ComposedRow(Getter getter) : getter_(std::move(getter)) {}
    Variant get(std::string_view name) const override {
        // An empty Variant from the getter is still an answer and is returned as a value; only
        // nullopt becomes the unknown name error.
        if (auto v = getter_(name))
            return *v;
        throw automation::AutomationError::unknownName();
    }
    // A member called without arguments reads as the property of that name. With arguments it is
    // refused, since a composed row has no methods.
    Variant call(std::string_view name, std::span<const Variant> args) const override {
        if (!args.empty())
            throw automation::AutomationError::unknownName();
        return get(name);
    }

private:
    Getter getter_;
};

// Wraps the getter as a server object inside a Variant, so that whoever reads a row need not know
// whether the server or this code made it.
Variant composed(ComposedRow::Getter getter) {
    return Variant(automation::DispatchPtr(std::make_shared<ComposedRow>(std::move(getter))));
}

// Level and parent stay at the defaults of DetailRow. The search for a section in openObjectRows
// counts on such a row being at level 0.
DetailRow field(std::string name, std::string type, bool checked, int kind = dkPlain) {
    DetailRow r;
    r.data.Name = std::move(name);
    r.data.TypeName = std::move(type);
    r.data.Kind = kind;
    r.checked = checked;
    return r;
}

// An attribute's row with its type resolved as the catalogs' structure does.
DetailRow attributeRow(const Variant& app, const Variant& attribute, int parent) {
    DetailRow row;
    row.data.Name = attribute.get("Имя").toText();
    const Variant typeDescription = attribute.get("Тип");
    // Only the first type of the description is looked at, so an attribute of a composite type is
    // classified by whichever type the server lists first.
    const Variant firstType = typeDescription.call("Типы").call("Получить", 0);
    std::string fullName;
    const Variant found = app.get("Метаданные").call("НайтиПоТипу", firstType);
    // A primitive type such as a string or a date has no metadata object. The full name then stays
    // empty, the shown type is the text of the description, and the classification below receives
    // the empty name.
    if (!found.isEmpty())
        fullName = found.call("ПолноеИмя").toText();
    row.data.TypeName = !fullName.empty() ? fullName : app.call("String", typeDescription).toText();
    // A negative parent marks a field of the object itself, which is exported by default. A field
    // of a tabular section is not, as it has no single value per object.
    row.checked = parent < 0;
    if (parent < 0) {
        row.data.Kind = catalog::classifyCatalogAttribute(fullName);
    } else {
        row.data.Kind = catalog::classifyTabularAttribute(fullName);
        row.level = 1;
        // The parent is the index of the section's row in the same vector, so rows must not be
        // reordered or removed while these links are in use.
        row.parent = parent;
    }
    return row;
}

// Appends one row per member of the named collection, which the server numbers from 0. With the
// default parent the rows are fields of the object itself.
void addAttributes(std::vector<DetailRow>& rows, const Variant& app, const Variant& holder,
                   const char* collection, int parent = -1) {
    const Variant attributes = holder.get(collection);
    const std::int32_t n = attributes.call("Количество").toInt32();
    for (std::int32_t i = 0; i < n; ++i)
        rows.push_back(attributeRow(app, attributes.call("Получить", i), parent));
}

// Needs a kind whose objects have names. The constants are named as a whole with an empty name, so
// their callers go to the collection directly.
Variant metaOf(const Variant& app, const ObjectName& n) {
    return app.get("Метаданные").get(classOf(n.kind).collection).get(n.name);
}

// The register's kind is a value of a system enumeration, so it is turned into text by the
// server's own String before it is compared.
bool balanceRegister(const Variant& app, const Variant& meta) {
    return app.call("String", meta.get("ВидРегистра")).toText() == "Остатки";
}

// The rows of a selection that moves by "Следующий".
class SelectionRows : public ObjectRows {
public:
    // The optional skip is asked about the selection standing on its current record, and true
    // passes over that record. An empty function keeps every record.
    SelectionRows(Variant selection, std::vector<DetailRow> fields,
                  std::function<bool(const Variant&)> skip = {})
        : selection_(std::move(selection)), skip_(std::move(skip)) {
        // The fields belong to the base class, so they cannot be set in the initializer list.
        fields_ = std::move(fields);
    }
    bool next() override {
        // The filter runs after each move, so one call of next() may pass several records and
        // returns only on a kept one or at the end.
        while (selection_.call("Следующий").toBool())
            if (!skip_ || !skip_(selection_))
                return true;
        return false;
    }
    // This is the selection itself and not a copy of a record, so values must be read before
    // next() moves it on.
    const Variant& row() const override { return selection_; }

private:
    Variant selection_;
    std::function<bool(const Variant&)> skip_;
};

// The rows of a value table, with its columns as the fields.
class TableRows : public ObjectRows {
public:
    // The columns are known only from the returned table, so the fields are built here, without
    // types and all ticked. The number of rows is read once and serves as the bound for next().
    explicit TableRows(Variant table) : table_(std::move(table)) {
        const Variant columns = table_.get("Колонки");
        const std::int32_t n = columns.call("Количество").toInt32();
        for (std::int32_t i = 0; i < n; ++i)
            fields_.push_back(field(columns.call("Получить", i).get("Имя").toText(), "", true));
        count_ = table_.call("Количество").toInt32();
    }
    bool next() override {
        if (next_ >= count_)
            return false;
        row_ = table_.call("Получить", next_++);
        return true;
    }
    const Variant& row() const override { return row_; }

private:
    Variant table_;
    std::int32_t count_ = 0;
    std::int32_t next_ = 0;
    Variant row_;
};

// A fixed list of rows.
class ListRows : public ObjectRows {
public:
    // Used where the rows are composed beforehand: the single record of the constants and the
    // values of an enumeration.
    ListRows(std::vector<Variant> rows, std::vector<DetailRow> fields) : rows_(std::move(rows)) {
        fields_ = std::move(fields);
    }
    bool next() override {
        if (next_ >= rows_.size())
            return false;
        current_ = rows_[next_++];
        return true;
    }
    const Variant& row() const override { return current_; }

private:
    std::vector<Variant> rows_;
    std::size_t next_ = 0;
    Variant current_;
};

// One record per row of a document's tabular section, headed by the document.
class SectionRows : public ObjectRows {
public:
    SectionRows(Variant selection, std::string section, std::vector<DetailRow> fields,
                bool noDeleted)
        : selection_(std::move(selection)), section_(std::move(section)), noDeleted_(noDeleted) {
        fields_ = std::move(fields);
    }
    bool next() override {
        while (index_ >= count_) {
            if (!selection_.call("Следующий").toBool())
                return false;
            // Skipping here leaves the index at or past the count, so the loop simply asks for the
            // next document.
            if (noDeleted_ && selection_.get("ПометкаУдаления").toBool())
                continue;
            rows_ = selection_.get(section_);
            count_ = rows_.call("Количество").toInt32();
            index_ = 0;
            // The reference and the number are read once per document and reused for each of its
            // lines.
            ref_ = selection_.get("Ссылка");
            number_ = selection_.get("Номер");
        }
        const Variant line = rows_.call("Получить", index_++);
        // Local copies are captured instead of the members. A getter that held this would answer
        // with a later document's reference once next() had moved on.
        const Variant ref = ref_, number = number_;
        // The document answers "Ссылка" and "Номер" before the line is asked. Other names,
        // "НомерСтроки" among them, go to the line.
        row_ = composed([line, ref, number](std::string_view name) -> std::optional<Variant> {
            if (name == "Ссылка")
                return ref;
            if (name == "Номер")
                return number;
            return line.get(name);
        });
        return true;
    }
    const Variant& row() const override { return row_; }

private:
    Variant selection_;
    std::string section_;
    bool noDeleted_;
    Variant rows_, ref_, number_, row_;
    std::int32_t count_ = 0, index_ = 0;
};

// A call with any number of arguments (Variant's own calls take at most one).
Variant callWith(const Variant& target, std::string_view name, const std::vector<Variant>& args) {
    // The target must hold an object. The empty manager that openObjectRows makes for the
    // constants never comes here.
    return target.getObject()->call(name, std::span<const Variant>(args.data(), args.size()));
}

// The arguments of an interval: none, the start alone, or both (an empty date is no bound).
std::vector<Variant> intervalArgs(const Options& o) {
    std::vector<Variant> args;
    // The arguments are positional, so an end without a start needs an empty date before it. With
    // only "--to 2024-03-31" the list is the empty date and 2024-03-31T23:59:59; with only --from
    // it is the start alone.
    if (o.from || o.to)
        args.push_back(Variant(o.from.value_or(automation::DateTime{})));
    if (o.to)
        args.push_back(Variant(*o.to));
    return args;
}

std::vector<DetailRow> documentFields(const Variant& app, const Variant& meta) {
    std::vector<DetailRow> rows;
    rows.push_back(field("Номер", "", true));
    rows.push_back(field("Дата", "Дата", true));
    rows.push_back(field("Проведен", "Булево", true));
    rows.push_back(field("ПометкаУдаления", "Булево", true));
    // Left unticked, so the reference is written only when it is asked for by name.
    rows.push_back(field("Ссылка", "Ссылка", false));
    addAttributes(rows, app, meta, "Реквизиты");
    const Variant sections = meta.get("ТабличныеЧасти");
    const std::int32_t m = sections.call("Количество").toInt32();
    for (std::int32_t j = 0; j < m; ++j) {
        const Variant section = sections.call("Получить", j);
        // The section's index is taken before its row is appended and becomes the parent of the
        // rows that follow. With 5 standard fields and 3 attributes the first section gets index
        // 8, and its own fields follow from 9 with parent 8.
        const int index = int(rows.size());
        rows.push_back(
            field(section.get("Имя").toText(), "Табличная Часть", false, dkTabularSection));
        addAttributes(rows, app, section, "Реквизиты", index);
    }
    return rows;
}

std::vector<DetailRow> registerFields(const Variant& app, const Variant& meta, ObjectKind kind) {
    std::vector<DetailRow> rows;
    // These starting values describe an accumulation register, whose records have both a period
    // and a recorder. An information register replaces them from its metadata.
    bool periodic = true, subordinate = true, movements = false;
    if (kind == ObjectKind::InformationRegister) {
        periodic = app.call("String", meta.get("ПериодичностьРегистраСведений")).toText() !=
                   "Непериодический";
        subordinate =
            app.call("String", meta.get("РежимЗаписи")).toText() == "ПодчинениеРегистратору";
    } else {
        // Only a register of balances tells receipts from expenses, so a turnover register gets no
        // "ВидДвижения".
        movements = balanceRegister(app, meta);
    }
    if (periodic)
        rows.push_back(field("Период", "Дата", true));
    if (subordinate) {
        rows.push_back(field("Регистратор", "", true));
        rows.push_back(field("НомерСтроки", "Число", true));
        rows.push_back(field("Активность", "Булево", true));
    }
    if (movements)
        rows.push_back(field("ВидДвижения", "", true));
    addAttributes(rows, app, meta, "Измерения");
    addAttributes(rows, app, meta, "Ресурсы");
    addAttributes(rows, app, meta, "Реквизиты");
    return rows;
}

}  // namespace

std::vector<ObjectEntry> listObjects(const Variant& app) {
    std::vector<ObjectEntry> list;
    const Variant metadata = app.get("Метаданные");
    // Constants are listed one by one here, while the other functions treat them as one object
    // with an empty name.
    for (const ClassInfo& c : kClassOrder) {
        const Variant collection = metadata.get(c.collection);
        const std::int32_t n = collection.call("Количество").toInt32();
        for (std::int32_t i = 0; i < n; ++i) {
            const Variant meta = collection.call("Получить", i);
            ObjectEntry e;
            e.name = {c.kind, meta.get("Имя").toText()};
            e.className = c.className;
            e.synonym = meta.get("Синоним").toText();
            e.fullName = meta.get("ПолноеИмя").toText();
            list.push_back(std::move(e));
        }
    }
    return list;
}

ObjectName findObject(const Variant& app, const ObjectName& name) {
    // The constants have no name of their own to look up.
    if (name.kind == ObjectKind::Constants)
        return name;
    const Variant collection = app.get("Метаданные").get(classOf(name.kind).collection);
    const std::int32_t n = collection.call("Количество").toInt32();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < n; ++i) {
        std::string own = collection.call("Получить", i).get("Имя").toText();
        // Returns the configuration's spelling instead of the typed one, so later reads and
        // messages use the real name.
        if (automation::namesEqual(own, name.name))
            return {name.kind, own};
        names.push_back(std::move(own));
    }
    // The ending of the participle follows the grammatical gender of "перечисление".
    std::string message = kindTitle(name.kind) + " " + quoted(name.name) +
                          (name.kind == ObjectKind::Enum ? " не найдено" : " не найден");
    const auto near = closestNames(name.name, names);
    // The first close name is introduced by "; ближайшие: " and later ones by a comma. When
    // nothing is close the message ends after "не найден".
    for (std::size_t i = 0; i < near.size(); ++i)
        message += (i ? ", " : "; ближайшие: ") + near[i];
    throw std::runtime_error(message);
}

std::vector<DetailRow> readObjectStructure(const Variant& app, const ObjectName& n) {
    switch (n.kind) {
        case ObjectKind::Catalog:
            return catalog::readCatalogStructure(app, app.get("Метаданные").get("Справочники"),
                                                 n.name);
        case ObjectKind::Document:
            return documentFields(app, metaOf(app, n));
        case ObjectKind::InformationRegister:
        case ObjectKind::AccumulationRegister:
            return registerFields(app, metaOf(app, n), n.kind);
        case ObjectKind::Constants: {
            std::vector<DetailRow> rows;
            const Variant constants = app.get("Метаданные").get("Константы");
            const std::int32_t count = constants.call("Количество").toInt32();
            for (std::int32_t i = 0; i < count; ++i)
                rows.push_back(attributeRow(app, constants.call("Получить", i), -1));
            return rows;
        }
        case ObjectKind::Enum:
            // These names must match the ones the enumeration's getter in openObjectRows answers.
            return {field("Индекс", "Число", true), field("Имя", "Строка", true),
                    field("Синоним", "Строка", true)};
    }
    return {};
}

std::unique_ptr<ObjectRows> openObjectRows(const Variant& app, const ObjectName& n,
                                           const Options& o) {
    std::vector<DetailRow> fields = readObjectStructure(app, n);
    // The constants have no manager per object, so their branch reads the collection itself.
    const Variant manager = n.kind == ObjectKind::Constants
                                ? Variant()
                                : app.get(classOf(n.kind).collection).get(n.name);
    switch (n.kind) {
        case ObjectKind::Catalog:
            break;
        case ObjectKind::Document: {
            const Variant selection = callWith(manager, "Выбрать", intervalArgs(o));
            if (o.section) {
                // Stays -1 until a section with the asked name is found. The names seen on the way
                // are gathered for the error message.
                int section = -1;
                std::string sections;
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].level == 0 && fields[i].data.Kind == dkTabularSection) {
                        sections += (sections.empty() ? "" : ", ") + fields[i].data.Name;
                        if (automation::namesEqual(fields[i].data.Name, *o.section))
                            section = int(i);
                    }
                if (section < 0)
                    throw UsageError("у документа " + quoted(n.name) + " нет табличной части " +
                                     quoted(*o.section) + "; его табличные части: " +
                                     (sections.empty() ? "нет" : sections));
                // These three head each line's own fields. SectionRows takes the first two from
                // the document and the third from the line.
                std::vector<DetailRow> own = {field("Ссылка", "Ссылка", true),
                                              field("Номер", "", true),
                                              field("НомерСтроки", "Число", true)};
                for (const DetailRow& r : fields)
                    if (r.parent == section) {
                        // In this export a line is the record, so the section's fields are lifted
                        // to the top level and ticked by default.
                        DetailRow top = r;
                        top.level = 0;
                        top.parent = -1;
                        top.checked = true;
                        own.push_back(std::move(top));
                    }
                // The section is passed by its name in the configuration, not as typed.
                return std::make_unique<SectionRows>(
                    selection, fields[std::size_t(section)].data.Name, std::move(own), o.noDeleted);
            }
            std::vector<DetailRow> top;
            // Sections and their fields are dropped because a document's record is flat. The rows
            // are moved out, so the full list must not be used after this loop.
            for (DetailRow& r : fields)
                if (r.level == 0 && r.data.Kind != dkTabularSection)
                    top.push_back(std::move(r));
            std::function<bool(const Variant&)> skip;
            if (o.noDeleted)
                skip = [](const Variant& s) { return s.get("ПометкаУдаления").toBool(); };
            return std::make_unique<SelectionRows>(selection, std::move(top), std::move(skip));
        }
        case ObjectKind::InformationRegister:
        case ObjectKind::AccumulationRegister: {
            std::vector<Variant> args;
            // Without a date the list stays empty and the server is called with no arguments.
            if (o.period)
                args.push_back(Variant(*o.period));
            switch (o.view) {
                case RegisterView::Records:
                    return std::make_unique<SelectionRows>(
                        callWith(manager, "Выбрать", intervalArgs(o)), std::move(fields));
                case RegisterView::SliceLast:
                    // Slices, balances and turnovers return a table whose columns may differ from
                    // the register's fields, so TableRows describes itself and the structure read
                    // above is not used.
                    return std::make_unique<TableRows>(callWith(manager, "СрезПоследних", args));
                case RegisterView::SliceFirst:
                    return std::make_unique<TableRows>(callWith(manager, "СрезПервых", args));
                case RegisterView::Balances:
                    return std::make_unique<TableRows>(callWith(manager, "Остатки", args));
                case RegisterView::Turnovers:
                    return std::make_unique<TableRows>(
                        callWith(manager, "Обороты", intervalArgs(o)));
            }
            break;
        }
        case ObjectKind::Constants: {
            const Variant constants = app.get("Константы");
            const Variant row =
                composed([constants](std::string_view name) -> std::optional<Variant> {
                    // A constant is read only when its field is asked for.
                    return constants.get(name).call("Получить");
                });
            return std::make_unique<ListRows>(std::vector<Variant>{row}, std::move(fields));
        }
        case ObjectKind::Enum: {
            const Variant values = metaOf(app, n).get("ЗначенияПеречисления");
            const std::int32_t count = values.call("Количество").toInt32();
            std::vector<Variant> rows;
            for (std::int32_t i = 0; i < count; ++i) {
                const Variant value = values.call("Получить", i);
                // Name and synonym are read now, so the getter holds the values and does not go
                // back to the metadata.
                const Variant name = value.get("Имя"), synonym = value.get("Синоним");
                rows.push_back(
                    composed([i, name, synonym](std::string_view f) -> std::optional<Variant> {
                        if (f == "Индекс")
                            return Variant(i);
                        if (f == "Имя")
                            return name;
                        if (f == "Синоним")
                            return synonym;
                        // ComposedRow turns this into the unknown name error.
                        return std::nullopt;
                    }));
            }
            return std::make_unique<ListRows>(std::move(rows), std::move(fields));
        }
    }
    throw std::logic_error("openObjectRows: a catalog is exported by its own walk");
}

std::optional<UsageFigures> UsageReader::read(const std::string& fullName) {
    // After one failed call the server is not asked again, so listing many objects costs a single
    // failure.
    if (missing_)
        return std::nullopt;
    Variant usage;
    try {
        usage = app_.call("ИспользованиеТаблиц", Variant(fullName));
    } catch (const automation::AutomationError&) {
        missing_ = true;  // a real 1C: the member is Tarnel's own
        return std::nullopt;
    }
    // An answer that is not an object has no figures to read, but later objects are still asked
    // about.
    if (!usage.isObject())
        return std::nullopt;
    return UsageFigures{usage.get("Строк").toText(), usage.get("Байт").toText()};
}

}  // namespace cli
