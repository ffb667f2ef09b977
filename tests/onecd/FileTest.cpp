// The file layer and the store over files written by the test writer, including hostile ones.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include <filesystem>
#include <fstream>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "enterprise/store/onecd/File.h"
#include "enterprise/store/onecd/OneCdStore.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"
#include "tests/support/ErrorCapture.h"
#include "tests/support/TempDir.h"

using namespace enterprise::onecd;
using namespace onecd_test;
namespace fs = std::filesystem;

namespace {

// A folder holding one infobase file.
class InfobaseDir : public testsupport::TempDir {
public:
    InfobaseDir() : TempDir("tarnel-onecd") {}
    // The qualified call is needed because this `file()` hides the base class's `file(name)`; an
    // unqualified call would not compile.
    std::string file() const { return TempDir::file("1Cv8.1CD"); }
    void write(const std::string& bytes) const { writeInfobase(path(), bytes); }
};

using testsupport::errorOf;

// The order matters: tests reach fields by position as well as by name, so TEXT has to stay number
// 6 and BIN number 7, counting from 0.
const char* kAllFields =
    "{\"ID\",\"B\",0,16,0,\"CS\"},{\"V\",\"RV\",0,0,0,\"CS\"},{\"FLAG\",\"L\",0,0,0,\"CS\"},"
    "{\"NUM\",\"N\",1,10,2,\"CS\"},{\"FIX\",\"NC\",0,3,0,\"CS\"},{\"NAME\",\"NVC\",0,10,0,\"CI\"},"
    "{\"TEXT\",\"NT\",0,0,0,\"CS\"},{\"BIN\",\"I\",0,0,0,\"CS\"},{\"WHEN\",\"DT\",0,0,0,\"CS\"}";
// In stored order: deletion byte, row version, ID, FLAG, NUM (NULL flag plus 6 bytes), FIX (3
// UTF-16 units), NAME (2 length bytes plus 10 units), TEXT and BIN (start and length each), WHEN.
// The sum is 92. The version comes first although V is declared second.
constexpr std::uint32_t kAllFieldsLength = 1 + 16 + 16 + 1 + 7 + 6 + 22 + 8 + 8 + 7;

// Both values are longer than the 250 bytes a blob block carries. The text is 604 UTF-16 units, or
// 1208 bytes, and takes five blocks; the 300 bytes take two. Reading them back therefore has to
// follow a chain.
struct Sample {
    std::string text = std::string(600, 'x') + "Ёлка";
    std::string bin = std::string(300, '\x7F');
};

// A file with one table "T" of every field type: a live record, a deleted one, a NULL one.
std::string allFieldsFile(Fmt fmt, std::uint32_t pageSize, FileBuilder::Placed* placed = nullptr,
                          FileBuilder** keep = nullptr) {
    static Sample s;
    std::vector<std::uint32_t> starts;
    FileBuilder::TableSpec t;
    t.name = "T";
    t.fields = kAllFields;
    t.recordLength = kAllFieldsLength;
    // Has to run before the records are built: it fills `starts` with the first block of each
    // value, and the live record stores those numbers.
    t.blob = blobContent({utf16le(s.text), s.bin}, starts);
    // Builds the 91 bytes that follow the deletion byte; the builder supplies that byte itself
    // from `deleted`. An empty `num` stands for NULL.
    auto rec = [&](const std::string& id, bool flag, const std::string& num,
                   const std::string& name, std::uint32_t textAt, std::uint32_t textLen,
                   std::uint32_t binAt, std::uint32_t binLen, const std::string& when) {
        // The four integers are the 16-byte row version. A NULL number still takes its 7 bytes: a
        // zero flag, then 0x55 filler that would show up in the result if a reader ignored the
        // flag.
        return u32le(1) + u32le(0) + u32le(1) + u32le(0) + guidBytes(id) +
               std::string(1, flag ? '\1' : '\0') +
               (num.empty() ? std::string(1, '\0') + std::string(6, '\x55')
                            : std::string(1, '\1') + bcd(num, 10, 2)) +
               utf16le("ab ") + nvc(name, 10) + u32le(textAt) + u32le(textLen) + u32le(binAt) +
               u32le(binLen) + when;
    };
    // Slot 0 of a table is its header record, so the record at index 0 here is read back as slot
    // 1.
    t.records.push_back(rec("44c1db48-28fd-11ef-9af5-0800277107b6", true, "-1234.5", "Имя",
                            starts[0], static_cast<std::uint32_t>(utf16le(s.text).size()),
                            starts[1], static_cast<std::uint32_t>(s.bin.size()),
                            date(2010, 7, 21, 2, 35, 49)));
    t.records.push_back(rec("00000000-0000-0000-0000-000000000001", false, "1", "stale", 0, 0, 0, 0,
                            std::string(7, '\0')));
    t.records.push_back(rec("00000000-0000-0000-0000-000000000002", false, "", "", 0, 0, 0, 0,
                            std::string(7, '\0')));
    // An index into `records`, not a slot: index 1 is the "stale" record, which sits in slot 2.
    t.deleted = {1};
    // The builder outlives the call so that a pointer handed out through `keep` stays usable, but
    // only until the next call, which deletes it.
    static FileBuilder* last = nullptr;
    delete last;
    last = new FileBuilder(fmt, pageSize);
    auto p = last->table(t);
    if (placed)
        *placed = p;
    if (keep)
        *keep = last;
    return last->bytes();
}

}  // namespace

