// What 1C itself derived from the registers, against the records the store reads, on every
// real base ($TARNEL_TEST_INFOBASES, $TARNEL_TEST_INFOBASES_EXTRA; skipped where unset):
// a balance register's totals at 3999-11-01 (summed over _SPLITTER) equal the active
// movements, Приход added and Расход taken away; an information register's slice-last
// table equals the latest active record of each combination of dimensions.
// Both are computed twice: summed here from Store::selectRecords, and by the registers'
// computation every store shares (Registers.h); 1C's tables are read raw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/AutomationError.h"
#include "enterprise/store/Registers.h"
#include "enterprise/store/onecd/FileTables.h"
#include "enterprise/store/onecd/OneCdStore.h"

using namespace enterprise;
using namespace enterprise::onecd;
using namespace enterprise::v8;
namespace fs = std::filesystem;

namespace {

// Maps the name of each folder holding a 1Cv8.1CD to its path, searching below both roots. A
// variable that is unset or empty is passed over, so with neither set the map is empty and the
// tests skip. Folders of the same name count as one entry, the one found last.
std::map<std::string, std::string> bases() {
    std::map<std::string, std::string> out;
    for (const char* v : {"TARNEL_TEST_INFOBASES", "TARNEL_TEST_INFOBASES_EXTRA"})
        if (const char* root = std::getenv(v); root && *root)
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.path().filename() == "1Cv8.1CD")
                    out[e.path().parent_path().filename().string()] = e.path().parent_path();
    return out;
}

// An exact sum: the numbers of the samples have at most nine digits after the point.
using Fixed = __int128;
// Scales the number to nine digits after the point and returns it as an integer: 12.5 has the
// digits 125 and scale 1, so it is multiplied by ten eight times and becomes 12500000000. A scale
// above nine would not be reduced, hence the limit stated above.
Fixed fixed(const automation::Decimal& d) {
    Fixed v = 0;
    for (char c : d.digits())
        v = v * 10 + (c - '0');
    for (int s = d.scale(); s < 9; ++s)
        v *= 10;
    return d.isNegative() ? -v : v;
}
// The reverse of fixed, for readable failure messages, as the standard streams cannot print a
// 128-bit integer: 12500000000 becomes "12.500000000".
std::string show(Fixed v) {
    bool neg = v < 0;
    if (neg)
        v = -v;
    std::string s;
    // At least ten digits are produced, so there is a digit before the point even for small
    // values: 5 becomes "0.000000005" and zero "0.000000000".
    for (int k = 0; k < 10 || v; ++k, v /= 10)
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    s.insert(s.end() - 9, '.');
    return (neg ? "-" : "") + s;
}

// One base opened twice: the store, and the file for 1C's own tables.
struct Base {
    std::unique_ptr<Store> store;
    std::unique_ptr<Database> db;
    // Its register lists are used with the same index as those of the store's configuration, to
    // get from a register to its identifiers.
    Metadata meta;
    DbNames names;
};

// All four steps must succeed for a base to take part. Only AutomationError is taken as a refusal;
// any other exception leaves the function and fails the test.
std::optional<Base> open(const std::string& folder) {
    Base b;
    try {
        b.store = openOneCdStore(folder);
        b.db = std::make_unique<Database>((fs::path(folder) / "1Cv8.1CD").string());
        b.meta = readMetadata(*b.db);
        b.names = readDbNames(*b.db);
    } catch (const automation::AutomationError&) {
        return std::nullopt;  // a base the reader refuses as a whole
    }
    return b;
}

// The table 1C keeps for an object under `token` ("AccumRgT", "InfoRgSL"); null where none.
const TableDesc* keptTable(const Base& b, const std::string& guid, const std::string& token) {
    // A negative number means that DBNames has no entry for this object and token. Otherwise the
    // name is put together from both: "AccumRgT" and 12 give "_AccumRgT12".
    const long long n = b.names.find(guid, token);
    return n < 0 ? nullptr : b.db->find("_" + token + std::to_string(n));
}

