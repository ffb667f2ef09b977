// Fuzzes the whole reader with the input as a 1Cv8.1CD file: open, then read every
// element, tabular row and document the configuration names. Every failure must be an
// AutomationError; anything else (a crash, a sanitizer report, a hang) is a finding.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/AutomationError.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("tarnel-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(folder() / "1Cv8.1CD", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        // A cache of a few pages, so that eviction is exercised too.
        auto store = std::make_unique<enterprise::onecd::OneCdStore>(
            (folder() / "1Cv8.1CD").string(), (size / 4096) % 2 ? 8 * 4096 : 64u << 20);
        const auto& c = store->configuration();
        for (int ci = 0; ci < static_cast<int>(c.catalogs.size()); ++ci) {
            for (bool hierarchical : {false, true}) {
                try {
                    auto cur = store->select(ci, hierarchical);
                    while (cur->next()) {
                        const auto id = cur->current().id;
                        for (int t = 0;
                             t <
                             static_cast<int>(
                                 c.catalogs[static_cast<std::size_t>(ci)].tabularSections.size());
                             ++t)
                            store->tabularRows(ci, id, t);
                    }
                } catch (const automation::AutomationError&) {
                }
            }
        }
        for (int d = 0; d < static_cast<int>(c.documents.size()); ++d) {
            try {
                enterprise::Store::DocumentHeader h;
                for (enterprise::ElementId id = 1; id < 4; ++id)
                    store->document(d, id, h);
            } catch (const automation::AutomationError&) {
            }
        }
    } catch (const automation::AutomationError&) {
    }
    return 0;
}
