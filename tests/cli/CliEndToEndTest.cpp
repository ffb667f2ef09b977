#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "cli/Options.h"
#include "enterprise/store/Sha1.h"
#include "tests/support/DemoInfobase.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::RunResult;
using testsupport::slurp;

// Binary mode keeps "\r\n" and non-ASCII bytes exactly as given. The stream closes on return, so
// the program started next sees the whole file.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

fs::path scratch() {
    return testsupport::scratchDir("tarnel-cli");
}

// Runs tarnel-cli with `args`, `input` on its standard input.
Result run(const std::vector<std::string>& args, const std::string& input = "") {
    return testsupport::runInScratch(TARNEL_CLI_PATH, args, "tarnel-cli", input);
}

// Splits at '\n' only. The '\r' of a CSV line stays at its end, and a final newline adds no empty
// line: "a\r\n" gives the single line "a\r".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        v.push_back(l);
    return v;
}

class Demo : public testsupport::DemoInfobaseTest {
protected:
    Result cli(const std::vector<std::string>& rest, const std::string& input = "") {
        return run(demoArgs(rest), input);
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(Demo, Catalogs) {
    const Result r = cli({"catalogs"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "Номенклатура\tНоменклатура");
    // The newlines on both sides make this match a whole line and not a part of a longer one.
    EXPECT_TRUE(contains(r.out, "\nЕдиницыИзмерения\tЕдиницы измерения\n"));
    EXPECT_TRUE(r.err.empty());
}

TEST_F(Demo, Structure) {
    const Result r = cli({"structure", "Номенклатура"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto l = lines(r.out);
    ASSERT_GE(l.size(), 5u);
    // The columns are level, kind, name, type and the checked flag. The fixed rows have an empty
    // type, which leaves two tabs in a row before the flag.
    EXPECT_EQ(l[0], "0\t0\tКод\t\t1");
    EXPECT_EQ(l[1], "0\t0\tНаименование\t\t1");
    EXPECT_EQ(l[2], "0\t0\tРодитель\t\t1");
    EXPECT_TRUE(contains(r.out, "0\t3\tВидНоменклатуры\tПеречисление.ВидыНоменклатуры\t0\n"));
    EXPECT_TRUE(contains(r.out, "0\t1\tОсновнойСклад\tСправочник.Склады\t0\n"));
    // One string covers both lines, so the column has to follow its section directly, at level 1.
    EXPECT_TRUE(
        contains(r.out, "0\t2\tШтрихкоды\tТабличная Часть\t0\n1\t0\tШтрихкод\tСтрока\t0\n"));
}

// A catalog owned by a chart of characteristic types: its owner row, and the owner's
// description in the export.
TEST_F(Demo, OwnedByAChartOfCharacteristicTypes) {
    const Result structure = cli({"structure", "ЗначенияСвойств"});
    ASSERT_EQ(structure.code, 0) << structure.err;
    EXPECT_TRUE(contains(structure.out, "0\t4\tВладелец\t\t0\n")) << structure.out;
    const Result r = cli({"export", "ЗначенияСвойств", "--fields", "Наименование,Владелец"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The owner fills one field, its description, whereas a parent fills two, code and
    // description.
    EXPECT_TRUE(contains(r.out, "Красный\tЦвет\t\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "XL\tРазмер\t\n")) << r.out;
}

TEST_F(Demo, Tree) {
    const Result r = cli({"tree", "Номенклатура"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto l = lines(r.out);
    // The same catalog exported with one short field gives one line per element, which serves as
    // the expected number of nodes.
    const auto exported = lines(cli({"export", "Номенклатура", "--fields", "Код"}).out);
    EXPECT_EQ(l.size(), exported.size());  // one node per element
    EXPECT_TRUE(contains(r.out, "6 000000001 Материалы\n  6 000000002 Крепеж\n    5 "));
    std::size_t prevDepth = 0;
    for (const auto& line : l) {
        const std::size_t indent = line.find_first_not_of(' ');
        ASSERT_EQ(indent % 2, 0u) << line;
        // Depth may grow by one level per line at most, but may drop by any number: after depth 1,
        // depth 2 is accepted and depth 3 is not. Together with the even indent this proves that
        // no level is skipped on the way down.
        ASSERT_LE(indent / 2, prevDepth + 1) << line;
        ASSERT_TRUE(line.compare(indent, 2, "5 ") == 0 || line.compare(indent, 2, "6 ") == 0)
            << line;
        prevDepth = indent / 2;
    }
}

TEST_F(Demo, ExportAsTheWindowShowsIt) {
    const Result r = cli({"export", "Номенклатура"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Code, description, the parent's code and description, each followed by a tab; the
    // separator inside a description is written unchanged.
    EXPECT_TRUE(contains(r.out, "\n000000013\tБолт М8; оцинкованный\t000000002\tКрепеж\t\n"));
    // An element at the top level keeps its parent fields as empty texts, so its line has as many
    // tabs as the others.
    EXPECT_TRUE(contains(r.out, "000000001\tМатериалы\t\t\t\n"));
    for (const auto& line : lines(r.out)) {
        // Four fields, each followed by its separator, give four tabs and a tab at the end. This
        // also requires that no value in the demo data contains a tab.
        ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
        ASSERT_EQ(line.back(), '\t');
    }
    const Result typed =
        cli({"export", "Номенклатура", "--fields", "Наименование,Цена", "--separator", "|"});
    ASSERT_EQ(typed.code, 0) << typed.err;
    EXPECT_TRUE(contains(typed.out, "\nБолт М8; оцинкованный|"));
    const Result none = cli({"export", "Валюты", "--fields", ""});
    ASSERT_EQ(none.code, 0);
    // With an empty field list each element still gives its line end. The expected text is
    // therefore a run of newlines, as long as the ordinary export has lines.
    EXPECT_EQ(none.out, std::string(lines(cli({"export", "Валюты"}).out).size(), '\n'));
}

TEST_F(Demo, ExportCsvQuotesWhatNeedsIt) {
    const Result r = cli({"export", "Номенклатура", "--csv", "--header", "--fields",
                          "Код,Наименование,Родитель", "--bom"});
    ASSERT_EQ(r.code, 0) << r.err;
    // rfind with position 0 only tests for a prefix, so the byte order mark has to be the very
    // first output. In the header the single field Родитель becomes two columns, matching the two
    // values that it fills.
    EXPECT_EQ(r.out.rfind("\xEF\xBB\xBFКод;Наименование;Родитель.Код;Родитель.Наименование\r\n", 0),
              0u);
    // A value containing the separator is quoted, its neighbours are not. Unlike in the plain text
    // export, no separator follows the last field.
    EXPECT_TRUE(contains(r.out, "\r\n000000013;\"Болт М8; оцинкованный\";000000002;Крепеж\r\n"));
    // Quotes inside a value are doubled, and the value as a whole is put in quotes.
    EXPECT_TRUE(contains(r.out, ";\"Краска \"\"Снежка\"\" белая\";"));
    EXPECT_TRUE(contains(r.out, "\r\n000000001;Материалы;;\r\n"));
}

TEST_F(Demo, Errors) {
    Result r = cli({"export", "Номенклатура", "--fields", "Код,Нет"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "\"Нет\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "Код, Наименование, Родитель, Артикул")) << r.err;
    // A tabular section's column is no field of the element: say whose it is.
    r = cli({"export", "Номенклатура", "--fields", "Код,Штрихкод"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "\"Штрихкод\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "табличной части \"Штрихкоды\"")) << r.err;
    EXPECT_FALSE(contains(r.err, "Штрихкоды, Штрихкод")) << r.err;

    r = cli({"structure", "НетТакого"});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());

    r = run({"--infobase", demo_, "--user", "Бухгалтер", "--password-stdin", "catalogs"},
            "wrong\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Идентификация пользователя не выполнена")) << r.err;
    r = cli({"--password-stdin", "catalogs"}, "\n");
    EXPECT_EQ(r.code, 0) << r.err;
    const fs::path dir = scratch();
    spit(dir / "pw", "wrong\r\nsecond line\n");
    r = run({"--infobase", demo_, "--user", "Бухгалтер", "--password-file", (dir / "pw").string(),
             "catalogs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Неправильное имя или пароль пользователя")) << r.err;
    spit(dir / "pw", "\r\n");
    r = cli({"--password-file", (dir / "pw").string(), "catalogs"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = cli({"--password-file", (dir / "missing").string(), "catalogs"});
    EXPECT_EQ(r.code, 1);
    r = cli({"export", "Валюты", "--output", (dir / "no" / "such" / "dir.txt").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "dir.txt")) << r.err;
    fs::remove_all(dir);

    r = run({"--infobase", demo_, "bogus"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "использование:"));
    r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(contains(r.out, "--password-file"));
}

// The ProgID picks the server: the built-in one answers to its own in any case, another
// one is unknown here (no COM) and says so.
TEST_F(Demo, ServerByProgId) {
    const Result builtIn = cli({"catalogs"});
    Result r = cli({"catalogs", "--server", "v82.application"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, builtIn.out);
    r = cli({"--server", "V83.Application", "catalogs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tarnel-cli: информационная база " + demo_ + ": Класс не зарегистрирован\n");
    EXPECT_TRUE(r.out.empty());
}

// A small infobase of our own with a character that Windows-1251 lacks.
TEST(CliOutput, Windows1251RefusalLeavesTheExistingFile) {
    const fs::path dir = scratch();
    spit(dir / "infobase.json", R"({"configuration": {"name": "Т"},
      "catalogs": [{"name": "Т", "elements": [
        {"ref": "a", "code": "1", "description": "Ёлка"},
        {"ref": "b", "code": "2", "description": "Снеговик ☃"}]}]})");
    const fs::path target = dir / "out.txt";
    spit(target, "old\n");
    const std::vector<std::string> base = {"--infobase", dir.string(), "export",
                                           "Т",          "--output",   target.string()};
    auto with = [&](std::vector<std::string> more) {
        auto a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    Result r = run(with({"--encoding", "windows-1251"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "\"Снеговик ☃\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "поле \"Наименование\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "U+2603")) << r.err;
    EXPECT_EQ(slurp(target), "old\n");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary file left behind

    r = run(with({"--encoding", "windows-1251", "--fields", "Код"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(target), "1\t\n2\t\n");
    r = run(with({}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(target), "1\tЁлка\t\n2\tСнеговик ☃\t\n");
    fs::remove_all(dir);
}

// PicLib keeps its pictures in a value storage: jsonl's base64 (read by a JSON parser) is
// 1C's stored form, 02 01, 16 bytes, then deflate whose inflated value carries a PNG; the
// dump's BLOB (read by sqlite3) holds the same bytes.
TEST(CliRealInfobases, ValueStorageBytes) {
    const char* root = std::getenv("TARNEL_TEST_INFOBASES");
    if (!root)
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set";
    const std::string base = (fs::path(root) / "Merholg__1CProgrammer" / "PicLib").string();
    if (!fs::exists(fs::path(base) / "1Cv8.1CD"))
        GTEST_SKIP() << "no PicLib";
    const std::string header(
        "\x02\x01\x53\x4B\x6F\xF4\x88\x8D\xC1\x4E\xA0\xD5\xEB\xB6\xBD\xA0\xA7\x0D", 18);
    const Result r = run({"--infobase", base, "export", "Справочник.Картинки", "--format", "jsonl",
                          "--values", "raw", "--fields", "Код,ДанныеФайла"});
    ASSERT_EQ(r.code, 0) << r.err;
    int pictures = 0;
    std::size_t total = 0;
    for (const auto& line : lines(r.out)) {
        const auto j = nlohmann::json::parse(line)["ДанныеФайла"];
        ASSERT_EQ(j["type"], "ХранилищеЗначения") << line.substr(0, 200);
        std::string bytes;
        ASSERT_TRUE(enterprise::base64Decode(j["base64"].get<std::string>(), bytes));
        ASSERT_EQ(bytes.substr(0, 18), header);
        total += bytes.size();
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
        std::string value(bytes.size() * 4 + 1024, '\0');
        z.next_in = reinterpret_cast<Bytef*>(bytes.data() + 18);
        z.avail_in = static_cast<uInt>(bytes.size() - 18);
        z.next_out = reinterpret_cast<Bytef*>(value.data());
        z.avail_out = static_cast<uInt>(value.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << line.substr(0, 200);
        value.resize(z.total_out);
        inflateEnd(&z);
        pictures += value.find("\x89PNG\r\n\x1A\n") != std::string::npos;
    }
    EXPECT_EQ(pictures, 130);
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no sqlite3 command line (scripts/install-deps.sh installs it)";
    const fs::path dir = scratch();
    const std::string file = (dir / "piclib.sqlite").string();
    const Result d =
        run({"--infobase", base, "dump", "--sqlite", file, "--objects", "Справочник.Картинки"});
    ASSERT_EQ(d.code, 0) << d.err;
    const Result q = testsupport::runProgram(
        "/usr/bin/env",
        {"sqlite3", "-batch", file,
         "SELECT count(*) || ' ' || sum(length(\"ДанныеФайла\")) FROM \"Справочник.Картинки\" "
         "WHERE typeof(\"ДанныеФайла\") = 'blob' AND hex(substr(\"ДанныеФайла\", 1, 18)) = "
         "'0201534B6FF4888DC14EA0D5EBB6BDA0A70D'"},
        dir);
    EXPECT_EQ(q.out, "130 " + std::to_string(total) + "\n") << q.err;
    fs::remove_all(dir);
}

// The real infobases of the shared folder that need no login: every command runs clean on
// every catalog, and the tree has one node per exported element.
TEST(CliRealInfobases, EveryCommandOnEveryCatalog) {
    const char* root = std::getenv("TARNEL_TEST_INFOBASES");
    if (!root)
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set";
    int checked = 0, references = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!fs::exists(entry.path() / "1Cv8.1CD"))
            continue;
        const std::string dir = entry.path().string();
        const Result cats = run({"--infobase", dir, "catalogs"});
        if (cats.code == 1 && contains(cats.err, "Идентификация пользователя"))
            continue;
        ASSERT_EQ(cats.code, 0) << dir << ": " << cats.err;
        for (const auto& line : lines(cats.out)) {
            const std::string name = line.substr(0, line.find('\t'));
            const Result structure = run({"--infobase", dir, "structure", name});
            EXPECT_EQ(structure.code, 0) << dir << " " << name << ": " << structure.err;
            const Result tree = run({"--infobase", dir, "tree", name});
            EXPECT_EQ(tree.code, 0) << dir << " " << name << ": " << tree.err;
            const Result exported = run({"--infobase", dir, "export", name});
            EXPECT_EQ(exported.code, 0) << dir << " " << name << ": " << exported.err;
            EXPECT_EQ(lines(tree.out).size(), lines(exported.out).size()) << dir << " " << name;
            // Typed: every record parses, and every element has its own GUID.
            const Result typed = run({"--infobase", dir, "export", name, "--format", "jsonl",
                                      "--fields", "Ссылка,ЭтоГруппа,ПометкаУдаления"});
            EXPECT_EQ(typed.code, 0) << dir << " " << name << ": " << typed.err;
            std::set<std::string> guids;
            for (const auto& line : lines(typed.out)) {
                const auto j = nlohmann::json::parse(line);
                ASSERT_TRUE(j["Ссылка"].is_string()) << line;
                EXPECT_EQ(j["Ссылка"].get<std::string>().size(), 36u) << line;
                EXPECT_TRUE(guids.insert(j["Ссылка"]).second) << line;
                EXPECT_TRUE(j["ЭтоГруппа"].is_boolean() && j["ПометкаУдаления"].is_boolean());
            }
            EXPECT_EQ(guids.size(), lines(exported.out).size()) << dir << " " << name;
            // Every attribute: a reference that is not empty keeps its GUID, whatever its
            // class (enumeration values too); bytes are said by their type.
            std::string attributes;
            for (const auto& row : lines(structure.out)) {
                std::vector<std::string> cols;
                std::istringstream in(row);
                for (std::string c; std::getline(in, c, '\t');)
                    cols.push_back(c);
                if (cols.size() >= 4 && cols[0] == "0" && !cols[3].empty() &&
                    cols[3] != "Табличная Часть")
                    attributes += (attributes.empty() ? "" : ",") + cols[2];
            }
            if (!attributes.empty()) {
                const Result all = run({"--infobase", dir, "export", name, "--format", "jsonl",
                                        "--fields", attributes});
                EXPECT_EQ(all.code, 0) << dir << " " << name << ": " << all.err;
                for (const auto& line : lines(all.out)) {
                    const auto record = nlohmann::json::parse(line);
                    for (const auto& [key, v] : record.items()) {
                        if (!v.is_object())
                            continue;
                        if (v.contains("type")) {
                            EXPECT_TRUE(v["type"] == "ХранилищеЗначения" ||
                                        v["type"] == "ДвоичныеДанные")
                                << key << ": " << line;
                            continue;
                        }
                        ASSERT_TRUE(v["ref"].is_string()) << dir << " " << key << ": " << line;
                        EXPECT_EQ(v["ref"].get<std::string>().size(), 36u) << line;
                        ++references;
                    }
                }
            }
            ++checked;
        }
    }
    std::printf("%d catalogs checked, %d references in them\n", checked, references);
}

// The second set of real infobases: configurations with charts, plans, processes, defined
// types and external sources, bases that open only for one user, and files to refuse.
TEST(CliRealInfobases, ExtraBasesReadWholeOrAreRefused) {
    const char* root = std::getenv("TARNEL_TEST_INFOBASES_EXTRA");
    if (!root)
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES_EXTRA is not set";
    const fs::path base(root);
    struct Readable {
        const char* folder;
        const char* user;                                       // empty password; null for no login
        std::vector<std::pair<std::string, std::string>> rows;  // catalog, a structure line
    } readable[] = {
        {"1cGolfstream__edu", nullptr, {}},
        {"Alexreso__1C-KR_Block_B", "Сидорова", {{"Сотрудники", "0\t0\tОклад\tЧисло\t0"}}},
        {"Kirpichic__MDK_01.06_PR12",
         nullptr,
         {{"Справочник1", "0\t0\tПродукт\tВнешнийИсточникДанных.MySQL.Таблица.oc\t0"}}},
        {"Kirpichic__MDK_01.06_PR17", nullptr, {}},
        {"Tayan21__1C__InfoBase",
         "Лёня Голубков",
         {{"КонтактныеЛицаКонтрагентов", "0\t4\tВладелец\t\t0"}}},
        {"egigoka__edu_chistov_buisness_processes__InfoBase", "Иванюхин", {}},
    };
    for (const auto& r : readable) {
        SCOPED_TRACE(r.folder);
        const fs::path dir = base / r.folder;
        if (!fs::exists(dir / "1Cv8.1CD"))
            continue;
        std::vector<std::string> login{"--infobase", dir.string()};
        if (r.user)
            login.insert(login.end(), {"--user", r.user});
        auto cli = [&](std::vector<std::string> rest) {
            std::vector<std::string> args = login;
            args.insert(args.end(), rest.begin(), rest.end());
            return run(args);
        };
        const Result cats = cli({"catalogs"});
        ASSERT_EQ(cats.code, 0) << cats.err;
        ASSERT_FALSE(cats.out.empty());
        for (const auto& line : lines(cats.out)) {
            const std::string name = line.substr(0, line.find('\t'));
            const Result structure = cli({"structure", name});
            ASSERT_EQ(structure.code, 0) << name << ": " << structure.err;
            // Every field of the catalog, each attribute typed.
            std::string fields;
            for (const auto& row : lines(structure.out)) {
                std::vector<std::string> cols;
                std::istringstream s(row);
                for (std::string c; std::getline(s, c, '\t');)
                    cols.push_back(c);
                ASSERT_GE(cols.size(), 4u) << row;
                if (cols[0] != "0")
                    continue;
                if (cols[2] != "Код" && cols[2] != "Наименование" && cols[2] != "Родитель" &&
                    cols[2] != "Владелец") {
                    EXPECT_FALSE(cols[3].empty()) << name << ": " << row;
                }
                fields += (fields.empty() ? "" : ",") + cols[2];
            }
            for (const auto& [catalog, expected] : r.rows)
                if (catalog == name) {
                    EXPECT_TRUE(contains(structure.out, expected + "\n")) << structure.out;
                }
            const Result tree = cli({"tree", name});
            EXPECT_EQ(tree.code, 0) << name << ": " << tree.err;
            const Result exported = cli({"export", name, "--fields", fields});
            EXPECT_EQ(exported.code, 0) << name << ": " << exported.err;
            EXPECT_EQ(lines(tree.out).size(), lines(exported.out).size()) << name;
        }
    }

    // The first user of Tayan21 has a password nobody here knows.
    const fs::path tayan = base / "Tayan21__1C__InfoBase";
    if (fs::exists(tayan / "1Cv8.1CD")) {
        const Result denied =
            run({"--infobase", tayan.string(), "--user", "Администратор", "catalogs"});
        EXPECT_EQ(denied.code, 1);
        EXPECT_TRUE(contains(denied.err, "Идентификация пользователя не выполнена")) << denied.err;
    }
    // An empty database configuration and an older file format: refused, naming the file.
    for (const char* folder : {"AndrewKAGHub__1C_test", "AntonKistin__store__InfoBase3"}) {
        SCOPED_TRACE(folder);
        const fs::path dir = base / folder;
        if (!fs::exists(dir / "1Cv8.1CD"))
            continue;
        const Result refused = run({"--infobase", dir.string(), "catalogs"});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.out.empty());
        EXPECT_TRUE(contains(refused.err, (dir / "1Cv8.1CD").string())) << refused.err;
    }
    const fs::path empty = base / "AndrewKAGHub__1C_test";
    if (fs::exists(empty / "1Cv8.1CD")) {
        EXPECT_TRUE(contains(run({"--infobase", empty.string(), "catalogs"}).err,
                             "Конфигурация базы данных пуста"));
    }
}

namespace {

// Every file of a folder, by name.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare equal on each
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// A python3 that has openpyxl: Debian's is for its own python3, which another one on PATH
// may hide. "" when there is none.
std::string pythonWithOpenpyxl() {
    // The python3 on PATH is tried first. A non-zero status, which a missing program gives as well
    // as a failed import, leads to the next candidate.
    for (const char* p : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(p) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

// Every cell of the active sheet as "type:value", a row a line, after the sheet's title
// and the widths of columns A and B.
std::string readWorkbook(const std::string& python, const fs::path& book) {
    const fs::path script = book.string() + ".py", text = book.string() + ".txt";
    spit(script, R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws.title, ws.column_dimensions["A"].width > 8, ws.column_dimensions["B"].width > 8)
for row in ws.iter_rows(values_only=True):
    print("|".join(type(v).__name__ + ":" + ("" if v is None else str(v)) for v in row))
)");
    const std::string command =
        python + " " + script.string() + " " + book.string() + " > " + text.string();
    const bool ok = std::system(command.c_str()) == 0;
    std::string out = ok ? slurp(text) : "(" + command + " failed)";
    fs::remove(script);
    fs::remove(text);
    return out;
}

}  // namespace

TEST_F(Demo, JsonLinesKeepTheTypes) {
    const Result r = cli({"export", "Номенклатура", "--format=jsonl", "--fields",
                          "Ссылка,Код,Наименование,Родитель,Цена,ДатаПоступления,Весовой,"
                          "ОсновнойСклад,Размещение,ЭтоГруппа"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto l = lines(r.out);
    EXPECT_EQ(l.size(), lines(cli({"export", "Номенклатура"}).out).size());
    // Records the sight of the one element that is checked in detail. Without it the test would
    // pass even if that record were missing, because the checks in the branch would not run.
    bool seen = false;
    for (const auto& line : l) {
        const auto j = nlohmann::json::parse(line);
        ASSERT_TRUE(j["Код"].is_string()) << line;
        EXPECT_TRUE(j["Ссылка"].is_string()) << line;
        EXPECT_TRUE(j["ЭтоГруппа"].is_boolean()) << line;
        if (j["Код"] != "000000033")
            continue;
        seen = true;
        EXPECT_EQ(j["Наименование"], "Анкер М12");
        EXPECT_EQ(j["Ссылка"], "n33");
        // The parent becomes two dotted keys, the same names that the CSV header uses, and not a
        // nested object.
        EXPECT_EQ(j["Родитель.Код"], "000000002");
        // get<double> throws if the value is no number, so a price written as a string would fail
        // here.
        EXPECT_EQ(j["Цена"].get<double>(), 6542.99);
        EXPECT_EQ(j["ДатаПоступления"], "2012-08-12");
        EXPECT_EQ(j["Весовой"], true);
        EXPECT_EQ(j["ОсновнойСклад"]["presentation"], j["ОсновнойСклад"]["presentation"]);
        EXPECT_TRUE(j["ОсновнойСклад"]["ref"].is_string());
        // A reference becomes an object with exactly these two keys: the comparison covers the
        // whole value, so an extra key would fail.
        EXPECT_EQ(j["Размещение"],
                  (nlohmann::json{{"ref", "s1"}, {"presentation", "Основной склад"}}));
    }
    EXPECT_TRUE(seen);
    // Numeric codes are numbers.
    const Result currencies = cli({"export", "Валюты", "--format", "jsonl"});
    // Matched as text and not as parsed JSON, so the key order and the absence of spaces are
    // checked as well.
    EXPECT_TRUE(contains(currencies.out, "{\"Код\":978,\"Наименование\":\"Евро\"}\n"))
        << currencies.out;
}

TEST_F(Demo, RawValuesStandardFieldsAndFilters) {
    Result r = cli({"export", "Номенклатура", "--csv", "--values=raw", "--fields",
                    "Код,Цена,ДатаПоступления,Весовой,Предопределенный"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Raw values don't depend on language: a decimal point without digit grouping, an ISO date,
    // and true or false.
    EXPECT_TRUE(contains(r.out, "\r\n000000033;6542.99;2012-08-12;true;false\r\n")) << r.out;
    // On this element the price is 0 and the date is empty. The date keeps its place as an empty
    // field, so the later columns don't move.
    EXPECT_TRUE(contains(r.out, "\r\n000000001;0;;false;false\r\n")) << r.out;  // a group

    // Code, group flag, deletion mark of each element, under a filter.
    auto flags = [&](std::vector<std::string> filter) {
        std::vector<std::string> a = {"export",      "Номенклатура",
                                      "--values",    "raw",
                                      "--separator", ";",
                                      "--fields",    "Код,ЭтоГруппа,ПометкаУдаления"};
        a.insert(a.end(), filter.begin(), filter.end());
        const Result e = cli(a);
        EXPECT_EQ(e.code, 0) << e.err;
        std::vector<std::array<std::string, 3>> out;
        for (const auto& line : lines(e.out)) {
            std::array<std::string, 3> f;
            std::istringstream s(line);
            // Reads exactly three parts, one for each requested field. The separator that ends the
            // line after the third one adds no part.
            for (auto& part : f)
                std::getline(s, part, ';');
            out.push_back(f);
        }
        return out;
    };
    const auto all = flags({});
    const auto items = flags({"--items-only"});
    const auto groups = flags({"--groups-only"});
    const auto kept = flags({"--no-deleted"});
    // Together with the flag checks below, this proves that the two filters divide the elements:
    // none is lost and none is in both lists.
    EXPECT_EQ(items.size() + groups.size(), all.size());
    EXPECT_FALSE(groups.empty());
    for (const auto& f : items)
        EXPECT_EQ(f[1], "false") << f[0];
    for (const auto& f : groups)
        EXPECT_EQ(f[1], "true") << f[0];
    for (const auto& f : kept)
        EXPECT_EQ(f[2], "false") << f[0];
    // The filter may drop only marked elements: the number of marks in the full list has to equal
    // the number of lines missing from the filtered one.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& f) { return f[2] == "true"; }),
              std::ptrdiff_t(all.size() - kept.size()));
    // At least one element has to be marked for deletion; otherwise the checks above would hold
    // even for a filter that does nothing.
    EXPECT_LT(kept.size(), all.size());

    // An unknown field lists the standard ones too.
    const Result bad = cli({"export", "Склады", "--fields", "Ссылки"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(contains(bad.err, "\"Ссылки\"")) << bad.err;
    EXPECT_TRUE(contains(bad.err, "Адрес, Ссылка, ЭтоГруппа")) << bad.err;
}

TEST_F(Demo, SectionRows) {
    Result r = cli({"export", "Контрагенты", "--section", "КонтактныеЛица", "--csv", "--header"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto l = lines(r.out);
    ASSERT_GE(l.size(), 2u);
    // Without a field list, a section row starts with the element's code and description and the
    // row number, followed by the section's own columns. The '\r' belongs to the CSV line end,
    // which lines splits at '\n' only.
    EXPECT_EQ(l[0], "Код;Наименование;НомерСтроки;ФИО;Телефон;Должность\r");
    // Six columns give five separators. The count holds because no value in this section contains
    // a semicolon.
    for (std::size_t i = 1; i < l.size(); ++i)
        EXPECT_EQ(std::count(l[i].begin(), l[i].end(), ';'), 5) << l[i];
    r = cli({"export", "Номенклатура", "--section=Штрихкоды", "--format=jsonl"});
    ASSERT_EQ(r.code, 0) << r.err;
    l = lines(r.out);
    ASSERT_FALSE(l.empty());
    const auto first = nlohmann::json::parse(l[0]);
    // Row numbers start at 1 and are written as JSON numbers, not as strings.
    EXPECT_EQ(first["НомерСтроки"], 1);
    EXPECT_TRUE(first["Штрихкод"].is_string());

    r = cli({"export", "Контрагенты", "--section", "Нет"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "\"Нет\"") && contains(r.err, "КонтактныеЛица")) << r.err;
    r = cli({"export", "Контрагенты", "--section", "КонтактныеЛица", "--fields", "ИНН"});
    EXPECT_EQ(r.code, 2);
    // With a section chosen, the message offers that section's columns.
    EXPECT_TRUE(contains(r.err, "ФИО, Телефон, Должность")) << r.err;
}

TEST_F(Demo, UsersVersionAndUnknownCatalogs) {
    // The user list can be read without a login, so this calls run instead of cli, which would add
    // a user.
    Result r = run({"--infobase", demo_, "users"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Администратор\tАдминистратор\nБухгалтер\tГлавный бухгалтер\n"
              "ОрбитоваИС\tОрбитова Ирина Сергеевна\n");
    r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("tarnel-cli ", 0), 0u);
    for (const char* command : {"export", "tree", "structure"}) {
        // The name differs from the real one in the case of its first letter and lacks the last
        // one. That is no match, but close enough for Номенклатура to head the suggestions.
        r = cli({command, "номенклатур"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(contains(r.err, "\"номенклатур\"")) << r.err;
        EXPECT_TRUE(contains(r.err, ": Номенклатура, ")) << r.err;  // the closest first
    }
}

// A workbook read back by a real reader: openpyxl.
TEST_F(Demo, XlsxReadBack) {
    const std::string python = pythonWithOpenpyxl();
    if (python.empty())
        GTEST_SKIP() << "python3 with openpyxl is missing (Debian: python3-openpyxl)";
    const fs::path dir = scratch();
    const fs::path book = dir / "goods.xlsx";
    Result r =
        cli({"export", "Номенклатура", "--format", "xlsx", "--header", "--output", book.string(),
             "--fields", "Код,Наименование,Цена,ДатаПоступления,Весовой,ОсновнойСклад,Артикул"});
    ASSERT_EQ(r.code, 0) << r.err;
    spit(dir / "read.py", R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print(ws.title)
for row in ws.iter_rows(values_only=True):
    print("|".join(type(v).__name__ + ":" + ("" if v is None else str(v)) for v in row))
)");
    const std::string command = python + " " + (dir / "read.py").string() + " " + book.string() +
                                " > " + (dir / "out.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = slurp(dir / "out.txt");
    const auto l = lines(text);
    ASSERT_GE(l.size(), 3u) << text;
    EXPECT_EQ(l[0], "Номенклатура");
    EXPECT_EQ(l[1],
              "str:Код|str:Наименование|str:Цена|str:ДатаПоступления|str:Весовой|"
              "str:ОсновнойСклад|str:Артикул");
    EXPECT_TRUE(contains(text,
                         "\nstr:000000033|str:Анкер М12|float:6542.99|"
                         "datetime:2012-08-12 00:00:00|bool:True|"))
        << text;
    EXPECT_EQ(l.size(), lines(cli({"export", "Номенклатура"}).out).size() + 2);
    fs::remove_all(dir);
}

// What a spreadsheet damages in text: leading zeros, formulas, empty dates, long numbers.
TEST(CliOutput, XlsxKeepsWhatTextLoses) {
    const std::string python = pythonWithOpenpyxl();
    if (python.empty())
        GTEST_SKIP() << "python3 with openpyxl is missing (Debian: python3-openpyxl)";
    const fs::path dir = scratch();
    spit(dir / "infobase.json", R"J({"configuration": {"name": "Т"},
      "catalogs": [{"name": "Товары", "synonym": "Товары: [опт]", "attributes": [
          {"name": "Штрихкод", "type": "Строка(13)"}, {"name": "Цена", "type": "Число(30,10)"},
          {"name": "Дата", "type": "Дата"}, {"name": "Весовой", "type": "Булево"}],
        "elements": [
          {"ref": "a", "code": "000000034", "description": "=1+2", "attributes": {
            "Штрихкод": "0460000000017", "Цена": "-0.125", "Дата": "2012-03-05T14:07:00",
            "Весовой": true}},
          {"ref": "b", "code": "000000035", "description": "Пустые", "attributes": {
            "Цена": "12345678901234567890.5"}}]},
        {"name": "Длинные", "attributes": [{"name": "Текст", "type": "Строка"}], "elements": [
          {"ref": "c", "code": "1", "description": "короткое"},
          {"ref": "d", "code": "2", "description": "длинное", "attributes": {
            "Текст": ")J" + std::string(40000, 'x') +
                                    R"J("}}]}]})J");
    const fs::path book = dir / "t.xlsx";
    const Result r =
        run({"--infobase", dir.string(), "export", "Товары", "--format=xlsx", "--output",
             book.string(), "--fields", "Код,Наименование,Штрихкод,Цена,Дата,Весовой"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readWorkbook(python, book),
              "Товары_ _опт_ True True\n"
              "str:000000034|str:=1+2|str:0460000000017|float:-0.125|"
              "datetime:2012-03-05 14:07:00|bool:True\n"
              // The empty string and date are empty cells; 20 digits stay exact as text.
              "str:000000035|str:Пустые|NoneType:|str:12345678901234567890.5|NoneType:|"
              "bool:False\n");

    // A failure midway (a cell longer than a spreadsheet holds) leaves the existing file
    // as it was, and no temporary file.
    spit(book, "old");
    const Result bad = run({"--infobase", dir.string(), "export", "Длинные", "--format=xlsx",
                            "--output", book.string(), "--fields", "Код,Текст"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(contains(bad.err, "\"Текст\"")) << bad.err;
    EXPECT_EQ(slurp(book), "old");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"infobase.json", "t.xlsx"}));
    fs::remove_all(dir);
}

// Every catalog into its own file; one that fails is reported and the others are written,
// and nothing half-written stays behind.
TEST(CliOutput, AllCatalogsIntoAFolder) {
    const fs::path dir = scratch();
    spit(dir / "infobase.json", R"({"configuration": {"name": "Т"},
      "catalogs": [{"name": "Ёлки", "elements": [{"ref": "a", "code": "1", "description": "Ель"}]},
                   {"name": "Снег", "elements": [{"ref": "b", "code": "2", "description": "☃"}]},
                   {"name": "Лёд", "elements": [{"ref": "c", "code": "3", "description": "лёд"}]}]})");
    // The folder doesn't exist yet; with --output-dir the command creates it.
    const fs::path out = dir / "out";
    Result r = run({"--infobase", dir.string(), "export", "--all", "--output-dir", out.string(),
                    "--csv", "--encoding", "windows-1251"});
    // One failed catalog is enough for code 1, although the other two files are complete. The
    // failing one stands between them, so the run has to go on after the error.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Снег")) << r.err;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"Ёлки.csv", "Лёд.csv"}));
    // These are the Windows-1251 bytes of "лёд": EB, B8 and E4, one byte per letter where UTF-8
    // needs two.
    EXPECT_EQ(slurp(out / "Лёд.csv"), "3;\xEB\xB8\xE4\r\n");
    // The second run uses the same folder in a format whose UTF-8 output can hold the snowman, so
    // all three catalogs succeed.
    r = run({"--infobase", dir.string(), "export", "--all", "--output-dir=" + out.string(),
             "--format", "jsonl"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The CSV files of the first run are still there, and Снег.csv is still missing. The names are
    // sorted by their UTF-8 bytes, which puts Ё before Л and Л before С.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"Ёлки.csv", "Ёлки.jsonl", "Лёд.csv",
                                                      "Лёд.jsonl", "Снег.jsonl"}));
    EXPECT_EQ(slurp(out / "Снег.jsonl"), "{\"Код\":\"2\",\"Наименование\":\"☃\"}\n");
    fs::remove_all(dir);
}

namespace {

bool cyrillic(const std::string& line) {
    // А..я and Ё, ё: D0 or D1 followed by a continuation byte.
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if ((line[i] == '\xD0' || line[i] == '\xD1') && (line[i + 1] & 0xC0) == 0x80)
            return true;
    return false;
}

// Two English words in a row outside quotes ("No such file", "unknown option"): options,
// metavariables and values in quotes are no sentence.
bool englishWords(const std::string& line) {
    std::string unquoted;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            unquoted += c;
    }
    std::istringstream words(unquoted);
    int run = 0;
    for (std::string w; words >> w;) {
        while (!w.empty() && std::string(",.:;()").find(w.back()) != std::string::npos)
            w.pop_back();
        const bool english =
            w.size() >= 2 && w[0] != '-' &&
            std::all_of(w.begin(), w.end(), [](char c) { return std::islower((unsigned char)c); });
        run = english ? run + 1 : 0;
        if (run >= 2)
            return true;
    }
    return false;
}

}  // namespace

// Every message a user reads is Russian: over the table of the program's errors, each line
// on standard error (the usage text after a usage error aside) has Cyrillic in it and no
// English phrase; an error of the infobase names the infobase, never the password.
TEST_F(Demo, EveryErrorIsRussian) {
    const fs::path dir = scratch();
    spit(dir / "infobase.json", R"({"configuration": {"name": "Т"},
      "catalogs": [{"name": "Т", "elements": [{"ref": "b", "code": "2", "description": "☃"}]},
        {"name": "Д", "attributes": [{"name": "Текст", "type": "Строка"}], "elements": [
          {"ref": "d", "code": "1", "description": "длинное", "attributes": {"Текст": ")" +
                                    std::string(40000, 'x') + R"("}}]}]})");
    spit(dir / "file", "x");
    fs::create_directories(dir / "broken");
    spit(dir / "broken" / "infobase.json", "{\"configuration\": ");
    fs::create_directories(dir / "short");
    spit(dir / "short" / "1Cv8.1CD", "garbage");
    const std::string own = dir.string();
    const std::string missing = (dir / "missing").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string input = "";
        bool namesInfobase = false;
    };
    const std::vector<Case> cases = {
        // the command line
        {{"--infobase", demo_, "--bogus", "catalogs"}, 2},
        {{"--infobase", demo_, "catalogs", "--server"}, 2},
        {{"--infobase", demo_}, 2},
        {{"--infobase", demo_, "frobnicate"}, 2},
        {{"--infobase", demo_, "structure"}, 2},
        {{"--infobase", demo_, "catalogs", "extra"}, 2},
        {{"catalogs"}, 2},
        {{"--infobase", demo_, "--password", "secret", "catalogs"}, 2},
        {{"--infobase", demo_, "--password-stdin", "--password-file", "f", "catalogs"}, 2},
        {{"--infobase", demo_, "tree", "Т", "--csv"}, 2},
        {{"--infobase", demo_, "catalogs", "--csv"}, 2},
        {{"--infobase", demo_, "export", "Т", "--header"}, 2},
        {{"--infobase", demo_, "export", "Т", "--tab", "--separator", "|"}, 2},
        {{"--infobase", demo_, "export", "Т", "--csv", "--separator", ""}, 2},
        {{"--infobase", demo_, "export", "Т", "--csv", "--separator", "\""}, 2},
        {{"--infobase", demo_, "export", "Т", "--encoding", "koi8-r"}, 2},
        {{"--infobase", demo_, "export", "Т", "--encoding", "cp1251", "--bom"}, 2},
        {{"--infobase", demo_, "export", "Т", "--output="}, 2},
        {{"--infobase", demo_, "export", "Т", "--csv=yes"}, 2},
        {{"--infobase", demo_, "export", "Т", "--format", "jsonl", "--null", "NULL"}, 2},
        {{"--infobase", demo_, "--user", "Администратор", "export", "Номенклатура", "--fields",
          "Код,Нет"},
         2},
        // the infobase and the server
        {{"--infobase", demo_, "--user", "Бухгалтер", "--password-stdin", "catalogs"},
         1,
         "wrong\n",
         true},
        {{"--infobase", demo_, "--user", "Бухгалтер", "--password-stdin", "catalogs"}, 1},
        {{"--infobase", demo_, "--password-file", missing, "catalogs"}, 1},
        {{"--infobase", missing, "catalogs"}, 1, "", true},
        {{"--infobase", missing, "users"}, 1},
        {{"--infobase", (dir / "broken").string(), "catalogs"}, 1, "", true},
        {{"--infobase", (dir / "broken").string(), "users"}, 1, "", true},
        {{"--infobase", (dir / "short").string(), "catalogs"}, 1, "", true},
        {{"--infobase", demo_, "--server", "V83.Application", "catalogs"}, 1, "", true},
        {{"--infobase", "postgresql://role:secret@127.0.0.1:1/base", "catalogs"}, 1},
        {{"--infobase", demo_, "--user", "Администратор", "structure", "НетТакого"}, 1},
        // the output
        {{"--infobase", own, "export", "Т", "--encoding", "windows-1251"}, 1},
        {{"--infobase", own, "export", "Т", "--encoding", "windows-1251", "--separator", "☃"}, 2},
        {{"--infobase", own, "export", "Т", "--output", (dir / "no" / "such.txt").string()}, 1},
        {{"--infobase", own, "export", "Т", "--output", dir.string()}, 1},
        {{"--infobase", own, "export", "--all", "--output-dir", (dir / "file").string()}, 1},
        {{"--infobase", own, "export", "--all", "--output-dir", (dir / "out").string(), "--csv",
          "--encoding", "windows-1251"},
         1},
        {{"--infobase", own, "export", "Т", "--format", "xlsx", "--output", "/dev/null"}, 1},
        // a cell longer than a spreadsheet holds: the library's own error
        {{"--infobase", own, "export", "Д", "--format", "xlsx", "--output",
          (dir / "d.xlsx").string(), "--fields", "Код,Текст"},
         1},
    };
    const std::string usage = cli::kUsage;
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << joined << "\n" << r.err;
        std::string err = r.err;
        if (c.code == 2) {
            ASSERT_GE(err.size(), usage.size()) << joined << "\n" << err;
            EXPECT_EQ(err.substr(err.size() - usage.size()), usage) << joined;
            err.resize(err.size() - usage.size());
        }
        EXPECT_FALSE(lines(err).empty()) << joined;
        for (const std::string& line : lines(err)) {
            EXPECT_TRUE(cyrillic(line) && !englishWords(line)) << joined << "\n" << line;
            EXPECT_FALSE(contains(line, "secret")) << joined << "\n" << line;
        }
        EXPECT_EQ(err.rfind("tarnel-cli: ", 0), 0u) << joined << "\n" << err;
        if (c.namesInfobase) {
            EXPECT_TRUE(contains(err, "информационная база " + c.args[1] + ": ")) << joined << "\n"
                                                                                  << err;
        }
    }
    fs::remove_all(dir);
}

// The listings as a script reads them: JSON Lines with typed values, the text form under
// a header line, both the same rows.
TEST_F(Demo, ListingsForScripts) {
    struct Case {
        std::vector<std::string> command;
        std::string header;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {{"catalogs"}, "Имя\tСиноним", {"name", "synonym"}},
        {{"users"}, "Имя\tПолноеИмя", {"name", "fullName"}},
        {{"structure", "Номенклатура"},
         "Уровень\tВид\tИмя\tТип\tОтмечено",
         {"depth", "kind", "name", "type", "ticked"}},
    };
    for (const Case& c : cases) {
        const Result text = cli(c.command);
        ASSERT_EQ(text.code, 0) << text.err;
        auto args = c.command;
        args.push_back("--header");
        const Result header = cli(args);
        ASSERT_EQ(header.code, 0) << header.err;
        EXPECT_EQ(header.out, c.header + "\n" + text.out);
        args.back() = "--format=jsonl";
        const Result json = cli(args);
        ASSERT_EQ(json.code, 0) << json.err;
        const auto rows = lines(text.out), records = lines(json.out);
        ASSERT_EQ(rows.size(), records.size()) << json.out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto o = nlohmann::json::parse(records[i]);
            std::string back;
            for (std::size_t k = 0; k < c.keys.size(); ++k) {
                const auto& v = o.at(c.keys[k]);
                back += (k ? "\t" : "") + (v.is_string()    ? v.get<std::string>()
                                           : v.is_boolean() ? std::string(v.get<bool>() ? "1" : "0")
                                                            : v.dump());
            }
            EXPECT_EQ(back, rows[i]);
            EXPECT_EQ(o.size(), c.keys.size()) << records[i];
        }
    }
    // The structure's numbers and flag are typed.
    const Result json = cli({"structure", "Номенклатура", "--format", "jsonl"});
    const auto first = nlohmann::json::parse(lines(json.out).at(0));
    EXPECT_EQ(first, nlohmann::json::parse(
                         R"({"depth":0,"kind":0,"name":"Код","type":"","ticked":true})"));
}

// On a terminal (script(1) gives one) a single export's progress line shows the total the
// built-in server knows and the percentage; the first line is drawn at 1024 elements.
TEST(CliOutput, ProgressShowsTotalAndPercentage) {
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    const fs::path dir = scratch();
    std::string elements;
    for (int i = 0; i < 3000; ++i)
        elements += std::string(i ? "," : "") + "{\"ref\": \"r" + std::to_string(i) +
                    "\", \"code\": \"" + std::to_string(i) + "\", \"description\": \"э\"}";
    spit(dir / "infobase.json", R"({"configuration": {"name": "Т"}, "catalogs": [{"name": "Т", )"
                                R"("elements": [)" +
                                    elements + "]}]}");
    const std::string command = std::string("'") + TARNEL_CLI_PATH + "' --infobase '" +
                                dir.string() + "' export Т --output '" +
                                (dir / "export.txt").string() + "'";
    const Result r =
        testsupport::runProgram("/usr/bin/env", {"script", "-qec", command, "/dev/null"}, dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "выгружено элементов: 1024 из 3000 (34 %) (")) << r.out;
    EXPECT_EQ(lines(slurp(dir / "export.txt")).size(), 3000u);
    fs::remove_all(dir);
}

// --null tells a missing value (Неопределено, a field that cannot be read) from an empty
// one in the delimited forms; the empty string, date and reference stay empty.
TEST(CliOutput, NullTextForMissingValues) {
    const fs::path dir = scratch();
    spit(dir / "infobase.json", R"J({"configuration": {"name": "Т"},
      "catalogs": [{"name": "Т", "attributes": [
          {"name": "Любое", "type": ["Строка", "Число(5)"]},
          {"name": "Строка", "type": "Строка"}, {"name": "Дата", "type": "Дата"}],
        "elements": [
          {"ref": "a", "code": "1", "description": "пусто", "attributes": {"Любое": null}},
          {"ref": "b", "code": "2", "description": "есть", "attributes": {
            "Любое": {"type": "Число(5)", "value": 7}, "Строка": "x", "Дата": "2012-03-05"}}]}]})J");
    const std::vector<std::string> base = {"--infobase", dir.string(), "export",
                                           "Т",          "--fields",   "Код,Любое,Строка,Дата"};
    struct Case {
        std::vector<std::string> more;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{}, "2\t7\tx\t05.03.2012 0:00:00\t\n1\t\t\t01.01.0001 0:00:00\t\n"},
        {{"--null", "NULL"}, "2\t7\tx\t05.03.2012 0:00:00\t\n1\tNULL\t\t01.01.0001 0:00:00\t\n"},
        {{"--null=\\N", "--csv", "--values", "raw"}, "2;7;x;2012-03-05\r\n1;\\N;;\r\n"},
        {{"--null", "a;b", "--csv", "--values=raw"}, "2;7;x;2012-03-05\r\n1;\"a;b\";;\r\n"},
    };
    for (const Case& c : cases) {
        auto args = base;
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.more.size();
    }
    fs::remove_all(dir);
}

// A workbook that cannot be finished (the file size limit stands in for a full disk): the
// program says it in Russian, and neither the target nor a temporary file is left.
TEST_F(Demo, XlsxThatCannotBeFinished) {
    const fs::path dir = scratch();
    const fs::path book = dir / "goods.xlsx";
    const Result r = testsupport::runProgram(
        "/bin/bash",
        {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", TARNEL_CLI_PATH, "--infobase",
         demo_, "--user", "Администратор", "export", "Номенклатура", "--format", "xlsx", "--output",
         book.string()},
        dir);
    EXPECT_EQ(r.code, 1) << r.err;
    // The workbook's file (the output's temporary one) meets the limit.
    EXPECT_EQ(r.err,
              "tarnel-cli: книга не записана: не удалось записать временный файл книги: файл "
              "больше, чем разрешено (ограничение размера файла, ulimit -f)\n");
    EXPECT_FALSE(fs::exists(book));
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir))
        left += e.path().filename().string().find("goods") != std::string::npos;
    EXPECT_EQ(left, 0u);
    fs::remove_all(dir);
}