// A dimension's value as text, the same from the store and from the raw table; nullopt for
// a kind this check does not compare.
std::optional<std::string> storeKey(Base& b, const Value& v) {
    if (auto r = std::get_if<RefValue>(&v)) {
        if (r->kind == RefValue::Kind::Catalog) {
            // The empty reference has no row whose identifier could be asked for, so the zero
            // identifier is written out, as rawKey gets it from sixteen zero bytes.
            if (r->id == kEmptyRef)
                return "00000000-0000-0000-0000-000000000000";
            return b.store->referenceGuid(r->meta, r->id);
        }
        if (r->kind == RefValue::Kind::Enum && r->meta >= 0) {
            if (r->id == kEmptyRef)
                return "00000000-0000-0000-0000-000000000000";
            // Enumeration ids count from one, so id 1 is values[0]. The list holds the identifiers
            // of the values, which is also what the raw column stores.
            return b.meta.enums[static_cast<std::size_t>(r->meta)].values[r->id - 1];
        }
        return std::nullopt;
    }
    if (auto d = std::get_if<automation::Decimal>(&v))
        return d->toString();
    if (auto d = std::get_if<automation::DateTime>(&v))
        return d->toIso();
    if (auto s = std::get_if<std::string>(&v))
        return *s;
    // The same "1" and "0" as rawKey writes. The keys of the two sides are compared as text, so
    // any change of form here needs the same change there.
    if (auto s = std::get_if<bool>(&v))
        return *s ? "1" : "0";
    return std::nullopt;
}

// The columns of a field in a raw table: `_Fld<n>` or `_Fld<n>RRef`; -1 when it is laid out
// otherwise (a composite value).
int rawColumn(const TableDesc& t, long long fld) {
    // For field 25 this tries "_FLD25" and then "_FLD25RREF". A field that DBNames does not know
    // arrives as a negative number, matches no column and gives -1 as well.
    int c = t.find("_FLD" + std::to_string(fld));
    return c >= 0 ? c : t.find("_FLD" + std::to_string(fld) + "RREF");
}

std::string rawKey(const Record& r, const TableDesc& t, int c) {
    const FieldDesc& f = t.fields[static_cast<std::size_t>(c)];
    // Null is tested before the type is looked at, since the column then has no value to decode.
    if (r.isNull(c))
        return "NULL";
    switch (f.type) {
        case FieldType::B:
            // Sixteen bytes are taken as a reference and shown as an identifier. Binary columns of
            // other lengths fall through to "?".
            if (f.length == 16)
                return guidText(r.guid(c));
            break;
        case FieldType::N:
            return r.number(c).toString();
        case FieldType::DT:
            return r.date(c).toIso();
        case FieldType::NC:
        case FieldType::NVC:
            return r.string(c);
        case FieldType::L:
            return r.boolean(c) ? "1" : "0";
        default:
            break;
    }
    return "?";
}

// Keeps the order of the identifiers. The columns, and so the parts of the keys built from them,
// then follow the same order as the dimensions and resources of the store's records.
std::vector<long long> fieldNumbers(const DbNames& d, const std::vector<std::string>& guids) {
    std::vector<long long> out;
    for (const auto& g : guids)
        out.push_back(d.find(g, "Fld"));
    return out;
}

// Every row of a raw table.
template <class F>
void eachRow(Database& db, const TableDesc& desc, F f) {
    Table t(db.file(), desc);
    std::vector<std::uint8_t> buf;
    // Rows are counted from slot 1. A slot that read() turns down holds no row and is left out.
    // One buffer serves all the rows, so the callback has to take what it needs from the record
    // before it returns.
    for (std::uint64_t i = 1; i < t.slots(); ++i)
        if (t.read(i, buf))
            f(t.record(buf, i));
}

}  // namespace

