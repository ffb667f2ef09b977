// The whole infobase into one SQLite file, read through the object model only, so that a
// real 1C over COM is dumped by the same code as the built-in server.
#include "cli/Dump.h"

#ifdef TARNEL_HAVE_SQLITE

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "cli/DumpSqlite.h"
#include "cli/Formats.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "enterprise/store/Sha1.h"

namespace cli {

namespace {

using automation::Variant;

// What a column's values are, decided from the 1C type.
enum class Shape {
    Text,       // Строка, УникальныйИдентификатор
    Number,     // Число: INTEGER or REAL where exact, else exact decimal TEXT
    Date,       // ISO 8601 text, the empty date NULL
    Boolean,    // 0/1
    Blob,       // ДвоичныеДанные, ХранилищеЗначения
    Reference,  // one target: its GUID (an enumeration's value: its name) + presentation
    Composite,  // several types: the value (a GUID for a reference) + its type + presentation
    OwnGuid,    // the row's own "Ссылка": the GUID, no presentation
};

// One 1C field; it gives one, two or three SQLite columns.
struct Field {
    std::string name;    // the column name, the 1C name
    std::string member;  // what is read from the row
    std::string synonym;
    std::string typeText;  // the 1C type, for _metadata
    Shape shape = Shape::Text;
    std::string target;                // Reference: the target's full name
    std::vector<std::string> targets;  // Composite: the reference types' full names
    int digits = -1, scale = -1;       // Число, where the server says
    // The number storage seen in the values (for _metadata).
    bool sawInteger = false, sawReal = false, sawText = false;
    bool notNull = false;
    bool shown = true;  // Reference: with a "<name>.Представление" column
    bool code = false;  // a catalog's code: text or a number, as the catalog has it
    // Reference: the keys written, each with its presentation, while the budget lasts:
    // a repeated reference is presented without asking the server again, and only these
    // keys need looking up in the target at the end. `overflow`: some were not kept.
    std::unordered_map<std::string, std::string> seen;
    bool overflow = false;
    // Reference: the entries of `seen` by their target's identity, where the server gives
    // one: a target's GUID and presentation are asked once per dump, not per row.
    std::unordered_map<automation::Dispatch::Identity,
                       const std::pair<const std::string, std::string>*,
                       automation::Dispatch::IdentityHash>
        byIdentity;
};

// How many reference keys all fields keep together (a few tens of MB at most).
constexpr std::size_t kSeenBudget = 200000;

struct Table {
    std::string name;  // "Справочник.Номенклатура", "Документ.Продажа.Товары"
    std::string synonym;
    std::string kind;       // "Справочник", "ТабличнаяЧасть" …
    std::string sectionOf;  // a tabular section: the member of its owner's row
    std::vector<Field> fields;
    bool keyed = false;  // "Ссылка" is its rows' own GUID, unique
    std::vector<std::string> indexed;
    std::string failure;  // the object could not be read (with --keep-going)
    std::uint64_t rows = 0;
    // How the rows were keyed (for _metadata): by GUID, by presentation where the server
    // gave a document none.
    bool keyedByGuid = false;
    bool keyedByPresentation = false;
};

enum class Source { Catalog, Document, InformationRegister, AccumulationRegister, Enum, Constants };

struct Object {
    Source source;
    std::string name;      // the 1C name
    std::string fullName;  // "Справочник.X"; "Константы" for all the constants
    std::string synonym;
    std::vector<Table> tables;  // the main one first, then its tabular sections
    // Перечисление: the values in their order, name and synonym.
    std::vector<std::pair<std::string, std::string>> values;
    // Перечисление: a value's name by its presentation.
    std::map<std::string, std::string> byPresentation;
};

std::string text(const Variant& v) {
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

// Reads the metadata tree: which objects there are and what their tables hold.
class SchemaReader {
public:
    explicit SchemaReader(const Variant& app) : app_(app), meta_(app.get("Метаданные")) {}

    std::vector<Object> read() {
        std::vector<Object> out;
        readEnums(out);
        readCatalogs(out);
        readClass(out, "Документы", Source::Document);
        readClass(out, "РегистрыСведений", Source::InformationRegister);
        readClass(out, "РегистрыНакопления", Source::AccumulationRegister);
        readConstants(out);
        return out;
    }

private:
    // A collection of the metadata root, or empty where the server has none.
    Variant collection(const char* name) {
        try {
            return meta_.get(name);
        } catch (const automation::AutomationError&) {
            return {};
        }
    }

    template <typename F>
    static void each(const Variant& items, F f) {
        if (!items.isObject())
            return;
        const std::int32_t n = items.call("Количество").toInt32();
        for (std::int32_t i = 0; i < n; ++i)
            f(items.call("Получить", i));
    }

    void readEnums(std::vector<Object>& out) {
        each(collection("Перечисления"), [&](const Variant& e) {
            Object o{Source::Enum, text(e.get("Имя")), {}, text(e.get("Синоним")), {}, {}, {}};
            o.fullName = "Перечисление." + o.name;
            each(e.get("ЗначенияПеречисления"), [&](const Variant& v) {
                std::string name = text(v.get("Имя"));
                std::string synonym = text(v.get("Синоним"));
                o.byPresentation.emplace(synonym.empty() ? name : synonym, name);
                o.values.emplace_back(std::move(name), std::move(synonym));
            });
            Table t{o.fullName, o.synonym, "Перечисление", {}, {}, false, {}, {}, 0};
            t.fields.push_back(plain("Имя", "Имя", Shape::Text, "Строка"));
            t.fields.back().notNull = true;
            t.fields.push_back(plain("Синоним", "Синоним", Shape::Text, "Строка"));
            t.fields.push_back(plain("Порядок", "Порядок", Shape::Number, "Число"));
            o.tables.push_back(std::move(t));
            out.push_back(std::move(o));
        });
    }

    static Field plain(std::string name, std::string synonym, Shape shape, std::string type) {
        Field f;
        f.member = name;
        f.name = std::move(name);
        f.synonym = std::move(synonym);
        f.shape = shape;
        f.typeText = std::move(type);
        return f;
    }

    static Field reference(std::string name, std::string synonym, std::string target) {
        Field f = plain(std::move(name), std::move(synonym), Shape::Reference, target);
        f.target = std::move(target);
        return f;
    }

    static Field ownGuid() {
        Field f = plain("Ссылка", "Ссылка", Shape::OwnGuid, "Ссылка");
        f.notNull = true;
        return f;
    }

    // A field of the type description `type`.
    Field typed(std::string name, std::string synonym, const Variant& type) {
        Field f = plain(std::move(name), std::move(synonym), Shape::Text, {});
        std::vector<std::string> refs;
        std::vector<Shape> primitives;
        std::vector<std::string> words;
        each(type.call("Типы"), [&](const Variant& t) {
            const Variant m = meta_.call("НайтиПоТипу", t);
            if (m.isObject()) {
                const std::string full = text(m.get("ПолноеИмя"));
                refs.push_back(full);
                words.push_back(full);
                return;
            }
            const std::string word = text(app_.call("String", t));
            words.push_back(word);
            if (word == "Строка" || word == "Уникальный идентификатор")
                primitives.push_back(Shape::Text);
            else if (word == "Число")
                primitives.push_back(Shape::Number);
            else if (word == "Дата")
                primitives.push_back(Shape::Date);
            else if (word == "Булево")
                primitives.push_back(Shape::Boolean);
            else if (word == "Хранилище значения" || word == "Двоичные данные")
                primitives.push_back(Shape::Blob);
            else
                refs.push_back({});  // a reference of any object of a class, or unknown
        });
        for (std::size_t i = 0; i < words.size(); ++i)
            f.typeText += (i ? ", " : "") + words[i];
        if (refs.empty() && primitives.size() == 1) {
            f.shape = primitives.front();
        } else if (primitives.empty() && refs.size() == 1 && !refs.front().empty()) {
            f.shape = Shape::Reference;
            f.target = refs.front();
        } else if (refs.empty() && primitives.empty()) {
            f.shape = Shape::Text;
        } else {
            f.shape = Shape::Composite;
            f.targets = refs;
        }
        if (f.shape == Shape::Number) {
            try {
                const Variant q = type.get("КвалификаторыЧисла");
                f.digits = q.get("Разрядность").toInt32();
                f.scale = q.get("РазрядностьДробнойЧасти").toInt32();
                if (f.digits > 0)
                    f.typeText +=
                        "(" + std::to_string(f.digits) + "," + std::to_string(f.scale) + ")";
                else
                    f.digits = f.scale = -1;  // unlimited: decided by the values
            } catch (const automation::AutomationError&) {
                f.digits = f.scale = -1;  // decided by the values
            }
        }
        return f;
    }

    void attributes(const Variant& owner, const char* collectionName, std::vector<Field>& out) {
        Variant items;
        try {
            items = owner.get(collectionName);
        } catch (const automation::AutomationError&) {
            return;  // a server without this collection: nothing of the kind
        }
        each(items, [&](const Variant& a) {
            out.push_back(typed(text(a.get("Имя")), text(a.get("Синоним")), a.get("Тип")));
        });
    }

    void sections(const Variant& m, Object& o) {
        Variant items;
        try {
            items = m.get("ТабличныеЧасти");
        } catch (const automation::AutomationError&) {
            return;
        }
        each(items, [&](const Variant& s) {
            const std::string name = text(s.get("Имя"));
            Table t{o.fullName + "." + name,
                    text(s.get("Синоним")),
                    "ТабличнаяЧасть",
                    name,
                    {},
                    false,
                    {},
                    {},
                    0};
            Field owner = reference("Ссылка", "Ссылка", o.fullName);
            owner.notNull = true;
            owner.shown = false;
            owner.member.clear();  // the owner's GUID, given by the walk
            t.fields.push_back(owner);
            t.fields.push_back(plain("НомерСтроки", "Номер строки", Shape::Number, "Число"));
            t.fields.back().notNull = true;
            attributes(s, "Реквизиты", t.fields);
            t.indexed = {"Ссылка"};
            o.tables.push_back(std::move(t));
        });
    }

    void readCatalogs(std::vector<Object>& out) {
        each(collection("Справочники"), [&](const Variant& c) {
            Object o{Source::Catalog, text(c.get("Имя")), {}, text(c.get("Синоним")), {}, {}, {}};
            o.fullName = "Справочник." + o.name;
            Table t{o.fullName, o.synonym, "Справочник", {}, {}, true, {"Ссылка"}, {}, 0};
            t.fields.push_back(ownGuid());
            t.fields.push_back(plain("Код", "Код", Shape::Number, "Строка"));
            t.fields.back().code = true;  // each code keeps the storage it was given
            t.fields.push_back(plain("Наименование", "Наименование", Shape::Text, "Строка"));
            const bool hierarchical = c.get("Иерархический").toBool();
            if (hierarchical) {
                t.fields.push_back(reference("Родитель", "Родитель", o.fullName));
                t.indexed.push_back("Родитель");
            }
            std::vector<std::string> owners;
            each(c.get("Владельцы"), [&](const Variant& m) {
                owners.push_back(m.isObject() ? text(m.get("ПолноеИмя")) : std::string());
            });
            if (owners.size() == 1 && !owners.front().empty()) {
                t.fields.push_back(reference("Владелец", "Владелец", owners.front()));
                t.indexed.push_back("Владелец");
            } else if (!owners.empty()) {
                Field f = plain("Владелец", "Владелец", Shape::Composite, {});
                for (const auto& n : owners)
                    f.typeText += (f.typeText.empty() ? "" : ", ") + n;
                f.targets = owners;
                t.fields.push_back(f);
                t.indexed.push_back("Владелец");
            }
            if (hierarchical)
                t.fields.push_back(plain("ЭтоГруппа", "Это группа", Shape::Boolean, "Булево"));
            t.fields.push_back(
                plain("ПометкаУдаления", "Пометка удаления", Shape::Boolean, "Булево"));
            t.fields.push_back(
                plain("Предопределенный", "Предопределенный", Shape::Boolean, "Булево"));
            attributes(c, "Реквизиты", t.fields);
            o.tables.push_back(std::move(t));
            sections(c, o);
            out.push_back(std::move(o));
        });
    }

    // Documents and registers, where the server answers them.
    void readClass(std::vector<Object>& out, const char* collectionName, Source source) {
        each(collection(collectionName), [&](const Variant& m) {
            Object o{source, text(m.get("Имя")), {}, text(m.get("Синоним")), {}, {}, {}};
            o.fullName = text(m.get("ПолноеИмя"));
            Table t{o.fullName, o.synonym, {}, {}, {}, false, {}, {}, 0};
            t.kind = o.fullName.substr(0, o.fullName.find('.'));
            if (source == Source::Document) {
                t.keyed = true;
                t.indexed = {"Ссылка"};
                t.fields.push_back(ownGuid());
                t.fields.push_back(plain("Номер", "Номер", Shape::Text, "Строка"));
                t.fields.push_back(plain("Дата", "Дата", Shape::Date, "Дата"));
                t.fields.push_back(plain("Проведен", "Проведен", Shape::Boolean, "Булево"));
                t.fields.push_back(
                    plain("ПометкаУдаления", "Пометка удаления", Shape::Boolean, "Булево"));
                attributes(m, "Реквизиты", t.fields);
                o.tables.push_back(std::move(t));
                sections(m, o);
                out.push_back(std::move(o));
                return;
            }
            bool periodic = true, recorder = true, balance = false;
            if (source == Source::InformationRegister) {
                periodic = !says(m, "ПериодичностьРегистраСведений", "Непериодич");
                recorder = says(m, "РежимЗаписи", "Подчин");
            } else {
                balance = says(m, "ВидРегистра", "Остат");
            }
            if (periodic)
                t.fields.push_back(plain("Период", "Период", Shape::Date, "Дата"));
            if (recorder) {
                Field r = plain("Регистратор", "Регистратор", Shape::Composite, "ДокументСсылка");
                r.targets = {std::string()};
                t.fields.push_back(r);
                t.fields.push_back(plain("НомерСтроки", "Номер строки", Shape::Number, "Число"));
                t.fields.push_back(plain("Активность", "Активность", Shape::Boolean, "Булево"));
                t.indexed.push_back("Регистратор");
            }
            if (balance)
                t.fields.push_back(
                    plain("ВидДвижения", "Вид движения", Shape::Text, "ВидДвиженияНакопления"));
            attributes(m, "Измерения", t.fields);
            attributes(m, "Ресурсы", t.fields);
            attributes(m, "Реквизиты", t.fields);
            o.tables.push_back(std::move(t));
            out.push_back(std::move(o));
        });
    }

    // Whether the text of `member` holds `word` (false where the server lacks the member).
    bool says(const Variant& m, const char* member, const char* word) {
        try {
            return text(app_.call("String", m.get(member))).find(word) != std::string::npos;
        } catch (const automation::AutomationError&) {
            return false;
        }
    }

    void readConstants(std::vector<Object>& out) {
        Object o{Source::Constants, "Константы", "Константы", "Константы", {}, {}, {}};
        Table t{"Константы", "Константы", "Константы", {}, {}, false, {}, {}, 0};
        each(collection("Константы"), [&](const Variant& c) {
            t.fields.push_back(typed(text(c.get("Имя")), text(c.get("Синоним")), c.get("Тип")));
        });
        if (t.fields.empty())
            return;
        o.tables.push_back(std::move(t));
        out.push_back(std::move(o));
    }

    Variant app_;
    Variant meta_;
};

// A column a field gives: its name and declared type.
struct ColumnDecl {
    std::string name;
    std::string type;
};

std::string declaredType(const Field& f) {
    switch (f.shape) {
        case Shape::Number:
            if (f.digits < 0)
                return {};  // no affinity: each value keeps the storage it was given
            if (f.scale == 0 && f.digits <= 18)
                return "INTEGER";
            return f.digits <= 15 ? "REAL" : "TEXT";
        case Shape::Boolean:
            return "INTEGER";
        case Shape::Blob:
            return "BLOB";
        case Shape::Composite:
            return {};
        default:
            return "TEXT";
    }
}

bool hasPresentation(const Field& f) {
    return (f.shape == Shape::Reference && f.shown) || f.shape == Shape::Composite;
}

std::vector<ColumnDecl> columnsOf(const Field& f) {
    std::vector<ColumnDecl> out{{f.name, declaredType(f)}};
    if (f.shape == Shape::Composite)
        out.push_back({f.name + ".Тип", "TEXT"});
    if (hasPresentation(f))
        out.push_back({f.name + ".Представление", "TEXT"});
    return out;
}

// What each number is stored as: an integer, a double where it holds every digit, else
// the exact decimal text.
enum class NumberStorage { Integer, Real, Text };

NumberStorage storageOf(const automation::Decimal& d, const Field& f) {
    if (f.digits >= 0) {
        if (f.scale == 0 && f.digits <= 18)
            return NumberStorage::Integer;
        return f.digits <= 15 ? NumberStorage::Real : NumberStorage::Text;
    }
    if (d.isInteger() && d.digits().size() <= 18)
        return NumberStorage::Integer;
    return d.digits().size() <= 15 ? NumberStorage::Real : NumberStorage::Text;
}

class Progress {
public:
    Progress() : enabled_(platform::isTerminal(2)) {}
    ~Progress() {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }
    void start(const std::string& object) {
        object_ = object;
        show(0, true);
    }
    void tick(std::uint64_t rows) {
        if ((rows & 1023) == 0)
            show(rows, false);
    }
    void done(std::uint64_t rows) {
        if (!enabled_)
            return;
        std::fprintf(stderr, "\r\033[K%s: %llu\n", object_.c_str(),
                     static_cast<unsigned long long>(rows));
        shown_ = false;
    }

private:
    void show(std::uint64_t rows, bool force) {
        if (!enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        std::fprintf(stderr, "\r\033[K%s: %llu", object_.c_str(),
                     static_cast<unsigned long long>(rows));
        std::fflush(stderr);
        shown_ = true;
    }
    bool enabled_;
    bool shown_ = false;
    std::string object_;
    std::chrono::steady_clock::time_point last_{};
};

struct Stopped {};

// One value of a row on its way to SQLite.
struct Cell {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

// A row for one insert statement; its cells are reused from row to row.
struct Job {
    SqliteStatement* statement = nullptr;
    std::vector<Cell> cells;
    std::size_t used = 0;

    Cell& add(Cell::Kind kind) {
        if (used == cells.size())
            cells.emplace_back();
        Cell& c = cells[used++];
        c.kind = kind;
        return c;
    }
    void null() { add(Cell::Kind::Null); }
    void integer(std::int64_t v) { add(Cell::Kind::Integer).integer = v; }
    void real(double v) { add(Cell::Kind::Real).real = v; }
    void text(std::string_view t) { add(Cell::Kind::Text).text.assign(t); }
    void text(std::string&& t) { add(Cell::Kind::Text).text = std::move(t); }
    void blob(std::string&& bytes) { add(Cell::Kind::Blob).text = std::move(bytes); }

    void write() const {
        for (std::size_t i = 0; i < used; ++i) {
            const Cell& c = cells[i];
            const int at = int(i) + 1;
            switch (c.kind) {
                case Cell::Kind::Null:
                    statement->bindNull(at);
                    break;
                case Cell::Kind::Integer:
                    statement->bindInt(at, c.integer);
                    break;
                case Cell::Kind::Real:
                    statement->bindDouble(at, c.real);
                    break;
                case Cell::Kind::Text:
                    statement->bindTextInPlace(at, c.text);
                    break;
                case Cell::Kind::Blob:
                    statement->bindBlob(at, c.text);
                    break;
            }
        }
        statement->run();
    }
};

// Writes the rows into SQLite on a thread of its own while the next rows are read: the
// object model stays on the calling thread (a COM server's apartment), SQLite is only
// ever used by one thread at a time (drain() before any other statement). Rows go in
// batches; an error of SQLite comes back from the next submit or drain.
class RowWriter {
public:
    RowWriter() : thread_([this] { loop(); }) {}
    ~RowWriter() {
        drainQuietly();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // The next row to fill, for `statement`.
    Job& next(SqliteStatement& statement) {
        if (filling_.count == kBatch)
            handOver();
        if (filling_.count == filling_.jobs.size())
            filling_.jobs.emplace_back();
        Job& j = filling_.jobs[filling_.count++];
        j.statement = &statement;
        j.used = 0;
        return j;
    }
    // Every row submitted is written (or its error thrown).
    void drain() {
        if (filling_.count)
            handOver();
        waitIdle();
        rethrow();
    }
    // The same without throwing, for an object abandoned midway: its rows are dropped.
    void drainQuietly() noexcept {
        filling_.count = 0;
        waitIdle();
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = nullptr;
    }

private:
    static constexpr std::size_t kBatch = 256;
    struct Batch {
        std::vector<Job> jobs;
        std::size_t count = 0;
    };

    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
    }
    void rethrow() {
        std::exception_ptr e;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(e, error_);
        }
        if (e)
            std::rethrow_exception(e);
    }
    void handOver() {
        waitIdle();
        rethrow();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(filling_, writing_);
            filling_.count = 0;
            busy_ = true;
        }
        wake_.notify_one();
    }
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return busy_ || quit_; });
            if (!busy_)
                return;
            lock.unlock();
            std::exception_ptr e;
            try {
                for (std::size_t i = 0; i < writing_.count; ++i)
                    writing_.jobs[i].write();
            } catch (...) {
                e = std::current_exception();
            }
            lock.lock();
            if (e)
                error_ = e;
            busy_ = false;
            done_.notify_all();
        }
    }

    Batch filling_, writing_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool busy_ = false, quit_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the rest is made
};

