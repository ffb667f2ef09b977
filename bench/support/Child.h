#pragma once

// Runs of child processes for the benchmarks: a program's wall time, CPU time and peak
// memory, or a function in a forked child so that what it builds leaves the caller as it was.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct ChildRun {
    int code = -1;  // the exit code; -1 when it did not start or did not exit by itself
    double seconds = 0;
    double cpu = 0;  // user + system time, less moved by other load on the machine
    long peakKiB = 0;
    std::string out;  // its standard output, when captured
    bool ok() const { return code == 0; }
};

// Where the child's standard output goes: discarded, into a file, or captured.
struct ChildOutput {
    std::string file;      // empty: /dev/null
    bool capture = false;  // into ChildRun::out instead
};

// Runs argv[0] (looked up on PATH when it has no slash) with its arguments. posix_spawn, not
// fork: a forked child would count this process's pages in its peak. Even so, the kernel
// carries the peak of the memory the child starts in (this process's, shared until the
// exec) into the child's, so that peak is first brought down to what this process holds now.
inline ChildRun runChild(const std::vector<std::string>& args, const ChildOutput& output = {}) {
    ChildRun r;
    if (const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC); fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, "5", 1);
        ::close(fd);
    }
    int fds[2] = {-1, -1};
    if (output.capture && ::pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (output.capture) {
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        ::posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        const std::string& to = output.file.empty() ? std::string("/dev/null") : output.file;
        ::posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0644);
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (output.capture) {
        ::close(fds[1]);
        if (spawned == 0) {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
                r.out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
    }
    if (spawned != 0)
        return r;
    int status = 0;
    rusage u{};
    ::wait4(pid, &status, 0, &u);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakKiB = u.ru_maxrss;
    r.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A shell command line of the benchmark's own (fixed paths, never outside input).
inline ChildRun runShell(const std::string& command) {
    return runChild({"/bin/sh", "-c", command});
}

// Runs f in a forked child and waits for it.
template <typename F>
void inChild(F&& f) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace bench
