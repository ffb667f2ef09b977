// tarnel-cli against careless use and unlucky machines: odd output targets, password
// sources that hold no password, signals, memory limits and hostile bytes in messages.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/ZipCheck.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

fs::path scratch() {
    static int n = 0;
    fs::path d = fs::path(::testing::TempDir()) /
                 ("tarnel-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(d);
    fs::create_directories(d);
    fs::permissions(d, fs::perms(0755));
    return d;
}

// How the child is started; the defaults give it an empty standard input and capture
// standard output and error.
struct Spawn {
    Spawn(std::vector<std::string> a, std::function<void()> before = {}, std::string out = "",
          bool close = false)
        : args(std::move(a)),
          closeInput(close),
          stdoutPath(std::move(out)),
          beforeExec(std::move(before)) {}
    std::vector<std::string> args;
    bool closeInput = false;
    std::string stdoutPath;            // instead of capturing
    std::function<void()> beforeExec;  // in the child, after the redirections
};

class Child {
public:
    explicit Child(Spawn spec) : dir_(scratch()) {
        spit(dir_ / "in", "");
        const std::string out = spec.stdoutPath.empty() ? (dir_ / "out").string() : spec.stdoutPath;
        const std::string in = (dir_ / "in").string(), err = (dir_ / "err").string();
        // Everything the child needs is made before the fork: another thread of the test may
        // hold the allocator's lock.
        std::string program = TARNEL_CLI_PATH;
        std::vector<char*> argv{program.data()};
        for (auto& a : spec.args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (spec.closeInput) {
                ::close(0);
            } else {
                ::dup2(::open(in.c_str(), O_RDONLY), 0);
            }
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (spec.beforeExec)
                spec.beforeExec();
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (status_ < 0 && running()) {  // a test that gave up early
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    pid_t pid() const { return pid_; }
    bool running() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        status_ = status;
        return false;
    }
    // A program that hangs or reads without bound is stopped before it takes the machine:
    // it is killed after `limit` or past 2 GB resident (the code is then -1).
    Result wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && running()) {
            if (std::chrono::steady_clock::now() > deadline || residentKb() > (2 << 20))
                ::kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const int status = status_;
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir_ / "out");
        r.err = slurp(dir_ / "err");
        return r;
    }

private:
    long residentKb() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return 0;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

Result run(Spawn spec) {
    Child c(std::move(spec));
    return c.wait();
}

// A small infobase of the test's own: `elements` elements, the first description given.
fs::path infobase(const fs::path& dir, const std::string& firstDescription = "Ёлка",
                  int elements = 2) {
    std::ofstream f(dir / "infobase.json", std::ios::binary);
    f << R"({"configuration": {"name": "Т"}, "catalogs": [{"name": "Т", "descriptionLength": 100, "elements": [)";
    for (int i = 0; i < elements; ++i) {
        f << (i ? "," : "") << R"({"ref": "r)" << i << R"(", "code": ")" << i + 1
          << R"(", "description": ")"
          << (i ? "Элемент с описанием подлиннее " + std::to_string(i) : firstDescription) << "\"}";
    }
    f << "]}]}";
    return dir;
}

std::vector<std::string> exportTo(const fs::path& base, const std::string& output) {
    return {"--infobase", base.string(), "export", "Т", "--output", output};
}

const std::string kExported = "1\tЁлка\t\n2\tЭлемент с описанием подлиннее 1\t\n";

bool onlyFiles(const fs::path& dir, std::initializer_list<std::string> names) {
    std::set<std::string> want(names.begin(), names.end()), got;
    for (const auto& e : fs::directory_iterator(dir))
        got.insert(e.path().filename().string());
    return want == got;
}

// In the child only: become nobody for good.
void becomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(126);
}

}  // namespace

