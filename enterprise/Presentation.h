#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/DateTime.h"
#include "automation/Decimal.h"

namespace enterprise {

// 1C's own text forms with Russian regional settings, as "String" gives them.
// Numbers: groups of three separated by U+00A0, a decimal comma, a leading "-", no
// trailing zeros: "1 234 567", "-1 234,5", "0".
std::string numberPresentation(const automation::Decimal& number);
// "01.01.2001 0:00:00": hours without a leading zero; the empty date is "01.01.0001 0:00:00".
std::string datePresentation(const automation::DateTime& date);
// A reference whose object is not in the base, as 1C shows it:
// "<Объект не найден> (58:96819c67d60a153a11f119fdf9c74acb)", the reference type's number
// and the reference's 16 bytes in hex in the order they are stored.
std::string missingRefPresentation(std::uint32_t typeNumber, std::string_view bytes);
inline std::string booleanPresentation(bool value) {
    return value ? "Да" : "Нет";
}

}  // namespace enterprise
