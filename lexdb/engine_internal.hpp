// The private part of BG shared by its sources (ekl_file.cpp, records.cpp,
// flags_sets.cpp, capacity.cpp): the engine state, the block layout and the
// private primitives of BG (fetch, next, hash, ...).
// Programs include the public headers only; the tests use this one to check
// the format and the chains directly.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lexdb/ekl_file.hpp"

namespace bg {

constexpr int BODY = 508;         // bytes of a block after the two header words
constexpr int FIRST_SLOT = 126;   // entry slot of a block's oldest entry
constexpr int MAX_STRINGS = 127;  // string indexes are 7 bits
constexpr int MAX_SLOTS = 56;     // the largest cache of any build

// Block layout, little-endian: word 0 entry-area bytes (bits 0-11) and the
// overflow flag (bit 15); word 1 string-area bytes (bits 0-11); the body
// from byte 4: strings upwards from body offset 0, 4-byte entries downwards
// from slot 126 (block bytes 508-511).
using Block = std::array<unsigned char, BG_BLOCK_SIZE>;

inline std::uint16_t word(const Block& b, int at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void set_word(Block& b, int at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline int entry_bytes(const Block& b) { return word(b, 0) & 0x0FFF; }
inline int string_bytes(const Block& b) { return word(b, 2) & 0x0FFF; }
inline bool overflowed(const Block& b) { return (word(b, 0) & 0x8000) != 0; }
inline void set_entry_bytes(Block& b, int n) {
    set_word(b, 0, static_cast<std::uint16_t>((word(b, 0) & 0xF000) | (n & 0x0FFF)));
}
inline void set_string_bytes(Block& b, int n) {
    set_word(b, 2, static_cast<std::uint16_t>((word(b, 2) & 0xF000) | (n & 0x0FFF)));
}
inline const char* body(const Block& b) { return reinterpret_cast<const char*>(b.data() + 4); }
// Block offset of entry slot k (0..126).
inline int slot_offset(int k) { return 4 + 4 * k; }
// The lowest slot in use: entries occupy slots 126 down to this one.
inline int lowest_slot(const Block& b) { return FIRST_SLOT + 1 - entry_bytes(b) / 4; }

// One pair entry, unpacked.
struct Entry {
    std::uint16_t a, b;  // left unset: arrays of them are filled before use
    int mapping() const { return a & 0xF; }
    int ann_block() const { return (a >> 4) & 0x7FF; }
    int automatic() const { return a >> 15; }
    int aged() const { return (b >> 1) & 1; }
    int base_index() const { return (b >> 2) & 0x7F; }
    int ann_index() const { return (b >> 9) & 0x7F; }
};
inline Entry entry_at(const Block& blk, int slot) {
    return Entry{word(blk, slot_offset(slot)), word(blk, slot_offset(slot) + 2)};
}
inline void put_entry(Block& blk, int slot, Entry e) {
    set_word(blk, slot_offset(slot), e.a);
    set_word(blk, slot_offset(slot) + 2, e.b);
}

// Where the strings of a block start and how long they are, built in one
// pass the first time a lookup needs it and kept up to date as strings are
// added.  The several lookups of one addition then compare keys instead of
// each walking the string area.  Each open file keeps one per block, so that
// a block read again after its slot was taken by another still has its
// index; the index of a block whose last string runs past its string area
// (a damaged block) lasts only while the block stays in its slot, as that
// string changes with the entries beside it.  All of it lies beneath the
// cache and changes nothing a program can see.
struct StrIndex {
    bool valid = false;
    std::int16_t end = 0;    // body offset where the walk stopped: the next string
    std::int16_t count = 0;  // strings in the string area (a damaged block may
                             // hold more than 127; only the first 127 can be named)
    // Entry k < 127: the body offset of string k (bits 0-8) and seven bits of
    // its tag (bits 9-15), so that a lookup compares eight strings at a time
    // before it compares any bytes; entry 127: the offset of string 128.  A
    // string ends one byte before the next one starts (or before `end`).
    alignas(16) std::array<std::uint16_t, MAX_STRINGS + 1> at;
};

// The tag of a string of `len` bytes starting with `first`, ending with
// `last` (both 0 for an empty string).
inline std::uint8_t str_tag(std::size_t len, unsigned char first, unsigned char last) {
    const std::uint32_t v = static_cast<std::uint32_t>(len) * 0x9Du + first * 0x3Bu + last * 0xC5u;
    return static_cast<std::uint8_t>(v ^ (v >> 8));
}

// The index of no block, for slots that hold none.
StrIndex& no_index();

// A slot reads a clean block in place in the file's image in memory.  On
// the first change it either goes on changing it there, keeping the bytes
// as they were in `own` (so that evicting it costs nothing), or, when
// another entry shares the image or the image may not be written, takes its
// own copy and changes that.
struct Slot {
    Block own{};
    const Block* bytes = &own;  // the block held: `own` or the image's bytes
    std::int16_t file = -1;  // block-file index; -1: empty
    std::uint16_t block = 0;
    std::uint8_t dirty = 0;
    std::uint8_t in_place = 0;  // changed in the image; `own` holds the bytes before
    std::uint8_t placeable = 0; // read in place from an image it may change
    StrIndex* strings = &no_index();  // the index of the block held
};

// Statistics of one group of blocks.
struct Stats {
    std::uint32_t string_bytes = 0;
    std::uint32_t entry_bytes = 0;
    std::uint32_t strings = 0;
    std::uint16_t overflowed = 0;
    std::uint16_t fullest = 4;
};

struct Handle {
    std::string name;
    int bi = -1;  // block-file index; -1: free
    int mappings = 0;
    std::uint16_t n = 0, ov = 0;
    // hash's remainder by n as multiplications: 2^64 / n rounded up, for
    // the n it was made for.
    std::uint64_t n_reciprocal = 0;
    std::uint16_t reciprocal_of = 0;
    Stats home, over;
    bool stats_valid = false;
    std::uint16_t additions = 0;
    std::vector<StrIndex> index;  // by block number
    std::uint32_t version = 0;    // of the block file when the indexes were made
    // Set by BGfull_report: no fullness warnings, and this report when full.
    std::string full_report;
};

// The engine's whole state, process-wide.
struct Engine {
    std::array<Slot, MAX_SLOTS> cache;
    int slots = MAX_SLOTS;  // slots in use in this build
    // The slot function (factor m + b) mod slots, with the division done as
    // a multiplication by `reciprocal` (2^32 / slots, rounded up).
    unsigned factor = 25;
    std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + MAX_SLOTS - 1) / MAX_SLOTS;
    Slot* current = &cache[0];
    std::array<Handle, BG_HANDLES> handles;
    std::uint16_t walk_start = 0, walk_last = 0;
    // Paging state of BGbases.
    int page_file = -1, page_mapping = -1;
    std::uint16_t page_next = 1;
};
extern Engine engine_state;
inline Engine& engine() { return engine_state; }

// The handle m, which must be in use (internal error naming the caller).
Handle& handle(int m, const char* who);

// The current block, to read; and to change (in place, or the slot's own
// copy).
inline const Block& view() { return *engine().current->bytes; }
void own_copy(Slot& slot);
void own_copies();
inline Block& cur() {
    Slot& slot = *engine().current;
    if (slot.bytes != &slot.own && !slot.in_place) own_copy(slot);
    return *const_cast<Block*>(slot.bytes);
}
inline void mark_dirty() { engine().current->dirty = 1; }

// The slot function of this build.
int slot_of(int m, unsigned block);
inline int slot_index(const Engine& e, int m, std::uint16_t block) {
    const auto v = static_cast<std::uint16_t>(e.factor * static_cast<unsigned>(m) + block);
    const auto q = static_cast<unsigned>((v * e.reciprocal) >> 32);
    return static_cast<int>(v - q * static_cast<unsigned>(e.slots));
}

// Makes block `block` of file m the current block, reading it into its slot
// unless the slot holds it already.
void fetch_miss(int m, std::uint16_t block);
inline void fetch(int m, unsigned block) {
    Engine& e = engine();
    const auto b = static_cast<std::uint16_t>(block);
    Slot& slot = e.cache[static_cast<std::size_t>(slot_index(e, m, b))];
    e.current = &slot;
    if (slot.file != e.handles[static_cast<std::size_t>(m)].bi || slot.block != b) fetch_miss(m, b);
}
unsigned next(int m, unsigned block);
// Strings are taken up to their first zero byte, as the file stores them.
unsigned hash(int m, const char* s, std::size_t len);
inline unsigned hash(int m, const char* s) { return hash(m, s, std::strlen(s)); }

// String-area walks of the current block.
int find_str(const char* s, std::size_t len);
inline int find_str(const char* s) { return find_str(s, std::strlen(s)); }
int nstr();
// String i (1-based) of the current block, as its body offset and length;
// false when the string area has fewer strings.
bool nth_str(int i, int& at, std::size_t& len);
// The length of the string at body offset `at`: up to its zero byte, or to
// the end of the body when it has none there; the next string starts at
// at + len + 1.
inline std::size_t str_len_at(const Block& b, int at) {
    const unsigned char* p = b.data() + 4 + at;
    const unsigned char* end = b.data() + 4 + BODY;
    const unsigned char* q = p;
    // Eight bytes at a time while they lie inside the body.
    while (end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        if ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) break;
        q += 8;
    }
    while (q < end && *q) ++q;
    return static_cast<std::size_t>(q - p);
}
// The string at body offset `at` zero-terminated: in place, or copied into
// `spare` when it runs to the end of the body without its zero byte (a
// damaged block).
inline const char* str_at(const Block& b, int at, std::size_t len, std::string& spare) {
    if (at + static_cast<int>(len) < BODY) return body(b) + at;
    spare.assign(body(b) + at, len);
    return spare.c_str();
}
// Room in the current block for that many more string bytes and entries.
bool room(int string_bytes, int entries);
// Room for one more string (of len bytes) and that many entries: bytes and a
// free string index.
bool room_for_string(std::size_t len, int entries);
void add_bgstr(const char* s, std::size_t len);
void set_ovfl();

struct Located {
    unsigned block = 0;
    int index = 0;
    bool found() const { return block != 0; }
};
Located locate(int m, const char* s, std::size_t len);
// locate from the home block `home` (the string's hash), counting in
// `absent` the blocks of the chain found not to hold the string: they come
// first in any walk of the same chain, which may take their answer as known.
Located locate(int m, unsigned home, const char* s, std::size_t len, int& absent);
Located intern(int m, const char* s, std::size_t len);
// The number of the string just added to the current block by add_bgstr,
// when the block was found not to hold it before.
int find_added(const char* s, std::size_t len);
inline Located locate(int m, const char* s) { return locate(m, s, std::strlen(s)); }
inline Located intern(int m, const char* s) { return intern(m, s, std::strlen(s)); }

// "EKL file (%s) is %s  Run quorel.", "FULL!!" at 199 (which ends the
// program), otherwise "becoming full.".
void full_msg(int severity, const std::string& name);
void fullness(int m);

// Removes the entry in a slot of the current block; with a name, reports
// the data-error warning.
void del_entry(int slot, const char* name);

struct Found {
    unsigned block = 0;
    int slot = 0;
    bool found() const { return block != 0; }
};
// The first entry of (mapping, base, annotation) along the base form's
// chain; any annotation when it is null.  The block found is current.
Found find_entry(int m, int mapping, const char* base, const char* annotation);

// Reports that end the program (ERreport does not return from them).
[[noreturn]] void fatal(int severity, int code, const std::string& message);
[[noreturn]] void internal(const char* who, int code);

}  // namespace bg
