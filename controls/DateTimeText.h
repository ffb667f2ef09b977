#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <QString>

#include "controls/ControlsExport.h"

// The date-time value of the controls: days since 30 December 1899, the fraction being
// the time of day. Days before that date are negative; their time of day is the absolute
// value of the fraction.
using TDateTime = double;

namespace controls {

// A text that does not convert (a date, an integer); `what()` is UTF-8.
class TARNEL_CONTROLS_EXPORT ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
};

// Years 1 to 9999 of the proleptic Gregorian calendar; nullopt for an impossible date.
TARNEL_CONTROLS_EXPORT std::optional<TDateTime> encodeDate(int year, int month, int day);
TARNEL_CONTROLS_EXPORT void decodeDate(TDateTime value, int& year, int& month, int& day);

// The date alone, DD.MM.YYYY, whatever the value's time of day.
TARNEL_CONTROLS_EXPORT QString dateToText(TDateTime value);
// The general conversion: below 1 the time alone (H:mm:ss), a whole day the date, any
// other value the date and the time. Independent of the machine's locale.
TARNEL_CONTROLS_EXPORT QString dateTimeToText(TDateTime value);

// D.M.Y with one or two digits for day and month; a year of one or two digits lies in
// the current century. Blanks around the text are allowed.
TARNEL_CONTROLS_EXPORT std::optional<TDateTime> textToDate(const QString& text);
// A date, a date followed by a time (H:mm or H:mm:ss), or a time alone.
TARNEL_CONTROLS_EXPORT std::optional<TDateTime> textToDateTime(const QString& text);
// textToDate that raises ConvertError.
TARNEL_CONTROLS_EXPORT TDateTime strToDate(const QString& text);
// A decimal integer with an optional sign and leading blanks; raises ConvertError.
TARNEL_CONTROLS_EXPORT int strToInt(const QString& text);

}  // namespace controls
