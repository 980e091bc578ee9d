// The EKL block formats, in one place: where each field of a 512-byte
// block lies, its size and its bits.  Every number is little-endian.
//
//   every block                  offset  size  bits
//     entry-area bytes               0     2   0-11
//     overflow flag                  0     2   15      the chain goes on
//     string-area bytes              2     2   0-11
//     body                           4   508           strings upwards from
//                                                      body offset 0, zero-
//                                                      terminated; 4-byte
//                                                      entries downwards from
//                                                      slot 126 (bytes 508-511)
//
//   block 0, the directory       offset  size
//     signature                      0     2           8: the two entries below
//     mapping names                  4                 the strings of the body;
//                                                      name k is mapping k
//     overflow blocks (ov)         504     4           (entry slot 125)
//     home blocks (n)              508     4           (entry slot 126)
//
//   pair entry (words a, b)      word  bits
//     mapping                        a    0-3
//     annotation's block             a    4-14
//     automatic                      a    15
//     (unused, 0)                    b    0
//     aged                           b    1
//     base form's string number      b    2-8         1-based, in this block
//     annotation's string number     b    9-15        in the annotation's block
//
// Blocks 1..n are home blocks, n+1..n+ov overflow blocks.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lexdb/ekl_file.hpp"

namespace bg {

// Every block.
constexpr int ENTRY_BYTES_AT = 0;
constexpr int STRING_BYTES_AT = 2;
constexpr std::uint16_t AREA_BYTES = 0x0FFF;  // bits of either length word
constexpr std::uint16_t OVERFLOW_BIT = 0x8000;
constexpr int BODY_AT = 4;
constexpr int BODY = 508;         // bytes of a block after the two header words
constexpr int FIRST_SLOT = 126;   // entry slot of a block's oldest entry
constexpr int MAX_STRINGS = 127;  // string numbers are 7 bits

// Block 0.
constexpr std::uint16_t DIRECTORY_SIGNATURE = 8;
constexpr int OVERFLOW_BLOCKS_AT = 504;
constexpr int HOME_BLOCKS_AT = 508;

// Pair entries.
constexpr std::uint16_t MAPPING_BITS = 0x000F;      // word a
constexpr int ANN_BLOCK_SHIFT = 4;                  // word a
constexpr std::uint16_t ANN_BLOCK_BITS = 0x07FF;    // after the shift
constexpr std::uint16_t AUTOMATIC_BIT = 0x8000;     // word a
constexpr std::uint16_t AGED_BIT = 0x0002;          // word b
constexpr int BASE_INDEX_SHIFT = 2;                 // word b
constexpr int ANN_INDEX_SHIFT = 9;                  // word b
constexpr std::uint16_t INDEX_BITS = 0x007F;        // either string number, after its shift
// An entry read as one 32-bit word (a, then b), and its fields as bits of
// that word, for whoever builds or matches entries a field at a time.
constexpr std::uint32_t mapping_bits(int mapping) { return static_cast<std::uint32_t>(mapping) & MAPPING_BITS; }
constexpr std::uint32_t annotation_bits(unsigned block, int index) {
    return (block & ANN_BLOCK_BITS) << ANN_BLOCK_SHIFT |
           (static_cast<std::uint32_t>(index) & INDEX_BITS) << (16 + ANN_INDEX_SHIFT);
}
constexpr std::uint32_t base_bits(int index) {
    return (static_cast<std::uint32_t>(index) & INDEX_BITS) << (16 + BASE_INDEX_SHIFT);
}
constexpr std::uint32_t flag_bits(int automatic, int aged) {
    return (automatic ? std::uint32_t{AUTOMATIC_BIT} : 0u) | (aged ? std::uint32_t{AGED_BIT} << 16 : 0u);
}
// The bits that name an entry's record, mapping and base form.
constexpr std::uint32_t RECORD_BITS = mapping_bits(MAPPING_BITS) | base_bits(INDEX_BITS);
constexpr std::uint32_t record_word(int mapping, int base_index) {
    return mapping_bits(mapping) | base_bits(base_index);
}

using Block = std::array<unsigned char, BG_BLOCK_SIZE>;

inline std::uint16_t word(const Block& b, int at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t v;
        std::memcpy(&v, b.data() + at, sizeof v);
        return v;
    } else {
        return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
    }
}
inline void set_word(Block& b, int at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b.data() + at, &v, sizeof v);
    } else {
        b[at] = static_cast<unsigned char>(v & 0xFF);
        b[at + 1] = static_cast<unsigned char>(v >> 8);
    }
}
inline int entry_bytes(const Block& b) { return word(b, ENTRY_BYTES_AT) & AREA_BYTES; }
inline int string_bytes(const Block& b) { return word(b, STRING_BYTES_AT) & AREA_BYTES; }
inline bool overflowed(const Block& b) { return (word(b, ENTRY_BYTES_AT) & OVERFLOW_BIT) != 0; }
inline void set_entry_bytes(Block& b, int n) {
    set_word(b, ENTRY_BYTES_AT,
             static_cast<std::uint16_t>((word(b, ENTRY_BYTES_AT) & ~AREA_BYTES) | (n & AREA_BYTES)));
}
inline void set_string_bytes(Block& b, int n) {
    set_word(b, STRING_BYTES_AT,
             static_cast<std::uint16_t>((word(b, STRING_BYTES_AT) & ~AREA_BYTES) | (n & AREA_BYTES)));
}
inline const char* body(const Block& b) { return reinterpret_cast<const char*>(b.data() + BODY_AT); }
// Block offset of entry slot k (0..126).
inline int slot_offset(int k) { return BODY_AT + 4 * k; }
// The lowest slot in use: entries occupy slots 126 down to this one.
inline int lowest_slot(const Block& b) { return FIRST_SLOT + 1 - entry_bytes(b) / 4; }
// The slot a block's next entry goes to, after the `entry_bytes` in use:
// entries keep the order they were added in, the oldest in slot 126.
inline int new_entry_slot(int entry_bytes) { return FIRST_SLOT - entry_bytes / 4; }

