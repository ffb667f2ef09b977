// pg_vs_file_bench [element-count]
//
// One catalog of many elements (default 1 000 000, under 1000 groups) written as a
// 1Cv8.1CD and loaded into a throwaway PostgreSQL cluster; then `tarnel-cli export` of it
// from the file and from the server, each in its own process. Prints the wall times, their
// ratio and the peak memory of each reader.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Child.h"
#include "Builder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    int code = -1;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a shell command line (the bench's own, fixed paths), output discarded.
Run shell(const std::string& command) {
    const bench::ChildRun c = bench::runShell(command);
    return Run{c.code, c.seconds, c.peakKiB};
}

std::string stateValue(const fs::path& state, const std::string& key) {
    std::ifstream in(state);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "\t", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const fs::path dir =
        fs::temp_directory_path() / ("tarnel-pg-bench-" + std::to_string(::getpid()));
    const fs::path state = dir / "cluster.state";
    fs::create_directories(dir);
    {
        onecd_test::InfobaseSpec spec;
        spec.fmt = onecd_test::Fmt::V83;
        auto ref = [](std::size_t i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%08x-0000-1000-8000-%012llx", static_cast<unsigned>(i),
                          static_cast<unsigned long long>(i * 7919) & 0xFFFFFFFFFFFFull);
            return std::string(buf);
        };
        for (std::size_t i = 0; i < n; ++i) {
            bool group = i < 1000;
            spec.elements.push_back(
                {ref(i + 1), group ? "" : ref(i % 1000 + 1), std::to_string(i),
                 (group ? "Группа " : "Элемент ") + std::to_string((i * 104729) % n), group, false,
                 "x" + std::to_string(i)});
        }
        onecd_test::writeInfobase((dir / "ib").string(), onecd_test::buildInfobase(spec));
    }
    // The cluster without samples: only this catalog is loaded.
    Run started = shell("TARNEL_TEST_INFOBASES= TARNEL_TEST_INFOBASES_EXTRA= " +
                        std::string(TARNEL_PG_CLUSTER) + " start " + state.string() + " " +
                        TARNEL_PG_FIXTURE + " " + TARNEL_PG_STUB + " >/dev/null");
    const std::string socket = stateValue(state, "socket");
    if (started.code != 0 || socket.empty()) {
        std::printf("PostgreSQL not available: %s\n", stateValue(state, "skip").c_str());
        fs::remove_all(dir);
        return 0;
    }
    const std::string role = stateValue(state, "role"), password = stateValue(state, "password");
    const std::string env =
        "PGPASSWORD='" + password + "' PGHOST='" + socket + "' PGUSER='" + role + "' ";
    Run loaded = shell(
        env + "psql -X -q -d postgres -c 'CREATE DATABASE bench TEMPLATE tarnel_template' && " +
        TARNEL_PG_FIXTURE + " " + (dir / "ib").string() + " | " + env +
        "psql -X -q -v ON_ERROR_STOP=1 -d bench >/dev/null");
    if (loaded.code != 0) {
        std::printf("loading the catalog failed\n");
    } else {
        std::string socketInUri;
        for (char c : socket)
            socketInUri += c == '/' ? std::string("%2F") : std::string(1, c);
        const std::string cli = TARNEL_CLI_PATH;
        const std::string catalog = "Товары";
        // GNU time reports the reader's own peak: a child of this process would inherit its
        // high-water mark.
        const fs::path peak = dir / "peak";
        auto timed = [&](const std::string& command) {
            Run r = shell("/usr/bin/time -f %M -o " + peak.string() + " " + command);
            std::ifstream in(peak);
            in >> r.peakKiB;
            return r;
        };
        Run file = timed(cli + " --infobase " + (dir / "ib").string() + " export " + catalog +
                         " >/dev/null");
        std::ofstream(dir / "password") << password << "\n";
        Run server = timed(cli + " --infobase postgresql://" + role + "@" + socketInUri +
                           "/bench --password-file " + (dir / "password").string() + " export " +
                           catalog + " >/dev/null");
        std::printf("export of %zu elements (loaded in %.1f s)\n", n, loaded.seconds);
        std::printf("  1Cv8.1CD:   %7.2f s  peak %7ld KiB  exit %d\n", file.seconds, file.peakKiB,
                    file.code);
        std::printf("  PostgreSQL: %7.2f s  peak %7ld KiB  exit %d\n", server.seconds,
                    server.peakKiB, server.code);
        std::printf("  time PostgreSQL / file: %.2f   peak PostgreSQL / file: %.2f\n",
                    server.seconds / file.seconds,
                    static_cast<double>(server.peakKiB) / static_cast<double>(file.peakKiB));
    }
    if (std::getenv("TARNEL_BENCH_KEEP")) {
        std::printf("kept: %s\n", dir.c_str());  // for a look at the queries
        return 0;
    }
    shell(std::string(TARNEL_PG_CLUSTER) + " stop " + state.string());
    fs::remove_all(dir);
    return 0;
}
