// BG capacity, statistics and the fullness warning.
#include "lexdb/capacity.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/report.hpp"
#include "lexdb/internal/block_file_internal.hpp"
#include "lexdb/internal/engine_internal.hpp"

namespace bg {

namespace {

// The strings of a block's string area, as nstr() counts them: one starts
// at offset 0 and one after each zero byte, as long as it starts inside the
// area (the last one may end past it).
std::uint32_t count_strings(const Block& blk) {
    const int limit = string_bytes(blk);
    if (limit <= 0) return 0;
    const unsigned char* p = blk.data() + BODY_AT;
    const int zeros_in = limit - 1;  // a zero at limit - 1 or later starts nothing inside
    std::uint32_t zeros = 0;
    int i = 0;
    // Eight bytes at a time: a one in each byte that is zero, the eight
    // added up by a multiplication.
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    for (; i + 8 <= zeros_in; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t ones = (~(((w & low7) + low7) | w | low7)) >> 7;
        zeros += static_cast<std::uint32_t>((ones * 0x0101010101010101ull) >> 56);
    }
    for (; i < zeros_in; ++i) zeros += p[i] == 0;
    return 1 + zeros;
}

// Reads every data block once, the first time the figures are asked for
// after opening.  The blocks are looked at where they lie (the cache slot
// that holds one, else the block layer's bytes), without taking a slot each;
// a damaged block, or one not in memory yet, is fetched as the cache would
// fetch it, repaired with its notice.  The cache is left holding what a
// fetch of every block in turn leaves in it: the last blocks.
void gather(int m) {
    Engine& e = engine();
    Handle& h = e.handles[m];
    if (h.stats_valid) return;
    h.home = Stats{};
    h.over = Stats{};
    const unsigned last = static_cast<unsigned>(h.n) + h.ov;
    // A file open under another name too shares its bytes with blocks
    // cached for that name, which each fetch may put back: there every
    // block is fetched in turn.
    const bool shared = BIshared(h.bi);
    for (unsigned b = 1; b <= last; ++b) {
        const auto block = static_cast<std::uint16_t>(b);
        const Slot& slot = e.cache[static_cast<std::size_t>(slot_index(e, m, block))];
        const Block* blk = nullptr;
        if (shared) {
        } else if (slot.file == h.bi && slot.block == block) {
            blk = slot.bytes;
        } else if (const BIlooked look = BIlook(h.bi, b); look.bytes) {
            blk = reinterpret_cast<const Block*>(look.bytes);
        }
        if (!blk || entry_bytes(*blk) + string_bytes(*blk) > BODY) {
            fetch(m, b);
            blk = &view();
        }
        Stats& s = b <= h.n ? h.home : h.over;
        s.string_bytes += static_cast<std::uint32_t>(string_bytes(*blk));
        s.entry_bytes += static_cast<std::uint32_t>(entry_bytes(*blk));
        s.strings += count_strings(*blk);
        if (overflowed(*blk)) ++s.overflowed;
        const int used = entry_bytes(*blk) + string_bytes(*blk) + 4;
        if (used > s.fullest) s.fullest = static_cast<std::uint16_t>(used);
    }
    const unsigned slots = static_cast<unsigned>(e.slots);
    for (unsigned b = last > slots ? last - slots + 1 : 1; b <= last; ++b) fetch(m, b);
    h.stats_valid = true;
}

void section(const char* title, const Stats& r, unsigned blocks) {
    const std::uint32_t used = r.string_bytes + r.entry_bytes;
    const std::uint32_t room = blocks * 508u;
    std::printf("%s BLOCKS:\n", title);
    std::printf("    Number of blocks   :%6d\n", static_cast<int>(blocks));
    std::printf("    Number overflowed  :%6d\n", static_cast<int>(r.overflowed));
    // A group without blocks has no room and prints 0 instead of dividing by zero.
    std::printf("    Capacity           :%6ld%% full\n", room ? static_cast<long>(used * 100u / room) : 0L);
    std::printf("    Number of strings  :%6ld\n", static_cast<long>(r.strings));
    // Both shares round down, so they can add up to 99: 2 string bytes out of 3 give 66% and 33%.
    if (used > 0)
        std::printf("    Composition        :%6ld%% strings, %2ld%% pointers\n",
                    static_cast<long>(r.string_bytes * 100u / used),
                    static_cast<long>(r.entry_bytes * 100u / used));
    std::printf("    Fullest block has  :%6d bytes\n\n", static_cast<int>(r.fullest));
}

}  // namespace

// Judges by the blocks now in the cache alone; it fetches nothing, so the current block stays
// current.
void fullness(int m) {
    Engine& e = engine();
    Handle& h = e.handles[m];
    int ov = 0, reg = 0;
    for (int i = 0; i < e.slots; ++i) {
        const Slot& s = e.cache[i];
        if (s.file != h.bi) continue;
        if (overflowed(*s.bytes))
            ++ov;
        else
            ++reg;
    }
    if (ov + reg > 1 && ov > reg && h.full_report.empty()) {
        full_msg(ER_WARNING, h.name);
        // With 5 overflowed and 2 regular blocks, 4 < 5 gives 2; with 3 and 2, 4 < 3 fails and
        // gives 20.
        h.additions = (ov > 2 && 2 * reg < ov) ? 2 : 20;
    }
}

}  // namespace bg

using namespace bg;

void BGfull_report(int m, const std::string& message) { handle(m, "BGfull_report").full_report = message; }

int BGcapacity(int m) {
    const Handle& h = handle(m, "BGcapacity");
    gather(m);
    const std::uint32_t used = h.home.string_bytes + h.home.entry_bytes;
    // BGopen refuses N = 0, so the divisor is never zero. With N = 7 the room is 3556 bytes, and
    // 1778 used give 50.
    return static_cast<int>(used * 100u / (static_cast<std::uint32_t>(h.n) * 508u));
}

void BGstats(int m) {
    const Handle& h = handle(m, "BGstats");
    gather(m);
    // The directory block counts towards the file size: N = 7 and OV = 2 make 10 blocks, 5120
    // bytes.
    const unsigned blocks = static_cast<unsigned>(h.n) + h.ov + 1;
    std::printf("SIZE of EKL file       : %6ld bytes  (%d blocks)\n\n",
                static_cast<long>(blocks * 512u), static_cast<int>(blocks));
    section("REGULAR DATA", h.home, h.n);
    if (h.home.overflowed > 0) section("OVERFLOW", h.over, h.ov);
    Stats all;
    all.string_bytes = h.home.string_bytes + h.over.string_bytes;
    all.entry_bytes = h.home.entry_bytes + h.over.entry_bytes;
    // Mapping names count as strings here, but the directory's bytes enter neither the used bytes
    // nor the capacity.
    all.strings = h.home.strings + h.over.strings + static_cast<std::uint32_t>(h.mappings);
    all.overflowed = static_cast<std::uint16_t>(h.home.overflowed + h.over.overflowed);
    all.fullest = std::max(h.home.fullest, h.over.fullest);
    section("ALL DATA", all, static_cast<unsigned>(h.n) + h.ov);
    std::fflush(stdout);
}
