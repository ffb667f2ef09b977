#pragma once

// The byte-level encodings 1C:Enterprise 8 uses wherever its rows are kept: 16-byte
// references, little- and big-endian integers, UTF-16LE text. They work on byte spans
// that the caller has already checked for length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What runs for every row, on every medium: kept together in the hot text section, so that
// the calls across the row interface do not spread a row's reading over the instruction
// cache.
#if defined(__GNUC__) || defined(__clang__)
#define TARNEL_ROW_PATH [[gnu::hot]]
#else
#define TARNEL_ROW_PATH
#endif

namespace enterprise::v8 {

// A 16-byte reference in the byte order the file stores it.
using Guid = std::array<std::uint8_t, 16>;

inline bool isZeroGuid(const Guid& g) {
    for (auto b : g)
        if (b != 0)
            return false;
    return true;
}
// The order of (reference, record) pairs as the pair's own operator< gives it, on two
// words at a time rather than a byte comparison call: large indexes sort and search on it.
struct GuidIndexLess {
    static std::uint64_t word(const Guid& g, int half) {
        std::uint64_t w = 0;
        for (int k = 0; k < 8; ++k)
            w = (w << 8) | g[static_cast<std::size_t>(half * 8 + k)];
        return w;
    }
    template <typename Pair>
    bool operator()(const Pair& a, const Pair& b) const {
        const std::uint64_t a0 = word(a.first, 0), b0 = word(b.first, 0);
        if (a0 != b0)
            return a0 < b0;
        const std::uint64_t a1 = word(a.first, 1), b1 = word(b.first, 1);
        if (a1 != b1)
            return a1 < b1;
        return a.second < b.second;
    }
};
// Sorts an index of (reference, position) pairs into the order GuidIndexLess gives, in
// place and in linear time.
void sortGuidIndex(std::vector<std::pair<Guid, std::uint32_t>>& index);
Guid guidFromBytes(const std::uint8_t* p);
// The text form the platform shows ("44c1db48-28fd-11ef-9af5-0800277107b6").
std::string guidText(const Guid& g);
// The bytes reordered as the text form writes them: compared bytewise, they order like
// the texts.
Guid guidInTextOrder(const Guid& g);
// The inverse of guidText; nullopt when the text is not a GUID.
std::optional<Guid> guidFromText(std::string_view text);

std::uint16_t readU16(const std::uint8_t* p);
std::uint32_t readU32(const std::uint8_t* p);
std::uint64_t readU64(const std::uint8_t* p);
std::uint32_t readU32BigEndian(const std::uint8_t* p);

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
TARNEL_ROW_PATH std::string utf16ToUtf8(const std::uint8_t* p, std::size_t units);
// Strips a leading UTF-8 byte order mark.
std::string_view stripBom(std::string_view text);

}  // namespace enterprise::v8
