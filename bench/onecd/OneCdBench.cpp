// onecd_bench [infobases-folder] [large-element-count]
//             [--cli PATH-TO-tarnel-cli [--floor[=ROUNDS]] [--baseline PATH-TO-OLD-tarnel-cli]]
// onecd_bench --write N DIR     (writes the written catalog of N elements into DIR and keeps it)
//
// For each 1Cv8.1CD below the folder (default $TARNEL_TEST_INFOBASES): the time to read
// the file's bytes once (as `cat file > /dev/null` does), the time to open it and read
// every element (both selections) and tabular row of every catalog, their ratio, the
// bytes opening read, and the peak memory. Each infobase is measured in a child process,
// so that the peaks are its own.
//
// With --cli, only this instead: `tarnel-cli export` of written catalogs of 100k, 300k and 1M
// elements, timed (median of five rounds, the sizes taking turns) with its peak memory, and the
// growth ratios 1M / 100k and 1M / 300k. With --baseline as well, an older build runs the same
// exports alternately with the new one; the output must be the same byte for byte, and the ratio
// old / new is printed. Each catalog is also written as an infobase.json from the same description,
// and exported alternately with the file: its time as a ratio to the file's, its peak memory in MiB
// and as a ratio to its size, its output compared byte for byte with the file's; with --baseline,
// the older build exports it too (only twice at 1M, where it is slow), and old / new is printed.
//
// With --cli and --floor[=ROUNDS] instead: exports of 100k, 1M and 3M elements against the floor
// (the file read once and the output written once), the growth 3M / 1M, and the peak memory
// against the file's size / 4 + 64 MiB; --baseline compares an older build as above.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/AutomationError.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"
#ifdef TARNEL_ONECD_BENCH_LARGE
#include "../support/Child.h"
#include "Builder.h"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The work of `cat file > /dev/null`.
double catOnce(const std::string& path) {
    auto start = Clock::now();
    int in = ::open(path.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    static std::vector<char> buf(128 * 1024);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n)
            break;
    ::close(in);
    ::close(out);
    return seconds(Clock::now() - start);
}

struct Counts {
    std::size_t elements = 0, rows = 0;
    std::uint64_t openBytes = 0, fileBytes = 0;
};

