// BG capacity, statistics and the fullness warning.
#include "lexdb/capacity.hpp"

#include <algorithm>
#include <cstdio>

#include "common/report.hpp"
#include "lexdb/engine_internal.hpp"

namespace bg {

namespace {

// Reads every data block once, through the cache, the first time the
// figures are asked for after opening.
void gather(int m) {
    Handle& h = engine().handles[m];
    if (h.stats_valid) return;
    h.home = Stats{};
    h.over = Stats{};
    // Block 0, the directory, is left out: data blocks run from 1 to N + OV, home blocks first.
    const unsigned last = static_cast<unsigned>(h.n) + h.ov;
    for (unsigned b = 1; b <= last; ++b) {
        // fetch makes block b current, and both view() and nstr() read the current block, so no
        // other fetch may come between here and the end of the pass.
        fetch(m, b);
        Stats& s = b <= h.n ? h.home : h.over;
        const Block& blk = view();
        s.string_bytes += static_cast<std::uint32_t>(string_bytes(blk));
        s.entry_bytes += static_cast<std::uint32_t>(entry_bytes(blk));
        s.strings += static_cast<std::uint32_t>(nstr());
        if (overflowed(blk)) ++s.overflowed;
        // The 4 bytes are the block's header, ahead of its body, so an empty block counts as 4,
        // which is also where Stats starts `fullest`.
        const int used = entry_bytes(blk) + string_bytes(blk) + 4;
        if (used > s.fullest) s.fullest = static_cast<std::uint16_t>(used);
    }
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
