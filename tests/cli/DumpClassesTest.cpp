// The dump of every class over a scripted server that answers 1C 8.2's member names:
// documents with their rows, both kinds of register, constants, enumerations, numbers a
// double would round, a name with a quote in it, and an object that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "automation/DateTime.h"
#include "automation/Decimal.h"
#include "cli/Dump.h"
#include "tests/catalog/FakeDispatch.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

using automation::Variant;
using testsupport::TempDir;

// Gives a fake object the form in which a server's answers carry objects: a Variant holding a
// dispatch pointer. The pointee is still a fake::Object, which is what lets the "НайтиПоТипу"
// handler below cast its argument back and read its label.
Variant wrap(const std::shared_ptr<fake::Object>& o) {
    return Variant(automation::DispatchPtr(o));
}

// Serves both as a metadata collection and as the rows of a tabular section. An empty list is a
// valid answer too: it is how a catalog below says that it has no owners or no tabular sections.
Variant list(std::vector<Variant> items) {
    return wrap(fake::collection("list", nullptr, std::move(items)));
}

// An object whose presentation (what "String" gives) is `text`.
std::shared_ptr<fake::Object> shown(const std::string& label, const std::string& text) {
    // The text is kept under "__text", a member that no real server has. Only the app's "String"
    // handler at the end of Server reads it, so an object whose presentation the dump may ask for
    // should come from this helper.
    auto o = fake::make(label, nullptr);
    o->prop("__text", Variant(text));
    return o;
}

// One type of a type description. The word is stored twice: as the presentation, and in the label
// after "type:". "НайтиПоТипу" cuts the first five characters off the label to get the word back,
// so the prefix and that number must change together.
Variant type(const std::string& word) {
    return wrap(shown("type:" + word, word));
}

// A type description as an attribute carries it. With `digits` left at -1 there is no
// "КвалификаторыЧисла" member at all, which is how a number of undeclared size looks:
// types({"Число"}) for "Вес". types({"Число"}, 15, 2) adds the qualifiers and is expected in
// _metadata as Число(15,2).
Variant types(const std::vector<std::string>& words, int digits = -1, int scale = 0) {
    auto d = fake::make("types", nullptr);
    std::vector<Variant> items;
    for (const auto& w : words)
        items.push_back(type(w));
    // The handler owns a copy of the items and builds a new list on each call, so it outlives this
    // function and can be asked repeatedly.
    d->method("Типы", [items](std::span<const Variant>) { return list(items); });
    // Zero counts as declared; only a negative value leaves the qualifiers out.
    if (digits >= 0) {
        auto q = fake::make("q", nullptr);
        q->prop("Разрядность", Variant(digits)).prop("РазрядностьДробнойЧасти", Variant(scale));
        d->prop("КвалификаторыЧисла", wrap(q));
    }
    return wrap(d);
}

// A metadata object. The default synonym differs from the name on purpose of the checks: "Новый
// (синоним)" in place of "Новый" would show up in a query. "ПолноеИмя" exists only when given, as
// for the document and the registers; the catalogs, the enumeration and the tabular section go
// without it.
std::shared_ptr<fake::Object> named(const std::string& name, const std::string& full = {}) {
    auto o = fake::make("meta:" + name, nullptr);
    o->prop("Имя", Variant(name)).prop("Синоним", Variant(name + " (синоним)"));
    if (!full.empty())
        o->prop("ПолноеИмя", Variant(full));
    return o;
}

// A name with a type. Dimensions, resources, ordinary attributes and constants are all declared
// with it, since the same two facts describe each of them.
Variant attribute(const std::string& name, const Variant& t) {
    auto a = named(name);
    a->prop("Тип", t);
    return wrap(a);
}

// A reference with its own GUID, used for catalog items. It counts as empty exactly when the GUID
// is empty, so "g1" is a filled reference. The GUIDs are plain short strings here; what matters
// for the joins is that they are distinct.
Variant ref(const std::string& guid, const std::string& text) {
    auto r = shown("ref", text);
    r->method("Пустая", [guid](std::span<const Variant>) { return Variant(guid.empty()); });
    r->method("УникальныйИдентификатор",
              [guid](std::span<const Variant>) { return Variant(guid); });
    return wrap(r);
}

// An enumeration value: no GUID, only its presentation.
Variant enumValue(const std::string& text) {
    // Emptiness follows the text, as there is no other identity to ask. Server also uses such a
    // value as a document that can be told only by its presentation.
    auto r = shown("enum", text);
    r->method("Пустая", [text](std::span<const Variant>) { return Variant(text.empty()); });
    return wrap(r);
}

using Row = std::map<std::string, Variant>;

