// records_bench [count]
//
// Documents and movements read from a 1Cv8.1CD file against a catalog of as many elements
// (default 1 000 000 of each), all written here by the test writer: the plain selection of
// the catalog; the selection of the documents, without and with their rows; the movements
// of the balance register; and the documents of one day. Each is run in a child process of
// its own (median of three rounds, taking turns), timed with its peak memory; printed as
// ratios to the catalog's selection, and the one day's peak to the whole selection's.
// Then the same through the object model, as a script asking 1C reads them: the documents'
// selection against the catalog's, and the balances against walking the movements.
//
// records_bench --run WHAT FOLDER is the child: one reading, its time on standard output.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "automation/CreateObject.h"
#include "bench/support/Child.h"
#include "enterprise/Application.h"
#include "enterprise/store/onecd/OneCdStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace enterprise;

namespace {

volatile std::size_t sink = 0;

// One reading of WHAT; returns the number of items read.
std::size_t readOnce(const std::string& what, const std::string& folder) {
    auto s = openOneCdStore(folder);
    std::size_t n = 0, bytes = 0;
    if (what == "catalog") {
        for (auto c = s->select(0, false); c->next(); ++n)
            bytes += c->current().description.size();
    } else if (what == "documents" || what == "documents+rows") {
        const bool rows = what == "documents+rows";
        for (auto c = s->selectDocuments(0, {}); c->next(); ++n) {
            bytes += std::get<std::string>(c->current().number).size();
            if (rows)
                bytes += s->documentRows(0, c->current().id, 0).size();
        }
    } else if (what == "movements") {
        for (auto c = s->selectRecords(RegisterClass::Accumulation, 0, {}); c->next(); ++n)
            bytes += c->current().dimensions.size();
    } else if (what == "one-day") {
        PeriodBounds day{automation::DateTime{2025, 1, 2},
                         automation::DateTime{2025, 1, 2, 23, 59, 59}};
        for (auto c = s->selectDocuments(0, day); c->next(); ++n)
            bytes += std::get<std::string>(c->current().number).size();
    }
    sink = bytes;  // what was read is used, so that no reading is left out
    return n;
}

// The same through the object model: every field a client reads.
std::size_t readThroughModel(const std::string& what, const std::string& folder) {
    enterprise::registerV82Application();
    auto app = automation::createObject("V82.Application");
    app.callVoid("Connect", "File=\"" + folder + "\"");
    auto walk = [&](const automation::Variant& s, std::initializer_list<const char*> fields) {
        std::size_t n = 0;
        while (s.call("Следующий").toBool()) {
            for (const char* f : fields)
                sink = sink + app.call("String", s.get(f)).toText().size();
            ++n;
        }
        return n;
    };
    if (what == "model-catalog")
        return walk(app.get("Справочники").get("Товары").call("Выбрать"),
                    {"Ссылка", "Код", "Наименование", "Артикул"});
    if (what == "model-documents")
        return walk(app.get("Документы").get("Приход").call("Выбрать"),
                    {"Ссылка", "Номер", "Дата", "Комментарий"});
    auto stock = app.get("РегистрыНакопления").get("Остатки");
    if (what == "model-movements")
        return walk(stock.call("Выбрать"), {"Период", "Регистратор", "НомерСтроки", "Активность",
                                            "ВидДвижения", "Товар", "Количество"});
    auto table = stock.call("Остатки");
    return static_cast<std::size_t>(table.call("Количество").toInt32());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--run") {
        try {
            const auto t0 = Clock::now();
            const std::string what = argv[2];
            std::size_t n = what.rfind("model-", 0) == 0 ? readThroughModel(what, argv[3])
                                                         : readOnce(what, argv[3]);
            std::printf("%.6f %zu\n", std::chrono::duration<double>(Clock::now() - t0).count(), n);
        } catch (const automation::AutomationError& e) {
            std::fprintf(stderr, "records_bench: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const fs::path dir =
        fs::temp_directory_path() / ("tarnel-records-bench-" + onecd_test::uniqueSuffix());
    const std::string catalog = (dir / "catalog").string(), records = (dir / "records").string();
    // Written in children, so that this process stays small.
    bench::inChild([&] {
        onecd_test::writeInfobase(catalog,
                                  onecd_test::buildInfobase(onecd_test::largeCatalogSpec(count)));
    });
    bench::inChild([&] {
        onecd_test::RecordsSpec spec;
        spec.bulk = count;
        onecd_test::writeInfobase(records, onecd_test::buildRecordsInfobase(spec));
    });
    const std::vector<std::pair<std::string, std::string>> runs{
        {"catalog", catalog},         {"documents", records},       {"documents+rows", records},
        {"movements", records},       {"one-day", records},         {"model-catalog", catalog},
        {"model-documents", records}, {"model-movements", records}, {"model-balances", records}};
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, long> peak;
    std::map<std::string, std::string> items;
    for (int round = 0; round < 3; ++round)
        for (const auto& [what, folder] : runs) {
            bench::ChildRun r = bench::runChild({argv[0], "--run", what, folder}, {"", true});
            if (!r.ok()) {
                std::fprintf(stderr, "records_bench: the run of %s failed\n", what.c_str());
                fs::remove_all(dir);
                return 1;
            }
            times[what].push_back(std::strtod(r.out.c_str(), nullptr));
            peak[what] = std::max(peak[what], r.peakKiB);
            items[what] = r.out.substr(r.out.find(' ') + 1);
            items[what].pop_back();
        }
    const double base = median(times["catalog"]);
    std::printf("records_bench: %zu elements, documents and movements; file %.0f MB and %.0f MB\n",
                count, double(fs::file_size(fs::path(catalog) / "1Cv8.1CD")) / 1e6,
                double(fs::file_size(fs::path(records) / "1Cv8.1CD")) / 1e6);
    for (const auto& [what, folder] : runs) {
        const double t = median(times[what]);
        std::printf("%-15s %10s items  %8.3f s  ratio to the catalog %5.2f  peak %7.1f MiB\n",
                    what.c_str(), items[what].c_str(), t, t / base, double(peak[what]) / 1024);
    }
    std::printf("one day's peak / all documents' peak: %.2f\n",
                double(peak["one-day"]) / double(peak["documents"]));
    std::printf("object model: documents / catalog %.2f, balances / movements %.2f\n",
                median(times["model-documents"]) / median(times["model-catalog"]),
                median(times["model-balances"]) / median(times["model-movements"]));
    fs::remove_all(dir);
    return 0;
}