// One row being bound into a table's insert statement.
class RowBinder {
public:
    RowBinder(const Variant& app, const std::map<std::string, const Object*>& enums)
        : app_(app), enums_(enums) {}

    void begin(Job& j) { job_ = &j; }

    void bind(Field& f, const Variant& v) {
        switch (f.shape) {
            case Shape::OwnGuid:
                bindText(guidOf(v));
                return;
            case Shape::Reference: {
                if (f.target.rfind("Перечисление.", 0) == 0) {
                    const std::string presentation = presentationOf(v);
                    bindText(keyOf(v, f.target, presentation));
                    bindText(presentation);
                    return;
                }
                const auto identity = identityOf(v);
                if (identity)
                    if (const auto it = f.byIdentity.find(*identity); it != f.byIdentity.end()) {
                        bindText(it->second->first);
                        bindText(it->second->second, false);
                        return;
                    }
                std::string guid = guidOf(v);
                if (guid.empty() && f.target.rfind("Документ.", 0) == 0)
                    guid = presentationOf(v);  // a document without a GUID: its number and date
                if (guid.empty()) {
                    job_->null();
                    bindText(presentationOf(v));
                    return;
                }
                bindText(guid);
                // A reference's presentation may be empty text (an element without a name).
                if (const auto it = f.seen.find(guid); it != f.seen.end()) {
                    bindText(it->second, false);
                    if (identity)
                        f.byIdentity.emplace(*identity, &*it);
                    return;
                }
                std::string presentation = presentationOf(v);
                bindText(presentation, false);
                if (seenTotal_ < kSeenBudget) {
                    const auto it = f.seen.emplace(std::move(guid), std::move(presentation)).first;
                    if (identity)
                        f.byIdentity.emplace(*identity, &*it);
                    ++seenTotal_;
                } else {
                    f.overflow = true;
                }
                return;
            }
            case Shape::Composite:
                bindComposite(f, v);
                return;
            case Shape::Blob:
                bindBytes(f, v);
                return;
            default:
                bindValue(f, v);
                return;
        }
    }
    // A reference given as its GUID (a tabular section's owner).
    void bindGuid(const std::string& guid) { bindText(guid); }

