// Reading client-server infobases from PostgreSQL: every sample answers through the server
// exactly what it answers from its file, in both service-table layouts; plus the cases the
// samples lack and the errors of a wrong role, password or database. The cluster and the
// sample databases come from cluster.sh, once per test run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <variant>

#include "Builder.h"
#include "RecordsDump.h"
#include "automation/AutomationError.h"
#include "automation/Variant.h"
#include "enterprise/Application.h"
#include "enterprise/store/Cancel.h"
#include "enterprise/store/onecd/OneCdStore.h"
#include "enterprise/store/pg/Pg.h"
#include "enterprise/store/pg/PgStore.h"
#include "tests/support/ErrorCapture.h"
#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

namespace {

// What cluster.sh left for the tests: how to connect, which sample databases were loaded and what
// went wrong. While up is false the other fields may be empty, so tests check it first, through
// REQUIRE_CLUSTER.
struct Cluster {
    bool up = false;
    std::string why, socket, role, password;
    // One loaded sample: the database name, the layout its service tables were written in, and the
    // folder with the file it came from, which gives the expected answers.
    struct Db {
        std::string name, layout, folder;
    };
    std::vector<Db> dbs;
    // The raw "failed" lines of the state file, kept whole so that a test can report them word for
    // word.
    std::vector<std::string> problems;
};

// The state file is read once, on first use, and shared by the whole process. The lambda run on
// the spot allows an early return and still leaves the result const.
const Cluster& cluster() {
    static const Cluster c = [] {
        Cluster c;
        std::ifstream in(TARNEL_PG_STATE);
        if (!in) {
            c.why = "the cluster was not started (run the tests through ctest)";
            return c;
        }
        // One record per line, with tab-separated fields and the kind of record first. A trailing
        // empty field is not counted, so "password" followed by a tab and nothing else has one
        // field and is passed over, leaving the password empty.
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::stringstream s(line);
            for (std::string part; std::getline(s, part, '\t');)
                f.push_back(part);
            if (f.size() < 2)
                continue;
            // A "skip" record fills the reason, and a filled reason is enough to keep the cluster
            // marked as down, whatever else the file says.
            if (f[0] == "skip")
                c.why = f[1];
            else if (f[0] == "socket")
                c.socket = f[1];
            else if (f[0] == "role")
                c.role = f[1];
            else if (f[0] == "password")
                c.password = f[1];
            else if (f[0] == "db" && f.size() == 4)
                c.dbs.push_back({f[1], f[2], f[3]});
            else if (f[0] == "failed")
                c.problems.push_back(line);
            // "unreadable": a file the file store cannot read either; nothing to compare.
        }
        // Sorted by name so that the order of the tests' output does not depend on the order in
        // which the databases were loaded.
        std::sort(c.dbs.begin(), c.dbs.end(),
                  [](const Cluster::Db& a, const Cluster::Db& b) { return a.name < b.name; });
        c.up = c.why.empty() && !c.socket.empty();
        return c;
    }();
    return c;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// end the test body itself. The loop wrapper makes it a single statement.
#define REQUIRE_CLUSTER()                                    \
    do {                                                     \
        if (!cluster().up)                                   \
            GTEST_SKIP() << "PostgreSQL: " << cluster().why; \
    } while (0)

using Result = testsupport::RunResult;

// A program started with `input` on its standard input, its outputs kept in a folder of
// its own that finish() removes.
using Started = testsupport::StartedProgram;

Started start(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "") {
    static int n = 0;
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("tarnel-pg-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
    return testsupport::startProgram(program, args, dir, input);
}

// Waits for the program; the code is -1 when a signal ended it.
Result finish(const Started& st) {
    Result r = testsupport::waitProgram(st);
    fs::remove_all(st.scratch);
    return r;
}

// Runs `program args`, `input` on its standard input.
Result run(const std::string& program, const std::vector<std::string>& args,
           const std::string& input = "") {
    return finish(start(program, args, input));
}

// The socket directory takes the place of the host, so its slashes are percent-encoded, or they
// would end the host part: "/tmp/pg" becomes "%2Ftmp%2Fpg". The address carries no password;
// callers pass that separately. An empty role means the cluster's own.
std::string uri(const std::string& db, const std::string& role = "") {
    std::string socket;
    for (char c : cluster().socket)
        socket += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://" + (role.empty() ? cluster().role : role) + "@" + socket + "/" + db;
}

// With a user, the password is read from standard input, and the single newline sent there stands
// for an empty one. Without a user neither option is given and the input goes unused.
Result cliFile(const std::string& folder, const std::string& user,
               const std::vector<std::string>& command) {
    std::vector<std::string> args{"--infobase", folder};
    if (!user.empty()) {
        args.push_back("--user");
        args.push_back(user);
        args.push_back("--password-stdin");
    }
    args.insert(args.end(), command.begin(), command.end());
    return run(TARNEL_CLI_PATH, args, "\n");
}

// The password goes through standard input and not the arguments, and no 1C user is named. The
// password parameter defaults to the one the cluster was created with.
Result cliServer(const std::string& db, const std::vector<std::string>& command,
                 const std::string& password = cluster().password) {
    std::vector<std::string> args{"--infobase", uri(db), "--password-stdin"};
    args.insert(args.end(), command.begin(), command.end());
    return run(TARNEL_CLI_PATH, args, password + "\n");
}

// The 1C users of a loaded database, for opening its file (the server needs none).
std::vector<std::string> usersOf(const std::string& db) {
    std::vector<std::string> names;
    // Keys and values are parallel arrays, both ended by a null pointer. The pointers stay valid
    // during the call, as the cluster object is static and db belongs to the caller.
    const char* keys[] = {"host", "dbname", "user", "password", nullptr};
    const char* values[] = {cluster().socket.c_str(), db.c_str(), cluster().role.c_str(),
                            cluster().password.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c,
                             "SELECT name::text FROM v8users WHERE name::text <> '' ORDER BY "
                             "name::text");
        // The status is part of the loop condition, so a failed query simply gives no names. A
        // failed connection likewise gives an empty list.
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            names.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
    }
    // Called for a failed connection too, since libpq allocates the object either way.
    PQfinish(c);
    return names;
}

// Finds a user the file opens with, by trying the "catalogs" command: first with no user, then
// with each name found in the database and an empty password. An empty result means either that no
// user is needed or that none worked; the comparison that follows then sees the failure.
std::string fileUser(const std::string& folder, const std::string& db) {
    if (cliFile(folder, "", {"catalogs"}).code == 0)
        return "";
    for (const auto& name : usersOf(db))
        if (cliFile(folder, name, {"catalogs"}).code == 0)
            return name;
    return "";
}

// The part of each line before its first tab; a line without a tab is kept whole, as find then
// gives npos.
std::vector<std::string> firstColumn(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        v.push_back(l.substr(0, l.find('\t')));
    return v;
}

// Every command the CLI has, over every catalog, byte for byte; `full` false compares the
// list of catalogs and one export (the layout changes only how the configuration is read).
void expectAlike(const std::string& folder, const std::string& db, bool full) {
    const std::string user = fileUser(folder, db);
    Result want = cliFile(folder, user, {"catalogs"});
    Result got = cliServer(db, {"catalogs"});
    EXPECT_EQ(got.code, want.code) << got.err;
    EXPECT_EQ(got.out, want.out);
    // When the file cannot be read, the server has to fail with the same code and some message.
    // The wording is not compared, and there are no catalogs to go on with.
    if (want.code != 0) {
        EXPECT_NE(got.err, "");
        return;
    }
    for (const auto& catalog : firstColumn(want.out)) {
        // Every field the structure offers, attributes and tabular sections included (the
        // default export has only code, description and parent).
        Result structure = cliFile(folder, user, {"structure", catalog});
        std::string fields;
        std::set<std::string> seen;
        std::istringstream lines(structure.out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::stringstream parts(line);
            for (std::string part; std::getline(parts, part, '\t');)
                f.push_back(part);
            // The third column is the field's name. One that appears on several lines is taken
            // once, at its first place: A, B, A gives "A,B", ready for --fields.
            if (f.size() > 2 && seen.insert(f[2]).second)
                fields += (fields.empty() ? "" : ",") + f[2];
        }
        const std::vector<std::vector<std::string>> commands{
            {"export", catalog, "--fields", fields},
            {"export", catalog},
            {"tree", catalog},
            {"structure", catalog}};
        for (const auto& command : commands) {
            Result a = cliFile(folder, user, command);
            Result b = cliServer(db, command);
            EXPECT_EQ(b.code, a.code) << command[0] << " " << catalog << ": " << b.err;
            // The size in the message tells the two exports apart: four words with --fields, two
            // without.
            EXPECT_EQ(b.out, a.out) << command[0] << " " << catalog << " " << command.size();
            // In the short form the first command is the only one run: the export with all the
            // fields, which reads the most. The loop over catalogs then stops after its first one
            // as well.
            if (!full)
                break;
        }
        if (!full)
            break;
    }
}

TEST(PgStore, SamplesReadAsFromTheirFiles) {
    REQUIRE_CLUSTER();
    // Databases that failed to load are reported before the check for an empty list, so that the
    // test fails and is not merely skipped when none could be loaded.
    for (const auto& p : cluster().problems)
        ADD_FAILURE() << p;
    if (cluster().dbs.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: no samples to load";
    for (const auto& db : cluster().dbs) {
        SCOPED_TRACE(db.folder + " as " + db.name);
        // Samples in the modern layout get every command over every catalog; those in another
        // layout get the short comparison.
        expectAlike(db.folder, db.name, db.layout == "modern");
    }
}

// Documents, registers and constants through the file and through PostgreSQL: `objects`,
// then for every object other than a catalog its structure, its export (records) and, for
// registers, the slices or balances, byte for byte alike. An object a store cannot decode
// fails alike in both (the same exit code, no output).
void expectObjectsAlike(const std::string& folder, const std::string& db) {
    const std::string user = fileUser(folder, db);
    const Result want = cliFile(folder, user, {"objects"});
    const Result got = cliServer(db, {"objects"});
    EXPECT_EQ(got.code, want.code) << got.err;
    // The bytes are each medium's own (the file's pages, the server's relations): the lines
    // compared without them, and every object's given by both.
    auto withoutBytes = [](const std::string& out) {
        std::string lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.rfind('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            EXPECT_GT(std::atoll(line.c_str() + tab + 1), 0) << line;
            lines += line.substr(0, tab) + "\n";
        }
        return lines;
    };
    EXPECT_EQ(withoutBytes(got.out), withoutBytes(want.out));
    if (want.code != 0)
        return;
    std::vector<std::vector<std::string>> commands;
    bool constants = false;
    std::istringstream lines(want.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string cls = line.substr(0, line.find('\t'));
        const std::size_t from = cls.size() + 1;
        const std::string name = line.substr(from, line.find('\t', from) - from);
        if (cls == "Справочник" || cls == "Перечисление")
            continue;  // catalogs: expectAlike
        if (cls == "Константа") {
            if (constants)
                continue;
            constants = true;
        }
        const std::string full = cls == "Константа" ? "Константы" : cls + "." + name;
        commands.push_back({"structure", full});
        commands.push_back({"export", full, "--format", "jsonl"});
        if (cls == "РегистрСведений") {
            commands.push_back({"export", full, "--slice-last", "--format", "jsonl"});
            commands.push_back({"export", full, "--slice-first", "--format", "jsonl"});
        } else if (cls == "РегистрНакопления") {
            commands.push_back({"export", full, "--balances", "--format", "jsonl"});
        }
    }
    for (const auto& command : commands) {
        const Result a = cliFile(folder, user, command);
        const Result b = cliServer(db, command);
        EXPECT_EQ(b.code, a.code) << command[1] << " " << command.size() << ": " << b.err;
        EXPECT_EQ(b.out, a.out) << command[1] << " " << command.size();
        if (a.code != 0) {
            EXPECT_EQ(a.out, "") << command[1];  // nothing half-written
        }
    }
}

TEST(PgStore, DocumentsRegistersAndConstantsAsFromTheirFiles) {
    REQUIRE_CLUSTER();
    if (cluster().dbs.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: no samples to load";
    for (const auto& db : cluster().dbs) {
        SCOPED_TRACE(db.folder + " as " + db.name);
        expectObjectsAlike(db.folder, db.name);
    }
}

// `dump` through PostgreSQL writes the same SQLite file as through the 1CD file: the
// text of `sqlite3 FILE .dump` alike, schema, rows and _metadata.
TEST(PgStore, DumpAsFromTheFile) {
    REQUIRE_CLUSTER();
    if (cluster().dbs.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: no samples to load";
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no sqlite3 command line (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("tarnel-pg-dump-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& db : cluster().dbs) {
        SCOPED_TRACE(db.folder + " as " + db.name);
        const std::string user = fileUser(db.folder, db.name);
        const std::string fromFile = (dir / (db.name + ".file.sqlite")).string();
        const std::string fromServer = (dir / (db.name + ".pg.sqlite")).string();
        const Result a = cliFile(db.folder, user, {"dump", "--sqlite", fromFile, "--keep-going"});
        const Result b = cliServer(db.name, {"dump", "--sqlite", fromServer, "--keep-going"});
        EXPECT_EQ(b.code, a.code) << b.err;
        // A base that does not open names itself (its path, its address); nothing is written.
        if (!fs::exists(fromFile)) {
            EXPECT_FALSE(fs::exists(fromServer));
            continue;
        }
        EXPECT_EQ(b.err, a.err);  // the objects that failed, alike
        const Result want = run("sqlite3", {fromFile, ".dump"});
        const Result got = run("sqlite3", {fromServer, ".dump"});
        ASSERT_EQ(want.code, 0) << want.err;
        EXPECT_NE(want.out.find("\"_metadata\" (\"Таблица\""), std::string::npos) << want.out;
        EXPECT_TRUE(got.out == want.out) << "the dumps differ; kept in " << dir;
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

// A value as text that means the same in both stores (their element numbers differ).
std::string show(enterprise::Store& store, const enterprise::Value& v) {
    using namespace enterprise;
    // One overload for each alternative, with a prefix that keeps kinds apart: the number 5
    // becomes "n:5" and the string 5 becomes "s:5", so a value read with the wrong type shows up
    // as a difference.
    struct Visitor {
        Store& store;
        std::string operator()(Undefined) const { return "undefined"; }
        std::string operator()(NullValue) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const automation::Decimal& d) const { return "n:" + d.toString(); }
        std::string operator()(const automation::DateTime& d) const { return "d:" + d.toIso(); }
        std::string operator()(const std::string& s) const { return "s:" + s; }
        std::string operator()(const BinaryValue& b) const {
            return "b:" + std::to_string(b.valueStorage) + ":" + b.bytes;
        }
        std::string operator()(const RefValue& r) const {
            // The reference's kind and the index of its metadata object come first. An empty
            // reference and one whose target is not found get different words, so a store that
            // mixes them up is caught.
            std::string head = "r:" + std::to_string(static_cast<int>(r.kind)) + ":" +
                               std::to_string(r.meta) + ":";
            if (r.id == kEmptyRef)
                return head + "empty";
            if (r.kind == RefValue::Kind::Catalog) {
                ElementData e;
                if (!store.element(r.meta, r.id, e))
                    return head + "missing";
                // The target is described by its code and description instead of its id. The code
                // goes back through show, so numeric and text codes remain distinct here too.
                return head + show(store, e.code) + "|" + e.description;
            }
            if (r.kind == RefValue::Kind::Document) {
                Store::DocumentHeader h;
                if (!store.document(r.meta, r.id, h))
                    return head + "missing";
                return head + h.number + "|" + h.date.toIso();
            }
            if (r.kind == RefValue::Kind::Object) {
                Store::ObjectHeader h;
                if (!store.object(r.objectClass, r.meta, r.id, h))
                    return head + "missing";
                return head + std::to_string(static_cast<int>(r.objectClass)) + ":" +
                       show(store, h.code) + "|" + h.description + "|" + h.number + "|" +
                       h.date.toIso();
            }
            // The remaining kinds are shown by their id, which must therefore be the same number
            // in both stores.
            return head + std::to_string(r.id);
        }
    };
    return std::visit(Visitor{store}, v);
}

// Everything a selection gives, tabular sections included, as text.
std::string dump(enterprise::Store& store) {
    std::string out;
    const auto& catalogs = store.configuration().catalogs;
    for (std::size_t c = 0; c < catalogs.size(); ++c) {
        out += "catalog " + catalogs[c].name + "\n";
        // The hierarchical order is used so that the order and the handling of parents are
        // compared along with the values.
        auto cursor = store.select(static_cast<int>(c), true);
        while (cursor->next()) {
            const auto e = cursor->current();
            // The GUID identifies the element, since the ids are private to each store. The three
            // flags printed after the description read as digits: "100" is a group that is neither
            // marked for deletion nor predefined.
            out += store.referenceGuid(static_cast<int>(c), e.id) + "|";
            out += show(store, e.code) + "|" + e.description + "|" + std::to_string(e.isGroup) +
                   std::to_string(e.deletionMark) + std::to_string(e.predefined);
            enterprise::ElementData parent;
            // A parent that cannot be found adds nothing to the line, the same as no parent at
            // all.
            if (e.parent != enterprise::kEmptyRef &&
                store.element(static_cast<int>(c), e.parent, parent))
                out += "|parent " + parent.description;
            out += "|owner " + show(store, enterprise::Value(e.owner));
            for (const auto& a : e.attributes)
                out += "|" + show(store, a);
            out += "\n";
            for (std::size_t t = 0; t < catalogs[c].tabularSections.size(); ++t)
                for (const auto& row :
                     store.tabularRows(static_cast<int>(c), e.id, static_cast<int>(t))) {
                    out += "  row";
                    for (const auto& v : row.values)
                        out += "|" + show(store, v);
                    out += "\n";
                }
        }
    }
    return out;
}

std::unique_ptr<enterprise::Store> openServer(const std::string& db) {
    enterprise::PgTarget target = enterprise::pgTargetFromUri(uri(db));
    target.password = cluster().password;
    return enterprise::openPgStore(target);
}

// The store interface itself, below what the commands show: attribute values of every
// type, owners, tabular-section rows.
TEST(PgStore, StoresAgreeValueByValue) {
    REQUIRE_CLUSTER();
    if (cluster().dbs.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: no samples to load";
    for (const auto& db : cluster().dbs) {
        if (db.layout != "modern")
            continue;
        SCOPED_TRACE(db.folder);
        // Declared outside the try block so that the opened store outlives it.
        std::unique_ptr<enterprise::Store> file;
        try {
            file = enterprise::openOneCdStore(db.folder);
        } catch (const automation::AutomationError&) {
            continue;  // a configuration the file store refuses; the CLI test covers it
        }
        EXPECT_EQ(dump(*openServer(db.name)), dump(*file));
    }
}

// A database written on the spot from an infobase built here.
std::string load(const std::string& name, const std::string& infobase,
                 const std::vector<std::string>& writerOptions) {
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("tarnel-pg-ib-" + name + "-" + onecd_test::uniqueSuffix());
    // The same folder serves twice: the fixture program turns it into SQL here, and the caller
    // compares the server's answers with it afterwards. The caller has to remove it.
    onecd_test::writeInfobase(dir.string(), infobase);
    std::vector<std::string> args = writerOptions;
    args.push_back(dir.string());
    Result sql = run(TARNEL_PG_FIXTURE, args);
    // Non-fatal checks throughout, because the fatal ones can be used only in functions that
    // return nothing, and this one returns the folder.
    EXPECT_EQ(sql.code, 0) << sql.err;
    // Put into the environment because the psql processes started below inherit it, which spares
    // them a password prompt.
    setenv("PGPASSWORD", cluster().password.c_str(), 1);
    // -X keeps a personal psqlrc out of it. ON_ERROR_STOP makes psql stop and return an error at
    // the first failing statement; otherwise a broken script could still end with 0 and a
    // half-filled database.
    const std::vector<std::string> psql{
        "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", cluster().socket, "-U", cluster().role};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = psql;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // Sent to the "postgres" database, since a database cannot be dropped over a connection to
    // itself. Dropping and creating are separate runs, because statements in one -c share a
    // transaction and neither of these may run in one. The name goes in unquoted and PostgreSQL
    // folds it, so it must be in lower case.
    run("psql", with({"-d", "postgres", "-c", "DROP DATABASE IF EXISTS " + name}));
    Result created = run("psql", with({"-d", "postgres", "-c", "CREATE DATABASE " + name}));
    EXPECT_EQ(created.code, 0) << created.err;
    Result stub = run("psql", with({"-d", name, "-f", TARNEL_PG_STUB}));
    EXPECT_EQ(stub.code, 0) << stub.err;
    Result loaded = run("psql", with({"-d", name}), sql.out);
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    unsetenv("PGPASSWORD");  // the reader under test gets its password explicitly
    return dir.string();
}

// Everything follows from k, which must stay below 256 to fit the two hex digits at the end of the
// reference. For k = 2 that is "00000102-0000-11ef-8000-080027000002", code "98", marked for
// deletion. Codes fall as k grows, and descriptions repeat every three elements (0, 3 and 6 share
// one), so sorting has ties to resolve.
onecd_test::InfobaseSpec::Element element(int k, const std::string& parent, bool group) {
    char ref[40];
    std::snprintf(ref, sizeof ref, "%08x-0000-11ef-8000-0800270000%02x", 0x100 + k, k);
    return {ref,   parent, std::to_string(100 - k),    "Элемент " + std::to_string(k % 3),
            group, k == 2, "знач " + std::to_string(k)};
}

TEST(PgStore, CasesTheSamplesLack) {
    REQUIRE_CLUSTER();
    struct Case {
        const char* name;
        onecd_test::Fmt fmt;
        bool extras, numericCode;
        int codeSeries;  // the catalog's property 16
        std::vector<std::string> writer;
    };
    // Composite values and several owners, a file already in parts, a dynamic update,
    // numeric codes; the modern layout with another file split, the rows in x1 and dates
    // kept 2000 years ahead (_yearoffset), and the legacy layout.
    const Case cases[] = {
        {"built_modern",
         onecd_test::Fmt::V83,
         true,
         false,
         0,
         {"--split", "root", "--x1", "--year-offset", "2000"}},
        {"built_legacy", onecd_test::Fmt::V82, false, true, 2, {"--legacy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onecd_test::InfobaseSpec spec;
        spec.fmt = c.fmt;
        spec.extras = c.extras;
        spec.numericCode = c.numericCode;
        spec.codeSeries = c.codeSeries;
        spec.splitParts = true;
        spec.dynamicUpdate = true;
        spec.elements.push_back(element(0, "", true));
        for (int k = 1; k < 8; ++k)
            spec.elements.push_back(element(k, k < 4 ? spec.elements[0].ref : "", false));
        // Characters the server's stream escapes: tab, line breaks, backslash, a control.
        spec.elements[5].description = "а\tб\nв\\г\rд\x01е\\";
        spec.elements[6].attribute = "\\x41\\N\t\\";
        std::string folder = load(c.name, onecd_test::buildInfobase(spec), c.writer);
        expectAlike(folder, c.name, true);
        fs::remove_all(folder);
    }
}

// References into charts, plans, processes and tasks, and owners of those classes: what
// the export shows and what the store answers, as from the file.
TEST(PgStore, ObjectsOfOtherClassesAsFromTheFile) {
    REQUIRE_CLUSTER();
    using Owners = onecd_test::ClassesSpec::Owners;
    const std::pair<const char*, Owners> cases[] = {
        {"built_classes_chart", Owners::Chart}, {"built_classes_both", Owners::ChartAndCatalog}};
    for (const auto& [name, owners] : cases) {
        SCOPED_TRACE(name);
        onecd_test::ClassesSpec spec;
        spec.owners = owners;
        spec.missingTargets = true;  // and references to rows that are gone
        std::string folder = load(name, onecd_test::buildClassesInfobase(spec), {});
        expectAlike(folder, name, true);
        const std::vector<std::string> typed = {"export", "Свойства", "--format",
                                                "jsonl",  "--fields", "Наименование,Счет,Субъект"};
        const Result server = cliServer(name, typed);
        EXPECT_EQ(server.code, 0) << server.err;
        EXPECT_EQ(server.out, cliFile(folder, fileUser(folder, name), typed).out);
        EXPECT_NE(server.out.find("\"presentation\":\"<Объект не найден> (1:"), std::string::npos)
            << server.out;
        auto file = enterprise::openOneCdStore(folder);
        const std::string want = dump(*file);
        EXPECT_NE(want.find("r:3:"), std::string::npos);  // object references were compared
        EXPECT_EQ(dump(*openServer(name)), want);
        fs::remove_all(folder);
    }
}

// A small infobase built and loaded once per process; ctest runs each case in a process of
// its own, several at once, so each loads its own database.
std::string someInfobase() {
    static const std::string name = [] {
        onecd_test::InfobaseSpec spec;
        spec.elements.push_back(element(0, "", true));
        spec.elements.push_back(element(1, spec.elements[0].ref, false));
        std::string db = "built_connect_" + std::to_string(::getpid());
        fs::remove_all(load(db, onecd_test::buildInfobase(spec), {}));
        return db;
    }();
    return name;
}

// A load asked to give up stops, and leaves nothing half-read behind: asked again, the
// catalog reads whole.
TEST(PgStore, LoadGivesUpWhenAskedAndReadsWholeAfter) {
    REQUIRE_CLUSTER();
    const std::string db = someInfobase();
    auto store = openServer(db);
    std::atomic<bool> stop{true};
    // Takes the pointer out of the global flag however the test ends. It is declared after stop
    // and so destroyed before it, which means the flag does not point at a variable that is gone.
    struct Reset {
        ~Reset() { enterprise::loadCancelFlag.store(nullptr); }
    } reset;
    // Set after the store has been opened, so that it is the selection that gets interrupted.
    enterprise::loadCancelFlag.store(&stop);
    EXPECT_THROW(store->select(0, false), enterprise::LoadCancelled);
    // The pointer stays installed and only the value changes. The same store is asked again, so
    // rows left over from the interrupted load would change the count of two: the group and its
    // child.
    stop = false;
    auto cursor = store->select(0, true);
    int elements = 0;
    while (cursor->next())
        ++elements;
    EXPECT_EQ(elements, 2);
}

// A port on the loopback that takes connections and says nothing; given a reply, it answers
// each connection's first packet with it and then says nothing more.
class SilentServer {
public:
    explicit SilentServer(const std::string& reply = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(a.sin_port);
        if (!reply.empty())
            thread_ = std::thread([this, reply] {
                for (int c; (c = accept(1)) >= 0 || !stop_;) {
                    if (c < 0)
                        continue;
                    char packet[64];
                    (void)!::read(c, packet, sizeof packet);
                    (void)!::write(c, reply.data(), reply.size());
                }
            });
    }
    ~SilentServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int c : held_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string uri(const std::string& query = "") const {
        return "postgresql://tarnel@127.0.0.1:" + std::to_string(port_) + "/db" + query;
    }
    // Waits up to `seconds` for a connection and holds it open; its socket, or -1.
    int accept(int seconds) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, seconds * 1000) != 1)
            return -1;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            held_.push_back(c);
        return c;
    }

private:
    int fd_ = -1, port_ = 0;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PgStore, ConnectionErrorsAreClearAndKeepThePasswordOut) {
    REQUIRE_CLUSTER();
    const std::string db = someInfobase();
    const std::string wrong = "wrong-Пароль-42";
    // A role that may log in but read nothing.
    setenv("PGPASSWORD", cluster().password.c_str(), 1);
    Result role = run(
        "psql", {"-X", "-q", "-h", cluster().socket, "-U", cluster().role, "-d", "postgres", "-c",
                 "DROP ROLE IF EXISTS nothing_granted; CREATE ROLE "
                 "nothing_granted LOGIN PASSWORD 'only-login'"});
    unsetenv("PGPASSWORD");
    ASSERT_EQ(role.code, 0) << role.err;
    // A port nothing listens on, one that never answers, one that speaks another protocol.
    SilentServer silent, http("HTTP/1.0 400 Bad Request\r\n\r\n");
    auto refused = std::make_unique<SilentServer>();
    const std::string refusedUri = refused->uri();
    refused.reset();
    struct Case {
        std::string uri, password, says;
    };
    const Case cases[] = {
        {uri(db), wrong, "Неверная роль или пароль"},
        {uri(db, "nobody_here"), wrong, "Неверная роль или пароль"},
        {uri("no_such_db"), cluster().password, "База данных «no_such_db» не найдена"},
        {uri("plain"), cluster().password, "не является информационной базой"},
        {uri(db, "nothing_granted"), "only-login", "Роли не хватает прав на чтение"},
        {"postgresql://" + cluster().role + ":" + wrong + "@localhost/x", "",
         "Пароль не указывается в адресе"},
        {"postgresql://" + cluster().role + "@/" + db + "?host=/nonexistent-socket-dir", "x",
         "Сервер PostgreSQL не отвечает"},
        {refusedUri, "x", "Сервер PostgreSQL не отвечает: он не запущен"},
        {silent.uri("?connect_timeout=2"), "x",
         "Сервер PostgreSQL не отвечает: время ожидания соединения истекло"},
        {http.uri("?sslmode=require"), "x",
         "Не удалось установить защищённое соединение (SSL) с сервером PostgreSQL"},
        {silent.uri("?port=abc"), "x", "Неверный номер порта"},
        {silent.uri("?sslmode=sometimes"), "x", "Неверное значение параметра"},
    };
    for (const auto& c : cases) {
        Result r = run(TARNEL_CLI_PATH, {"--infobase", c.uri, "--password-stdin", "catalogs"},
                       c.password + "\n");
        EXPECT_EQ(r.code, 1) << c.uri;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.uri << ": " << r.err;
        EXPECT_EQ(r.err.find(wrong), std::string::npos) << r.err;
        // One line of our own: none of libpq's or the server's English.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        for (const char* english : {"failed", "FATAL", "onnection", "timeout", "negotiation",
                                    "server", "password", "does not exist", "\t"})
            EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;
    }
}

// The built-in server's own parameters, and a folder holding only the connection file.
TEST(PgStore, ConnectsByParametersAndByConnectionFile) {
    REQUIRE_CLUSTER();
    // libpq takes a password from this variable when none is given, which would let the attempts
    // without a password succeed.
    unsetenv("PGPASSWORD");
    const std::string db = someInfobase();
    // Connection-string quoting: the value is put between quotes and any quote inside is doubled.
    auto quote = [](const std::string& v) {
        std::string out = "\"";
        for (char ch : v)
            out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    };
    // A new application object for each attempt, so a failed connection cannot affect the next
    // one.
    auto connect = [](const std::string& text) {
        automation::Variant app(enterprise::createV82Application());
        app.callVoid("Connect", automation::Variant(text));
        return app;
    };
    const std::string params = "DBMS=\"PostgreSQL\";DBSrvr=" + quote(cluster().socket) +
                               ";DB=" + quote(db) + ";DBUID=" + quote(cluster().role);
    EXPECT_NO_THROW(connect(params + ";DBPwd=" + quote(cluster().password)));
    try {
        // The doubled quote stands for one, so the password sent is no"pe. It must not appear in
        // the message, which is why the exception is caught and examined and not just expected.
        connect(params + ";DBPwd=\"no\"\"pe\"");
        ADD_FAILURE() << "a wrong password connected";
    } catch (const automation::AutomationError& e) {
        EXPECT_EQ(std::string(e.what()).find("no\"pe"), std::string::npos) << e.what();
    }
    EXPECT_THROW(connect("DBMS=\"MSSQLServer\";DBSrvr=\"x\";DB=\"y\""),
                 automation::AutomationError);

    const fs::path folder =
        fs::path(::testing::TempDir()) / ("tarnel-pg-file-" + onecd_test::uniqueSuffix());
    fs::create_directories(folder);
    // The connection file has a comment line and the address, without a password. The stream is a
    // temporary, so the file is complete when the statement ends.
    std::ofstream(folder / "infobase.pg") << "# the server base\n" << uri(db) << "\n";
    // For a folder like this, Pwd carries the password of the PostgreSQL role, and no user is
    // named.
    EXPECT_NO_THROW(
        connect("File=" + quote(folder.string()) + ";Pwd=" + quote(cluster().password)));
    Result viaFolder = cliFile(folder.string(), "", {"catalogs"});
    EXPECT_EQ(viaFolder.code, 1);  // the role's password was not given
    // cliFile does not pass --password-stdin without a user, so the command is put together here.
    // Its output must equal what the address gives when used directly.
    Result withPassword =
        run(TARNEL_CLI_PATH, {"--infobase", folder.string(), "--password-stdin", "catalogs"},
            cluster().password + "\n");
    EXPECT_EQ(withPassword.code, 0) << withPassword.err;
    EXPECT_EQ(withPassword.out, cliServer(db, {"catalogs"}).out);
    fs::remove_all(folder);
}

// ---- waits on a server that does not answer ----

// The store's wait hook and stop flag for a test: `ready` decides, each time the store
// waits, whether to ask it to stop.
struct WaitProbe {
    std::atomic<bool> stop{false};
    int calls = 0;
    std::function<bool()> ready;
};
WaitProbe* probe = nullptr;

void probeHook() {
    ++probe->calls;
    if (!probe->stop && probe->ready && probe->ready())
        probe->stop = true;
}

struct Probing {
    WaitProbe p;
    explicit Probing(std::function<bool()> ready) {
        p.ready = std::move(ready);
        probe = &p;
        enterprise::loadCancelFlag.store(&p.stop);
        enterprise::loadWaitHook.store(&probeHook);
    }
    ~Probing() {
        enterprise::loadCancelFlag.store(nullptr);
        enterprise::loadWaitHook.store(nullptr);
        probe = nullptr;
    }
};

// The keepalive idle time of this process's socket connected to `port`; -1 for none found,
// 0 for keepalives off.
int keepaliveIdleTo(int port) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        int on = 0, idle = 0;
        socklen_t n = sizeof on;
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &n);
        n = sizeof idle;
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &n);
        return on ? idle : 0;
    }
    return -1;
}

