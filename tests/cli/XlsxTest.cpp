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

#include "cli/Platform.h"
#include "cli/XlsxWriter.h"
#include "cli/ZipCheck.h"
#include "cli/ZipWriter.h"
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

// Each kind of value as the cell a reader takes back: the type and the value, dates on both
// sides of the day the 1900 date system counts though it never was (29 February 1900).
TEST(Xlsx, TypedCellsReadBack) {
    const std::string python = pythonWithOpenpyxl();
    if (python.empty())
        GTEST_SKIP() << "python3 with openpyxl is missing (Debian: python3-openpyxl)";
    auto number = [](const char* text) { return Variant(*automation::Decimal::parse(text)); };
    struct Case {
        Variant value;
        const char* cell;  // [type, text] as readBack gives it
    };
    const std::vector<Case> cases = {
        {Variant(DateTime{1900, 1, 1}), R"(["datetime","1900-01-01T00:00:00"])"},
        {Variant(DateTime{1900, 2, 28, 23, 59, 59}), R"(["datetime","1900-02-28T23:59:59"])"},
        {Variant(DateTime{1900, 3, 1}), R"(["datetime","1900-03-01T00:00:00"])"},
        {Variant(DateTime{2024, 2, 29, 12, 0, 1}), R"(["datetime","2024-02-29T12:00:01"])"},
        {Variant(DateTime{3999, 12, 31, 23, 59, 59}), R"(["datetime","3999-12-31T23:59:59"])"},
        {Variant(DateTime{1899, 12, 31}), R"(["str","1899-12-31"])"},
        {Variant(DateTime{1, 1, 1, 23, 59, 59}), R"(["time","23:59:59"])"},
        {Variant(DateTime{}), R"(["NoneType",""])"},
        // A whole number stays an integer to a reader, however it is stored.
        {number("100000"), R"(["int","100000"])"},
        {number("-999999999999999"), R"(["int","-999999999999999"])"},
        {number("-0.125"), R"(["float","-0.125"])"},
        {number("0.000001"), R"(["float","1e-06"])"},
        {number("0.1"), R"(["float","0.1"])"},
        {number("1234567890.12345"), R"(["float","1234567890.12345"])"},
        {number("1000000000000000"), R"(["str","1000000000000000"])"},
        {Variant(std::int32_t(-42)), R"(["int","-42"])"},
        {Variant(true), R"(["bool","True"])"},
        {Variant(false), R"(["bool","False"])"},
        {Variant(std::string("a<b & c>d")), R"(["str","a<b & c>d"])"},
    };
    const testsupport::TempDir dir("tarnel-xlsx");
    const std::string book = dir.file("typed.xlsx");
    {
        cli::XlsxWriter w(book, "Типы", {"Значение", "После"}, false);
        for (const Case& c : cases)
            w.writeRecord({field(c.value, c.value.toText()), field(Variant(std::string("x")))});
        w.close();
    }
    const nlohmann::json got = readBack(python, book);
    ASSERT_FALSE(got.contains("failed")) << got.dump();
    ASSERT_EQ(got["rows"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].cell);
        EXPECT_EQ(got["rows"][i][0].dump(), cases[i].cell);
        EXPECT_EQ(got["rows"][i][1].dump(), R"(["str","x"])");  // the column after stays put
    }
}

// A cell holds 32 767 characters (UTF-16 units) of its stored text, the escapes counted as
// written: the longest goes in, one more is refused naming the field.
TEST(Xlsx, LongestCellText) {
    struct Case {
        const char* name;
        std::string text;
        bool fits;
    };
    std::string cyrillic;
    for (int i = 0; i < 32767; ++i)
        cyrillic += "я";
    std::string clefs;
    for (int i = 0; i < 16383; ++i)
        clefs += "\U0001D11E";
    const std::vector<Case> cases = {
        {"32 767 letters of two bytes", cyrillic, true},
        {"32 768 of them", cyrillic + "я", false},
        {"4 681 control characters, 7 each", std::string(4681, '\x01'), true},
        {"4 682 of them", std::string(4682, '\x01'), false},
        {"40 000 ASCII letters", std::string(40000, 'x'), false},
        // Beyond the basic plane a character is two of the cell's units.
        {"16 383 clefs and a letter", clefs + "x", true},
        {"16 384 clefs", clefs + "\U0001D11E", false},
    };
    const testsupport::TempDir dir("tarnel-xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = dir.file("long.xlsx");
        cli::XlsxWriter w(book, "x", {"Текст"}, false);
        try {
            w.writeRecord({field(Variant(c.text))});
            w.close();
            EXPECT_TRUE(c.fits);
            EXPECT_EQ(cli::checkZipArchive(book, "xl/worksheets/sheet1.xml", 1), "");
        } catch (const cli::XlsxError& e) {
            EXPECT_FALSE(c.fits) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "поле \"Текст\": строка длиннее 32 767 знаков, которые вмещает ячейка");
        }
    }
}

