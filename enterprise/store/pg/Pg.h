#pragma once

// A thin layer over libpq: one connection inside one read-only transaction, results in
// text format (strings cast to text in the queries), streaming through a cursor.

#include <libpq-fe.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "enterprise/store/onecd/Decode.h"
#include "enterprise/store/pg/PgStore.h"

namespace enterprise::pg {

using onecd::Guid;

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
            PQclear(r_);
    }
    int rows() const { return r_ ? PQntuples(r_) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string_view text(int row, int col) const {
        return {PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col))};
    }

private:
    PGresult* r_ = nullptr;
};

// One row of a result with typed access; values come in text format.
class Row {
public:
    Row(const Result& r, int row, const std::string& table) : r_(&r), row_(row), table_(&table) {}
    bool isNull(int col) const { return r_->isNull(row_, col); }
    std::string_view text(int col) const { return r_->text(row_, col); }
    std::string string(int col) const { return std::string(text(col)); }
    bool boolean(int col) const { return text(col) == "t"; }
    automation::Decimal number(int col) const;
    automation::DateTime date(int col) const;
    std::string bytes(int col) const;  // bytea
    Guid guid(int col) const;          // bytea of 16 bytes; zero when NULL
    long long integer(int col) const;
    [[noreturn]] void fail(int col, const std::string& what) const;

private:
    const Result* r_;
    int row_;
    const std::string* table_;
};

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

private:
    PGconn* conn_ = nullptr;
    std::string database_;
    int cursors_ = 0;
};

// "\x0a0b…" as sent for a bytea parameter through decode($n, 'hex').
std::string hex(const std::string& bytes);
std::string hex(const Guid& g);
// A double-quoted identifier.
std::string ident(std::string_view name);

}  // namespace enterprise::pg