// Writes the same table at several page sizes and reads it through a file and through memory, so
// both sources have to give identical values.
TEST(OneCdFile, EveryFieldTypeInBothFormats) {
    struct Case {
        Fmt fmt;
        std::uint32_t page;
    } cases[] = {{Fmt::V82, 4096}, {Fmt::V83, 8192}, {Fmt::V83, 4096}, {Fmt::V83, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string bytes = allFieldsFile(c.fmt, c.page);
        InfobaseDir dir;
        dir.write(bytes);
        Database fromFile(dir.file());
        Database fromMemory(std::make_unique<PagedFile>(memorySource(bytes), "в памяти"));
        for (Database* source : {&fromFile, &fromMemory}) {
            Database& db = *source;
            EXPECT_EQ(db.language(), "ru_RU");
            // The table was written as "T"; finding it as "t" shows that the lookup ignores case.
            const TableDesc* d = db.find("t");
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->recordLength, kAllFieldsLength);
            // One deletion byte plus the 16-byte version put ID at 17, even though V is declared
            // after it.
            EXPECT_EQ(d->fields[static_cast<std::size_t>(d->find("ID"))].offset,
                      17u);  // after the version
            Table t(db.file(), *d);
            // The header record and three data records; the deleted one still occupies its slot.
            ASSERT_EQ(t.slots(), 4u);
            std::vector<std::uint8_t> buf;
            EXPECT_FALSE(t.read(0, buf));  // the header record
            ASSERT_TRUE(t.read(1, buf));
            Record r = t.record(buf, 1);
            Sample s;
            EXPECT_EQ(guidText(r.guid(d->find("ID"))), "44c1db48-28fd-11ef-9af5-0800277107b6");
            EXPECT_TRUE(r.boolean(d->find("FLAG")));
            EXPECT_FALSE(r.isNull(d->find("NUM")));
            EXPECT_EQ(r.number(d->find("NUM")).toString(), "-1234.5");
            // A fixed-length string keeps its trailing space, unlike NAME below, which ends at its
            // stored length.
            EXPECT_EQ(r.string(d->find("FIX")), "ab ");
            EXPECT_EQ(r.string(d->find("NAME")), "Имя");
            EXPECT_EQ(t.blobText(r, d->find("TEXT")), s.text);
            EXPECT_EQ(t.blobBytes(r, d->find("BIN")), s.bin);
            EXPECT_EQ(r.date(d->find("WHEN")).toIso(), "2010-07-21T02:35:49");
            // `r` views the buffer, which the next read reuses.
            EXPECT_FALSE(t.read(2, buf));  // deleted
            ASSERT_TRUE(t.read(3, buf));
            Record n = t.record(buf, 3);
            EXPECT_TRUE(n.isNull(d->find("NUM")));  // garbage after the flag is ignored
            EXPECT_TRUE(n.date(d->find("WHEN")).isEmptyDate());
            EXPECT_EQ(t.blobText(n, d->find("TEXT")), "");
        }
    }
}

// With the header there are 22001 slots of 203 bytes, 4466203 bytes in all, which fill 1091 pages
// of 4 KiB. That is more than the 1023 a single 8.2.14 index page can list.
TEST(OneCdFile, ObjectsThatNeedSeveralIndexPages) {
    // 8.2.14: more than 1023 data pages; 8.3.8 at 4 KiB: more than a direct list holds.
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        FileBuilder b(fmt, 4096);
        FileBuilder::TableSpec t;
        t.name = "BIG";
        t.fields = "{\"S\",\"NVC\",0,100,0,\"CS\"}";
        // Deletion byte, 2 length bytes and 100 UTF-16 units: 1 + 2 + 200.
        t.recordLength = 203;
        const int n = 22000;  // 4.5 MB
        for (int i = 0; i < n; ++i)
            t.records.push_back(nvc("row " + std::to_string(i), 100));
        b.table(t);
        InfobaseDir dir;
        dir.write(b.bytes());
        Database db(dir.file());
        Table table(db.file(), *db.find("BIG"));
        ASSERT_EQ(table.slots(), std::uint64_t(n) + 1);
        std::vector<std::uint8_t> buf;
        // The first record, one close to the end of the first index page's range, and the last.
        // Slot 20460 starts at byte 4153380, on data page 1014; slot 22000 starts on page 1090,
        // past the 1023 entries of that index page.
        for (int i : {1, 1023 * 20, n}) {
            ASSERT_TRUE(table.read(static_cast<std::uint64_t>(i), buf));
            EXPECT_EQ(table.record(buf, static_cast<std::uint64_t>(i)).string(0),
                      "row " + std::to_string(i - 1));
        }
        // Reading one record reads a few pages, not the object.
        EXPECT_LT(db.file().bytesRead(), 40u * 4096);
        // A cache of eight pages, and one of 300 (its page table grown and emptied many
        // times over), read in order, in a scattered order and uncached.
        for (std::size_t pages : {8, 300}) {
            Database small(dir.file(), pages * 4096);
            Table t2(small.file(), *small.find("BIG"));
            for (int pass = 0; pass < 3; ++pass)
                for (int k = 0; k < 3000; ++k) {
                    // 7919 shares no factor with 22000, so the 3000 steps hit 3000 different
                    // slots; k = 3 gives 1 + 23757 % 22000 = 1758. Adding 1 keeps clear of header
                    // slot 0. The third pass repeats the scattered order through `readOne`.
                    int i = pass == 0 ? k + 1 : 1 + (k * 7919) % n;
                    ASSERT_TRUE(pass == 2 ? t2.readOne(static_cast<std::uint64_t>(i), buf)
                                          : t2.read(static_cast<std::uint64_t>(i), buf));
                    ASSERT_EQ(t2.record(buf, static_cast<std::uint64_t>(i)).string(0),
                              "row " + std::to_string(i - 1));
                }
        }
    }
}

