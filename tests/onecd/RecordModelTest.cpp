// Documents, registers and constants of a 1Cv8.1CD file through the object model, on the
// test writer's fixture (Builder.h: buildRecordsInfobase): what a script asking 1C sees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "enterprise/Application.h"
#include "tests/support/TempDir.h"

using automation::AutomationError;
using automation::DateTime;
using automation::Variant;

namespace {

// Gives every test a folder, an infobase and a connection of its own, so the tests do not depend
// on their order. dir is declared before app and is therefore destroyed after it: the connection
// goes first, while the folder it reads is still there.
class FileModel : public ::testing::Test {
protected:
    testsupport::TempDir dir{"tarnel-onecd-model"};
    Variant app;

    // The order matters: the file has to exist before Connect opens it, and the class has to be
    // registered before createObject can find it by name.
    void SetUp() override {
        onecd_test::writeInfobase(dir.path(), onecd_test::buildRecordsInfobase({}));
        enterprise::registerV82Application();
        app = automation::createObject("V82.Application");
        app.callVoid("Connect", "File=\"" + dir.path() + "\"");
    }
    // Formats through the application's own String, so the tests see values as a script would: 2.5
    // comes out as "2,5" and nine o'clock as "9:00:00".
    std::string text(const Variant& v) { return app.call("String", v).toText(); }
    // Turns a result table into one line per row with the cells joined by "|", so that a whole
    // result compares at once, row order included. Column names are not part of the lines.
    std::vector<std::string> rows(const Variant& table) {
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
    // Passes the arguments as a list, which lets a test leave one out by giving an empty Variant
    // in its place.
    Variant call(const Variant& object, std::string_view member, std::vector<Variant> args) {
        return object.getObject()->call(member, args);
    }
};

TEST_F(FileModel, DocumentsWithTheirReferencesAndRows) {
    auto s = app.get("Документы").get("Приход").call("Выбрать");
    std::vector<std::string> got;
    while (s.call("Следующий").toBool()) {
        std::string goods;
        auto rows = s.get("Товары");
        for (int i = 0; i < rows.call("Количество").toInt32(); ++i) {
            auto row = rows.call("Получить", i);
            goods += " " + text(row.get("НомерСтроки")) + ":" + text(row.get("Товар")) + "×" +
                     text(row.get("Количество"));
        }
        got.push_back(text(s.get("Ссылка")) + (s.get("Проведен").toBool() ? "" : " (не проведен)") +
                      goods);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Приходная накладная 000000001 от 01.03.2024 12:00:00 1:Стол×5 2:Стул×2,5",
                       "Приходная накладная 000000002 от 05.03.2024 9:00:00 (не проведен)",
                       "Приходная накладная 000000003 от 05.03.2024 9:00:00 1:Шкаф×1",
                   }));
    // The first sale is of 3 March, so a start of 4 March leaves just the second one. The empty
    // second argument leaves the period open at its end.
    auto sale = call(app.get("Документы").get("Расход"), "Выбрать",
                     {Variant(*DateTime::parseIso("2024-03-04")), Variant()});
    ASSERT_TRUE(sale.call("Следующий").toBool());
    // The number of this document is numeric and has to arrive as a number, not as its text.
    EXPECT_EQ(sale.get("Номер").kind(), Variant::Kind::Number);
    EXPECT_EQ(text(sale.get("Ссылка")), "Расходная накладная 2 от 06.03.2024 0:00:00");
    EXPECT_FALSE(sale.call("Следующий").toBool());
}

TEST_F(FileModel, BalancesTurnoversAndSlicesFromTheRecords) {
    auto stock = app.get("РегистрыНакопления").get("Остатки");
    // As the totals table the fixture holds: Стол 1 + 2 over two splitter rows.
    EXPECT_EQ(rows(stock.call("Остатки")),
              (std::vector<std::string>{"Стол|3", "Стул|2,5", "Шкаф|1"}));
    // The selection starts before its first record, so Следующий has to be called before anything
    // is read.
    auto m = stock.call("Выбрать");
    ASSERT_TRUE(m.call("Следующий").toBool());
    EXPECT_EQ(text(m.get("Регистратор")), "Приходная накладная 000000001 от 01.03.2024 12:00:00");
    EXPECT_EQ(text(m.get("ВидДвижения")), "Приход");
    EXPECT_EQ(text(m.get("Партия")), "П-1");
    EXPECT_EQ(rows(app.get("РегистрыНакопления").get("Продажи").call("Обороты")),
              (std::vector<std::string>{"Стол|200", "Стул|150"}));
    // The latest price for each item: Стол has records of 1 and 2 March and shows 12 from the
    // later one, Стул has only that of 1 March.
    EXPECT_EQ(
        rows(app.get("РегистрыСведений").get("Цены").call("СрезПоследних")),
        (std::vector<std::string>{"02.03.2024 0:00:00|Стол|12", "01.03.2024 0:00:00|Стул|5"}));
    EXPECT_EQ(text(app.get("Константы").get("Организация").call("Получить")), "ООО Ромашка");
    EXPECT_EQ(text(app.get("Константы").get("ОсновнойТовар").call("Получить")), "Стул");
}

}  // namespace
