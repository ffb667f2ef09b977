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

}  // namespace enterprise
