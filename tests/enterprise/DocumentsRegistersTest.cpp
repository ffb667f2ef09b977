// Documents, registers, constants and enumerations through the object model, over the JSON
// store, and the refusals of their part of the format.
#include <gtest/gtest.h>

#include <map>

#include "TempInfobase.h"
#include "automation/AutomationError.h"

using automation::AutomationError;
using automation::DateTime;
using automation::Variant;

namespace {

// The delimiter J is needed because type names such as "Строка(50)" contain a parenthesis followed
// by a quote, which would end a plain raw string. Several details carry the tests: p2 is written
// before p1 with the same date, some quantities are strings and others numbers, and some fields
// are left out to show their defaults. Where a register has one recorder the record names it by
// reference alone; with two, as in "Запасы", it gives the document's name as well.
const char* kShop = R"J({
  "configuration": {"name": "Магазин"},
  "enums": [{"name": "Ставки", "values": [{"name": "БезНДС", "synonym": "Без НДС"},
                                          {"name": "НДС18"}, {"name": "НДС10"}]}],
  "catalogs": [
    {"name": "Товары", "elements": [{"ref": "t1", "code": "1", "description": "Болт"},
                                    {"ref": "t2", "code": "2", "description": "Гайка"}]},
    {"name": "Склады", "elements": [{"ref": "s1", "code": "1", "description": "Главный"}]}],
  "documents": [
    {"name": "Приход", "synonym": "Приходная накладная",
     "attributes": [{"name": "Склад", "type": "СправочникСсылка.Склады"},
                    {"name": "Комментарий", "type": "Строка(50)"}],
     "tabularSections": [{"name": "Товары", "attributes": [
        {"name": "Товар", "type": "СправочникСсылка.Товары"},
        {"name": "Количество", "type": "Число(10,3)"}]}],
     "items": [
       {"ref": "p2", "number": "000000002", "date": "2012-01-10T09:00:00", "posted": true,
        "attributes": {"Склад": "s1"},
        "tabularSections": {"Товары": [{"Товар": "t1", "Количество": "10"},
                                       {"Товар": "t2", "Количество": 4}]}},
       {"ref": "p1", "number": "000000001", "date": "2012-01-10T09:00:00", "posted": true,
        "attributes": {"Склад": "s1", "Комментарий": "первый"}},
       {"ref": "p3", "number": "000000003", "date": "2012-01-12T00:00:00", "deletionMark": true}]},
    {"name": "Продажа", "numberType": "number", "numberLength": 6,
     "items": [{"ref": "r1", "number": 7, "date": "2012-01-11T15:30:00", "posted": true}]}],
  "informationRegisters": [
    {"name": "Цены", "synonym": "Цены товаров", "periodicity": "day",
     "dimensions": [{"name": "Товар", "type": "СправочникСсылка.Товары"}],
     "resources": [{"name": "Цена", "type": "Число(15,2)"}],
     "attributes": [{"name": "Ставка", "type": "ПеречислениеСсылка.Ставки"}],
     "records": [
       {"period": "2012-01-01", "values": {"Товар": "t1", "Цена": "10.50", "Ставка": "НДС18"}},
       {"period": "2012-01-01", "values": {"Товар": "t2", "Цена": 3}},
       {"period": "2012-01-10", "values": {"Товар": "t1", "Цена": "11"}}]},
    {"name": "Адреса", "dimensions": [{"name": "Склад", "type": "СправочникСсылка.Склады"}],
     "resources": [{"name": "Адрес", "type": "Строка"}],
     "records": [{"values": {"Склад": "s1", "Адрес": "ул. Заводская, 1"}}]},
    {"name": "Учет", "periodicity": "second", "writeMode": "recorderSubordinate",
     "recorders": ["Приход"],
     "dimensions": [{"name": "Товар", "type": "СправочникСсылка.Товары"}],
     "resources": [{"name": "Флаг", "type": "Булево"}],
     "records": [{"recorder": "p1", "values": {"Товар": "t1", "Флаг": true}},
                 {"recorder": "p2", "active": false, "values": {"Товар": "t1"}}]}],
  "accumulationRegisters": [
    {"name": "Запасы", "recorders": ["Приход", "Продажа"],
     "dimensions": [{"name": "Товар", "type": "СправочникСсылка.Товары"},
                    {"name": "Склад", "type": "СправочникСсылка.Склады"}],
     "resources": [{"name": "Количество", "type": "Число(10,3)"}],
     "records": [
       {"recorder": {"document": "Приход", "ref": "p2"}, "recordKind": "receipt",
        "values": {"Товар": "t1", "Склад": "s1", "Количество": "10"}},
       {"recorder": {"document": "Приход", "ref": "p2"}, "recordKind": "receipt",
        "values": {"Товар": "t2", "Склад": "s1", "Количество": "4"}},
       {"recorder": {"document": "Продажа", "ref": "r1"}, "recordKind": "expense",
        "values": {"Товар": "t1", "Склад": "s1", "Количество": "2.5"}},
       {"recorder": {"document": "Продажа", "ref": "r1"}, "recordKind": "expense",
        "active": false, "values": {"Товар": "t2", "Склад": "s1", "Количество": "4"}}]},
    {"name": "Выручка", "kind": "turnovers", "recorders": ["Продажа"],
     "resources": [{"name": "Сумма", "type": "Число(15,2)"}],
     "records": [{"recorder": "r1", "values": {"Сумма": "26.25"}},
                 {"recorder": "r1", "lineNumber": 5, "values": {"Сумма": "-1.25"}}]}],
  "constants": [
    {"name": "ОсновнойСклад", "synonym": "Основной склад", "type": "СправочникСсылка.Склады",
     "value": "s1"},
    {"name": "Ставка", "type": "ПеречислениеСсылка.Ставки", "value": "НДС10"},
    {"name": "Заголовок", "type": "Строка(20)"}]
})J";