// Each case damages one place of a good file, reads everything from it and checks three things:
// the wording of the error, the file and offset it names, and whether opening alone already fails.
TEST(OneCdFile, HostileFilesGiveErrorsThatNameFileAndOffset) {
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        SCOPED_TRACE(fmt == Fmt::V82 ? "8.2.14" : "8.3.8");
        const std::uint32_t P = fmt == Fmt::V82 ? 4096 : 8192;
        FileBuilder::Placed placed;
        FileBuilder* b = nullptr;
        const std::string good = allFieldsFile(fmt, P, &placed, &b);
        struct Case {
            std::string name;
            std::function<std::string()> make;
            std::string expected;
            // True when the damage is noticed by opening the database, false when it shows only
            // once the table's objects or blobs are read.
            bool atOpen = true;
        };
        // Overwrites bytes at an offset inside a page of a copy of the good file. The replaced run
        // is as long as the new one, so the file size and every other offset stay as they were.
        auto patched = [&](std::uint32_t page, std::size_t at, const std::string& bytes) {
            std::string f = good;
            f.replace(std::size_t(page) * P + at, bytes.size(), bytes);
            return f;
        };
        // The blob object's block 1 (value TEXT) sits on the blob object's first data page.
        std::uint32_t blobData = placed.blob + 1;
        // In a data object's header page the length is at offset 8 in 8.2.14 and 16 in 8.3.8, and
        // page numbers start at 24 in both. A blob block is 256 bytes: 4 for the next block, 2 for
        // the length, 250 of data. So block 1 starts at 256, and a next number of 1 there makes it
        // follow itself. Zeroing the link of block 3, at 768, ends TEXT's chain before its 1208
        // bytes.
        std::vector<Case> cases = {
            {"truncated inside a page", [&] { return good.substr(0, good.size() - 100); },
             "не кратен"},
            {"truncated at a page", [&] { return good.substr(0, good.size() - P); }, "обрезан"},
            {"short file", [&] { return good.substr(0, 10); }, "короче своего заголовка"},
            {"signature", [&] { return patched(0, 0, "1CDBMSV9"); }, "сигнатуры"},
            {"version", [&] { return patched(0, 8, std::string("\x08\x01\x00\x00", 4)); },
             "формата файла 8.1.0.0"},
            {"page beyond the file", [&] { return patched(placed.data, 24, u32le(100000)); },
             "за пределами файла", false},
            {"object length beyond the file",
             [&] { return patched(placed.data, fmt == Fmt::V82 ? 8 : 16, u32le(0x7FFFFFF0)); },
             "больше размера файла", false},
            {"record length disagrees",
             [&] {
                 // 4 * 92 + 3 = 371 bytes: the right number of slots with three bytes left over.
                 return patched(placed.data, fmt == Fmt::V82 ? 8 : 16,
                                u32le(4 * kAllFieldsLength + 3));
             },
             "не кратна длине записи", false},
            {"blob chain loops", [&] { return patched(blobData, 256, u32le(1)); },
             "Цепочка блоков блоба", false},
            {"blob chain overruns", [&] { return patched(blobData, 256 + 4, u16le(251)); },
             "байт из 250", false},
            {"blob chain ends early", [&] { return patched(blobData, 256 + 2 * 256, u32le(0)); },
             "а длина блоба", false},
        };
        cases.push_back({"object signature", [&] { return patched(placed.data, 0, "XX"); },
                         "сигнатуры", false});
        if (fmt == Fmt::V83) {
            // Only the 8.3.8 object header has this level, two bytes after the signature; the
            // message has to repeat the value found.
            cases.push_back({"fat level", [&] { return patched(placed.data, 2, u16le(7)); },
                             "размещения объекта: 7", false});
        }
        if (fmt == Fmt::V82) {
            // An 8.2.14 index page opens with its entry count. A 4096-byte page has room for (4096
            // - 4) / 4 = 1023 entries, so 5000 cannot be true.
            cases.push_back({"index page count",
                             [&] { return patched(placed.data + 2, 0, u32le(5000)); },
                             "число записей", false});
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            InfobaseDir dir;
            dir.write(c.make());
            // Blob damage surfaces only when the values are fetched, so each live record has its
            // TEXT (6) and BIN (7) read. The loop starts at 1 to pass over the header record.
            std::string error = errorOf([&] {
                Database db(dir.file());
                Table t(db.file(), *db.find("T"));
                std::vector<std::uint8_t> buf;
                for (std::uint64_t i = 1; i < t.slots(); ++i)
                    if (t.read(i, buf)) {
                        Record r = t.record(buf, i);
                        t.blobText(r, 6);
                        t.blobBytes(r, 7);
                    }
            });
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            // The place follows the message, and is kept apart as well.
            EXPECT_NE(error.find(" (файл " + dir.file() + ", смещение "), std::string::npos)
                << error;
            // The same reading again, this time to catch the typed error and check its parts;
            // `errorOf` gave only the text. A run that raises nothing has already failed the text
            // checks above.
            try {
                Database db(dir.file());
                Table t(db.file(), *db.find("T"));
                std::vector<std::uint8_t> buf;
                for (std::uint64_t i = 1; i < t.slots(); ++i)
                    if (t.read(i, buf)) {
                        Record r = t.record(buf, i);
                        t.blobText(r, 6);
                        t.blobBytes(r, 7);
                    }
            } catch (const FileError& e) {
                EXPECT_EQ(e.file(), dir.file());
                ASSERT_TRUE(e.offset());
                // Equality is allowed: in a truncated file the error may point exactly at its end.
                EXPECT_LE(*e.offset(), c.make().size());
                EXPECT_EQ(e.text(), e.message() + " (файл " + e.file() + ", смещение " +
                                        std::to_string(*e.offset()) + ")");
            }
            std::string atOpen = errorOf([&] { Database db(dir.file()); });
            EXPECT_EQ(!atOpen.empty(), c.atOpen) << atOpen;
        }
    }
}

