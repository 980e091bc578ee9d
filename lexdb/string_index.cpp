// BG's string primitives: the strings of the current block, found through
// each block's string index, numbered, and added.
#include <algorithm>
#include <bit>
#include <cstring>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/internal/text_hash.hpp"

namespace bg {

namespace {

// The seven tag bits of an index entry.
inline std::uint16_t tag_bits(std::uint8_t tag) {
    return static_cast<std::uint16_t>((tag & 0x7F) << 9);
}
inline std::uint16_t index_tag(const unsigned char* area, int offset, std::size_t len) {
    const unsigned char first = area[offset];
    const unsigned char last = len ? area[offset + static_cast<int>(len) - 1] : 0;
    return tag_bits(str_tag(len, first, last));
}
inline std::uint16_t query_tag(const char* s, std::size_t len) {
    return tag_bits(len ? str_tag(len, static_cast<unsigned char>(s[0]),
                                  static_cast<unsigned char>(s[len - 1]))
                        : str_tag(0, 0, 0));
}
// Adds string number x.count + 1, of `len` bytes at `offset`, with its tag.
inline void index_string(StrIndex& x, int offset, std::uint16_t tag) {
    if (x.count < MAX_STRINGS)
        x.at[static_cast<std::size_t>(x.count)] = static_cast<std::uint16_t>(offset | tag);
    else if (x.count == MAX_STRINGS)
        x.at[MAX_STRINGS] = static_cast<std::uint16_t>(offset);
    ++x.count;
}
// Where string k (0-based, k < 127, indexed) starts, and its length.
inline int str_start(const StrIndex& x, int k) { return x.at[static_cast<std::size_t>(k)] & 0x1FF; }
inline std::size_t str_length(const StrIndex& x, int k) {
    const int next = k + 1 < x.count ? str_start(x, k + 1) : x.end;
    return static_cast<std::size_t>(next - str_start(x, k) - 1);
}

// The zero bytes of 64 body bytes from `start` as a bit map (bit i for
// body offset start + i), so that strings are found without a loop over
// their bytes.
std::uint64_t zeros_at(const unsigned char* body_bytes, int start) {
    const int stop = std::min(BODY, start + 64);
    std::uint64_t bits = 0;
    int i = start;
#if LEX_SIMD && defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= stop; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body_bytes + i));
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
                << (i - start);
    }
#endif
    for (; i < stop; ++i)
        if (body_bytes[i] == 0) bits |= std::uint64_t{1} << (i - start);
    return bits;
}

// String k is s: only called once the tags agree.
inline bool same(const StrIndex& x, int k, const char* area, const char* s, std::size_t len) {
    if (str_length(x, k) != len) return false;
    return same_bytes(area + str_start(x, k), s, len);
}

// The string index of the current block, walked on until it holds `need`
// strings, or until it has indexed the string s (when given; its number is
// returned then, else 0), or to the end of the string area.  Each zero byte
// ends the string that began after the one before; the last string may run
// past the string area, up to the end of the body.
int walk_on(StrIndex& x, int need, const char* s, std::size_t len) {
    const Block& b = view();
    const int limit = string_bytes(b);
    const unsigned char* area = b.data() + 4;
    const std::uint16_t t = s ? query_tag(s, len) : 0;
    const char* text = reinterpret_cast<const char*>(area);
    int start = x.end;
    int found = 0;
    for (int word = start & ~63; start < limit && word < BODY && x.count < need && !found;
         word += 64) {
        std::uint64_t bits = zeros_at(area, word);
        if (start > word) bits &= ~std::uint64_t{0} << (start - word);
        for (; bits != 0 && start < limit && x.count < need; bits &= bits - 1) {
            const int z = word + std::countr_zero(bits);
            const auto n = static_cast<std::size_t>(z - start);
            const std::uint16_t tag = index_tag(area, start, n);
            index_string(x, start, tag);
            if (s && x.count <= MAX_STRINGS && tag == t && n == len &&
                std::memcmp(text + start, s, len) == 0) {
                found = x.count;
                start = z + 1;
                break;
            }
            start = z + 1;
        }
    }
    if (!found && start < limit && x.count < need && start < BODY) {
        // A last string without its zero byte in the body.
        const auto n = static_cast<std::size_t>(BODY - start);
        const std::uint16_t tag = index_tag(area, start, n);
        index_string(x, start, tag);
        if (s && x.count <= MAX_STRINGS && tag == t && n == len &&
            std::memcmp(text + start, s, len) == 0)
            found = x.count;
        start = BODY + 1;
    }
    x.end = static_cast<std::int16_t>(start);
    return found;
}

// Most walks find the index complete: that is decided here, in the caller.
inline int walk(StrIndex& x, int need, const char* s = nullptr, std::size_t len = 0) {
    if (x.end >= string_bytes(view()) || x.count >= need) return 0;
    return walk_on(x, need, s, len);
}

// The index of the current block, as far as it has been walked.
StrIndex& strings() {
    StrIndex& x = *engine().current->strings;
    if (!x.valid) {
        x.valid = true;
        x.count = 0;
        x.end = 0;
    }
    return x;
}

}  // namespace

