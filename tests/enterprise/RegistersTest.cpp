// Slices, balances and turnovers as computed above the stores, over a store that hands out
// its records whatever the bounds: the rules must hold by themselves.
#include <gtest/gtest.h>

#include <algorithm>

#include "automation/AutomationError.h"
#include "enterprise/store/Registers.h"

using automation::DateTime;
using automation::Decimal;
using namespace enterprise;

namespace {

DateTime at(const char* iso) {
    return *DateTime::parseIso(iso);
}
Value num(const char* text) {
    return *Decimal::parse(text);
}
Value item(ElementId id) {
    return RefValue{RefValue::Kind::Catalog, 0, id};
}

class RecordStore final : public Store {
public:
    Configuration config;
    std::vector<RegisterRecord> info, accum;

    const Configuration& configuration() const override { return config; }
    std::unique_ptr<ElementCursor> select(int, bool) override { return nullptr; }
    bool element(int, ElementId, ElementData&) override { return false; }
    std::vector<TabularRow> tabularRows(int, ElementId, int) override { return {}; }
    bool document(int, ElementId, DocumentHeader&) override { return false; }
    bool object(ObjectClass, int, ElementId, ObjectHeader&) override { return false; }
    std::string referenceGuid(int, ElementId) override { return {}; }
    std::unique_ptr<RecordCursor> selectRecords(RegisterClass cls, int,
                                                const PeriodBounds&) override {
        return std::make_unique<Cursor>(cls == RegisterClass::Information ? info : accum);
    }

private:
    class Cursor final : public RecordCursor {
    public:
        explicit Cursor(const std::vector<RegisterRecord>& r) : records_(r) {}
        bool next() override { return ++pos_ <= records_.size(); }
        const RegisterRecord& current() const override { return records_[pos_ - 1]; }