// Each description is put into an otherwise good file. The overlong one sums to 2 * 60000 bytes
// for the B fields and 8 * 120002 for the NVC ones, 1080016 in all before the deletion byte, which
// is just over the 1048576 of 1 MiB.
TEST(OneCdFile, HostileTableDescriptions) {
    struct Case {
        std::string description, expected;
    } cases[] = {
        {"{\"T\",0,{\"Fields\",{\"A\",\"NVC\",0,10,0,\"CS\"}", "не разбирается"},
        {"{\"T\",0,{\"Fields\",{\"A\",\"ZZ\",0,10,0,\"CS\"}},{\"Files\",0,0,0}}",
         "неизвестный тип"},
        {"{\"T\",0,{\"Fields\",{\"A\",\"NVC\",0,-1,0,\"CS\"}},{\"Files\",0,0,0}}",
         "неверная длина"},
        {"{\"T\",0,{\"Fields\"}}", "нет списка Files"},
        {"{\"T\",0,{\"Fields\",{\"A\",\"B\",0,60000,0,\"CS\"},{\"B\",\"B\",0,60000,0,\"CS\"},"
         "{\"C\",\"NVC\",0,60000,0,\"CS\"},{\"D\",\"NVC\",0,60000,0,\"CS\"},{\"E\",\"NVC\",0,60000,"
         "0,\"CS\"},"
         "{\"F\",\"NVC\",0,60000,0,\"CS\"},{\"G\",\"NVC\",0,60000,0,\"CS\"},{\"H\",\"NVC\",0,60000,"
         "0,\"CS\"},"
         "{\"I\",\"NVC\",0,60000,0,\"CS\"},{\"J\",\"NVC\",0,60000,0,\"CS\"}},{\"Files\",0,0,0}}",
         "длиннее 1 МиБ"},
        {"{\"T\",0,{\"Fields\"},{\"Files\",99999,0,0}}", "за пределами файла"},
    };
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        for (const auto& c : cases) {
            FileBuilder b(fmt);
            b.rawDescription(c.description);
            InfobaseDir dir;
            dir.write(b.bytes());
            // Both steps are inside the capture, so a case passes whether the description is
            // refused on opening or when the table's objects are reached.
            std::string error = errorOf([&] {
                Database db(dir.file());
                Table t(db.file(), *db.find("T"));
            });
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.description << " → " << error;
            EXPECT_NE(error.find(dir.file()), std::string::npos) << error;
        }
    }
}