// Takes the arguments as a vector so that a test can pass a braced list, in which {} is an empty
// Variant, an argument given without a value.
Variant call(const Variant& object, std::string_view member, std::vector<Variant> args) {
    return object.getObject()->call(member, args);
}

// GoogleTest builds a new fixture for each test, so no test sees a selection or connection left by
// another.
class Model : public ::testing::Test {
protected:
    TempInfobase base{kShop};
    // Must stay declared after base: its initializer reads base.path(), and members are destroyed
    // in reverse order, so the connection is released before the infobase it was opened on.
    Variant app = connect("File=\"" + base.path() + "\"");

    // Goes through the application's own String function, so the expected texts are in its format:
    // 10.50 becomes "10,5" and a date becomes "10.01.2012 9:00:00". Use toText directly where the
    // raw value is meant.
    std::string text(const Variant& v) { return app.call("String", v).toText(); }
    // Each row of a value table as its columns' texts joined by "|".
    std::vector<std::string> rows(const Variant& table) {
        // An empty cell adds no text but keeps its separator, so a row that ends in an empty rate
        // reads "Гайка|3|". A table without rows gives an empty vector.
        std::vector<std::string> out;
        const int columns = table.get("Колонки").call("Количество").toInt32();
        for (int i = 0; i < table.call("Количество").toInt32(); ++i) {
            auto row = table.call("Получить", i);
            std::string line;
            for (int c = 0; c < columns; ++c)
                line += (c ? "|" : "") + text(row.call("Получить", c));
            out.push_back(line);
        }
        return out;
    }
    // Joins the column names in table order. A test that compares rows relies on this order too,
    // since rows reads cells by index.
    std::string columns(const Variant& table) {
        auto cols = table.get("Колонки");
        std::string out;
        for (int c = 0; c < cols.call("Количество").toInt32(); ++c)
            out += (c ? "|" : "") + cols.call("Получить", c).get("Имя").toText();
        return out;
    }
};

// The result of parseIso is dereferenced without a check, so pass only text it accepts. A date
// alone, such as "2012-01-10", means midnight.
DateTime at(const char* iso) {
    return *DateTime::parseIso(iso);
}

TEST_F(Model, DocumentsComeInMomentOrderWithinInclusiveBounds) {
    // An empty Variant leaves that side of the interval open.
    struct Case {
        Variant from, to;
        std::vector<std::string> numbers;
    };
    // Both bounds are inclusive to the second: from and to at 09:00:00 still find p1 and p2, while
    // a start one second later leaves p3 alone. An empty DateTime acts as no bound, otherwise the
    // last case would find nothing up to such an end.
    const Case cases[] = {
        // Equal dates: by reference.
        {{}, {}, {"000000001", "000000002", "000000003"}},
        {at("2012-01-10T09:00:00"), at("2012-01-10T09:00:00"), {"000000001", "000000002"}},
        {at("2012-01-10T09:00:01"), {}, {"000000003"}},
        {{}, at("2012-01-11T23:59:59"), {"000000001", "000000002"}},
        {DateTime{}, DateTime{}, {"000000001", "000000002", "000000003"}},
    };
    // The manager is asked for in lower case although the file writes "Приход", so this also
    // covers name lookup that ignores case.
    auto manager = app.get("Документы").get("приход");
    for (const auto& c : cases) {
        auto s = call(manager, "Выбрать", {c.from, c.to});
        std::vector<std::string> got;
        while (s.call("Следующий").toBool())
            got.push_back(s.get("Номер").toText());
        EXPECT_EQ(got, c.numbers);
    }
    // A bound must be a date: the text "2012" is refused and not converted. The next line does the
    // same for a third argument.
    EXPECT_THROW(call(manager, "Выбрать", {Variant("2012")}), AutomationError);
    EXPECT_THROW(call(manager, "Выбрать", {{}, {}, {}}), AutomationError);
}

// A selection read off is no longer on an item, and asking it again does not start it over.
TEST_F(Model, SelectionsRefuseFieldsOffTheirItems) {
    struct Case {
        const char* managers;
        const char* name;
        const char* field;
        const char* item;   // in the message: "элемент" or "запись"
        const char* items;  // what has run out
    };
    // One manager of each kind that hands out selections. "Склады", "Продажа" and "Адреса" hold a
    // single item, so their first step is also their last; "Выручка" holds two records.
    const Case cases[] = {
        {"Справочники", "Склады", "Код", "элемент", "элементы"},
        {"Документы", "Продажа", "Номер", "элемент", "элементы"},
        {"РегистрыСведений", "Адреса", "Адрес", "запись", "записи"},
        {"РегистрыНакопления", "Выручка", "Сумма", "запись", "записи"},
    };
    // Returns the error's text, or "no error" when the field could be read, so a missing refusal
    // shows up as a plain text mismatch.
    auto message = [](const Variant& selection, const char* field) {
        try {
            selection.get(field);
        } catch (const AutomationError& e) {
            return e.text();
        }
        return std::string("no error");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = app.get(c.managers).get(c.name).call("Выбрать");
        const std::string prefix = std::string("Выборка не установлена на ") + c.item + ": ";
        // The reason differs by state: before the first step the message says that Следующий() was
        // not called, and after the last one that the items have run out.
        EXPECT_EQ(message(s, c.field), prefix + "не вызван метод Следующий()");
        ASSERT_TRUE(s.call("Следующий").toBool());
        // The step above has already moved to the first item, so the body must run before the next
        // step; a plain while loop would skip that item.
        do
            EXPECT_NO_THROW(s.get(c.field));
        while (s.call("Следующий").toBool());
        EXPECT_FALSE(s.call("Следующий").toBool());
        EXPECT_EQ(message(s, c.field), prefix + c.items + " выборки закончились");
    }
}

