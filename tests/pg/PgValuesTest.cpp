// The text forms the server sends and the ways a base is named, without a server.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "automation/AutomationError.h"
#include "enterprise/store/pg/Pg.h"
#include "tests/support/TempDir.h"

namespace {

using enterprise::pg::Row;

// A one-column record as the spill file keeps it: the value as the server printed it.
std::string record(const char* value) {
    std::string out;
    enterprise::pg::Field f;
    f.null = !value;
    if (value) {
        f.data = value;
        f.size = static_cast<std::uint32_t>(std::string_view(value).size());
    }
    Row::appendValue(out, f, false);
    return out;
}

const std::string kTable = "t";

TEST(PgValues, TextFormsDecode) {
    EXPECT_TRUE(Row(record("0001-01-01 00:00:00"), kTable).date(0).isEmptyDate());
    EXPECT_EQ(Row(record("2024-02-29 13:14:15.123456"), kTable).date(0).toIso(),
              "2024-02-29T13:14:15");
    EXPECT_EQ(Row(record("-1.500"), kTable).number(0).toString(), "-1.5");
    EXPECT_EQ(Row(record("\\x00ff10"), kTable).bytes(0), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(enterprise::v8::guidText(
                  Row(record("\\x9412080027b9b2bd11f1b0fdff19dcc1"), kTable).guid(0)),
              "ff19dcc1-b0fd-11f1-9412-080027b9b2bd");
    Row null(record(nullptr), kTable);
    EXPECT_TRUE(null.isNull(0));
    EXPECT_TRUE(enterprise::v8::isZeroGuid(null.guid(0)));
    EXPECT_TRUE(Row(record("t"), kTable).boolean(0));
    EXPECT_FALSE(Row(record("f"), kTable).boolean(0));
}

TEST(PgValues, MalformedValuesAreErrorsNotGuesses) {
    const char* dates[] = {"2024-02-30 00:00:00", "yesterday", "2024-01-01 00:00:00 BC"};
    for (const char* d : dates)
        EXPECT_THROW(Row(record(d), kTable).date(0), automation::AutomationError) << d;
    const char* bytes[] = {"00ff", "\\x0", "\\xzz"};
    for (const char* b : bytes)
        EXPECT_THROW(Row(record(b), kTable).bytes(0), automation::AutomationError) << b;
    EXPECT_THROW(Row(record("\\x0102"), kTable).guid(0), automation::AutomationError);
    EXPECT_THROW(Row(record("1e5x"), kTable).number(0), automation::AutomationError);
    // A damaged record: a value longer than what is left, a length cut off.
    for (const char* damaged : {"\x0b"
                                "ab",
                                "\x80"})
        EXPECT_THROW(Row(std::string(damaged), kTable), automation::AutomationError) << damaged;
}

// The open files of this process whose path starts with `prefix`, as the system names them.
std::vector<std::string> openFilesUnder(const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(prefix, 0) == 0)
            found.push_back(target.string());
    }
    return found;
}

