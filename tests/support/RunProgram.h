#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
    int code = -1;  // the exit code; -1 when the program did not exit by itself
    std::string out, err;
};

// A program started and not yet waited for; its outputs go to files in `scratch`.
struct StartedProgram {
    pid_t pid = -1;
    std::filesystem::path scratch;
};

// Starts `program` with `args`, `input` on its standard input; the files for that are made
// in `scratch` (in, out, err). A name without a slash is looked up in PATH (psql).
inline StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& scratch,
                                   const std::string& input = "") {
    const std::filesystem::path in = scratch / "in", out = scratch / "out", err = scratch / "err";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        std::string path = program;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{path.data()};
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(path.c_str(), argv.data());
        ::_exit(127);
    }
    return {pid, scratch};
}

// Waits for a started program and reads what it wrote.
inline RunResult waitProgram(const StartedProgram& started) {
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(started.scratch / "out"),
            slurp(started.scratch / "err")};
}

// Runs `program` to its end; see startProgram.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& scratch, const std::string& input = "") {
    return waitProgram(startProgram(program, args, scratch, input));
}

}  // namespace testsupport
