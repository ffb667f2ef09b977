// tarnel-cli over documents, registers, constants and enumerations of the demo infobase.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/DemoInfobase.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Result = testsupport::RunResult;

// Both tests that use this directory remove it themselves on their last line.
fs::path scratch() {
    return testsupport::scratchDir("tarnel-objects");
}

// Parses one JSON value per line. A newline at the very end adds no extra record and empty text
// gives an empty vector, but a blank or cut-off line makes json::parse throw, which fails the
// test.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        v.push_back(json::parse(l));
    return v;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Objects : public testsupport::DemoInfobaseTest {
protected:
    Result cli(const std::vector<std::string>& rest) {
        return testsupport::runInScratch(TARNEL_CLI_PATH, demoArgs(rest), "tarnel-objects");
    }
    // Takes the arguments by value because it appends the format to them, so callers must not pass
    // a --format of their own. The exit code is checked with EXPECT since ASSERT cannot be used in
    // a function that returns a value; the output is parsed even after a failure.
    std::vector<json> jsonl(std::vector<std::string> rest) {
        rest.push_back("--format");
        rest.push_back("jsonl");
        const Result r = cli(rest);
        EXPECT_EQ(r.code, 0) << r.err;
        return jsonLines(r.out);
    }
};

// Cross-checks two commands: the row count that objects reports for a name must match the number
// of records export gives for that same name, so the test runs one more export per listed object,
// constants excepted.
TEST_F(Objects, ListsEveryClassWithItsRowsAndUnknownBytes) {
    const auto rows = jsonl({"objects"});
    std::map<std::string, int> byClass;
    for (const json& r : rows) {
        const std::string cls = r["class"].get<std::string>();
        const std::string full = cls + "." + r["name"].get<std::string>();
        SCOPED_TRACE(full);
        ++byClass[cls];
        // infobase.json keeps no tables: no bytes, null rather than a made-up zero.
        EXPECT_TRUE(r["bytes"].is_null()) << r.dump();
        // The parser stores non-negative whole numbers as unsigned, so null, negative and
        // fractional counts all stop here, before get<std::size_t>() below could throw on a null.
        ASSERT_TRUE(r["rows"].is_number_unsigned()) << r.dump();
        // The rows are the records an export of the object gives (a constant: its one).
        const std::size_t exported = cls == "Константа" ? 1 : jsonl({"export", full}).size();
        EXPECT_EQ(r["rows"].get<std::size_t>(), exported);
    }
    // A class missing from the listing is inserted by operator[] with 0, so it fails the
    // comparison under its own name.
    for (const char* c : {"Справочник", "Документ", "Перечисление", "РегистрСведений",
                          "РегистрНакопления", "Константа"})
        EXPECT_GT(byClass[c], 0) << c;
    const Result text = cli({"objects", "--header"});
    ASSERT_EQ(text.code, 0) << text.err;
    // The text form shows the unknown byte count as a dash where the JSON form has null; the row
    // checked below ends with one.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "Вид\tИмя\tСиноним\tСтрок\tБайт");
    EXPECT_TRUE(contains(text.out, "Документ\tРеализацияТоваров\tРеализация товаров\t7\t—\n"));
}

// Every spelling of a full name reaches the same object; each class has a structure and
// an export in text and in JSON Lines.
TEST_F(Objects, EveryClassByEveryNameThroughStructureAndExport) {
    // The first name of a case sets the output the others must repeat. The names vary in letter
    // case and between Russian and English class words, and the catalog is also reachable by its
    // bare name.
    const struct {
        std::vector<std::string> names;
        std::string field;  // one field structure must list and every record must hold
    } cases[] = {
        {{"Документ.РеализацияТоваров", "document.реализациятоваров", "ДОКУМЕНТ.РеализацияТоваров"},
         "Контрагент"},
        {{"РегистрСведений.ЦеныНоменклатуры", "InformationRegister.ЦеныНоменклатуры"}, "Цена"},
        {{"РегистрНакопления.ТоварыНаСкладах", "accumulationregister.ТоварыНаСкладах"},
         "Количество"},
        {{"Константы", "constants", "КОНСТАНТЫ"}, "СтавкаНДС"},
        {{"Перечисление.ВидыНоменклатуры", "Enum.ВидыНоменклатуры"}, "Имя"},
        {{"Справочник.Номенклатура", "Catalog.Номенклатура", "Номенклатура"}, "Наименование"},
    };
    for (const auto& c : cases) {
        std::string first;
        for (const std::string& name : c.names) {
            SCOPED_TRACE(name);
            const Result s = cli({"structure", name});
            ASSERT_EQ(s.code, 0) << s.err;
            // The tabs on both sides make this match a whole column, so a longer name that merely
            // begins with "Цена" would not pass for it.
            EXPECT_TRUE(contains(s.out, "\t" + c.field + "\t")) << s.out;
            const Result t = cli({"export", name});
            ASSERT_EQ(t.code, 0) << t.err;
            EXPECT_FALSE(t.out.empty());
            // Filled by the first spelling that gives output; later spellings are compared with it
            // byte for byte.
            if (first.empty())
                first = t.out;
            EXPECT_EQ(t.out, first);
            const auto records = jsonl({"export", name});
            ASSERT_FALSE(records.empty());
            for (const json& r : records)
                EXPECT_TRUE(r.contains(c.field)) << r.dump();
        }
    }
}