// A selection over `rows`: "Следующий", then each row's members by name.
Variant selection(std::vector<Row> rows) {
    // The cursor `at` counts the rows already handed out, so it starts before the first row. Over
    // two rows "Следующий" answers true, true, false while `at` goes 0, 1, 2 and then stays at 2.
    auto s = fake::make("selection", nullptr);
    // The cursor and the rows are shared because every handler holds its own copy of what it
    // captures: a plain counter would move in "Следующий" and stay at zero in the member getters.
    auto at = std::make_shared<std::size_t>(0);
    auto data = std::make_shared<std::vector<Row>>(std::move(rows));
    s->method("Следующий", [at, data](std::span<const Variant>) {
        // Tested before the increment, so repeated calls past the end keep answering false and
        // leave the cursor on the last row.
        if (*at >= data->size())
            return Variant(false);
        ++*at;
        return Variant(true);
    });
    // Standing on row *at - 1 once "Следующий" said true.
    std::set<std::string> keys;
    // The members are the union of the keys over all rows, as the object is built once while its
    // rows may differ in what they hold.
    for (const auto& r : *data)
        for (const auto& [k, v] : r)
            keys.insert(k);
    // Each member is a getter evaluated on every read, not a stored value, so one object shows a
    // different row after each "Следующий".
    for (const auto& k : keys)
        s->prop(k, std::function<Variant()>([at, data, k] {
                    // Valid only after "Следующий" has returned true at least once: with the
                    // cursor still at 0 the subtraction would wrap round to a huge index.
                    const Row& r = (*data)[*at - 1];
                    const auto it = r.find(k);
                    // A key known from another row but absent in this one is reported as an
                    // unknown member, not as an empty value, so a gap in the scripted data does
                    // not pass for a NULL.
                    if (it == r.end())
                        throw automation::AutomationError::unknownName();
                    return it->second;
                }));
    return wrap(s);
}

// The rows of a tabular section, each with "НомерСтроки".
Variant section(std::vector<Row> rows) {
    // Unlike the selection, a section is a list of separate row objects with fixed values, with no
    // cursor to advance.
    std::vector<Variant> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto r = fake::make("row", nullptr);
        // Row numbers count from 1 within their own document: the two rows of sale 0001 get 1 and
        // 2, and the single row of 0002 gets 1 again.
        r->prop("НомерСтроки", Variant(std::int32_t(i + 1)));
        for (const auto& [k, v] : rows[i])
            r->prop(k, v);
        items.push_back(wrap(r));
    }
    return list(items);
}

Variant number(const char* text) {
    return Variant(*automation::Decimal::parse(text));
}

// Minutes and seconds keep the defaults of DateTime. date(2024, 1, 2, 10) is expected in the file
// as 2024-01-02T10:00:00, and without an hour the time is midnight.
automation::DateTime date(int y, int m, int d, int h = 0) {
    automation::DateTime t;
    t.year = y;
    t.month = m;
    t.day = d;
    t.hour = h;
    return t;
}

// A small trading base: goods, a sale with its rows (and one marked for deletion), a
// balance register fed by the sale, a price register, constants.
struct Server {
    // The root object, handed to cli::dumpToSqlite as the connected application; everything else
    // hangs from it.
    Variant app;
    // Adds the catalog "Сломанный" to the metadata. It is read through `this` whenever
    // "Справочники" is asked for, so a test may set it after construction. For the same reason a
    // Server must stay where it was built: a copy's handlers would still look at the first one's
    // flags.
    bool brokenCatalog = false;
    // Documents as a server without their GUIDs gives them, the second one presented as
    // the first.
    bool sameDocuments = false;
    // Documents as a server gives them that has no GUID for them: the zero GUID.
    std::shared_ptr<bool> documentGuids = std::make_shared<bool>(true);
    // The bolt's price, declared Число(15,2).
    std::shared_ptr<std::string> boltPrice = std::make_shared<std::string>("12.5");

