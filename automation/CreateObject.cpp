/*
 * Keeps one process-wide table of object factories, keyed by folded ProgID, and creates objects
 * from it; on Windows COM is asked first. Registration, removal and look-up share one mutex. A
 * built-in server has to be registered before createObject looks for it, else the class counts as
 * not registered.
 */
#include "automation/CreateObject.h"

#include <map>
#include <mutex>

#include "automation/AutomationError.h"
#include "automation/Names.h"

#ifdef _WIN32
#include "automation/com/ComObject.h"
#endif

namespace automation {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, ServerFactory> servers;
};
Registry& registry() {
    // Built on first use, so even a registration made during static initialisation finds it ready.
    static Registry r;
    return r;
}
}  // namespace

void registerServer(std::string_view progId, ServerFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.servers[foldName(progId)] = std::move(factory);
}

void unregisterServer(std::string_view progId) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.servers.erase(foldName(progId));
}

Variant createObject(std::string_view progId) {
#ifdef _WIN32
    // The real server wins where COM knows the class; only a class COM has never heard
    // of falls back to the built-in one.
    try {
        return Variant(com::createComObject(progId));
    } catch (const AutomationError& e) {
        if (e.code() != hresult::kClassNotRegistered && e.code() != hresult::kClassString)
            throw;
    }
#endif
    ServerFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.servers.find(foldName(progId));
        if (it == r.servers.end())
            throw AutomationError(hresult::kClassNotRegistered);
        // Copied so that the factory runs after the lock is released: the mutex is not recursive,
        // and a factory calling back into this table would deadlock.
        factory = it->second;
    }
    return Variant(factory());
}

}  // namespace automation