// Each target kind keeps what it is: a link stays a link and its target gets the lines,
// hard links stay one file, a FIFO is written into, the mode is kept.
TEST(CliOutputTargets, WrittenThroughNotReplaced) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> setUp;  // returns the --output value
        std::function<void(const fs::path&)> check;
    };
    const std::vector<Case> cases = {
        {"symbolic link",
         [](const fs::path& d) {
             spit(d / "real.txt", "old\n");
             fs::create_symlink("real.txt", d / "link.txt");
             return (d / "link.txt").string();
         },
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "link.txt"));
             EXPECT_EQ(slurp(d / "real.txt"), kExported);
         }},
        {"link chain to a new file in another folder",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/new.txt", d / "b");
             fs::create_symlink("b", d / "a");
             return (d / "a").string();
         },
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "a"));
             EXPECT_EQ(slurp(d / "sub" / "new.txt"), kExported);
             EXPECT_TRUE(onlyFiles(d / "sub", {"new.txt"}));
         }},
        {"hard link",
         [](const fs::path& d) {
             spit(d / "one.txt", "old\n");
             fs::create_hard_link(d / "one.txt", d / "two.txt");
             return (d / "one.txt").string();
         },
         [](const fs::path& d) {
             EXPECT_EQ(fs::hard_link_count(d / "one.txt"), 2u);
             EXPECT_EQ(slurp(d / "two.txt"), kExported);
         }},
        {"mode",
         [](const fs::path& d) {
             spit(d / "m.txt", "old\n");
             ::chmod((d / "m.txt").c_str(), 0640);
             return (d / "m.txt").string();
         },
         [](const fs::path& d) {
             struct stat st {};
             ::stat((d / "m.txt").c_str(), &st);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(slurp(d / "m.txt"), kExported);
         }},
        {"a name at the file system's limit",
         [](const fs::path& d) { return (d / std::string(255, 'x')).string(); },
         [](const fs::path& d) { EXPECT_EQ(slurp(d / std::string(255, 'x')), kExported); }},
        {"FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return (d / "fifo").string();
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = infobase(scratch());
        const fs::path d = scratch();
        const std::string target = c.setUp(d);
        // The FIFO's reader: open before the program runs, read once it is done (the lines
        // fit the pipe's buffer).
        const int fifo = c.check ? -1 : ::open(target.c_str(), O_RDWR | O_NONBLOCK);
        const Result r = run({exportTo(base, target)});
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.check) {
            c.check(d);
        } else {
            std::string fromFifo(4096, '\0');
            const ssize_t n = ::read(fifo, fromFifo.data(), fromFifo.size());
            fromFifo.resize(n > 0 ? std::size_t(n) : 0);
            ::close(fifo);
            EXPECT_EQ(fromFifo, kExported);
            EXPECT_EQ(fs::status(target).type(), fs::file_type::fifo);
        }
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_FALSE(contains(e.path().filename().string(), ".tarnel-")) << e.path();
        fs::remove_all(base);
        fs::remove_all(d);
    }
}

// Targets that must be refused, leaving everything as it was.
TEST(CliOutputTargets, Refused) {
    const fs::path base = infobase(scratch());
    const std::string before = slurp(base / "infobase.json");
    fs::create_symlink("infobase.json", base / "alias.json");
    const fs::path d = scratch();
    fs::create_hard_link(base / "infobase.json", d / "hard.json");
    struct Case {
        std::string target, says;
    };
    const std::vector<Case> cases = {
        {(base / "infobase.json").string(), "информационной базе"},
        {(base / "alias.json").string(), "информационной базе"},
        {(d / "hard.json").string(), "информационной базе"},
        // A JSON infobase that gained a 1Cv8.1CD would open as that file next time.
        {(base / "1Cv8.1CD").string(), "информационной базе"},
        {d.string(), "это папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Result r = run({exportTo(base, c.target)});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(slurp(base / "infobase.json"), before);
    }
    EXPECT_TRUE(onlyFiles(base, {"infobase.json", "alias.json"}));
    fs::remove_all(base);
    fs::remove_all(d);
}

// "-" and standard output's own file under another name are standard output.
TEST(CliOutputTargets, StandardOutput) {
    const fs::path base = infobase(scratch());
    Result r = run({exportTo(base, "-")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kExported);

    // The file standard output is redirected to, named again: written there, not renamed
    // over (the redirection would keep the old, emptied file). /dev/stdout is this case
    // too, tried with the devices.
    const fs::path d = scratch();
    const fs::path file = d / "redirected.txt";
    Child c({exportTo(base, file.string()), {}, file.string()});
    r = c.wait();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(file), kExported);
    EXPECT_TRUE(onlyFiles(d, {"redirected.txt"}));

    // A pipe by its /proc name (what a shell's >(command) passes): opened, not replaced.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        const int w = pipeFds[1];
        Child p({exportTo(base, "/proc/self/fd/3"), [w] { ::dup2(w, 3); }});
        ::close(w);
        r = p.wait();
    }
    std::string piped(4096, '\0');
    const ssize_t n = ::read(pipeFds[0], piped.data(), piped.size());
    piped.resize(n > 0 ? std::size_t(n) : 0);
    ::close(pipeFds[0]);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(piped, kExported);

    // Output that cannot be written is a failure, the help text's too.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--infobase", base.string(), "catalogs"}, exportTo(base, "-")}) {
        r = run({args, {}, "/dev/full"});
        EXPECT_EQ(r.code, 1) << args.back();
        EXPECT_TRUE(contains(r.err, "стандартный вывод")) << r.err;
    }
    fs::remove_all(base);
    fs::remove_all(d);
}

