/*
 * Converts between text and day-count values without using the locale. Calendar dates pass through
 * a whole day number counted from 1970, which kEpoch shifts to the controls' own zero day. Parsing
 * first checks the shape with a regular expression, then the ranges, and reports bad input as
 * nullopt; the strTo functions throw ConvertError instead.
 */
#include "controls/DateTimeText.h"

#include <cmath>
#include <cstdint>

#include <QDate>
#include <QRegularExpression>

namespace controls {

namespace {

// Day number of a civil date counted from 1970-01-01 (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so that a leap day falls at its very end and the month
    // lengths before it follow one formula.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // 1 March gives 0 and 29 February gives 337 + 28 = 365.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years in eras of 400 years, or 146097
// days.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing: the era's last day, 146096, becomes 145999, and so
    // year 399 rather than 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Equals -25569, so 1 January 1970 has the value 25569.
const std::int64_t kEpoch = daysFromCivil(1899, 12, 30);

// The month must be 1 to 12, as it indexes the table. 1900 is no leap year, 2000 is.
int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, u'0');
}

QString timeText(TDateTime value) {
    double fraction = std::fabs(value - std::trunc(value));
    // Rounding to milliseconds first absorbs the binary error of the fraction, which could
    // otherwise show a time one second early.
    auto seconds = static_cast<std::int64_t>(std::floor(fraction * 86400000.0 + 0.5)) / 1000;
    // A fraction just below 1 can round up to 86400 seconds; it is held at 23:59:59, because the
    // date beside it does not advance.
    seconds = std::min<std::int64_t>(seconds, 86399);
    return QString::number(seconds / 3600) + u':' + twoDigits(static_cast<int>(seconds / 60 % 60)) +
           u':' + twoDigits(static_cast<int>(seconds % 60));
}

std::optional<TDateTime> dateOf(const QString& day, const QString& month, const QString& year) {
    int y = year.toInt();
    // The number of digits decides, not the value: "24" gets the current century, while "0024"
    // stays year 24.
    if (year.size() <= 2) {
        y += QDate::currentDate().year() / 100 * 100;
    }
    return encodeDate(y, month.toInt(), day.toInt());
}

std::optional<double> timeOf(const QString& hour, const QString& minute, const QString& second) {
    const int h = hour.toInt();
    const int m = minute.toInt();
    const int s = second.isEmpty() ? 0 : second.toInt();
    if (h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    return (h * 3600 + m * 60 + s) / 86400.0;
}

}  // namespace

std::optional<TDateTime> encodeDate(int year, int month, int day) {
    // The month is checked before daysIn is called with it.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysIn(year, month)) {
        return std::nullopt;
    }
    return static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
}

void decodeDate(TDateTime value, int& year, int& month, int& day) {
    // Truncation goes toward zero, so -1.25 belongs to day -1, 29 December 1899, at 6:00.
    civilFromDays(static_cast<std::int64_t>(std::trunc(value)) + kEpoch, year, month, day);
}

QString dateToText(TDateTime value) {
    int year = 0;
    int month = 0;
    int day = 0;
    decodeDate(value, year, month, day);
    return twoDigits(day) + u'.' + twoDigits(month) + u'.' +
           QString::number(year).rightJustified(4, u'0');
}

QString dateTimeToText(TDateTime value) {
    // Negative values come here too: both 0.25 and -1.25 give 6:00:00.
    if (value < 1) {
        return timeText(value);
    }
    if (value == std::trunc(value)) {
        return dateToText(value);
    }
    return dateToText(value) + u' ' + timeText(value);
}

std::optional<TDateTime> textToDate(const QString& text) {
    static const QRegularExpression date(
        QStringLiteral("^\\s*([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{1,4})\\s*$"));
    const auto match = date.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return dateOf(match.captured(1), match.captured(2), match.captured(3));
}

std::optional<TDateTime> textToDateTime(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(?:([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{1,4}))?\\s*"
                       "(?:([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?)?\\s*$"));
    const auto match = form.match(text);
    const bool hasDate = match.hasMatch() && !match.captured(1).isEmpty();
    const bool hasTime = match.hasMatch() && !match.captured(4).isEmpty();
    // Both halves of the pattern are optional, so blank text matches it as well and is turned away
    // here.
    if (!hasDate && !hasTime) {
        return std::nullopt;
    }
    double result = 0;
    if (hasDate) {
        const auto day = dateOf(match.captured(1), match.captured(2), match.captured(3));
        if (!day) {
            return std::nullopt;
        }
        result = *day;
    }
    if (hasTime) {
        const auto time = timeOf(match.captured(4), match.captured(5), match.captured(6));
        if (!time) {
            return std::nullopt;
        }
        // Before the zero day the time moves the value further from zero: day -1 at 6:00 is -1.25,
        // as decodeDate and timeText expect.
        result += result < 0 ? -*time : *time;
    }
    return result;
}

TDateTime strToDate(const QString& text) {
    if (const auto value = textToDate(text)) {
        return *value;
    }
    throw ConvertError(u'\'' + text + QStringLiteral("' не является допустимой датой"));
}

int strToInt(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("^ *[+-]?[0-9]+$"));
    bool ok = integer.match(text).hasMatch();
    // The pattern bounds the form, not the size: 2147483648 matches it, and toInt then clears ok.
    const int value = ok ? text.trimmed().toInt(&ok) : 0;
    if (!ok) {
        throw ConvertError(u'\'' + text + QStringLiteral("' не является допустимым целым числом"));
    }
    return value;
}

}  // namespace controls