// A stop asked while the server is silent ends the wait: the store gives up with
// LoadCancelled, having kept the wait hook running; its connection carries TCP keepalives,
// ours unless the address sets its own.
TEST(PgStore, StopEndsTheWaitForAServerThatNeverAnswers) {
    const std::pair<std::string, int> cases[] = {{"", 30}, {"?keepalives_idle=77", 77}};
    for (const auto& [query, idle] : cases) {
        SCOPED_TRACE(query);
        SilentServer server;
        int seen = -1;
        Probing probing([&] {
            seen = keepaliveIdleTo(server.port());
            return seen >= 0;
        });
        EXPECT_THROW(enterprise::openPgStore(enterprise::pgTargetFromUri(server.uri(query))),
                     enterprise::LoadCancelled);
        EXPECT_GT(probing.p.calls, 0);
        EXPECT_EQ(seen, idle);
    }
}

// A Unix-socket address of the test cluster for a role with the password given.
std::unique_ptr<PGconn, void (*)(PGconn*)> adminConnection(const std::string& db) {
    const char* keys[] = {"host", "dbname", "user", "password", "application_name", nullptr};
    const char* values[] = {cluster().socket.c_str(),   db.c_str(),    cluster().role.c_str(),
                            cluster().password.c_str(), "tarnel-test", nullptr};
    return {PQconnectdbParams(keys, values, 0), PQfinish};
}

