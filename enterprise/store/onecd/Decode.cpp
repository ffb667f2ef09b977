/*
 * Turns packed decimal digits, two to a byte with the high half first, into a Decimal or a
 * DateTime. Content that breaks the encoding, such as a nibble above 9 where a digit belongs,
 * gives nullopt.
 */
#include "enterprise/store/onecd/Decode.h"

namespace enterprise::onecd {

std::optional<automation::Decimal> decodeBcd(const std::uint8_t* p, int length, int precision) {
    if (length < 0 || precision < 0 || precision > length)
        return std::nullopt;
    // Length 5 and precision 2 over the bytes 11 23 45 give sign 1 and digits 1 2 3 4 5. The point
    // goes in before digit 3, so the parsed text is "123.45".
    auto nibble = [p](int i) { return (i % 2 == 0) ? (p[i / 2] >> 4) : (p[i / 2] & 15); };
    int sign = nibble(0);
    if (sign > 1)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(length) + 2);
    if (sign == 0)
        text.push_back('-');
    for (int i = 0; i < length; ++i) {
        int d = nibble(i + 1);
        if (d > 9)
            return std::nullopt;
        if (i == length - precision)
            text.push_back('.');
        text.push_back(static_cast<char>('0' + d));
    }
    if (length == 0)
        text.push_back('0');
    return automation::Decimal::parse(text);
}

std::optional<automation::DateTime> decodeDate(const std::uint8_t* p) {
    bool zero = true;
    for (int i = 0; i < 7; ++i)
        if (p[i] != 0)
            zero = false;
    if (zero)
        return automation::DateTime{};
    int v[7];
    for (int i = 0; i < 7; ++i) {
        int hi = p[i] >> 4, lo = p[i] & 15;
        if (hi > 9 || lo > 9)
            return std::nullopt;
        v[i] = hi * 10 + lo;
    }
    automation::DateTime d;
    d.year = v[0] * 100 + v[1];
    d.month = v[2];
    d.day = v[3];
    d.hour = v[4];
    d.minute = v[5];
    d.second = v[6];
    if (!automation::DateTime::valid(d.year, d.month, d.day, d.hour, d.minute, d.second))
        return std::nullopt;
    return d;
}

}  // namespace enterprise::onecd
