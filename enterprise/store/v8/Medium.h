#pragma once

// What a database that keeps 1C:Enterprise 8's tables gives the table store: a table's
// columns by name and kind, a row's values, one pass over the rows in storage order, and a
// row by the number that pass gave it. A 1Cv8.1CD file and a PostgreSQL database each
// implement it; everything above (DBNames, values, references, orders) is written once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "enterprise/store/Store.h"
#include "enterprise/store/v8/Bytes.h"

namespace enterprise::v8 {

// How a column holds its values, whatever the database calls its types.
enum class ColumnKind {
    Binary,   // bytes kept in the row (1CD B, RV, VB; bytea)
    Boolean,  // 1CD L; bool
    Number,   // 1CD N; numeric
    Integer,  // int2, int4, int8
    Date,     // 1CD DT; timestamp
    String,   // kept in the row (1CD NC, NVC; mvarchar, mchar, text...)
    Text,     // a string kept apart from the row (1CD NT, T)
    Blob,     // bytes kept apart from the row (1CD I)
    Other,    // read as its text
};

struct Column {
    ColumnKind kind = ColumnKind::Other;
    int length = 0;  // Binary: bytes; 0 where the medium does not tell
};

// A row's number: a 1CD record slot, or the position in the pass that read it, from 1.
using RowId = std::uint64_t;

// One row, read by column position (as MediumTable::use gave it).
class Row {
public:
    virtual ~Row() = default;
    virtual bool isNull(int col) const = 0;
    virtual bool boolean(int col) const = 0;
    virtual automation::Decimal number(int col) const = 0;  // Number
    virtual std::int64_t integer(int col) const = 0;        // Integer
    virtual automation::DateTime date(int col) const = 0;
    virtual std::string string(int col) const = 0;  // String, Text, Other
    virtual std::string bytes(int col) const = 0;   // Binary, Blob
    virtual Guid guid(int col) const = 0;           // Binary of 16 bytes
    // Fails naming the table, the row and the column.
    [[noreturn]] virtual void fail(int col, const std::string& what) const = 0;
};

class MediumTable {
public:
    virtual ~MediumTable() = default;
    virtual const std::string& name() const = 0;
    // A column by name, case-insensitively; nullopt when the table has none.
    virtual std::optional<Column> column(std::string_view name) const = 0;
    // The position of a column in the rows read from now on; -1 when the table has none.
    virtual int use(std::string_view name) = 0;
    // How many rows the table may hold at most, where the medium knows before reading.
    virtual std::uint64_t bound() const = 0;
    // One pass over every row in storage order, numbers ascending. With `keep`, every row
    // stays readable by its number afterwards.
    virtual void scan(bool keep, const std::function<void(RowId, const Row&)>& each) = 0;
    // The same pass over only the 16-byte key column at `keyCol`.
    virtual void scanKeys(int keyCol, const std::function<void(RowId, const Guid&)>& each) = 0;
    // The row of a number a pass gave (a medium that reads any row: any number); nullptr
    // when there is none. Valid until the next read of this table.
    virtual const Row* read(RowId id) = 0;
    // Hints that the row is read soon.
    virtual void prefetch(RowId) {}
    // Hints that the column is read in passes only: a row read by number may then take
    // longer to give it, and a medium that keeps rows need not keep it.
    virtual void passOnly(int) {}
};

class Medium {
public:
    virtual ~Medium() = default;
    // A table by name, case-insensitively; nullptr when there is none.
    virtual std::unique_ptr<MediumTable> table(const std::string& name) = 0;
    // Whether any row reads by its number without a pass that kept it (a file's slots).
    virtual bool readsAnyRow() const = 0;
    // Fails naming the infobase.
    [[noreturn]] virtual void fail(const std::string& what) const = 0;
    // The rows of a table and the bytes the database keeps it in (its values kept apart and
    // its indexes included); nullopt when there is no such table.
    virtual std::optional<TableUsage> tableUsage(const std::string& name) = 0;
};

}  // namespace enterprise::v8
