// References in the typed export, through the built tarnel-cli over a written 1CD file:
// each class's reference keeps its identifier, and one whose row is gone keeps it with the
// text 1C shows for it, in every form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "Builder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

using namespace onecd_test;

namespace {

// Text form of element n: eg(20) ends in 000000000020. The 36 characters and the closing null fit
// the buffer.
std::string eg(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "b1000000-0000-4000-8000-%012d", n);
    return buf;
}

// Builds the expected text for a missing object: type number, colon, then the reference in hex.
// The hex follows the stored byte order from guidBytes, not the order of the GUID text.
std::string gone(int typeNumber, int element) {
    std::string text = "<Объект не найден> (" + std::to_string(typeNumber) + ":";
    char buf[3];
    // Unsigned matters: a signed byte such as b1 would be widened with leading f digits, and the
    // three-character buffer would cut it to the wrong pair.
    for (unsigned char c : guidBytes(eg(element))) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        text += buf;
    }
    return text + ")";
}

}  // namespace

// Three objects cover the three outcomes: the first has references that resolve, the third has
// references to missing rows, and the second has empty ones, exported as null.
TEST(References, EveryClassKeepsItsIdentifierInJsonLinesAndTheGoneOnesSaySo) {
    // `present` and `missing` are element numbers for eg; `typeNumber` is used only in the text
    // for the missing one.
    const struct Case {
        const char* attribute;
        int present, missing, typeNumber;
    } cases[] = {
        {"ВидСвойства", 20, 520, 2}, {"Счет", 30, 530, 3},    {"ВидРасчета", 40, 540, 4},
        {"Узел", 50, 550, 5},        {"Процесс", 60, 560, 6}, {"Задача", 70, 570, 7},
        {"Субъект", 20, 510, 1},
    };
    const testsupport::TempDir dir("tarnel-refs");
    ClassesSpec spec;
    spec.missingTargets = true;
    writeInfobase(dir.path(), buildClassesInfobase(spec));
    const std::string base = dir.path();
    const auto r = testsupport::runProgram(
        TARNEL_CLI_PATH,
        {"--infobase", base, "export", "Свойства", "--format", "jsonl", "--fields",
         "Наименование,ВидСвойства,Счет,ВидРасчета,Узел,Процесс,Задача,Субъект"},
        dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    // Keyed by name, so the order of the exported lines does not matter.
    std::map<std::string, nlohmann::json> byName;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        byName[j["Наименование"].get<std::string>()] = j;
    }
    // Needed before the lookups below: operator[] creates an absent name as null, which could let
    // the null check for the second object pass with no such line.
    ASSERT_EQ(byName.size(), 3u) << r.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        const auto& first = byName["Первый"][c.attribute];
        ASSERT_TRUE(first.is_object()) << first;
        EXPECT_EQ(first["ref"], eg(c.present));
        EXPECT_FALSE(first["presentation"].get<std::string>().empty());
        // Compares the whole object, so an extra or absent key fails too.
        EXPECT_EQ(byName["Третий"][c.attribute],
                  (nlohmann::json{{"ref", eg(c.missing)},
                                  {"presentation", gone(c.typeNumber, c.missing)}}));
        EXPECT_TRUE(byName["Второй"][c.attribute].is_null()) << byName["Второй"][c.attribute];
    }
    // The text and CSV forms show the same text.
    const struct Form { std::vector<std::string> args; } forms[] = {{{}}, {{"--csv"}}};
    // The first form adds no option and so checks the default text output. Searching for the text
    // leaves the layout around it free.
    for (const auto& f : forms) {
        std::vector<std::string> args = {"--infobase", base,       "export",
                                         "Свойства",   "--fields", "Наименование,Субъект,Счет"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const auto t = testsupport::runProgram(TARNEL_CLI_PATH, args, dir.path());
        ASSERT_EQ(t.code, 0) << t.err;
        EXPECT_NE(t.out.find(gone(1, 510)), std::string::npos) << t.out;
        EXPECT_NE(t.out.find(gone(3, 530)), std::string::npos) << t.out;
    }
    // The workbook as openpyxl reads it back.
    std::string python;
    // Takes the first interpreter that can import openpyxl; a zero exit status means the import
    // worked.
    for (const char* p : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(p) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) {
            python = p;
            break;
        }
    // The skip ends the test here, after the JSON, text and CSV checks have run.
    if (python.empty())
        GTEST_SKIP() << "no python3 with openpyxl for the workbook (scripts/install-deps.sh)";
    const std::string book = dir.file("refs.xlsx");
    const auto x =
        testsupport::runProgram(TARNEL_CLI_PATH,
                                {"--infobase", base, "export", "Свойства", "--fields",
                                 "Наименование,Субъект", "--format", "xlsx", "--output", book},
                                dir.path());
    ASSERT_EQ(x.code, 0) << x.err;
    // The script prints each row with its cells joined by a bar and empty cells as nothing.
    const auto cells = testsupport::runProgram(
        python,
        {"-c",
         "import sys, openpyxl\n"
         "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
         "    print('|'.join('' if v is None else str(v) for v in row))\n",
         book},
        dir.path());
    ASSERT_EQ(cells.code, 0) << cells.err;
    // The bar and the line end pin the text as the whole second cell of the third object's row.
    EXPECT_NE(cells.out.find("Третий|" + gone(1, 510) + "\n"), std::string::npos) << cells.out;
}