// Device nodes, in a mount namespace of their own with a throwaway /dev.
TEST(CliOutputTargets, Devices) {
    if (::geteuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";
    const fs::path base = infobase(scratch());
    const fs::path d = scratch();
    const std::string cli = TARNEL_CLI_PATH;
    // The script runs as a whole inside the namespace: the real /dev is never touched.
    spit(d / "script",
         "set -e\n"
         "mount -t tmpfs tarnel-dev /dev\n"
         "mknod -m 666 /dev/null c 1 3\n"
         "mknod -m 666 /dev/full c 1 7\n"
         "ln -s /proc/self/fd /dev/fd\n"
         "ln -s fd/1 /dev/stdout\n"
         "cd '" +
             d.string() +
             "'\n"
             "run() {\n"
             "  set +e\n"
             "  '" +
             cli + "' --infobase '" + base.string() +
             "' export Т --output \"$1\" >\"$2\" 2>>err\n"
             "  echo \"$1 $?\" >>codes\n"
             "  set -e\n"
             "}\n"
             "run /dev/null o1\n"
             "run /dev/full o2\n"
             "run /dev/stdout o3\n"
             "stat -c '%n %F' /dev/null /dev/full /dev/stdout >kinds\n");
    ASSERT_EQ(
        std::system(("unshare -m --propagation private sh " + (d / "script").string()).c_str()), 0)
        << slurp(d / "err");
    EXPECT_EQ(slurp(d / "codes"), "/dev/null 0\n/dev/full 1\n/dev/stdout 0\n");
    EXPECT_EQ(slurp(d / "kinds"),
              "/dev/null character special file\n/dev/full character special file\n"
              "/dev/stdout symbolic link\n");
    EXPECT_EQ(slurp(d / "o3"), kExported);
    EXPECT_TRUE(contains(slurp(d / "err"), "/dev/full: нет места на устройстве"))
        << slurp(d / "err");
    fs::remove_all(base);
    fs::remove_all(d);
}

// As an unprivileged user: another user's read-only file in a shared folder is refused
// (the folder would let the rename through), and a folder one may not enter is said so.
TEST(CliOutputTargets, UnprivilegedUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as nobody";
    // A build inside a folder only root may enter (a mktemp checkout) cannot run as nobody.
    if (run({{"--version"}, becomeNobody}).code != 0)
        GTEST_SKIP() << "nobody cannot run " << TARNEL_CLI_PATH;
    const fs::path base = infobase(scratch());
    const fs::path shared = scratch();
    ::chmod(shared.c_str(), 0777);  // not sticky: the folder alone would let a rename through
    spit(shared / "theirs.txt", "theirs\n");
    ::chmod((shared / "theirs.txt").c_str(), 0644);
    Result r = run({exportTo(base, (shared / "theirs.txt").string()), becomeNobody});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "нет доступа")) << r.err;
    EXPECT_EQ(slurp(shared / "theirs.txt"), "theirs\n");
    EXPECT_TRUE(onlyFiles(shared, {"theirs.txt"}));

    // One they let everybody write stays theirs, with the new lines.
    ::chmod((shared / "theirs.txt").c_str(), 0666);
    r = run({exportTo(base, (shared / "theirs.txt").string()), becomeNobody});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(shared / "theirs.txt"), kExported);
    struct stat st {};
    ::stat((shared / "theirs.txt").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_TRUE(onlyFiles(shared, {"theirs.txt"}));

    ::chmod(base.c_str(), 0700);
    r = run({{"--infobase", base.string(), "catalogs"}, becomeNobody});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "Нет доступа")) << r.err;
    fs::remove_all(base);
    fs::remove_all(shared);
}

