/*
 * Computes slices of information registers and balances and turnovers of accumulation registers,
 * by folding the records of a store cursor into one row per set of dimension values. The period
 * bounds given to the store merely narrow the reading; each record's period is tested again here,
 * and inactive records are skipped. Groups finds a record's row through the byte key that
 * appendValueKey builds, and Sum adds the resources exactly. Rows come out in the order their
 * dimensions were first met. A register of the wrong sort or a sum past 38 digits ends the whole
 * calculation with a server error.
 */
#include "enterprise/store/Registers.h"

#include <type_traits>
#include <unordered_map>

#include "automation/AutomationError.h"

namespace enterprise {

using automation::DateTime;
using automation::Decimal;

namespace {

[[noreturn]] void refuse(std::string text) {
    throw automation::AutomationError::server(std::move(text));
}

// An exact sum of decimals: an integer count of units of 10^-scale. 38 digits, as 1C keeps
// numbers, fit in 127 bits; a sum beyond them is refused rather than rounded.
class Sum {
public:
    // False when the sum would leave 38 digits.
    bool add(const Decimal& d, bool subtract) {
        // Leaves before the scale is looked at, so a zero with many decimal places cannot widen
        // the sum and use up its digits.
        if (d.isZero())
            return true;
        __int128 v = 0;
        for (char c : d.digits())
            v = v * 10 + (c - '0');
        int s = d.scale();
        // Both numbers are brought to the larger scale before adding. A sum of 1.5 is 15 units at
        // scale 1; adding 0.25, which is 25 at scale 2, turns it into 150 and then 175, or 1.75.
        // The scale of a sum does not go down again.
        if (s > scale_) {
            if (!rescale(units_, s - scale_))
                return false;
            scale_ = s;
        } else if (s < scale_ && !rescale(v, scale_ - s)) {
            return false;
        }
        // Subtracting a negative number adds it: the value is negated only when exactly one of the
        // two conditions holds.
        if (d.isNegative() != subtract)
            v = -v;
        // Two numbers of 38 digits can add up to almost 2·10^38, beyond the 1.7·10^38 a signed
        // 128-bit integer holds, so overflow is tested before the digit limit. After a false
        // result the sum may already have changed and must not be used; the callers here throw.
        return !__builtin_add_overflow(units_, v, &units_) && fits(units_);
    }
    bool isZero() const { return units_ == 0; }
    Decimal value() const {
        if (units_ == 0)
            return {};
        unsigned __int128 u = units_ < 0 ? static_cast<unsigned __int128>(-units_)
                                         : static_cast<unsigned __int128>(units_);
        std::string digits;
        while (u) {
            digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
            u /= 10;
        }
        // Digits are collected lowest first and padded until one stands before the point: 5 units
        // at scale 2 become 5, 0, 0 and are written out backwards as "0.05".
        while (static_cast<int>(digits.size()) <= scale_)
            digits.push_back('0');
        std::string text = units_ < 0 ? "-" : "";
        for (std::size_t i = digits.size(); i-- > 0;) {
            text.push_back(digits[i]);
            if (i == static_cast<std::size_t>(scale_) && scale_ > 0)
                text.push_back('.');
        }
        return *Decimal::parse(text);  // at most 38 digits: fits() holds
    }

private:
    static bool fits(__int128 v) {
        static const __int128 limit = [] {
            __int128 l = 1;
            for (int i = 0; i < Decimal::kMaxDigits; ++i)
                l *= 10;
            return l;
        }();
        return v < limit && v > -limit;
    }
    // Multiplies by ten one step at a time and tests after each, so a large difference in scale
    // stops at the first step that does not fit.
    static bool rescale(__int128& v, int by) {
        for (int i = 0; i < by; ++i)
            if (__builtin_mul_overflow(v, 10, &v) || !fits(v))
                return false;
        return true;
    }
    __int128 units_ = 0;
    int scale_ = 0;
};

// The rules of periods (docs/registers.md), each written once. A balance at a moment counts
// what happened before that second; a slice last at a period takes records at or before it,
// a slice first at or after it.
bool countsForBalance(const DateTime& at, const PeriodArg& moment) {
    return !isBound(moment) || at < *moment;
}
bool countsForSlice(const DateTime& at, const PeriodArg& period, bool last) {
    return !isBound(period) || (last ? at <= *period : at >= *period);
}

// Rows by the key of their dimensions, in the order the keys first came.
template <typename Row>
class Groups {
public:
    // The row of the record's dimensions, and whether it is new.
    std::pair<Row*, bool> of(const std::vector<Value>& dimensions) {
        // The row's number is taken before the row is appended, so it equals the new row's index.
        // The returned pointer is good until the next call, which may grow the vector and move its
        // rows. A record without dimensions has an empty key, so such records share one row.
        key_.clear();
        for (const auto& v : dimensions)
            appendValueKey(key_, v);
        auto [it, added] = index_.try_emplace(key_, rows_.size());
        if (added)
            rows_.emplace_back();
        return {&rows_[it->second], added};
    }
    std::vector<Row>& rows() { return rows_; }

private:
    std::string key_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<Row> rows_;
};

// Keeps one whole record for each set of dimensions. The index must be valid, as `at` throws
// std::out_of_range otherwise. Without a bound period the slice runs over all active records and
// gives the latest or the earliest of each set.
std::vector<RegisterRecord> slice(Store& store, int reg, const PeriodArg& period, bool last) {
    const auto& meta = store.configuration().informationRegisters.at(static_cast<std::size_t>(reg));
    if (meta.periodicity == RegisterPeriodicity::Nonperiodic)
        refuse("Регистр сведений «" + meta.name +
               "» непериодический: срез последних и срез первых у него не получить");
    PeriodBounds b;
    // A slice last is limited from above and a slice first from below; the other end stays open,
    // since the winning record may lie any distance away.
    if (isBound(period))
        (last ? b.to : b.from) = *period;
    auto cursor = store.selectRecords(RegisterClass::Information, reg, b);
    Groups<RegisterRecord> groups;
    while (cursor->next()) {
        const RegisterRecord& r = cursor->current();
        if (!r.active)
            continue;
        if (!countsForSlice(r.period, period, last))
            continue;
        // For a slice last over periods of 3, 5, 5 and 4 May, the second record of 5 May ends up
        // in the row: it replaces its equal, and 4 May comes too late to win. Which of two equal
        // periods wins thus depends on the cursor's order.
        auto [row, added] = groups.of(r.dimensions);
        // Of records of one period the last in order wins the slice last, the first the
        // slice first; the periods are compared, not trusted to come in order.
        if (added || (last ? r.period >= row->period : r.period < row->period))
            *row = r;
    }
    return std::move(groups.rows());
}

}  // namespace

// An empty date means the same as no date at all. The period may be dereferenced only after this
// has returned true.
bool isBound(const PeriodArg& p) {
    return p && !p->isEmptyDate();
}

// Both ends are included, while a balance leaves its own moment out. A record exactly at `from` is
// therefore in the turnover and not in the balance at `from`, and adding the two counts it once.
bool withinInterval(const DateTime& at, const PeriodArg& from, const PeriodArg& to) {
    return (!isBound(from) || at >= *from) && (!isBound(to) || at <= *to);
}

PeriodBounds intervalBounds(const PeriodArg& from, const PeriodArg& to) {
    PeriodBounds b;
    if (isBound(from))
        b.from = *from;
    if (isBound(to))
        b.to = *to;
    return b;
}

std::vector<RegisterRecord> sliceLast(Store& store, int reg, const PeriodArg& period) {
    return slice(store, reg, period, true);
}

std::vector<RegisterRecord> sliceFirst(Store& store, int reg, const PeriodArg& period) {
    return slice(store, reg, period, false);
}

// Adds up each resource per set of dimensions, taking records with recordKind 1 as expense: 10
// received and 4 spent leave 6. Turnover registers are refused, as they have no balance.
std::vector<BalanceRow> balances(Store& store, int reg, const PeriodArg& period) {
    const auto& meta =
        store.configuration().accumulationRegisters.at(static_cast<std::size_t>(reg));
    if (meta.kind != AccumulationRegisterKind::Balance)
        refuse("Регистр накопления «" + meta.name + "» — регистр оборотов: остатков у него нет");
    const std::size_t n = meta.resources.size();
    struct Row {
        std::vector<Value> dimensions;
        std::vector<Sum> sums;
    };
    Groups<Row> groups;
    PeriodBounds b;
    if (isBound(period))
        b.to = *period;  // the store may hand that very second too: it is left out below
    auto cursor = store.selectRecords(RegisterClass::Accumulation, reg, b);
    while (cursor->next()) {
        const RegisterRecord& r = cursor->current();
        if (!r.active || !countsForBalance(r.period, period))
            continue;
        auto [row, added] = groups.of(r.dimensions);
        // A new row starts without sums, so they must be sized before the loop below indexes them.
        if (added) {
            row->dimensions = r.dimensions;
            row->sums.resize(n);
        }
        // Stops at the shorter of the two lists, so resources missing from a record add nothing,
        // and neither does a value that is not a number.
        for (std::size_t i = 0; i < n && i < r.resources.size(); ++i)
            if (auto d = std::get_if<Decimal>(&r.resources[i]);
                d && !row->sums[i].add(*d, r.recordKind == 1))
                refuse("Остаток ресурса «" + meta.resources[i].name + "» регистра накопления «" +
                       meta.name + "» не помещается в 38 цифр");
    }
    std::vector<BalanceRow> out;
    for (auto& row : groups.rows()) {
        // A row is dropped only when its sums are all zero: balances of 0 and 3 stay together,
        // zero included. A register without resources gives no rows.
        bool zero = true;
        for (const auto& s : row.sums)
            zero = zero && s.isZero();
        if (zero)
            continue;
        BalanceRow b2{std::move(row.dimensions), {}};
        for (const auto& s : row.sums)
            b2.resources.push_back(s.value());
        out.push_back(std::move(b2));
    }
    return out;
}

// Sums the movements of an interval. For a balance register it keeps receipt, expense and their
// difference; for a turnover register it fills the turnover alone and leaves the other two lists
// empty in the result.
std::vector<TurnoverRow> turnovers(Store& store, int reg, const PeriodArg& from,
                                   const PeriodArg& to) {
    const auto& meta =
        store.configuration().accumulationRegisters.at(static_cast<std::size_t>(reg));
    const bool balance = meta.kind == AccumulationRegisterKind::Balance;
    const std::size_t n = meta.resources.size();
    struct Row {
        std::vector<Value> dimensions;
        std::vector<Sum> receipt, expense, turnover;
    };
    Groups<Row> groups;
    auto cursor = store.selectRecords(RegisterClass::Accumulation, reg, intervalBounds(from, to));
    while (cursor->next()) {
        const RegisterRecord& r = cursor->current();
        if (!r.active || !withinInterval(r.period, from, to))
            continue;
        auto [row, added] = groups.of(r.dimensions);
        if (added) {
            row->dimensions = r.dimensions;
            row->turnover.resize(n);
            if (balance) {
                row->receipt.resize(n);
                row->expense.resize(n);
            }
        }
        // recordKind counts for balance registers only; in a turnover register each record is
        // added as it stands.
        const bool expense = balance && r.recordKind == 1;
        for (std::size_t i = 0; i < n && i < r.resources.size(); ++i) {
            auto d = std::get_if<Decimal>(&r.resources[i]);
            if (!d)
                continue;
            // An expense lowers the turnover but is added to its own column as a positive amount:
            // a receipt of 10 and an expense of 4 give 10, 4 and 6.
            bool ok = row->turnover[i].add(*d, expense);
            if (balance)
                ok = ok && (expense ? row->expense[i] : row->receipt[i]).add(*d, false);
            if (!ok)
                refuse("Оборот ресурса «" + meta.resources[i].name + "» регистра накопления «" +
                       meta.name + "» не помещается в 38 цифр");
        }
    }
    std::vector<TurnoverRow> out;
    auto values = [](const std::vector<Sum>& sums) {
        std::vector<Decimal> v;
        v.reserve(sums.size());
        for (const auto& s : sums)
            v.push_back(s.value());
        return v;
    };
    for (auto& row : groups.rows()) {
        // Receipt and expense are tested along with the turnover, so 5 in and 5 out keeps its row
        // although the turnover is zero.
        bool zero = true;
        for (const auto* list : {&row.receipt, &row.expense, &row.turnover})
            for (const auto& s : *list)
                zero = zero && s.isZero();
        if (zero)
            continue;
        out.push_back({std::move(row.dimensions), values(row.receipt), values(row.expense),
                       values(row.turnover)});
    }
    return out;
}

// Appends bytes that tell values apart, so that keys of several values can be compared as one
// string. Numbers go in as they lie in memory, which makes the key fit for matching within a run,
// not for sorting or saving. A type without a branch below adds its index alone, so a new type
// that carries data needs a branch, or its values would fall into one group.
void appendValueKey(std::string& key, const Value& v) {
    auto raw = [&key](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
    auto text = [&](std::string_view s) {
        // The length comes first so that neighbouring texts cannot run together: without it "ab",
        // "c" and "a", "bc" would give one key.
        const std::uint64_t n = s.size();
        raw(&n, sizeof n);
        key.append(s);
    };
    // The type's index leads, keeping apart values of different types whose bytes happen to agree.
    key.push_back(static_cast<char>(v.index()));
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                key.push_back(x ? '1' : '0');
            } else if constexpr (std::is_same_v<T, Decimal>) {
                key.push_back(x.isNegative() ? '-' : '+');
                const std::int32_t s = x.scale();
                raw(&s, sizeof s);
                text(x.digits());
            } else if constexpr (std::is_same_v<T, DateTime>) {
                // Copied into an array of fixed-width integers, so that padding bytes, whose
                // content is undefined, cannot make equal dates differ.
                const std::int32_t parts[] = {x.year, x.month, x.day, x.hour, x.minute, x.second};
                raw(parts, sizeof parts);
            } else if constexpr (std::is_same_v<T, std::string>) {
                text(x);
            } else if constexpr (std::is_same_v<T, RefValue>) {
                const std::int32_t head[] = {static_cast<std::int32_t>(x.kind), x.meta,
                                             static_cast<std::int32_t>(x.objectClass)};
                raw(head, sizeof head);
                raw(&x.id, sizeof x.id);
            } else if constexpr (std::is_same_v<T, BinaryValue>) {
                key.push_back(x.valueStorage ? 's' : 'b');
                text(x.bytes);
            }
        },
        v);
}

// Cuts a date down to the start of its period by falling through from the coarsest unit to the
// finest, so the order of the cases matters. Year sets January, passes the quarter step unchanged,
// then gets day 1 and midnight. The first three periodicities return the date as it is.
DateTime periodStart(const DateTime& at, RegisterPeriodicity periodicity) {
    DateTime d = at;
    switch (periodicity) {
        case RegisterPeriodicity::Nonperiodic:
        case RegisterPeriodicity::Second:
        case RegisterPeriodicity::RecorderPosition:
            return d;
        case RegisterPeriodicity::Year:
            d.month = 1;
            [[fallthrough]];
        case RegisterPeriodicity::Quarter:
            // Integer division drops the months within the quarter: August gives (8 - 1) / 3 * 3 +
            // 1 = 7, so the quarter starts in July.
            d.month = (d.month - 1) / 3 * 3 + 1;
            [[fallthrough]];
        case RegisterPeriodicity::Month:
            d.day = 1;
            [[fallthrough]];
        case RegisterPeriodicity::Day:
            d.hour = d.minute = d.second = 0;
            return d;
    }
    return d;
}

}  // namespace enterprise
