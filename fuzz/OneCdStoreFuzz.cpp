// Fuzzes the store's orders: the input chooses a catalog (parents, groups, codes and
// descriptions from a small alphabet that makes ties and case variants likely), the test
// writer writes it, and the selections must keep their invariants: every element once in
// each, the plain one in order, the hierarchical one with each parent before its children.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Builder.h"
#include "automation/AutomationError.h"
#include "automation/Names.h"
#include "automation/Text.h"
#include "enterprise/store/onecd/OneCdStore.h"

using namespace onecd_test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static const char* kLetters[] = {"а", "А", "б", "Б", "ё", "Ё", "a", "A", " ", "1"};
    InfobaseSpec spec;
    spec.fmt = data[0] & 1 ? Fmt::V83 : Fmt::V82;
    spec.pageSize = 4096;
    spec.hierarchical = (data[0] & 2) != 0;
    const std::size_t n = std::min<std::size_t>((size - 1) / 3, 60);
    auto ref = [](std::size_t i) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%08x-0000-1000-8000-000000000000",
                      static_cast<unsigned>(i));
        return std::string(buf);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t a = data[1 + 3 * i], b = data[2 + 3 * i], c = data[3 + 3 * i];
        InfobaseSpec::Element e;
        e.ref = ref(i + 1);
        // Parents may point anywhere, to missing rows, or round in cycles.
        std::size_t p = a % (n + 2);
        e.parent = p == 0 ? "" : ref(p);
        e.group = (b & 1) != 0;
        e.marked = (b & 2) != 0;
        e.code = std::to_string(c % 7);
        e.description = std::string(kLetters[b % 10]) + kLetters[c % 10];
        e.attribute = "x";
        spec.elements.push_back(e);
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarnel-storefuzz-" + std::to_string(::getpid()));
    writeInfobase(dir.string(), buildInfobase(spec));
    auto store = enterprise::openOneCdStore(dir.string());
    std::vector<enterprise::ElementData> plain, tree;
    for (bool h : {false, true}) {
        auto cur = store->select(0, h);
        while (cur->next())
            (h ? tree : plain).push_back(cur->current());
    }
    if (plain.size() != n || tree.size() != n)
        std::abort();
    for (std::size_t i = 1; i < plain.size(); ++i)
        if (automation::cp1251Compare(automation::foldName(plain[i - 1].description),
                                      automation::foldName(plain[i].description)) > 0)
            std::abort();
    std::set<enterprise::ElementId> seen;
    for (const auto& e : tree) {
        if (e.parent != enterprise::kEmptyRef && !seen.count(e.parent))
            std::abort();
        if (!seen.insert(e.id).second)
            std::abort();
    }
    return 0;
}
