// tarnel-cli dump: the written file opened with the sqlite3 command line and held against
// what `export` gives, over the demo, every real infobase, and a scripted server for the
// classes the demo may lack; interrupted and out of disk it leaves the old file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/Dump.h"
#include "cli/DumpSqlite.h"
#include "tests/catalog/FakeDispatch.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using automation::Variant;
using testsupport::RunResult;
using testsupport::slurp;
using testsupport::TempDir;

// Hands each run a scratch directory of its own whose object ends with the call. A file that a
// test wants to read afterwards must therefore be named by a full path under a directory the test
// itself holds.
RunResult runIn(const std::string& program, const std::vector<std::string>& args) {
    TempDir scratch("tarnel-dump-run");
    return testsupport::runProgram(program, args, scratch.dir());
}

RunResult cli(const std::vector<std::string>& args) {
    return runIn(TARNEL_CLI_PATH, args);
}

// The shell's `command -v` exits with 0 when it finds the name on PATH, so nothing is run and
// nothing is printed. Tests that read a dump back with SQL call this first and skip when it is
// false.
bool haveSqlite3() {
    return std::system("command -v sqlite3 >/dev/null 2>&1") == 0;
}

// The rows of `sql` as the sqlite3 command line prints them: one line each, fields by tab.
std::vector<std::vector<std::string>> query(const std::string& file, const std::string& sql) {
    // `env` looks sqlite3 up on PATH. `-bail` stops at the first SQL error, which the exit code
    // then shows, and `-nullvalue` prints NULL as `<NULL>`, so that a caller can tell it from an
    // empty string.
    const RunResult r =
        runIn("/usr/bin/env", {"sqlite3", "-batch", "-bail", "-noheader", "-separator", "\t",
                               "-nullvalue", "<NULL>", file, sql});
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed
    // query the rows printed so far are still returned, and the test is already marked as failed,
    // so an empty result cannot pass for a good one.
    EXPECT_EQ(r.code, 0) << sql << ": " << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // A line with n tabs gives n + 1 fields: `a<tab><tab>b` becomes "a", "" and "b", and a
        // blank line becomes one empty field. No row is ever without fields, which `one` relies
        // on. A value holding a tab or a line break would be split here, so queries should select
        // values without them.
        while (true) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::string one(const std::string& file, const std::string& sql) {
    const auto rows = query(file, sql);
    return rows.empty() ? std::string("<none>") : rows.front().front();
}

// Table and column names here contain dots, as in Справочник.Склады. Without quotes SQLite would
// read the part before the dot as a schema or table, so names go into SQL through this.
std::string q(const std::string& name) {
    return cli::quoteIdentifier(name);
}

// A final line break adds no extra element: "a\nb\n" gives two lines and an empty text gives none.
// The tabular section check relies on this when it takes the number of lines as the number of
// rows.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// What every dump must be: whole and consistent by SQLite's own checks.
void expectSound(const std::string& file) {
    EXPECT_EQ(one(file, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(query(file, "PRAGMA foreign_key_check").empty()) << file;
}

// A base as a user logs into it: no user, else the first of its users (empty passwords).
std::vector<std::string> login(const std::string& dir) {
    // The directory has to stay at index 1, because checkAgainstExport names the base by `who[1]`.
    std::vector<std::string> base{"--infobase", dir};
    if (cli({"--infobase", dir, "catalogs"}).code == 0)
        return base;
    const RunResult users = cli({"--infobase", dir, "users"});
    // The user's name is the text before the first tab, or the whole line if there is none. A user
    // counts as able to log in when `catalogs` succeeds under that name, so users that cannot list
    // the catalogs are passed over.
    for (const auto& line : lines(users.out)) {
        auto with = base;
        with.insert(with.end(), {"--user", line.substr(0, line.find('\t'))});
        auto probe = with;
        probe.push_back("catalogs");
        if (cli(probe).code == 0)
            return with;
    }
    // An empty list means that nobody could log in. The caller must test for it before going on,
    // since checkAgainstExport reads `who[1]` without looking at the size.
    return {};
}

// The base and user come first, then the command with its own options. Every command of one test
// goes through the same `who`, so the dump and the exports it is compared with are made under the
// same login.
RunResult cliAs(const std::vector<std::string>& who, std::vector<std::string> rest) {
    auto args = who;
    args.insert(args.end(), rest.begin(), rest.end());
    return cli(args);
}

// The dump of one base held against `export`: every catalog and tabular section with the
// same rows (GUID and code, leading zeros and all), the numeric columns summing alike,
// references joining to the rows whose presentation they carry. `checked` counts the
// objects compared.
void checkAgainstExport(const std::vector<std::string>& who, const std::string& file,
                        int& checked) {
    // Puts the infobase directory into every failure message below, which matters when many bases
    // are walked in one test. `who` must have at least two elements.
    SCOPED_TRACE(who[1]);
    expectSound(file);
    const RunResult cats = cliAs(who, {"catalogs"});
    EXPECT_EQ(cats.code, 0) << cats.err;
    for (const auto& line : lines(cats.out)) {
        const std::string name = line.substr(0, line.find('\t'));
        const std::string table = "Справочник." + name;
        SCOPED_TRACE(table);
        // A row of _metadata with a NULL column name describes the table as a whole. Exactly one
        // such row without an error must exist. ASSERT leaves just this function, and the catalogs
        // after the failed one are then not compared.
        ASSERT_EQ(one(file, "SELECT count(*) FROM _metadata WHERE \"Таблица\" = " +
                                cli::quoteLiteral(table) +
                                " AND \"Колонка\" IS NULL AND \"Ошибка\" IS NULL"),
                  "1");
        // Rows: GUID and code as export gives them.
        const RunResult exported = cliAs(
            who, {"export", name, "--format", "jsonl", "--fields", "Ссылка,Код,Наименование"});
        ASSERT_EQ(exported.code, 0) << exported.err;
        // Multisets, because neither side promises an order, while a row written twice or lost
        // among equal ones must still show as a difference.
        std::multiset<std::string> expected, got;
        for (const auto& l : lines(exported.out)) {
            const auto j = nlohmann::json::parse(l);
            // A code may be a string or a number in JSON. A string is taken as it is, so 000000029
            // keeps its zeros, and a number is turned into its digits by `dump`, which would put
            // quotes around a string.
            std::string code = j["Код"].is_string() ? j["Код"].get<std::string>() : j["Код"].dump();
            expected.insert(j["Ссылка"].get<std::string>() + "|" + code + "|" +
                            j["Наименование"].get<std::string>());
        }
        // A NULL name in the file counts as the empty string that export gives. The reference and
        // the code get no such allowance: a NULL there stays `<NULL>` and fails the comparison.
        for (const auto& r :
             query(file, "SELECT \"Ссылка\", \"Код\", \"Наименование\" FROM " + q(table)))
            got.insert(r[0] + "|" + r[1] + "|" + (r[2] == "<NULL>" ? "" : r[2]));
        EXPECT_EQ(got, expected);
        // Numeric columns: the same sum as the exported values.
        for (const auto& c :
             query(file, "SELECT \"Колонка\" FROM _metadata WHERE \"Таблица\" = " +
                             cli::quoteLiteral(table) + " AND \"Тип1С\" LIKE 'Число%'")) {
            // One export for each numeric column, asking for that field alone, so each line is an
            // object with a single value to add.
            const RunResult values =
                cliAs(who, {"export", name, "--format", "jsonl", "--fields", c[0]});
            long double sum = 0;
            for (const auto& l : lines(values.out)) {
                const auto j = nlohmann::json::parse(l)[c[0]];
                // JSON Lines carries a number that a double would round as a string, so both forms
                // have to be read. Long double keeps the sum from losing more than the file's own
                // doubles do.
                sum += j.is_string() ? std::stold(j.get<std::string>()) : j.get<long double>();
            }
            // `total` gives 0.0 for a table without rows or with NULLs alone, where `sum` would
            // give NULL, which could not be parsed as a number.
            const std::string total = one(file, "SELECT total(" + q(c[0]) + ") FROM " + q(table));
            // The tolerance grows with the sum, as the error of adding doubles does: it is
            // 0.000001 for a sum of 0 and about 1 for a sum of 1000000.
            EXPECT_NEAR(std::stold(total), sum, 1e-6L * (1 + std::fabs(double(sum)))) << c[0];
        }
        ++checked;
    }
    // Tabular sections: the rows `export --section` gives.
    for (const auto& s : query(file,
                               "SELECT \"Таблица\", \"Имя1С\" FROM _metadata WHERE \"Тип1С\" = "
                               "'ТабличнаяЧасть' AND \"Колонка\" IS NULL AND \"Таблица\" LIKE "
                               "'Справочник.%'")) {
        // Cuts the catalog's name out of the middle by byte lengths. For
        // Справочник.Номенклатура.Штрихкоды the whole is 64 bytes; taking off 18 for the section,
        // 1 for the dot before it and 21 for the prefix leaves the 24 bytes of Номенклатура. The
        // section's own name comes from _metadata, so nothing has to be guessed from the dots.
        const std::string owner =
            s[0].substr(std::string("Справочник.").size(),
                        s[0].size() - s[1].size() - 1 - std::string("Справочник.").size());
        const RunResult rows = cliAs(who, {"export", owner, "--section", s[1]});
        ASSERT_EQ(rows.code, 0) << rows.err;
        // The export is compared by its number of lines, so its default format is taken to be one
        // line for each row, with no heading.
        EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(s[0])),
                  std::to_string(lines(rows.out).size()))
            << s[0];
        ++checked;
    }
    // Every reference to a catalog, in any table (a document's row to its goods, a
    // register's dimension), joins to the element whose name or code it presents.
    for (const auto& ref : query(file,
                                 "SELECT \"Таблица\", \"Колонка\", \"Ссылается\" FROM _metadata "
                                 "WHERE \"Ссылается\" LIKE 'Справочник.%' AND \"Колонка\" <> "
                                 "'Ссылка'")) {
        // Drops the column from the place a reference joins to: Справочник.Склады.Ссылка becomes
        // Справочник.Склады.
        const std::string target = ref[2].substr(0, ref[2].rfind('.'));
        const std::string c = q(ref[1]), p = q(ref[1] + ".Представление");
        // Counts the references that go wrong, so 0 is the good answer. The LEFT JOIN keeps rows
        // whose target is absent, and `IS NOT` compares NULLs as values, where `<>` would yield
        // NULL and let such a row slip out of the count. The code is cast to text because its
        // column may hold numbers, while a presentation is text. Empty references are not counted.
        EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(ref[0]) + " AS s LEFT JOIN " + q(target) +
                                " AS t ON t.\"Ссылка\" = s." + c + " WHERE s." + c +
                                " IS NOT NULL AND (t.\"Ссылка\" IS NULL OR (s." + p +
                                " IS NOT t.\"Наименование\" AND s." + p +
                                " IS NOT CAST(t.\"Код\" AS TEXT)))"),
                  "0")
            << ref[0] << "." << ref[1];
    }
}