std::string scalar(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                          ? PQgetvalue(r, 0, 0)
                          : std::string("error: ") + PQresultErrorMessage(r);
    PQclear(r);
    return out;
}

bool command(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return ok;
}

// Backends of the reader waiting for a lock in `db`.
std::string lockWaiters(PGconn* monitor, const std::string& db) {
    return scalar(monitor, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db +
                               "' AND wait_event_type = 'Lock' AND application_name = 'tarnel'");
}

// Whether the reader's backends stop waiting for a lock in `db`: the cancel of a stopped
// statement reaches the server from a thread of its own, a moment after the stop.
bool noLockWaiters(PGconn* monitor, const std::string& db) {
    for (int k = 0; k < 300; ++k) {
        if (lockWaiters(monitor, db) == "0")
            return true;
        ::usleep(20000);
    }
    return false;
}

// A table locked by another session (a configuration being updated) keeps a statement
// waiting; a stop asked meanwhile cancels it on the server, and the store, asked again once
// the lock is gone, reads as if nothing had happened.
TEST(PgStore, StopCancelsAStatementWaitingForALock) {
    REQUIRE_CLUSTER();
    const std::string db = someInfobase();
    auto locker = adminConnection(db);
    auto monitor = adminConnection(db);
    ASSERT_EQ(PQstatus(locker.get()), CONNECTION_OK);
    ASSERT_EQ(PQstatus(monitor.get()), CONNECTION_OK);
    const std::string references =
        scalar(locker.get(),
               "SELECT string_agg(quote_ident(tablename), ', ') FROM pg_tables WHERE schemaname = "
               "current_schema() AND tablename LIKE '\\_reference%'");
    auto lock = [&](const std::string& tables) {
        return command(locker.get(), "BEGIN") &&
               command(locker.get(), "SET LOCAL lock_timeout = '20s'") &&
               command(locker.get(), "LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE");
    };
    auto waiting = [&] { return lockWaiters(monitor.get(), db) != "0"; };

    // While the store opens: its first read of the configuration waits.
    ASSERT_TRUE(lock("config"));
    {
        Probing probing(waiting);
        EXPECT_THROW(openServer(db), enterprise::LoadCancelled);
        EXPECT_TRUE(probing.p.stop);
    }
    EXPECT_TRUE(noLockWaiters(monitor.get(), db)) << "the statement was not cancelled";
    ASSERT_TRUE(command(locker.get(), "COMMIT"));

    // While a catalog is read by a store already open.
    auto store = openServer(db);
    ASSERT_TRUE(lock(references));
    {
        Probing probing(waiting);
        EXPECT_THROW(store->select(0, true), enterprise::LoadCancelled);
        EXPECT_TRUE(probing.p.stop);
    }
    EXPECT_TRUE(noLockWaiters(monitor.get(), db)) << "the statement was not cancelled";
    ASSERT_TRUE(command(locker.get(), "COMMIT"));
    auto cursor = store->select(0, true);
    int elements = 0;
    while (cursor->next())
        ++elements;
    EXPECT_EQ(elements, 2);
}

