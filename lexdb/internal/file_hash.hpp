// The file's hash of a string: the sum of the squares of its bytes (taken
// as signed), which picks a string's home block.  Kept inline for the bulk
// fill and the image walk, which take it for every base form; each source
// gets its own copy (the SSE2 path is a build choice of the engine alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bg {

#if LEX_SIMD && defined(__SSE2__)
// The n bytes from p (0 < n < 16) with zero bytes after them, read without
// going past p + n: two overlapping reads, the second shifted past what the
// first holds.
static inline __m128i tail_bytes(const char* p, std::size_t n) {
    std::uint64_t lo = 0, hi = 0;
    if (n >= 8) {
        std::memcpy(&lo, p, 8);
        if (n > 8) {
            std::memcpy(&hi, p + n - 8, 8);
            hi >>= 8 * (16 - n);
        }
    } else if (n >= 4) {
        std::uint32_t a, b = 0;
        std::memcpy(&a, p, 4);
        if (n > 4) {
            std::memcpy(&b, p + n - 4, 4);
            b >>= 8 * (8 - n);
        }
        lo = a | std::uint64_t{b} << 32;
    } else {
        for (std::size_t k = 0; k < n; ++k)
            lo |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
#endif

// The sum of the squares of the string's bytes, taken as signed.
static inline std::uint32_t square_sum(const char* s, std::size_t len) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if LEX_SIMD && defined(__SSE2__)
    // Sixteen bytes at a time: widened to signed words and squared in pairs.
    __m128i acc = _mm_setzero_si128();
    const auto add_squares = [&acc](__m128i v) {
        const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
        const __m128i lo = _mm_unpacklo_epi8(v, sign);
        const __m128i hi = _mm_unpackhi_epi8(v, sign);
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    };
    for (; i + 16 <= len; i += 16)
        add_squares(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (i < len) {
        add_squares(tail_bytes(s + i, len - i));
        i = len;
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
#endif
    for (; i < len; ++i) {
        int v = static_cast<signed char>(s[i]);
        sum += static_cast<std::uint32_t>(v * v);
    }
    return sum;
}

// The home block of a string in a file of n home blocks (n > 0), from its
// square sum or from the string itself, touching no engine state: what
// another thread may call.
static inline unsigned home_of_sum(std::uint32_t sum, std::uint16_t n) { return (sum >> 3) % n + 1; }
static inline unsigned home_hash(std::uint16_t n, const char* s, std::size_t len) {
    return home_of_sum(square_sum(s, len), n);
}

// The same without a division, which costs as much as the rest of a short
// string's hash: the remainder is taken with a fixed-point reciprocal of n,
// home_reciprocal(n), worked out once for the file.  Exact for every sum.
static inline std::uint64_t home_reciprocal(std::uint16_t n) { return n != 0 ? ~std::uint64_t{0} / n + 1 : 0; }
static inline unsigned home_of_sum(std::uint32_t sum, std::uint16_t n, std::uint64_t reciprocal) {
    const std::uint64_t fraction = reciprocal * (sum >> 3);
    return static_cast<unsigned>((static_cast<unsigned __int128>(fraction) * n) >> 64) + 1;
}
static inline unsigned home_hash(std::uint16_t n, std::uint64_t reciprocal, const char* s, std::size_t len) {
    return home_of_sum(square_sum(s, len), n, reciprocal);
}

}  // namespace bg