// Runs each test against the demo base of the source tree, logged in as one fixed user. `dump`
// writes the file and the test then reads it back. GoogleTest builds a new fixture object for
// every test, so `dir_` starts empty each time, and tests can count the files in it to prove that
// nothing was left beside the dump.
class DumpDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies may take for granted
        // that both SQLite and its command line are there and that `who_` is filled.
        if (!cli::sqliteAvailable())
            GTEST_SKIP() << "this build has no SQLite";
        if (!haveSqlite3())
            GTEST_SKIP() << "no sqlite3 command line (scripts/install-deps.sh installs it)";
        const char* src = std::getenv("TARNEL_SOURCE_DIR");
        if (!src)
            GTEST_SKIP() << "TARNEL_SOURCE_DIR is not set";
        // The path must remain the second element: several tests open files of the demo through
        // `who_[1]`.
        who_ = {"--infobase", (fs::path(src) / "examples" / "demo").string(), "--user",
                "Администратор"};
    }
    RunResult dump(const std::string& file, std::vector<std::string> more = {}) {
        std::vector<std::string> rest{"dump", "--sqlite", file};
        rest.insert(rest.end(), more.begin(), more.end());
        return cliAs(who_, rest);
    }
    std::vector<std::string> who_;
    TempDir dir_{"tarnel-dump"};
};

}  // namespace