    // Builds the base in two halves that have to agree: the metadata, which declares names and
    // types, and the managers, whose "Выбрать" gives the data. An attribute added to one half
    // needs its counterpart under the same name in the other. The app object at the end ties both
    // together.
    Server() {
        // The same two references appear in the catalog's rows, the document's rows, the registers
        // and a constant. Their GUIDs therefore match everywhere, which is what the joins in the
        // tests depend on.
        const Variant bolt = ref("g1", "Болт"), nut = ref("g2", "Гайка");
        // Differs from ref() in two ways: the GUID depends on a flag, and "Пустая" is false
        // whatever the GUID is, so a document with the zero GUID still presents itself as a filled
        // reference.
        auto document = [flag = documentGuids](const std::string& guid, const std::string& text) {
            auto r = shown("ref", text);
            r->method("Пустая", [](std::span<const Variant>) { return Variant(false); });
            r->method("УникальныйИдентификатор", [flag, guid](std::span<const Variant>) {
                // The flag is looked up at each call through the shared pointer, so a test can
                // switch it after the server is built. Once it is false both documents return the
                // same zero GUID, and only their presentations tell them apart.
                return Variant(*flag ? guid : "00000000-0000-0000-0000-000000000000");
            });
            return wrap(r);
        };
        const Variant sale = document("d1", "Продажа 0001 от 02.01.2024 10:00:00");
        const Variant old = document("d2", "Продажа 0002 от 03.01.2024 0:00:00");

        auto statuses = named("Статусы");
        auto isNew = named("Новый");
        // Replaces the default synonym. The goods' rows carry just the presentation "Новый заказ",
        // and the test expects the name "Новый" in the column, so the value has to be found by
        // this synonym.
        isNew->prop("Синоним", Variant("Новый заказ"));
        auto closed = named("Закрыт");
        // With no synonym the presentation is the name itself: the row's "Закрыт" must be matched
        // by name, and the expected pair is Закрыт/Закрыт.
        closed->prop("Синоним", Variant(""));
        statuses->prop("ЗначенияПеречисления", list({wrap(isNew), wrap(closed)}));

        auto goods = named("Товары");
        // The four attributes cover four ways of storing a value: "Цена" has declared digits and
        // becomes REAL, "Вес" has none and must stay exact, "Статус" is an enumeration value, and
        // "Картинка" is binary and becomes a BLOB.
        goods->prop("Иерархический", Variant(false))
            .prop("Владельцы", list({}))
            .prop("ТабличныеЧасти", list({}))
            .prop("Реквизиты", list({attribute("Цена", types({"Число"}, 15, 2)),
                                     attribute("Вес", types({"Число"})),
                                     attribute("Статус", types({"Перечисление.Статусы"})),
                                     attribute("Картинка", types({"Двоичные данные"}))}));
        // The quote is part of the name, so in SQL it has to be doubled inside the identifier:
        // "Справочник.Кавычка""Имя". In _metadata the name stands with a single quote mark.
        auto quoted = named("Кавычка\"Имя");
        quoted->prop("Иерархический", Variant(false))
            .prop("Владельцы", list({}))
            .prop("ТабличныеЧасти", list({}))
            .prop("Реквизиты", list({}));
        // Always built, but listed in the metadata only while brokenCatalog is set.
        auto broken = named("Сломанный");
        broken->prop("Иерархический", Variant(false))
            .prop("Владельцы", list({}))
            .prop("ТабличныеЧасти", list({}))
            .prop("Реквизиты", list({}));

        // The tabular section shares the name "Товары" with the catalog. The two must end up in
        // different tables, Документ.Продажа.Товары and Справочник.Товары.
        auto rows = named("Товары");
        rows->prop("Реквизиты", list({attribute("Товар", types({"Справочник.Товары"})),
                                      attribute("Количество", types({"Число"}, 10, 3)),
                                      attribute("Сумма", types({"Число"}, 15, 2))}));
        // The full name matters beyond the document itself: the register's recorder is expected to
        // be recorded with the type Документ.Продажа.
        auto sales = named("Продажа", "Документ.Продажа");
        sales->prop("Реквизиты", list({attribute("Покупатель", types({"Строка"}))}))
            .prop("ТабличныеЧасти", list({wrap(rows)}));

        auto stock = named("Остатки", "РегистрНакопления.Остатки");
        // The kind is an object with a presentation, not a string, so it can be read only by way
        // of "String". The register's movements below carry "ВидДвижения" to go with it.
        stock->prop("ВидРегистра", wrap(shown("kind", "Остатки")))
            .prop("Измерения", list({attribute("Товар", types({"Справочник.Товары"}))}))
            .prop("Ресурсы", list({attribute("Количество", types({"Число"}, 10, 3))}))
            .prop("Реквизиты", list({}));
        auto prices = named("Цены", "РегистрСведений.Цены");
        // A monthly period together with the independent write mode means a "Период" column and no
        // "Регистратор"; one test case checks that the latter is absent.
        prices->prop("ПериодичностьРегистраСведений", wrap(shown("p", "Месяц")))
            .prop("РежимЗаписи", wrap(shown("w", "Независимый")))
            .prop("Измерения", list({attribute("Товар", types({"Справочник.Товары"}))}))
            .prop("Ресурсы", list({attribute("Цена", types({"Число"}, 15, 2))}))
            .prop("Реквизиты", list({}));

        auto meta = fake::make("Метаданные", nullptr);
        meta->prop("Перечисления", list({wrap(statuses)}))
            .prop("Справочники", std::function<Variant()>([this, goods, quoted, broken] {
                      // Made afresh on each read, so brokenCatalog takes effect at the next dump
                      // even though the metadata was built long before.
                      std::vector<Variant> all{wrap(goods), wrap(quoted)};
                      if (brokenCatalog)
                          all.push_back(wrap(broken));
                      return list(all);
                  }))
            .prop("Документы", list({wrap(sales)}))
            .prop("РегистрыСведений", list({wrap(prices)}))
            .prop("РегистрыНакопления", list({wrap(stock)}))
            .prop("Константы", list({attribute("ОсновнойТовар", types({"Справочник.Товары"})),
                                     attribute("НазваниеФирмы", types({"Строка"})),
                                     attribute("ДатаНачала", types({"Дата"}))}));
        // Finds the metadata object behind a type. "type:Справочник.Товары" loses its prefix and
        // gives an object whose "ПолноеИмя" is Справочник.Товары; "type:Число" has no dot, is a
        // primitive type, and gives an empty value.
        meta->method("НайтиПоТипу", [](std::span<const Variant> a) -> Variant {
            // The cast is used without a check, so the argument has to be an object made by
            // type(): another label would be cut at the wrong place.
            const auto* t = dynamic_cast<const fake::Object*>(a[0].getObject().get());
            const std::string word = t->label().substr(5);
            if (word.find('.') == std::string::npos)
                return {};
            auto m = fake::make("found", nullptr);
            m->prop("ПолноеИмя", Variant(word));
            return wrap(m);
        });

        auto catalogs = fake::make("Справочники", nullptr);
        auto goodsManager = fake::make("m", nullptr);
        // Each call returns a new selection with its cursor before the first row, so the same
        // server can be dumped twice in one test. The price is read through the shared pointer at
        // that moment, which lets a test change it between dumps.
        goodsManager->method("Выбрать", [=, price = boltPrice](std::span<const Variant>) {
            // The first row holds the hard values: a weight of 21 digits, more than a double can
            // keep, and a binary object. In the second row the picture is an empty Variant,
            // expected as NULL beside the first row's BLOB.
            return selection({{{"Ссылка", bolt},
                               {"Код", Variant("00001")},
                               {"Наименование", Variant("Болт")},
                               {"ПометкаУдаления", Variant(false)},
                               {"Предопределенный", Variant(false)},
                               {"Цена", number(price->c_str())},
                               {"Вес", number("12345678901234567890.5")},
                               {"Статус", enumValue("Новый заказ")},
                               {"Картинка", wrap(shown("binary", "ДвоичныеДанные"))}},
                              {{"Ссылка", nut},
                               {"Код", Variant("00002")},
                               {"Наименование", Variant("Гайка")},
                               {"ПометкаУдаления", Variant(false)},
                               {"Предопределенный", Variant(true)},
                               {"Цена", number("3")},
                               {"Вес", number("1")},
                               {"Статус", enumValue("Закрыт")},
                               {"Картинка", Variant()}}});
        });
        auto quotedManager = fake::make("m", nullptr);
        // The code is a number here, not a string as in the goods. A whole 7 is expected to be
        // stored as an SQLite integer.
        quotedManager->method("Выбрать", [](std::span<const Variant>) {
            return selection({{{"Ссылка", ref("q1", "Одна")},
                               {"Код", number("7")},
                               {"Наименование", Variant("Одна")},
                               {"ПометкаУдаления", Variant(false)},
                               {"Предопределенный", Variant(false)}}});
        });
        auto brokenManager = fake::make("m", nullptr);
        // The metadata of this catalog reads normally and the failure comes only when its data is
        // asked for. The text of the error is what the tests look for in the exception and in
        // _metadata.
        brokenManager->method("Выбрать", [](std::span<const Variant>) -> Variant {
            throw automation::AutomationError::server("Ошибка чтения таблицы");
        });
        catalogs->prop("Товары", wrap(goodsManager))
            .prop("Кавычка\"Имя", wrap(quotedManager))
            .prop("Сломанный", wrap(brokenManager));

        auto documents = fake::make("Документы", nullptr);
        auto salesManager = fake::make("m", nullptr);
        // Captures `this` as well, so sameDocuments is consulted at each call and not fixed at
        // construction.
        salesManager->method("Выбрать", [=, this](std::span<const Variant>) {
            // Both documents get this one value when sameDocuments is set. It has no GUID to
            // offer, so the presentation is the key, and the key then occurs twice although the
            // numbers 0001 and 0002 differ.
            const Variant twin = enumValue("Продажа 0001 от 02.01.2024 10:00:00");
            // The amounts are what the tests count on: 25 + 30 = 55 in the first document and 12.5
            // in the second, three rows in all. Only the second is marked for deletion, so leaving
            // it out must change both the row count and the sum.
            return selection(
                {{{"Ссылка", sameDocuments ? twin : sale},
                  {"Номер", Variant("0001")},
                  {"Дата", Variant(date(2024, 1, 2, 10))},
                  {"Проведен", Variant(true)},
                  {"ПометкаУдаления", Variant(false)},
                  {"Покупатель", Variant("ООО «Ромашка»")},
                  {"Товары",
                   section(
                       {{{"Товар", bolt}, {"Количество", number("2")}, {"Сумма", number("25")}},
                        {{"Товар", nut}, {"Количество", number("10")}, {"Сумма", number("30")}}})}},
                 {{"Ссылка", sameDocuments ? twin : old},
                  {"Номер", Variant("0002")},
                  {"Дата", Variant(date(2024, 1, 3))},
                  {"Проведен", Variant(false)},
                  {"ПометкаУдаления", Variant(true)},
                  {"Покупатель", Variant("")},
                  {"Товары", section({{{"Товар", bolt},
                                       {"Количество", number("1")},
                                       {"Сумма", number("12.5")}}})}}});
        });
        documents->prop("Продажа", wrap(salesManager));

        auto accumulation = fake::make("РегистрыНакопления", nullptr);
        auto stockManager = fake::make("m", nullptr);
        // Two receipts of the same sale, 2 bolts and 10 nuts, which makes the expected total 12.0.
        // The recorder is the very `sale` of the document's selection, so its key is the same on
        // both sides of the join.
        stockManager->method("Выбрать", [=](std::span<const Variant>) {
            const Variant income = wrap(shown("movement", "Приход"));
            return selection({{{"Период", Variant(date(2024, 1, 2, 10))},
                               {"Регистратор", sale},
                               {"НомерСтроки", Variant(1)},
                               {"Активность", Variant(true)},
                               {"ВидДвижения", income},
                               {"Товар", bolt},
                               {"Количество", number("2")}},
                              {{"Период", Variant(date(2024, 1, 2, 10))},
                               {"Регистратор", sale},
                               {"НомерСтроки", Variant(2)},
                               {"Активность", Variant(true)},
                               {"ВидДвижения", income},
                               {"Товар", nut},
                               {"Количество", number("10")}}});
        });
        accumulation->prop("Остатки", wrap(stockManager));
        auto information = fake::make("РегистрыСведений", nullptr);
        auto pricesManager = fake::make("m", nullptr);
        // The row has no "Регистратор" key, in keeping with the independent write mode declared
        // above.
        pricesManager->method("Выбрать", [=](std::span<const Variant>) {
            return selection({{{"Период", Variant(date(2024, 1, 1))},
                               {"Товар", bolt},
                               {"Цена", number("12.5")}}});
        });
        information->prop("Цены", wrap(pricesManager));

        auto constants = fake::make("Константы", nullptr);
        // A constant is reached through an object of its own, whose "Получить" returns the value,
        // and not directly as a member.
        auto constant = [](const Variant& v) {
            auto c = fake::make("c", nullptr);
            c->method("Получить", [v](std::span<const Variant>) { return v; });
            return wrap(c);
        };
        // The start date is a default DateTime, an empty date; the test expects NULL for it and
        // not some earliest date written as text.
        constants->prop("ОсновнойТовар", constant(bolt))
            .prop("НазваниеФирмы", constant(Variant("Ромашка")))
            .prop("ДатаНачала", constant(Variant(automation::DateTime())));

        auto a = fake::make("app", nullptr);
        a->prop("Метаданные", wrap(meta))
            .prop("Справочники", wrap(catalogs))
            .prop("Документы", wrap(documents))
            .prop("РегистрыСведений", wrap(information))
            .prop("РегистрыНакопления", wrap(accumulation))
            .prop("Константы", wrap(constants));
        // 1C's XMLСтрока of binary data: its bytes in base64 ("PNG\0\x01").
        a->method("XMLСтрока", [](std::span<const Variant>) { return Variant("UE5HAAE="); });
        // The presentation of any value: objects answer with the "__text" put there by shown(),
        // and plain values with their own text form.
        a->method("String", [](std::span<const Variant> args) -> Variant {
            if (args[0].isObject())
                return args[0].get("__text");
            return Variant(args[0].toText());
        });
        app = wrap(a);
    }
};