TEST_F(Objects, DocumentsByPeriodAndSection) {
    const auto all =
        jsonl({"export", "Документ.РеализацияТоваров", "--fields", "Номер,Дата,Ссылка"});
    // Guards the indexing of all[0] and all[1] below. The dates can be compared as strings because
    // year, month and day come in that order; equal moments are allowed.
    ASSERT_GE(all.size(), 3u);
    // In the order of the moment; the reference is the document's GUID, as for catalogs.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1]["Дата"].get<std::string>(), all[i]["Дата"].get<std::string>());
    // A document's own reference is a plain string, whereas references held in register records
    // are objects with a "ref" member.
    EXPECT_TRUE(all[0]["Ссылка"].is_string());
    // --to with a date alone reaches the end of that day; --from is inclusive.
    const std::string day = all[1]["Дата"].get<std::string>().substr(0, 10);
    // Using one day for both ends must give exactly one document, so the demo data has to keep the
    // second document alone on its day.
    const auto one = jsonl(
        {"export", "Документ.РеализацияТоваров", "--from", day, "--to", day, "--fields", "Номер"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["Номер"], all[1]["Номер"]);

    const auto rows = jsonl({"export", "Документ.РеализацияТоваров", "--section", "Товары"});
    ASSERT_FALSE(rows.empty());
    // Holds the last line number seen per document. A new reference starts at 0, so its first row
    // must be number 1; rows numbered 1, 2, 3 pass, while 1, 3 fails because 2 was expected.
    std::map<std::string, int> lastLine;
    for (const json& r : rows) {
        ASSERT_TRUE(r.contains("Ссылка") && r.contains("Номер") && r.contains("Номенклатура"))
            << r.dump();
        const std::string ref = r["Ссылка"].get<std::string>();
        EXPECT_EQ(r["НомерСтроки"].get<int>(), lastLine[ref] + 1) << r.dump();
        // Stored even after a mismatch, so one gap is reported once: for 1, 3, 4 the 3 fails and
        // the 4 passes.
        lastLine[ref] = r["НомерСтроки"].get<int>();
    }
}

// The balances the CLI writes equal the active movements summed, receipts minus expenses;
// the slice last is the latest price per item at or before its date.
TEST_F(Objects, BalancesAndSlicesAgreeWithTheRecords) {
    const std::string stock = "РегистрНакопления.ТоварыНаСкладах";
    const auto moves = jsonl({"export", stock});
    std::map<std::string, double> sum;
    // Balances are kept per pair of item and warehouse, so the key joins both references.
    const auto key = [](const json& r) {
        return r["Номенклатура"]["ref"].dump() + "|" + r["Склад"]["ref"].dump();
    };
    for (const json& m : moves) {
        // The bound is exclusive: a period of 2012-06-01 with any time after it compares as not
        // less than the bare date, so movements of that day stay out of the balance.
        if (!m["Активность"].get<bool>() || m["Период"].get<std::string>() >= "2012-06-01")
            continue;
        ASSERT_TRUE(m["ВидДвижения"] == "Приход" || m["ВидДвижения"] == "Расход") << m.dump();
        const bool in = m["ВидДвижения"] == "Приход";
        // A receipt of 10 and an expense of 4 under one key leave 6.
        sum[key(m)] += (in ? 1 : -1) * m["Количество"].get<double>();
    }
    // Pairs that net to zero are expected to be missing from the exported balances, so they are
    // dropped before the sizes are compared. This and the equality below are exact, which relies
    // on the quantities adding up without rounding error.
    std::erase_if(sum, [](const auto& kv) { return kv.second == 0; });
    const auto balances = jsonl({"export", stock, "--balances", "2012-06-01"});
    // Compared before the loop because sum[key(b)] inserts a 0 for an unknown pair and would
    // change the size.
    ASSERT_EQ(balances.size(), sum.size());
    for (const json& b : balances)
        EXPECT_EQ(b["Количество"].get<double>(), sum[key(b)]) << b.dump();

    const std::string prices = "РегистрСведений.ЦеныНоменклатуры";
    // A later record overwrites an earlier one of the same item, so this ends with the latest
    // price only while the export lists periods in ascending order.
    std::map<std::string, json> latest;
    for (const json& p : jsonl({"export", prices}))
        if (p["Период"].get<std::string>() <= "2012-06-01")
            latest[p["Номенклатура"]["ref"].dump()] = p;
    const auto slice = jsonl({"export", prices, "--slice-last", "2012-06-01"});
    ASSERT_EQ(slice.size(), latest.size());
    for (const json& s : slice)
        EXPECT_EQ(s["Цена"], latest[s["Номенклатура"]["ref"].dump()]["Цена"]) << s.dump();
}

TEST_F(Objects, EveryOptionOfTheCatalogsExport) {
    const std::string prices = "РегистрСведений.ЦеныНоменклатуры";
    // The slice is asked for without a date here, together with the CSV, header, raw value and
    // encoding options.
    const Result csv = cli({"export", prices, "--slice-first", "--csv", "--header", "--values",
                            "raw", "--encoding", "windows-1251"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // "Период;Номенклатура;Цена" in windows-1251, then ISO dates and dotted numbers.
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "\xcf\xe5\xf0\xe8\xee\xe4;\xcd\xee\xec\xe5\xed\xea\xeb\xe0\xf2\xf3\xf0\xe0;"
              "\xd6\xe5\xed\xe0");
    // The line break before and the separator after pin the date to the first cell of a data row
    // and show it carries no time.
    EXPECT_TRUE(contains(csv.out, "\r\n2012-01-01;")) << csv.out;

    const fs::path dir = scratch();
    const Result x = cli({"export", "Документ.ПоступлениеТоваров", "--format", "xlsx", "-o",
                          (dir / "in.xlsx").string()});
    EXPECT_EQ(x.code, 0) << x.err;
    // Only presence and a non-zero size are checked, not the workbook's content; file_size throws
    // if the file is missing.
    EXPECT_GT(fs::file_size(dir / "in.xlsx"), 0u);
    fs::remove_all(dir);
}

TEST_F(Objects, AllWritesEveryClassUnderItsFullName) {
    const fs::path dir = scratch();
    const Result r = cli({"export", "--all", "--output-dir", dir.string(), "--format", "jsonl"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The catalog's file has no class prefix and the constants share one file; the others are
    // named by class and object. Further files in the directory do not fail the test.
    for (const char* f :
         {"Номенклатура.jsonl", "Документ.РеализацияТоваров.jsonl",
          "РегистрСведений.ЦеныНоменклатуры.jsonl", "РегистрНакопления.ТоварыНаСкладах.jsonl",
          "Константы.jsonl", "Перечисление.ВидыНоменклатуры.jsonl"})
        EXPECT_TRUE(fs::exists(dir / f)) << f;
    fs::remove_all(dir);
}

// In these cases 2 goes with arguments that are malformed or do not suit the object, and 1 with
// well-formed requests that fail on the infobase, such as a document that is not found.
TEST_F(Objects, RefusalsInRussian) {
    const struct {
        std::vector<std::string> args;
        int code;
        // A fragment that must occur in the error text, not the whole message.
        std::string message;
    } cases[] = {
        {{"export", "Документ.РеализацияТоваров", "--from", "2024-02-30"}, 2, "неверная дата"},
        {{"export", "Документ.РеализацияТоваров", "--from", "31.01.2024"}, 2, "ГГГГ-ММ-ДД"},
        {{"export", "Документ.РеализацияТоваров", "--from", "2024-03-01", "--to", "2024-02-01"},
         2,
         "позже его конца"},
        {{"export", "РегистрСведений.ЦеныНоменклатуры", "--slice-last", "2024-13-01"},
         2,
         "неверная дата"},
        {{"export", "РегистрСведений.ЦеныНоменклатуры", "--balances"}, 2, "регистра накопления"},
        {{"export", "РегистрНакопления.ТоварыНаСкладах", "--slice-last"}, 2, "регистра сведений"},
        {{"export", "РегистрНакопления.ТоварыНаСкладах", "--turnovers", "2024-01-01"},
         2,
         "две даты"},
        {{"export", "РегистрНакопления.ТоварыНаСкладах", "--balances", "--slice-first"},
         2,
         "исключают друг друга"},
        {{"export", "Константы", "--from", "2024-01-01"}, 2, "--from и --to"},
        {{"export", "РегистрНакопления.ТоварыНаСкладах", "--section", "Товары"}, 2, "--section"},
        {{"export", "Регистр.Цены"}, 2, "неизвестный вид объекта"},
        {{"export", "Документ."}, 2, "неверное имя объекта"},
        {{"tree", "Документ.РеализацияТоваров"}, 2, "tree"},
        {{"export", "Документ.Нет"}, 1, "документ \"Нет\" не найден"},
        {{"export", "Перечисление.Нет"}, 1, "не найдено"},
        {{"export", "Документ.РеализацияТоваров", "--fields", "Цвет"}, 2, "нет поля \"Цвет\""},
        {{"export", "Документ.РеализацияТоваров", "--section", "Услуги"},
         2,
         "нет табличной части \"Услуги\"; его табличные части: Товары"},
        {{"export", "РегистрНакопления.Продажи", "--balances"}, 1, "Продажи"},
    };
    for (const auto& c : cases) {
        const Result r = cli(c.args);
        // The trace prints args[1], so a case needs at least two arguments.
        EXPECT_EQ(r.code, c.code) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // A refusal must leave standard output empty, so nothing can be mistaken for exported
        // data.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

}  // namespace
