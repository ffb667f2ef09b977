// One description written as a 1Cv8.1CD and as an infobase.json: tarnel-cli must answer
// the same about both, byte for byte, so that the two can stand for each other in
// comparisons (the benchmark of the two stores relies on it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Builder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

using namespace onecd_test;
namespace fs = std::filesystem;

namespace {

using Result = testsupport::RunResult;

Result cli(const fs::path& scratch, const std::vector<std::string>& args) {
    return testsupport::runProgram(TARNEL_CLI_PATH, args, scratch);
}

std::string ref(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-0000-1000-8000-%012x", n, n * 7919);
    return buf;
}

// Groups two levels deep, items under them and at the top, ties in the description broken
// by reference, marked elements of both kinds, text that needs escaping in JSON, and a
// description of full length.
std::vector<InfobaseSpec::Element> elements() {
    return {
        {ref(1), "", "000000001", "Металлы", true, false, "не читается"},
        {ref(2), ref(1), "000000002", "Цветные", true, true, ""},
        {ref(3), ref(2), "000000003", "Медь \"М1\"", false, false, "М-1"},
        {ref(4), ref(2), "000000004", "Алюминий", false, true, "A\\5"},
        {ref(5), ref(1), "000000005", "Сталь", false, false, "Ст3"},
        {ref(9), "", "000000009", "ёлка", false, false, ""},
        {ref(7), "", "000000007", "ёлка", false, false, "tab\there"},
        {ref(6), "", "000000006", "Яблоко двадцать пять букв", false, false,
         "12345678901234567890"},
        {ref(8), ref(1), "000000008", "Пустая группа", true, false, ""},
    };
}

// Value storages as 1C stores them (01 01 plain, 02 01 deflated, then 16 bytes and the
// value), one element's empty, one long enough for a chain of a thousand blocks.
std::vector<std::string> storages() {
    const std::string header("\x53\x4B\x6F\xF4\x88\x8D\xC1\x4E\xA0\xD5\xEB\xB6\xBD\xA0\xA7\x0D",
                             16);
    std::vector<std::string> out(elements().size());
    std::uint32_t seed = 7;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (i == 2) {
            std::string big(300000, '\0');
            for (char& c : big)
                c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
            out[i] = std::string("\x01\x01", 2) + header + big;
        } else {
            out[i] = std::string("\x02\x01", 2) + header +
                     rawDeflate(std::string(i * 37, static_cast<char>(i)) + "\"\n\xFF");
        }
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes)
        out += {kHex[c >> 4], kHex[c & 15]};
    return out;
}

std::size_t indexOf(const InfobaseSpec& spec, const std::string& code) {
    for (std::size_t i = 0; i < spec.elements.size(); ++i)
        if (spec.elements[i].code == code)
            return i;
    return spec.elements.size();
}

// A flat catalog has no groups (the file would keep their attribute NULL all the same).
void flat(InfobaseSpec& s) {
    s.hierarchical = false;
    for (auto& e : s.elements)
        e.group = false;
}

}  // namespace

TEST(BothForms, AnswerAlikeFromTheFileAndTheJson) {
    struct Case {
        const char* name;
        std::function<void(InfobaseSpec&)> change;
    };
    const Case cases[] = {
        {"hierarchical", [](InfobaseSpec&) {}},
        {"flat", flat},
        {"number codes, the catalog's property 16 at 1 (still shown by description)",
         [](InfobaseSpec& s) {
             s.numericCode = true;
             s.codeSeries = 1;
         }},
        {"owners and a composite attribute", [](InfobaseSpec& s) { s.extras = true; }},
        {"flat with owners, number codes, 8.2 file",
         [](InfobaseSpec& s) {
             flat(s);
             s.extras = true;
             s.numericCode = true;
             s.fmt = Fmt::V82;
         }},
        {"a user and an updated catalog",
         [](InfobaseSpec& s) {
             s.withUser = true;
             s.dynamicUpdate = true;
         }},
        {"no elements", [](InfobaseSpec& s) { s.elements.clear(); }},
        {"a value storage", [](InfobaseSpec& s) { s.storage = storages(); }},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"catalogs"},
        {"users"},
        {"structure", "Товары"},
        {"tree", "Товары"},
        {"export", "Товары"},
        {"export", "Товары", "--format", "jsonl"},
        {"export", "Товары", "--values", "raw", "--fields", "*"},
        // A group's "Артикул" is NULL in the file (the column is nullable, the attribute is
        // for items), which the file store answers as Null; infobase.json cannot say that an
        // attribute is for items only and answers the type's empty value. Both present it
        // as "", but typed output tells them apart, so there groups go without it.
        {"export", "Товары", "--format", "jsonl", "--items-only", "--fields", "*"},
        {"export", "Товары", "--format", "jsonl", "--groups-only", "--fields", "* but Артикул"},
        {"export", "Товары", "--format", "jsonl", "--values", "raw", "--items-only", "--fields",
         "*"},
        {"export", "Товары", "--csv", "--header", "--no-deleted", "--items-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfobaseSpec spec;
        spec.elements = elements();
        c.change(spec);
        testsupport::TempDir dir("tarnel-both-forms");
        const fs::path file = dir.dir() / "file", json = dir.dir() / "json";
        writeInfobase(file.string(), buildInfobase(spec));
        writeJsonInfobase(json.string(), spec);
        const std::vector<std::string> login =
            spec.withUser ? std::vector<std::string>{"--user", "Иван"} : std::vector<std::string>{};
        for (auto command : commands) {
            SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command.back() : ""));
            if (command.back()[0] == '*')
                command.back() = std::string("Ссылка,ЭтоГруппа,ПометкаУдаления,Предопределенный,") +
                                 (spec.hierarchical ? "Родитель," : "") + "Код,Наименование" +
                                 (command.back() == "*" ? ",Артикул" : "") +
                                 (spec.extras ? ",Владелец,Значение" : "") +
                                 (spec.storage.empty() ? "" : ",Данные");
            auto run = [&](const fs::path& infobase) {
                std::vector<std::string> args{"--infobase", infobase.string()};
                args.insert(args.end(), login.begin(), login.end());
                args.insert(args.end(), command.begin(), command.end());
                return cli(dir.dir(), args);
            };
            const Result a = run(file), b = run(json);
            ASSERT_EQ(a.code, 0) << a.err;
            EXPECT_EQ(b.code, 0) << b.err;
            EXPECT_EQ(a.out, b.out);
            EXPECT_EQ(a.err, b.err);
            if (command[0] == "export" && !spec.elements.empty() &&
                (spec.hierarchical ||
                 std::find(command.begin(), command.end(), "--groups-only") == command.end())) {
                EXPECT_FALSE(a.out.empty());
            }
        }
    }
}