    static std::optional<automation::Dispatch::Identity> identityOf(const Variant& v) {
        if (!v.isObject() || !v.getObject())
            return std::nullopt;
        return v.getObject()->identity();
    }

    // A reference's GUID; "" for the empty reference (1C gives it the zero GUID) and for a
    // value that has none (an enumeration's).
    std::string guidOf(const Variant& v) {
        if (!v.isObject())
            return {};
        try {
            std::string guid = text(v.call("УникальныйИдентификатор"));
            return guid == "00000000-0000-0000-0000-000000000000" ? std::string() : guid;
        } catch (const automation::AutomationError&) {
            return {};
        }
    }

    // A row's own key: its GUID; a document whose server gives none is known by its
    // presentation ("<синоним> <номер> от <дата>"), unique as 1C keeps numbers unique, and
    // references to it carry the same text.
    std::string ownKey(const Variant& v, bool document, Table& t) {
        std::string key = guidOf(v);
        if (!key.empty()) {
            t.keyedByGuid = true;
        } else if (document) {
            key = presentationOf(v);
            t.keyedByPresentation = true;
        }
        return key;
    }

private:
    // Binary data and value storage: their bytes as 1C's XMLСтрока gives them (base64),
    // where the server has that function; else NULL. A value whose bytes the server
    // refuses (stored broken) fails the object, naming the field.
    void bindBytes(const Field& f, const Variant& v) {
        if (v.isObject() && xmlString_) {
            std::string base64;
            try {
                base64 = text(app_.call("XMLСтрока", v));
            } catch (const automation::AutomationError& e) {
                if (e.code() != automation::hresult::kUnknownName)
                    throw automation::AutomationError::server("реквизит «" + f.name +
                                                              "»: " + e.text());
                xmlString_ = false;  // asked once per dump
            }
            std::string bytes;
            if (xmlString_ && enterprise::base64Decode(base64, bytes)) {
                job_->blob(std::move(bytes));
                return;
            }
        }
        job_->null();
    }

