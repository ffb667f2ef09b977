#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace enterprise {

// Orders [first, last) by a 64-bit key in place, a byte at a time from the highest (a
// comparison sort of a million index entries spends most of its time on the log factor,
// and a buffer beside a large index would raise the peak by as much again). `less` must
// order by the key first; it sorts the short ranges, so that there elements of equal keys
// end up in its order. Longer runs of equal keys are left in no particular order, for the
// caller to sort on what follows the key.
template <typename T, typename KeyOf, typename Less>
void radixSortInPlace(T* first, T* last, KeyOf keyOf, Less less, int shift = 56) {
    constexpr std::ptrdiff_t kShort = 64;
    while (last - first > 1) {
        if (last - first < kShort) {
            std::sort(first, last, less);
            return;
        }
        if (shift < 0)
            return;  // equal keys
        auto digit = [&](const T& item) {
            return static_cast<std::size_t>((keyOf(item) >> shift) & 0xFF);
        };
        std::array<std::size_t, 256> count{};
        for (T* p = first; p != last; ++p)
            ++count[digit(*p)];
        if (count[digit(*first)] == static_cast<std::size_t>(last - first)) {
            shift -= 8;  // one value in this byte: nothing to move
            continue;
        }
        std::array<std::size_t, 257> start{};
        for (std::size_t d = 0; d < 256; ++d)
            start[d + 1] = start[d] + count[d];
        std::array<std::size_t, 256> next{};
        std::copy(start.begin(), start.end() - 1, next.begin());
        // Each element is swapped straight into its bucket: every move settles one.
        for (std::size_t d = 0; d < 256; ++d)
            while (next[d] < start[d + 1]) {
                T& item = first[next[d]];
                const std::size_t to = digit(item);
                if (to == d)
                    ++next[d];
                else
                    std::swap(item, first[next[to]++]);
            }
        for (std::size_t d = 0; d < 256; ++d)
            if (count[d] > 1)
                radixSortInPlace(first + start[d], first + start[d + 1], keyOf, less, shift - 8);
        return;
    }
}

}  // namespace enterprise
