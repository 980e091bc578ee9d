// BG's block cache: the direct-mapped slots over the block files, how a
// block is fetched into its slot (read in place in the file's image where it
// may be), changed, put back and evicted, and the walk along a chain.
#include <algorithm>
#include <cstring>
#include <vector>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/internal/block_file_internal.hpp"
#include "lexdb/internal/engine_internal.hpp"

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

// A block just read whose lengths cannot both be true: corrected, with its
// notice; the block is written back corrected.
void repair(const Handle& h) {
    fix_lengths(cur());
    engine().current->strings->valid = false;
    mark_dirty();
    ERreport(ER_NOTICE, 302,
             ERformat("Warning: Data error in %s (EKL file) corrected.", h.name.c_str()));
}

}  // namespace

// Recount the strings when their length alone is impossible, then keep as
// many entries as fit beside them.
void fix_lengths(Block& b) {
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
}

namespace {

// A block copy in plain vector moves (a string move has a start-up cost
// that matters at this size).
void copy_block(unsigned char* to, const unsigned char* from) {
#if LEX_SIMD && defined(__SSE2__)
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


}  // namespace

// Makes room in the handle's table of string indexes for block b; the
// slots holding the file's blocks follow their indexes.
void grow_index(Handle& h, std::uint16_t b) {
    auto& index = h.index;
    index.resize(std::max<std::size_t>(b + 1u, 2 * index.size()));
    for (Slot& s : state.cache)
        if (s.file == h.bi) s.strings = &index[s.block];
}

// Before the first change of a block read in place.
void own_copy(Slot& slot) {
    copy_block(slot.own.data(), slot.bytes->data());
    if (slot.placeable) {
        slot.state = SlotState::in_place;
    } else {
        slot.bytes = &slot.own;
        slot.state = SlotState::own;
    }
    check_slot(slot);
}

#ifndef NDEBUG
void check_slot(const Slot& s) {
    bool ok = false;
    switch (s.state) {
    case SlotState::empty:
        ok = s.file == -1 && s.bytes == &s.own && !s.dirty && !s.placeable;
        break;
    case SlotState::own:
        ok = s.file >= 0 && s.bytes == &s.own && !s.placeable;
        break;
    case SlotState::reading:
        ok = s.file >= 0 && s.bytes != &s.own && !s.dirty;
        break;
    case SlotState::in_place:
        ok = s.file >= 0 && s.bytes != &s.own && s.placeable;
        break;
    }
    if (!ok) internal("BG.slot", 301);
}
#endif

namespace {

// A slot whose block was changed in place changes its own copy instead: the
// image gets back the bytes it had, and the slot keeps the changed ones, to
// be written when it is evicted.
void take_back(Slot& s) {
    Block changed;
    copy_block(changed.data(), s.bytes->data());
    copy_block(s.bytes->data(), s.own.data());
    copy_block(s.own.data(), changed.data());
    s.bytes = &s.own;
    s.state = SlotState::own;
    s.placeable = 0;
    check_slot(s);
}

}  // namespace

// Every slot takes its own copy of what it reads in place: before the image
// it reads is shared with another entry or emptied.
void own_copies() {
    for (Slot& s : state.cache) {
        if (s.state == SlotState::in_place) {
            take_back(s);
        } else if (s.state == SlotState::reading) {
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
        if (s.state == SlotState::in_place) take_back(s);
        s.placeable = 0;
    }
}

}  // namespace

StrIndex& no_index() {
    static StrIndex none;
    return none;
}

void internal(const char* who, int code) { ERfatal(ER_INTERNAL, code, who); }

Handle& handle(int m, const char* who) {
    if (m < 0 || m >= BG_HANDLES || state.handles[m].bi < 0) internal(who, 304);
    return state.handles[m];
}

// Puts a changed block back into the block file, after which the slot is
// clean.  A block changed in place is there already: the image only learns
// that it changed, and with `keep` the slot's `own` takes what the file now
// holds, as the slot stays.  A file opened "r" keeps a change in memory only
// (a repair then holds for the run, the file stays as it was).
void put_back(Slot& s, bool keep) {
    if (!s.dirty) return;
    s.dirty = 0;
    if (s.state == SlotState::in_place) {
        BImark(s.file, s.block);
        if (keep) copy_block(s.own.data(), s.bytes->data());
    } else if (!BIpoke(s.own.data(), s.file, s.block)) {
        if (BIread_only(s.file))
            BIkeep(s.own.data(), s.file, s.block);
        else
            BIwrite(s.own.data(), s.file, s.block);
    }
}

// Puts the slot's block back and leaves the slot empty.  A block taken to
// change in place and left as it was gets its bytes back.
void empty_slot(Slot& s) {
    if (s.state == SlotState::in_place && !s.dirty) copy_block(s.bytes->data(), s.own.data());
    put_back(s, false);
    s.file = -1;
    s.strings = &no_index();
    s.bytes = &s.own;
    s.state = SlotState::empty;
    s.placeable = 0;
}

void drop_slot(Slot& s) {
    if (s.state == SlotState::in_place) copy_block(s.bytes->data(), s.own.data());
    s.dirty = 0;
    s.file = -1;
    s.strings = &no_index();
    s.bytes = &s.own;
    s.state = SlotState::empty;
    s.placeable = 0;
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
    unsigned char* bytes = look.bytes;
    if (bytes)
        for (int i = 0; i < BG_BLOCK_SIZE; i += 64) __builtin_prefetch(bytes + i);
    if (b < h.index.size()) {
        __builtin_prefetch(&h.index[b]);
        __builtin_prefetch(reinterpret_cast<const char*>(&h.index[b]) + 64);
    }
    empty_slot(slot);  // the slot holds no block until the read is done
    if (bytes && !look.shared) {
        slot.bytes = reinterpret_cast<Block*>(bytes);
        slot.placeable = look.in_place ? 1 : 0;
        slot.state = SlotState::reading;
    } else {
        if (bytes)
            copy_block(slot.own.data(), bytes);
        else
            BIread(slot.own.data(), h.bi, b);
        slot.state = SlotState::own;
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
    check_slot(slot);
    if (entry_bytes(*slot.bytes) + string_bytes(*slot.bytes) > BODY) repair(h);
}

unsigned next(int m, unsigned block) {
    const Handle& h = state.handles[m];
    auto b = static_cast<std::uint16_t>(block);
    fetch(m, b);
    if (!overflowed(view()) || h.ov == 0) return 0;
    // A walk begins at a home block, or at an overflow block other than the
    // one it came to last; it ends when it comes back round to the first
    // block it went on to.
    const bool begins = b <= h.n || b != state.walk_last;
    unsigned first = begins ? 0 : state.walk_start;
    const auto n = static_cast<std::uint16_t>(next_in_chain(b, h.n, h.ov, first));
    if (begins) state.walk_start = n;
    if (n != 0) {
        state.walk_last = n;
        fetch(m, n);
    }
    return n;
}

void init_cache() {
    Engine& e = engine();
    e.slots = LEXDB_CACHE_SLOTS;
    e.factor = SLOT_FACTOR;
    e.reciprocal = ((std::uint64_t{1} << 32) + LEXDB_CACHE_SLOTS - 1) / LEXDB_CACHE_SLOTS;
    BIon_closeall(take_back_all);
    for (Slot& s : e.cache) {
        s.file = -1;
        s.dirty = 0;
        s.state = SlotState::empty;
        s.placeable = 0;
        s.strings = &no_index();
        s.bytes = &s.own;
    }
    e.current = &e.cache[0];
    e.walk_start = e.walk_last = 0;
}

}  // namespace bg

int BGcache_slots() { return LEXDB_CACHE_SLOTS; }
