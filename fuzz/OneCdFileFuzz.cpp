// Fuzzes the whole reader with the input as a 1Cv8.1CD file: open, then read every
// element, tabular row and document the configuration names. Every failure must be an
// AutomationError; anything else (a crash, a sanitizer report, a hang) is a finding.

#include <cstdint>
#include <memory>
#include <string>

#include "automation/AutomationError.h"
#include "enterprise/store/onecd/OneCdStoreImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // A cache of a few pages, so that eviction is exercised too.
        auto file = std::make_unique<enterprise::onecd::PagedFile>(
            enterprise::onecd::memorySource(std::string(reinterpret_cast<const char*>(data), size)),
            "fuzz", (size / 4096) % 2 ? 8 * 4096 : 64u << 20);
        auto store = std::make_unique<enterprise::onecd::OneCdStore>(std::move(file));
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