// Sources that hold no password are an error, never the empty password.
TEST(CliPassword, NoPasswordCouldBeRead) {
    const fs::path base = infobase(scratch());
    const fs::path d = scratch();
    spit(d / "empty", "");
    spit(d / "long", std::string(5000, 'p'));
    struct Case {
        const char* name;
        Spawn spawn;
        const char* says;
    };
    auto cli = [&](std::vector<std::string> pw) {
        std::vector<std::string> a = {"--infobase", base.string()};
        a.insert(a.end(), pw.begin(), pw.end());
        a.push_back("catalogs");
        return a;
    };
    const std::vector<Case> cases = {
        {"empty standard input", {cli({"--password-stdin"})}, "ввод пуст или закрыт"},
        {"closed standard input", {cli({"--password-stdin"}), {}, "", true}, "поток закрыт"},
        {"empty file", {cli({"--password-file", (d / "empty").string()})}, "ввод пуст"},
        {"/dev/null", {cli({"--password-file", "/dev/null"})}, "ввод пуст"},
        {"a folder", {cli({"--password-file", d.string()})}, "это папка"},
        {"no line break in sight", {cli({"--password-file", (d / "long").string()})}, "4096"},
        {"endless input", {cli({"--password-file", "/dev/zero"})}, "4096"},
        {"endless standard input",
         {cli({"--password-stdin"}),
          [] {
              const int z = ::open("/dev/zero", O_RDONLY);
              ::dup2(z, 0);
          }},
         "4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.spawn);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(contains(r.err, "не удалось прочитать пароль")) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    fs::remove_all(base);
    fs::remove_all(d);
}

// At a terminal the password is asked for on standard error and typed without echo.
TEST(CliPassword, TerminalDoesNotEcho) {
    const char* src = std::getenv("TARNEL_SOURCE_DIR");
    if (!src)
        GTEST_SKIP() << "TARNEL_SOURCE_DIR is not set";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const std::string slave = ::ptsname(master);
    const std::string demo = (fs::path(src) / "examples" / "demo").string();
    const fs::path d = scratch();
    Child c({{"--infobase", demo, "--user", "Бухгалтер", "--password-stdin", "catalogs"}, [&] {
                 ::setsid();
                 const int t = ::open(slave.c_str(), O_RDWR);  // the controlling terminal
                 ::dup2(t, 0);
                 ::dup2(t, 2);
             }});
    // Type only once the prompt is out: by then echo is off, if it is ever switched off.
    std::string screen;
    auto readScreen = [&](const std::string& until) {
        pollfd p{master, POLLIN, 0};
        char buf[256];
        while (!contains(screen, until) && ::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            screen.append(buf, std::size_t(n));
        }
    };
    readScreen("Пароль: ");
    ASSERT_TRUE(contains(screen, "Пароль: ")) << screen;
    ASSERT_EQ(::write(master, "wrong-secret\n", 13), 13);
    readScreen("\n");  // the line break for the Enter that was not echoed
    const Result r = c.wait();
    readScreen("пользовател");
    ::close(master);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(contains(screen, "wrong-secret")) << screen;
    // The password was read: the infobase refused it.
    EXPECT_TRUE(contains(screen, "пользовател")) << screen;
    fs::remove_all(d);
}

// Ctrl-C ends the command at any stage with 130: waiting for a password, waiting for a
// FIFO's reader, in the middle of a load.
TEST(CliInterrupt, AnyStageEndsWith130) {
    const fs::path small = infobase(scratch());
    const fs::path base = infobase(scratch(), "Ёлка", 1000000);  // loads for a second or more
    const fs::path d = scratch();
    ::mkfifo((d / "fifo").c_str(), 0600);
    ::mkfifo((d / "silent").c_str(), 0600);
    const int keepOpen = ::open((d / "silent").c_str(), O_RDWR);  // a writer that never writes
    struct Case {
        const char* name;
        Spawn spawn;
    };
    const std::vector<Case> cases = {
        {"password from a silent pipe",
         {{"--infobase", small.string(), "--password-stdin", "catalogs"},
          [&] { ::dup2(::open((d / "silent").c_str(), O_RDONLY), 0); }}},
        {"a FIFO nobody reads", {exportTo(small, (d / "fifo").string())}},
        {"catalogs while loading", {{"--infobase", base.string(), "catalogs"}}},
        {"export while loading", {exportTo(base, (d / "out.txt").string())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child child(c.spawn);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!child.running()) {
            const Result r = child.wait();
            ADD_FAILURE() << "ended before the signal (" << r.code << "): " << r.err;
            continue;
        }
        ::kill(child.pid(), SIGINT);
        const Result r = child.wait(std::chrono::seconds(30));
        EXPECT_EQ(r.code, 130) << r.err;
        EXPECT_TRUE(contains(r.err, "прервано")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    ::close(keepOpen);
    EXPECT_TRUE(onlyFiles(d, {"fifo", "silent"}));
    fs::remove_all(small);
    fs::remove_all(base);
    fs::remove_all(d);
}

// Out of memory is an error with a text, not an abort.
TEST(CliLimits, OutOfMemoryIsAnError) {
    const auto limited = [](rlim_t bytes) {
        return [bytes] {
            const rlimit l{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &l);
        };
    };
    // Below what the 400 000 elements need, above what the program needs to start.
    constexpr rlim_t kLimit = 80u << 20;
    if (run({{"--help"}, limited(kLimit)}).code != 0)
        GTEST_SKIP() << "the program cannot start within the address-space limit (a sanitizer?)";
    const fs::path base = infobase(scratch(), "Ёлка", 400000);
    const Result r = run({{"--infobase", base.string(), "catalogs"}, limited(kLimit)});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "недостаточно памяти")) << r.err;
    fs::remove_all(base);
}

// Bytes from the infobase and the command line reach the terminal as text only.
TEST(CliMessages, NoControlSequencesOrBrokenUtf8) {
    // OSC (set the title), CSI (clear the screen), the one-byte CSI U+009B and a CR: in the
    // infobase written as JSON escapes, on the command line raw and with broken UTF-8.
    const fs::path base = infobase(scratch(), R"(\u001B]0;title\u0007\u001B[2J\u009B31m\r☃)");
    const std::string hostile =
        "\x1B]0;title\x07\x1B[2J\xC2\x9B"
        "31m\xFF\xC0\xAF\r☃";
    const fs::path d = scratch();
    const std::vector<std::vector<std::string>> commands = {
        {"--infobase", base.string(), "export", "Т", "--encoding", "windows-1251", "--output",
         (d / "o").string()},
        {"--infobase", base.string(), "--password-file", (d / hostile).string(), "catalogs"},
        {"--infobase", base.string(), "export", "Т", "--output", (d / hostile / "x").string()},
        {"--infobase", base.string(), "export", "Т", "--fields", hostile},
        {"--bogus" + hostile},
    };
    for (const auto& a : commands) {
        SCOPED_TRACE(a.back());
        const Result r = run({a});
        EXPECT_NE(r.code, 0);
        ASSERT_FALSE(r.err.empty());
        for (unsigned char ch : r.err)
            ASSERT_TRUE(ch >= 0x20 || ch == '\n' || ch == '\t') << r.err;
        EXPECT_FALSE(contains(r.err, "\xC2\x9B"));
        EXPECT_FALSE(contains(r.err, "\xFF"));
        EXPECT_TRUE(contains(r.err, "\\x1B]0;title\\x07\\x1B[2J\\u009B31m")) << r.err;
    }
    fs::remove_all(base);
    fs::remove_all(d);
}

namespace {

bool privateMounts() {
    return ::geteuid() == 0 &&
           std::system("unshare -m --propagation private true 2>/dev/null") == 0;
}

// Runs the shell `script` in a mount namespace of its own, a tmpfs of `kib` KiB mounted on
// `mnt` (made here) first: the real file systems are never filled.
int inSmallTmpfs(const fs::path& mnt, int kib, const std::string& script) {
    fs::create_directories(mnt);
    const fs::path file = mnt.string() + ".sh";
    spit(file, "set -e\nmount -t tmpfs -o size=" + std::to_string(kib) + "k tarnel-full '" +
                   mnt.string() + "'\ncd '" + mnt.string() + "'\nset +e\n" + script);
    return std::system(("unshare -m --propagation private sh " + file.string()).c_str());
}

// An infobase whose export is about 100 bytes an element.
fs::path bulkyInfobase(const fs::path& dir, int elements) {
    std::ofstream f(dir / "infobase.json", std::ios::binary);
    f << R"({"configuration": {"name": "Т"}, "catalogs": [{"name": "Т", "descriptionLength": 150, "elements": [)";
    for (int i = 0; i < elements; ++i)
        f << (i ? "," : "") << R"({"ref": "r)" << i << R"(", "code": ")" << i + 1
          << R"(", "description": "Элемент номер )" << i * 7919 % 100003
          << R"( с описанием подлиннее и ещё длиннее"})";
    f << "]}]}";
    return dir;
}

// No line of the library's own (English, "[ERROR] …") on standard error.
void onlyOurMessages(const std::string& err) {
    EXPECT_FALSE(contains(err, "[ERROR]") || contains(err, "[WARNING]") ||
                 contains(err, "workbook_") || contains(err, "Error"))
        << err;
}

}  // namespace