    void bindText(std::string_view t, bool emptyIsNull = true) {
        if (t.empty() && emptyIsNull)
            job_->null();
        else
            job_->text(t);
    }

    std::string presentationOf(const Variant& v) {
        if (v.isEmpty() || v.isNull())
            return {};
        return text(app_.call("String", v));
    }

    // The key a reference is joined on: an enumeration value's name, else the GUID.
    std::string keyOf(const Variant& v, const std::string& target, const std::string& shown) {
        if (target.rfind("Перечисление.", 0) == 0) {
            const auto it = enums_.find(target);
            if (it == enums_.end() || shown.empty())
                return {};
            const auto name = it->second->byPresentation.find(shown);
            return name == it->second->byPresentation.end() ? std::string() : name->second;
        }
        return guidOf(v);
    }

    void bindValue(Field& f, const Variant& v) {
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                job_->null();
                return;
            case Variant::Kind::Boolean:
                job_->integer(v.getBool() ? 1 : 0);
                return;
            case Variant::Kind::Integer:
                f.sawInteger = true;
                job_->integer(v.getInt());
                return;
            case Variant::Kind::Number:
                bindNumber(f, v.getNumber());
                return;
            case Variant::Kind::Date:
                if (v.getDate().isEmptyDate())
                    job_->null();
                else
                    job_->text(v.getDate().toIso());
                return;
            case Variant::Kind::String:
                bindText(v.getString(), false);
                return;
            case Variant::Kind::Object:
                bindText(presentationOf(v));
                return;
        }
    }

    void bindNumber(Field& f, const automation::Decimal& d) {
        switch (storageOf(d, f)) {
            case NumberStorage::Integer:
                if (const auto i = d.toInt64(); i && d.isInteger()) {
                    f.sawInteger = true;
                    job_->integer(*i);
                    return;
                }
                break;
            case NumberStorage::Real:
                if (d.digits().size() <= 15) {
                    f.sawReal = true;
                    job_->real(std::strtod(d.toString('.').c_str(), nullptr));
                    return;
                }
                break;
            case NumberStorage::Text:
                break;
        }
        // A declared INTEGER or REAL column would turn the exact text into a rounded double.
        if (f.shape == Shape::Number && declaredType(f) != "TEXT" && !declaredType(f).empty())
            throw automation::AutomationError::server("значение " + d.toString('.') +
                                                      " реквизита «" + f.name +
                                                      "» не умещается в " + f.typeText);
        f.sawText = true;
        job_->text(d.toString('.'));
    }

    static bool hasEnumTarget(const Field& f) {
        for (const auto& t : f.targets)
            if (t.rfind("Перечисление.", 0) == 0)
                return true;
        return false;
    }

    static bool hasDescription(const Variant& v) {
        try {
            v.get("Наименование");
            return true;
        } catch (const automation::AutomationError&) {
            return false;
        }
    }

    void bindComposite(Field& f, const Variant& v) {
        std::string type;
        switch (v.kind()) {
            case Variant::Kind::Empty:
            case Variant::Kind::Null:
                break;
            case Variant::Kind::Boolean:
                type = "Булево";
                break;
            case Variant::Kind::Integer:
            case Variant::Kind::Number:
                type = "Число";
                break;
            case Variant::Kind::Date:
                type = "Дата";
                break;
            case Variant::Kind::String:
                type = "Строка";
                break;
            case Variant::Kind::Object: {
                const std::string shown = presentationOf(v);
                std::string key = guidOf(v);
                // An enumeration value has a GUID too, but its table is keyed by name: it
                // is the reference among the allowed ones that has no description.
                if (!key.empty() && hasEnumTarget(f) && !hasDescription(v))
                    for (const auto& t : f.targets)
                        if (t.rfind("Перечисление.", 0) == 0)
                            if (const auto k = keyOf(v, t, shown); !k.empty()) {
                                bindText(k);
                                bindText(t);
                                bindText(shown);
                                return;
                            }
                if (!key.empty()) {
                    // One reference type among the allowed: that one; else the tables the
                    // GUID is found in tell it once all are written.
                    std::size_t named = 0;
                    for (const auto& t : f.targets)
                        if (!t.empty() && t.rfind("Перечисление.", 0) != 0) {
                            type = t;
                            ++named;
                        }
                    if (named != 1 || f.targets.size() != 1)
                        type = "Ссылка";
                } else {
                    for (const auto& t : f.targets)
                        if (t.rfind("Перечисление.", 0) == 0)
                            if (const auto k = keyOf(v, t, shown); !k.empty()) {
                                key = k;
                                type = t;
                                break;
                            }
                    if (key.empty() && !shown.empty()) {
                        key = shown;  // a document without a GUID (see ownKey)
                        type = "Ссылка";
                    }
                }
                bindText(key);
                bindText(type);
                bindText(shown);
                return;
            }
        }
        if (type.empty()) {
            job_->null();
        } else {
            bindValue(f, v);  // a composite has no qualifiers: by the value
        }
        bindText(type);
        bindText(v.isEmpty() || v.isNull() ? std::string() : presentationOf(v));
    }

    Variant app_;
    const std::map<std::string, const Object*>& enums_;
    Job* job_ = nullptr;
    bool xmlString_ = true;
    std::size_t seenTotal_ = 0;
};