// Runs one query with the sqlite3 command line and returns what it prints. The file is thus read
// by a separate program and not by the code under test. A NULL prints as <NULL>, so it cannot be
// mistaken for an empty string. Several result rows stay separated by newlines, which is why most
// queries gather theirs with group_concat.
std::string one(const std::string& file, const std::string& sql) {
    TempDir scratch("tarnel-dump-q");
    const auto r = testsupport::runProgram(
        "/usr/bin/env", {"sqlite3", "-batch", "-noheader", "-nullvalue", "<NULL>", file, sql},
        scratch.dir());
    // Not fatal: a failed query is reported with its SQL and the function still returns the
    // output, so the comparison in the caller fails as well.
    EXPECT_EQ(r.code, 0) << sql << ": " << r.err;
    // Drops only the newlines at the end. A query without result rows, such as foreign_key_check
    // on a consistent file, gives an empty string.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Each test gets a fresh server, directory and request. The usual order is to set the flags on
// server_ or request_, call dump(), then query request_.path. The server is a member and so stays
// at one address for as long as its handlers are used.
class DumpClasses : public ::testing::Test {
protected:
    void SetUp() override {
        // Two separate needs: SQLite inside the build to write the file, and the command line tool
        // to read it back. A skip in SetUp keeps the test body from running, so no test sees a
        // request without a path.
        if (!cli::sqliteAvailable())
            GTEST_SKIP() << "this build has no SQLite";
        if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no sqlite3 command line (scripts/install-deps.sh installs it)";
        request_.path = dir_.file("base.sqlite");
    }
    // Runs one dump with the present flags and may be called again in the same test. Refusals come
    // out as cli::DumpError, the other ends as the returned value. The reported lines pile up in
    // reported_ over all calls and serve as the failure message.
    cli::DumpEnd dump() {
        return cli::dumpToSqlite(server_.app, request_, stop_,
                                 [this](const std::string& l) { reported_ += l + "\n"; });
    }
    Server server_;
    TempDir dir_{"tarnel-dump-classes"};
    cli::DumpRequest request_;
    std::atomic<bool> stop_{false};
    std::string reported_;
};

}  // namespace