// A disk that fills up at any moment of the export never leaves a corrupt or emptied file
// with exit 0: the old content stays and no temporary file is left.
TEST(CliFullDisk, OldContentStays) {
    if (!privateMounts())
        GTEST_SKIP() << "no private mount namespace here (needs root and unshare)";
    const fs::path base = bulkyInfobase(scratch(), 6000);
    const std::string cli = TARNEL_CLI_PATH, ib = base.string();
    const std::string old(300000, 'o');
    struct Case {
        std::string name;
        int kib;
        std::string script;  // in the tmpfs; leaves the exit code in `code`
        std::string kept;    // the file whose content must still be `old` ("" none)
        std::vector<std::string> files;
    };
    std::vector<Case> cases;
    // A workbook on a disk too small for it beside the old 300 KB, whichever write meets the
    // end. The archive goes out in pieces of 1 MiB and the rest at the close: 150 000 rows
    // make about 2 460 KiB, so that the first piece (320 KiB), the second (1 500 KiB) or the
    // close's (2 600 KiB) fails; 6 000 rows make about 105 KiB, all written at the close.
    const fs::path large = bulkyInfobase(scratch(), 150000);
    const std::vector<std::pair<int, std::string>> workbooks = {
        {350, ib}, {320, large.string()}, {1500, large.string()}, {2600, large.string()}};
    for (const auto& [kib, from] : workbooks)
        cases.push_back(
            {"xlsx in " + std::to_string(kib) + " KiB",
             kib,
             "head -c 300000 /dev/zero | tr '\\0' o > t.xlsx\n'" + cli + "' --infobase '" + from +
                 "' export Т --format xlsx --output t.xlsx 2>\"$D/err\"; echo $? >\"$D/code\"\n",
             "t.xlsx",
             {"t.xlsx"}});
    for (int kib : {400, 2000})
        cases.push_back({"xlsx --all in " + std::to_string(kib) + " KiB",
                         kib,
                         "mkdir out\n'" + cli + "' --infobase '" + large.string() +
                             "' export --all --output-dir out --format xlsx 2>\"$D/err\"; echo $? "
                             ">\"$D/code\"\n"
                             "ls -A out >\"$D/listing\"\n",
                         "",
                         {}});
    // Another name of the file (a hard link): the new 600 KB go in place, and the disk has
    // room for them only with the old 300 KB gone.
    cases.push_back({"hard link",
                     1000,
                     "head -c 300000 /dev/zero | tr '\\0' o > t.txt\nln t.txt other.txt\n'" + cli +
                         "' --infobase '" + ib +
                         "' export Т --output t.txt 2>\"$D/err\"; echo $? >\"$D/code\"\n",
                     "other.txt",
                     {"t.txt", "other.txt"}});
    cases.push_back({"another user's writable file, as nobody",
                     1000,
                     "head -c 300000 /dev/zero | tr '\\0' o > t.txt\nchmod 666 t.txt\nchmod 777 .\n"
                     "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                         cli + "' --infobase '" + ib +
                         "' export Т --output t.txt 2>\"$D/err\"; echo $? >\"$D/code\"\n",
                     "t.txt",
                     {"t.txt"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = scratch();
        const fs::path mnt = d / "mnt";
        // What the program leaves is listed outside the namespace before it ends.
        const std::string script = "D='" + d.string() + "'\n" + c.script +
                                   "ls -A | grep -v '^out$' >\"$D/files\"\n" +
                                   "cat \"$D/listing\" >>\"$D/files\" 2>/dev/null\n" +
                                   (c.kept.empty() ? "" : "cp '" + c.kept + "' \"$D/kept\"\n");
        ASSERT_EQ(inSmallTmpfs(mnt, c.kib, script), 0);
        const std::string err = slurp(d / "err");
        EXPECT_EQ(slurp(d / "code"), "1\n") << err;
        EXPECT_TRUE(contains(err, "tarnel-cli: ")) << err;
        onlyOurMessages(err);
        std::string expected;
        std::vector<std::string> files = c.files;
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            expected += f + "\n";
        EXPECT_EQ(slurp(d / "files"), expected);
        if (!c.kept.empty()) {
            EXPECT_TRUE(slurp(d / "kept") == old) << "the old content is gone";
        }
        fs::remove_all(d);
    }
    fs::remove_all(base);
    fs::remove_all(large);
}

// Past the file-size limit (ulimit -f) the program says so and removes its temporary file,
// leaving the old content; it is not killed by SIGXFSZ.
TEST(CliLimits, FileSizeLimitIsAnError) {
    const fs::path base = bulkyInfobase(scratch(), 6000);  // about 600 KB of lines
    const auto limited = [] {
        const rlimit l{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &l);
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the target
        bool hardLink;
    };
    const std::vector<Case> cases = {
        {"text", {}, false},
        {"xlsx", {"--format", "xlsx"}, false},
        {"in place, beside a hard link", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = scratch();
        const fs::path target = d / "t.out";
        spit(target, "old\n");
        if (c.hardLink)
            fs::create_hard_link(target, d / "other.out");
        std::vector<std::string> args = exportTo(base, target.string());
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run({args, limited});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "ulimit -f")) << r.err;
        onlyOurMessages(r.err);
        EXPECT_EQ(slurp(target), "old\n");
        EXPECT_TRUE(c.hardLink ? onlyFiles(d, {"t.out", "other.out"}) : onlyFiles(d, {"t.out"}));
        fs::remove_all(d);
    }
    fs::remove_all(base);
}

// Ctrl-C while the workbook is written: either it is finished and in place (exit 0), or the
// old file stays (exit 130), and the writing stops there (no more than the piece on its way
// reaches the file after the signal).
TEST(CliInterrupt, WorkbookIsWholeOrTheOldFileStays) {
    const fs::path base = bulkyInfobase(scratch(), 200000);
    const fs::path d = scratch();
    const fs::path target = d / "t.xlsx";
    const std::string old = "old workbook";
    // The output's hidden temporary file: the archive is written into it in pieces of 1 MiB
    // as the rows come.
    auto temporary = [&]() -> std::optional<fs::path> {
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().filename().string().rfind(".t.xlsx.tarnel-", 0) == 0)
                return e.path();
        return std::nullopt;
    };
    for (const bool grownFirst : {false, true}) {
        SCOPED_TRACE(grownFirst ? "once the file has grown" : "before the first piece");
        spit(target, old);
        std::vector<std::string> args = exportTo(base, target.string());
        args.insert(args.end(), {"--format", "xlsx"});
        Child child(Spawn{args});
        std::optional<fs::path> temp;
        std::error_code ec;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (child.running() && std::chrono::steady_clock::now() < giveUp) {
            temp = temporary();
            if (temp && (!grownFirst || fs::file_size(*temp, ec) > 0))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!child.running()) {
            ADD_FAILURE() << "ended before the signal";
            continue;
        }
        if (!grownFirst)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uintmax_t atSignal = fs::file_size(*temp, ec);
        std::uintmax_t grown = atSignal;
        ::kill(child.pid(), SIGINT);
        while (child.running()) {
            const std::uintmax_t size = fs::file_size(*temp, ec);
            if (!ec)
                grown = std::max(grown, size);
        }
        const Result r = child.wait();
        EXPECT_TRUE(onlyFiles(d, {"t.xlsx"}));
        if (r.code == 0) {
            EXPECT_TRUE(grownFirst) << "the rows were not all written";
            EXPECT_EQ(cli::checkZipArchive(target.string(), "xl/worksheets/sheet1.xml", 200000),
                      "");
        } else {
            EXPECT_EQ(r.code, 130) << r.err;
            EXPECT_TRUE(contains(r.err, "прервано")) << r.err;
            EXPECT_TRUE(slurp(target) == old) << "the file was replaced";
        }
        // Two pieces at most: one may have been on its way when the size was read.
        EXPECT_LE(grown, atSignal + (2u << 20)) << "the writing went on after the signal";
    }
    fs::remove_all(base);
    fs::remove_all(d);
}