int find_str(const char* s, std::size_t len) {
    StrIndex& x = strings();
    const char* area = body(view());
    // Only the first 127 strings can be named by an entry (a damaged block
    // may hold more); the others are not found, so that no entry is made
    // with an index that does not fit its 7 bits.
    const int count = std::min<int>(x.count, MAX_STRINGS);
    const std::uint16_t t = query_tag(s, len);
#if LEX_SIMD && defined(__SSE2__)
    // The tags of sixteen strings at a time, as bytes, into one bit map of
    // the candidates (bit k: string k + 1); then their bytes, in order.
    const __m128i want = _mm_set1_epi8(static_cast<char>(t >> 9));
    std::uint64_t bits[2] = {0, 0};
    for (int k = 0; k < count; k += 16) {
        const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(x.at.data() + k));
        const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(x.at.data() + k + 8));
        const __m128i tags = _mm_packus_epi16(_mm_srli_epi16(v0, 9), _mm_srli_epi16(v1, 9));
        const auto m = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(tags, want))));
        bits[k >> 6] |= m << (k & 63);
    }
    if (count < 64) {
        bits[0] &= (std::uint64_t{1} << count) - 1;
        bits[1] = 0;
    } else {
        bits[1] &= (std::uint64_t{1} << (count - 64)) - 1;
    }
    for (std::uint64_t b = bits[0]; b != 0; b &= b - 1) {
        const int i = std::countr_zero(b);
        if (same(x, i, area, s, len)) return i + 1;
    }
    for (std::uint64_t b = bits[1]; b != 0; b &= b - 1) {
        const int i = 64 + std::countr_zero(b);
        if (same(x, i, area, s, len)) return i + 1;
    }
#else
    for (int k = 0; k < count; ++k)
        if ((x.at[static_cast<std::size_t>(k)] & 0xFE00) == t && same(x, k, area, s, len))
            return k + 1;
#endif
    return walk(x, BODY + 1, s, len);
}

int nstr() {
    StrIndex& x = strings();
    walk(x, BODY + 1);
    return x.count;
}

bool nth_str(int i, int& at, std::size_t& len) {
    StrIndex& x = strings();
    walk(x, i);
    if (i < 1 || i > x.count) return false;
    if (i > MAX_STRINGS) {  // beyond what the index keeps: walk to it
        int offset = 0;
        for (int k = 1; k < i; ++k) offset += static_cast<int>(str_len_at(view(), offset)) + 1;
        at = offset;
        len = str_len_at(view(), offset);
        return true;
    }
    at = str_start(x, i - 1);
    len = str_length(x, i - 1);
    return true;
}

bool room(int string_bytes_more, int entries) {
    const Block& b = view();
    return room_in(string_bytes(b), entry_bytes(b), string_bytes_more, entries);
}

void add_bgstr(const char* s, std::size_t len) {
    Block& b = cur();
    const int at = string_bytes(b);
    if (!s || len == 0 || !room_in(at, entry_bytes(b), static_cast<int>(len) + 1, 0))
        internal("BG.add_bgstr", 301);
    const int end = append_string(b, at, s, len);
    // The index walks on to the new string when asked; unless the last
    // string it holds ran past the string area into the bytes just written
    // (a damaged block).
    StrIndex& x = *engine().current->strings;
    if (x.end > at) x.valid = false;
    set_string_bytes(b, end);
    mark_dirty();
}


int add_new_str(const char* s, std::size_t len) {
    StrIndex& x = *engine().current->strings;
    const int at = string_bytes(view());
    // An index that ends where the string goes takes it here, as a walk on
    // from its end would find it.
    const bool ends_there = x.valid && x.end == at && x.count < MAX_STRINGS;
    add_bgstr(s, len);
    if (!ends_there) return find_added(s, len);
    index_string(x, at, query_tag(s, len));
    x.end = static_cast<std::int16_t>(at + static_cast<int>(len) + 1);
    return x.count;
}

// The number of the string just added to the current block, which was
// searched whole before and did not hold it: only the rest of the string
// area is walked (all of it when the index was given up).
int find_added(const char* s, std::size_t len) { return walk(strings(), BODY + 1, s, len); }

}  // namespace bg
