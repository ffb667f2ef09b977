// onecd_bench [infobases-folder] [large-element-count]
//
// For each 1Cv8.1CD below the folder (default $TARNEL_TEST_INFOBASES): the time to read
// the file's bytes once (as `cat file > /dev/null` does), the time to open it and read
// every element (both selections) and tabular row of every catalog, their ratio, the
// bytes opening read, and the peak memory. Each infobase is measured in a child process,
// so that the peaks are its own.

#include <fcntl.h>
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

#include "automation/AutomationError.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"
#ifdef TARNEL_ONECD_BENCH_LARGE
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
    return v[v.size() / 2];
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
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        try {
            f();
        } catch (const automation::AutomationError& e) {
            std::printf("error: %s\n", e.text().c_str());
        }
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root =
        argc > 1
            ? argv[1]
            : (std::getenv("TARNEL_TEST_INFOBASES") ? std::getenv("TARNEL_TEST_INFOBASES") : "");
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
    const std::size_t n = argc > 2 ? std::stoul(argv[2]) : 300000;
    fs::path dir = fs::temp_directory_path() / ("tarnel-onecd-bench-" + std::to_string(::getpid()));
    inChild([&] {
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
        onecd_test::writeInfobase(dir.string(), onecd_test::buildInfobase(spec));
    });
    inChild([&] {
        measure((dir / "1Cv8.1CD").string(), "written: " + std::to_string(n) + " elements");
    });
    fs::remove_all(dir);
#endif
    return 0;
}