class Dumper {
public:
    Dumper(const Variant& app, const DumpRequest& r, const std::atomic<bool>& stop,
           const std::function<void(const std::string&)>& report)
        : app_(app), request_(r), stop_(stop), report_(report) {}

    DumpEnd run() {
        schema_ = SchemaReader(app_).read();
        objects_ = schema_;
        choose();
        for (const auto& o : schema_)
            if (o.source == Source::Enum)
                enums_.emplace(o.fullName, &o);
        for (const auto& o : objects_)
            for (const auto& t : o.tables)
                if (t.keyed || o.source == Source::Enum)
                    keyed_.emplace(t.name, o.source == Source::Enum ? "Имя" : "Ссылка");

        Output out(request_.path, request_.protectedFiles);
        if (out.temporaryPath().empty())
            throw DumpError("базу SQLite можно записать только в обычный файл, не в " +
                            request_.path);
        {
            SqliteDatabase db(out.temporaryPath());
            // The file is new and private until the rename: no journal file (the one in
            // memory stays small, as nothing existed before the transaction, and lets a
            // failed statement such as a unique index undo itself), no waiting for the
            // disk (the output syncs it once at the end), one exclusive transaction.
            db.interruptWhen(&stop_);
            db.exec("PRAGMA journal_mode=MEMORY");
            db.exec("PRAGMA synchronous=OFF");
            db.exec("PRAGMA locking_mode=EXCLUSIVE");
            db.exec("PRAGMA page_size=16384");
            db.exec("PRAGMA threads=4");
            db.exec("PRAGMA cache_size=-8192");
            db.exec("PRAGMA foreign_keys=OFF");
            db.exec("BEGIN");
            RowWriter writer;
            writer_ = &writer;
            for (auto& o : objects_) {
                if (stop_.load())
                    return DumpEnd::Interrupted;
                createTables(db, o);
                try {
                    dumpObject(db, o);
                } catch (const Stopped&) {
                    return DumpEnd::Interrupted;
                } catch (const automation::AutomationError& e) {
                    failed(db, o, e.text());
                }
            }
            finish(db);
            db.exec("COMMIT");
            if (stop_.load())
                return DumpEnd::Interrupted;
            db.close();
        }
        out.commit();
        return incomplete_ ? DumpEnd::Incomplete : DumpEnd::Done;
    }

private:
    // Leaves only the objects named by --objects (all when not given).
    void choose() {
        if (!request_.objects)
            return;
        std::vector<Object> chosen;
        // A name is compared with the full names, or with the plain ones when it has no class.
        std::vector<std::string> fullNames, plainNames;
        for (const auto& o : objects_) {
            fullNames.push_back(o.fullName);
            plainNames.push_back(o.name);
        }
        for (const std::string& wanted : *request_.objects) {
            auto match = [&](const Object& o) {
                return automation::namesEqual(o.fullName, wanted) ||
                       (o.source != Source::Constants && automation::namesEqual(o.name, wanted));
            };
            std::vector<const Object*> found;
            for (const auto& o : objects_)
                if (match(o))
                    found.push_back(&o);
            if (found.size() > 1) {
                std::string list;
                for (const auto* o : found)
                    list += (list.empty() ? "" : ", ") + o->fullName;
                throw DumpError("имя \"" + wanted + "\" неоднозначно: " + list +
                                "; укажите полное имя");
            }
            if (found.empty()) {
                std::string message = "в информационной базе нет объекта \"" + wanted + "\"";
                const bool full = wanted.find('.') != std::string::npos;
                const auto near = closestNames(wanted, full ? fullNames : plainNames);
                for (std::size_t i = 0; i < near.size(); ++i) {
                    std::string shown = near[i];
                    if (!full)
                        for (std::size_t k = 0; k < plainNames.size(); ++k)
                            if (plainNames[k] == near[i]) {
                                shown = fullNames[k];
                                break;
                            }
                    message += (i ? ", " : "; ближайшие: ") + shown;
                }
                throw DumpError(message);
            }
            if (std::none_of(chosen.begin(), chosen.end(), [&](const Object& o) {
                    return o.fullName == found.front()->fullName;
                }))
                chosen.push_back(*found.front());
        }
        objects_ = std::move(chosen);
    }

