// Figures for the registers' computed tables, each a ratio measured in one run:
//  - Остатки of an N-movement balance register through the object model, against walking
//    its movements through the same object model reading every field (the goal: within
//    1.5×);
//  - the memory Остатки takes over N movements against N/10 movements with the same
//    combinations of dimensions (bounded by the result: near 1), and against N movements
//    with ten times the combinations (grows with the result).
// The movements are made as the cursor reaches them: the store itself holds none.
//  - the same ratio over the JSON store, the register written into a temporary infobase.json
//    and read back (skipped with --no-json).
//
//   registers_bench [--movements N] [--combinations K] [--no-json]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/Child.h"
#include "../support/StockJson.h"
#include "automation/CreateObject.h"
#include "enterprise/Application.h"
#include "enterprise/Object.h"

namespace {

using automation::Decimal;
using automation::Variant;
using namespace enterprise;

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A balance register of two dimensions (an item, a warehouse) and two resources, whose
// movements are generated in order by a fixed sequence.
class SyntheticStore final : public Store {
public:
    SyntheticStore(std::uint64_t movements, std::uint64_t combinations)
        : movements_(movements), combinations_(combinations) {
        AttributeMeta item{"Номенклатура", "", "", {{TypeRef{TypeRef::Kind::CatalogRef, "Т"}}}};
        AttributeMeta warehouse{"Склад", "", "", {{TypeRef{TypeRef::Kind::CatalogRef, "С"}}}};
        AttributeMeta qty{"Количество", "", "", {{TypeRef{TypeRef::Kind::Number, {}, 15, 3}}}};
        AttributeMeta sum{"Сумма", "", "", {{TypeRef{TypeRef::Kind::Number, {}, 15, 2}}}};
        config_.catalogs.push_back({});
        config_.catalogs.back().name = "Т";
        config_.catalogs.push_back({});
        config_.catalogs.back().name = "С";
        config_.documents.push_back({});
        config_.documents.back().name = "Д";
        AccumulationRegisterMeta r;
        r.name = "Остатки";
        r.recorders = {"Д"};
        r.dimensions = {item, warehouse};
        r.resources = {qty, sum};
        config_.accumulationRegisters.push_back(r);
    }
    const Configuration& configuration() const override { return config_; }
    std::unique_ptr<ElementCursor> select(int, bool) override { return nullptr; }
    bool element(int, ElementId, ElementData&) override { return false; }
    std::vector<TabularRow> tabularRows(int, ElementId, int) override { return {}; }
    bool document(int, ElementId, DocumentHeader&) override { return false; }
    bool object(ObjectClass, int, ElementId, ObjectHeader&) override { return false; }
    std::string referenceGuid(int, ElementId) override { return {}; }
    std::unique_ptr<RecordCursor> selectRecords(RegisterClass, int, const PeriodBounds&) override {
        return std::make_unique<Cursor>(movements_, combinations_);
    }

private:
    class Cursor final : public RecordCursor {
    public:
        Cursor(std::uint64_t n, std::uint64_t k) : n_(n), k_(k) {
            r_.dimensions.resize(2);
            r_.resources.resize(2);
        }
        bool next() override {
            if (i_ == n_)
                return false;
            ++i_;
            x_ = x_ * 6364136223846793005ull + 1442695040888963407ull;
            const std::uint64_t c = (x_ >> 33) % k_;
            r_.period = automation::DateTime{2012, 1 + int(i_ * 12 / (n_ + 1)), 1, 0, 0, 0};
            r_.recorder = RefValue{RefValue::Kind::Document, 0, i_ / 4 + 1};
            r_.lineNumber = std::int64_t(i_ % 4 + 1);
            r_.recordKind = (x_ >> 20) % 3 == 0 ? 1 : 0;
            r_.dimensions[0] = RefValue{RefValue::Kind::Catalog, 0, c / 10 + 1};
            r_.dimensions[1] = RefValue{RefValue::Kind::Catalog, 1, c % 10 + 1};
            r_.resources[0] = *Decimal::parse(std::to_string((x_ >> 40) % 100000) + ".125");
            r_.resources[1] = Decimal::fromInt(std::int64_t((x_ >> 24) % 1000000));
            return true;
        }
        const RegisterRecord& current() const override { return r_; }