namespace {

// An infobase of one-element catalogs by these names, each element's description its
// catalog's name (written as JSON, so that control characters can be given escaped).
fs::path catalogsNamed(const fs::path& dir, const std::vector<std::string>& names) {
    std::ofstream f(dir / "infobase.json", std::ios::binary);
    f << R"({"configuration": {"name": "Т"}, "catalogs": [)";
    for (std::size_t i = 0; i < names.size(); ++i)
        f << (i ? "," : "") << R"({"name": ")" << names[i] << R"(", "elements": [{"ref": "r)" << i
          << R"(", "code": ")" << i + 1 << R"(", "description": "d)" << i << R"("}]})";
    f << "]}";
    return dir;
}

std::vector<std::string> allTo(const fs::path& base, const fs::path& out) {
    return {"--infobase", base.string(), "export", "--all", "--output-dir", out.string()};
}

}  // namespace

// With --all the user never names the files: what someone planted under those names is
// left alone (never followed, never opened), the other catalogs are still written.
TEST(CliAllCatalogs, PlantedNamesAreNotWrittenThrough) {
    const fs::path base = catalogsNamed(
        scratch(), {"Ссылка", "Висячая", "Канал", "Папка", "Свой", "Новый", "Только"});
    const fs::path d = scratch();
    const fs::path out = d / "out";
    fs::create_directories(out);
    spit(d / "secret", "secret\n");
    ::chmod((d / "secret").c_str(), 0600);
    fs::create_symlink("../secret", out / "Ссылка.txt");
    fs::create_symlink("../nowhere", out / "Висячая.txt");
    ::mkfifo((out / "Канал.txt").c_str(), 0600);
    fs::create_directory(out / "Папка.txt");
    spit(out / "Свой.txt", "old\n");
    ::chmod((out / "Свой.txt").c_str(), 0640);
    spit(out / "Только.txt", "read-only\n");
    ::chmod((out / "Только.txt").c_str(), 0444);
    const Result r = [&] {
        Child c(Spawn{allTo(base, out)});
        return c.wait(std::chrono::seconds(30));  // a FIFO opened would wait for ever
    }();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(slurp(d / "secret"), "secret\n");
    EXPECT_TRUE(fs::is_symlink(out / "Ссылка.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "Висячая.txt"));
    EXPECT_FALSE(fs::exists(d / "nowhere"));
    EXPECT_EQ(fs::status(out / "Канал.txt").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(out / "Папка.txt"));
    // The user's own regular file is replaced, keeping its mode; a new name is created.
    EXPECT_EQ(slurp(out / "Свой.txt"), "5\td4\t\n");
    struct stat st {};
    ::stat((out / "Свой.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(out / "Новый.txt"), "6\td5\t\n");
    if (::geteuid() != 0) {  // root may write anything: the file is replaced then
        EXPECT_EQ(slurp(out / "Только.txt"), "read-only\n");
    }
    for (const char* refused : {"Ссылка", "Висячая", "Канал", "Папка"})
        EXPECT_TRUE(contains(r.err, std::string("справочник ") + refused + ": ")) << r.err;
    EXPECT_TRUE(contains(r.err, "символическая ссылка")) << r.err;
    EXPECT_TRUE(contains(r.err, "не обычный файл")) << r.err;
    EXPECT_TRUE(onlyFiles(out, {"Ссылка.txt", "Висячая.txt", "Канал.txt", "Папка.txt", "Свой.txt",
                                "Новый.txt", "Только.txt"}));
    fs::remove_all(base);
    fs::remove_all(d);
}

// Names that would share a file get a suffix, each renamed catalog is said on standard
// error, a catalog keeps its own name where it is a file name already, device names are
// made safe, names no 1C object can have are refused.
TEST(CliAllCatalogs, FileNamesAreUniqueAndSaid) {
    const fs::path base =
        catalogsNamed(scratch(), {"A/B", "A_B", "a:b", "a?b", "CON", "nul", "Lpt1", "Обычный"});
    const fs::path d = scratch();
    const Result r = run({allTo(base, d / "out")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(onlyFiles(d / "out", {"A_B.txt", "A_B_2.txt", "a_b_3.txt", "a_b_4.txt", "CON_.txt",
                                      "nul_.txt", "Lpt1_.txt", "Обычный.txt"}));
    // Each file holds its own catalog's element.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A_B.txt", "2\td1\t\n"},   {"A_B_2.txt", "1\td0\t\n"},   {"a_b_3.txt", "3\td2\t\n"},
        {"a_b_4.txt", "4\td3\t\n"}, {"CON_.txt", "5\td4\t\n"},    {"nul_.txt", "6\td5\t\n"},
        {"Lpt1_.txt", "7\td6\t\n"}, {"Обычный.txt", "8\td7\t\n"},
    };
    for (const auto& [file, content] : files)
        EXPECT_EQ(slurp(d / "out" / file), content) << file;
    for (const char* said : {"справочник \"A/B\" записан в файл A_B_2.txt",
                             "справочник \"a:b\" записан в файл a_b_3.txt",
                             "справочник \"a?b\" записан в файл a_b_4.txt",
                             "справочник \"CON\" записан в файл CON_.txt",
                             "справочник \"nul\" записан в файл nul_.txt"})
        EXPECT_TRUE(contains(r.err, said)) << said << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "\"A_B\" записан")) << r.err;
    EXPECT_FALSE(contains(r.err, "Обычный")) << r.err;
    fs::remove_all(base);
    fs::remove_all(d);
    // A name no 1C object can have refuses the infobase itself, in one line naming the
    // character, before any listing could print it broken.
    const std::pair<const char*, const char*> controls[] = {{"Табуляция\\tв имени", "U+0009"},
                                                            {"Строка\\nвторая", "U+000A"},
                                                            {"Знак\\u0001", "U+0001"},
                                                            {"C1\\u009b", "U+009B"}};
    for (const auto& [name, code] : controls) {
        const fs::path bad = catalogsNamed(scratch(), {"Обычный", name});
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--infobase", bad.string(), "catalogs"}, allTo(bad, d)}) {
            const Result refused = run(args);
            EXPECT_EQ(refused.code, 1) << name;
            EXPECT_TRUE(contains(refused.err, std::string("управляющий символ ") + code))
                << refused.err;
            EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
            EXPECT_TRUE(refused.out.empty()) << refused.out;
        }
        EXPECT_FALSE(fs::exists(d));
        fs::remove_all(bad);
    }
}

// Cells a spreadsheet would run as formulas: kept byte for byte by default (other programs
// read the file), guarded with an apostrophe on --guard-formulas.
TEST(CliFormulas, GuardedOnlyWhenAsked) {
    const fs::path base = scratch();
    spit(base / "infobase.json",
         R"J({"configuration": {"name": "Т"}, "catalogs": [{"name": "Т", "descriptionLength": 100,
             "attributes": [{"name": "Сумма", "type": "Число(10,2)"}], "elements": [
           {"ref": "a", "code": "1", "description": "=HYPERLINK(\"http://x\";\"y\")", "attributes": {"Сумма": "-5"}},
           {"ref": "b", "code": "2", "description": "+1"},
           {"ref": "c", "code": "3", "description": "-2+3"},
           {"ref": "d", "code": "4", "description": "@SUM(A1)"},
           {"ref": "e", "code": "5", "description": "\tx"},
           {"ref": "f", "code": "6", "description": "\rx"},
           {"ref": "g", "code": "7", "description": "a=b"}]}]})J");
    struct Case {
        std::vector<std::string> options;
        int code;
        std::string out;
    };
    // In the selection's order: by description.
    const std::vector<Case> cases = {
        {{"--csv", "--values", "raw"},
         0,
         "5;\tx;0\r\n6;\"\rx\";0\r\n2;+1;0\r\n3;-2+3;0\r\n"
         "1;\"=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";-5\r\n4;@SUM(A1);0\r\n7;a=b;0\r\n"},
        {{"--csv", "--values", "raw", "--guard-formulas"},
         0,
         "5;'\tx;0\r\n6;\"'\rx\";0\r\n2;'+1;0\r\n3;'-2+3;0\r\n"
         "1;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";-5\r\n4;'@SUM(A1);0\r\n7;a=b;0\r\n"},
        {{"--separator", "|", "--guard-formulas"},
         0,
         "5|'\tx|0|\n6|'\rx|0|\n2|'+1|0|\n3|'-2+3|0|\n1|'=HYPERLINK(\"http://x\";\"y\")|-5|\n"
         "4|'@SUM(A1)|0|\n7|a=b|0|\n"},
        {{"--format", "jsonl", "--guard-formulas"}, 2, ""},
        {{"--format", "xlsx", "--guard-formulas", "--output", (base / "t.xlsx").string()}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = {"--infobase", base.string(), "export",
                                         "Т",          "--fields",    "Код,Наименование,Сумма"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run({args});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.code == 2) {
            EXPECT_TRUE(contains(r.err, "--guard-formulas")) << r.err;
        }
    }
    fs::remove_all(base);
}
