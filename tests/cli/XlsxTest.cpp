// Workbooks as their readers meet them: hostile strings read back by openpyxl, and the
// read-back check that stands between a library that lost a write and the user's file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/XlsxWriter.h"
#include "cli/ZipCheck.h"
#include "tests/support/TempDir.h"

using automation::DateTime;
using automation::Variant;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

catalog::ExportField field(Variant value, std::string text = {}) {
    catalog::ExportField f;
    f.present = true;
    if (text.empty() && value.kind() == Variant::Kind::String)
        text = value.getString();
    f.value = std::move(value);
    f.text = std::move(text);
    return f;
}

// A python3 that has openpyxl: Debian's is for its own python3, which another one on PATH
// may hide. "" when there is none.
std::string pythonWithOpenpyxl() {
    for (const char* p : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(p) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

// The sheet's title and every cell of it as [type, text] in JSON, read by openpyxl.
// openpyxl 3.0 hands an inline string over as stored, where Excel and LibreOffice decode
// its "_xHHHH_" escapes: the script decodes them as ECMA-376 says, left to right.
nlohmann::json readBack(const std::string& python, const std::string& book) {
    const std::string script = book + ".py", out = book + ".json";
    spit(script, R"(import sys, json, re, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
def text(v):
    if v is None:
        return ""
    if isinstance(v, str):
        return re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)
    return v.isoformat() if hasattr(v, "isoformat") else str(v)
rows = [[[type(v).__name__, text(v)] for v in row] for row in ws.iter_rows(values_only=True)]
json.dump({"title": ws.title, "rows": rows}, open(sys.argv[2], "w"))
)");
    const std::string command =
        python + " " + script + " " + book + " " + out + " 2>" + out + ".err";
    if (std::system(command.c_str()) != 0)
        return {{"failed", slurp(out + ".err")}};
    return nlohmann::json::parse(slurp(out));
}

// A stored (uncompressed) zip of the members given, for archives the library would not write.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members) {
    auto le = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    std::string zip, directory;
    for (const auto& [name, data] : members) {
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
        const std::size_t offset = zip.size();
        le(zip, 0x04034b50, 4);
        le(zip, 20, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 4);
        le(zip, crc, 4), le(zip, data.size(), 4), le(zip, data.size(), 4);
        le(zip, name.size(), 2), le(zip, 0, 2);
        zip += name + data;
        le(directory, 0x02014b50, 4);
        le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2), le(directory, 0, 2);
        le(directory, 0, 4), le(directory, crc, 4), le(directory, data.size(), 4);
        le(directory, data.size(), 4), le(directory, name.size(), 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4);
        le(directory, offset, 4);
        directory += name;
    }
    const std::size_t at = zip.size();
    zip += directory;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 2), le(zip, 0, 2), le(zip, members.size(), 2), le(zip, members.size(), 2);
    le(zip, directory.size(), 4), le(zip, at, 4), le(zip, 0, 2);
    return zip;
}

}  // namespace

// Every string keeps its characters through the workbook (none cut, none turned into
// another, none making the file unreadable), the sheet name is cleaned, a time of day alone
// is a time.
TEST(Xlsx, HostileStringsReadBackAsWritten) {
    const std::string python = pythonWithOpenpyxl();
    if (python.empty())
        GTEST_SKIP() << "python3 with openpyxl is missing (Debian: python3-openpyxl)";
    const testsupport::TempDir dir("tarnel-xlsx");
    const std::string book = dir.file("hostile.xlsx");
    const std::vector<std::string> strings = {
        "_x0041_",
        "_x005F_ and _xFFFF_",
        std::string("before\0after", 12),
        "x\uFFFEy\uFFFFz",
        "a\x01"
        "b\x1B[2Jc\x7F",
        "CR\r\nLF\nTAB\t",
        "  leading and trailing  ",
        "=HYPERLINK(\"http://x\")",
        "\U0001D11E астрал",
    };
    {
        cli::XlsxWriter w(book, "Цены\t[опт]\x01", {"Текст", "Время"}, true);
        for (const std::string& s : strings)
            w.writeRecord({field(Variant(s)), field(Variant(DateTime{1, 1, 1, 6, 30, 15}))});
        w.close();
    }
    const nlohmann::json got = readBack(python, book);
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    EXPECT_EQ(got["title"], "Цены__опт__");
    ASSERT_EQ(got["rows"].size(), strings.size() + 1);
    EXPECT_EQ(got["rows"][0].dump(), R"([["str","Текст"],["str","Время"]])");
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(strings[i]);
        // openpyxl gives the text back as it was, whatever the bytes.
        const auto& row = got["rows"][i + 1];
        EXPECT_EQ(row[0][0], "str");
        EXPECT_EQ(row[0][1].get<std::string>(), strings[i]);
        EXPECT_EQ(row[1].dump(), R"(["time","06:30:15"])");
    }
    EXPECT_EQ(cli::checkZipArchive(book, "xl/worksheets/sheet1.xml", strings.size() + 1), "");

    // Bytes that are not UTF-8 are refused, naming the field.
    cli::XlsxWriter w(dir.file("bad.xlsx"), "x", {"Текст"}, false);
    try {
        w.writeRecord({field(Variant(std::string("\xFF")))});
        ADD_FAILURE() << "no error";
    } catch (const cli::XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Текст\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
    }
}