// The spill file goes where TMPDIR says (a large table may not fit the system's /tmp), and
// no name of it is left there while it is open or after.
TEST(PgValues, SpillFileGoesToTmpdirAndLeavesNoName) {
    testsupport::TempDir dir("tarnel-spill");
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    {
        enterprise::pg::SpillFile f(0);        // nothing kept in memory past the block filled
        const std::string big(1u << 20, 'x');  // a whole block
        f.append(big);
        f.append("tail");
        std::string out;
        f.read(1, out);
        EXPECT_EQ(out, big);
        const auto open = openFilesUnder(dir.path());
        ASSERT_EQ(open.size(), 1u) << "the spill file is not in TMPDIR";
        EXPECT_NE(open[0].find("(deleted)"), std::string::npos) << open[0];
        EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
    }
    EXPECT_TRUE(openFilesUnder(dir.path()).empty());
    // A TMPDIR that cannot take the file: a clear error, not a file elsewhere.
    ::setenv("TMPDIR", (dir.path() + "/missing").c_str(), 1);
    {
        enterprise::pg::SpillFile f(0);
        try {
            f.append(std::string(1u << 20, 'x'));
            f.append("tail");
            std::string out;
            f.read(1, out);
            ADD_FAILURE() << "a spill file was made outside TMPDIR";
        } catch (const automation::AutomationError& e) {
            EXPECT_NE(e.text().find("временный файл"), std::string::npos) << e.text();
            EXPECT_NE(e.text().find("/missing"), std::string::npos) << e.text();
        }
    }
    if (old)
        ::setenv("TMPDIR", old->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(PgValues, SpillFileGivesRecordsBackByNumber) {
    enterprise::pg::SpillFile f;
    std::vector<std::string> written;
    for (int i = 0; i < 3000; ++i) {
        written.push_back(
            std::string(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26)));
        f.append(written.back());
    }
    std::string out;
    for (std::size_t n : {3000u, 1u, 1500u, 2999u, 2u}) {
        f.read(n, out);
        EXPECT_EQ(out, written[n - 1]) << n;
    }
    EXPECT_THROW(f.read(3001, out), automation::AutomationError);
}

// Tables kept side by side share one budget: what it holds stays in memory, the rest goes
// to files; every record reads back whole from either, past the blocks' edges, the one
// larger than a block among them.
TEST(PgValues, SpillFilesShareTheirMemoryBudget) {
    auto budget = std::make_shared<enterprise::pg::SpillBudget>();
    budget->limit = 1u << 20;
    std::vector<std::string> written;
    for (int i = 0; i < 6000; ++i)
        written.push_back(
            std::string(static_cast<std::size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26)));
    written[4321] = std::string(5u << 20, 'L');
    auto first = std::make_unique<enterprise::pg::SpillFile>(budget);
    enterprise::pg::SpillFile second(budget);
    for (const auto& r : written) {
        first->append(r);
        second.append(r);
    }
    EXPECT_EQ(budget->used, first->memoryBytes() + second.memoryBytes());
    EXPECT_LE(budget->used, budget->limit + 2 * (4u << 20));  // past it by the blocks being filled
    EXPECT_GT(first->fileBytes(), 0u);
    EXPECT_GT(second.fileBytes(), first->fileBytes());  // the first took the memory
    for (std::size_t n : {1u, 6000u, 4322u, 4321u, 4323u, 2999u, 17u, 5000u}) {
        first->prefetch(n);
        EXPECT_EQ(first->view(n), written[n - 1]) << n;
        EXPECT_EQ(second.view(n), written[n - 1]) << n;
    }
    first.reset();
    EXPECT_EQ(budget->used, second.memoryBytes());
}

// A map makes the comparison independent of keyword order.
std::map<std::string, std::string> keywords(const enterprise::PgTarget& t) {
    return {t.keywords.begin(), t.keywords.end()};
}

TEST(PgTarget, ServerParametersSplitIntoLibpqKeywords) {
    struct Case {
        const char* server;
        std::map<std::string, std::string> want;
    };
    const Case cases[] = {
        {"db.local:5433", {{"host", "db.local"}, {"port", "5433"}}},
        {"db.local", {{"host", "db.local"}}},
        {"[::1]:5433", {{"host", "::1"}, {"port", "5433"}}},
        {"/var/run/postgresql", {{"host", "/var/run/postgresql"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The "; host=evil" inside the base name must stay part of one value and not turn into a
        // host keyword.
        auto want = c.want;
        want["dbname"] = "база; host=evil";
        want["user"] = "роль";
        EXPECT_EQ(keywords(enterprise::pgTargetFromParameters(c.server, "база; host=evil", "роль")),
                  want)
            << c.server;
    }
    EXPECT_THROW(enterprise::pgTargetFromParameters("h", "", "r"), automation::AutomationError);
}

TEST(PgTarget, AddressesAreParsedByLibpqAndKeepNoPassword) {
    auto t = enterprise::pgTargetFromUri("postgresql://reader@db.local:5433/trade?sslmode=require");
    EXPECT_EQ(keywords(t), (std::map<std::string, std::string>{{"host", "db.local"},
                                                               {"port", "5433"},
                                                               {"dbname", "trade"},
                                                               {"user", "reader"},
                                                               {"sslmode", "require"}}));
    // The password sits in the user part, then in the query; both must be refused without the
    // message repeating it. The third address has an unknown option.
    for (const char* bad :
         {"postgresql://reader:secret@db/trade", "postgresql://reader@db/trade?password=secret",
          "postgresql://reader@db/trade?nosuchoption=1"}) {
        try {
            enterprise::pgTargetFromUri(bad);
            ADD_FAILURE() << bad;
        } catch (const automation::AutomationError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
