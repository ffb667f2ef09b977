// pg_vs_file_bench [element-count]
//
// One catalog of many elements (default 1 000 000, under 1000 groups) written as a
// 1Cv8.1CD and loaded into a throwaway PostgreSQL cluster (vacuumed, as a base in use);
// then `tarnel-cli export` of it from the file and from the server, each in its own process,
// five times in turn. Prints the median wall times, their ratio and the peak memory of each
// reader.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kRuns = 5;

// The run of median time; its peak is the largest of all (the reader's need, not its luck).
Run median(std::vector<Run> runs) {
    long peak = 0;
    int code = 0;
    for (const Run& r : runs) {
        peak = std::max(peak, r.peakKiB);
        if (r.code != 0)
            code = r.code;
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run m = runs[runs.size() / 2];
    m.peakKiB = peak;
    m.code = code;
    return m;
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
        "psql -X -q -v ON_ERROR_STOP=1 -d bench >/dev/null && " + env +
        // As a base in use is: the first scan after a bulk load would set every row's hint
        // bits, a cost of loading, not of reading.
        "psql -X -q -d bench -c 'VACUUM (ANALYZE) _reference1' >/dev/null");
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
        std::ofstream(dir / "password") << password << "\n";
        const std::string fromFile =
            cli + " --infobase " + (dir / "ib").string() + " export " + catalog + " >/dev/null";
        const std::string fromServer = cli + " --infobase postgresql://" + role + "@" +
                                       socketInUri + "/bench --password-file " +
                                       (dir / "password").string() + " export " + catalog +
                                       " >/dev/null";
        // Interleaved runs, the median of each: the machine's other work weighs on both alike.
        std::vector<Run> files, servers;
        for (int k = 0; k < kRuns; ++k) {
            files.push_back(timed(fromFile));
            servers.push_back(timed(fromServer));
        }
        const Run file = median(files), server = median(servers);
        std::printf("export of %zu elements (loaded in %.1f s), medians of %d interleaved runs\n",
                    n, loaded.seconds, kRuns);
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
