#pragma once

#include <atomic>
#include <stdexcept>

namespace enterprise {

// Thrown by a store whose long load (parsing, indexing, sorting) was asked to give up.
class LoadCancelled : public std::runtime_error {
public:
    LoadCancelled() : std::runtime_error("load cancelled") {}
};

// The flag stores poll while they load: a program points it at its own stop flag (set from
// a signal handler, say) and catches LoadCancelled. Unset, nothing is ever cancelled.
inline std::atomic<const std::atomic<bool>*> loadCancelFlag{nullptr};

// Cheap enough to call for every record or element read.
inline void checkLoadCancelled() {
    const std::atomic<bool>* flag = loadCancelFlag.load(std::memory_order_relaxed);
    if (flag && flag->load(std::memory_order_relaxed))
        throw LoadCancelled();
}

// Called by a store now and then (at least every 100 ms) while it waits on a server, so
// that a program whose waiting thread also runs its message loop keeps the loop running
// (and may set the stop flag above from it). Unset, nothing is called.
inline std::atomic<void (*)()> loadWaitHook{nullptr};

inline void runLoadWaitHook() {
    if (auto hook = loadWaitHook.load(std::memory_order_relaxed))
        hook();
}

}  // namespace enterprise