// With Recordlock set and no RV field, 8 bytes of version sit between the deletion byte and the
// first field without appearing as a field: A is still number 0.
TEST(OneCdFile, RecordlockAddsAHiddenVersionWithoutRowVersion) {
    for (Fmt fmt : {Fmt::V82, Fmt::V83}) {
        FileBuilder b(fmt);
        FileBuilder::TableSpec t;
        t.name = "LOCKED";
        t.fields = "{\"A\",\"NVC\",0,5,0,\"CS\"}";
        t.recordlock = "1";
        // Deletion byte, hidden version, and an NVC of 2 length bytes plus 5 units.
        t.recordLength = 1 + 8 + 12;
        // The 7 and 9 fill the hidden version. A reader that did not skip it would take the 7 for
        // the length of A.
        t.records = {u32le(7) + u32le(9) + nvc("abc", 5)};
        b.table(t);
        InfobaseDir dir;
        dir.write(b.bytes());
        Database db(dir.file());
        const TableDesc* d = db.find("LOCKED");
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->recordLock);
        EXPECT_EQ(d->recordLength, 21u);
        Table table(db.file(), *d);
        std::vector<std::uint8_t> buf;
        ASSERT_TRUE(table.read(1, buf));
        EXPECT_EQ(table.record(buf, 1).string(0), "abc");
    }
}

// The header may state any page count the file's size allows; a sparse file of 512 GiB holds
// a few pages of data. Opening it and reading its records takes memory for the pages read,
// not for the pages stated (4 bytes a page would be 512 MiB here).
TEST(OneCdFile, MemoryFollowsThePagesReadNotThePagesStated) {
    InfobaseDir dir;
    std::string bytes = allFieldsFile(Fmt::V82, 4096);
    const std::uint64_t size = std::uint64_t(512) << 30;
    const std::string count = u32le(static_cast<std::uint32_t>(size / 4096));
    // The page count is at offset 12 of the file header. It has to agree with the size set below:
    // 512 GiB / 4096 = 134217728 pages, which still fits in 32 bits.
    bytes.replace(12, 4, count);
    dir.write(bytes);
    fs::resize_file(dir.file(), size);
    // On Linux `ru_maxrss` is in KiB and is a peak that does not fall when memory is freed. The
    // measurement runs in a child process so that it concerns only this one opening and read.
    auto peakKiB = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    };
    // The child works on its own copy of memory, so its result has to come back through a pipe.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Stays -1 if anything throws or the record does not read. The child reports that instead
        // of asserting, and leaves by `_exit`, which skips the exit handlers and the output
        // buffers inherited from the parent.
        long grown = -1;
        try {
            const long before = peakKiB();
            Database db(dir.file());
            Table t(db.file(), *db.find("T"));
            std::vector<std::uint8_t> buf;
            if (t.slots() == 4 && t.read(1, buf))
                grown = peakKiB() - before;
        } catch (...) {
        }
        (void)!::write(pipe[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipe[1]);
    // Differs from the child's -1, so a failure shows whether the child reported trouble or sent
    // nothing at all. The check for a value of at least 0 catches both.
    long grown = -2;
    EXPECT_EQ(::read(pipe[0], &grown, sizeof grown), static_cast<ssize_t>(sizeof grown));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_GE(grown, 0) << "the file did not read";
    // 64 MiB, an eighth of what a table of 4 bytes for each stated page would take.
    EXPECT_LT(grown, 64 * 1024) << "KiB grown";
}

