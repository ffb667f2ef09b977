#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

// A calendar date and time of day to the second, years 1 to 9999, as 1C keeps dates.
// 1C's empty date is 01.01.0001 00:00:00, the default value.
struct DateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool isEmptyDate() const { return *this == DateTime{}; }
    bool hasTime() const { return hour != 0 || minute != 0 || second != 0; }
    static bool valid(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS".
    static std::optional<DateTime> parseIso(std::string_view text);
    std::string toIso() const;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

int daysInMonth(int year, int month);

}  // namespace automation