// A whole workbook passes; each kind of damage a lost write or a cut copy leaves is found.
TEST(Xlsx, ReadBackFindsDamage) {
    const testsupport::TempDir dir("tarnel-xlsx");
    const std::string book = dir.file("whole.xlsx");
    {
        cli::XlsxWriter w(book, "Лист", {"Код", "Наименование"}, false);
        for (int i = 0; i < 2000; ++i)
            w.writeRecord({field(Variant(std::to_string(i))),
                           field(Variant("Элемент " + std::to_string(i * 7919)))});
        // A record without a value is no row of the sheet's XML.
        w.writeRecord({field(Variant()), field(Variant(""))});
        w.close();
    }
    const std::string member = "xl/worksheets/sheet1.xml";
    ASSERT_EQ(cli::checkZipArchive(book, member, 2000), "");
    EXPECT_NE(cli::checkZipArchive(book, member, 2001), "");
    EXPECT_NE(cli::checkZipArchive(book, "xl/worksheets/sheet2.xml", 0), "");

    const std::string whole = slurp(book);
    const std::size_t sheetAt = whole.find(member);
    ASSERT_NE(sheetAt, std::string::npos);
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"cut at the end", [&] { return whole.substr(0, whole.size() - 10); }, "конце архива"},
        {"cut in half", [&] { return whole.substr(0, whole.size() / 2); }, "конце архива"},
        {"empty", [] { return std::string(); }, "короче"},
        {"a byte of the sheet's data changed",
         [&] {
             std::string b = whole;
             b[sheetAt + member.size() + 200] ^= 0x55;
             return b;
         },
         "sheet1.xml"},
        {"a member's header moved",
         [&] {
             std::string b = whole;
             b[sheetAt - 30] = 'X';
             return b;
         },
         "sheet1.xml: нет заголовка"},
        {"an XML member that stops short",
         [] {
             return storedZip({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types></Types>"},
                               {"xl/worksheets/sheet1.xml",
                                "<?xml version=\"1.0\"?>\n<worksheet><sheetData><row r=\"1\">"}});
         },
         "<worksheet>"},
        {"an XML member with another end tag",
         [] {
             return storedZip({{"a.xml", "<Types><x></x></Type>"}});
         },
         "<Types>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = dir.file("damaged.xlsx");
        spit(damaged, c.bytes());
        const std::string problem = cli::checkZipArchive(damaged, "", 0);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
    // The small archive itself is whole when its members are.
    spit(dir.file("small.zip"),
         storedZip({{"a.xml", "<?xml version=\"1.0\"?><a><row r=\"1\"/></a>"},
                    {"b.bin", std::string("\0\1", 2)}}));
    EXPECT_EQ(cli::checkZipArchive(dir.file("small.zip"), "a.xml", 1), "");
}

// A writer given up before close() builds nothing and leaves no temporary file of its own.
TEST(Xlsx, AbandonedWriterBuildsNothing) {
    const testsupport::TempDir dir("tarnel-xlsx");
    const std::string book = dir.file("dropped.xlsx");
    auto openFiles = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    auto abandon = [&] {
        cli::XlsxWriter w(book, "x", {"Код"}, false);
        for (int i = 0; i < 10000; ++i)
            w.writeRecord({field(Variant(std::to_string(i)))});
    };
    abandon();  // what stays open for good (the sink of the library's messages) is open now
    const std::size_t before = openFiles();
    abandon();
    EXPECT_FALSE(std::filesystem::exists(book));
    EXPECT_EQ(openFiles(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
