/*
 * Checks calendar dates and converts them to and from ISO text. Parsing matches the layout first
 * and then hands the fields to valid, which takes the month's length from daysInMonth.
 */
#include "automation/DateTime.h"

#include <cstdio>

namespace automation {

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for a month out of range means that no day can fit it.
    if (month < 1 || month > 12)
        return 0;
    // 1900 divides by 100 but not by 400 and has 28 days in February; 2000 has 29.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool DateTime::valid(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
           minute < 60 && second >= 0 && second < 60;
}

std::optional<DateTime> DateTime::parseIso(std::string_view text) {
    auto number = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > text.size())
            return false;
        out = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    DateTime d;
    // The length is tested before text[4] and text[7] are read; number checks its own bounds and
    // accepts digits only, so signs and spaces fail.
    if (!number(0, 4, d.year) || text.size() < 10 || text[4] != '-' || !number(5, 2, d.month) ||
        text[7] != '-' || !number(8, 2, d.day))
        return std::nullopt;
    if (text.size() != 10) {
        // The exact length refuses fractions of a second and zone suffixes. A date alone keeps the
        // default midnight.
        if (text.size() != 19 || (text[10] != 'T' && text[10] != ' ') || !number(11, 2, d.hour) ||
            text[13] != ':' || !number(14, 2, d.minute) || text[16] != ':' ||
            !number(17, 2, d.second))
            return std::nullopt;
    }
    // "2023-02-29" has the right layout and is refused only here.
    if (!valid(d.year, d.month, d.day, d.hour, d.minute, d.second))
        return std::nullopt;
    return d;
}

std::string DateTime::toIso() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    return buf;
}

}  // namespace automation