TEST_F(DumpClasses, EveryClassTypedAndJoined) {
    // Fatal on failure, since without a finished file every query below would only fail again.
    ASSERT_EQ(dump(), cli::DumpEnd::Done) << reported_;
    const std::string f = request_.path;
    // SQLite answers "ok" for a sound file; foreign_key_check lists the violations, so its good
    // answer is no output.
    EXPECT_EQ(one(f, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one(f, "PRAGMA foreign_key_check"), "");
    struct Case {
        const char* what;
        const char* sql;
        const char* expected;
    };
    // The expected texts also show the storage. Numbers with declared digits are in REAL columns,
    // so 25 prints as 25.0 and 2 + 10 as 12.0. Booleans print as 1 and 0. A reference takes two or
    // three columns: the key itself, ".Представление", and ".Тип" for the recorder.
    const Case cases[] = {
        {"documents with their header",
         "SELECT group_concat(\"Номер\" || ' ' || \"Дата\" || ' ' || \"Проведен\", '; ') FROM "
         "\"Документ.Продажа\"",
         "0001 2024-01-02T10:00:00 1; 0002 2024-01-03T00:00:00 0"},
        {"a document row joins to its goods",
         "SELECT group_concat(t.\"Наименование\" || '=' || r.\"Сумма\", ',') FROM "
         "\"Документ.Продажа.Товары\" AS r JOIN \"Справочник.Товары\" AS t ON t.\"Ссылка\" = "
         "r.\"Товар\" JOIN \"Документ.Продажа\" AS d ON d.\"Ссылка\" = r.\"Ссылка\" WHERE "
         "d.\"Номер\" = '0001' ORDER BY r.\"НомерСтроки\"",
         "Болт=25.0,Гайка=30.0"},
        {"the rows' presentations are the goods' names",
         "SELECT count(*) FROM \"Документ.Продажа.Товары\" AS r JOIN \"Справочник.Товары\" AS t ON "
         "t.\"Ссылка\" = r.\"Товар\" WHERE t.\"Наименование\" = r.\"Товар.Представление\"",
         "3"},
        {"a balance register's movements",
         "SELECT \"ВидДвижения\" || ' ' || sum(\"Количество\") FROM \"РегистрНакопления.Остатки\"",
         "Приход 12.0"},
        {"a recorder's type found among the documents",
         "SELECT DISTINCT \"Регистратор.Тип\" || ' ' || \"Регистратор.Представление\" FROM "
         "\"РегистрНакопления.Остатки\"",
         "Документ.Продажа Продажа 0001 от 02.01.2024 10:00:00"},
        {"a document keyed by its GUID, and _metadata says so",
         "SELECT group_concat(coalesce(\"Колонка\", '') || '=' || \"Ключ\", ',') FROM _metadata "
         "WHERE \"Таблица\" = 'Документ.Продажа' AND \"Ключ\" IS NOT NULL",
         "=УникальныйИдентификатор,Ссылка=УникальныйИдентификатор"},
        {"a periodic register's period",
         "SELECT \"Период\" || ' ' || \"Товар.Представление\" || ' ' || \"Цена\" FROM "
         "\"РегистрСведений.Цены\"",
         "2024-01-01T00:00:00 Болт 12.5"},
        {"an independent register has no recorder",
         "SELECT count(*) FROM pragma_table_info('РегистрСведений.Цены') WHERE name = "
         "'Регистратор'",
         "0"},
        {"constants in one row, a reference joined",
         "SELECT t.\"Наименование\" || ' ' || c.\"НазваниеФирмы\" || ' ' || "
         "coalesce(c.\"ДатаНачала\", 'пусто') FROM \"Константы\" AS c JOIN \"Справочник.Товары\" "
         "AS t "
         "ON t.\"Ссылка\" = c.\"ОсновнойТовар\"",
         "Болт Ромашка пусто"},
        {"an enumeration value by its name, with or without a synonym",
         "SELECT group_concat(\"Статус\" || '/' || \"Статус.Представление\", ',') FROM "
         "\"Справочник.Товары\"",
         "Новый/Новый заказ,Закрыт/Закрыт"},
        {"a number a double would round is exact text",
         "SELECT typeof(\"Вес\") || ' ' || \"Вес\" FROM \"Справочник.Товары\" WHERE \"Код\" = "
         "'00001'",
         "text 12345678901234567890.5"},
        {"binary data as a BLOB of its bytes",
         "SELECT group_concat(typeof(\"Картинка\") || ':' || coalesce(hex(\"Картинка\"), ''), ',') "
         "FROM \"Справочник.Товары\"",
         "blob:504E470001,null:"},
        {"... and _metadata says so",
         "SELECT \"ХранениеЧисел\" FROM _metadata WHERE \"Таблица\" = 'Справочник.Товары' AND "
         "\"Колонка\" = 'Вес'",
         "INTEGER, TEXT: точное десятичное"},
        {"a number with its digits told is REAL",
         "SELECT \"ТипSQLite\" || ' ' || \"Тип1С\" FROM _metadata WHERE \"Таблица\" = "
         "'Справочник.Товары' AND \"Колонка\" = 'Цена'",
         "REAL Число(15,2)"},
        {"a name with a quote is a table of that name",
         "SELECT \"Код\" || ' ' || typeof(\"Код\") FROM \"Справочник.Кавычка\"\"Имя\"",
         "7 integer"},
        {"the row counts",
         "SELECT group_concat(\"Таблица\" || '=' || \"Строк\", ',') FROM _metadata WHERE "
         "\"Колонка\" IS NULL",
         "Перечисление.Статусы=2,Справочник.Товары=2,Справочник.Кавычка\"Имя=1,Документ.Продажа=2,"
         "Документ.Продажа.Товары=3,РегистрСведений.Цены=1,РегистрНакопления.Остатки=2,Константы="
         "1"},
        {"indexes on the reference and the owner",
         "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type = 'index' "
         "AND tbl_name LIKE 'Документ.%' ORDER BY name)",
         "Документ.Продажа.Ссылка,Документ.Продажа.Товары.Ссылка"},
    };
    // Each case is checked even if an earlier one fails, and its `what` names it in the output.
    for (const auto& c : cases)
        EXPECT_EQ(one(f, c.sql), c.expected) << c.what;
}

// A server that gives documents no GUID: they are keyed by their presentation, their
// rows and the records still join to them, and _metadata says what the key is.
TEST_F(DumpClasses, DocumentsWithoutGuidKeyedByPresentation) {
    *server_.documentGuids = false;
    ASSERT_EQ(dump(), cli::DumpEnd::Done) << reported_;
    const std::string f = request_.path;
    // A change of key has to reach every place that refers to a document: if the rows or the
    // records kept the zero GUID, they would be listed here.
    EXPECT_EQ(one(f, "PRAGMA foreign_key_check"), "");
    struct Case {
        const char* what;
        std::string sql, expected;
    };
    // The last case guards the other side: the flag touches documents only, so the goods must
    // still be keyed by GUID in the same file.
    const std::vector<Case> cases = {
        {"the key is the presentation",
         "SELECT group_concat(\"Ссылка\", '|') FROM (SELECT \"Ссылка\" FROM \"Документ.Продажа\" "
         "ORDER BY 1)",
         "Продажа 0001 от 02.01.2024 10:00:00|Продажа 0002 от 03.01.2024 0:00:00"},
        {"the rows join to their document",
         "SELECT group_concat(d.\"Номер\" || ':' || r.\"Сумма\", ',') FROM (SELECT * FROM "
         "\"Документ.Продажа.Товары\" ORDER BY \"Ссылка\", \"НомерСтроки\") AS r JOIN "
         "\"Документ.Продажа\" AS d ON d.\"Ссылка\" = r.\"Ссылка\"",
         "0001:25.0,0001:30.0,0002:12.5"},
        {"the records join to their recorder",
         "SELECT DISTINCT d.\"Номер\" || ' ' || m.\"Регистратор.Тип\" FROM "
         "\"РегистрНакопления.Остатки\" AS m JOIN \"Документ.Продажа\" AS d ON d.\"Ссылка\" = "
         "m.\"Регистратор\"",
         "0001 Документ.Продажа"},
        {"_metadata says so",
         "SELECT group_concat(coalesce(\"Колонка\", '') || '=' || \"Ключ\", ',') FROM _metadata "
         "WHERE \"Таблица\" = 'Документ.Продажа' AND \"Ключ\" IS NOT NULL",
         "=Представление,Ссылка=Представление"},
        {"the catalogs keep their GUIDs",
         "SELECT \"Ключ\" FROM _metadata WHERE \"Таблица\" = 'Справочник.Товары' AND "
         "\"Колонка\" IS NULL",
         "УникальныйИдентификатор"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(f, c.sql), c.expected) << c.what;
}

// A value with more digits than its column's type declares (a damaged base) would be
// rounded by the column's REAL: the object is refused, naming it, not written rounded.
TEST_F(DumpClasses, ANumberBeyondItsDigitsIsRefused) {
    *server_.boltPrice = "12345678901234567.25";
    // The price has 17 digits before the point and 2 after it, 19 against the 15 that the type
    // declares.
    try {
        dump();
        // Reached only if nothing was thrown. It records a failure without leaving the test.
        ADD_FAILURE() << "the dump went through";
    } catch (const cli::DumpError& e) {
        // Compared as a whole, because the message has to name all four: the object, the value,
        // the attribute and the declared type.
        EXPECT_EQ(std::string(e.what()),
                  "объект Справочник.Товары не выгружен: значение 12345678901234567.25 "
                  "реквизита «Цена» не умещается в Число(15,2)");
    }
    // The refusal comes while the goods are being written, yet nothing may remain under the
    // requested name.
    EXPECT_FALSE(std::filesystem::exists(request_.path));
    *server_.boltPrice = "1.125";  // a fraction beyond the scale still fits a double exactly
    // The same server is dumped again; the new price is seen because "Выбрать" reads it at each
    // call.
    ASSERT_EQ(dump(), cli::DumpEnd::Done) << reported_;
    // 1.125 is 9/8, which binary holds exactly. It has three digits after the point where the type
    // declares two, and it must come back unchanged, not refused and not rounded to the scale.
    EXPECT_EQ(one(request_.path,
                  "SELECT \"Цена\" FROM \"Справочник.Товары\" WHERE \"Код\" = "
                  "'00001'"),
              "1.125");
}

// The sum separates the two outcomes: 25 + 30 = 55.0 when the marked document's rows are left out
// with it, 67.5 if they were kept.
TEST_F(DumpClasses, NoDeletedLeavesOutTheDocumentAndItsRows) {
    request_.noDeleted = true;
    ASSERT_EQ(dump(), cli::DumpEnd::Done);
    EXPECT_EQ(one(request_.path, "SELECT count(*) FROM \"Документ.Продажа\""), "1");
    EXPECT_EQ(one(request_.path, "SELECT sum(\"Сумма\") FROM \"Документ.Продажа.Товары\""), "55.0");
    // Rows left behind without their document would be reported here.
    EXPECT_EQ(one(request_.path, "PRAGMA foreign_key_check"), "");
}

// One object that cannot be read: named, the dump refused and the old file kept; with
// --keep-going the rest is written and the object's tables stay empty, the error in
// _metadata.
TEST_F(DumpClasses, AFailingObjectIsNamed) {
    server_.brokenCatalog = true;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the dump begins.
    std::ofstream(request_.path) << "old bytes";
    try {
        dump();
        ADD_FAILURE() << "the dump went through";
    } catch (const cli::DumpError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "объект Справочник.Сломанный не выгружен: Ошибка чтения таблицы");
    }
    // The file that was there must survive byte for byte, so a refused dump may not truncate or
    // replace it.
    EXPECT_EQ(testsupport::slurp(request_.path), "old bytes");

    // The second run uses the same server and path. It ends as Incomplete instead of throwing, and
    // this time the old file does give way to a database that sqlite3 can query.
    request_.keepGoing = true;
    ASSERT_EQ(dump(), cli::DumpEnd::Incomplete);
    EXPECT_NE(reported_.find("Справочник.Сломанный не выгружен"), std::string::npos) << reported_;
    // The row of _metadata without a column name describes the table as a whole, and that is where
    // the error of the object is kept.
    EXPECT_EQ(one(request_.path,
                  "SELECT \"Ошибка\" FROM _metadata WHERE \"Таблица\" = "
                  "'Справочник.Сломанный' AND \"Колонка\" IS NULL"),
              "Ошибка чтения таблицы");
    // All three rows, 2 + 1, are present: the failure of one catalog does not cost the other
    // objects their data.
    EXPECT_EQ(one(request_.path, "SELECT count(*) FROM \"Документ.Продажа.Товары\""), "3");
}

// Documents keyed by their presentation where the server gives no GUID: a key twice is
// named, and with --keep-going that document is left out while the references to it keep
// their presentations.
TEST_F(DumpClasses, AKeyTwiceIsNamed) {
    server_.sameDocuments = true;
    try {
        dump();
        ADD_FAILURE() << "the dump went through";
    } catch (const cli::DumpError& e) {
        // The message quotes the repeated key itself, so the clashing documents can be found in
        // the base.
        EXPECT_EQ(std::string(e.what()),
                  "объект Документ.Продажа не выгружен: ключ «Продажа 0001 от 02.01.2024 "
                  "10:00:00» повторяется у разных строк");
    }
    // There was no file before this dump, and the refusal must not leave one.
    EXPECT_FALSE(std::filesystem::exists(request_.path));
    request_.keepGoing = true;
    ASSERT_EQ(dump(), cli::DumpEnd::Incomplete);
    // Zero and not one: the first document is not kept when the second turns out to have the same
    // key. The rows of both go as well, as the next check shows.
    EXPECT_EQ(one(request_.path, "SELECT count(*) FROM \"Документ.Продажа\""), "0");
    EXPECT_EQ(one(request_.path, "SELECT count(*) FROM \"Документ.Продажа.Товары\""), "0");
    // The stock register still has a recorder whose document is now absent from the file. An empty
    // answer means that no such reference was left pointing at a missing row.
    EXPECT_EQ(one(request_.path, "PRAGMA foreign_key_check"), "");
    EXPECT_EQ(one(request_.path, "PRAGMA integrity_check"), "ok");
}

TEST_F(DumpClasses, StoppedLeavesNothing) {
    // The flag is up before the dump begins, so this covers a stop at the earliest moment. It is
    // reported by the returned value, not by an exception.
    stop_ = true;
    EXPECT_EQ(dump(), cli::DumpEnd::Interrupted);
    EXPECT_FALSE(std::filesystem::exists(request_.path));
    // Stronger than the check before it: no temporary or journal file under another name may
    // remain in the directory either.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.dir()));
}
