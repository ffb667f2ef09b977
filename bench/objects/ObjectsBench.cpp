// tarnel-cli's export of documents and registers against its export of a catalog, each a
// ratio of two runs of the program measured in one run (the best CPU time of three, taking
// turns):
//  - `export Документ.Д` of N documents against `export Справочник.Т` of N elements, each
//    with the same attributes (a string, a number, a reference) in an infobase.json of its
//    own (the goal: within 1.5×);
//  - `export РегистрНакопления.Р --balances` of N movements against the export of those
//    movements (the goal: within 1.5×), and the peak memory of --balances over N against
//    N/10 movements of the same combinations (bounded by the result: near 1).
//
//   objects_bench [--count N]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/Child.h"
#include "../support/StockJson.h"

namespace fs = std::filesystem;

namespace {

const char* const kRefs =
    R"J({"name": "К", "elements": [{"ref": "k0", "code": "1", "description": "Контрагент 1"}, {"ref": "k1", "code": "2", "description": "Контрагент 2"}]})J";

void writeCatalog(const fs::path& dir, std::uint64_t n) {
    fs::create_directories(dir);
    std::ofstream out(dir / "infobase.json", std::ios::binary);
    out << R"J({"catalogs": [)J" << kRefs
        << R"J(, {"name": "Т", "codeLength": 9, "descriptionLength": 50, "attributes": [
        {"name": "Комментарий", "type": "Строка(50)"}, {"name": "Сумма", "type": "Число(15,2)"},
        {"name": "Контрагент", "type": "СправочникСсылка.К"}], "elements": [)J";
    for (std::uint64_t i = 0; i < n; ++i)
        out << (i ? "," : "") << R"J({"ref": "t)J" << i << R"J(", "code": ")J" << i + 1
            << R"J(", "description": "Товар )J" << i << R"J(", "attributes": {"Комментарий": "к )J"
            << i % 977 << R"J(", "Сумма": ")J" << i % 100000 << R"J(", "Контрагент": "k)J" << i % 2
            << R"J("}})J";
    out << "]}]}";
}

void writeDocuments(const fs::path& dir, std::uint64_t n) {
    fs::create_directories(dir);
    std::ofstream out(dir / "infobase.json", std::ios::binary);
    out << R"J({"catalogs": [)J" << kRefs << R"J(], "documents": [{"name": "Д", "numberLength": 9,
        "attributes": [{"name": "Комментарий", "type": "Строка(50)"},
        {"name": "Сумма", "type": "Число(15,2)"}, {"name": "Контрагент", "type": "СправочникСсылка.К"}],
        "items": [)J";
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t month = 1 + i * 12 / n;
        out << (i ? "," : "") << R"J({"ref": "d)J" << i << R"J(", "number": ")J" << i + 1
            << R"J(", "date": "2012-)J" << month / 10 << month % 10 << R"J(-01", "posted": true,
            "attributes": {"Комментарий": "к )J"
            << i % 977 << R"J(", "Сумма": ")J" << i % 100000 << R"J(", "Контрагент": "k)J" << i % 2
            << R"J("}})J";
    }
    out << "]}]}";
}

// A balance register of N movements over K combinations, four movements per document.
void writeRegister(const fs::path& dir, std::uint64_t n, std::uint64_t k) {
    fs::create_directories(dir);
    std::ofstream out(dir / "infobase.json", std::ios::binary);
    bench::writeStockJson(out, n, k, {"Р", true, false});
}

bench::ChildRun exportRun(const fs::path& infobase, std::vector<std::string> rest,
                          const fs::path& output) {
    std::vector<std::string> args = {TARNEL_CLI_PATH, "--infobase", infobase.string(), "export"};
    args.insert(args.end(), rest.begin(), rest.end());
    args.push_back("--output");
    args.push_back(output.string());
    bench::ChildRun r = bench::runChild(args);
    if (!r.ok()) {
        std::fprintf(stderr, "objects_bench: tarnel-cli failed (%d)\n", r.code);
        std::exit(1);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t n = 1000000;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            n = std::strtoull(argv[++i], nullptr, 10);
    const fs::path dir =
        fs::temp_directory_path() / ("objects_bench." + std::to_string(::getpid()));
    writeCatalog(dir / "catalog", n);
    writeDocuments(dir / "documents", n);
    writeRegister(dir / "register", n, 10000);
    writeRegister(dir / "register10", n / 10, 10000);
    const fs::path out = dir / "out.txt";

    double catalogCpu = 1e9, documentsCpu = 1e9, recordsCpu = 1e9, balancesCpu = 1e9;
    long balancesPeak = 0, balancesTenthPeak = 0;
    for (int round = 0; round < 3; ++round) {
        catalogCpu = std::min(catalogCpu, exportRun(dir / "catalog",
                                                    {"Справочник.Т", "--fields",
                                                     "Код,Наименование,"
                                                     "Комментарий,Сумма,"
                                                     "Контрагент"},
                                                    out)
                                              .cpu);
        documentsCpu = std::min(
            documentsCpu,
            exportRun(dir / "documents",
                      {"Документ.Д", "--fields", "Номер,Дата,Комментарий,Сумма,Контрагент"}, out)
                .cpu);
        recordsCpu =
            std::min(recordsCpu, exportRun(dir / "register", {"РегистрНакопления.Р"}, out).cpu);
        const bench::ChildRun b =
            exportRun(dir / "register", {"РегистрНакопления.Р", "--balances"}, out);
        balancesCpu = std::min(balancesCpu, b.cpu);
        balancesPeak = std::max(balancesPeak, b.peakKiB);
        balancesTenthPeak = std::max(
            balancesTenthPeak,
            exportRun(dir / "register10", {"РегистрНакопления.Р", "--balances"}, out).peakKiB);
    }
    std::printf("tarnel-cli export over infobase.json, %llu objects each (best CPU of three)\n",
                static_cast<unsigned long long>(n));
    std::printf("  documents / catalog elements:          %.2f (goal <= 1.5)\n",
                documentsCpu / catalogCpu);
    std::printf("  --balances / the movements:            %.2f (goal <= 1.5)\n",
                balancesCpu / recordsCpu);
    std::printf(
        "  peak of --balances, N / (N/10) moves:  %.2f (the infobase itself is read "
        "into memory)\n",
        double(balancesPeak) / double(std::max(balancesTenthPeak, 1L)));
    fs::remove_all(dir);
    return 0;
}
