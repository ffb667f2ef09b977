#include "enterprise/store/pg/PgStore.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "automation/AutomationError.h"
#include "enterprise/store/pg/Pg.h"
#include "enterprise/store/v8/Brace.h"
#include "enterprise/store/v8/FileSet.h"
#include "enterprise/store/v8/Metadata.h"
#include "enterprise/store/v8/TableStore.h"

namespace enterprise::pg {

namespace {

using v8::lowerAscii;

v8::ColumnKind kindOf(const std::string& typname) {
    using v8::ColumnKind;
    if (typname == "bytea")
        return ColumnKind::Binary;
    if (typname == "bool")
        return ColumnKind::Boolean;
    if (typname == "numeric")
        return ColumnKind::Number;
    if (typname == "timestamp" || typname == "timestamptz" || typname == "date")
        return ColumnKind::Date;
    if (typname == "mvarchar" || typname == "mchar" || typname == "varchar" ||
        typname == "bpchar" || typname == "text" || typname == "citext" || typname == "name")
        return ColumnKind::String;
    if (typname == "int2" || typname == "int4" || typname == "int8")
        return ColumnKind::Integer;
    return ColumnKind::Other;
}

// A row of a result or of the spill file, as the table store reads rows.
class ServerRow final : public v8::Row {
public:
    ServerRow(const pg::Row& r, int yearOffset) : r_(r), yearOffset_(yearOffset) {}
    bool isNull(int col) const override { return r_.isNull(col); }
    bool boolean(int col) const override { return r_.boolean(col); }
    automation::Decimal number(int col) const override { return r_.number(col); }
    std::int64_t integer(int col) const override { return r_.integer(col); }
    automation::DateTime date(int col) const override {
        // _yearoffset: years added to every stored date
        automation::DateTime d = r_.date(col);
        if (yearOffset_ > 0 && d.year > yearOffset_)
            d.year -= yearOffset_;
        return d;
    }
    std::string string(int col) const override { return r_.string(col); }
    std::string bytes(int col) const override { return r_.bytes(col); }
    Guid guid(int col) const override { return r_.guid(col); }
    [[noreturn]] void fail(int col, const std::string& what) const override { r_.fail(col, what); }

private:
    const pg::Row& r_;
    int yearOffset_;
};

// A table of the database. Its rows are numbered from 1 in the order a pass streams them
// (the same in every pass: the session scans no table from the middle); a pass that keeps
// them keeps them compact, from which they are read in any order, and a pass over the keys
// keeps the keys, by which a row is then fetched.
class ServerTable final : public v8::MediumTable {
public:
    ServerTable(Connection& db, std::string name, std::map<std::string, v8::Column> columns,
                std::uint64_t estimate, int yearOffset, std::shared_ptr<SpillBudget> budget)
        : db_(db),
          name_(std::move(name)),
          columns_(std::move(columns)),
          estimate_(estimate),
          yearOffset_(yearOffset),
          budget_(budget),
          rows_(std::move(budget)) {}

