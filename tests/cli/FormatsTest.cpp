/*
 * Checks how exported field values become text: raw values, near-name suggestions, file and sheet
 * names, and JSON Lines. Fields come from one helper that pairs a typed value with a fixed
 * presentation text, so a formatter that took the text in place of the value would give itself
 * away. The JSON test sends one record through an Output, commits it, and reads the file back with
 * a parser that shares no code with the writer.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/Formats.h"
#include "cli/XlsxWriter.h"
#include "tests/support/TempDir.h"

using automation::DateTime;
using automation::Decimal;
using automation::Variant;

namespace {

// The default text matches no expected raw value, so a raw case passes only when the output was
// made from `value`.
catalog::ExportField field(Variant value, std::string text = "presentation") {
    catalog::ExportField f;
    f.present = true;
    f.value = std::move(value);
    f.text = std::move(text);
    return f;
}

}  // namespace

// What other programs read in any locale: no grouping, a dot, ISO dates.
TEST(Formats, RawValuesInTheCLocale) {
    std::setlocale(LC_ALL, "C");
    struct Case {
        Variant value;
        const char* expected;
    };
    const Case cases[] = {
        {Variant(), ""},
        {Variant::null(), ""},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(std::int32_t(-5)), "-5"},
        {Variant(*Decimal::parse("12345.5")), "12345.5"},
        {Variant(*Decimal::parse("-0.125")), "-0.125"},
        {Variant(*Decimal::parse("12345678901234567890.123456789")),
         "12345678901234567890.123456789"},
        {Variant(Decimal()), "0"},
        {Variant(DateTime{}), ""},  // 1C's empty date
        {Variant(DateTime{2012, 3, 5}), "2012-03-05"},
        {Variant(DateTime{2012, 3, 5, 14, 7, 0}), "2012-03-05T14:07:00"},
        {Variant("000000034"), "000000034"},
        {Variant("=1+2"), "=1+2"},
    };
    for (const Case& c : cases) {
        std::string out;
        cli::appendRawText(out, field(c.value));
        EXPECT_EQ(out, c.expected) << c.value.toText();
    }
}

TEST(Formats, ClosestNamesAndSafeFileNames) {
    const std::vector<std::string> names = {"Номенклатура", "Склады", "Валюты", "Контрагенты"};
    // Neither the small first letter nor the missing last one keeps Номенклатура from ranking
    // first.
    EXPECT_EQ(cli::closestNames("номенклатур", names, 2),
              (std::vector<std::string>{"Номенклатура", "Склады"}));
    EXPECT_EQ(cli::closestNames("Валюта", names, 1), (std::vector<std::string>{"Валюты"}));
    EXPECT_TRUE(cli::closestNames("x", {}).empty());

    EXPECT_EQ(cli::safeFileName("Номенклатура"), "Номенклатура");
    // One underscore per replaced character: the six after "e" stand for ? " < > | and the line
    // break.
    EXPECT_EQ(cli::safeFileName("a/b\\c:d*e?\"<>|\n"), "a_b_c_d_e______");
    // Two dots would name the parent folder and an empty string no file at all, so both become an
    // underscore.
    EXPECT_EQ(cli::safeFileName(".."), "_");
    EXPECT_EQ(cli::safeFileName(""), "_");

    EXPECT_EQ(cli::XlsxWriter::sheetName("Цены [опт]: 1/2"), "Цены _опт__ 1_2");
    EXPECT_EQ(cli::XlsxWriter::sheetName(std::string(40, 'x')).size(), 31u);
    // The limit of 31 counts characters, not bytes. Cyrillic letters take two bytes in UTF-8, so a
    // cut at 31 bytes would keep about half of this name and might split a letter.
    EXPECT_EQ(cli::XlsxWriter::sheetName("Ёжики и ещё тридцать два символа по-русски"),
              "Ёжики и ещё тридцать два символ");
    EXPECT_EQ(cli::XlsxWriter::sheetName(""), "Sheet1");
}

// JSON Lines read back with a JSON parser: the types survive, strings escape cleanly.
TEST(Formats, JsonLinesReadBack) {
    const testsupport::TempDir dir("tarnel-formats");
    const std::string path = dir.file("formats.jsonl");
    {
        // The block closes the writer and the output before the file is opened for reading.
        cli::Output out(path);
        cli::JsonLinesWriter w(
            out, {"Код", "Цена", "Большое", "Дата", "Пусто", "Флаг", "Текст", "Нет", "\"ключ\""});
        // A field left at its defaults must still put its key in the record, with null for the
        // value.
        catalog::ExportField missing;
        w.writeRecord({field(Variant("000000034")), field(Variant(*Decimal::parse("-0.125"))),
                       field(Variant(*Decimal::parse("1234567890123456.5"))),
                       field(Variant(DateTime{2012, 3, 5, 14, 7, 0})), field(Variant(DateTime{})),
                       field(Variant(true)), field(Variant("a\"b\\c\n\t\x01 ☃")), missing,
                       field(Variant())});
        out.commit();
    }
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["Код"], "000000034");
    EXPECT_TRUE(j["Цена"].is_number_float());
    // -0.125 is exact in binary, so plain equality holds.
    EXPECT_EQ(j["Цена"].get<double>(), -0.125);
    EXPECT_EQ(j["Большое"], "1234567890123456.5");  // a double would round it
    EXPECT_EQ(j["Дата"], "2012-03-05T14:07:00");
    EXPECT_TRUE(j["Пусто"].is_null());
    EXPECT_EQ(j["Флаг"], true);
    EXPECT_EQ(j["Текст"], "a\"b\\c\n\t\x01 ☃");
    EXPECT_TRUE(j["Нет"].is_null());
    EXPECT_TRUE(j["\"ключ\""].is_null());
    const std::vector<std::string> order = {"Код",  "Цена",  "Большое", "Дата",    "Пусто",
                                            "Флаг", "Текст", "Нет",     "\"ключ\""};
    std::vector<std::string> keys;
    // The plain json type sorts its keys, so the column order can be checked only on an ordered
    // parse.
    const auto ordered = nlohmann::ordered_json::parse(line);
    for (auto it = ordered.begin(); it != ordered.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, order);
    // No second line: the line break inside the text field was escaped.
    EXPECT_FALSE(std::getline(in, line));
}
