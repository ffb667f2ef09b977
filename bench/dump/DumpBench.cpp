// dump_bench [element-count] [--cli PATH-TO-tarnel-cli] [--baseline OTHER-tarnel-cli]
//            [--rounds N] [--keep]
//
// Writes a 1Cv8.1CD holding one catalog of `element-count` elements (default 1 000 000;
// the tests' largeCatalogSpec: 1000 groups holding the rest) and one of a tenth of that,
// then runs, taking turns in each of three rounds, `tarnel-cli export <catalog> --format
// csv --output FILE` and `tarnel-cli dump --sqlite FILE` on each. Printed: the median
// wall and processor times, the ratio dump / csv (the goal is within 2), the peak memory
// of each, and the growth of the dump's peak from the small base to the large one (a
// dump that held the whole base would grow about tenfold). --baseline also runs another
// build's dump of the large base in every round, between the others, and prints this
// build's time over that one's (a change measured on a busy machine). --keep leaves the
// bases and their outputs in place (for a profiler), and says where.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Builder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double seconds = 0, cpu = 0;
    long peakKiB = 0;
    bool ok = false;
};

Run runCli(const std::string& cli, const std::vector<std::string>& args) {
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.peakKiB = u.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Base {
    std::size_t elements;
    fs::path dir;
    std::vector<double> csvWall, csvCpu, dumpWall, dumpCpu;
    long csvPeak = 0, dumpPeak = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 1000000;
    std::string cli = TARNEL_CLI_PATH;
    std::string baseline;
    int rounds = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else if (a == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else
            n = std::strtoull(argv[i], nullptr, 10);
    }
    const fs::path root =
        fs::temp_directory_path() / ("tarnel-dump-bench-" + std::to_string(getpid()));
    std::vector<Base> bases{{n / 10, root / "small", {}, {}, {}, {}, 0, 0},
                            {n, root / "large", {}, {}, {}, {}, 0, 0}};
    // Written in a child: the bytes built in memory would count in every later run's peak,
    // which a process keeps across exec.
    std::fflush(stdout);
    const pid_t writer = fork();
    if (writer == 0) {
        for (auto& b : bases) {
            fs::create_directories(b.dir);
            onecd_test::writeInfobase(
                b.dir.string(),
                onecd_test::buildInfobase(onecd_test::largeCatalogSpec(b.elements)));
        }
        _exit(0);
    }
    int written = 0;
    waitpid(writer, &written, 0);
    if (!WIFEXITED(written) || WEXITSTATUS(written) != 0) {
        std::printf("could not write the infobases into %s\n", root.c_str());
        return 1;
    }
    const std::string catalog = "Товары";
    bool ok = true;
    std::vector<double> baseWall, baseCpu;
    for (int round = 0; round < rounds; ++round)
        for (auto& b : bases) {
            if (!baseline.empty() && &b == &bases.back()) {
                const Run base = runCli(baseline, {"--infobase", b.dir.string(), "dump", "--sqlite",
                                                   (b.dir / "base.sqlite").string()});
                ok = ok && base.ok;
                baseWall.push_back(base.seconds);
                baseCpu.push_back(base.cpu);
            }
            const std::string d = b.dir.string();
            const Run csv = runCli(cli, {"--infobase", d, "export", catalog, "--format", "csv",
                                         "--output", (b.dir / "out.csv").string()});
            const Run dump =
                runCli(cli, {"--infobase", d, "dump", "--sqlite", (b.dir / "out.sqlite").string()});
            ok = ok && csv.ok && dump.ok;
            b.csvWall.push_back(csv.seconds);
            b.csvCpu.push_back(csv.cpu);
            b.dumpWall.push_back(dump.seconds);
            b.dumpCpu.push_back(dump.cpu);
            b.csvPeak = std::max(b.csvPeak, csv.peakKiB);
            b.dumpPeak = std::max(b.dumpPeak, dump.peakKiB);
        }
    if (!ok) {
        std::printf("a run failed: see %s\n", root.c_str());
        return 1;
    }
    for (const auto& b : bases) {
        const double cw = median(b.csvWall), dw = median(b.dumpWall);
        const double cc = median(b.csvCpu), dc = median(b.dumpCpu);
        std::printf(
            "%8zu elements  csv %7.2f s (cpu %7.2f)  dump %7.2f s (cpu %7.2f)  dump/csv %5.2f "
            "(cpu %5.2f)  peak csv %7ld KiB  dump %7ld KiB  sqlite %7.1f MB\n",
            b.elements, cw, cc, dw, dc, dw / cw, dc / cc, b.csvPeak, b.dumpPeak,
            double(fs::file_size(b.dir / "out.sqlite")) / 1e6);
    }
    std::printf("dump peak memory growth %zu -> %zu elements: %.2f (the csv export's: %.2f)\n",
                bases[0].elements, bases[1].elements,
                double(bases[1].dumpPeak) / double(bases[0].dumpPeak),
                double(bases[1].csvPeak) / double(bases[0].csvPeak));
    if (!baseline.empty())
        std::printf("dump of %zu elements: this build / the baseline %.2f (cpu %.2f)\n",
                    bases[1].elements, median(bases[1].dumpWall) / median(baseWall),
                    median(bases[1].dumpCpu) / median(baseCpu));
    if (keep)
        std::printf("bases kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}