    void createTables(SqliteDatabase& db, Object& o) {
        for (auto& t : o.tables) {
            std::string sql = "CREATE TABLE " + quoteIdentifier(t.name) + " (";
            bool first = true;
            for (const Field& f : t.fields)
                for (const auto& c : columnsOf(f)) {
                    sql += first ? "" : ", ";
                    first = false;
                    sql += quoteIdentifier(c.name);
                    if (!c.type.empty())
                        sql += " " + c.type;
                    if (c.name == f.name && f.notNull)
                        sql += " NOT NULL";
                    if (c.name == f.name && f.shape == Shape::Reference)
                        if (const auto k = keyed_.find(f.target); k != keyed_.end())
                            sql += " REFERENCES " + quoteIdentifier(f.target) + "(" +
                                   quoteIdentifier(k->second) + ")";
                }
            sql += ")";
            db.exec(sql);
        }
    }

    std::string insertSql(const Table& t) {
        std::string names, params;
        int n = 0;
        for (const Field& f : t.fields)
            for (const auto& c : columnsOf(f)) {
                names += (n ? ", " : "") + quoteIdentifier(c.name);
                params += n ? ", ?" : "?";
                ++n;
            }
        return "INSERT INTO " + quoteIdentifier(t.name) + " (" + names + ") VALUES (" + params +
               ")";
    }

    void checkStop() {
        if (stop_.load())
            throw Stopped{};
    }

