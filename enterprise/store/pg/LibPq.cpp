/*
 * Loads the PostgreSQL client library at run time and fills a table of pointers to its functions.
 * The first call of the accessor tries the platform's library names in order, then resolves each
 * listed function by name. Callers get either a complete table or an exception, so they need no
 * null checks on its members.
 */
#include "enterprise/store/pg/LibPq.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include "automation/AutomationError.h"

namespace enterprise::pg {

namespace {

// The names libpq's run-time package installs (its major version has been 5 since 8.3).
#if defined(_WIN32)
constexpr const char* kNames[] = {"libpq.dll"};
#elif defined(__APPLE__)
constexpr const char* kNames[] = {"libpq.5.dylib", "libpq.dylib"};
#else
// Order matters: the first name that loads wins, so the versioned one is preferred.
constexpr const char* kNames[] = {"libpq.so.5", "libpq.so"};
#endif

[[noreturn]] void fail(const std::string& what) {
    throw automation::AutomationError::server(what);
}

LibPq load() {
    void* handle = nullptr;
    const char* name = kNames[0];
    for (const char* n : kNames) {
#ifdef _WIN32
        handle = reinterpret_cast<void*>(::LoadLibraryA(n));
#else
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL
        // keeps the library's symbols out of later lookups.
        handle = ::dlopen(n, RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle) {
            name = n;
            break;
        }
    }
    if (!handle)
        fail(std::string("Не удалось загрузить клиентскую библиотеку PostgreSQL (") + kNames[0] +
             "): она не установлена или не читается");
    LibPq lib;
    // The library stays loaded for the life of the process: results and connections may be
    // released as late as at exit.
#ifdef _WIN32
#define TARNEL_LIBPQ_RESOLVE(f)                                                       \
    lib.f = reinterpret_cast<decltype(lib.f)>(                                        \
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), #f))); \
    if (!lib.f)                                                                       \
        fail(std::string("В клиентской библиотеке PostgreSQL ") + name + " нет функции " #f);
#else
#define TARNEL_LIBPQ_RESOLVE(f)                                     \
    lib.f = reinterpret_cast<decltype(lib.f)>(::dlsym(handle, #f)); \
    if (!lib.f)                                                     \
        fail(std::string("В клиентской библиотеке PostgreSQL ") + name + " нет функции " #f);
#endif
    // One expansion per listed name: PQclear becomes a lookup of "PQclear" stored in lib.PQclear,
    // cast to that member's declared type.
    TARNEL_LIBPQ_FUNCTIONS(TARNEL_LIBPQ_RESOLVE)
#undef TARNEL_LIBPQ_RESOLVE
    return lib;
}

}  // namespace

const LibPq& libpq() {
    // If load() throws, the static stays uninitialised, so the next call runs it again; concurrent
    // first callers wait for one initialisation.
    static const LibPq lib = load();
    return lib;
}

}  // namespace enterprise::pg
