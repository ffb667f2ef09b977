// tarnel-cli's start-up: `--help` and `catalogs` on each small real file (every 1Cv8.1CD
// below the folder given, default $TARNEL_TEST_INFOBASES), each as the median of interleaved
// runs of
//   this build;
//   this build with libpq loaded at start (LD_PRELOAD), as a build linking it would;
//   a reference build given by --reference CLI (a build without PostgreSQL, or an older one).
// Prints the medians and each one's ratio to this build.
//
//   startup_bench [--runs N] [--reference CLI] [INFOBASES]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/Child.h"

namespace {

struct Variant {
    std::string name;
    std::string cli;
    std::string preload;  // LD_PRELOAD for its runs; empty: none
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::string> fileBases(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == "1Cv8.1CD")
            found.push_back(it->path().parent_path().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 60;
    std::string reference;
    std::string root =
        std::getenv("TARNEL_TEST_INFOBASES") ? std::getenv("TARNEL_TEST_INFOBASES") : "";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(3, std::atoi(argv[++i]));
        else if (a == "--reference" && i + 1 < argc)
            reference = argv[++i];
        else
            root = a;
    }
    std::vector<Variant> variants = {{"this build", TARNEL_CLI_PATH, ""},
                                     {"libpq loaded at start", TARNEL_CLI_PATH, "libpq.so.5"}};
    if (!reference.empty())
        variants.push_back({"reference " + reference, reference, ""});

    std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"--help", {"--help"}}};
    const std::vector<std::string> bases =
        root.empty() ? std::vector<std::string>() : fileBases(root);
    if (bases.empty())
        std::printf("no 1Cv8.1CD below the infobases folder: `catalogs` skipped\n");
    // A base that asks for a user is left out, its refusal unprinted.
    const int savedErr = ::dup(2), quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    std::vector<std::string> open, refused;
    for (const std::string& base : bases)
        (bench::runChild({TARNEL_CLI_PATH, "--infobase", base, "catalogs"}).ok() ? open : refused)
            .push_back(base);
    ::dup2(savedErr, 2);
    ::close(quiet);
    ::close(savedErr);
    for (const std::string& base : refused)
        std::printf("%s asks for a user: left out\n", base.c_str());
    for (const std::string& base : open)
        commands.push_back({"catalogs on " + base, {"--infobase", base, "catalogs"}});

    for (const auto& [title, args] : commands) {
        std::vector<std::vector<double>> times(variants.size());
        for (int r = 0; r < runs + 1; ++r)
            for (std::size_t v = 0; v < variants.size(); ++v) {
                if (variants[v].preload.empty())
                    ::unsetenv("LD_PRELOAD");
                else
                    ::setenv("LD_PRELOAD", variants[v].preload.c_str(), 1);
                std::vector<std::string> argvs = {variants[v].cli};
                argvs.insert(argvs.end(), args.begin(), args.end());
                const auto run = bench::runChild(argvs);
                if (!run.ok()) {
                    std::printf("%s failed on %s (exit %d)\n", variants[v].name.c_str(),
                                title.c_str(), run.code);
                    return 1;
                }
                if (r > 0)  // the first round warms the page cache
                    times[v].push_back(run.seconds);
            }
        ::unsetenv("LD_PRELOAD");
        std::printf("%s (median of %d interleaved runs)\n", title.c_str(), runs);
        const double own = median(times[0]);
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const double m = median(times[v]);
            std::printf("  %-40s %7.2f ms  %5.2fx this build\n", variants[v].name.c_str(), m * 1e3,
                        own > 0 ? m / own : 0);
        }
    }
    return 0;
}
