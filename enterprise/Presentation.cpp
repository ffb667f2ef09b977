/*
 * Builds display texts for numbers, dates and unresolved references by plain string work, with no
 * locale involved.
 */
#include "enterprise/Presentation.h"

#include <cstdio>

namespace enterprise {

std::string numberPresentation(const automation::Decimal& number) {
    const std::string plain = number.toString(',');
    std::size_t begin = plain[0] == '-' ? 1 : 0;
    std::size_t end = plain.find(',');
    if (end == std::string::npos)
        end = plain.size();
    std::string out(plain, 0, begin);
    const std::size_t intLen = end - begin;
    // A separator goes before a digit when the digits left are a multiple of three: for "-1234,5"
    // begin is 1 and intLen 4, so only i = 1 gets one, and the sign is never counted.
    for (std::size_t i = 0; i < intLen; ++i) {
        if (i > 0 && (intLen - i) % 3 == 0)
            out += "\xC2\xA0";
        out.push_back(plain[begin + i]);
    }
    out.append(plain, end, std::string::npos);
    return out;
}

std::string datePresentation(const automation::DateTime& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", d.day, d.month, d.year, d.hour,
                  d.minute, d.second);
    return buf;
}

std::string missingRefPresentation(std::uint32_t typeNumber, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "<Объект не найден> (" + std::to_string(typeNumber) + ":";
    for (const char c : bytes) {
        // Without the unsigned cast a byte such as 0x96 could be negative and index outside kHex;
        // here it gives '9' and then '6'.
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out + ")";
}

}  // namespace enterprise
