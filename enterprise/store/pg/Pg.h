#pragma once

// A thin layer over libpq: one connection inside one read-only transaction, results in
// text format (strings cast to text in the queries), streaming through a cursor.

#include "enterprise/store/pg/LibPq.h"

#include <array>
#include <atomic>
#include <cstdint>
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

// One value of a row as the server printed it (text format), or as a record keeps it.
struct Field {
    const char* data = nullptr;
    std::uint32_t size = 0;
    bool null = false;
    bool raw = false;  // bytes already decoded from a bytea's hex form
    std::string_view text() const { return {data, size}; }
};

// One row with typed access, over a result or over a record of the compact form; the
// views stay valid as long as what they point into. A Row is reused from row to row, so
// that a pass allocates nothing per row.
class Row {
public:
    Row() = default;
    Row(const Result& r, int row, const std::string& table);
    // Parses what encodeValue wrote, value after value; fails on a damaged record.
    Row(std::string_view record, const std::string& table);
    void assign(const Result& r, int row, const std::string& table);
    void parse(std::string_view record, const std::string& table);

    // The compact form of a row: per column a varint, 0 for NULL, else (size << 1 | raw) + 1,
    // then the bytes. A bytea is kept decoded (`hex`: the column is one), half the size.
    static std::size_t encodedBound(const Field& f) { return f.size + 10; }
    // Writes the value at `out` (room for encodedBound); the end of what it wrote.
    static char* encodeValue(char* out, const Field& f, bool hex);
    static void appendValue(std::string& out, const Field& f, bool hex);

    bool isNull(int col) const { return at(col).null; }
    std::string_view text(int col) const { return at(col).text(); }
    std::string string(int col) const { return std::string(text(col)); }
    bool boolean(int col) const { return text(col) == "t"; }
    automation::Decimal number(int col) const;
    automation::DateTime date(int col) const;
    std::string bytes(int col) const;  // bytea
    Guid guid(int col) const;          // bytea of 16 bytes; zero when NULL
    long long integer(int col) const;
    [[noreturn]] void fail(int col, const std::string& what) const;

private:
    const Field& at(int col) const { return values_[static_cast<std::size_t>(col)]; }
    std::vector<Field> values_;
    const std::string* table_ = nullptr;
};

// The memory the kept rows of a store's tables share: a dump that keeps many large tables
// at once holds no more than this of them in memory, the rest in files.
struct SpillBudget {
    static constexpr std::uint64_t kDefault = std::uint64_t(256) << 20;
    std::uint64_t limit = kDefault;
    std::uint64_t used = 0;
};

// A table's rows as a pass streams them, given back by number in any order: kept in memory,
// compact, up to a budget, and past it in blocks written to a temporary file that is then
// read through a mapping, so that the walk in selection order makes no call per row.
class SpillFile {
public:
    // A budget of its own, of `memoryBudget` bytes.
    explicit SpillFile(std::uint64_t memoryBudget = SpillBudget::kDefault);
    explicit SpillFile(std::shared_ptr<SpillBudget> shared);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    SpillFile(SpillFile&& o) noexcept;
    SpillFile& operator=(SpillFile&& o) noexcept;

    // Appends a record; records are numbered from 1 in the order they come.
    void append(std::string_view record);
    // Room for a record of at most `most` bytes, written in place and then committed.
    char* reserve(std::size_t most);
    void commit(std::size_t size);
    std::size_t size() const { return at_.size(); }
    // Record `n`, valid until the next append (and, once the file has grown since it was
    // mapped, the next view).
    std::string_view view(std::size_t n);
    void read(std::size_t n, std::string& out) { out.assign(view(n)); }
    // Hints that record `n` is read soon.
    void prefetch(std::size_t n);
    // Bytes kept in memory and in the file.
    std::uint64_t memoryBytes() const { return memory_; }
    std::uint64_t fileBytes() const { return fileSize_; }

private:
    // Blocks grow from 64 KiB, so that a small table takes little, to 4 MiB. (Huge pages
    // for them were measured: the kernel's zeroing of them cost more than the walk saved.)
    static constexpr std::size_t kFirstBlock = std::size_t(64) << 10;
    static constexpr std::size_t kBlock = std::size_t(4) << 20;
    static constexpr std::uint64_t kInMemory = ~std::uint64_t(0);
    struct Free {
        void operator()(char* p) const;
    };
    struct Block {
        std::unique_ptr<char, Free> data;  // null once spilled
        std::size_t used = 0, capacity = 0;
        std::uint64_t fileAt = kInMemory;
    };
    void finishBlock();
    const char* base(const Block& b);
    void close();

    std::shared_ptr<SpillBudget> budget_;
    std::vector<Block> blocks_;
    std::vector<std::uint64_t> at_;  // per record: block << 32 | offset in it
    std::uint64_t memory_ = 0, fileSize_ = 0;
    std::FILE* file_ = nullptr;
    const char* map_ = nullptr;
    std::uint64_t mapped_ = 0;
    std::array<std::size_t, 4> ahead_{};  // the records hinted last, their bytes not yet
    std::size_t aheadPos_ = 0;
#ifdef _WIN32
    std::string read_;
#endif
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
    // Streams the rows of a query by COPY ... TO STDOUT in text format, one continuous flow
    // the server writes while a thread of its own takes the rows and puts each in the
    // compact form (Row::encodeValue; `hex`: per column, a bytea to decode), so that `each`
    // runs on the rows before meanwhile. A failure or a stop inside `each` cancels the
    // statement and keeps the session; `table` names the rows in messages.
    void copy(const std::string& select, const std::vector<bool>& hex, const std::string& table,
              const std::function<void(std::string_view record)>& each);
    // Whether a relation exists (by the search path).
    bool hasTable(const std::string& name);

    // What the connection sets for TCP keepalives when the address sets none of its own.
    static constexpr std::pair<const char*, const char*> kKeepalives[] = {
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"}};

private:
    void send(const std::string& sql, const std::vector<std::string>& params, bool binary);
    // The statement's result; with `copyStart`, a COPY's first one, its rows to be read.
    Result receive(bool copyStart);
    // Asks the server to cancel the statement being waited for and returns at once: whether
    // the session survived is found out by the next statement (settleStop), so that a stop
    // before the program ends waits for nothing.
    void stopStatement();
    // The connection stays usable when the server answers the stopped statement and its
    // cancel within a moment, else it is marked lost.
    void settleStop();

    PGconn* conn_ = nullptr;
    std::string database_;
    bool lost_ = false;
    bool copying_ = false;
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
