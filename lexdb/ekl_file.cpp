// BG: the EKL file format, the block cache, handles and the directory of
// mappings (Part 2.2), and the string primitives the other BG sources build on.
#include <cstdio>
#include <cstdlib>

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/engine_internal.hpp"

#ifndef LEXDB_CACHE_SLOTS
#define LEXDB_CACHE_SLOTS 56
#endif

static_assert(LEXDB_CACHE_SLOTS == 56 || LEXDB_CACHE_SLOTS == 40,
              "the engine is built with 56 slots, or 40 for kelvor and sarvel");

namespace bg {

namespace {

Engine state;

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
    mark_dirty();
    ERreport(ER_NOTICE, 302,
             ERformat("Warning: Data error in %s (EKL file) corrected.", h.name.c_str()));
}

}  // namespace

Engine& engine() { return state; }

void fatal(int severity, int code, const std::string& message) {
    ERreport(severity, code, message);
    std::abort();  // a fatal report does not return
}

void internal(const char* who, int code) { fatal(ER_INTERNAL, code, who); }

Handle& handle(int m, const char* who) {
    if (m < 0 || m >= BG_HANDLES || state.handles[m].bi < 0) internal(who, 304);
    return state.handles[m];
}

int slot_of(int m, unsigned block) {
    auto v = static_cast<std::uint16_t>(SLOT_FACTOR * static_cast<unsigned>(m) + block);
    return v % LEXDB_CACHE_SLOTS;
}

void fetch(int m, unsigned block) {
    const Handle& h = state.handles[m];
    auto b = static_cast<std::uint16_t>(block);
    Slot& slot = state.cache[slot_of(m, b)];
    state.current = &slot;
    if (slot.file == h.bi && slot.block == b) return;
    if (slot.dirty) {
        BIwrite(slot.data.data(), slot.file, slot.block);
        slot.dirty = 0;
    }
    slot.file = -1;  // the image is not that block any more until the read is done
    BIread(slot.data.data(), h.bi, b);
    slot.file = static_cast<std::int16_t>(h.bi);
    slot.block = b;
    if (entry_bytes(slot.data) + string_bytes(slot.data) > BODY) repair(h);
}

unsigned next(int m, unsigned block) {
    const Handle& h = state.handles[m];
    auto b = static_cast<std::uint16_t>(block);
    fetch(m, b);
    if (!overflowed(cur()) || h.ov == 0) return 0;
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

unsigned hash(int m, const char* s, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < len; ++i) {
        int v = static_cast<signed char>(s[i]);
        sum += static_cast<std::uint32_t>(v * v);
    }
    return (sum >> 3) % state.handles[m].n + 1;
}

int find_str(const char* s, std::size_t len) {
    const Block& b = cur();
    const int limit = string_bytes(b);
    const char* area = body(b);
    int index = 1;
    for (int at = 0; at < limit; ++index) {
        std::size_t n = str_len_at(b, at);
        if (n == len && std::memcmp(area + at, s, len) == 0) return index;
        at += static_cast<int>(n) + 1;
    }
    return 0;
}

int nstr() {
    const Block& b = cur();
    const int limit = string_bytes(b);
    int count = 0;
    for (int at = 0; at < limit; ++count) at += static_cast<int>(str_len_at(b, at)) + 1;
    return count;
}

bool nth_str(const Block& b, int i, int& at, std::size_t& len) {
    const int limit = string_bytes(b);
    at = 0;
    for (int k = 1; at < limit; ++k) {
        len = str_len_at(b, at);
        if (k == i) return true;
        at += static_cast<int>(len) + 1;
    }
    return false;
}

bool room(int string_bytes_more, int entries) {
    const Block& b = cur();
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
    set_string_bytes(b, at + static_cast<int>(len) + 1);
    mark_dirty();
}

void set_ovfl() {
    Block& b = cur();
    set_word(b, 0, static_cast<std::uint16_t>(word(b, 0) | 0x8000));
    mark_dirty();
}

Located locate(int m, const char* s) {
    const std::size_t len = std::strlen(s);
    unsigned b = hash(m, s, len);
    fetch(m, b);
    while (true) {
        if (int i = find_str(s, len)) return {b, i};
        b = overflowed(cur()) ? next(m, b) : 0;
        if (b == 0) return {};
    }
}

Located intern(int m, const char* s) {
    Located found = locate(m, s);
    if (found.found()) return found;
    const std::size_t len = std::strlen(s);
    unsigned b = hash(m, s, len);
    fetch(m, b);
    while (!room_for_string(len, 0)) {
        set_ovfl();
        b = next(m, b);
        if (b == 0) full_msg(ER_FATAL, state.handles[m].name);
    }
    add_bgstr(s, len);
    return {b, find_str(s, len)};
}

void full_msg(int severity, const std::string& name) {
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
    for (Slot& s : e.cache) {
        s.file = -1;
        s.dirty = 0;
    }
    for (Handle& h : e.handles) h = Handle{};
    e.current = &e.cache[0];
    e.walk_start = e.walk_last = 0;
    e.page_file = e.page_mapping = -1;
    e.page_next = 1;
}

int BGcache_slots() { return LEXDB_CACHE_SLOTS; }

void BGcreate(const std::string& name, std::uint32_t size) {
    BIcreate(name);
    int f = BIopen(name, "EKL", "w", BG_BLOCK_SIZE);
    auto d = static_cast<std::uint16_t>(size / BG_BLOCK_SIZE - 1);
    auto n = static_cast<std::uint16_t>(static_cast<std::uint16_t>(4 * d) / 5);
    auto ov = static_cast<std::uint16_t>(d - n);
    Block b{};
    set_word(b, 0, 0x0008);
    set_dword(b, 508, n);
    set_dword(b, 504, ov);
    BIwrite(b.data(), f, 0);
    Block zero{};
    for (unsigned i = 1; i <= d; ++i) BIwrite(zero.data(), f, i);
    BIclose(f);
}

int BGopen(const std::string& name, const char* mode) {
    Engine& e = engine();
    int f = BIopen(name, "EKL", mode, BG_BLOCK_SIZE);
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
    const Block& b = cur();
    std::uint16_t n = word(b, 508), ov = word(b, 504);
    // The signature; and sizes the hash and the chains can work with (a
    // directory that gives no home blocks, or more blocks than block numbers
    // can reach, is not an EKL file either).
    if (b[0] != 8 || b[1] != 0 || n == 0 || static_cast<unsigned>(n) + ov >= 0xFFFF)
        fatal(ER_FATAL, 305, ERformat("Invalid EKL file: %s", name.c_str()));
    h.mappings = nstr();
    h.n = n;
    h.ov = ov;
    return m;
}

void BGclose(int m) {
    Engine& e = engine();
    if (m < 0 || m >= BG_HANDLES || e.handles[m].bi < 0) return;
    Handle& h = e.handles[m];
    for (int i = 0; i < e.slots; ++i) {
        Slot& s = e.cache[i];
        if (s.file != h.bi) continue;
        if (s.dirty) BIwrite(s.data.data(), s.file, s.block);
        s.dirty = 0;
        s.file = -1;
    }
    BIclose(h.bi);
    h = Handle{};
}

void BG_mapnames(BL* list, int m) {
    handle(m, "BG_mapnames");
    fetch(m, 0);
    const Block& b = cur();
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