    void dumpObject(SqliteDatabase& db, Object& o) {
        progress_.start(o.fullName);
        if (o.source == Source::Enum) {
            SqliteStatement s(db, insertSql(o.tables.front()));
            std::int64_t order = 0;
            for (const auto& [name, synonym] : o.values) {
                s.bindText(1, name);
                if (synonym.empty())
                    s.bindNull(2);
                else
                    s.bindText(2, synonym);
                s.bindInt(3, order++);
                s.run();
            }
            o.tables.front().rows = o.values.size();
            progress_.done(o.values.size());
            return;
        }
        if (o.source == Source::Constants) {
            Table& t = o.tables.front();
            SqliteStatement s(db, insertSql(t));
            const Variant constants = app_.get("Константы");
            Job j;
            j.statement = &s;
            binder_.begin(j);
            for (Field& f : t.fields)
                binder_.bind(f, constants.get(f.name).call("Получить"));
            j.write();
            t.rows = 1;
            progress_.done(1);
            return;
        }
        static const std::map<Source, const char*> kManagers = {
            {Source::Catalog, "Справочники"},
            {Source::Document, "Документы"},
            {Source::InformationRegister, "РегистрыСведений"},
            {Source::AccumulationRegister, "РегистрыНакопления"}};
        const Variant selection = app_.get(kManagers.at(o.source)).get(o.name).call("Выбрать");
        std::vector<std::unique_ptr<SqliteStatement>> inserts;
        for (const Table& t : o.tables)
            inserts.push_back(std::make_unique<SqliteStatement>(db, insertSql(t)));
        // The writer is done with these statements before they go, however this ends.
        struct Drained {
            RowWriter& w;
            ~Drained() { w.drainQuietly(); }
        } drained{*writer_};
        Table& main = o.tables.front();
        // The same members of the one selection object each row: resolved once.
        std::vector<automation::ResolvedMember> members;
        for (const Field& f : main.fields)
            members.emplace_back(f.member);
        const automation::ResolvedMember deletionMark("ПометкаУдаления");
        const bool deletable = o.source == Source::Catalog || o.source == Source::Document;
        while (true) {
            checkStop();
            if (!selection.call("Следующий").toBool())
                break;
            if (request_.noDeleted && deletable && deletionMark.get(selection).toBool())
                continue;
            binder_.begin(writer_->next(*inserts.front()));
            std::string guid;
            for (std::size_t k = 0; k < main.fields.size(); ++k) {
                Field& f = main.fields[k];
                const Variant v = members[k].get(selection);
                if (f.shape == Shape::OwnGuid) {
                    guid = binder_.ownKey(v, o.source == Source::Document, main);
                    binder_.bindGuid(guid);
                } else {
                    binder_.bind(f, v);
                }
            }
            ++main.rows;
            for (std::size_t i = 1; i < o.tables.size(); ++i)
                dumpSection(selection, guid, o.tables[i], *inserts[i]);
            progress_.tick(main.rows);
        }
        writer_->drain();
        progress_.done(main.rows);
    }

    void dumpSection(const Variant& owner, const std::string& guid, Table& t, SqliteStatement& s) {
        const Variant section = owner.get(t.sectionOf);
        const std::int32_t count = section.call("Количество").toInt32();
        for (std::int32_t i = 0; i < count; ++i) {
            const Variant row = section.call("Получить", i);
            binder_.begin(writer_->next(s));
            binder_.bindGuid(guid);
            for (std::size_t k = 1; k < t.fields.size(); ++k)
                binder_.bind(t.fields[k], row.get(t.fields[k].member));
            ++t.rows;
        }
    }

    // An object that could not be read: named, and left empty with --keep-going.
    void failed(SqliteDatabase& db, Object& o, const std::string& why) {
        if (!request_.keepGoing)
            throw DumpError("объект " + o.fullName + " не выгружен: " + why);
        incomplete_ = true;
        for (auto& t : o.tables) {
            db.exec("DELETE FROM " + quoteIdentifier(t.name));
            t.rows = 0;
            t.failure = why;
        }
        report_("tarnel-cli: " + o.fullName + " не выгружен (таблицы оставлены пустыми): " + why);
    }

    void finish(SqliteDatabase& db) {
        // Indexes once the rows are in: one sort instead of a tree kept up row by row.
        for (auto& o : objects_)
            for (std::size_t i = 0; i < o.tables.size(); ++i) {
                const Table& t = o.tables[i];
                if (o.source == Source::Enum)
                    db.exec("CREATE UNIQUE INDEX " + quoteIdentifier(t.name + ".Имя") + " ON " +
                            quoteIdentifier(t.name) + " (\"Имя\")");
                for (const auto& column : t.indexed) {
                    if (t.keyed && column == "Ссылка")
                        uniqueKey(db, o, t);
                    else
                        db.exec("CREATE INDEX " + quoteIdentifier(t.name + "." + column) + " ON " +
                                quoteIdentifier(t.name) + " (" + quoteIdentifier(column) + ")");
                }
            }
        for (auto& o : objects_)
            for (auto& t : o.tables)
                for (const Field& f : t.fields) {
                    if (f.shape == Shape::Reference && f.shown)
                        unresolved(db, t, f);
                    else if (f.shape == Shape::Composite)
                        typesOf(db, t, f);
                }
        writeMetadata(db);
    }

    // The unique index on a table's own keys. A key twice (a document keyed by its
    // presentation whose number and date repeat) is named; with --keep-going the object is
    // left out as one that could not be read.
    void uniqueKey(SqliteDatabase& db, Object& o, const Table& t) {
        const std::string sql = "CREATE UNIQUE INDEX " + quoteIdentifier(t.name + ".Ссылка") +
                                " ON " + quoteIdentifier(t.name) + " (\"Ссылка\")";
        try {
            db.exec(sql);
            return;
        } catch (const SqliteError& e) {
            if ((e.code() & 0xFF) != 19)  // SQLITE_CONSTRAINT
                throw;
        }
        const std::string twice = db.scalar("SELECT \"Ссылка\" FROM " + quoteIdentifier(t.name) +
                                            " GROUP BY 1 HAVING count(*) > 1 LIMIT 1");
        failed(db, o, "ключ «" + twice + "» повторяется у разных строк");
        db.exec(sql);
    }

    // A reference whose target row is not in the file (the element is gone, or left out
    // by --no-deleted) keeps no GUID that nothing answers: NULL, its presentation kept,
    // or 1C's text for a lost object with the GUID in it.
    void unresolved(SqliteDatabase& db, const Table& t, const Field& f) {
        const auto k = keyed_.find(f.target);
        if (k == keyed_.end())
            return;
        const std::string c = quoteIdentifier(f.name),
                          p = quoteIdentifier(f.name + ".Представление");
        const std::string update = "UPDATE " + quoteIdentifier(t.name) + " SET " + p +
                                   " = COALESCE(NULLIF(" + p + ", ''), '<Объект не найден> (' || " +
                                   c + " || ')'), " + c + " = NULL WHERE ";
        bool whole = f.overflow || f.target.rfind("Перечисление.", 0) == 0;
        std::vector<std::string> missing;
        if (!whole) {
            // The keys written, each looked up once in the target's unique index.
            SqliteStatement find(db, "SELECT 1 FROM " + quoteIdentifier(f.target) + " WHERE " +
                                         quoteIdentifier(k->second) + " = ?");
            for (const auto& [key, shown] : f.seen) {
                find.bindText(1, key);
                if (!find.step())
                    missing.push_back(key);
                find.reset();
            }
            whole = missing.size() > 64;
        }
        if (whole) {
            db.exec(update + c + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " +
                    quoteIdentifier(f.target) + " AS r WHERE r." + quoteIdentifier(k->second) +
                    " = " + quoteIdentifier(t.name) + "." + c + ")");
            return;
        }
        SqliteStatement fix(db, update + c + " = ?");
        for (const auto& key : missing) {
            fix.bindText(1, key);
            fix.run();
        }
    }

