// BG: the EKL file format, the block cache, handles and the directory of
// mappings, and the string primitives the other BG sources build on.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/block_file_internal.hpp"
#include "lexdb/engine_internal.hpp"

#ifndef LEXDB_CACHE_SLOTS
#define LEXDB_CACHE_SLOTS 56
#endif

static_assert(LEXDB_CACHE_SLOTS == 56 || LEXDB_CACHE_SLOTS == 40,
              "the engine is built with 56 slots, or 40 for kelvor and sarvel");

namespace bg {

Engine engine_state;

namespace {

Engine& state = engine_state;

// Multiplier of the slot function: (25 m + b) mod 56, or (17 m + b) mod 40.
constexpr unsigned SLOT_FACTOR = LEXDB_CACHE_SLOTS == 56 ? 25 : 17;

void set_dword(Block& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A block just read whose two lengths add up to more than the body: recount
// the strings when their length alone is impossible, then keep as many
// entries as fit beside them.
void repair(const Handle& h) {
    Block& b = cur();
    int s = string_bytes(b);
    if (s > BODY) {
        int count = 0;
        while (count < BODY && body(b)[count] != 0)
            count += static_cast<int>(str_len_at(b, count)) + 1;
        s = count < BODY ? count : BODY;
        set_string_bytes(b, s);
    }
    if (entry_bytes(b) + s > BODY) {
        int accepted = 0;
        for (int slot = FIRST_SLOT; slot >= 0; --slot) {
            Entry e = entry_at(b, slot);
            if ((e.a == 0 && e.b == 0) || (accepted + 1) * 4 + s >= BODY) break;
            ++accepted;
        }
        set_entry_bytes(b, 4 * accepted);
    }
    engine().current->strings->valid = false;
    mark_dirty();
    ERreport(ER_NOTICE, 302,
             ERformat("Warning: Data error in %s (EKL file) corrected.", h.name.c_str()));
}

// A block copy in plain vector moves (a string move has a start-up cost
// that matters at this size).
void copy_block(unsigned char* to, const unsigned char* from) {
#if defined(__SSE2__)
    for (int i = 0; i < BG_BLOCK_SIZE; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
#else
    std::memcpy(to, from, BG_BLOCK_SIZE);
#endif
}

// Makes room in the handle's table of string indexes for block b; the
// slots holding the file's blocks follow their indexes.
void grow_index(Handle& h, std::uint16_t b) {
    std::vector<StrIndex>& index = h.index;
    index.resize(std::max<std::size_t>(b + 1u, 2 * index.size()));
    for (Slot& s : state.cache)
        if (s.file == h.bi) s.strings = &index[s.block];
}

}  // namespace

// Before the first change of a block read in place.
void own_copy(Slot& slot) {
    copy_block(slot.own.data(), slot.bytes->data());
    if (slot.placeable)
        slot.in_place = 1;
    else
        slot.bytes = &slot.own;
}

namespace {

// A slot whose block was changed in place changes its own copy instead: the
// image gets back the bytes it had, and the slot keeps the changed ones, to
// be written when it is evicted.
void take_back(Slot& s) {
    auto* image = const_cast<unsigned char*>(s.bytes->data());
    Block changed;
    copy_block(changed.data(), image);
    copy_block(image, s.own.data());
    copy_block(s.own.data(), changed.data());
    s.bytes = &s.own;
    s.in_place = 0;
    s.placeable = 0;
}

}  // namespace

// Every slot takes its own copy of what it reads in place: before the image
// it reads is shared with another entry or emptied.
void own_copies() {
    for (Slot& s : state.cache) {
        if (s.in_place) {
            take_back(s);
        } else if (s.bytes != &s.own) {
            s.placeable = 0;
            own_copy(s);
        }
    }
}

namespace {

// Before BIcloseall writes the images out: the changes a slot made in place
// were not written yet.
void take_back_all() {
    for (Slot& s : state.cache) {
        if (s.in_place) take_back(s);
        s.placeable = 0;
    }
}

}  // namespace

StrIndex& no_index() {
    static StrIndex none;
    return none;
}

void fatal(int severity, int code, const std::string& message) {
    ERreport(severity, code, message);
    std::abort();  // a fatal report does not return
}

void internal(const char* who, int code) { fatal(ER_INTERNAL, code, who); }

Handle& handle(int m, const char* who) {
    if (m < 0 || m >= BG_HANDLES || state.handles[m].bi < 0) internal(who, 304);
    return state.handles[m];
}

// A changed block goes back to the block file; a file opened "r" keeps it
// in memory only (a repair then holds for the run, the file stays as it was).
void write_back(const Slot& s) {
    if (BIpoke(s.own.data(), s.file, s.block)) return;
    if (BIread_only(s.file))
        BIkeep(s.own.data(), s.file, s.block);
    else
        BIwrite(s.own.data(), s.file, s.block);
}

int slot_of(int m, unsigned block) {
    auto v = static_cast<std::uint16_t>(SLOT_FACTOR * static_cast<unsigned>(m) + block);
    return v % LEXDB_CACHE_SLOTS;
}

void fetch_miss(int m, std::uint16_t b) {
    Handle& h = state.handles[m];
    Slot& slot = *state.current;
    // The block and its index are asked for from memory before the slot is
    // written back, so that both transfers overlap.
    const BIlooked look = BIlook(h.bi, b);
    const unsigned char* bytes = look.bytes;
    if (bytes)
        for (int i = 0; i < BG_BLOCK_SIZE; i += 64) __builtin_prefetch(bytes + i);
    if (b < h.index.size()) {
        __builtin_prefetch(&h.index[b]);
        __builtin_prefetch(reinterpret_cast<const char*>(&h.index[b]) + 64);
    }
    if (slot.in_place) {
        // Written already: the image only learns that it was (or gets its
        // bytes back, when they were taken to change and then were not).
        if (slot.dirty)
            BImark(slot.file, slot.block);
        else
            copy_block(const_cast<unsigned char*>(slot.bytes->data()), slot.own.data());
        slot.in_place = 0;
    } else if (slot.dirty) {
        write_back(slot);
    }
    slot.dirty = 0;
    slot.file = -1;  // the slot holds no block until the read is done
    slot.strings = &no_index();
    slot.bytes = &slot.own;
    slot.placeable = 0;
    if (bytes && !look.shared) {
        slot.bytes = reinterpret_cast<const Block*>(bytes);
        slot.placeable = look.in_place ? 1 : 0;
    } else if (bytes) {
        copy_block(slot.own.data(), bytes);
    } else {
        BIread(slot.own.data(), h.bi, b);
    }
    // What is known of the file's blocks holds while only this handle has
    // changed them.  (The write back above moves the version on only when
    // the file is shared.)
    if (const std::uint32_t v = look.shared ? BIversion(h.bi) : look.version; v != h.version) {
        for (StrIndex& x : h.index) x.valid = false;
        h.version = v;
    }
    if (b >= h.index.size()) grow_index(h, b);
    StrIndex& x = h.index[b];
    if (x.end > string_bytes(*slot.bytes)) x.valid = false;
    slot.file = static_cast<std::int16_t>(h.bi);
    slot.block = b;
    slot.strings = &x;
    if (entry_bytes(*slot.bytes) + string_bytes(*slot.bytes) > BODY) repair(h);
}

unsigned next(int m, unsigned block) {
    const Handle& h = state.handles[m];
    auto b = static_cast<std::uint16_t>(block);
    fetch(m, b);
    if (!overflowed(view()) || h.ov == 0) return 0;
    std::uint16_t n;
    if (b <= h.n) {
        n = static_cast<std::uint16_t>(h.n + 1 + b % h.ov);
        state.walk_start = state.walk_last = n;
    } else {
        n = static_cast<std::uint16_t>(h.n + 1 + static_cast<std::uint16_t>(b - h.n) % h.ov);
        if (b != state.walk_last)
            state.walk_start = state.walk_last = n;
        else if (n == state.walk_start)
            n = 0;  // every overflow block has been visited
        else
            state.walk_last = n;
    }
    if (n != 0) fetch(m, n);
    return n;
}

#if defined(__SSE2__)
namespace {

// The n bytes from p (0 < n < 16) with zero bytes after them, read without
// going past p + n: two overlapping reads, the second shifted past what the
// first holds.
__m128i tail_bytes(const char* p, std::size_t n) {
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

}  // namespace
#endif

unsigned hash(int m, const char* s, std::size_t len) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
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
    Handle& h = state.handles[m];
    if (h.reciprocal_of != h.n || h.n == 0) {
        if (h.n == 0) return (sum >> 3) % h.n + 1;  // as the division would fail
        h.n_reciprocal = ~std::uint64_t{0} / h.n + 1;
        h.reciprocal_of = h.n;
    }
    // The remainder of a 32-bit number by a 16-bit one, exact: the fraction
    // part of x / n times n.
    const std::uint64_t fraction = h.n_reciprocal * (sum >> 3);
    const auto r = static_cast<std::uint32_t>(
        (static_cast<unsigned __int128>(fraction) * h.n) >> 64);
    return r + 1;
}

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
#if defined(__SSE2__)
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
    const char* t = area + str_start(x, k);
    if (len >= 8 && len <= 16) {  // two overlapping words from each
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, t, 8);
        std::memcpy(&b0, s, 8);
        std::memcpy(&a1, t + len - 8, 8);
        std::memcpy(&b1, s + len - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (len >= 4 && len < 8) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, t, 4);
        std::memcpy(&b0, s, 4);
        std::memcpy(&a1, t + len - 4, 4);
        std::memcpy(&b1, s + len - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(t, s, len) == 0;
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
    StrIndex& x = *state.current->strings;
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
#if defined(__SSE2__)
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
    return entries * 4 + string_bytes(b) + entry_bytes(b) + string_bytes_more <= BODY;
}

bool room_for_string(std::size_t len, int entries) {
    return len < static_cast<std::size_t>(BODY) && room(static_cast<int>(len) + 1, entries) &&
           nstr() < MAX_STRINGS;
}

void add_bgstr(const char* s, std::size_t len) {
    Block& b = cur();
    const int at = string_bytes(b);
    if (!s || len == 0 || at + static_cast<int>(len) + 1 + entry_bytes(b) > BODY)
        internal("BG.add_bgstr", 301);
    std::memcpy(b.data() + 4 + at, s, len);
    b[4 + at + len] = 0;
    // The index walks on to the new string when asked; unless the last
    // string it holds ran past the string area into the bytes just written
    // (a damaged block).
    StrIndex& x = *engine().current->strings;
    if (x.end > at) x.valid = false;
    set_string_bytes(b, at + static_cast<int>(len) + 1);
    mark_dirty();
}

void set_ovfl() {
    Block& b = cur();
    set_word(b, 0, static_cast<std::uint16_t>(word(b, 0) | 0x8000));
    mark_dirty();
}

Located locate(int m, unsigned home, const char* s, std::size_t len, int& absent) {
    unsigned b = home;
    absent = 0;
    fetch(m, b);
    while (true) {
        if (int i = find_str(s, len)) return {b, i};
        ++absent;
        b = overflowed(view()) ? next(m, b) : 0;
        if (b == 0) return {};
    }
}

Located locate(int m, const char* s, std::size_t len) {
    int absent = 0;
    return locate(m, hash(m, s, len), s, len, absent);
}

int find_added(const char* s, std::size_t len) {
    // None of the strings indexed before holds s: only the rest of the
    // string area is walked (all of it when the index was given up).
    return walk(strings(), BODY + 1, s, len);
}

Located intern(int m, const char* s, std::size_t len) {
    const unsigned home = hash(m, s, len);
    int absent = 0;
    Located found = locate(m, home, s, len, absent);
    if (found.found()) return found;
    // The same chain again, from its start: its first `absent` blocks do
    // not hold the string.
    unsigned b = home;
    int visited = 0;
    fetch(m, b);
    while (!room_for_string(len, 0)) {
        set_ovfl();
        b = next(m, b);
        ++visited;
        if (b == 0) full_msg(ER_FATAL, state.handles[m].name);
    }
    add_bgstr(s, len);
    return {b, visited < absent ? find_added(s, len) : find_str(s, len)};
}

void full_msg(int severity, const std::string& name) {
    if (severity == ER_FATAL)
        for (const Handle& h : state.handles)
            if (h.bi >= 0 && h.name == name && !h.full_report.empty()) fatal(ER_FATAL, 301, h.full_report);
    ERreport(severity, 301,
             ERformat("EKL file (%s) is %s  Run quorel.", name.c_str(),
                      severity == ER_FATAL ? "FULL!!" : "becoming full."));
    if (severity == ER_FATAL) std::abort();
}

}  // namespace bg

using namespace bg;

void BGinit() {
    Engine& e = engine();
    e.slots = LEXDB_CACHE_SLOTS;
    e.factor = SLOT_FACTOR;
    e.reciprocal = ((std::uint64_t{1} << 32) + LEXDB_CACHE_SLOTS - 1) / LEXDB_CACHE_SLOTS;
    BIon_closeall(take_back_all);
    for (Slot& s : e.cache) {
        s.file = -1;
        s.dirty = 0;
        s.in_place = 0;
        s.placeable = 0;
        s.strings = &no_index();
        s.bytes = &s.own;
    }
    for (Handle& h : e.handles) h = Handle{};
    e.current = &e.cache[0];
    e.walk_start = e.walk_last = 0;
    e.page_file = e.page_mapping = -1;
    e.page_next = 1;
}

int BGcache_slots() { return LEXDB_CACHE_SLOTS; }

void BGcreate(const std::string& name, std::uint32_t size) {
    own_copies();  // the file may be one whose blocks are cached
    auto d = static_cast<std::uint16_t>(size / BG_BLOCK_SIZE - 1);
    auto n = static_cast<std::uint16_t>(static_cast<std::uint16_t>(4 * d) / 5);
    auto ov = static_cast<std::uint16_t>(d - n);
    // Made whole in memory: the name shows the file only once it is complete.
    std::vector<unsigned char> file((std::size_t{d} + 1) * BG_BLOCK_SIZE, 0);
    Block b{};
    set_word(b, 0, 0x0008);
    set_dword(b, 508, n);
    set_dword(b, 504, ov);
    std::memcpy(file.data(), b.data(), BG_BLOCK_SIZE);
    BIcreate(name, file.data(), static_cast<std::uint32_t>(file.size()));
}

int BGopen(const std::string& name, const char* mode) {
    Engine& e = engine();
    int f = BIopen(name, "EKL", mode, BG_BLOCK_SIZE);
    if (BIshared(f)) own_copies();  // the file is open under another name too
    for (int m = 0; m < BG_HANDLES; ++m)
        if (e.handles[m].bi == f) return m;
    int m = 0;
    while (m < BG_HANDLES && e.handles[m].bi >= 0) ++m;
    if (m == BG_HANDLES) internal("BGopen", 304);
    Handle& h = e.handles[m];
    h = Handle{};
    h.name = name;
    h.bi = f;
    fetch(m, 0);
    const Block& b = view();
    std::uint16_t n = word(b, 508), ov = word(b, 504);
    // The signature; and sizes the hash and the chains can work with (a
    // directory that gives no home blocks, or more blocks than the 11 bits of
    // an annotation's block number can reach, is not an EKL file either).
    if (b[0] != 8 || b[1] != 0 || n == 0 || static_cast<unsigned>(n) + ov + 1 > BG_MAX_BLOCKS)
        fatal(ER_FATAL, 305, ERformat("Invalid EKL file: %s", name.c_str()));
    h.mappings = nstr();
    h.n = n;
    h.ov = ov;
    if (const unsigned blocks = static_cast<unsigned>(n) + ov + 1; h.index.size() < blocks)
        grow_index(h, static_cast<std::uint16_t>(blocks - 1));
    return m;
}

void BGclose(int m) {
    Engine& e = engine();
    if (m < 0 || m >= BG_HANDLES || e.handles[m].bi < 0) return;
    // The handle is free before anything is written: a failure reported on
    // the way runs the exit clean-up, whose BGclose of this file then does
    // nothing instead of failing again.
    const int f = e.handles[m].bi;
    const Handle closing = std::move(e.handles[m]);
    e.handles[m] = Handle{};
    for (int i = 0; i < e.slots; ++i) {
        Slot& s = e.cache[i];
        if (s.file != f) continue;
        s.strings = &no_index();
        if (s.in_place) {
            s.in_place = 0;
            if (s.dirty)
                BImark(f, s.block);
            else
                copy_block(const_cast<unsigned char*>(s.bytes->data()), s.own.data());
            s.dirty = 0;
        } else if (s.dirty) {
            s.dirty = 0;
            write_back(s);
        }
        s.file = -1;
        s.bytes = &s.own;
        s.placeable = 0;
    }
    BIclose(f);
}

void BGflush(int m) {
    Engine& e = engine();
    const int f = handle(m, "BGflush").bi;
    // The blocks stay in their slots, only no longer dirty: what is cached,
    // and so what a later fetch evicts, stays as it was.
    for (int i = 0; i < e.slots; ++i) {
        Slot& s = e.cache[i];
        if (s.file != f || !s.dirty) continue;
        if (s.in_place) {
            BImark(f, s.block);
            copy_block(s.own.data(), s.bytes->data());  // what the file now holds
        } else {
            write_back(s);
        }
        s.dirty = 0;
    }
    BIflush(f);
}

void BG_mapnames(BL* list, int m) {
    handle(m, "BG_mapnames");
    fetch(m, 0);
    const Block& b = view();
    const int limit = string_bytes(b);
    std::string spare;
    for (int at = 0; at < limit;) {
        std::size_t len = str_len_at(b, at);
        if (!list || !BLadd(str_at(b, at, len, spare), list)) internal("BG_mapnames", 301);
        at += static_cast<int>(len) + 1;
    }
}

int BGmapnum(int m, const std::string& name) {
    handle(m, "BGmapnum");
    fetch(m, 0);
    return find_str(name.c_str());
}

int BGcreat_m(int m, const std::string& name) {
    Handle& h = handle(m, "BGcreat_m");
    fetch(m, 0);
    const char* s = name.c_str();
    const std::size_t len = std::strlen(s);
    if (find_str(s, len)) internal("BGcreat_m", 301);
    if (nstr() >= BG_MAX_MAPPINGS || !room(static_cast<int>(len) + 1, 0))
        fatal(ER_FATAL, 301,
              ERformat("Directory full in %s: Can't add \"%s\" mapping.", h.name.c_str(), s));
    add_bgstr(s, len);
    h.mappings = nstr();
    return h.mappings;
}

const std::string& BGname(int m) {
    static const std::string none;
    if (m < 0 || m >= BG_HANDLES || engine().handles[m].bi < 0) return none;
    return engine().handles[m].name;
}

int BGmapcount(int m) { return handle(m, "BGmapcount").mappings; }