TEST(OneCdTotals, BalancesEqualTheTotals1CWrote) {
    auto all = bases();
    if (all.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: the real infobases are not at hand";
    int registers = 0, rows = 0;
    for (const auto& [name, folder] : all) {
        SCOPED_TRACE(name);
        auto b = open(folder);
        if (!b)
            continue;
        const Configuration& c = b->store->configuration();
        for (std::size_t i = 0; i < c.accumulationRegisters.size(); ++i) {
            const auto& reg = c.accumulationRegisters[i];
            const RegisterGuids& g = b->meta.records.accumulationRegisters[i];
            const TableDesc* totals = keptTable(*b, g.guid, "AccumRgT");
            // Only balance registers with a totals table are compared; for the others there is
            // nothing at the far date to set against the movements.
            if (reg.kind != AccumulationRegisterKind::Balance || !totals)
                continue;
            SCOPED_TRACE(reg.name);
            const auto dims = fieldNumbers(b->names, g.dimensions);
            const auto res = fieldNumbers(b->names, g.resources);
            std::vector<int> dimCols, resCols;
            for (long long f : dims)
                dimCols.push_back(rawColumn(*totals, f));
            for (long long f : res)
                resCols.push_back(rawColumn(*totals, f));
            // A composite dimension or resource has no single column and shows up here as -1. The
            // check is fatal because -1 would later be used as an index.
            ASSERT_TRUE(std::find(dimCols.begin(), dimCols.end(), -1) == dimCols.end());
            ASSERT_TRUE(std::find(resCols.begin(), resCols.end(), -1) == resCols.end());
            const int period = totals->find("_PERIOD");
            ASSERT_GE(period, 0);

            std::map<std::string, std::vector<Fixed>> expected, got;
            // The starting sums for a combination seen for the first time, one for each resource,
            // and also the pattern by which all-zero rows are recognised below.
            const std::vector<Fixed> zeros(res.size(), 0);
            eachRow(*b->db, *totals, [&](const Record& r) {
                // The table also has totals for other periods. Adding those would count the same
                // movements again.
                if (r.date(period) != automation::DateTime{3999, 11, 1})
                    return;
                std::string key;
                // The separator keeps combinations apart that would otherwise run together, such
                // as "ab", "c" and "a", "bc".
                for (int col : dimCols)
                    key += rawKey(r, *totals, col) + "|";
                // A combination may be spread over several rows with different splitters; they
                // share a key, so rows with 3 and 4 give 7.
                auto& sums = expected.try_emplace(key, zeros).first->second;
                for (std::size_t k = 0; k < resCols.size(); ++k)
                    sums[k] += fixed(r.number(resCols[k]));
            });
            // Both sides write "?" for a kind they cannot turn into text, and such keys could
            // match by chance. The flag turns that into a failure instead of a false agreement.
            bool comparable = true;
            auto cur =
                b->store->selectRecords(RegisterClass::Accumulation, static_cast<int>(i), {});
            while (cur->next()) {
                const RegisterRecord& m = cur->current();
                ASSERT_TRUE(m.recordKind == 0 || m.recordKind == 1);
                // Movements that are switched off stay in the table but do not count in the
                // balance.
                if (!m.active)
                    continue;
                std::string key;
                for (const auto& v : m.dimensions) {
                    auto k = storeKey(*b, v);
                    comparable = comparable && k.has_value();
                    key += k.value_or("?") + "|";
                }
                auto& sums = got.try_emplace(key, zeros).first->second;
                for (std::size_t k = 0; k < m.resources.size(); ++k) {
                    const Fixed v = fixed(std::get<automation::Decimal>(m.resources[k]));
                    // A receipt of 10 and an expense of 4 leave 6.
                    sums[k] += m.recordKind == 0 ? v : -v;
                }
            }
            if (!comparable) {
                ADD_FAILURE() << "a dimension of a kind this check does not compare";
                continue;
            }
            // A combination whose movements were all removed may stay with zero resources.
            for (const auto& [key, sums] : expected)
                if (sums == zeros && !got.count(key))
                    got[key] = zeros;
            // The other direction: movements that cancel out may have no row left in the totals
            // table. Non-zero differences are not evened out by either loop, so they still fail.
            for (const auto& [key, sums] : got)
                if (sums == zeros && !expected.count(key))
                    expected[key] = zeros;
            // With equal sizes, finding every expected key in got below is enough to show that the
            // two sets of keys are the same.
            ASSERT_EQ(got.size(), expected.size());
            for (const auto& [key, sums] : expected) {
                SCOPED_TRACE(key);
                ASSERT_TRUE(got.count(key));
                for (std::size_t k = 0; k < sums.size(); ++k)
                    EXPECT_EQ(show(got[key][k]), show(sums[k]));
                rows += sums != zeros;
            }
            // The same from the shared computation, which leaves out the all-zero rows.
            std::map<std::string, std::vector<Fixed>> balance;
            // No period is given, so all movements are taken in, as in the sums above.
            for (const auto& row : balances(*b->store, static_cast<int>(i), std::nullopt)) {
                std::string key;
                for (const auto& v : row.dimensions)
                    key += storeKey(*b, v).value_or("?") + "|";
                std::vector<Fixed> sums;
                for (const auto& d : row.resources)
                    sums.push_back(fixed(d));
                balance[key] = sums;
            }
            // Expected still holds the zero rows, partly added above, so they are removed before
            // the comparison. The loop continues from the iterator erase returns, because the
            // erased one is no longer valid.
            for (auto it = expected.begin(); it != expected.end();)
                it = it->second == zeros ? expected.erase(it) : std::next(it);
            EXPECT_EQ(balance, expected);
            // Reached only by registers that were compared to the end, so the final count does not
            // include those skipped on the way.
            ++registers;
        }
    }
    // The samples hold such registers (1config__bar's alone has seven non-zero rows).
    EXPECT_GT(registers, 0);
    EXPECT_GE(rows, 7);
    std::cout << "balance registers checked: " << registers << ", non-zero totals: " << rows
              << "\n";
}

TEST(OneCdTotals, SliceLastEqualsTheSliceTable1CWrote) {
    auto all = bases();
    if (all.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: the real infobases are not at hand";
    int registers = 0, rows = 0;
    for (const auto& [name, folder] : all) {
        SCOPED_TRACE(name);
        auto b = open(folder);
        if (!b)
            continue;
        const Configuration& c = b->store->configuration();
        for (std::size_t i = 0; i < c.informationRegisters.size(); ++i) {
            const auto& reg = c.informationRegisters[i];
            const RegisterGuids& g = b->meta.records.informationRegisters[i];
            // 1C does not keep this table for every register; those without one have nothing to be
            // compared with.
            const TableDesc* slice = keptTable(*b, g.guid, "InfoRgSL");
            if (!slice)
                continue;
            SCOPED_TRACE(reg.name);
            std::vector<int> dimCols, resCols;
            for (long long f : fieldNumbers(b->names, g.dimensions))
                dimCols.push_back(rawColumn(*slice, f));
            for (long long f : fieldNumbers(b->names, g.resources))
                resCols.push_back(rawColumn(*slice, f));
            ASSERT_TRUE(std::find(dimCols.begin(), dimCols.end(), -1) == dimCols.end());
            ASSERT_TRUE(std::find(resCols.begin(), resCols.end(), -1) == resCols.end());
            const int period = slice->find("_PERIOD");
            ASSERT_GE(period, 0);
            // From the key of the dimensions to the period and the resources joined in one text,
            // so a wrong date shows up just like a wrong value.
            std::map<std::string, std::string> expected, got;
            eachRow(*b->db, *slice, [&](const Record& r) {
                std::string key, value = r.date(period).toIso();
                for (int col : dimCols)
                    key += rawKey(r, *slice, col) + "|";
                for (int col : resCols)
                    value += " " + rawKey(r, *slice, col);
                // A slice has one row for each combination. A second one would be silently dropped
                // by emplace, so its result is checked.
                EXPECT_TRUE(expected.emplace(key, value).second) << "two slice rows of " << key;
            });
            // The latest active record of each combination; of one period, the last read.
            auto cur = b->store->selectRecords(RegisterClass::Information, static_cast<int>(i), {});
            // The period of the record now held in got for each key, kept as a date so that it can
            // be compared without parsing the text back.
            std::map<std::string, automation::DateTime> when;
            while (cur->next()) {
                const RegisterRecord& m = cur->current();
                if (!m.active)
                    continue;
                std::string key, value = m.period.toIso();
                for (const auto& v : m.dimensions)
                    key += storeKey(*b, v).value_or("?") + "|";
                for (const auto& v : m.resources)
                    value += " " + storeKey(*b, v).value_or("?");
                auto w = when.find(key);
                // The negated comparison lets an equal period replace the earlier record as well.
                // With periods of January, March and February in this order, March is taken over
                // January and February is then ignored.
                if (w == when.end() || !(m.period < w->second)) {
                    when[key] = m.period;
                    got[key] = value;
                }
            }
            EXPECT_EQ(got, expected);
            // The same from the shared computation.
            std::map<std::string, std::string> computed;
            // No date limit is given, so this is the slice over all periods, like the table and
            // the loop above. The rows are put into the same text form for a direct comparison.
            for (const auto& m : sliceLast(*b->store, static_cast<int>(i), std::nullopt)) {
                std::string key, value = m.period.toIso();
                for (const auto& v : m.dimensions)
                    key += storeKey(*b, v).value_or("?") + "|";
                for (const auto& v : m.resources)
                    value += " " + storeKey(*b, v).value_or("?");
                computed[key] = value;
            }
            EXPECT_EQ(computed, expected);
            rows += static_cast<int>(expected.size());
            ++registers;
        }
    }
    // Bases were found, yet a run that compared no register would prove nothing, so it must fail.
    EXPECT_GT(registers, 0);
    std::cout << "slice tables checked: " << registers << ", rows: " << rows << "\n";
}