TEST_F(Model, DocumentFieldsAndRows) {
    // English and Russian member names reach the same objects, and the tests mix them to cover
    // both. Without bounds the selection begins with p1, not with p2, which the file lists first.
    auto s = app.get("Documents").get("Приход").call("Select");
    EXPECT_THROW(s.get("Номер"), AutomationError);  // before Следующий
    ASSERT_TRUE(s.call("Следующий").toBool());
    // The text of a reference is built from the synonym, the number and the date. A document
    // without a synonym shows its name, as "Продажа" does further down.
    EXPECT_EQ(text(s.get("Ссылка")), "Приходная накладная 000000001 от 10.01.2012 9:00:00");
    // The identifier is the "ref" of the file as written, even when it is not in UUID form; an
    // empty reference gives the UUID of zeros.
    EXPECT_EQ(s.get("Ссылка").call("УникальныйИдентификатор").toText(), "p1");
    EXPECT_EQ(app.get("Документы").get("Приход").call("ПустаяСсылка").call("UUID").toText(),
              "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(s.get("Дата").getDate(), at("2012-01-10T09:00:00"));
    EXPECT_TRUE(s.get("Проведен").toBool());
    EXPECT_FALSE(s.get("DeletionMark").toBool());
    EXPECT_EQ(text(s.get("Склад")), "Главный");
    EXPECT_EQ(s.get("Комментарий").toText(), "первый");
    // p1 writes no tabular sections at all, and the section is still there with zero rows.
    EXPECT_EQ(s.get("Товары").call("Количество").toInt32(), 0);
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Комментарий").toText(), "");  // not written: the type's empty value
    auto goods = s.get("товары");
    EXPECT_EQ(text(goods), "ДокументТабличнаяЧасть.Приход.Товары");
    ASSERT_EQ(goods.call("Количество").toInt32(), 2);
    auto row = goods.call("Получить", 1);
    EXPECT_EQ(row.get("НомерСтроки").toInt32(), 2);
    EXPECT_EQ(text(row.get("Товар")), "Гайка");
    // This quantity is a JSON number and the one in the first row is a string; both forms are
    // accepted for a numeric type.
    EXPECT_EQ(text(row.get("Количество")), "4");
    // p3 has a deletion mark and no "posted" field, which then counts as false.
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_TRUE(s.get("ПометкаУдаления").toBool());
    EXPECT_FALSE(s.get("Проведен").toBool());
    EXPECT_FALSE(s.call("Следующий").toBool());
    // A numeric number is a number; its reference shows it plainly.
    auto sale = app.get("Документы").get("Продажа").call("Выбрать");
    ASSERT_TRUE(sale.call("Следующий").toBool());
    // The kind is checked because the text "7" would look the same for a string number;
    // "numberType" is what makes it numeric.
    EXPECT_EQ(sale.get("Номер").kind(), Variant::Kind::Number);
    EXPECT_EQ(text(sale.get("Ссылка")), "Продажа 7 от 11.01.2012 15:30:00");
    EXPECT_THROW(app.get("Документы").get("Нет"), AutomationError);
}

TEST_F(Model, InformationRegisterRecordsAndSlices) {
    auto prices = app.get("РегистрыСведений").get("Цены");
    auto s = prices.call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Период").getDate(), at("2012-01-01"));
    EXPECT_EQ(text(s.get("Товар")), "Болт");
    // The file says "10.50": the trailing zero goes, and the decimal separator is a comma.
    EXPECT_EQ(text(s.get("Цена")), "10,5");
    EXPECT_EQ(text(s.get("Ставка")), "НДС18");
    // An independent register has no recorder.
    EXPECT_THROW(s.get("Регистратор"), AutomationError);
    EXPECT_THROW(s.get("ВидДвижения"), AutomationError);

    // An empty period leaves the slice without a limit in time.
    struct Case {
        const char* method;
        Variant period;
        std::vector<std::string> rows;
    };
    // СрезПоследних takes, for each item, the newest record up to and including the period. On 9
    // January the bolt's price is still the 10,5 of 1 January; from 10 January it is 11. That
    // newer record has no rate, and its cell stays empty: nothing is carried over from the older
    // record. СрезПервых looks the other way, so one second after 1 January the nut has no record
    // left and drops out.
    const Case cases[] = {
        {"СрезПоследних", {}, {"10.01.2012 0:00:00|Болт|11|", "01.01.2012 0:00:00|Гайка|3|"}},
        {"СрезПоследних",
         at("2012-01-09T23:59:59"),
         {"01.01.2012 0:00:00|Болт|10,5|НДС18", "01.01.2012 0:00:00|Гайка|3|"}},
        {"СрезПоследних",
         at("2012-01-10"),
         {"10.01.2012 0:00:00|Болт|11|", "01.01.2012 0:00:00|Гайка|3|"}},
        {"СрезПоследних", at("2011-12-31"), {}},
        {"SliceFirst", at("2012-01-01T00:00:01"), {"10.01.2012 0:00:00|Болт|11|"}},
        {"СрезПервых", {}, {"01.01.2012 0:00:00|Болт|10,5|НДС18", "01.01.2012 0:00:00|Гайка|3|"}},
    };
    for (const auto& c : cases) {
        // The helper passes c.period even when it is empty, so these cases cover a given but empty
        // argument; the call without arguments follows below.
        auto table = call(prices, c.method, {c.period});
        EXPECT_EQ(columns(table), "Период|Товар|Цена|Ставка");
        EXPECT_EQ(rows(table), c.rows) << c.method;
    }
    // Without an argument the slice has the same two rows as with an empty period. They count from
    // 0, so index 2 is already past the end.
    auto table = prices.call("СрезПоследних");
    EXPECT_EQ(text(table), "ТаблицаЗначений");
    EXPECT_EQ(text(table.call("Получить", 1).get("товар")), "Гайка");
    EXPECT_THROW(table.call("Получить", 2), AutomationError);
    // "Цена" has no synonym in the file, so the column's title falls back to its name.
    EXPECT_EQ(table.get("Колонки").get("Цена").get("Заголовок").toText(), "Цена");

    // A nonperiodic register has no period and no slices.
    auto addresses = app.get("РегистрыСведений").get("Адреса");
    // The selection variable is reused from here on; it no longer belongs to the price register.
    s = addresses.call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("Адрес").toText(), "ул. Заводская, 1");
    EXPECT_THROW(s.get("Период"), AutomationError);
    EXPECT_THROW(addresses.call("СрезПоследних"), AutomationError);

    // A subordinate one: recorder, line number, activity; the period is the recorder's date.
    s = app.get("РегистрыСведений").get("Учет").call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    // The file holds only "p1". The register has one possible recorder, which is enough to find
    // the document and show its full reference.
    EXPECT_EQ(text(s.get("Регистратор")), "Приходная накладная 000000001 от 10.01.2012 9:00:00");
    // The record itself writes no period, and the document's time of day is kept even though it is
    // not midnight.
    EXPECT_EQ(s.get("Период").getDate(), at("2012-01-10T09:00:00"));
    // No "lineNumber" is written, so the number is assigned, starting from 1.
    EXPECT_EQ(s.get("НомерСтроки").toInt32(), 1);
    EXPECT_TRUE(s.get("Активность").toBool());
    ASSERT_TRUE(s.call("Следующий").toBool());
    // This is p2's record: switched off by "active": false, yet still listed by the selection. It
    // has no "Флаг" either, and a Boolean that is not written reads as false.
    EXPECT_FALSE(s.get("Активность").toBool());
    EXPECT_FALSE(s.get("Флаг").toBool());
    // Only active records make the slice.
    EXPECT_EQ(rows(app.get("РегистрыСведений").get("Учет").call("СрезПоследних")),
              std::vector<std::string>{"10.01.2012 9:00:00|Приходная накладная 000000001 от "
                                       "10.01.2012 9:00:00|Болт|Да"});
}

