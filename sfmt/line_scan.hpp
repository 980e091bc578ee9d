// The private part of TX shared with SF's reader: what ends a line and the
// search for it.  Programs include text_file.hpp only.
#pragma once

#include <bit>
#include <cstddef>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tx_scan {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char CTRL_Z = 26;

// A byte that ends a line.
inline bool ends_line(char c) { return c == CR || c == LF || c == CTRL_Z; }

// The first byte in [p, stop) that ends a line, or stop.  Reads up to 32
// bytes past stop.
inline const char* find_line_end(const char* p, const char* stop) {
#if LEX_SIMD && defined(__SSE2__)
    // 32 bytes a round: most lines end within the first.  The bytes that end
    // a line are all at most Ctrl-Z, and text holds few others that low (a
    // tab, say): one comparison a chunk finds them all, and each one found
    // is then looked at.
    const __m128i top = _mm_set1_epi8(CTRL_Z);
    auto low = [&](const char* at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, top), top)));
    };
    for (; p < stop; p += 32) {
        for (unsigned mask = low(p) | (low(p + 16) << 16); mask; mask &= mask - 1) {
            const char* q = p + std::countr_zero(mask);
            if (q >= stop) return stop;
            if (ends_line(*q)) return q;
        }
    }
    return stop;
#else
    while (p < stop && !ends_line(*p)) ++p;
    return p;
#endif
}

}  // namespace tx_scan