    const std::string& name() const override { return name_; }
    std::optional<v8::Column> column(std::string_view name) const override {
        auto it = columns_.find(lowerAscii(name));
        if (it == columns_.end())
            return std::nullopt;
        return it->second;
    }
    int use(std::string_view name) override {
        const std::string c = lowerAscii(name);
        auto it = columns_.find(c);
        if (it == columns_.end())
            return -1;
        // Text format throughout: a string comes as its type prints it (mchar padded), in
        // the client encoding, whatever the types' binary form.
        const std::string expr = ident(c);
        for (std::size_t k = 0; k < select_.size(); ++k)
            if (select_[k] == expr)
                return static_cast<int>(k);
        select_.push_back(expr);
        binary_.push_back(it->second.kind == v8::ColumnKind::Binary);
        return static_cast<int>(select_.size()) - 1;
    }
    // Before a pass, the server's estimate (pg_class.reltuples, as the last VACUUM or ANALYZE
    // counted): what sizes the selection order and tells a catalog's parents from one
    // reference per element; without it a large catalog took the slow path for its parents.
    // Capped, so that a stale estimate never makes the table look too large to number.
    std::uint64_t bound() const override {
        return kept_ ? rows_.size() : std::min<std::uint64_t>(estimate_, 0xFFFFFFFEull);
    }
    void scan(bool keep, const std::function<void(v8::RowId, const v8::Row&)>& each) override {
        pg::Row r;
        ServerRow row(r, yearOffset_);
        if (kept_ && keptColumns_ == select_.size()) {
            // Kept whole with every column asked for: read again from here, never rewritten
            // while a selection made before may still be reading it.
            for (v8::RowId n = 1; n <= rows_.size(); ++n) {
                r.parse(rows_.view(n), name_);
                each(n, row);
            }
            return;
        }
        // Kept apart until the pass is whole: a pass given up leaves the rows kept before
        // (same numbers, fewer columns) to the selections that read them.
        SpillFile fresh(budget_);
        v8::RowId n = 0;
        db_.copy(query(), binary_, name_, [&](std::string_view record) {
            if (keep) {
                fresh.append(record);
                r.parse(fresh.view(fresh.size()), name_);
            } else {
                r.parse(record, name_);
            }
            each(++n, row);
        });
        if (keep) {
            rows_ = std::move(fresh);
            kept_ = true;
            keptColumns_ = select_.size();
        }
    }
    void scanKeys(int keyCol, const std::function<void(v8::RowId, const Guid&)>& each) override {
        keys_.clear();
        key_ = select_[static_cast<std::size_t>(keyCol)];
        pg::Row r;
        db_.copy("SELECT " + key_ + " FROM " + ident(name_), {true}, name_,
                 [&](std::string_view record) {
                     r.parse(record, name_);
                     keys_.push_back(r.guid(0));
                     each(keys_.size(), keys_.back());
                 });
    }
    const v8::Row* read(v8::RowId id) override {
        if (id == 0)
            return nullptr;
        if (kept_) {
            if (id > rows_.size())
                return nullptr;
            row_.parse(rows_.view(id), name_);
        } else {
            if (id > keys_.size())
                return nullptr;
            fetched_ =
                db_.exec(query() + " WHERE " + key_ + " = decode($1, 'hex')", {hex(keys_[id - 1])});
            if (fetched_.rows() == 0)
                return nullptr;
            row_.assign(fetched_, 0, name_);
        }
        return &current_;
    }
    void prefetch(v8::RowId id) override {
        if (kept_)
            rows_.prefetch(id);
    }

private:
    std::string query() const {
        std::string q = "SELECT ";
        for (std::size_t k = 0; k < select_.size(); ++k)
            q += (k ? ", " : "") + select_[k];
        if (select_.empty())
            q += "1";
        return q + " FROM " + ident(name_);
    }

    Connection& db_;
    std::string name_;
    std::map<std::string, v8::Column> columns_;  // by lower-case name
    std::uint64_t estimate_;                     // rows, as the server last counted them
    int yearOffset_;
    std::vector<std::string> select_;  // expressions, in result order
    std::vector<bool> binary_;         // per expression: a bytea, kept decoded
    std::shared_ptr<SpillBudget> budget_;
    bool kept_ = false;
    std::size_t keptColumns_ = 0;
    SpillFile rows_;
    std::string key_;
    std::vector<Guid> keys_;
    Result fetched_;
    pg::Row row_;
    ServerRow current_{row_, yearOffset_};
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
            updates = v8::dynamicUpdates(*t);
        files_ = v8::effectiveFiles(stored, updates);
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
        if (size.rows() != 1 || std::stoull(std::string(size.text(0, 0))) > v8::kMaxFileSize)
            fail("Файл " + stored + " таблицы " + table_ + " больше 64 МБ");
        Result parts =
            db_.exec("SELECT binarydata FROM " + ident(table_) + " WHERE filename::text = $1" +
                         (partNo_ ? " ORDER BY partno" : ""),
                     {stored}, true);
        std::string bytes;
        for (int i = 0; i < parts.rows(); ++i) {
            auto part = parts.text(i, 0);
            if (bytes.size() + part.size() > v8::kMaxFileSize)
                fail("Файл " + stored + " таблицы " + table_ + " больше 64 МБ");
            bytes += part;
        }
        return v8::unpackFile(std::move(bytes));
    }