TEST_F(DumpDemo, MatchesExport) {
    const std::string file = dir_.file("demo.sqlite");
    const RunResult r = dump(file);
    ASSERT_EQ(r.code, 0) << r.err;
    // The dump goes to the named file alone, so a script that captures standard output gets
    // nothing from it.
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress where standard error is no terminal
    int checked = 0;
    checkAgainstExport(who_, file, checked);
    // Guards against a comparison that passes because it found nothing to compare, as it would if
    // `catalogs` printed no lines.
    EXPECT_GE(checked, 8);
    // Nothing beside the file: no temporary file, no journal.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.dir()), fs::directory_iterator()), 1);
}

// On a terminal (script(1) gives one), each object with its rows as it is done.
TEST_F(DumpDemo, ProgressOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    // The command passes through a shell, so the program's path and each argument stand in single
    // quotes. None of them may contain a single quote itself.
    std::string command = std::string("'") + TARNEL_CLI_PATH + "'";
    for (const auto& a : who_)
        command += " '" + a + "'";
    command += " dump --sqlite '" + dir_.file("demo.sqlite") + "'";
    // `-e` passes on the exit code of the command, without which the check below would see that of
    // script itself. The transcript goes to /dev/null, and the terminal's output, standard error
    // included, arrives in `r.out`.
    const RunResult r = runIn("/usr/bin/env", {"script", "-qec", command, "/dev/null"});
    ASSERT_EQ(r.code, 0) << r.out;
    // A terminal turns each line feed into a carriage return and a line feed, hence the `\r\n`
    // after the row counts.
    for (const char* line : {"Справочник.Номенклатура: 191\r\n",
                             "Документ.РеализацияТоваров: 7\r\n", "Константы: 1\r\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// Documents, registers, constants and enumerations: the rows and sums the demo's own file
// holds, read here from infobase.json itself.
TEST_F(DumpDemo, OtherClassesMatchTheFile) {
    const std::string file = dir_.file("demo.sqlite");
    const RunResult r = dump(file);
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(fs::path(who_[1]) / "infobase.json");
    const auto base = nlohmann::json::parse(in);
    // Numbers are kept as strings in the demo's JSON, and a row without the field adds nothing, as
    // NULL adds nothing to `total` on the other side.
    auto sumOf = [](const nlohmann::json& rows, const char* field) {
        long double sum = 0;
        for (const auto& row : rows)
            if (row.contains(field))
                sum += std::stold(row[field].get<std::string>());
        return sum;
    };
    auto near = [&](const std::string& sql, long double expected) {
        EXPECT_NEAR(std::stold(one(file, sql)), expected, 1e-6L) << sql;
    };
    int documents = 0;
    for (const auto& d : base["documents"]) {
        const std::string table = "Документ." + d["name"].get<std::string>();
        EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(table)), std::to_string(d["items"].size()));
        // Counts the rows over all documents of one kind, since the file keeps them in one table.
        // `base` is const, so looking up a missing key cannot create it: a demo document that has
        // tabular sections at all must have Товары among them.
        std::size_t rows = 0;
        nlohmann::json all = nlohmann::json::array();
        for (const auto& item : d["items"])
            if (item.contains("tabularSections"))
                for (const auto& row : item["tabularSections"]["Товары"]) {
                    ++rows;
                    all.push_back(row);
                }
        EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(table + ".Товары")), std::to_string(rows));
        near("SELECT total(\"Сумма\") FROM " + q(table + ".Товары"), sumOf(all, "Сумма"));
        // Each row belongs to its document.
        EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(table + ".Товары") + " AS r JOIN " +
                                q(table) + " AS d ON d.\"Ссылка\" = r.\"Ссылка\""),
                  std::to_string(rows));
        ++documents;
    }
    // Like the count of compared objects in the first test, this fails if the loop had little or
    // nothing to walk.
    EXPECT_GE(documents, 2);
    for (const char* kind : {"informationRegisters", "accumulationRegisters"})
        for (const auto& g : base[kind]) {
            // The first letter of the key chooses the prefix: `i` for information registers,
            // otherwise accumulation registers.
            const std::string table =
                std::string(kind[0] == 'i' ? "РегистрСведений." : "РегистрНакопления.") +
                g["name"].get<std::string>();
            EXPECT_EQ(one(file, "SELECT count(*) FROM " + q(table)),
                      std::to_string(g["records"].size()));
            // The fields of a record lie one level down, under "values", so they are lifted into
            // an array of the shape `sumOf` takes. Just the first resource of each register is
            // summed.
            nlohmann::json values = nlohmann::json::array();
            for (const auto& rec : g["records"])
                values.push_back(rec["values"]);
            const std::string resource = g["resources"][0]["name"];
            near("SELECT total(" + q(resource) + ") FROM " + q(table),
                 sumOf(values, resource.c_str()));
        }
    // A recorder joins to its document, whose presentation it carries.
    EXPECT_EQ(
        one(file,
            "SELECT count(*) FROM \"РегистрНакопления.ТоварыНаСкладах\" AS m WHERE "
            "m.\"Регистратор.Тип\" NOT LIKE 'Документ.%' OR NOT EXISTS (SELECT 1 FROM "
            "\"Документ.ПоступлениеТоваров\" AS p WHERE p.\"Ссылка\" = m.\"Регистратор\" UNION "
            "ALL SELECT 1 FROM \"Документ.РеализацияТоваров\" AS s WHERE s.\"Ссылка\" = "
            "m.\"Регистратор\")"),
        "0");
    // All constants share one table with one row, each constant being a column of it.
    EXPECT_EQ(one(file, "SELECT count(*) FROM \"Константы\""), "1");
    for (const auto& c : base["constants"]) {
        // `rfind(..., 0) == 0` asks whether the type begins with Строка. Constants of other types
        // are passed over, because their text in the JSON need not be the form the dump stores.
        if (c["value"].is_string() && c["type"].get<std::string>().rfind("Строка", 0) == 0) {
            EXPECT_EQ(one(file, "SELECT " + q(c["name"]) + " FROM \"Константы\""),
                      c["value"].get<std::string>());
        }
    }
    for (const auto& e : base["enums"])
        EXPECT_EQ(
            one(file, "SELECT count(*) FROM " + q("Перечисление." + e["name"].get<std::string>())),
            std::to_string(e["values"].size()));
}

