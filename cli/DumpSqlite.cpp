#include "cli/DumpSqlite.h"

#include <sqlite3.h>

#include <mutex>

namespace cli {

namespace {

// SQLite counts every allocation under a process-wide lock, which the writer thread and
// the index sorts' threads all take. The dump is SQLite's only user in this process and
// reads none of those figures, so the counting is switched off before the first
// connection. Once SQLite has started, sqlite3_config refuses (SQLITE_MISUSE): the
// counting then stays, nothing else changes.
void withoutMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::string quoteLiteral(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

SqliteDatabase::SqliteDatabase(const std::string& path) {
    withoutMemoryStatistics();
    // No mutex taken in every bind and step (see DumpSqlite.h).
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("не удалось открыть базу SQLite " + path + ": " + text, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() {
    if (db_)
        sqlite3_close_v2(db_);
}

void SqliteDatabase::fail(const std::string& doing) const {
    const int code = sqlite3_errcode(db_);
    std::string text = sqlite3_errmsg(db_);
    // SQLite's own words for the errors a user meets, in the program's language.
    switch (code & 0xFF) {
        case SQLITE_FULL:
            text = "нет места на устройстве";
            break;
        case SQLITE_IOERR:
            text = "ошибка ввода-вывода (" + text + ")";
            break;
        case SQLITE_NOMEM:
            text = "недостаточно памяти";
            break;
        default:
            break;
    }
    throw SqliteError(doing + ": " + text, code);
}

void SqliteDatabase::interruptWhen(const std::atomic<bool>* flag) {
    sqlite3_progress_handler(
        db_, 10000,
        [](void* f) -> int { return static_cast<const std::atomic<bool>*>(f)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(flag));
}

void SqliteDatabase::exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("SQLite: " + sql.substr(0, 200));
}

std::string SqliteDatabase::scalar(const std::string& sql) {
    SqliteStatement s(*this, sql);
    return s.step() ? s.columnText(0) : std::string();
}

void SqliteDatabase::close() {
    if (!db_)
        return;
    if (sqlite3_close(db_) != SQLITE_OK)
        fail("не удалось закрыть базу SQLite");
    db_ = nullptr;
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        db.fail("SQLite: " + sql.substr(0, 200));
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

void SqliteStatement::check(int rc) const {
    if (rc != SQLITE_OK)
        db_.fail("SQLite");
}

void SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index));
}

void SqliteStatement::bindInt(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
}

void SqliteStatement::bindText(int index, std::string_view text) {
    check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::bindTextInPlace(int index, std::string_view text) {
    check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void SqliteStatement::bindBlob(int index, std::string_view bytes) {
    check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

void SqliteStatement::run() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        db_.fail("не удалось записать строку в базу SQLite");
    sqlite3_reset(stmt_);
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        db_.fail("SQLite");
    return false;
}

std::string SqliteStatement::columnText(int index) const {
    const auto* text = sqlite3_column_text(stmt_, index);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       std::size_t(sqlite3_column_bytes(stmt_, index)));
}

std::int64_t SqliteStatement::columnInt(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
}

}  // namespace cli
