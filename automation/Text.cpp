/*
 * Converts text between UTF-8 and Windows-1251 and orders UTF-8 text by its Windows-1251 bytes.
 * decodeUtf8 and appendUtf8 deal with single UTF-8 characters, cp1251Byte and cp1251CodePoint map
 * them to and from the code page, and the whole-string functions loop over these. Malformed UTF-8
 * and the undefined byte both become U+FFFD, which has no byte in the code page, so a strict
 * conversion reports it.
 */
#include "automation/Text.h"

#include <algorithm>
#include <array>

namespace automation {

namespace {

// Code points of bytes 0x80–0xBF of Windows-1251 (0 where the byte is undefined).
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

}  // namespace

// Drops spaces and control characters at both ends. The unsigned comparison keeps the bytes of
// Russian letters, which would be negative as signed chars. The result points into the given text
// and must not outlive it.
std::string_view trimmed(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.substr(b, e - b);
}

bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

// pos must lie inside s. Each call moves it forward by at least one byte, even on bad input, so
// loops over a text end.
char32_t decodeUtf8(std::string_view s, std::size_t& pos) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    // 0 marks a continuation byte with no lead byte before it.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || pos + std::size_t(len) > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4. For
    // "я", D1 8F, 0x11 shifted by 6 and joined with 0x0F gives 0x44F.
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto d = static_cast<unsigned char>(s[pos + std::size_t(k)]);
        if ((d & 0xC0) != 0x80) {
            // Skips the lead byte only, so that a valid character starting at the offending byte
            // is still read.
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    pos += std::size_t(len);
    return cp;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size of the code point picks one to four bytes: 0x20AC takes the third branch and gives E2
// 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<unsigned char> cp1251Byte(char32_t cp) {
    if (cp < 0x80)
        return static_cast<unsigned char>(cp);
    // "А" to "я" are contiguous in both encodings, 0x410 to 0xC0 and 0x44F to 0xFF. "Ё" lies apart
    // and is found in the table at index 40, giving 0xA8.
    if (cp >= 0x410 && cp <= 0x44F)
        return static_cast<unsigned char>(cp - 0x410 + 0xC0);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp && cp != 0)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

char32_t cp1251CodePoint(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return char32_t(0x410 + (b - 0xC0));
    char32_t cp = kHigh[b - 0x80];
    // A zero in the table marks the undefined byte, 0x98.
    return cp ? cp : 0xFFFD;
}

// Orders by code page byte and not by alphabet: "Ё" is 0xA8 and comes before "А", 0xC0.
int cp1251Compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Fast path: identical ASCII bytes.
        if (a[i] == b[j] && static_cast<unsigned char>(a[i]) < 0x80) {
            ++i;
            ++j;
            continue;
        }
        char32_t x = decodeUtf8(a, i), y = decodeUtf8(b, j);
        if (x == y)
            continue;
        auto bx = cp1251Byte(x), by = cp1251Byte(y);
        // Characters outside the code page order after every one inside it.
        std::uint32_t kx = bx ? *bx : 0x100 + std::uint32_t(x);
        std::uint32_t ky = by ? *by : 0x100 + std::uint32_t(y);
        if (kx != ky)
            return kx < ky ? -1 : 1;
    }
    // One text is a prefix of the other, and the shorter comes first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Comparing two keys as unsigned bytes gives the order of cp1251Compare, so a text can be
// converted once and its key compared many times.
std::string cp1251SortKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = decodeUtf8(text, i);
        auto b = cp1251Byte(c);
        // 0xFF is the escape: the code page's own 0xFF ("я") is FF 00, a character outside the
        // code page FF 01 and its code point in three bytes, so it orders after them all.
        if (b && *b != 0xFF) {
            key.push_back(static_cast<char>(*b));
        } else if (b) {
            // The length is given because the zero byte would otherwise end the literal.
            key += std::string("\xFF\x00", 2);
        } else {
            key += "\xFF\x01";
            // A fixed width with the high byte first makes byte order agree with code point order.
            key.push_back(static_cast<char>((c >> 16) & 0xFF));
            key.push_back(static_cast<char>((c >> 8) & 0xFF));
            key.push_back(static_cast<char>(c & 0xFF));
        }
    }
    return key;
}

// All or nothing: the first character without a byte ends the conversion. badOffset may be null,
// counts bytes of the UTF-8 text and is written only on failure; for "ab€" nothing fails, while
// "ab中" reports 2.
std::optional<std::string> utf8ToCp1251(std::string_view text, std::size_t* badOffset) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Kept because decoding moves i past the character.
        std::size_t at = i;
        auto b = cp1251Byte(decodeUtf8(text, i));
        if (!b) {
            if (badOffset)
                *badOffset = at;
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*b));
    }
    return out;
}

// Does not fail, but byte 0x98 becomes U+FFFD and cannot be converted back. The reserved size is
// an estimate, as a character such as "€" takes three bytes.
std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        appendUtf8(out, cp1251CodePoint(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace automation
