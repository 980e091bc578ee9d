// The private part of BG shared by its sources (block_cache.cpp,
// string_index.cpp, ekl_file.cpp, records.cpp, flags_sets.cpp,
// capacity.cpp): the engine state, the cache slots and the private
// primitives of BG (fetch, next, hash, ...); the block layout is in
// block_format.hpp.
// Programs include the public headers only; the tests use this one to check
// the format and the chains directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lexdb/internal/block_format.hpp"
#include "lexdb/ekl_file.hpp"

namespace bg {

constexpr int MAX_SLOTS = 56;     // the largest cache of any build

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

// An allocator of zeroed memory for tables by block number whose elements
// start as all-zero bytes: the memory comes from calloc, which takes large
// tables straight from the system as pages that cost nothing until touched,
// and an element is left as calloc gave it instead of being cleared again.
// A file of 2047 blocks then pays only for the blocks the cache meets.
template <class T>
struct ZeroedAllocator {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // A value-initialised element: the zero bytes are there already.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

// The tag of a string of `len` bytes starting with `first`, ending with
// `last` (both 0 for an empty string).
inline std::uint8_t str_tag(std::size_t len, unsigned char first, unsigned char last) {
    const std::uint32_t v = static_cast<std::uint32_t>(len) * 0x9Du + first * 0x3Bu + last * 0xC5u;
    return static_cast<std::uint8_t>(v ^ (v >> 8));
}

// The index of no block, for slots that hold none.
StrIndex& no_index();

// A slot of the cache holds one block of one file, in one of these states:
//
//   empty     no block (file -1); `bytes` is `own`.
//   own       the block is in `own`: read there, or copied there before a
//             change; `dirty` once it differs from the file.
//   reading   `bytes` points at the block in the file's image in memory, read
//             in place and unchanged; `placeable` when the image may take the
//             slot's changes itself.
//   in_place  a placeable block being changed in the image; `own` keeps the
//             bytes it had, so that a block taken to change and then left as
//             it was goes back unchanged, and `dirty` says that it changed.
//
// A first change moves reading to in_place when placeable, else to own
// (another entry shares the image, or it may not be written); evicting or
// closing puts a dirty block back (one path, put_back) and leaves the slot
// empty.
enum class SlotState : std::uint8_t { empty, own, reading, in_place };

struct Slot {
    Block own{};
    Block* bytes = &own;  // the block held: `own` or the image's bytes
    std::int16_t file = -1;  // block-file index; -1: empty
    std::uint16_t block = 0;
    SlotState state = SlotState::empty;
    std::uint8_t dirty = 0;
    std::uint8_t placeable = 0;
    StrIndex* strings = &no_index();  // the index of the block held
};

// Checks (in debug builds) that the slot's fields agree with its state.
#ifdef NDEBUG
inline void check_slot(const Slot&) {}
#else
void check_slot(const Slot& s);
#endif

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
    // By block number; all-zero bytes are an index not made yet.
    std::vector<StrIndex, ZeroedAllocator<StrIndex>> index;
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
// Empties every slot and sets the slot function of this build (BGinit).
void init_cache();
// Makes room in the handle's table of string indexes for block b.
void grow_index(Handle& h, std::uint16_t b);
// Puts a changed block back into the block file, after which the slot is
// clean; with `keep` the block stays in its slot.
void put_back(Slot& s, bool keep);
// Puts the slot's block back and leaves the slot empty.
void empty_slot(Slot& s);
// Leaves the slot empty without putting its block back: a block changed in
// place gets back the bytes it had.
void drop_slot(Slot& s);

inline const Block& view() { return *engine().current->bytes; }
void own_copy(Slot& slot);
void own_copies();
inline Block& cur() {
    Slot& slot = *engine().current;
    if (slot.state == SlotState::reading) own_copy(slot);
    return *slot.bytes;
}
inline void mark_dirty() { engine().current->dirty = 1; }

// The slot function of this build.
int slot_of(int m, unsigned block);
inline int slot_index(const Engine& e, int m, std::uint16_t block) {
    const auto v = static_cast<std::uint16_t>(e.factor * static_cast<unsigned>(m) + block);
    const auto q = static_cast<unsigned>((v * e.reciprocal) >> 32);
    return static_cast<int>(v - q * static_cast<unsigned>(e.slots));
}

// A block whose two lengths add up to more than its body, and the repair
// that makes them consistent (without a word: a block read into the cache
// is repaired with its notice).
inline bool lengths_wrong(const Block& b) { return entry_bytes(b) + string_bytes(b) > BODY; }
void fix_lengths(Block& b);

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
// The same for a file of n home blocks without a handle: home_hash, in
// lexdb/internal/file_hash.hpp.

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
void add_bgstr(const char* s, std::size_t len);
// The number of the string just added to the current block by add_bgstr,
// when the block was searched whole before and did not hold it.
int find_added(const char* s, std::size_t len);
// add_bgstr and find_added in one, for a block searched whole before: the
// string's number in the current block.
int add_new_str(const char* s, std::size_t len);
void set_ovfl();

struct Located {
    unsigned block = 0;
    int index = 0;
    bool found() const { return block != 0; }
};
// The first block of the string's chain that holds it, and its number
// there; none when no block does.  The block found is current.
Located locate(int m, const char* s, std::size_t len);
// The block of the string's chain that takes `entries` more entries for it,
// made current, the string added there when it is new to that block; by
// the rule of placement.hpp, in one walk of the chain.  "FULL!!" ends the
// program when no block is left.
Located place(int m, const char* s, std::size_t len, int entries);
// The string's block and number, the string added first where it is new.
Located intern(int m, const char* s, std::size_t len);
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

// An internal error naming the routine that found it; ends the program.
[[noreturn]] void internal(const char* who, int code);

}  // namespace bg