// Host names for the lookup below: the first one is found, at the loopback address; the
// second is not; the third one's lookup waits until it is released.
const std::string kFoundHost = "pg.tarnel.test", kUnknownHost = "unknown.tarnel.test",
                  kSlowHost = "slow.tarnel.test";
std::atomic<bool> slowReleased{false}, slowReturned{false};

std::vector<std::string> testLookup(const std::string& name) {
    if (name == kSlowHost) {
        for (int k = 0; k < 1000 && !slowReleased; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        slowReturned = true;
    }
    return name == kFoundHost ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
}

// A host name is looked up on a thread of its own and handed to libpq as its address: a stop
// during a slow lookup ends the wait at once, and an unknown name says so.
TEST(PgStore, HostNamesAreLookedUpWithoutHoldingAStop) {
    struct Restore {
        ~Restore() { enterprise::pg::hostLookup.store(&enterprise::pg::lookUpHost); }
    } restore;
    enterprise::pg::hostLookup.store(&testLookup);
    SilentServer server;
    auto at = [&](const std::string& host, const std::string& query = "") {
        return enterprise::pgTargetFromUri("postgresql://tarnel@" + host + ":" +
                                           std::to_string(server.port()) + "/db" + query);
    };
    {
        SCOPED_TRACE("a slow lookup");
        Probing probing([] { return true; });
        EXPECT_THROW(enterprise::openPgStore(at(kSlowHost)), enterprise::LoadCancelled);
        EXPECT_FALSE(slowReturned) << "the stop waited for the lookup";
        slowReleased = true;
    }
    // The name alone, and after one not found (the list goes on to the next host).
    for (const std::string& hosts : {kFoundHost, kUnknownHost + "," + kFoundHost}) {
        SCOPED_TRACE(hosts);
        int seen = -1;
        Probing probing([&] {
            seen = keepaliveIdleTo(server.port());
            return seen >= 0;
        });
        EXPECT_THROW(enterprise::openPgStore(at(hosts)), enterprise::LoadCancelled);
        EXPECT_EQ(seen, 30) << "not connected to the address looked up";
    }
    try {
        enterprise::openPgStore(at(kUnknownHost));
        ADD_FAILURE() << "connected";
    } catch (const automation::AutomationError& e) {
        EXPECT_NE(std::string(e.what()).find("Сервер PostgreSQL не найден: неизвестное имя узла"),
                  std::string::npos)
            << e.what();
    }
    for (int k = 0; k < 1000 && !slowReturned; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A Unix socket in a folder of its own that passes connections on to the test cluster and
// can fall silent, as a stopped server does: while silent nothing passes either way, and a
// new connection (a cancel request, say) is taken and held unanswered; once it speaks again,
// all of it is passed on.
class SilencingProxy {
public:
    SilencingProxy() {
        static int n = 0;
        dir_ = fs::path(::testing::TempDir()) /
               ("tarnel-proxy-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(dir_);
        const std::string path = (dir_ / ".s.PGSQL.5432").string();
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0)
            ADD_FAILURE() << "no listening socket at " << path;
        thread_ = std::thread([this] { run(); });
    }
    ~SilencingProxy() {
        stop_ = true;
        thread_.join();
        for (const Pair& p : pairs_)
            for (int fd : {p.client, p.server})
                if (fd >= 0)
                    ::close(fd);
        ::close(listen_);
        fs::remove_all(dir_);
    }
    void silent(bool on) { silent_ = on; }
    std::string uri(const std::string& db) const {
        std::string host;
        for (char c : dir_.string())
            host += c == '/' ? std::string("%2F") : std::string(1, c);
        return "postgresql://" + cluster().role + "@" + host + "/" + db;
    }

private:
    struct Pair {
        int client = -1, server = -1;
    };
    int upstream() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        (cluster().socket + "/.s.PGSQL.5432").copy(a.sun_path, sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Passes what `from` has on to `to`; false when either end is gone.
    static bool pass(int from, int to) {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }
    void run() {
        while (!stop_) {
            const bool quiet = silent_;
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            if (!quiet)
                for (Pair& p : pairs_) {
                    if (p.client >= 0 && p.server < 0)
                        p.server = upstream();
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    pairs_.push_back({c, -1});
            }
            for (std::size_t k = 1; k + 1 < fds.size(); k += 2) {
                Pair& p = pairs_[(k - 1) / 2];
                const bool up = fds[k].revents && !pass(p.client, p.server);
                const bool down = fds[k + 1].revents && !pass(p.server, p.client);
                if (up || down)
                    for (int* fd : {&p.client, &p.server})
                        if (*fd >= 0) {
                            ::close(*fd);
                            *fd = -1;
                        }
            }
        }
    }

    fs::path dir_;
    int listen_ = -1;
    std::vector<Pair> pairs_;
    std::atomic<bool> silent_{false}, stop_{false};
    std::thread thread_;
};

// A stop while the server has fallen silent mid-statement gives up at once, waiting neither
// for the statement nor for its cancel (nothing holds a program that then ends); asked
// again once the server answers, the store finds its session kept and reads as before.
TEST(PgStore, StopOnASilentServerGivesUpAtOnceAndTheSessionSurvives) {
    REQUIRE_CLUSTER();
    const std::string db = someInfobase();
    SilencingProxy proxy;
    enterprise::PgTarget target = enterprise::pgTargetFromUri(proxy.uri(db));
    target.password = cluster().password;
    auto store = enterprise::openPgStore(target);
    proxy.silent(true);
    {
        int callsAtStop = -1;
        Probing probing([&] {
            callsAtStop = probe->calls;
            return true;
        });
        EXPECT_THROW(store->select(0, true), enterprise::LoadCancelled);
        EXPECT_EQ(probing.p.calls, callsAtStop) << "waited on after the stop";
    }
    proxy.silent(false);
    auto cursor = store->select(0, true);
    int elements = 0;
    while (cursor->next())
        ++elements;
    EXPECT_EQ(elements, 2);
}

// Ctrl-C or SIGTERM while the server keeps the CLI waiting: "прервано", status 130, at once
// (the address allows ten minutes for connecting; the guard below, a minute).
TEST(PgStore, CliStopsOnASignalWhileTheServerIsSilent) {
    REQUIRE_CLUSTER();
    const std::string db = someInfobase();
    auto locker = adminConnection(db);
    auto monitor = adminConnection(db);
    ASSERT_EQ(PQstatus(locker.get()), CONNECTION_OK);
    for (int sig : {SIGINT, SIGTERM})
        for (bool locked : {false, true}) {
            SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") +
                         (locked ? ", a held lock" : ", a silent server"));
            SilentServer server;
            if (locked) {
                ASSERT_TRUE(command(locker.get(), "BEGIN"));
                ASSERT_TRUE(command(locker.get(), "LOCK TABLE config IN ACCESS EXCLUSIVE MODE"));
            }
            const std::string address = locked ? uri(db) : server.uri("?connect_timeout=600");
            Started cli =
                start(TARNEL_CLI_PATH, {"--infobase", address, "--password-stdin", "catalogs"},
                      cluster().password + "\n");
            // Until it waits: connected to the silent port, or queued behind the lock.
            bool waits = false;
            for (int k = 0; k < 300 && !waits; ++k) {
                waits = locked ? lockWaiters(monitor.get(), db) != "0" : server.accept(0) >= 0;
                if (!waits)
                    ::usleep(100000);
            }
            EXPECT_TRUE(waits);
            ::kill(cli.pid, sig);
            int k = 0;
            for (int status; k < 600 && ::waitpid(cli.pid, &status, WNOHANG | WNOWAIT) == 0; ++k)
                ::usleep(100000);
            if (k == 600) {
                ::kill(cli.pid, SIGKILL);
                ADD_FAILURE() << "still waiting a minute after the signal";
            }
            Result r = finish(cli);
            EXPECT_EQ(r.code, 130);
            EXPECT_EQ(r.err, "tarnel-cli: прервано\n");
            if (locked) {
                EXPECT_EQ(lockWaiters(monitor.get(), db), "0");
                ASSERT_TRUE(command(locker.get(), "COMMIT"));
            }
        }
}

// A configuration file past 64 MB is refused by its size, before its parts are fetched:
// the reader's memory does not grow by the file.
TEST(PgStore, AnOversizedConfigurationFileIsRefusedBeforeItIsFetched) {
    REQUIRE_CLUSTER();
    onecd_test::InfobaseSpec spec;
    spec.elements.push_back(element(0, "", true));
    const std::string db = "built_oversized_" + std::to_string(::getpid());
    fs::remove_all(load(db, onecd_test::buildInfobase(spec), {}));
    auto admin = adminConnection(db);
    ASSERT_EQ(PQstatus(admin.get()), CONNECTION_OK);
    ASSERT_TRUE(command(admin.get(),
                        "UPDATE config SET binarydata = decode(repeat('00', 70000000), 'hex') "
                        "WHERE lower(filename::text) = 'root'"));
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        auto peakKiB = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            return u.ru_maxrss;
        };
        const long before = peakKiB();
        std::string text = "opened";
        try {
            openServer(db);
        } catch (const automation::AutomationError& e) {
            text = e.text();
        }
        text = std::to_string(peakKiB() - before) + "\t" + text;
        (void)!::write(pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    const auto tab = text.find('\t');
    ASSERT_NE(tab, std::string::npos) << text;
    EXPECT_NE(text.find("больше 64 МБ"), std::string::npos) << text;
    EXPECT_LT(std::stol(text.substr(0, tab)), 32 * 1024) << "KiB grown";
}

// An address libpq cannot parse is named as faulty, never shown: libpq's own message quotes
// it whole, password and all.
TEST(PgStore, AnAddressThatDoesNotParseIsNeverEchoed) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://u:S3CRETpw@[::1:5432/db", "не закрыта квадратная скобка адреса IPv6"},
        {"postgresql://u:S3CRETpw%zz@h/db", "неверная %-последовательность"},
        {"postgresql://u:S3CRETpw%00@h/db", "неверная %-последовательность"},
        {"postgresql://u@h/db?S3CRETpw", "неверный параметр после «?»"},
        {"postgresql://u@h/db?passwrod=S3CRETpw", "неизвестный параметр соединения passwrod"},
        {"postgres://u@h/db?S3CRETpw=1", "неизвестный параметр соединения"},
        {"postgresql://u:S3C?RETpw@[::1/db", "не закрыта квадратная скобка адреса IPv6"},
        {"postgresql://u:S3C#RETpw%zz@h/db", "неверная %-последовательность"},
    };
    for (const auto& [address, says] : cases) {
        SCOPED_TRACE(address);
        Result r = run(TARNEL_CLI_PATH, {"--infobase", address, "catalogs"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(std::string("Неверный адрес базы данных PostgreSQL: ") + says + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("S3CRET"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // The window's report shows the object model's error text.
        try {
            automation::Variant app(enterprise::createV82Application());
            app.callVoid("Connect", automation::Variant(std::string("File=\"") + address + "\""));
            ADD_FAILURE() << "connected";
        } catch (const automation::AutomationError& e) {
            EXPECT_EQ(e.text().find("S3CRET"), std::string::npos) << e.text();
            EXPECT_NE(e.text().find(says), std::string::npos) << e.text();
        }
    }
}

// Runs SQL in a loaded database.
void sql(const std::string& db, const std::string& text) {
    setenv("PGPASSWORD", cluster().password.c_str(), 1);
    Result r = run("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", cluster().socket, "-U",
                            cluster().role, "-d", db, "-c", text});
    unsetenv("PGPASSWORD");
    EXPECT_EQ(r.code, 0) << r.err;
}

// The users of the base's user table, as the file's V8USERS gives them: through the store
// and through the `users` command.
TEST(PgStore, UsersAsFromTheFile) {
    REQUIRE_CLUSTER();
    if (cluster().dbs.empty())
        GTEST_SKIP() << "TARNEL_TEST_INFOBASES is not set: no samples to load";
    auto listed = [](const enterprise::Store& s) {
        std::string out;
        for (const auto& u : s.configuration().users)
            out +=
                u.name + "|" + u.fullName + "|" + u.passwordHash + "|" + u.upperPasswordHash + "\n";
        return out;
    };
    int withUsers = 0;
    for (const auto& db : cluster().dbs) {
        SCOPED_TRACE(db.name);
        std::unique_ptr<enterprise::Store> file;
        try {
            file = enterprise::openOneCdStore(db.folder);
        } catch (const automation::AutomationError&) {
            continue;  // a configuration the file store refuses
        }
        EXPECT_EQ(listed(*openServer(db.name)), listed(*file));
        withUsers += !file->configuration().users.empty();
        setenv("PGPASSWORD", cluster().password.c_str(), 1);
        Result server = run(TARNEL_CLI_PATH, {"--infobase", uri(db.name), "users"});
        unsetenv("PGPASSWORD");
        Result want = run(TARNEL_CLI_PATH, {"--infobase", db.folder, "users"});
        EXPECT_EQ(server.code, want.code) << server.err;
        EXPECT_EQ(server.out, want.out);
    }
    EXPECT_GT(withUsers, 0);  // the samples have users to compare
}

// The server's estimate of a table's rows sizes the selection order and decides how the
// parents are numbered: none, exact, far too low or far too high, the answers are the
// file's (groups, many equal descriptions, a parent cycle).
TEST(PgStore, TheServersRowEstimateChangesNoAnswer) {
    REQUIRE_CLUSTER();
    onecd_test::InfobaseSpec spec;
    for (int k = 0; k < 600; ++k)
        spec.elements.push_back(
            element(k, k < 20 ? "" : spec.elements[std::size_t(k % 20)].ref, k < 20));
    spec.elements[0].parent = spec.elements[1].ref;
    spec.elements[1].parent = spec.elements[0].ref;  // a cycle of two
    const std::string db = "built_estimate_" + std::to_string(::getpid());
    const std::string folder = load(db, onecd_test::buildInfobase(spec), {});
    const char* estimates[] = {"0", "600", "1", "50000000"};
    for (const char* estimate : estimates) {
        SCOPED_TRACE(estimate);
        sql(db, std::string("UPDATE pg_class SET reltuples = ") + estimate +
                    " WHERE oid = '_reference1'::regclass");
        expectAlike(folder, db, true);
        EXPECT_EQ(dump(*openServer(db)), dump(*enterprise::openOneCdStore(folder)));
    }
    fs::remove_all(folder);
}

// What the file store answers for rows no platform writes, the server store answers too:
// parent cycles and self-parents (broken as the file's are) and strings longer than the
// configuration declares (refused).
TEST(PgStore, DamagedRowsAnsweredAsTheFileAnswers) {
    REQUIRE_CLUSTER();
    onecd_test::InfobaseSpec spec;
    spec.elements.push_back(element(0, "", true));
    spec.elements.push_back(element(1, spec.elements[0].ref, true));
    spec.elements[0].parent = spec.elements[1].ref;  // a cycle of two
    spec.elements.push_back(element(2, "", true));
    spec.elements[2].parent = spec.elements[2].ref;  // its own parent
    spec.elements.push_back(element(3, spec.elements[0].ref, false));
    spec.elements.push_back(element(4, spec.elements[2].ref, false));
    const std::string db = "built_damaged_" + std::to_string(::getpid());
    const std::string folder = load(db, onecd_test::buildInfobase(spec), {});
    expectAlike(folder, db, true);
    EXPECT_EQ(dump(*openServer(db)), dump(*enterprise::openOneCdStore(folder)));

    // 26 characters where the catalog declares 25 (in UTF-16 units, as the platform counts).
    sql(db, "ALTER TABLE _reference1 ALTER COLUMN _description TYPE public.mvarchar");
    sql(db, "UPDATE _reference1 SET _description = repeat('ж', 26) WHERE _code::text = '96'");
    const std::string e = testsupport::errorOf([&] { dump(*openServer(db)); });
    EXPECT_NE(e.find("строка длиной 26 длиннее объявленных 25 символов"), std::string::npos) << e;
    Result cli = cliServer(db, {"export", "Товары"});
    EXPECT_NE(cli.code, 0);
    EXPECT_NE(cli.err.find("длиннее объявленных 25"), std::string::npos) << cli.err;
    fs::remove_all(folder);
}

// A row that fails while the server is still sending the table's rows: the error names it,
// and the session reads on (the stream stopped, the snapshot kept).
TEST(PgStore, AFailureInsideAPassLeavesTheSessionReading) {
    REQUIRE_CLUSTER();
    onecd_test::InfobaseSpec spec;
    constexpr int kElements = 20000;  // more than the socket holds at once
    for (int k = 0; k < kElements; ++k) {
        char ref[40];
        std::snprintf(ref, sizeof ref, "%08x-0000-11ef-8000-080027000001", 0x1000 + k);
        spec.elements.push_back(
            {ref, "", std::to_string(k), "Элемент " + std::to_string(k), false, false, ""});
    }
    const std::string db = "built_midway_" + std::to_string(::getpid());
    const std::string folder = load(db, onecd_test::buildInfobase(spec), {});
    // The damaged row in the middle of the table as stored.
    sql(db,
        "UPDATE _reference1 SET _parentidrref = '\\x010203' WHERE _idrref = (SELECT _idrref "
        "FROM _reference1 ORDER BY _idrref OFFSET 10000 LIMIT 1); CLUSTER _reference1 USING "
        "_reference1_pkey");
    auto store = openServer(db);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::string e = testsupport::errorOf([&] { store->select(0, false); });
        EXPECT_NE(e.find("ссылка длиной 3 байт вместо 16"), std::string::npos) << e;
        auto usage = store->usage("Справочник.Товары");
        ASSERT_TRUE(usage);
        EXPECT_EQ(usage->rows, static_cast<std::uint64_t>(kElements));
    }
    fs::remove_all(folder);
}

// An infobase whose configuration is empty says so in one text from the file and from
// the server, with the hint where the configurator keeps changes not applied.
TEST(PgStore, EmptyConfigurationInTheFileText) {
    REQUIRE_CLUSTER();
    for (bool unapplied : {false, true}) {
        SCOPED_TRACE(unapplied);
        onecd_test::InfobaseSpec spec;
        spec.emptyConfig = true;
        spec.unappliedChanges = unapplied;
        const std::string db =
            "built_empty_" + std::to_string(unapplied) + "_" + std::to_string(::getpid());
        const std::string folder = load(db, onecd_test::buildInfobase(spec), {});
        const std::string text =
            unapplied ? "конфигурация базы данных пуста: изменения основной конфигурации не "
                        "применены (обновите конфигурацию базы данных в конфигураторе)"
                      : "конфигурация базы данных пуста";
        const std::string file = testsupport::errorOf([&] { enterprise::openOneCdStore(folder); });
        const std::string server = testsupport::errorOf([&] { openServer(db); });
        // A report from the file begins with a capital letter.
        EXPECT_EQ(file, "К" + text.substr(std::string("к").size()) + " (файл " +
                            (fs::path(folder) / "1Cv8.1CD").string() + ")");
        EXPECT_EQ(server, "PostgreSQL «" + db + "»: " + text);
        fs::remove_all(folder);
    }
}

}  // namespace

// Documents, registers and constants: every sample, in both layouts, and the fixture of
// them with its dates kept 2000 years later, read through the server as from the file.
TEST(PgStore, RecordsAsFromTheFile) {
    REQUIRE_CLUSTER();
    auto dumpOf = [](enterprise::Store& s) {
        return testsupport::dumpRecords(s, [&](const enterprise::Value& v) { return show(s, v); });
    };
    std::ptrdiff_t lines = 0;
    for (const auto& db : cluster().dbs) {
        SCOPED_TRACE(db.folder + " as " + db.name);
        std::unique_ptr<enterprise::Store> file;
        try {
            file = enterprise::openOneCdStore(db.folder);
        } catch (const automation::AutomationError&) {
            continue;  // a configuration the file store refuses
        }
        const std::string expected = dumpOf(*file);
        EXPECT_EQ(dumpOf(*openServer(db.name)), expected);
        lines += std::count(expected.begin(), expected.end(), '\n');
    }
    if (!cluster().dbs.empty()) {
        EXPECT_GT(lines, 100);  // the samples' documents, movements and constants
    }
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "_Consts" : "_Const");
        const std::string name = shared ? "tarnel_records_shared" : "tarnel_records";
        const std::string folder =
            load(name, onecd_test::buildRecordsInfobase({onecd_test::Fmt::V83, shared}),
                 {"--year-offset", "2000"});
        auto file = enterprise::openOneCdStore(folder);
        const std::string expected = dumpOf(*file);
        EXPECT_NE(expected.find("2024-03-05T09:00:00|"), std::string::npos);
        EXPECT_EQ(dumpOf(*openServer(name)), expected);
        fs::remove_all(folder);
    }
}