    // A composite reference's type, where the value alone did not tell it: the table its
    // GUID is found in.
    void typesOf(SqliteDatabase& db, const Table& t, const Field& f) {
        const std::string c = quoteIdentifier(f.name), type = quoteIdentifier(f.name + ".Тип");
        std::vector<std::string> candidates;
        const bool any = std::any_of(f.targets.begin(), f.targets.end(),
                                     [](const std::string& s) { return s.empty(); });
        for (const auto& [name, key] : keyed_) {
            if (key != "Ссылка")
                continue;
            const bool allowed =
                std::find(f.targets.begin(), f.targets.end(), name) != f.targets.end();
            // A reference of any object of a class: "Справочник ссылка" or "Документ ссылка"
            // without a target, or a register's recorder.
            if (allowed || any)
                candidates.push_back(name);
        }
        for (const auto& target : candidates)
            db.exec("UPDATE " + quoteIdentifier(t.name) + " SET " + type + " = " +
                    quoteLiteral(target) + " WHERE " + type + " = 'Ссылка' AND " + c +
                    " IN (SELECT \"Ссылка\" FROM " + quoteIdentifier(target) + ")");
    }

    void writeMetadata(SqliteDatabase& db) {
        db.exec(
            "CREATE TABLE \"_metadata\" (\"Таблица\" TEXT NOT NULL, \"Колонка\" TEXT, "
            "\"Имя1С\" TEXT, \"Синоним\" TEXT, \"Тип1С\" TEXT, \"ТипSQLite\" TEXT, "
            "\"ХранениеЧисел\" TEXT, \"Ссылается\" TEXT, \"Строк\" INTEGER, \"Ошибка\" TEXT, "
            "\"Ключ\" TEXT)");
        SqliteStatement s(db, "INSERT INTO \"_metadata\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        auto put = [&](int i, const std::string& v) {
            if (v.empty())
                s.bindNull(i);
            else
                s.bindText(i, v);
        };
        for (const auto& o : objects_)
            for (const auto& t : o.tables) {
                put(1, t.name);
                put(2, {});
                put(3, t.sectionOf.empty() ? o.fullName : t.sectionOf);
                put(4, t.synonym);
                put(5, t.kind);
                put(6, {});
                put(7, {});
                put(8, {});
                s.bindInt(9, std::int64_t(t.rows));
                put(10, t.failure);
                put(11, keyKind(t));
                s.run();
                for (const Field& f : t.fields)
                    for (const auto& c : columnsOf(f)) {
                        const bool value = c.name == f.name;
                        put(1, t.name);
                        put(2, c.name);
                        put(3, f.name);
                        put(4, value ? f.synonym : std::string());
                        std::string type = f.typeText;
                        if (f.code)
                            type = f.sawInteger || f.sawReal || f.sawText ? "Число" : "Строка";
                        put(5, value ? type : std::string());
                        put(6, c.type);
                        put(7, value ? numberStorage(f) : std::string());
                        const bool joins =
                            value && f.shape == Shape::Reference && keyed_.count(f.target);
                        put(8, joins ? f.target + "." + keyed_.at(f.target) : std::string());
                        s.bindNull(9);
                        s.bindNull(10);
                        put(11, f.shape == Shape::OwnGuid ? keyKind(t) : std::string());
                        s.run();
                    }
            }
    }

    // What a table's "Ссылка" holds: the GUID, or a document's presentation where the
    // server gave the document no GUID.
    static std::string keyKind(const Table& t) {
        std::string out;
        if (t.keyedByGuid)
            out = "УникальныйИдентификатор";
        if (t.keyedByPresentation)
            out += out.empty() ? "Представление" : ", Представление";
        return out;
    }

    // How the numbers of a column are kept: INTEGER and REAL are exact where used, TEXT
    // holds the exact decimal where a double would lose digits.
    static std::string numberStorage(const Field& f) {
        if (f.shape != Shape::Number && f.shape != Shape::Composite)
            return {};
        if (f.code && !(f.sawInteger || f.sawReal || f.sawText))
            return {};
        if (f.shape == Shape::Number && f.digits >= 0)
            return declaredType(f) == "TEXT" ? "TEXT: точное десятичное" : declaredType(f);
        std::string out;
        if (f.sawInteger)
            out = "INTEGER";
        if (f.sawReal)
            out += out.empty() ? "REAL" : ", REAL";
        if (f.sawText)
            out += out.empty() ? "TEXT: точное десятичное" : ", TEXT: точное десятичное";
        if (out.empty() && f.shape == Shape::Number)
            out = "INTEGER";
        return out;
    }

    Variant app_;
    const DumpRequest& request_;
    const std::atomic<bool>& stop_;
    const std::function<void(const std::string&)>& report_;
    bool incomplete_ = false;      // an object was left out (--keep-going)
    std::vector<Object> schema_;   // every object of the configuration
    std::vector<Object> objects_;  // the ones dumped
    std::map<std::string, const Object*> enums_;
    std::map<std::string, std::string> keyed_;  // table → its key column, for references
    RowBinder binder_{app_, enums_};
    RowWriter* writer_ = nullptr;
    Progress progress_;
};

}  // namespace

bool sqliteAvailable() {
    return true;
}

DumpEnd dumpToSqlite(const Variant& app, const DumpRequest& request, const std::atomic<bool>& stop,
                     const std::function<void(const std::string&)>& report) {
    try {
        return Dumper(app, request, stop, report).run();
    } catch (const SqliteError& e) {
        if (stop.load())
            return DumpEnd::Interrupted;  // a statement given up at the stop
        throw DumpError(e.what());
    }
}

}  // namespace cli

#else

namespace cli {

bool sqliteAvailable() {
    return false;
}

DumpEnd dumpToSqlite(const automation::Variant&, const DumpRequest&, const std::atomic<bool>&,
                     const std::function<void(const std::string&)>&) {
    throw DumpError(
        "эта сборка tarnel-cli не умеет выгружать в SQLite: она собрана без libsqlite3 "
        "(Debian: libsqlite3-dev)");
}

}  // namespace cli

#endif