// A file that cannot be opened is named with the reason in our words: no English text of
// the system's ("Permission denied", "No such file or directory") reaches the user.
TEST(OneCdFile, OpenErrorsAreWordedInRussian) {
    InfobaseDir dir;
    // As nobody in a child when run as root, who may read anything.
    auto asNobody = [](const std::string& path) {
        // For an ordinary user mode 0 already denies access, so no child is needed.
        if (::geteuid() != 0)
            return errorOf([&] { Database db(path); });
        int pipe[2];
        if (::pipe(pipe) != 0)
            return std::string("pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            // Sent back unchanged if giving up root fails, and then the check on the wording fails
            // with a telling text. Groups go first, then the group id, then the user id: once the
            // user id is dropped, the process may no longer change the other two.
            std::string text = "could not become nobody";
            if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
                text = errorOf([&] { Database db(path); });
            (void)!::write(pipe[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string text;
        char buf[512];
        // Reads until end of file, which arrives only when no write end is open; the parent
        // therefore closes its own copy first. A message longer than the buffer arrives in several
        // pieces.
        for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        return text;
    };
    const std::string unreadable = dir.file();
    // The file is written before its mode is cleared, since afterwards an ordinary user could not
    // write it. The folder is opened to everyone so that the refusal comes from the file's own
    // mode and not from the path to it.
    dir.write(allFieldsFile(Fmt::V82, 4096));
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(unreadable.c_str(), 0);
    // Linux lets a folder be opened for reading and fails only on the read, so this case needs its
    // own wording. The usual extension shows that the name plays no part.
    const std::string folder = dir.path() + "/folder.1CD";
    fs::create_directory(folder);
    struct Case {
        std::string path, says;
        bool nobody;
    };
    const Case cases[] = {
        {dir.path() + "/missing.1CD", "Не удается открыть файл: файл не найден", false},
        {folder, "Не удается открыть файл: это папка, а не файл", false},
        {unreadable, "Не удается открыть файл: нет доступа", true},
    };
    for (const auto& c : cases) {
        const std::string text =
            c.nobody ? asNobody(c.path) : errorOf([&] { Database db(c.path); });
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        for (const char* english : {"denied", "No such", "directory", "file or"})
            EXPECT_EQ(text.find(english), std::string::npos) << text;
    }
}

TEST(OneCdFile, RecordArenaGivesBackTheBytesARecordReads) {
    // Every kind of field, nullable or not, with values that take each way of keeping them:
    // all-zero and other bytes, strings of ASCII and Cyrillic (a byte a character), of other
    // characters and halves of surrogate pairs (kept as they are), short and long, NVC and VB
    // lengths past the field's (kept whole), NC with and without trailing spaces. NOTKEPT is
    // left out.
    const std::string text =
        "{\"T\",0,{\"Fields\",{\"ID\",\"B\",0,16,0,\"CS\"},{\"RT\",\"B\",1,4,0,\"CS\"},"
        "{\"V\",\"RV\",0,0,0,\"CS\"},{\"FLAG\",\"L\",1,0,0,\"CS\"},{\"NUM\",\"N\",1,10,2,\"CS\"},"
        "{\"FIX\",\"NC\",0,6,0,\"CS\"},{\"FIXN\",\"NC\",1,4,0,\"CS\"},{\"NAME\",\"NVC\",0,8,0,"
        "\"CI\"},{\"NAMEN\",\"NVC\",1,5,0,\"CI\"},{\"NOTKEPT\",\"NVC\",0,7,0,\"CI\"},"
        "{\"LONG\",\"NVC\",0,300,0,\"CI\"},{\"LONGFIX\",\"NC\",1,150,0,\"CS\"},"
        "{\"BIN\",\"VB\",0,10,0,\"CS\"},{\"WHEN\",\"DT\",0,0,0,\"CS\"},{\"TEXT\",\"NT\",0,0,0,"
        "\"CS\"}},{\"Indexes\"},{\"Recordlock\",\"0\"},{\"Files\",1,0,0}}";
    // The description is parsed directly: this test needs the field layout but no database file.
    const TableDesc d = parseTableDescription(text, "t", 0);
    std::vector<int> kept;
    for (std::size_t i = 0; i < d.fields.size(); ++i)
        if (d.fields[i].name != "NOTKEPT")
            kept.push_back(static_cast<int>(i));
    // A fixed seed gives the same records on every run, so a failing slot can be reproduced.
    std::mt19937 rng(11);
    // The first six are the characters used for narrow text: ASCII and Cyrillic up to 0x47F. The
    // rest start with 0x480, just past that range, and end with the two halves of a surrogate
    // pair, which may be drawn singly or in the wrong order.
    const std::uint16_t units[] = {'a', ' ', '7', 0x401, 0x44F, 0x47F, 0x480, 0xE9, 0xD83D, 0xDE00};
    auto record = [&] {
        // Random bytes everywhere first, so whatever the steps below leave alone, such as the room
        // past a string's length, holds garbage.
        std::vector<std::uint8_t> r(d.recordLength);
        for (auto& b : r)
            b = static_cast<std::uint8_t>(rng());
        for (const FieldDesc& f : d.fields) {
            std::uint8_t* v = r.data() + f.offset + (f.nullable ? 1 : 0);
            // NULL for about one record in three; the value bytes after the flag are filled all
            // the same.
            if (f.nullable)
                r[f.offset] = rng() % 3 ? 1 : 0;
            auto put = [&](std::size_t from, std::size_t n, bool narrow) {
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint16_t u = units[rng() % (narrow ? 6 : std::size(units))];
                    v[from + 2 * k] = static_cast<std::uint8_t>(u & 0xFF);
                    v[from + 2 * k + 1] = static_cast<std::uint8_t>(u >> 8);
                }
            };
            const bool narrow = rng() % 2;
            if (f.type == FieldType::B && rng() % 2)
                std::fill(v, v + f.size, 0);
            if (f.type == FieldType::NC) {
                // Random units up to a random point, then spaces to the full length, so the
                // padding runs from none to the whole field.
                const std::size_t n = rng() % (f.length + 1);
                put(0, n, narrow);
                for (std::size_t k = n; k < std::size_t(f.length); ++k)
                    v[2 * k] = ' ', v[2 * k + 1] = 0;
            }
            if (f.type == FieldType::NVC || f.type == FieldType::VB) {
                // Up to two more than the field's length: for NAME, of 8 units, the stated length
                // runs from 0 to 10. The units written are still capped at the field's size, so
                // they do not spill into the next field.
                const std::uint16_t n = static_cast<std::uint16_t>(rng() % (f.length + 3));
                v[0] = static_cast<std::uint8_t>(n), v[1] = 0;
                if (f.type == FieldType::NVC)
                    put(2, std::min<std::size_t>(n, f.length), narrow);
            }
        }
        return r;
    };
    // What a Record reads of a field: an NVC's or a VB's bytes up to its length.
    auto readBytes = [&](const FieldDesc& f, const std::uint8_t* r) {
        // The result includes the NULL flag when there is one. A string length of 3 selects 2 + 2
        // * 3 = 8 bytes, while a length past the field's selects the whole field.
        const std::uint8_t* v = r + f.offset + (f.nullable ? 1 : 0);
        std::size_t n = f.size;
        const std::size_t len = v[0] | (v[1] << 8);
        if (f.type == FieldType::NVC && len <= std::size_t(f.length))
            n = 2 + 2 * len;
        if (f.type == FieldType::VB && len <= std::size_t(f.length))
            n = 2 + len;
        return std::string(reinterpret_cast<const char*>(r + f.offset), n + (f.nullable ? 1 : 0));
    };
    // Blocks far smaller than the table, so that it spans many.
    RecordArena arena(d, kept, 1000, 256);
    std::map<std::uint64_t, std::vector<std::uint8_t>> added;
    // Steps of 1 to 3 leave gaps, so absent slots lie between the present ones. The originals are
    // kept in `added` for comparison.
    for (std::uint64_t slot = 1; slot < 1000; slot += 1 + rng() % 3) {
        added[slot] = record();
        ASSERT_TRUE(arena.add(slot, added[slot].data()));
    }
    // The arena has to take less room than the plain records would.
    EXPECT_LT(arena.bytes(), added.size() * d.recordLength);
    std::vector<std::uint8_t> out(d.recordLength);
    const std::string file = "t";  // a Record keeps its address
    int narrowTexts = 0;
    // Runs past the 1000 slots the arena was made for; slot 0, the gaps and the slots beyond the
    // end all have to be reported as absent.
    for (std::uint64_t slot = 0; slot < 1003; ++slot) {
        const auto it = added.find(slot);
        ASSERT_EQ(arena.expand(slot, out.data()), it != added.end()) << slot;
        if (it == added.end())
            continue;
        for (int i : kept) {
            const FieldDesc& f = d.fields[static_cast<std::size_t>(i)];
            ASSERT_EQ(readBytes(f, out.data()), readBytes(f, it->second.data()))
                << "slot " << slot << ", field " << f.name;
        }
        const Record from(d, it->second.data(), 0, file), back(d, out.data(), 0, file);
        for (const char* name : {"FIX", "FIXN", "NAME", "NAMEN", "LONG", "LONGFIX"}) {
            const int i = d.find(name);
            std::string a, b;
            // Some of the generated strings cannot be read and raise an error. The message then
            // stands in for the text, so the expanded record has to fail in the same way as the
            // original.
            try {
                a = from.string(i);
            } catch (const automation::AutomationError& e) {
                a = e.what();
            }
            try {
                b = back.string(i);
            } catch (const automation::AutomationError& e) {
                b = e.what();
            }
            ASSERT_EQ(a, b) << "slot " << slot << ", field " << name;
            // Given as text where kept a byte a character: the same text.
            std::vector<RecordArena::Text> texts(d.fields.size());
            ASSERT_TRUE(arena.expand(slot, out.data(), texts.data()));
            // `bytes` is set only for a string the arena hands over as narrow text; other strings
            // are left to the comparison above.
            if (const auto& t = texts[static_cast<std::size_t>(i)]; t.bytes) {
                ++narrowTexts;
                ASSERT_EQ(t.utf8(), a) << "slot " << slot << ", field " << name;
            }
            // Expands without `texts` again, because `back` reads from `out` for the next name.
            ASSERT_TRUE(arena.expand(slot, out.data()));
        }
    }
    // Shows that the narrow branch really ran; without this count its comparison could be skipped
    // unnoticed.
    EXPECT_GT(narrowTexts, 100);
    // Past the blocks a location numbers, a record is refused and nothing of it kept.
    RecordArena tiny(d, kept, 5000, 64);
    const auto r = record();
    std::uint64_t slot = 1;
    // Adds one and the same record until the arena refuses it.
    while (slot < 5000 && tiny.add(slot, r.data()))
        ++slot;
    // The refusal has to come from the small blocks running out, before the 5000 slots do. The
    // refused slot then reads as absent, and the one before it is still whole.
    ASSERT_LT(slot, 5000u);
    EXPECT_FALSE(tiny.expand(slot, out.data()));
    EXPECT_TRUE(tiny.expand(slot - 1, out.data()));
}

TEST(OneCdFile, APassReadsRecordsAcrossPagesAndWindowEdges) {
    // Records of 203 bytes over 4 KiB pages: windows of one record, of a few records (ending
    // mid-page), of more than the table, and the default.
    FileBuilder b(Fmt::V83, 4096);
    FileBuilder::TableSpec spec;
    spec.name = "BIG";
    spec.fields = "{\"S\",\"NVC\",0,100,0,\"CS\"}";
    // 4096 is not a multiple of 203, so records cross page borders: slot 20 covers bytes 4060 to
    // 4262.
    spec.recordLength = 203;
    const int n = 700;
    for (int i = 0; i < n; ++i)
        spec.records.push_back(nvc("row " + std::to_string(i), 100));
    // Indexes into `records`; in the table these are slots 6 and 334, the two looked for at the
    // end.
    spec.deleted = {5, 333};
    b.table(spec);
    InfobaseDir dir;
    dir.write(b.bytes());
    Database db(dir.file());
    Table t(db.file(), *db.find("BIG"));
    // Window sizes are in bytes. One byte is less than a record, 203 * 7 = 1421 holds seven, and 1
    // MiB exceeds the 701 * 203 = 142303 bytes of the table.
    for (std::size_t window :
         {std::size_t(1), std::size_t(203 * 7), std::size_t(1) << 20, Table::kScanWindow}) {
        SCOPED_TRACE(window);
        std::vector<std::uint64_t> seen;
        t.scan(
            [&](std::uint64_t i, const Record& r) {
                seen.push_back(i);
                // A failed ASSERT leaves only this callback, not the test, so the scan carries on
                // with the next record.
                ASSERT_EQ(r.string(0), "row " + std::to_string(i - 1));
            },
            window);
        ASSERT_EQ(seen.size(), std::size_t(n) - 2);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 6u), 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 334u), 0);
    }
}