TEST_F(Model, AccumulationRegisterMovementsBalancesAndTurnovers) {
    auto stock = app.get("РегистрыНакопления").get("Запасы");
    auto s = stock.call("Выбрать");
    // Each movement becomes one line of text, ending in " -" when it is inactive. Comparing whole
    // lines checks the order, the signs of movement and the numbering at once: line numbers start
    // again at 1 for the second recorder.
    std::vector<std::string> movements;
    while (s.call("Следующий").toBool())
        movements.push_back(text(s.get("Период")) + " " + text(s.get("ВидДвижения")) + " " +
                            text(s.get("Товар")) + " " + text(s.get("Количество")) + " " +
                            text(s.get("НомерСтроки")) +
                            (s.get("Активность").toBool() ? "" : " -"));
    EXPECT_EQ(movements, (std::vector<std::string>{"10.01.2012 9:00:00 Приход Болт 10 1",
                                                   "10.01.2012 9:00:00 Приход Гайка 4 2",
                                                   "11.01.2012 15:30:00 Расход Болт 2,5 1",
                                                   "11.01.2012 15:30:00 Расход Гайка 4 2 -"}));
    // The bolt has 10 received less 2.5 sold, which is 7.5. The nut keeps its 4, because the
    // expense of 4 in the file is inactive and does not count.
    auto balances = stock.call("Остатки");
    EXPECT_EQ(columns(balances), "Товар|Склад|Количество");
    EXPECT_EQ(rows(balances), (std::vector<std::string>{"Болт|Главный|7,5", "Гайка|Главный|4"}));
    // At the sale's very second the sale does not count yet.
    EXPECT_EQ(rows(call(stock, "Остатки", {at("2012-01-11T15:30:00")})),
              (std::vector<std::string>{"Болт|Главный|10", "Гайка|Главный|4"}));
    // The same exclusive bound applies to the receipt: at its own second nothing has arrived yet,
    // and the table is empty.
    EXPECT_EQ(rows(call(stock, "Остатки", {at("2012-01-10T09:00:00")})),
              std::vector<std::string>{});
    // The start of a turnover interval is inclusive, unlike the moment of a balance. The sale at
    // 15:30:00 is counted and the receipt of the day before is not, so the bolt shows 0 in, 2.5
    // out and 0 - 2.5 = -2.5 overall. The nut's only movement in the interval is inactive, so it
    // gets no row.
    auto turnovers = call(stock, "Обороты", {at("2012-01-11T15:30:00"), {}});
    EXPECT_EQ(columns(turnovers), "Товар|Склад|КоличествоПриход|КоличествоРасход|КоличествоОборот");
    EXPECT_EQ(rows(turnovers), std::vector<std::string>{"Болт|Главный|0|2,5|-2,5"});

    // A turnover register: no record kind, no balances, turnovers of its resources.
    auto revenue = app.get("AccumulationRegisters").get("Выручка");
    s = revenue.call("Выбрать");
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_THROW(s.get("ВидДвижения"), AutomationError);
    ASSERT_TRUE(s.call("Следующий").toBool());
    EXPECT_EQ(s.get("НомерСтроки").toInt32(), 5);
    EXPECT_THROW(revenue.call("Остатки"), AutomationError);
    auto t = revenue.call("Обороты");
    // The register has no dimensions, so its records fold into a single row with one column: 26.25
    // - 1.25 = 25.
    EXPECT_EQ(columns(t), "СуммаОборот");
    EXPECT_EQ(rows(t), std::vector<std::string>{"25"});
}