Counts readAll(const std::string& path) {
    Counts c;
    enterprise::onecd::OneCdStore store(path);
    c.openBytes = store.bytesRead();
    c.fileBytes = store.fileSize();
    const auto& conf = store.configuration();
    for (int ci = 0; ci < static_cast<int>(conf.catalogs.size()); ++ci) {
        const auto sections = conf.catalogs[static_cast<std::size_t>(ci)].tabularSections.size();
        for (bool hierarchical : {false, true}) {
            auto cur = store.select(ci, hierarchical);
            while (cur->next()) {
                ++c.elements;
                if (hierarchical)
                    for (std::size_t t = 0; t < sections; ++t)
                        c.rows +=
                            store.tabularRows(ci, cur->current().id, static_cast<int>(t)).size();
            }
        }
    }
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void measure(const std::string& path, const std::string& label) {
    catOnce(path);  // both measurements run with the file in the page cache
    const int runs = 15;
    std::vector<double> cat, read;
    Counts counts;
    for (int i = 0; i < runs; ++i) {
        cat.push_back(catOnce(path));
        auto start = Clock::now();
        counts = readAll(path);
        read.push_back(seconds(Clock::now() - start));
    }
    double c = median(cat), r = median(read);
    std::printf(
        "%-58s %8.2f MB  cat %7.3f ms  open+read %7.3f ms  ratio %6.1f  elements %6zu  rows %5zu  "
        "opening read %5.1f%% of the file  peak %6ld KiB\n",
        label.c_str(), double(counts.fileBytes) / 1e6, c * 1e3, r * 1e3, r / c, counts.elements / 2,
        counts.rows, 100.0 * double(counts.openBytes) / double(counts.fileBytes), peakKiB());
    std::fflush(stdout);
}

template <typename F>
void inChild(F&& f) {
    bench::inChild([&] {
        try {
            f();
        } catch (const automation::AutomationError& e) {
            std::printf("error: %s\n", e.text().c_str());
        }
    });
}

#ifdef TARNEL_ONECD_BENCH_LARGE
// A catalog of n elements under 1000 groups, as a 1Cv8.1CD in `dir` and, given `jsonDir`,
// as an infobase.json there.
void writeLarge(const fs::path& dir, std::size_t n, const fs::path& jsonDir = {}) {
    const onecd_test::InfobaseSpec spec = onecd_test::largeCatalogSpec(n);
    onecd_test::writeInfobase(dir.string(), onecd_test::buildInfobase(spec));
    if (!jsonDir.empty())
        onecd_test::writeJsonInfobase(jsonDir.string(), spec);
}

struct Run {
    double seconds = 0, cpu = 0;  // wall clock; user + system time, less moved by other load
    long peakKiB = 0;
    bool ok = false;
};

// Runs `cli --infobase dir export <catalog>` with its output to `out`.
Run exportOnce(const std::string& cli, const fs::path& dir, const std::string& catalog,
               const fs::path& out) {
    bench::ChildOutput to;
    to.file = out.string();
    const bench::ChildRun c =
        bench::runChild({cli, "--infobase", dir.string(), "export", catalog}, to);
    Run r;
    r.seconds = c.seconds;
    r.peakKiB = c.peakKiB;
    r.cpu = c.cpu;
    r.ok = c.ok();
    return r;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first catalog `catalogs` lists.
std::string firstCatalog(const std::string& cli, const fs::path& dir) {
    fs::path out = dir / "catalogs.txt";
    std::string cmd =
        "'" + cli + "' --infobase '" + dir.string() + "' catalogs > '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::string text = slurp(out);
    return text.substr(0, text.find_first_of("\t\n"));
}

// The same catalog's export from infobase.json, measured beside the file's.
// The runs of one build on one infobase.
struct Series {
    std::vector<double> t, c;  // wall clock, cpu
    long peakKiB = 0;
    bool ok = true;
    void add(const Run& r) {
        ok = ok && r.ok;
        t.push_back(r.seconds);
        c.push_back(r.cpu);
        peakKiB = std::max(peakKiB, r.peakKiB);
    }
};

struct JsonFigures {
    std::size_t elements = 0;
    std::uint64_t bytes = 0;
    Series now, old;  // this build, the baseline
    bool same = true, oldSame = true;
};

void printJson(const std::vector<JsonFigures>& all, const std::vector<double>& fileTimes,
               const std::vector<double>& fileCpus, bool withBaseline) {
    std::printf("infobase.json, the same catalogs written from the same description:\n");
    for (std::size_t k = 0; k < all.size(); ++k) {
        const JsonFigures& j = all[k];
        const double t = median(j.now.t), c = median(j.now.c);
        std::printf(
            "json export %7zu elements (%6.1f MB): %7.3f s (cpu %7.3f s) = %5.2fx the 1CD export "
            "(cpu %5.2fx)  peak %7.1f MiB = %4.2fx the file  output %s%s",
            j.elements, double(j.bytes) / 1e6, t, c, t / fileTimes[k], c / fileCpus[k],
            double(j.now.peakKiB) / 1024.0, double(j.now.peakKiB) * 1024.0 / double(j.bytes),
            j.same ? "identical to the 1CD export's" : "DIFFERS from the 1CD export's",
            j.now.ok && j.old.ok ? "" : "  FAILED");
        if (withBaseline) {
            const double o = median(j.old.t), oc = median(j.old.c);
            std::printf(
                "  | baseline %7.3f s (cpu %7.3f s; %zu run%s)  peak %7.1f MiB  old / new %5.2fx "
                "(cpu %5.2fx)  output %s",
                o, oc, j.old.t.size(), j.old.t.size() == 1 ? "" : "s",
                double(j.old.peakKiB) / 1024.0, o / t, oc / c, j.oldSame ? "identical" : "DIFFERS");
        }
        std::printf("\n");
    }
    const JsonFigures& big = all.back();
    const double ratio = median(big.now.t) / fileTimes.back();
    const double peakMiB = double(big.now.peakKiB) / 1024.0;
    std::printf(
        "json at %zu: %5.2fx the 1CD export (goal <= 2: %s), peak %7.1f MiB (goal <= 400: %s); "
        "growth 1M / 100k %5.2fx, 1M / 300k %5.2fx\n",
        big.elements, ratio, ratio <= 2 ? "met" : "NOT MET", peakMiB,
        peakMiB <= 400 ? "met" : "NOT MET", median(big.now.t) / median(all[0].now.t),
        median(big.now.t) / median(all[1].now.t));
}

// One size's files and the figures of its runs.
struct SizeRuns {
    std::size_t n = 0;
    fs::path dir, jsonDir;
    std::uintmax_t fileBytes = 0;
    std::string catalog;
    Series now, old;  // this build, the baseline
};

void compareExports(const std::string& cli, const std::string& baseline) {
    const std::size_t sizes[] = {100000, 300000, 1000000};
    std::vector<double> times, oldTimes, cpus, oldCpus;
    std::vector<JsonFigures> json;
    std::vector<SizeRuns> runs;
    bool same = true;
    for (std::size_t n : sizes) {
        SizeRuns& s = runs.emplace_back();
        s.n = n;
        s.dir = fs::temp_directory_path() /
                ("tarnel-onecd-export-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        s.jsonDir = s.dir / "json";
        inChild([&] { writeLarge(s.dir, n, s.jsonDir); });
        s.fileBytes = fs::file_size(s.dir / "1Cv8.1CD");
        s.catalog = firstCatalog(cli, s.dir);
        JsonFigures& j = json.emplace_back();
        j.elements = n;
        j.bytes = fs::file_size(s.jsonDir / "infobase.json");
    }
    // The sizes take turns within each round, so that a change of the machine's load
    // between rounds weighs on all of them alike, and the growth ratios are not its measure.
    for (int i = 0; i < 5; ++i) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            SizeRuns& s = runs[k];
            JsonFigures& j = json[k];
            const fs::path& dir = s.dir;
            const fs::path& jsonDir = s.jsonDir;
            const std::string& catalog = s.catalog;
            if (i == 0) {
                catOnce((dir / "1Cv8.1CD").string());
                catOnce((jsonDir / "infobase.json").string());
            }
            // A pair's second run tends to be the faster one: the order alternates.
            const bool oldFirst = i % 2 == 1;
            auto run = [&](const std::string& program, const fs::path& from, const char* out,
                           Series& into) {
                into.add(exportOnce(program, from, catalog, dir / out));
            };
            auto fileNew = [&] { run(cli, dir, "new.txt", s.now); };
            auto fileOld = [&] { run(baseline, dir, "old.txt", s.old); };
            auto jsonNew = [&] { run(cli, jsonDir, "json-new.txt", j.now); };
            auto jsonOld = [&] { run(baseline, jsonDir, "json-old.txt", j.old); };
            if (baseline.empty()) {
                fileNew();
                jsonNew();
                continue;
            }
            oldFirst ? (fileOld(), fileNew()) : (fileNew(), fileOld());
            // The older JSON store takes seconds per 100k elements: at 1M twice is enough,
            // once in each order.
            if (s.n < 1000000 || i < 2)
                oldFirst ? (jsonOld(), jsonNew()) : (jsonNew(), jsonOld());
            else
                jsonNew();
            if (i == 1)
                j.oldSame = slurp(dir / "json-old.txt") == slurp(dir / "json-new.txt");
        }
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SizeRuns& s = runs[k];
        const fs::path& dir = s.dir;
        json[k].same = slurp(dir / "json-new.txt") == slurp(dir / "new.txt");
        times.push_back(median(s.now.t));
        cpus.push_back(median(s.now.c));
        std::printf(
            "export %7zu elements (%6.1f MB): %7.3f s (cpu %7.3f s)  peak %7ld KiB = file "
            "+ %6.1f MiB%s",
            s.n, double(s.fileBytes) / 1e6, times.back(), cpus.back(), s.now.peakKiB,
            (double(s.now.peakKiB) * 1024 - double(s.fileBytes)) / 1048576.0,
            s.now.ok && s.old.ok ? "" : "  FAILED");
        if (!baseline.empty()) {
            oldTimes.push_back(median(s.old.t));
            oldCpus.push_back(median(s.old.c));
            bool equal = slurp(dir / "new.txt") == slurp(dir / "old.txt");
            same = same && equal;
            std::printf(
                "  | baseline %7.3f s (cpu %7.3f s)  peak %7ld KiB  old / new %5.2fx (cpu "
                "%5.2fx)  output %s",
                oldTimes.back(), oldCpus.back(), s.old.peakKiB, oldTimes.back() / times.back(),
                oldCpus.back() / cpus.back(), equal ? "identical" : "DIFFERS");
        }
        std::printf("\n");
        fs::remove_all(dir);
    }
    std::printf(
        "growth: 1M / 100k %5.2fx (cpu %5.2fx; linear 10)  1M / 300k %5.2fx (cpu %5.2fx; "
        "linear 3.33)\n",
        times[2] / times[0], cpus[2] / cpus[0], times[2] / times[1], cpus[2] / cpus[1]);
    if (!baseline.empty())
        std::printf(
            "baseline growth: 1M / 100k %5.2fx (cpu %5.2fx)  1M / 300k %5.2fx (cpu %5.2fx); "
            "outputs %s\n",
            oldTimes[2] / oldTimes[0], oldCpus[2] / oldCpus[0], oldTimes[2] / oldTimes[1],
            oldCpus[2] / oldCpus[1], same ? "identical" : "DIFFER");
    printJson(json, times, cpus, !baseline.empty());
}
// The floor of an export: reading the file once and writing its output once, both through the
// page cache as the export does.
double floorOnce(const std::string& file, const std::string& output, const std::string& copy) {
    auto start = Clock::now();
    catOnce(file);
    int in = ::open(output.c_str(), O_RDONLY);
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static std::vector<char> buf(128 * 1024);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n)
            break;
    ::close(in);
    ::close(out);
    return seconds(Clock::now() - start);
}