TEST(OneCdFile, RowsReadByNumberAfterAKeepingPassReadAsInThePass) {
    // Rows then come from the pass's arena: every column as the pass gave it, a column read
    // in passes only (not kept) from the file, and a column first used after the pass too.
    struct Case {
        // `passOnly` lists columns read in passes only; `useAfter` adds WHEN, which no earlier
        // step has asked for, once the pass is over.
        const char* name;
        std::vector<const char*> passOnly;
        bool useAfter;
    } cases[] = {{"kept whole", {}, false},
                 {"passes only", {"NAME", "ID", "TEXT"}, false},
                 {"used after", {"FIX"}, true}};
    const std::string bytes = allFieldsFile(Fmt::V83, 4096);
    const char* columns[] = {"ID", "V", "FLAG", "NUM", "FIX", "NAME", "TEXT", "BIN"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto medium = fileMedium(std::make_unique<PagedFile>(memorySource(bytes), "в памяти"));
        auto t = medium->table("T");
        ASSERT_TRUE(t);
        std::vector<std::pair<int, enterprise::v8::ColumnKind>> cols;
        for (const char* name : columns)
            cols.emplace_back(t->use(name), t->column(name)->kind);
        // Marked before the scan, since the pass is what decides which columns the arena holds.
        for (const char* name : c.passOnly)
            t->passOnly(t->use(name));
        // Turns a row into one string, so that a row from the pass and a row read by number
        // compare in one step. It captures `cols` by reference and so includes a column added
        // later.
        auto text = [&](const enterprise::v8::Row& r) {
            using K = enterprise::v8::ColumnKind;
            std::string out;
            for (const auto& [col, kind] : cols) {
                if (r.isNull(col))
                    out += "NULL";
                else if (kind == K::Boolean)
                    out += r.boolean(col) ? "true" : "false";
                else if (kind == K::Number)
                    out += r.number(col).toString();
                else if (kind == K::String || kind == K::Text)
                    out += r.string(col);
                else
                    out += r.bytes(col);
                out += '|';
            }
            return out;
        };
        std::map<enterprise::v8::RowId, std::string> passed;
        t->scan(true, [&](enterprise::v8::RowId id, const enterprise::v8::Row& r) {
            passed[id] = text(r);
        });
        ASSERT_EQ(passed.size(), 2u);
        if (c.useAfter)
            cols.emplace_back(t->use("WHEN"), enterprise::v8::ColumnKind::Date);
        // Ids 1 and 3 are the live rows. The others are the header record, the deleted record and
        // two ids past the last slot, and for these `read` has to return null.
        for (enterprise::v8::RowId id = 0; id < 6; ++id) {
            const enterprise::v8::Row* r = t->read(id);
            ASSERT_EQ(r != nullptr, passed.count(id) == 1) << id;
            if (!r)
                continue;
            std::string got = text(*r);
            if (c.useAfter) {
                // Only row 1 was written with a date; row 3 has seven zero bytes there, which read
                // as the empty date.
                EXPECT_EQ(r->date(cols.back().first).isEmptyDate(), id != 1);
            }
            // Once WHEN has been added, `got` ends with one more column than the pass saw, so only
            // the part as long as the pass's text is compared.
            EXPECT_EQ(got.substr(0, passed[id].size()), passed[id]) << id;
        }
    }
}