    private:
        const std::vector<RegisterRecord>& records_;
        std::size_t pos_ = 0;
    };
};

RegisterRecord movement(const char* period, int kind, std::vector<Value> dims,
                        std::vector<Value> resources, bool active = true) {
    RegisterRecord r;
    r.period = at(period);
    r.recordKind = kind;
    r.active = active;
    r.dimensions = std::move(dims);
    r.resources = std::move(resources);
    return r;
}

class Registers : public ::testing::Test {
protected:
    RecordStore store;
    void SetUp() override {
        AttributeMeta goods{"Товар", "", "", {{TypeRef{TypeRef::Kind::CatalogRef, "Товары"}}}};
        AttributeMeta qty{"Количество", "", "", {{TypeRef{TypeRef::Kind::Number, {}, 15, 3}}}};
        AttributeMeta sum{"Сумма", "", "", {{TypeRef{TypeRef::Kind::Number, {}, 15, 2}}}};
        AccumulationRegisterMeta stock;
        stock.name = "Остатки";
        stock.dimensions = {goods};
        stock.resources = {qty, sum};
        store.config.accumulationRegisters.push_back(stock);
        InformationRegisterMeta prices;
        prices.name = "Цены";
        prices.periodicity = RegisterPeriodicity::Day;
        prices.dimensions = {goods};
        prices.resources = {sum};
        store.config.informationRegisters.push_back(prices);
        store.accum = {
            movement("2012-01-01T10:00:00", 0, {item(1)}, {num("10"), num("100.10")}),
            movement("2012-01-01T10:00:00", 0, {item(2)}, {num("5"), num("0.1")}),
            movement("2012-01-02T00:00:00", 1, {item(1)}, {num("3.5"), num("35.03")}),
            movement("2012-01-02T00:00:00", 0, {item(2)}, {num("0"), num("0.2")}),
            movement("2012-01-03T12:00:00", 1, {item(1)}, {num("100"), num("1000")}, false),
            movement("2012-01-04T00:00:00", 1, {item(2)}, {num("5"), num("0.3")}),
            movement("2012-01-05T00:00:00", 0, {item(kEmptyRef)}, {num("1"), num("0")}),
        };
    }
    std::vector<std::string> balanceText(const PeriodArg& period) {
        std::vector<std::string> out;
        for (const auto& row : balances(store, 0, period)) {
            std::string s = std::to_string(std::get<RefValue>(row.dimensions[0]).id);
            for (const auto& r : row.resources)
                s += " " + r.toString();
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(Registers, BalancesCountActiveMovementsBeforeThePeriod) {
    struct Case {
        PeriodArg period;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // None given, or the empty date: every active movement; the inactive expense of the
        // 3rd does not count; item 2 comes to zero and is left out; the empty item is a
        // combination of its own.
        {std::nullopt, {"1 6.5 65.07", "0 1 0"}},
        {DateTime{}, {"1 6.5 65.07", "0 1 0"}},
        // The movements of that very second do not count.
        {at("2012-01-01T10:00:00"), {}},
        {at("2012-01-01T10:00:01"), {"1 10 100.1", "2 5 0.1"}},
        // Exact decimals: 0.1 + 0.2 is 0.3.
        {at("2012-01-02T00:00:01"), {"1 6.5 65.07", "2 5 0.3"}},
        {at("2012-01-04T00:00:00"), {"1 6.5 65.07", "2 5 0.3"}},
        {at("2012-01-04T00:00:01"), {"1 6.5 65.07"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(balanceText(c.period), c.rows)
            << (c.period ? c.period->toIso() : std::string("none"));
}

TEST_F(Registers, TurnoversIncludeBothEnds) {
    auto rows = turnovers(store, 0, at("2012-01-01T10:00:00"), at("2012-01-02T00:00:00"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].receipt[0].toString(), "10");
    EXPECT_EQ(rows[0].expense[0].toString(), "3.5");
    EXPECT_EQ(rows[0].turnover[1].toString(), "65.07");
    EXPECT_EQ(rows[1].receipt[1].toString(), "0.3");
    EXPECT_EQ(rows[1].expense[1].toString(), "0");
    // A second later than the first movement: only those of the 2nd remain.
    rows = turnovers(store, 0, at("2012-01-01T10:00:01"), std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].turnover[0].toString(), "-3.5");
    // A row whose receipt and expense are all zero is left out; one that only nets to zero
    // stays.
    store.accum.push_back(movement("2012-02-01T00:00:00", 0, {item(3)}, {num("0"), num("0")}));
    store.accum.push_back(movement("2012-02-01T00:00:00", 0, {item(4)}, {num("2"), num("0")}));
    store.accum.push_back(movement("2012-02-02T00:00:00", 1, {item(4)}, {num("2"), num("0")}));
    rows = turnovers(store, 0, at("2012-02-01T00:00:00"), std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<RefValue>(rows[0].dimensions[0]).id, 4u);
    EXPECT_EQ(rows[0].turnover[0].toString(), "0");
    // A turnover register has turnovers only, receipts and expenses alike counted in.
    store.config.accumulationRegisters[0].kind = AccumulationRegisterKind::Turnovers;
    rows = turnovers(store, 0, std::nullopt, std::nullopt);
    EXPECT_TRUE(rows[0].receipt.empty());
    EXPECT_THROW(balances(store, 0, std::nullopt), automation::AutomationError);
}

TEST_F(Registers, SumsStayExactOrAreRefused) {
    store.accum = {
        movement("2012-01-01", 0, {}, {num("99999999999999999999999999999999999999"), num("0")}),
        movement("2012-01-01", 1, {}, {num("0.00000000000000000000000000000000000001"), num("0")})};
    // 38 digits before the point and 38 after do not fit together: refused, not rounded.
    EXPECT_THROW(balances(store, 0, std::nullopt), automation::AutomationError);
    store.accum[0].resources[0] = num("9999999999999999999999999999999999999");
    store.accum[1].resources[0] = num("0.1");
    // A register without dimensions: one row.
    auto rows = balances(store, 0, std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].dimensions.empty());
    EXPECT_EQ(rows[0].resources[0].toString(), "9999999999999999999999999999999999998.9");
    store.accum.push_back(store.accum[0]);
    EXPECT_THROW(balances(store, 0, std::nullopt), automation::AutomationError);
}

TEST_F(Registers, SlicesTakeTheRecordAtOrBeyondThePeriod) {
    auto price = [](const char* period, ElementId goods, const char* sum, bool active = true) {
        RegisterRecord r;
        r.period = at(period);
        r.active = active;
        r.dimensions = {item(goods)};
        r.resources = {num(sum)};
        return r;
    };
    store.info = {price("2012-01-01", 1, "10"),        price("2012-01-01", 2, "20"),
                  price("2012-02-01", 1, "11"),        price("2012-02-01", 1, "12"),
                  price("2012-03-01", 1, "13", false), price("2012-03-01", 2, "22")};
    auto text = [](const std::vector<RegisterRecord>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(std::to_string(std::get<RefValue>(r.dimensions[0]).id) + " " +
                          std::get<Decimal>(r.resources[0]).toString());
        return out;
    };
    using V = std::vector<std::string>;
    // Of two records of one period the later in order wins; inactive ones do not count;
    // a record of exactly the period is in the slice.
    EXPECT_EQ(text(sliceLast(store, 0, std::nullopt)), (V{"1 12", "2 22"}));
    EXPECT_EQ(text(sliceLast(store, 0, at("2012-02-01"))), (V{"1 12", "2 20"}));
    EXPECT_EQ(text(sliceLast(store, 0, at("2012-01-31T23:59:59"))), (V{"1 10", "2 20"}));
    EXPECT_EQ(text(sliceLast(store, 0, at("2011-12-31"))), V{});
    EXPECT_EQ(text(sliceFirst(store, 0, std::nullopt)), (V{"1 10", "2 20"}));
    EXPECT_EQ(text(sliceFirst(store, 0, at("2012-01-01T00:00:01"))), (V{"1 11", "2 22"}));
    EXPECT_EQ(text(sliceFirst(store, 0, at("2012-03-01"))), V{"2 22"});
    // Records out of period order give the same slices.
    std::reverse(store.info.begin(), store.info.end());
    EXPECT_EQ(text(sliceLast(store, 0, std::nullopt)), (V{"2 22", "1 11"}));
    EXPECT_EQ(text(sliceFirst(store, 0, std::nullopt)), (V{"2 20", "1 10"}));
    store.config.informationRegisters[0].periodicity = RegisterPeriodicity::Nonperiodic;
    EXPECT_THROW(sliceLast(store, 0, std::nullopt), automation::AutomationError);
}

TEST(RegisterKeys, EqualOnlyForEqualValues) {
    auto key = [](const Value& v) {
        std::string k;
        appendValueKey(k, v);
        return k;
    };
    const Value values[] = {Undefined{},
                            NullValue{},
                            false,
                            true,
                            num("1"),
                            num("-1"),
                            num("0.1"),
                            std::string(),
                            std::string("1"),
                            DateTime{},
                            RefValue{RefValue::Kind::Catalog, 0, kEmptyRef},
                            RefValue{RefValue::Kind::Catalog, 1, kEmptyRef},
                            RefValue{RefValue::Kind::Enum, 0, kEmptyRef},
                            RefValue{RefValue::Kind::Catalog, 0, 1},
                            BinaryValue{true, "a"},
                            BinaryValue{false, "a"}};
    for (std::size_t i = 0; i < std::size(values); ++i)
        for (std::size_t j = 0; j < std::size(values); ++j)
            EXPECT_EQ(key(values[i]) == key(values[j]), i == j) << i << " " << j;
    // Two values in a row do not run into each other.
    std::string ab, a_b;
    appendValueKey(ab, std::string("ab"));
    appendValueKey(ab, std::string(""));
    appendValueKey(a_b, std::string("a"));
    appendValueKey(a_b, std::string("b"));
    EXPECT_NE(ab, a_b);
}

TEST(RegisterPeriods, StartOfEachPeriodicity) {
    const DateTime d = at("2012-08-17T13:14:15");
    EXPECT_EQ(periodStart(d, RegisterPeriodicity::Second), d);
    EXPECT_EQ(periodStart(d, RegisterPeriodicity::Day), at("2012-08-17"));
    EXPECT_EQ(periodStart(d, RegisterPeriodicity::Month), at("2012-08-01"));
    EXPECT_EQ(periodStart(d, RegisterPeriodicity::Quarter), at("2012-07-01"));
    EXPECT_EQ(periodStart(d, RegisterPeriodicity::Year), at("2012-01-01"));
}

}  // namespace
