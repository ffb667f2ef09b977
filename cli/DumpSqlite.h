#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace cli {

// SQLite refused a step of the dump; the text is SQLite's own, with what was being done.
class SqliteError : public std::runtime_error {
public:
    SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// An SQL identifier in double quotes, a quote inside doubled: any 1C name is safe in it.
std::string quoteIdentifier(std::string_view name);
// An SQL string literal in single quotes, a quote inside doubled.
std::string quoteLiteral(std::string_view text);

class SqliteStatement;

// One database connection, closed by the destructor. It takes no lock of its own: the
// connection and its statements are used by one thread at a time, which hands them over
// to the next behind a lock of its own.
class SqliteDatabase {
public:
    // Opens (creating) the file at `path` (UTF-8), for reading and writing.
    explicit SqliteDatabase(const std::string& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void exec(const std::string& sql);
    // A long statement (an index sort) gives up with SQLITE_INTERRUPT once `flag` is set.
    void interruptWhen(const std::atomic<bool>* flag);
    // The first column of the first row of `sql` as text ("" for none or NULL).
    std::string scalar(const std::string& sql);
    // Closes the connection; an error (the last pages could not be written) is thrown.
    void close();
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(const std::string& doing) const;

private:
    sqlite3* db_ = nullptr;
};

// A prepared statement: bind the parameters (1-based), step, and it is reset for the next
// row.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindNull(int index);
    void bindInt(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    // The text is not copied: it must stay as it is until run() or step().
    void bindTextInPlace(int index, std::string_view text);
    void bindBlob(int index, std::string_view bytes);
    // Runs an insert or update to its end and resets the statement.
    void run();
    // Steps a query: true while it stands on a row.
    bool step();
    std::string columnText(int index) const;
    std::int64_t columnInt(int index) const;
    void reset();

private:
    void check(int rc) const;
    SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace cli
