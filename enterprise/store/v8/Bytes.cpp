#include "enterprise/store/v8/Bytes.h"

#include <algorithm>

#include "automation/Text.h"
#include "enterprise/store/RadixSort.h"

namespace enterprise::v8 {

Guid guidFromBytes(const std::uint8_t* p) {
    Guid g;
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = p[i];
    return g;
}

namespace {
// Text position k (0..15, in the order the hex pairs are written) takes stored byte kOrder[k].
constexpr int kOrder[16] = {12, 13, 14, 15, 10, 11, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7};
}  // namespace

Guid guidInTextOrder(const Guid& g) {
    Guid out;
    for (std::size_t k = 0; k < 16; ++k)
        out[k] = g[static_cast<std::size_t>(kOrder[k])];
    return out;
}

std::string guidText(const Guid& g) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            out.push_back('-');
        auto b = g[static_cast<std::size_t>(kOrder[k])];
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::optional<Guid> guidFromText(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Guid g{};
    std::size_t pos = 0;
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) {
            if (text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        int hi = automation::hexValue(text[pos]), lo = automation::hexValue(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        g[static_cast<std::size_t>(kOrder[k])] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    return g;
}

std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint64_t readU64(const std::uint8_t* p) {
    return std::uint64_t(readU32(p)) | (std::uint64_t(readU32(p + 4)) << 32);
}
std::uint32_t readU32BigEndian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units) {
    // Written through a pointer into room for the longest form (three bytes a unit; a
    // surrogate pair takes four for two units), then cut to size.
    std::string out(units * 3, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = readU16(p + 2 * i);
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            char32_t d = readU16(p + 2 * (i + 1));
            if (d >= 0xDC00 && d <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string_view stripBom(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    return text;
}

void sortGuidIndex(std::vector<std::pair<Guid, std::uint32_t>>& index) {
    using Entry = std::pair<Guid, std::uint32_t>;
    const GuidIndexLess less;
    auto half = [](int h) {
        return [h](const Entry& e) { return GuidIndexLess::word(e.first, h); };
    };
    // Each run of equal keys, longer than one, handed on.
    auto runs = [&](auto same, auto then) {
        for (Entry *run = index.data(), *end = run + index.size(); run != end;) {
            Entry* stop = run + 1;
            while (stop != end && same(*run, *stop))
                ++stop;
            if (stop - run > 1)
                then(run, stop);
            run = stop;
        }
    };
    radixSortInPlace(index.data(), index.data() + index.size(), half(0), less);
    runs([&](const Entry& a, const Entry& b) { return half(0)(a) == half(0)(b); },
         [&](Entry* from, Entry* to) { radixSortInPlace(from, to, half(1), less); });
    runs([](const Entry& a, const Entry& b) { return a.first == b.first; },
         [&](Entry* from, Entry* to) { std::sort(from, to, less); });
}

}  // namespace enterprise::v8