TEST_F(Model, ConstantsAndEnumerations) {
    auto constants = app.get("Константы");
    // get returns the constant's manager, and the value needs a further call of Получить or Get.
    // The stored "s1" comes back as a reference, whose text is the warehouse's description.
    EXPECT_EQ(text(constants.get("ОсновнойСклад").call("Получить")), "Главный");
    EXPECT_EQ(text(constants.get("ставка").call("Get")), "НДС10");
    // "Заголовок" has no value in the file and gives the empty value of its type, here an empty
    // string.
    EXPECT_EQ(constants.get("Заголовок").call("Получить").toText(), "");
    EXPECT_THROW(constants.get("Нет"), AutomationError);

    auto rates = app.get("Перечисления").get("Ставки");
    ASSERT_EQ(rates.call("Количество").toInt32(), 3);
    std::vector<std::string> values;
    // Values come in the order of the file, not sorted by name. The first one shows its synonym,
    // "Без НДС"; the others have none and show their names.
    for (int i = 0; i < 3; ++i)
        values.push_back(text(rates.call("Получить", i)));
    EXPECT_EQ(values, (std::vector<std::string>{"Без НДС", "НДС18", "НДС10"}));
    EXPECT_EQ(text(rates.get("НДС18")), "НДС18");
    // An empty reference is still an object that can be asked whether it is empty, so callers can
    // test it without catching an error.
    EXPECT_TRUE(rates.call("ПустаяСсылка").get("Пустая").toBool());
    EXPECT_FALSE(rates.get("БезНДС").get("Пустая").toBool());
    // There are three values, so the valid indexes are 0 to 2.
    EXPECT_THROW(rates.call("Получить", 3), AutomationError);
}