// Selections of one register read side by side: a second one, given up half-way or read
// whole, leaves the records of the first as they were.
TEST(PgStore, SelectionsOfOneRegisterReadSideBySide) {
    REQUIRE_CLUSTER();
    using enterprise::RegisterClass;
    const std::string name = "tarnel_records_side";
    const std::string folder =
        load(name, onecd_test::buildRecordsInfobase({onecd_test::Fmt::V83, false, 3000}), {});
    auto file = enterprise::openOneCdStore(folder);
    auto server = openServer(name);
    const auto& regs = file->configuration().accumulationRegisters;
    const auto it =
        std::find_if(regs.begin(), regs.end(), [](const auto& r) { return r.name == "Остатки"; });
    ASSERT_NE(it, regs.end());
    const int reg = static_cast<int>(it - regs.begin());
    const enterprise::PeriodBounds all, bulk{automation::DateTime{2025, 1, 1}, std::nullopt};
    auto line = [](enterprise::Store& s, enterprise::RecordCursor& cur) {
        const auto& m = cur.current();
        std::string out = m.period.toIso() + "|" + show(s, enterprise::Value(m.recorder));
        for (const auto& v : m.dimensions)
            out += "|" + show(s, v);
        for (const auto& v : m.resources)
            out += "|" + show(s, v);
        return out;
    };
    auto whole = [&](enterprise::Store& s, const enterprise::PeriodBounds& b) {
        std::vector<std::string> out;
        auto cur = s.selectRecords(RegisterClass::Accumulation, reg, b);
        while (cur->next())
            out.push_back(line(s, *cur));
        return out;
    };
    const auto expectedAll = whole(*file, all), expectedBulk = whole(*file, bulk);
    ASSERT_GT(expectedAll.size(), 3000u);

    auto first = server->selectRecords(RegisterClass::Accumulation, reg, all);
    std::vector<std::string> gotAll, gotBulk;
    ASSERT_TRUE(first->next());
    gotAll.push_back(line(*server, *first));
    {
        std::atomic<bool> stop{true};
        struct Reset {
            ~Reset() { enterprise::loadCancelFlag.store(nullptr); }
        } reset;
        enterprise::loadCancelFlag.store(&stop);
        EXPECT_THROW(server->selectRecords(RegisterClass::Accumulation, reg, bulk),
                     enterprise::LoadCancelled);
    }
    for (int k = 0; k < 10 && first->next(); ++k)
        gotAll.push_back(line(*server, *first));
    auto second = server->selectRecords(RegisterClass::Accumulation, reg, bulk);
    for (bool more = true; more;) {
        more = false;
        if (first->next()) {
            gotAll.push_back(line(*server, *first));
            more = true;
        }
        if (second->next()) {
            gotBulk.push_back(line(*server, *second));
            more = true;
        }
    }
    EXPECT_EQ(gotAll, expectedAll);
    EXPECT_EQ(gotBulk, expectedBulk);
    fs::remove_all(folder);
}