// The values as typed as 1C holds them, and the joins a user writes right after.
TEST_F(DumpDemo, TypedValuesAndJoins) {
    const std::string file = dir_.file("demo.sqlite");
    // An object may be named with its class, as the enumeration is here, or by its bare name, as
    // the two catalogs are. One case below checks that these three, the tabular section of the
    // first and _metadata are the only tables.
    ASSERT_EQ(dump(file, {"--objects", "Номенклатура,Перечисление.ВидыНоменклатуры,Склады"}).code,
              0);
    expectSound(file);
    const std::string t = q("Справочник.Номенклатура");
    struct Case {
        const char* what;
        std::string sql, expected;
    };
    // Each query must come down to one value, because `one` looks no further than the first field.
    // Several values are joined with `||`, which gives NULL if any part is NULL, so a missing part
    // shows up as `<NULL>` instead of passing. Rows are picked by code or name, so these cases
    // depend on the demo's contents.
    const std::vector<Case> cases = {
        {"code keeps its zeros, as text",
         "SELECT \"Код\" || ' ' || typeof(\"Код\") FROM " + t +
             " WHERE \"Наименование\" = 'Анкер 8х60'",
         "000000029 text"},
        {"a price with kopecks is a REAL",
         "SELECT typeof(\"Цена\") || ' ' || \"Цена\" FROM " + t + " WHERE \"Код\" = '000000029'",
         "real 1838.99"},
        {"a whole price is a REAL too, its column being Число(15,2)",
         "SELECT typeof(\"Цена\") || ' ' || \"Цена\" FROM " + t + " WHERE \"Код\" = '000000034'",
         "real 7571.0"},
        {"the column declared by the type's digits",
         "SELECT type FROM pragma_table_info('Справочник.Номенклатура') WHERE name = 'Цена'",
         "REAL"},
        {"dates ISO 8601", "SELECT \"ДатаПоступления\" FROM " + t + " WHERE \"Код\" = '000000034'",
         "2012-11-12T00:00:00"},
        {"booleans 0/1",
         "SELECT group_concat(DISTINCT \"ЭтоГруппа\") FROM (SELECT \"ЭтоГруппа\" FROM " + t +
             " ORDER BY 1)",
         "0,1"},
        {"an enumeration joins on its value's name",
         "SELECT e.\"Синоним\" FROM " + t + " AS n JOIN " + q("Перечисление.ВидыНоменклатуры") +
             " AS e ON e.\"Имя\" = n.\"ВидНоменклатуры\" WHERE n.\"Код\" = '000000034'",
         "Товар"},
        {"a reference joins to its catalog's row",
         "SELECT s.\"Наименование\" = n.\"ОсновнойСклад.Представление\" FROM " + t + " AS n JOIN " +
             q("Справочник.Склады") +
             " AS s ON s.\"Ссылка\" = n.\"ОсновнойСклад\" WHERE n.\"Код\" = "
             "'000000029'",
         "1"},
        {"a composite holding a string",
         "SELECT \"Размещение.Тип\" || ' ' || \"Размещение\" FROM " + t +
             " WHERE \"Код\" = '000000031'",
         "Строка Стеллаж 3, полка 5"},
        {"a composite holding a reference, its type told",
         "SELECT \"Размещение.Тип\" || ' ' || \"Размещение.Представление\" FROM " + t +
             " WHERE \"Код\" = '000000029'",
         "Справочник.Склады Розничный магазин"},
        {"the parent is the group",
         "SELECT p.\"Наименование\" FROM " + t + " AS n JOIN " + t +
             " AS p ON p.\"Ссылка\" = n.\"Родитель\" WHERE n.\"Код\" = "
             "'000000029'",
         "Крепеж"},
        {"only the objects asked for",
         "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type = 'table' "
         "ORDER BY name)",
         "_metadata,Перечисление.ВидыНоменклатуры,Справочник.Номенклатура,Справочник.Номенклатура."
         "Штрихкоды,Справочник.Склады"},
        {"_metadata tells the storage of a number",
         "SELECT \"ХранениеЧисел\" FROM _metadata WHERE \"Таблица\" = 'Справочник.Номенклатура' "
         "AND "
         "\"Колонка\" = 'Цена'",
         "REAL"},
        {"_metadata tells the digits",
         "SELECT \"Тип1С\" || ' ' || \"ТипSQLite\" FROM _metadata WHERE \"Таблица\" = "
         "'Справочник.Номенклатура' AND \"Колонка\" = 'Цена'",
         "Число(15,2) REAL"},
        {"_metadata tells where a reference joins",
         "SELECT \"Ссылается\" FROM _metadata WHERE \"Таблица\" = 'Справочник.Номенклатура' AND "
         "\"Колонка\" = 'ОсновнойСклад'",
         "Справочник.Склады.Ссылка"},
        {"indexes on the reference and the parent",
         "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type = 'index' "
         "AND "
         "tbl_name = 'Справочник.Номенклатура' ORDER BY name)",
         "Справочник.Номенклатура.Родитель,Справочник.Номенклатура.Ссылка"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(file, c.sql), c.expected) << c.what;
}

// Documents keyed by the GUID the server answers: their rows and the register records
// join to them on it, and _metadata says the key is the GUID.
TEST_F(DumpDemo, DocumentsKeyedByGuid) {
    const std::string file = dir_.file("demo.sqlite");
    // Both kinds of recorder are dumped together with the registers, so every record of the stock
    // register has its document in the same file and the joins below can be complete.
    ASSERT_EQ(dump(file, {"--objects",
                          "Документ.РеализацияТоваров,Документ.ПоступлениеТоваров,"
                          "РегистрНакопления.ТоварыНаСкладах,РегистрНакопления.Продажи"})
                  .code,
              0);
    expectSound(file);
    const std::string sales = q("Документ.РеализацияТоваров");
    const std::string rows = q("Документ.РеализацияТоваров.Товары");
    const std::string stock = q("РегистрНакопления.ТоварыНаСкладах");
    // The presentation a document reference shows: "<синоним> <номер> от <дата>".
    const std::string shown =
        "d.\"Номер\" || ' от ' || substr(d.\"Дата\", 9, 2) || '.' || substr(d.\"Дата\", 6, 2) || "
        "'.' || substr(d.\"Дата\", 1, 4) || ' ' || substr(d.\"Дата\", 12)";
    struct Case {
        const char* what;
        std::string sql, expected;
    };
    // `shown` rebuilds a presentation from the ISO date, with `substr` counting from 1:
    // 2012-03-05T14:07:00 gives 05, 03 and 2012, then 14:07:00 from position 12, so 05.03.2012
    // 14:07:00. The recorder case compares two IS NULL results, which differ when exactly one of
    // the two documents was found. In the last case the part before the first `=` is empty, since
    // that row describes the table itself.
    const std::vector<Case> cases = {
        {"a document's key is no presentation",
         "SELECT count(*) FROM " + sales + " WHERE \"Ссылка\" LIKE '% от %' OR \"Ссылка\" IS NULL",
         "0"},
        {"every row joins to its document",
         "SELECT count(*) = (SELECT count(*) FROM " + rows + ") FROM " + rows + " AS r JOIN " +
             sales + " AS d ON d.\"Ссылка\" = r.\"Ссылка\"",
         "1"},
        {"every document's rows are found",
         "SELECT count(DISTINCT r.\"Ссылка\") = (SELECT count(*) FROM " + sales + ") FROM " + rows +
             " AS r",
         "1"},
        {"every record joins to its recorder, the presentation the document's",
         "SELECT count(*) = (SELECT count(*) FROM " + stock + ") FROM " + stock +
             " AS m LEFT JOIN " + sales + " AS d ON d.\"Ссылка\" = m.\"Регистратор\" LEFT JOIN " +
             q("Документ.ПоступлениеТоваров") +
             " AS p ON p.\"Ссылка\" = m.\"Регистратор\" WHERE (d.\"Ссылка\" IS NULL) <> "
             "(p.\"Ссылка\" IS NULL)",
         "1"},
        {"a sale's records show the sale",
         "SELECT count(*) FROM " + stock + " AS m JOIN " + sales +
             " AS d ON d.\"Ссылка\" = m.\"Регистратор\" WHERE m.\"Регистратор.Тип\" <> "
             "'Документ.РеализацияТоваров' OR m.\"Регистратор.Представление\" <> 'Реализация "
             "товаров ' || " +
             shown,
         "0"},
        {"and there are such records",
         "SELECT count(*) > 0 FROM " + stock + " AS m JOIN " + sales +
             " AS d ON d.\"Ссылка\" = m.\"Регистратор\"",
         "1"},
        {"_metadata says the key is the GUID",
         "SELECT group_concat(coalesce(\"Колонка\", '') || '=' || \"Ключ\", ',') FROM _metadata "
         "WHERE \"Таблица\" = 'Документ.РеализацияТоваров' AND \"Ключ\" IS NOT NULL",
         "=УникальныйИдентификатор,Ссылка=УникальныйИдентификатор"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(file, c.sql), c.expected) << c.what;
}

// A composite that allows an enumeration and a catalog: the enumeration value, which has
// a GUID too, is still keyed by its name and typed as its enumeration, so that it joins.
TEST(DumpComposite, AnEnumerationValueJoinsByName) {
    if (!cli::sqliteAvailable() || !haveSqlite3())
        GTEST_SKIP() << "no SQLite or no sqlite3 command line (scripts/install-deps.sh)";
    TempDir dir("tarnel-dump-enum");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the program opens it. The two elements hold one value of each allowed type, and the
    // base has no users, so no login is given.
    std::ofstream(dir.file("infobase.json")) << R"J({
  "enums": [{"name": "Виды", "values": [{"name": "Товар"}, {"name": "Услуга"}]}],
  "catalogs": [
    {"name": "Склады", "elements": [{"ref": "s1", "code": "1", "description": "Основной"}]},
    {"name": "Позиции",
     "attributes": [{"name": "Что", "type": ["ПеречислениеСсылка.Виды", "СправочникСсылка.Склады"]}],
     "elements": [
       {"ref": "p1", "code": "1", "description": "а",
        "attributes": {"Что": {"type": "ПеречислениеСсылка.Виды", "value": "Услуга"}}},
       {"ref": "p2", "code": "2", "description": "б",
        "attributes": {"Что": {"type": "СправочникСсылка.Склады", "value": "s1"}}}]}]})J";
    const std::string file = dir.file("out.sqlite");
    const RunResult r = cliAs({"--infobase", dir.path()}, {"dump", "--sqlite", file});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string t = q("Справочник.Позиции");
    // The key is the value's name, Услуга, and the type column names the enumeration. Together
    // they say which enumeration table to join and on what.
    EXPECT_EQ(one(file, "SELECT \"Что\" || ' ' || \"Что.Тип\" FROM " + t +
                            " WHERE \"Наименование\" = 'а'"),
              "Услуга Перечисление.Виды");
    EXPECT_EQ(one(file, "SELECT \"Что.Тип\" || ' ' || \"Что.Представление\" FROM " + t +
                            " WHERE \"Наименование\" = 'б'"),
              "Справочник.Склады Основной");
}