// Room in a block whose areas hold `string_bytes` and `entry_bytes` for
// `more` string bytes and `entries` entries more: the two areas may not meet.
inline bool room_in(int string_bytes, int entry_bytes, int more, int entries) {
    return entries * 4 + string_bytes + entry_bytes + more <= BODY;
}

// Appends s (len bytes, no zero byte among them) to a string area of
// `string_bytes` bytes, which has room for it: the string goes after the
// last one, zero-terminated, and is numbered after them.  Returns the
// area's new length.  Short strings are copied without a library call.
inline int append_string(Block& b, int string_bytes, const char* s, std::size_t len) {
    unsigned char* to = b.data() + BODY_AT + string_bytes;
    if (len >= 8 && len <= 16) {
        std::uint64_t w0, w1;
        std::memcpy(&w0, s, 8);
        std::memcpy(&w1, s + len - 8, 8);
        std::memcpy(to, &w0, 8);
        std::memcpy(to + len - 8, &w1, 8);
    } else if (len >= 4 && len < 8) {
        std::uint32_t w0, w1;
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + len - 4, 4);
        std::memcpy(to, &w0, 4);
        std::memcpy(to + len - 4, &w1, 4);
    } else {
        std::memcpy(to, s, len);
    }
    to[len] = 0;
    return string_bytes + static_cast<int>(len) + 1;
}

// Chains.  A home block whose overflow flag is set goes on at its first
// overflow block, n + 1 + h % ov; an overflow block at the next one,
// wrapping round from the last to the first, until the chain comes back to
// its first overflow block.  The block after b (whose flag is set) in a file
// of n home and ov overflow blocks, or 0 at the chain's end; `first` keeps
// the chain's first overflow block, set when b is its home block.
inline unsigned first_overflow(unsigned home, unsigned n, unsigned ov) { return n + 1 + home % ov; }
inline unsigned next_in_chain(unsigned b, unsigned n, unsigned ov, unsigned& first) {
    if (ov == 0) return 0;
    if (b <= n) return first = first_overflow(b, n, ov);
    const unsigned next = n + 1 + (b - n) % ov;
    return next == first ? 0 : next;
}

// One pair entry, unpacked.
struct Entry {
    std::uint16_t a, b;  // left unset: arrays of them are filled before use
    int mapping() const { return a & MAPPING_BITS; }
    int ann_block() const { return (a >> ANN_BLOCK_SHIFT) & ANN_BLOCK_BITS; }
    int automatic() const { return (a & AUTOMATIC_BIT) != 0; }
    int aged() const { return (b & AGED_BIT) != 0; }
    int base_index() const { return (b >> BASE_INDEX_SHIFT) & INDEX_BITS; }
    int ann_index() const { return (b >> ANN_INDEX_SHIFT) & INDEX_BITS; }
};
inline Entry make_entry(int mapping, int base_index, int ann_block, int ann_index, int automatic,
                        int aged) {
    const std::uint32_t w = mapping_bits(mapping) | base_bits(base_index) |
                            annotation_bits(static_cast<unsigned>(ann_block), ann_index) | flag_bits(automatic, aged);
    return Entry{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(w >> 16)};
}
inline Entry entry_at(const Block& blk, int slot) {
    return Entry{word(blk, slot_offset(slot)), word(blk, slot_offset(slot) + 2)};
}
inline void put_entry(Block& blk, int slot, Entry e) {
    set_word(blk, slot_offset(slot), e.a);
    set_word(blk, slot_offset(slot) + 2, e.b);
}

}  // namespace bg
