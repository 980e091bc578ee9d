// Quick work on strings' bytes for the in-memory tables of the engine, the
// record walk and the bulk fill: a hash (not the file's hash, which picks
// home blocks) and a comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bg {

inline std::uint32_t text_hash(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The last 1 to 7 bytes in one word without a copy of variable length
    // (most strings here are that short): two 4-byte reads that may overlap,
    // or the first, middle and last byte.  The length, mixed in above, tells
    // apart the strings this could make alike.
    if (const std::size_t r = n - i; r != 0) {
        const char* t = p + i;
        std::uint64_t w;
        if (r >= 4) {
            std::uint32_t lo, hi;
            std::memcpy(&lo, t, 4);
            std::memcpy(&hi, t + r - 4, 4);
            w = lo | std::uint64_t{hi} << 32;
        } else {
            w = static_cast<unsigned char>(t[0]) | std::uint64_t{static_cast<unsigned char>(t[r / 2])} << 8 |
                std::uint64_t{static_cast<unsigned char>(t[r - 1])} << 16;
        }
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 29));
}

// Whether the n bytes at a and b are the same: most strings here are short,
// and two overlapping words from each tell that without a library call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
}

}  // namespace bg
