// One description written as a 1Cv8.1CD and as an infobase.json: tarnel-cli must answer
// the same about both, byte for byte, so that the two can stand for each other in
// comparisons (the benchmark of the two stores relies on it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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
                                 (spec.extras ? ",Владелец,Значение" : "");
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