TEST_F(Model, MetadataDescribesDocumentsRegistersAndConstants) {
    auto meta = app.get("Метаданные");
    auto receipt = meta.get("Документы").get("Приход");
    EXPECT_EQ(receipt.call("ПолноеИмя").toText(), "Документ.Приход");
    // Index 1 is the second attribute as written; standard fields such as the number are not among
    // them.
    EXPECT_EQ(receipt.get("Реквизиты").call("Получить", 1).get("Имя").toText(), "Комментарий");
    auto section = receipt.get("ТабличныеЧасти").get("Товары");
    EXPECT_EQ(section.call("ПолноеИмя").toText(), "Документ.Приход.ТабличнаяЧасть.Товары");
    EXPECT_EQ(section.get("Реквизиты").call("Количество").toInt32(), 2);
    EXPECT_EQ(text(meta.get("Документы").get("Продажа").get("ТипНомера")), "Число");
    // The registers each document records.
    auto records = meta.get("Документы").get("Продажа").get("Движения");
    // The list is worked out from the other side: the file gives each register its "recorders",
    // and a document's list gathers the registers that name it.
    ASSERT_EQ(records.call("Количество").toInt32(), 2);
    EXPECT_EQ(records.call("Получить", 0).call("ПолноеИмя").toText(), "РегистрНакопления.Запасы");
    EXPECT_EQ(records.call("Получить", 1).call("ПолноеИмя").toText(), "РегистрНакопления.Выручка");
    records = receipt.get("RegisterRecords");
    ASSERT_EQ(records.call("Количество").toInt32(), 2);
    // Information registers come before accumulation registers, so "Учет" is first and "Запасы" is
    // left for second place.
    EXPECT_EQ(records.call("Получить", 0).call("ПолноеИмя").toText(), "РегистрСведений.Учет");

    struct Case {
        const char* collection;
        const char* name;
        const char* member;
        const char* text;
    };
    // Several of these texts come from defaults. "Адреса" gives no periodicity and is nonperiodic,
    // "Цены" gives no write mode and is independent, and "Запасы" gives no kind and is a balance
    // register.
    const Case cases[] = {
        {"РегистрыСведений", "Цены", "ПериодичностьРегистраСведений", "День"},
        {"РегистрыСведений", "Адреса", "ПериодичностьРегистраСведений", "Непериодический"},
        {"РегистрыСведений", "Цены", "РежимЗаписи", "Независимый"},
        {"РегистрыСведений", "Учет", "РежимЗаписи", "ПодчинениеРегистратору"},
        {"РегистрыНакопления", "Запасы", "ВидРегистра", "Остатки"},
        {"AccumulationRegisters", "Выручка", "RegisterType", "Обороты"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(meta.get(c.collection).get(c.name).get(c.member)), c.text) << c.name;

    auto prices = meta.get("РегистрыСведений").get("Цены");
    EXPECT_EQ(prices.call("ПолноеИмя").toText(), "РегистрСведений.Цены");
    EXPECT_EQ(prices.get("Синоним").toText(), "Цены товаров");
    auto dimension = prices.get("Измерения").call("Получить", 0);
    EXPECT_EQ(dimension.call("ПолноеИмя").toText(), "РегистрСведений.Цены.Измерение.Товар");
    // The type of a reference names the catalog it points to.
    EXPECT_EQ(text(dimension.get("Тип")), "Справочник ссылка: Товары");
    EXPECT_EQ(prices.get("Ресурсы").call("Получить", 0).call("ПолноеИмя").toText(),
              "РегистрСведений.Цены.Ресурс.Цена");
    // The rate is an attribute of the register, counted apart from its dimensions and resources.
    EXPECT_EQ(prices.get("Реквизиты").call("Количество").toInt32(), 1);
    auto stock = meta.get("РегистрыНакопления").get("Запасы");
    EXPECT_EQ(stock.get("Измерения").call("Количество").toInt32(), 2);
    auto constants = meta.get("Константы");
    EXPECT_EQ(constants.call("Количество").toInt32(), 3);
    EXPECT_EQ(constants.call("Получить", 0).call("ПолноеИмя").toText(), "Константа.ОсновнойСклад");
    // The file says "Строка(20)"; the text of the type leaves the length out.
    EXPECT_EQ(text(constants.get("Заголовок").get("Тип")), "Строка");
}

// Returns an empty string when the file opens. A case that should be refused but is not then fails
// the search for "infobase.json" in the caller. The temporary infobase lives until the function
// returns, so it outlasts the connection attempt.
std::string openError(const std::string& json) {
    TempInfobase base(json);
    try {
        (void)connect("File=\"" + base.path() + "\"");
    } catch (const AutomationError& e) {
        return e.text();
    }
    return {};
}

// What the documents, registers and constants of a file must keep to, or it is refused.
TEST(JsonRegisters, RefusesWhatOneCCouldNotHold) {
    // Shared valid surroundings for the cases below: document "Д" with two items, document "Е"
    // with one and a catalog with one element. They must stay acceptable on their own, or a case
    // would be refused for a reason other than the one it tests.
    const std::string docs = R"J("documents": [{"name": "Д", "items": [
        {"ref": "d1", "date": "2012-01-01T10:00:00"}, {"ref": "d2", "date": "2012-01-02"}]},
        {"name": "Е", "items": [{"ref": "e1"}]}])J";
    const std::string goods = R"J("catalogs": [{"name": "Т", "elements": [{"ref": "t1"}]}])J";
    // The part must be a complete "key": [...] member, since it is joined on with a comma.
    auto with = [&](const std::string& part) {
        return "{" + docs + ", " + goods + ", " + part + "}";
    };
    // The head is pasted between two commas, so it cannot be empty. Cases with nothing to set
    // there pass an empty "comment", a field the format accepts. The records may be empty, which
    // suits cases where the register's own description is at fault.
    auto info = [&](const std::string& head, const std::string& records) {
        return with(R"J("informationRegisters": [{"name": "Р", )J" + head +
                    R"J(, "dimensions": [{"name": "Т", "type": "СправочникСсылка.Т"}],
                    "resources": [{"name": "Ц", "type": "Число(5,2)"}], "records": [)J" +
                    records + "]}]");
    };
    // The same pattern for an accumulation register with one whole-number resource and no
    // dimensions. Its head has to name recorders unless their absence is what the case is about.
    auto accum = [&](const std::string& head, const std::string& records) {
        return with(R"J("accumulationRegisters": [{"name": "Н", )J" + head +
                    R"J(, "resources": [{"name": "К", "type": "Число(5)"}], "records": [)J" +
                    records + "]}]");
    };
    // The mentions are fragments that must all occur in the message: usually the place, down to
    // the record or attribute, and then the reason. The rest of the wording may change without
    // breaking a case.
    struct Case {
        std::string json;
        std::vector<std::string> mentions;
    };
    // Most cases break a single rule. Number "0001" has four characters where three are allowed,
    // and 1000 does not fit three digits. A daily register refuses a period of 10:00 because it is
    // not the start of a day, and 1.234 has one decimal too many for Число(5,2). Records are
    // counted from 1 in messages. Names clash regardless of case, even between a dimension and a
    // resource. A second record with line number 1 collides with the first, which got 1 by
    // default.
    const Case cases[] = {
        {R"J({"documents": [{"name": "Д", "numberLength": 3, "items": [{"ref": "a", "number": "0001"}]}]})J",
         {"документ Д, a, номер", "длина строки 4"}},
        {R"J({"documents": [{"name": "Д", "numberType": "number", "numberLength": 3,
            "items": [{"ref": "a", "number": 1000}]}]})J",
         {"документ Д, a, номер", "Число(3,0"}},
        {R"J({"documents": [{"name": "Д", "items": [{"ref": "a", "posted": true, "deletionMark": true}]}]})J",
         {"документ Д, a", "помечен на удаление"}},
        {R"J({"documents": [{"name": "Д", "attributes": [{"name": "Номер", "type": "Строка"}]}]})J",
         {"документ Д, реквизит Номер", "стандартного реквизита"}},
        {R"J({"documents": [{"name": "Д", "attributes": [{"name": "С", "type": "СправочникСсылка.Нет"}]}]})J",
         {"документ Д, реквизит С", "неизвестный объект"}},
        {R"J({"documents": [{"name": "Д", "items": [{"ref": "a", "posed": true}]}]})J",
         {"документ Д, a", "неизвестное поле \"posed\""}},
        {R"J({"documents": [{"name": "Д", "tabularSections": [{"name": "С", "attributes": [
            {"name": "Т", "type": "СправочникСсылка.Т"}]}], "items": [{"ref": "a",
            "tabularSections": {"С": [{"Т": "zz"}]}}]}], "catalogs": [{"name": "Т"}]})J",
         {"документ Д, a, табличная часть С, реквизит Т", "zz"}},
        {R"J({"documents": [{"name": "Д", "items": [{"number": "1"}]}]})J",
         {"документ Д", "у объекта 1 нет ссылки"}},
        {R"J({"documents": [{"name": "Д", "items": [{"ref": "a"}, {"ref": "a"}]}]})J",
         {"документ Д", "повторяется ссылка \"a\""}},
        {R"J({"documents": [{"name": "Д", "items": [7]}]})J", {"документ Д", "объектами"}},
        {R"J({"documents": [{"name": "Д", "items": [{"ref": "a", "date": "2012-13-01"}]}]})J",
         {"документ Д, a", "неверная дата"}},
        {R"J({"documents": [{"name": "Д"}], "catalogs": [{"name": "К", "attributes": [
            {"name": "Д", "type": "ДокументСсылка.Д"}], "elements": [{"ref": "k", "attributes": {"Д": "x"}}]}]})J",
         {"справочник К, элемент k, реквизит Д", "отсутствующий документ"}},
        {info(R"J("periodicity": "daily")J", ""), {"регистр сведений Р", "periodicity"}},
        {info(R"J("periodicity": "day")J",
              R"J({"period": "2012-01-01T10:00:00", "values": {"Т": "t1"}})J"),
         {"регистр сведений Р, запись 1", "не является началом периода"}},
        {info(R"J("periodicity": "day")J", R"J({"values": {"Т": "t1"}})J"),
         {"регистр сведений Р, запись 1", "не указан период"}},
        {info(
             R"J("periodicity": "month")J",
             R"J({"period": "2012-01-01", "values": {"Т": "t1"}}, {"period": "2012-01-01", "values": {"Т": "t1"}})J"),
         {"регистр сведений Р, запись 2", "тем же периодом и измерениями"}},
        {info(R"J("writeMode": "independent")J", R"J({"recorder": "d1", "values": {}})J"),
         {"регистр сведений Р, запись 1", "нет регистратора"}},
        {info(R"J("writeMode": "recorderSubordinate")J", ""), {"регистр сведений Р", "recorders"}},
        {info(R"J("writeMode": "recorderSubordinate", "recorders": ["Д"])J", R"J({"values": {}})J"),
         {"регистр сведений Р, запись 1", "не указан регистратор"}},
        {info(R"J("writeMode": "recorderSubordinate", "recorders": ["Нет"])J", ""),
         {"регистр сведений Р", "неизвестный регистратор \"Нет\""}},
        {info("\"comment\": \"\"", R"J({"values": {"Ц": "1.234"}})J"),
         {"регистр сведений Р, запись 1, реквизит Ц", "Число(5,2)"}},
        {info("\"comment\": \"\"", R"J({"values": {"Х": 1}})J"),
         {"регистр сведений Р, запись 1", "неизвестный реквизит \"Х\""}},
        {info("\"comment\": \"\"", R"J({"period": "2012-01-01", "values": {}})J"),
         {"регистр сведений Р, запись 1", "непериодического"}},
        {with(
             R"J("informationRegisters": [{"name": "Р", "dimensions": [{"name": "Период", "type": "Дата"}]}])J"),
         {"регистр сведений Р, измерение Период", "стандартного реквизита"}},
        {with(
             R"J("informationRegisters": [{"name": "Р", "dimensions": [{"name": "А", "type": "Дата"}],
            "resources": [{"name": "а", "type": "Дата"}]}])J"),
         {"регистр сведений Р", "повторяется имя: поле"}},
        {accum(R"J("recorders": ["Д"])J", R"J({"recorder": "d1", "values": {"К": 1}})J"),
         {"регистр накопления Н, запись 1", "recordKind"}},
        {accum(R"J("kind": "turnovers", "recorders": ["Д"])J",
               R"J({"recorder": "d1", "recordKind": "receipt", "values": {"К": 1}})J"),
         {"регистр накопления Н, запись 1", "регистра остатков"}},
        {accum(R"J("recorders": ["Д", "Е"])J", R"J({"recorder": "d1", "recordKind": "receipt"})J"),
         {"регистр накопления Н, запись 1", "нескольких регистраторах"}},
        {accum(R"J("recorders": ["Д"])J",
               R"J({"recorder": {"document": "Е", "ref": "e1"}, "recordKind": "receipt"})J"),
         {"регистр накопления Н, запись 1", "не является регистратором"}},
        {accum(R"J("recorders": ["Д"])J", R"J({"recorder": "d9", "recordKind": "receipt"})J"),
         {"регистр накопления Н, запись 1", "отсутствующий документ \"d9\""}},
        {accum(
             R"J("recorders": ["Д"])J",
             R"J({"recorder": "d1", "recordKind": "receipt"}, {"recorder": "d1", "lineNumber": 1, "recordKind": "receipt"})J"),
         {"регистр накопления Н, запись 2", "номер строки 1"}},
        {accum(R"J("recorders": [])J", ""), {"регистр накопления Н", "регистраторы"}},
        {with(R"J("accumulationRegisters": [{"name": "Н", "recorders": ["Д"],
            "resources": [{"name": "К", "type": "Строка"}]}])J"),
         {"регистр накопления Н, ресурс К", "числом"}},
        {with(R"J("constants": [{"name": "К", "type": "Строка(2)", "value": "abc"}])J"),
         {"константа К", "длина строки 3"}},
        {with(R"J("constants": [{"name": "К", "type": "СправочникСсылка.Т", "value": "t9"}])J"),
         {"константа К", "t9"}},
        {with(
             R"J("constants": [{"name": "К", "type": "Строка"}, {"name": "к", "type": "Число(1)"}])J"),
         {"повторяется имя: константа"}},
        {with(R"J("constants": [{"name": "К"}])J"), {"константа К", "не указан тип"}},
    };
    for (const auto& c : cases) {
        const std::string error = openError(c.json);
        // The file's name is required in each message, so that the operator knows which file to
        // correct. The JSON goes into the failure output because the cases have no names of their
        // own.
        EXPECT_NE(error.find("infobase.json"), std::string::npos) << c.json << "\n" << error;
        for (const auto& m : c.mentions)
            EXPECT_NE(error.find(m), std::string::npos) << c.json << "\n" << error << "\n" << m;
    }
}

}  // namespace

