#pragma once

#include <optional>
#include <string>
#include <vector>

#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "enterprise/store/Store.h"

namespace enterprise {

// The tables 1C derives from a register's records, computed once here from
// Store::selectRecords for every store alike. Memory is bounded by the result: one entry per
// combination of dimension values, kept in a hash map. Only active records count. Rows come
// in the order their combination first appears in the records. The rules for periods are
// in docs/registers.md and nowhere else but here.

// A bound given by a caller: unset, or the empty date, means none.
using PeriodArg = std::optional<automation::DateTime>;

// Whether a period argument bounds anything.
bool isBound(const PeriodArg& p);

// Documents and register records selected between two dates: both ends belong to the
// interval, to the second.
bool withinInterval(const automation::DateTime& at, const PeriodArg& from, const PeriodArg& to);
PeriodBounds intervalBounds(const PeriodArg& from, const PeriodArg& to);

// СрезПоследних / СрезПервых of an information register: per combination of dimensions the
// latest record at or before `period` (the earliest at or after it); of several records of
// that very period, the last (the first) in the records' order. A nonperiodic register has
// no slices: refused with a Russian message.
std::vector<RegisterRecord> sliceLast(Store& store, int reg, const PeriodArg& period);
std::vector<RegisterRecord> sliceFirst(Store& store, int reg, const PeriodArg& period);

// A row of balances: the dimensions' values and one sum per resource.
struct BalanceRow {
    std::vector<Value> dimensions;
    std::vector<automation::Decimal> resources;
};
// Остатки of a balance register at `period`: the active movements before it (those of
// that very second do not count), Приход added and Расход taken away; none given: all of
// them. Rows whose resources are all zero are left out.
std::vector<BalanceRow> balances(Store& store, int reg, const PeriodArg& period);

// A row of turnovers. A balance register has per resource the receipt, the expense and the
// turnover (receipt less expense); a turnover register only the turnover.
struct TurnoverRow {
    std::vector<Value> dimensions;
    std::vector<automation::Decimal> receipt, expense, turnover;
};
// Обороты between two periods, both ends included; rows all zero left out.
std::vector<TurnoverRow> turnovers(Store& store, int reg, const PeriodArg& from,
                                   const PeriodArg& to);

// A key equal for equal values and different for different ones, kind and type included
// (an empty reference of one catalog is not that of another): for hash maps of values.
void appendValueKey(std::string& key, const Value& v);

// The start of the period of `periodicity` that holds `at` (a record's period as 1C keeps it).
automation::DateTime periodStart(const automation::DateTime& at, RegisterPeriodicity periodicity);

}  // namespace enterprise