TEST_F(DumpDemo, RefusesWhatItCannotDo) {
    const std::string old = dir_.file("old.sqlite");
    // Stands in for a file the user already has. It is no SQLite database on purpose: the
    // comparison of its bytes at the end shows that no refusal touched it.
    std::ofstream(old) << "old bytes";
    // The expected codes fall into two groups: 2 where the command line itself is wrong, and 1
    // where the arguments are well formed but the object or the target file cannot be used. The
    // message needs to contain just the given part.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {"no --sqlite", {"dump"}, 2, "dump требует --sqlite FILE"},
        {"export options",
         {"dump", "--sqlite", old, "--csv"},
         2,
         "параметры выгрузки не относятся к команде dump"},
        {"dump options to export", {"export", "Склады", "--keep-going"}, 2, "только к dump"},
        {"an object that is not there",
         {"dump", "--sqlite", old, "--objects", "Номенклатуры"},
         1,
         "нет объекта \"Номенклатуры\"; ближайшие: Справочник.Номенклатура"},
        {"a folder", {"dump", "--sqlite", dir_.path()}, 1, "не удалось открыть"},
        {"a device", {"dump", "--sqlite", "/dev/null"}, 1, "только в обычный файл"},
        {"the infobase's own file",
         {"dump", "--sqlite", who_[1] + "/infobase.json"},
         1,
         "принадлежит самой информационной базе"},
    };
    for (const auto& c : cases) {
        const RunResult r = cliAs(who_, c.args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_EQ(slurp(old), "old bytes");
    // The old file must be the only entry, so a refused dump leaves no temporary file either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.dir()), fs::directory_iterator()), 1);
}

// Every real infobase of the shared folders that opens: the dump is whole and sound, and
// each catalog and tabular section equals its export.
TEST(DumpRealInfobases, EveryBaseMatchesExport) {
    if (!cli::sqliteAvailable() || !haveSqlite3())
        GTEST_SKIP() << "no SQLite here";
    int bases = 0;
    // Either variable may be unset. This is printed and not treated as a failure, so the test also
    // passes on a machine without real infobases.
    for (const char* variable : {"TARNEL_TEST_INFOBASES", "TARNEL_TEST_INFOBASES_EXTRA"}) {
        const char* root = std::getenv(variable);
        if (!root) {
            std::printf("%s is not set\n", variable);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(root)) {
            if (!fs::exists(entry.path() / "1Cv8.1CD"))
                continue;
            const auto who = login(entry.path().string());
            if (who.empty())
                continue;  // a base the reader refuses, tested elsewhere
            // Made anew inside the loop, so each base gets an empty directory and no dump can be
            // taken for that of the base before it.
            TempDir dir("tarnel-dump-real");
            const std::string file = dir.file("base.sqlite");
            const RunResult r = cliAs(who, {"dump", "--sqlite", file, "--keep-going"});
            // Classes a store cannot read yet are named and left empty; the rest is whole.
            ASSERT_TRUE(r.code == 0 || r.code == 1) << entry.path() << ": " << r.err;
            ASSERT_TRUE(fs::exists(file)) << entry.path() << ": " << r.err;
            // With `--keep-going` a partial dump may exit with 1, but then each line of standard
            // error has to say what was not dumped. A line of another kind, such as a crash
            // message, fails here.
            for (const auto& l : lines(r.err))
                EXPECT_NE(l.find(" не выгружен "), std::string::npos) << l;
            int checked = 0;
            checkAgainstExport(who, file, checked);
            ++bases;
        }
    }
    // A run that found no base passes as well, so this number is what tells whether anything was
    // compared.
    std::printf("%d bases dumped\n", bases);
}

namespace {

// A catalog of `elements` elements with a numeric attribute, as a JSON infobase in `dir`.
void writeBase(const fs::path& dir, int elements) {
    // The raw strings need the delimiter `j`, because the type Число(15,2) is followed by a quote,
    // and a bracket with a quote would end a plain raw string.
    std::ofstream f(dir / "infobase.json", std::ios::binary);
    f << R"j({"configuration": {"name": "Т"}, "catalogs": [{"name": "Товары", )j"
      << R"j("descriptionLength": 100, "attributes": [{"name": "Цена", "type": "Число(15,2)"}], )j"
      << R"j("elements": [)j";
    // References count from r0 and codes from 1, so element 1 is r1 with code 2 and price 1.5. The
    // comma goes before each element but the first, as JSON allows none after the last.
    for (int i = 0; i < elements; ++i)
        f << (i ? "," : "") << R"j({"ref": "r)j" << i << R"j(", "code": ")j" << i + 1
          << R"j(", "description": "Товар с описанием подлиннее )j" << i
          << R"j(", "attributes": {"Цена": ")j" << i << R"j(.5"}})j";
    f << "]}]}";
}