// The demo's stock register against its own documents: what the posted receipts brought
// less what the posted sales took, per item and warehouse, is the balance; the sales'
// turnovers are the sales' rows.
TEST(Demo, StockBalancesEqualThePostedDocumentsRows) {
    // Reads the demo base itself, not a temporary one, so editing its documents without its
    // register records makes this test fail.
    auto app = connect("File=\"" + demoFolder() + "\"; Usr=Администратор");
    // Expected stock is kept per "item|warehouse" with signs; sold quantities are kept per item
    // alone and stay positive, to match the sales turnovers. A key seen for the first time starts
    // at zero.
    std::map<std::string, std::int64_t> expected, sold;
    for (const char* name : {"ПоступлениеТоваров", "РеализацияТоваров"}) {
        // A receipt adds and a sale subtracts: 10 received and 3 sold in one warehouse leave 7.
        const int sign = std::string(name) == "ПоступлениеТоваров" ? 1 : -1;
        auto s = app.get("Документы").get(name).call("Выбрать");
        while (s.call("Следующий").toBool()) {
            // A document that is not posted must have no effect on stock, so its rows are left out
            // of both sums.
            if (!s.get("Проведен").toBool())
                continue;
            const std::string warehouse = app.call("String", s.get("Склад")).toText();
            auto rows = s.get("Товары");
            for (int i = 0; i < rows.call("Количество").toInt32(); ++i) {
                auto row = rows.call("Получить", i);
                const std::string goods = app.call("String", row.get("Номенклатура")).toText();
                // Quantities are read as whole numbers here and in the register rows below, so the
                // comparison is exact for whole quantities only.
                const int qty = row.get("Количество").toInt32();
                expected[goods + "|" + warehouse] += sign * qty;
                if (sign < 0)
                    sold[goods] += qty;
            }
        }
    }
    // The balance table has no rows for stock that came out at zero, while the sum over documents
    // still holds such keys. Without this step an item that was sold out would count as a
    // difference.
    std::erase_if(expected, [](const auto& e) { return e.second == 0; });
    // Guards against a comparison of two empty maps, which would pass without having checked
    // anything.
    ASSERT_FALSE(expected.empty());
    auto table = app.get("РегистрыНакопления").get("ТоварыНаСкладах").call("Остатки");
    std::map<std::string, std::int64_t> got;
    for (int i = 0; i < table.call("Количество").toInt32(); ++i) {
        auto row = table.call("Получить", i);
        // Adds up instead of assigning, so rows that share an item and a warehouse are summed and
        // not overwritten. The key is built exactly as for the documents.
        got[app.call("String", row.get("Номенклатура")).toText() + "|" +
            app.call("String", row.get("Склад")).toText()] += row.get("Количество").toInt32();
    }
    EXPECT_EQ(got, expected);
    // Called without bounds, so the turnovers cover the whole period, just as the loop over the
    // documents did.
    auto turnovers = app.get("РегистрыНакопления").get("Продажи").call("Обороты");
    std::map<std::string, std::int64_t> turned;
    for (int i = 0; i < turnovers.call("Количество").toInt32(); ++i) {
        auto row = turnovers.call("Получить", i);
        // Summed per item, so the result does not depend on how many rows the register's other
        // dimensions split an item into.
        turned[app.call("String", row.get("Номенклатура")).toText()] +=
            row.get("КоличествоОборот").toInt32();
    }
    EXPECT_EQ(turned, sold);
    // Prices have no counterpart among the documents, so it is only checked that the slice is not
    // empty.
    EXPECT_GT(app.get("РегистрыСведений")
                  .get("ЦеныНоменклатуры")
                  .call("СрезПоследних")
                  .call("Количество")
                  .toInt32(),
              0);
    EXPECT_EQ(
        app.call("String", app.get("Константы").get("ОсновнаяВалюта").call("Получить")).toText(),
        "Российский рубль");
}