// Archives as an independent reader (Python's zipfile) takes them: members given whole and
// streamed past the writer's buffer (their headers filled in inside the file), an empty one,
// and more members than the plain end record counts (its zip64 form).
TEST(ZipWriter, ReadersTakeWhatItWrites) {
    const bool python = std::system("python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
    struct Case {
        const char* name;
        std::size_t members;
        bool streamed;
        std::size_t streamedBytes;  // of each streamed member
    };
    const std::vector<Case> cases = {
        {"whole", 3, false, 0},
        {"streamed, 3 MiB each", 2, true, 3u << 20},
        {"streamed, empty", 1, true, 0},
        {"70 000 members", 70000, false, 0},
    };
    const testsupport::TempDir dir("tarnel-zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("a.zip");
        std::string expected;  // name:size lines, as the script prints them
        {
            spit(path, "");
            const int fd = cli::platform::openExisting(path, true);
            ASSERT_GE(fd, 0);
            cli::ZipWriter zip(fd, 1);
            for (std::size_t i = 0; i < c.members; ++i) {
                const std::string name = "m" + std::to_string(i) + ".bin";
                std::size_t size = 0;
                if (c.streamed) {
                    zip.begin(name);
                    std::string piece;
                    for (std::uint32_t x = std::uint32_t(i) + 1; size < c.streamedBytes;) {
                        piece.clear();
                        for (int k = 0; k < 4096; ++k, x = x * 1103515245 + 12345)
                            piece += char('a' + (x >> 24) % 7);  // compressible, not trivially
                        zip.write(piece);
                        size += piece.size();
                    }
                    zip.end();
                } else {
                    const std::string data(i % 100, char('a' + i % 26));
                    zip.add(name, data);
                    size = data.size();
                }
                expected += name + ":" + std::to_string(size) + "\n";
            }
            zip.finish();
            cli::platform::closeQuietly(fd);
        }
        EXPECT_EQ(cli::checkZipArchive(path, "", 0), "");
        if (!python)
            continue;
        spit(path + ".py", R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
print("bad:" + bad if bad else "".join(i.filename + ":" + str(i.file_size) + "\n" for i in z.infolist()), end="")
)");
        ASSERT_EQ(
            std::system(("python3 " + path + ".py " + path + " >" + path + ".out 2>&1").c_str()), 0)
            << slurp(path + ".out");
        EXPECT_TRUE(slurp(path + ".out") == expected) << slurp(path + ".out").substr(0, 300);
    }
    if (!python)
        GTEST_SKIP() << "python3 is missing: checked by the program's own read-back only";
}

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

// A sheet named by a synonym with quotes or XML's own characters opens with its name whole.
TEST(Xlsx, SheetNameWithQuotesOpens) {
    const std::string python = pythonWithOpenpyxl();
    if (python.empty())
        GTEST_SKIP() << "python3 with openpyxl is missing (Debian: python3-openpyxl)";
    const testsupport::TempDir dir("tarnel-xlsx");
    const std::vector<std::string> names = {"Контрагенты \"опт\"", "A&B <x> 'y' z", "\"&quot;\""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        const std::string book = dir.file("sheet" + std::to_string(i) + ".xlsx");
        {
            cli::XlsxWriter w(book, name, {"Текст"}, true);
            w.writeRecord({field(Variant(std::string("x")))});
            w.close();
        }
        const nlohmann::json got = readBack(python, book);
        ASSERT_FALSE(got.contains("failed")) << got.dump();
        EXPECT_EQ(got["title"], name);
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
