#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "automation/AutomationError.h"
#include "automation/Variant.h"
#include "cli/Platform.h"

namespace cli::commands {

// How many items a selection walks in all, where the server says ("РазмерВыборки", the
// built-in server's own member); nullopt where it does not (1C over COM has no such member).
inline std::optional<std::uint64_t> selectionSize(const automation::Variant& app,
                                                  const automation::Variant& selection) {
    try {
        const automation::Variant n = app.call("РазмерВыборки", selection);
        if (n.kind() == automation::Variant::Kind::Integer && n.getInt() >= 0)
            return static_cast<std::uint64_t>(n.getInt());
        if (n.kind() == automation::Variant::Kind::Number)
            if (const auto v = n.getNumber().toInt64(); v && *v >= 0)
                return static_cast<std::uint64_t>(*v);
    } catch (const automation::AutomationError&) {
    }
    return std::nullopt;
}

// Progress on standard error, only when it is a terminal: elements done, of how many and
// the percentage where the total is known, and the rate, redrawn at most four times a
// second; under --all, which catalog of how many.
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
    bool enabled() const { return enabled_; }
    // The number of elements the walk will count to, where it is known.
    void setTotal(std::optional<std::uint64_t> total) { total_ = total; }
    void tick(std::uint64_t done) {
        if (!enabled_ || (done & 1023) != 0)
            return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::string of;
        if (total_ && *total_ >= done) {
            of = " из " + std::to_string(*total_) + " (" +
                 std::to_string(*total_ ? done * 100 / *total_ : 100) + " %)";
        }
        std::fprintf(stderr, "\r\033[K%s%s элементов: %llu%s (%.0f в секунду)", stage_.c_str(),
                     verb_, static_cast<unsigned long long>(done), of.c_str(),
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
    std::optional<std::uint64_t> total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_ - std::chrono::seconds(1);  // the first tick draws
};

}  // namespace cli::commands
