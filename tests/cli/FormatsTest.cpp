/*
 * Checks how exported values and names are turned into text for files, calling the functions
 * directly without starting the program. Most tests walk a table of inputs with expected results,
 * so a new rule usually means a new row. The local `field` helper builds the fields that go in,
 * while a default ExportField plays the absent one. The JSON tests write through an Output on a
 * temporary path, commit it, and read the file back. Where a server is needed, a fake object
 * answers just the methods the case gave it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/Formats.h"
#include "cli/XlsxWriter.h"
#include "cli/commands/Progress.h"
#include "tests/catalog/FakeDispatch.h"
#include "tests/support/TempDir.h"

using automation::DateTime;
using automation::Decimal;
using automation::Variant;

namespace {

// The default text differs from every raw result expected below, so a function that wrote the
// presentation in place of the value would be caught.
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
    // Sets the locale for the whole process, and it stays set for tests that run later in the same
    // program.
    std::setlocale(LC_ALL, "C");
    struct Case {
        Variant value;
        const char* expected;
    };
    // A date whose time is zero is written without the time, so 2012-03-05 stands alone while
    // 14:07:00 brings the `T` part. The text =1+2 comes out as it is: raw text has no formula
    // guard, which is a separate step.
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
        // A new string for each case, because appendRawText adds to what is already there.
        std::string out;
        cli::appendRawText(out, field(c.value));
        EXPECT_EQ(out, c.expected) << c.value.toText();
    }
}

TEST(Formats, ClosestNamesAndSafeFileNames) {
    // The nearest name comes first and the last argument limits how many are returned. Letter case
    // does not keep номенклатур from finding Номенклатура.
    const std::vector<std::string> names = {"Номенклатура", "Склады", "Валюты", "Контрагенты"};
    EXPECT_EQ(cli::closestNames("номенклатур", names, 2),
              (std::vector<std::string>{"Номенклатура", "Склады"}));
    EXPECT_EQ(cli::closestNames("Валюта", names, 1), (std::vector<std::string>{"Валюты"}));
    EXPECT_TRUE(cli::closestNames("x", {}).empty());

    EXPECT_EQ(cli::safeFileName("Номенклатура"), "Номенклатура");
    // Each forbidden character becomes one underscore, so the six after `e` turn into six. The
    // names `..` and the empty one below would not name a file of their own, and are replaced
    // whole.
    EXPECT_EQ(cli::safeFileName("a/b\\c:d*e?\"<>|\n"), "a_b_c_d_e______");
    EXPECT_EQ(cli::safeFileName(".."), "_");
    EXPECT_EQ(cli::safeFileName(""), "_");

    EXPECT_EQ(cli::XlsxWriter::sheetName("Цены [опт]: 1/2"), "Цены _опт__ 1_2");
    EXPECT_EQ(cli::XlsxWriter::sheetName(std::string(40, 'x')).size(), 31u);
    // The cut falls after 31 characters, not bytes: the Cyrillic letters take two bytes each in
    // UTF-8 but count once, so the text ends at символ.
    EXPECT_EQ(cli::XlsxWriter::sheetName("Ёжики и ещё тридцать два символа по-русски"),
              "Ёжики и ещё тридцать два символ");
    EXPECT_EQ(cli::XlsxWriter::sheetName(""), "Sheet1");
}

// JSON Lines read back with a JSON parser: the types survive, strings escape cleanly.
TEST(Formats, JsonLinesReadBack) {
    const testsupport::TempDir dir("tarnel-formats");
    const std::string path = dir.file("formats.jsonl");
    {
        cli::Output out(path);
        cli::JsonLinesWriter w(
            out, {"Код", "Цена", "Большое", "Дата", "Пусто", "Флаг", "Текст", "Нет", "\"ключ\""});
        catalog::ExportField missing;
        // Values pair with the column names by position, nine of each. The last two cover
        // different cases, an absent field and a present one without a value, and both must read
        // back as null.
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
    // The ordinary json type sorts its keys, so the column order can be seen only through
    // ordered_json.
    const auto ordered = nlohmann::ordered_json::parse(line);
    for (auto it = ordered.begin(); it != ordered.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, order);
    // The text field contained a line break, yet the record must take exactly one line, so the
    // break has to be escaped.
    EXPECT_FALSE(std::getline(in, line));
}

// A value storage's bytes as the server's XMLСтрока gives them: written as they come where
// they are plain base64, as escaped JSON text where a server sent anything else; a
// reference presented by such a text and a server without XMLСтрока ask for nothing; a
// value the server refuses stops the record before any of it is written.
TEST(Formats, JsonLinesValueStorageBytes) {
    struct Case {
        const char* name;
        std::function<Variant(std::span<const Variant>)> xml;  // null: the server lacks it
        bool reference;
        const char* expected;  // the field's JSON; null: the record is refused
    };
    const Case cases[] = {
        {"plain base64", [](auto) { return Variant("AgFTS2/0"); }, false,
         R"({"type":"ХранилищеЗначения","base64":"AgFTS2/0"})"},
        {"line breaks and a quote from a server", [](auto) { return Variant("Ag\r\n\"x"); }, false,
         R"({"type":"ХранилищеЗначения","base64":"Ag\r\n\"x"})"},
        {"no XMLСтрока", nullptr, false, R"({"type":"ХранилищеЗначения"})"},
        {"a reference shown so",
         [](auto) -> Variant { throw automation::AutomationError::server("asked"); }, true,
         R"({"ref":"g-1","presentation":"ХранилищеЗначения"})"},
        {"refused", [](auto) -> Variant { throw automation::AutomationError::server("сломано"); },
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = fake::make("app", nullptr);
        if (c.xml)
            server->method("XMLСтрока", c.xml);
        // The writer receives the address of this variant, so it is declared earlier and lives
        // longer than the writer.
        const Variant app{automation::DispatchPtr(server)};
        auto value = fake::make("v", nullptr);
        // These two methods make the object answer as a reference that is not empty. The second
        // field's text is the same in every case, so the text alone cannot decide how the value is
        // written. The case's XMLСтрока throws when asked, which proves that it is not.
        if (c.reference)
            value->method("Пустая", [](auto) { return Variant(false); })
                .method("УникальныйИдентификатор", [](auto) { return Variant("g-1"); });
        const testsupport::TempDir dir("tarnel-formats");
        const std::string path = dir.file("bytes.jsonl");
        cli::Output out(path);
        cli::JsonLinesWriter w(out, {"Код", "Данные"}, &app);
        const std::vector<catalog::ExportField> record = {
            field(Variant("1")),
            field(Variant(automation::DispatchPtr(value)), "ХранилищеЗначения")};
        if (!c.expected) {
            try {
                w.writeRecord(record);
                ADD_FAILURE() << "no error";
            } catch (const cli::ValueError& e) {
                // Fields count from 0, so 1 is the second column, the one holding the bytes.
                EXPECT_EQ(e.field, 1u);
                EXPECT_EQ(e.text, "сломано");
            }
            // Committed in spite of the error, so that the file shows what the writer let through.
            // The first field was good, yet the file must be empty.
            out.commit();
            std::ifstream in(path);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
            continue;
        }
        w.writeRecord(record);
        out.commit();
        std::ifstream in(path);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // Both sides are parsed before they are compared, so the order of keys and the way
        // characters are escaped make no difference.
        EXPECT_EQ(nlohmann::json::parse(line)["Данные"], nlohmann::json::parse(c.expected));
    }
}

// The progress line's total: the built-in server's own "РазмерВыборки" where it answers a
// count; a server without it (1C over COM) or one that does not know gives none.
TEST(Formats, SelectionSizeWhereTheServerTells) {
    struct Case {
        const char* name;
        std::function<Variant(std::span<const Variant>)> size;  // null: the server lacks it
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"a count", [](auto) { return Variant(*Decimal::parse("3000")); }, 3000},
        {"an integer", [](auto) { return Variant(7); }, 7},
        {"not known", [](auto) { return Variant(); }, std::nullopt},
        {"no such member", nullptr, std::nullopt},
        {"a failure", [](auto) -> Variant { throw automation::AutomationError::server("x"); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto server = fake::make("app", nullptr);
        // Without the method the call fails on the server's side, and selectionSize must answer
        // with no value instead of letting the error out.
        if (c.size)
            server->method("РазмерВыборки", c.size);
        const Variant app{automation::DispatchPtr(server)};
        EXPECT_EQ(cli::commands::selectionSize(app, Variant()), c.expected) << c.name;
    }
}

// Names Windows opens as devices, whatever their case and extension, and what stays.
TEST(Formats, SafeFileNamesOfWindowsDevices) {
    // The underscore goes after the part before the first dot, so nul.a.b becomes nul_.a.b. A
    // device name after a dot, as in a.CON, does no harm and stays, and so do longer names such as
    // COM10.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CON", "CON_"},
        {"con", "con_"},
        {"Nul", "Nul_"},
        {"AUX", "AUX_"},
        {"PRN", "PRN_"},
        {"COM1", "COM1_"},
        {"com9", "com9_"},
        {"LPT1", "LPT1_"},
        {"lpt0", "lpt0_"},
        {"COM\u00B9", "COM\u00B9_"},
        {"CONIN$", "CONIN$_"},
        {"conout$", "conout$_"},
        {"CLOCK$", "CLOCK$_"},
        {"CON.tar", "CON_.tar"},
        {"nul.a.b", "nul_.a.b"},
        {"CON ", "CON _"},
        // Not devices.
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"ACON", "ACON"},
        {"COMA", "COMA"},
        {"Контрагенты", "Контрагенты"},
        {"a.CON", "a.CON"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(cli::safeFileName(name), file) << name;
}

// OWASP's leading characters get an apostrophe; numbers, other texts and absent fields stay.
TEST(Formats, GuardFormula) {
    struct Case {
        Variant value;
        std::string text, guarded;
    };
    // The kind of value decides together with the first character: the string -x gets an
    // apostrophe, while the number -12.5, shown as -12,5, stays a number. A space before the
    // equals sign is enough to leave the text alone.
    const std::vector<Case> cases = {
        {Variant("=1+2"), "=1+2", "'=1+2"},
        {Variant("+7 495"), "+7 495", "'+7 495"},
        {Variant("-x"), "-x", "'-x"},
        {Variant("@SUM(A1)"), "@SUM(A1)", "'@SUM(A1)"},
        {Variant("\t=1"), "\t=1", "'\t=1"},
        {Variant("\r=1"), "\r=1", "'\r=1"},
        {Variant("a=1"), "a=1", "a=1"},
        {Variant(" =1"), " =1", " =1"},
        {Variant(""), "", ""},
        {Variant(*Decimal::parse("-12.5")), "-12,5", "-12,5"},
        {Variant(std::int32_t(-3)), "-3", "-3"},
        {Variant(DateTime{2012, 3, 5}), "05.03.2012", "05.03.2012"},
    };
    for (const Case& c : cases) {
        catalog::ExportField f = field(c.value, c.text);
        cli::guardFormula(f);
        EXPECT_EQ(f.text, c.guarded) << c.text;
    }
    // Its text begins like a formula, so what keeps it unchanged here is that the field is not
    // present.
    catalog::ExportField missing;
    missing.text = "=1";
    cli::guardFormula(missing);
    EXPECT_EQ(missing.text, "=1");
}

// What a cell's text becomes so that a reader gets the same characters back.
TEST(Formats, XlsxCellText) {
    // Characters that XML cannot carry are written as `_xHHHH_`. Text that already looks like such
    // an escape gets its first underscore written as `_x005F_`: a reader turns `_x005F_x0041_`
    // back into `_x0041_` and not into A. Four hex digits, a small x and the closing underscore
    // are all needed, so `_X0041_` and `_x004_` stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain Ёлка ☃ 𝄞", "plain Ёлка ☃ 𝄞"},
        {std::string("a\0b", 3), "a_x0000_b"},
        {"a\x01\x1F"
         "b",
         "a_x0001__x001F_b"},
        {"a\rb", "a_x000D_b"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"x\uFFFEy\uFFFF", "x_xFFFE_y_xFFFF_"},
        {"\uFFFD\uFFFC", "\uFFFD\uFFFC"},
        {"_x0041_", "_x005F_x0041_"},
        {"_xabcD_ and _X0041_ and _x004_ and _x00411",
         "_x005F_xabcD_ and _X0041_ and _x004_ and _x00411"},
        {"__x0041__", "__x005F_x0041__"},
        {"_x005F_", "_x005F_x005F_"},
        {"_", "_"},
    };
    // Shared by all cases on purpose: cellText must replace the old contents, or the next
    // comparison would fail.
    std::string out;
    for (const auto& [text, escaped] : cases) {
        ASSERT_TRUE(cli::XlsxWriter::cellText(text, out)) << text;
        EXPECT_EQ(out, escaped) << text;
    }
    // Malformed UTF-8 is refused with false: a byte that cannot occur, an overlong form, a
    // surrogate and a character cut short.
    for (const std::string bad : {"\xFF", "a\xC0\xAF", "\xED\xA0\x80", "\xE2\x98"})
        EXPECT_FALSE(cli::XlsxWriter::cellText(bad, out)) << bad;
}

TEST(Formats, XlsxSheetNames) {
    // With 29 letters the clef brings the name to exactly 31 units and stays. With 30 it would
    // make 32, so it is dropped whole and never split. Excel keeps the name History for itself in
    // any letter case, hence the added underscore, which Historyx does not need.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Товары", "Товары"},
        {"a\tb\nc\x01"
         "d\x7F",
         "a_b_c_d_"},
        {"\u0085x\u009B", "_x_"},
        {"x\uFFFEy", "x_y"},
        {"bad\xFFutf", "bad_utf"},
        {"History", "History_"},
        {"history", "history_"},
        {"Historyx", "Historyx"},
        {"'quoted'", "_quoted_"},
        {"[a]:b*c?d/e\\f", "_a__b_c_d_e_f"},
        // 31 UTF-16 units: a character beyond the basic plane counts two.
        {std::string(30, 'x') + "𝄞", std::string(30, 'x')},
        {std::string(29, 'x') + "𝄞yz", std::string(29, 'x') + "𝄞"},
        {"", "Sheet1"},
    };
    for (const auto& [wanted, name] : cases)
        EXPECT_EQ(cli::XlsxWriter::sheetName(wanted), name) << wanted;
}