// tarnel-cli's export of written catalogs of 100k, 1M and 3M elements against the floor (the
// file read once, the output written once), the growth 3M / 1M, and the peak memory against
// the file's size / 4 + 64 MiB; with a baseline, old / new and the outputs compared.
void floorExports(const std::string& cli, const std::string& baseline, int rounds) {
    const std::size_t sizes[] = {100000, 1000000, 3000000};
    std::vector<SizeRuns> runs;
    std::vector<std::vector<double>> floors(std::size(sizes));
    for (std::size_t n : sizes) {
        SizeRuns& s = runs.emplace_back();
        s.n = n;
        s.dir = fs::temp_directory_path() /
                ("tarnel-onecd-floor-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        inChild([&] { writeLarge(s.dir, n); });
        s.fileBytes = fs::file_size(s.dir / "1Cv8.1CD");
        s.catalog = firstCatalog(cli, s.dir);
    }
    for (int i = 0; i < rounds; ++i)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            SizeRuns& s = runs[k];
            const std::string file = (s.dir / "1Cv8.1CD").string();
            if (i == 0)
                catOnce(file);
            const bool oldFirst = i % 2 == 1;
            auto fileNew = [&] { s.now.add(exportOnce(cli, s.dir, s.catalog, s.dir / "new.txt")); };
            auto fileOld = [&] {
                s.old.add(exportOnce(baseline, s.dir, s.catalog, s.dir / "old.txt"));
            };
            if (baseline.empty())
                fileNew();
            else
                oldFirst ? (fileOld(), fileNew()) : (fileNew(), fileOld());
            floors[k].push_back(
                floorOnce(file, (s.dir / "new.txt").string(), (s.dir / "copy.txt").string()));
        }
    std::vector<double> times;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SizeRuns& s = runs[k];
        const double t = median(s.now.t), f = median(floors[k]);
        times.push_back(t);
        const double peakMiB = double(s.now.peakKiB) / 1024.0;
        const double limitMiB = double(s.fileBytes) / 4 / 1048576.0 + 64;
        std::printf(
            "export %7zu elements (%6.1f MB): %7.3f s  floor %7.3f s  = %5.1fx the floor  peak "
            "%7.1f MiB = %4.2fx (file / 4 + 64 MiB)%s",
            s.n, double(s.fileBytes) / 1e6, t, f, t / f, peakMiB, peakMiB / limitMiB,
            s.now.ok && s.old.ok ? "" : "  FAILED");
        if (!baseline.empty())
            std::printf(
                "  | baseline %7.3f s  peak %7.1f MiB  old / new %5.2fx  output %s",
                median(s.old.t), double(s.old.peakKiB) / 1024.0, median(s.old.t) / t,
                slurp(s.dir / "new.txt") == slurp(s.dir / "old.txt") ? "identical" : "DIFFERS");
        std::printf("\n");
        fs::remove_all(s.dir);
    }
    std::printf("growth: 3M / 1M %5.2fx (linear 3), 1M / 100k %5.2fx (linear 10)\n",
                times[2] / times[1], times[1] / times[0]);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string cli, baseline;
    int floorRounds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--cli" || a == "--baseline") && i + 1 < argc)
            (a == "--cli" ? cli : baseline) = argv[++i];
        else if (a == "--floor")
            floorRounds = 5;
        else if (a.rfind("--floor=", 0) == 0)
            floorRounds = std::max(1, std::atoi(a.c_str() + 8));
        else
            positional.push_back(a);
    }
    std::string root = !positional.empty()                    ? positional[0]
                       : std::getenv("TARNEL_TEST_INFOBASES") ? std::getenv("TARNEL_TEST_INFOBASES")
                                                              : "";
    [[maybe_unused]] const std::size_t large =
        positional.size() > 1 ? std::stoul(positional[1]) : 0;
