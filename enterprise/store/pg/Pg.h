#pragma once

// A thin layer over libpq: one connection inside one read-only transaction, results in
// text format (strings cast to text in the queries), streaming through a cursor.

#include "enterprise/store/pg/LibPq.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "enterprise/store/pg/PgStore.h"
#include "enterprise/store/v8/Bytes.h"

namespace enterprise::pg {

using v8::Guid;

[[noreturn]] void fail(const std::string& what);

class Result {
public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r) {}
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() {
        if (r_)
            libpq().PQclear(r_);
    }
    int rows() const { return r_ ? libpq().PQntuples(r_) : 0; }
    int columns() const { return r_ ? libpq().PQnfields(r_) : 0; }
    bool isNull(int row, int col) const { return libpq().PQgetisnull(r_, row, col) != 0; }
    std::string_view text(int row, int col) const {
        return {libpq().PQgetvalue(r_, row, col),
                static_cast<std::size_t>(libpq().PQgetlength(r_, row, col))};
    }

private:
    PGresult* r_ = nullptr;
};

// One row with typed access, over a result or over the bytes a spill file kept; values are
// in text format. The views stay valid as long as what they point into.
class Row {
public:
    Row(const Result& r, int row, const std::string& table);
    // Parses what appendRow wrote; fails on a damaged record.
    Row(std::string_view record, const std::string& table);
    // Appends the row in the spill form: per column a u32 length (all ones for NULL), the bytes.
    void appendTo(std::string& out) const;

    bool isNull(int col) const { return nulls_[static_cast<std::size_t>(col)] != 0; }
    std::string_view text(int col) const { return values_[static_cast<std::size_t>(col)]; }
    std::string string(int col) const { return std::string(text(col)); }
    bool boolean(int col) const { return text(col) == "t"; }
    automation::Decimal number(int col) const;
    automation::DateTime date(int col) const;
    std::string bytes(int col) const;  // bytea
    Guid guid(int col) const;          // bytea of 16 bytes; zero when NULL
    long long integer(int col) const;
    [[noreturn]] void fail(int col, const std::string& what) const;

private:
    std::vector<std::string_view> values_;
    std::vector<char> nulls_;
    const std::string* table_;
};

// A temporary file that takes a table's rows as a cursor streams them, and gives back one
// by its number, so that a catalog is read in selection order without holding it in memory.
class SpillFile {
public:
    SpillFile();
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    SpillFile(SpillFile&& o) noexcept;
    SpillFile& operator=(SpillFile&& o) noexcept;

    // Appends a record; records are numbered from 1 in the order they come.
    void append(const std::string& record);
    std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
    // Reads record `n` into `out`.
    void read(std::size_t n, std::string& out);

private:
    void flush();
    std::FILE* file_ = nullptr;
    std::vector<std::uint64_t> offsets_;
    std::string pending_;
};

// Looks a host name up: its addresses in numeric form, none when it is unknown. Runs on a
// thread of its own, which a stop abandons; replaced by tests with a slow one.
using HostLookup = std::vector<std::string> (*)(const std::string& name);
std::vector<std::string> lookUpHost(const std::string& name);
inline std::atomic<HostLookup> hostLookup{&lookUpHost};

// Every wait on the server (connecting, each statement) watches the load's stop flag and
// runs its wait hook: a stop gives LoadCancelled within a moment, whatever the server does.
class Connection {
public:
    explicit Connection(const PgTarget& target);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& database() const { return database_; }
    // Runs one statement; parameters go apart from the text, as text.
    Result exec(const std::string& sql, const std::vector<std::string>& params = {},
                bool binary = false);
    // Runs a query through a server-side cursor, a chunk of rows at a time.
    void stream(const std::string& sql, const std::vector<std::string>& params,
                const std::function<void(const Result&, int row)>& each);
    // Whether a relation exists (by the search path).
    bool hasTable(const std::string& name);

    // What the connection sets for TCP keepalives when the address sets none of its own.
    static constexpr std::pair<const char*, const char*> kKeepalives[] = {
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"}};

private:
    // Asks the server to cancel the statement being waited for and returns at once: whether
    // the session survived is found out by the next statement (settleStop), so that a stop
    // before the program ends waits for nothing.
    void stopStatement();
    // The connection stays usable when the server answers the stopped statement and its
    // cancel within a moment, else it is marked lost.
    void settleStop();

    PGconn* conn_ = nullptr;
    std::string database_;
    int cursors_ = 0;
    bool lost_ = false;
    // Set once the cancel of a stopped statement has reached the server; empty when no
    // stopped statement waits to be settled.
    std::shared_ptr<std::atomic<bool>> cancelSent_;
};

// "\x0a0b…" as sent for a bytea parameter through decode($n, 'hex').
std::string hex(const std::string& bytes);
std::string hex(const Guid& g);
// A double-quoted identifier.
std::string ident(std::string_view name);

}  // namespace enterprise::pg