    private:
        std::uint64_t n_, k_, i_ = 0, x_ = 82;
        RegisterRecord r_;
    };
    Configuration config_;
    std::uint64_t movements_, combinations_;
};

Variant manager(std::uint64_t movements, std::uint64_t combinations) {
    auto session = std::make_shared<OpenInfobase>();
    session->store = std::make_unique<SyntheticStore>(movements, combinations);
    return accumulationRegistersManager(session).get("Остатки");
}

// Every movement's fields read as a client reads them.
std::uint64_t walk(const Variant& m) {
    std::uint64_t n = 0;
    auto s = m.call("Выбрать");
    while (s.call("Следующий").toBool()) {
        for (const char* f : {"Период", "Регистратор", "НомерСтроки", "Активность", "ВидДвижения",
                              "Номенклатура", "Склад", "Количество", "Сумма"})
            n += s.get(f).isEmpty() ? 0 : 1;
    }
    return n;
}

// The balances, every cell read.
std::uint64_t balances(const Variant& m) {
    std::uint64_t n = 0;
    auto t = m.call("Остатки");
    const int rows = t.call("Количество").toInt32();
    for (int i = 0; i < rows; ++i) {
        auto row = t.call("Получить", i);
        for (const char* f : {"Номенклатура", "Склад", "Количество", "Сумма"})
            n += row.get(f).isEmpty() ? 0 : 1;
    }
    return n;
}

// The register as infobase.json: K/10 items, ten warehouses, four movements per document.
void writeJson(const std::filesystem::path& file, std::uint64_t n, std::uint64_t k) {
    std::ofstream out(file, std::ios::binary);
    bench::writeStockJson(out, n, k, {"Остатки", false, true});
}

long residentKiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What Остатки adds to the peak of a child that does nothing else.
long balancesKiB(std::uint64_t movements, std::uint64_t combinations) {
    const char* path = "/tmp/registers_bench.kib";
    bench::inChild([&] {
        const long before = residentKiB();
        balances(manager(movements, combinations));
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        std::ofstream(path) << (u.ru_maxrss - before);
    });
    long kib = 0;
    std::ifstream(path) >> kib;
    std::remove(path);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t movements = 1000000, combinations = 10000;
    bool json = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-json"))
            json = false;
        else if (!std::strcmp(argv[i], "--movements") && i + 1 < argc)
            movements = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--combinations") && i + 1 < argc)
            combinations = std::strtoull(argv[++i], nullptr, 10);
    }
    const Variant m = manager(movements, combinations);
    std::uint64_t cells = 0;
    // Three rounds, taking turns, the best of each kept.
    double walked = 1e9, balanced = 1e9;
    for (int round = 0; round < 3; ++round) {
        walked = std::min(walked, seconds([&] { cells += walk(m); }));
        balanced = std::min(balanced, seconds([&] { cells += balances(m); }));
    }
    std::printf("register of %llu movements, %llu combinations of dimensions\n",
                static_cast<unsigned long long>(movements),
                static_cast<unsigned long long>(combinations));
    std::printf("  Остатки / walk of the movements:          %.2f (goal <= 1.5)\n",
                balanced / walked);
    const long full = balancesKiB(movements, combinations);
    const long tenth = balancesKiB(movements / 10, combinations);
    const long wider = balancesKiB(movements, combinations * 10);
    std::printf("  memory of Остатки, N / (N/10) movements:  %.2f (bounded by the result: ~1)\n",
                double(full) / double(std::max(tenth, 1L)));
    std::printf("  memory of Остатки, 10x / 1x combinations: %.2f (grows with the result)\n",
                double(wider) / double(std::max(full, 1L)));
    if (json) {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("registers_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        writeJson(dir / "infobase.json", movements, combinations);
        enterprise::registerV82Application();
        auto app = automation::createObject("V82.Application");
        app.callVoid("Connect", "File=\"" + dir.string() + "\"");
        const Variant jm = app.get("РегистрыНакопления").get("Остатки");
        walked = balanced = 1e9;
        for (int round = 0; round < 3; ++round) {
            walked = std::min(walked, seconds([&] { cells += walk(jm); }));
            balanced = std::min(balanced, seconds([&] { cells += balances(jm); }));
        }
        std::printf("  over infobase.json, Остатки / walk:         %.2f (goal <= 1.5)\n",
                    balanced / walked);
        std::filesystem::remove_all(dir);
    }
    return cells == 0 ? 1 : 0;
}