// A value storage's stored bytes, through jsonl's base64 (read by a JSON parser) and the
// dump's BLOB (read by sqlite3), from both forms; a blob the file cannot give is an error
// naming the element and the field, and only where the bytes are asked for.
TEST(BothForms, ValueStorageBytesReadBack) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no sqlite3 command line (scripts/install-deps.sh installs it)";
    InfobaseSpec spec;
    spec.elements = elements();
    spec.storage = storages();
    testsupport::TempDir dir("tarnel-both-storage");
    const fs::path file = dir.dir() / "file", json = dir.dir() / "json";
    writeInfobase(file.string(), buildInfobase(spec));
    writeJsonInfobase(json.string(), spec);
    for (const fs::path& base : {file, json}) {
        SCOPED_TRACE(base.filename().string());
        const Result r =
            cli(dir.dir(), {"--infobase", base.string(), "export", "Товары", "--format", "jsonl",
                            "--values", "raw", "--fields", "Код,Данные"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::size_t seen = 0;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line); ++seen) {
            const auto record = nlohmann::json::parse(line);
            const std::size_t i = indexOf(spec, record["Код"].get<std::string>());
            const auto expected = nlohmann::json{{"type", "ХранилищеЗначения"},
                                                 {"base64", base64(spec.storage.at(i))}};
            EXPECT_EQ(record["Данные"], expected) << line.substr(0, 200);
        }
        EXPECT_EQ(seen, spec.elements.size());

        const std::string sqlite = (dir.dir() / (base.filename().string() + ".sqlite")).string();
        const Result d = cli(dir.dir(), {"--infobase", base.string(), "dump", "--sqlite", sqlite});
        ASSERT_EQ(d.code, 0) << d.err;
        const Result q = testsupport::runProgram(
            "/usr/bin/env",
            {"sqlite3", "-batch", sqlite,
             "SELECT \"Код\" || ' ' || typeof(\"Данные\") || ' ' || hex(\"Данные\") FROM "
             "\"Справочник.Товары\" ORDER BY \"Код\""},
            dir.dir());
        ASSERT_EQ(q.code, 0) << q.err;
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < spec.storage.size(); ++i)
            rows.push_back(spec.elements[i].code + " blob " + hex(spec.storage[i]) + "\n");
        std::sort(rows.begin(), rows.end());
        std::string expected;
        for (const auto& row : rows)
            expected += row;
        EXPECT_TRUE(q.out == expected) << q.out.substr(0, 300);
    }

    spec.brokenStorage = true;
    const fs::path broken = dir.dir() / "broken";
    writeInfobase(broken.string(), buildInfobase(spec));
    const std::vector<std::string> at = {"--infobase", broken.string()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), at.begin(), at.end());
        return cli(dir.dir(), more);
    };
    const Result typeOnly = with({"export", "Товары", "--format", "jsonl", "--fields", "Данные"});
    EXPECT_EQ(typeOnly.code, 0) << typeOnly.err;
    const Result raw = with({"export", "Товары", "--format", "jsonl", "--values", "raw", "--fields",
                             "Данные", "--output", (dir.dir() / "out.jsonl").string()});
    EXPECT_EQ(raw.code, 1);
    for (const char* part :
         {"Справочник.Товары, элемент", "код \"000000001\"", "поле \"Данные\"", "Длина блоба"})
        EXPECT_NE(raw.err.find(part), std::string::npos) << part << ": " << raw.err;
    EXPECT_FALSE(fs::exists(dir.dir() / "out.jsonl"));
    const Result dump = with({"dump", "--sqlite", (dir.dir() / "broken.sqlite").string()});
    EXPECT_EQ(dump.code, 1);
    for (const char* part : {"Справочник.Товары", "«Данные»", "Длина блоба"})
        EXPECT_NE(dump.err.find(part), std::string::npos) << part << ": " << dump.err;
}
