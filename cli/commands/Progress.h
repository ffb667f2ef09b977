#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/Platform.h"

namespace cli::commands {

// Progress on standard error, only when it is a terminal: elements done and the rate,
// redrawn at most four times a second; under --all, which catalog of how many.
class Progress {
public:
    // Shown when standard error is a terminal, unless the lines themselves go to that
    // terminal too (standard output on a terminal, no --output): they would mix.
    Progress(const char* verb, bool toFile, std::string stage = {})
        : verb_(verb),
          stage_(std::move(stage)),
          enabled_(platform::isTerminal(2) && (toFile || !platform::isTerminal(1))) {}
    ~Progress() {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }
    void tick(std::uint64_t done) {
        if (!enabled_ || (done & 1023) != 0)
            return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r\033[K%s%s элементов: %llu (%.0f в секунду)", stage_.c_str(), verb_,
                     static_cast<unsigned long long>(done),
                     seconds > 0 ? double(done) / seconds : 0.0);
        std::fflush(stderr);
        shown_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    const char* verb_;
    std::string stage_;  // "справочник 3 из 12 (25 %) Номенклатура: "
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

}  // namespace cli::commands