    std::optional<v8::BraceNode> brace(const std::string& name) const {
        auto text = unpacked(name);
        if (!text)
            return std::nullopt;
        try {
            return v8::parseBrace(*text);
        } catch (const v8::BraceError& e) {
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

class ServerMedium final : public v8::Medium {
public:
    explicit ServerMedium(const PgTarget& target)
        : db_(target), where_("PostgreSQL «" + target.database() + "»") {}
    Connection& db() { return db_; }
    const std::string& where() const { return where_; }
    void setYearOffset(int years) { yearOffset_ = years; }

    // The columns of a table as the PostgreSQL catalog describes them; with `estimate`, the
    // server's estimate of its rows (0 where it has none), asked in the same statement.
    std::map<std::string, v8::Column> columns(const std::string& table,
                                              std::uint64_t* estimate = nullptr) {
        std::map<std::string, v8::Column> out;
        Result r = db_.exec(
            "SELECT a.attname::text, t.typname::text, greatest(c.reltuples, 0)::bigint::text "
            "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid JOIN pg_class c ON c.oid "
            "= a.attrelid WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT "
            "a.attisdropped",
            {ident(table)});
        for (int i = 0; i < r.rows(); ++i)
            out[lowerAscii(r.text(i, 0))] = {kindOf(std::string(r.text(i, 1))), 0};
        if (estimate) {
            *estimate = 0;
            if (r.rows() > 0) {
                const std::string n(r.text(0, 2));
                *estimate = std::strtoull(n.c_str(), nullptr, 10);
            }
        }
        return out;
    }

    std::unique_ptr<v8::MediumTable> table(const std::string& name) override {
        const std::string lower = lowerAscii(name);
        if (!db_.hasTable(lower))
            return nullptr;
        std::uint64_t estimate = 0;
        auto shape = columns(lower, &estimate);
        return std::make_unique<ServerTable>(db_, lower, std::move(shape), estimate, yearOffset_,
                                             budget_);
    }
    bool readsAnyRow() const override { return false; }
    [[noreturn]] void fail(const std::string& what) const override {
        pg::fail(where_ + ": " + what);
    }
    // The server's own count of the rows, and pg_total_relation_size: the table, its
    // values kept apart (TOAST) and its indexes.
    std::optional<TableUsage> tableUsage(const std::string& name) override {
        const std::string lower = lowerAscii(name);
        if (!db_.hasTable(lower))
            return std::nullopt;
        Result r =
            db_.exec("SELECT count(*)::text, pg_total_relation_size(to_regclass($1))::text FROM " +
                         ident(lower),
                     {ident(lower)});
        TableUsage u;
        u.rows = std::stoull(std::string(r.text(0, 0)));
        u.bytes = std::stoull(std::string(r.text(0, 1)));
        return u;
    }

private:
    Connection db_;
    std::string where_;
    int yearOffset_ = 0;
    std::shared_ptr<SpillBudget> budget_ = std::make_shared<SpillBudget>();
};

// The users of v8users, as a file's V8USERS gives them.
std::vector<UserRecord> readUsers(ServerMedium& medium) {
    std::vector<UserRecord> users;
    auto t = medium.table("v8users");
    if (!t)
        return users;
    const int name = t->use("name"), data = t->use("data");
    const int descr = t->use("descr");
    if (name < 0 || data < 0 || t->column("data")->kind != v8::ColumnKind::Binary)
        return users;
    t->scan(false, [&](v8::RowId, const v8::Row& r) {
        std::string userName = r.isNull(name) ? std::string() : r.string(name);
        if (userName.empty())
            return;  // the service record
        auto u = v8::readUser(std::move(userName),
                              descr >= 0 && !r.isNull(descr) ? r.string(descr) : std::string(),
                              r.isNull(data) ? std::string() : r.bytes(data),
                              [&](const std::string& what) { r.fail(data, what); });
        if (u)
            users.push_back(std::move(*u));
    });
    return users;
}

v8::Opened openServer(const PgTarget& target) {
    auto medium = std::make_unique<ServerMedium>(target);
    Connection& db = medium->db();
    const std::string& where = medium->where();
    if (!db.hasTable("config") || !db.hasTable("params"))
        fail("База данных «" + db.database() +
             "» не является информационной базой 1С:Предприятия: в ней нет таблиц config и "
             "params");
    v8::Opened o;
    {
        ServerFiles config(db, "config", true);
        if (!config.has("root")) {
            // The configurator keeps edits not yet applied to the database in configsave.
            bool unapplied = false;
            if (db.hasTable("configsave")) {
                try {
                    unapplied = ServerFiles(db, "configsave", false).has("root");
                } catch (const automation::AutomationError&) {
                    // a damaged configsave only loses the hint
                }
            }
            medium->fail(v8::emptyConfigurationText(unapplied));
        }
        std::function<std::optional<std::string>(const std::string&)> get =
            [&](const std::string& name) { return config.unpacked(name); };
        o.meta = v8::buildMetadata(get, where + ": config");
    }
    if (db.hasTable("_yearoffset")) {
        auto shape = medium->columns("_yearoffset");
        auto it = shape.find("ofset");
        if (it != shape.end() && it->second.kind == v8::ColumnKind::Integer) {
            int years = 0;
            Result r = db.exec("SELECT ofset FROM _yearoffset LIMIT 1");
            if (r.rows() == 1 && !r.isNull(0, 0))
                years = std::atoi(std::string(r.text(0, 0)).c_str());
            if (years < 0 || years > 8000)
                years = 0;
            medium->setYearOffset(years);
        }
    }
    o.meta.configuration.users = readUsers(*medium);
    if (v8::needsDbNames(o.meta.configuration)) {
        ServerFiles params(db, "params", false);
        auto t = params.brace("DBNames");
        if (!t)
            fail("В таблице params базы данных «" + db.database() + "» нет файла DBNames");
        o.names = v8::parseDbNames(*t, where + ": params, DBNames");
    }
    o.medium = std::move(medium);
    return o;
}

}  // namespace

}  // namespace enterprise::pg

namespace enterprise {

std::unique_ptr<Store> openPgStore(const PgTarget& target) {
    return std::make_unique<v8::TableStore>(pg::openServer(target));
}

}  // namespace enterprise