// A directory iterator leaves out `.` and `..`, and a set makes the comparison independent of the
// order in which the system lists the names.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// Root alone is not enough, as a container may still refuse a new mount namespace, so the real
// command is tried on `true`.
bool canUnshare() {
    return ::geteuid() == 0 &&
           std::system("unshare -m --propagation private true 2>/dev/null") == 0;
}

}  // namespace

// Ctrl-C in the middle of the rows: exit 130, the old file as it was, nothing beside it.
TEST(DumpInterrupted, LeavesTheOldFile) {
    if (!cli::sqliteAvailable())
        GTEST_SKIP() << "this build has no SQLite";
    // The infobase and the error log live apart from the target. In `out` there is then just the
    // old file, and a second name can come from nothing but the dump.
    TempDir base("tarnel-dump-big"), out("tarnel-dump-out");
    // Large enough for the dump to be still writing rows when the loop below notices the temporary
    // file.
    writeBase(base.dir(), 400000);
    const std::string target = out.file("base.sqlite");
    std::ofstream(target) << "old bytes";
    const std::string err = base.file("err");
    // Forked by hand, since the test must know the process while it runs in order to signal it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard error goes to a file that can be read after the end. `_exit` is reached if the
        // program could not be started, and leaves without running the test program's own exit
        // handlers in the child.
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(e, 2);
        ::execl(TARNEL_CLI_PATH, TARNEL_CLI_PATH, "--infobase", base.path().c_str(), "dump",
                "--sqlite", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The temporary file beside the target appears once the rows are being written.
    bool writing = false, ended = false;
    int status = 0;
    // `waitpid` with WNOHANG returns 0 while the child runs and its pid once it has ended.
    // Watching both conditions keeps the loop from turning forever if the dump fails or finishes
    // early.
    while (!writing && !ended) {
        writing = namesIn(out.dir()).size() > 1;
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must stand before the signal: an ended child has already been collected by `waitpid`, and
    // its number could by then belong to another process.
    ASSERT_FALSE(ended) << "the dump ended before it could be interrupted: " << slurp(err);
    ::kill(pid, SIGINT);
    ::waitpid(pid, &status, 0);
    // Tells a program that caught the signal and exited by itself from one the signal killed.
    // WEXITSTATUS has a meaning only in the first case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << slurp(err);
    EXPECT_NE(slurp(err).find("прервано"), std::string::npos) << slurp(err);
    EXPECT_EQ(slurp(target), "old bytes");
    EXPECT_EQ(namesIn(out.dir()), std::set<std::string>{"base.sqlite"});
}

// Out of disk (a small tmpfs in a mount namespace of its own): exit 1 naming the cause,
// the old file as it was, no temporary file or journal left.
TEST(DumpOutOfDisk, LeavesTheOldFile) {
    if (!cli::sqliteAvailable())
        GTEST_SKIP() << "this build has no SQLite";
    if (!canUnshare())
        GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";
    TempDir base("tarnel-dump-full"), mount("tarnel-dump-mnt");
    // The descriptions alone outgrow the small disk: the fixed text is 52 bytes in UTF-8, which
    // times 30000 makes 1560000, against 1048576 bytes of tmpfs.
    writeBase(base.dir(), 30000);
    const std::string cli = TARNEL_CLI_PATH;
    // The mount vanishes with its namespace, so everything the test wants to see is written to the
    // base directory on the ordinary disk, which also has room when the tmpfs is full. `cd`
    // follows the mount, as the old file and the dump must lie on the new file system. A failed
    // mount ends the script with 99.
    std::ofstream(base.dir() / "script")
        << "mount -t tmpfs -o size=1m tarnel-full '" << mount.path() << "' || exit 99\n"
        << "cd '" << mount.path() << "'\n"
        << "printf 'old bytes' > base.sqlite\n"
        << "'" << cli << "' --infobase '" << base.path() << "' dump --sqlite base.sqlite 2>'"
        << base.path() << "/err'\n"
        << "echo $? > '" << base.path() << "/code'\n"
        << "cat base.sqlite > '" << base.path() << "/after'\n"
        << "ls -a > '" << base.path() << "/names'\n";
    // This is the script's own result, that of its last command. The dump's exit code is expected
    // to be 1, and is therefore kept apart in the `code` file.
    ASSERT_EQ(
        std::system(("unshare -m --propagation private sh '" + base.path() + "/script'").c_str()),
        0);
    EXPECT_EQ(slurp(base.dir() / "code"), "1\n") << slurp(base.dir() / "err");
    EXPECT_NE(slurp(base.dir() / "err").find("нет места на устройстве"), std::string::npos)
        << slurp(base.dir() / "err");
    EXPECT_EQ(slurp(base.dir() / "after"), "old bytes");
    // `ls -a` also lists names that begin with a dot, so a hidden temporary file would show.
    EXPECT_EQ(slurp(base.dir() / "names"), ".\n..\nbase.sqlite\n");
}
