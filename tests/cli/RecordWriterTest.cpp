/*
 * Checks the delimited text writer byte by byte: first the quoting of a single CSV field, then
 * whole records sent through an Output into a temporary file. The bytes are compared after commit,
 * and the object that owns the temporary folder is declared before the output so that it outlives
 * it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/RecordWriter.h"
#include "tests/support/TempDir.h"

using cli::Encoding;
using cli::RecordWriter;

TEST(RecordWriter, CsvQuoting) {
    struct Case {
        const char* field;
        const char* sep;
        const char* expected;
    };
    // Quoting depends on the separator in use: "a;b" stays bare when fields are split by "||".
    const Case cases[] = {
        {"plain", ";", "plain"},
        {"a;b", ";", "\"a;b\""},
        {"say \"hi\"", ";", "\"say \"\"hi\"\"\""},
        {"two\nlines", ";", "\"two\nlines\""},
        {"cr\r", ";", "\"cr\r\""},
        {"a;b", "||", "a;b"},
        {"a||b", "||", "\"a||b\""},
        {"", ";", ""},
        {" padded ", ";", " padded "},
    };
    for (const Case& c : cases) {
        std::string out;
        RecordWriter::appendCsvField(out, c.field, c.sep);
        EXPECT_EQ(out, c.expected) << c.field;
    }
}

namespace {

// Writes records into a temporary file and reads the bytes back.
struct Written {
    // A folder of its own: the cases run in parallel processes.
    testsupport::TempDir dir{"tarnel-recordwriter"};
    // Members are built in the order of declaration, so `dir` must stay above `path`.
    std::string path = dir.file("out");
    std::string bytes() const {
        // Binary mode keeps \r\n as two bytes on any platform.
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

catalog::ExportField field(std::string text, bool present = true) {
    catalog::ExportField f;
    f.text = std::move(text);
    f.present = present;
    return f;
}

}  // namespace

TEST(RecordWriter, PlainAndCsvRecords) {
    Written w;
    {
        cli::Output out(w.path);
        // Plain records put the separator after the last field too and quote nothing; CSV puts it
        // between fields and ends with \r\n. An absent field keeps its column.
        RecordWriter plain(out, false, "|", Encoding::Utf8);
        plain.writeRecord({field("a"), field("x", false), field("b;c")});
        RecordWriter csv(out, true, ";", Encoding::Utf8);
        csv.writeHeader({"Код", "Имя"});
        csv.writeRecord({field("a"), field("x", false), field("b;c")});
        out.commit();
    }
    EXPECT_EQ(w.bytes(), "a|b;c|\nКод;Имя\r\na;;\"b;c\"\r\n");
}

TEST(RecordWriter, Windows1251RefusesWhatItCannotEncode) {
    Written w;
    cli::Output out(w.path);
    RecordWriter writer(out, false, "\t", Encoding::Windows1251);
    writer.writeRecord({field("Ёж №1")});
    try {
        writer.writeRecord({field("ok"), field("снег ☃")});
        FAIL() << "no error";
    } catch (const cli::EncodeError& e) {
        // Fields count from zero. The "ok" before the bad field must not reach the file either.
        EXPECT_EQ(e.field, 1u);
        EXPECT_EQ(e.codePoint, U'☃');
    }
    out.commit();
    // \x31 is the digit 1, escaped because a bare 1 would join the hex escape before it.
    EXPECT_EQ(w.bytes(), "\xA8\xE6 \xB9\x31\t\n");
    EXPECT_THROW(RecordWriter(out, false, "☃", Encoding::Windows1251), cli::UsageError);
}