#ifdef TARNEL_ONECD_BENCH_LARGE
    if (positional.size() == 3 && positional[0] == "--write") {
        writeLarge(positional[2], std::stoul(positional[1]));  // kept, for a profiler's runs
        return 0;
    }
    if (!cli.empty() && floorRounds > 0) {
        floorExports(cli, baseline, floorRounds);
        return 0;
    }
    if (!cli.empty()) {
        compareExports(cli, baseline);
        return 0;
    }
#endif
    std::printf("baseline peak before any infobase: %ld KiB\n", peakKiB());
    if (!root.empty() && fs::exists(root)) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename() == "1Cv8.1CD")
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            inChild([&] { measure(f, fs::relative(fs::path(f).parent_path(), root).string()); });
    } else {
        std::printf(
            "no infobases folder (argument or TARNEL_TEST_INFOBASES): real samples skipped\n");
    }
#ifdef TARNEL_ONECD_BENCH_LARGE
    // A written catalog of many elements under 1000 groups: the selection keeps a sort
    // index, not the elements.
    const std::size_t n = large != 0 ? large : 300000;
    fs::path dir = fs::temp_directory_path() / ("tarnel-onecd-bench-" + std::to_string(::getpid()));
    inChild([&] { writeLarge(dir, n); });
    inChild([&] {
        measure((dir / "1Cv8.1CD").string(), "written: " + std::to_string(n) + " elements");
    });
    fs::remove_all(dir);
#endif
    return 0;
}
