// BG: EKL files and their handles, the directory of mappings, the hash, and
// the walks that find a string's block in its chain or make room for it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/internal/block_file_internal.hpp"
#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/internal/file_hash.hpp"
#include "lexdb/internal/placement.hpp"

namespace bg {

namespace {

Engine& state = engine_state;

void set_dword(Block& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}


}  // namespace

unsigned hash(int m, const char* s, std::size_t len) {
    const std::uint32_t sum = square_sum(s, len);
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

void set_ovfl() {
    Block& b = cur();
    set_word(b, ENTRY_BYTES_AT, static_cast<std::uint16_t>(word(b, ENTRY_BYTES_AT) | OVERFLOW_BIT));
    mark_dirty();
}

Located locate(int m, const char* s, std::size_t len) {
    unsigned b = hash(m, s, len);
    fetch(m, b);
    while (true) {
        if (int i = find_str(s, len)) return {b, i};
        b = overflowed(view()) ? next(m, b) : 0;
        if (b == 0) return {};
    }
}

namespace {

// A string's chain in the cache: each block fetched as the walk comes to
// it, and worked on as the current block.
struct CachedChain {
    int m;
    const char* s;
    std::size_t len;
    unsigned at;
    CachedChain(int m, const char* s, std::size_t len) : m(m), s(s), len(len), at(hash(m, s, len)) { fetch(m, at); }
    // Each block is searched whole: when it does not hold s, its index is
    // complete and the string added to it is found from its end on.
    int find() const { return find_str(s, len); }
    std::size_t length() const { return len; }
    int string_bytes() const { return bg::string_bytes(view()); }
    int entry_bytes() const { return bg::entry_bytes(view()); }
    int strings() const { return nstr(); }
    bool overflowed() const { return bg::overflowed(view()); }
    void set_overflowed() const { set_ovfl(); }
    bool next() {
        at = bg::next(m, at);
        return at != 0;
    }
    void go(unsigned b) {
        at = b;
        fetch(m, b);
    }
    int add() const { return add_new_str(s, len); }
    void full() const { full_msg(ER_FATAL, state.handles[m].name); }
    static bool may_meet_copy() { return true; }
};

}  // namespace

Located place(int m, const char* s, std::size_t len, int entries) {
    CachedChain chain(m, s, len);
    return place_in(chain, entries);
}

Located intern(int m, const char* s, std::size_t len) { return place(m, s, len, 0); }

void full_msg(int severity, const std::string& name) {
    if (severity != ER_FATAL) {
        ERreport(severity, 301, ERformat("EKL file (%s) is becoming full.  Run quorel.", name.c_str()));
        return;
    }
    for (const Handle& h : state.handles)
        if (h.bi >= 0 && h.name == name && !h.full_report.empty()) ERfatal(ER_FATAL, 301, h.full_report);
    ERfatal(ER_FATAL, 301, ERformat("EKL file (%s) is FULL!!  Run quorel.", name.c_str()));
}

}  // namespace bg

using namespace bg;

void BGinit() {
    Engine& e = engine();
    init_cache();
    for (Handle& h : e.handles) h = Handle{};
    e.page_file = e.page_mapping = -1;
    e.page_next = 1;
}

void BGcreate(const std::string& name, std::uint32_t size) {
    own_copies();  // the file may be one whose blocks are cached
    auto d = static_cast<std::uint16_t>(size / BG_BLOCK_SIZE - 1);
    auto n = static_cast<std::uint16_t>(static_cast<std::uint16_t>(4 * d) / 5);
    auto ov = static_cast<std::uint16_t>(d - n);
    // The directory block and empty blocks after it; the name shows the file
    // only once it is complete.
    Block b{};
    set_word(b, ENTRY_BYTES_AT, DIRECTORY_SIGNATURE);
    set_dword(b, HOME_BLOCKS_AT, n);
    set_dword(b, OVERFLOW_BLOCKS_AT, ov);
    BIcreate(name, b.data(), BG_BLOCK_SIZE, (std::uint32_t{d} + 1) * BG_BLOCK_SIZE);
}

bool BGclaim(const std::string& name) { return BIclaim(name); }

void BGcomplete(int m) {
    if (m >= 0 && m < BG_HANDLES && engine().handles[m].bi >= 0) BIcomplete(engine().handles[m].bi);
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
    // The directory is judged as it will be once repaired, but before it is
    // read into the cache: a file that is no EKL file is refused without a
    // notice that its first block was corrected.
    Block b;
    BIread(b.data(), f, 0);
    if (lengths_wrong(b)) fix_lengths(b);
    std::uint16_t n = word(b, HOME_BLOCKS_AT), ov = word(b, OVERFLOW_BLOCKS_AT);
    // The signature; and sizes the hash and the chains can work with (a
    // directory that gives no home blocks, or more blocks than the 11 bits of
    // an annotation's block number can reach, is not an EKL file either; nor
    // is a file cut short of the blocks its directory gives).
    const unsigned blocks = static_cast<unsigned>(n) + ov + 1;
    if (word(b, ENTRY_BYTES_AT) != DIRECTORY_SIGNATURE || n == 0 || blocks > BG_MAX_BLOCKS ||
        BIlength(f) < std::uint64_t{blocks} * BG_BLOCK_SIZE)
        ERfatal(ER_FATAL, 305, ERformat("Invalid EKL file: %s", name.c_str()));
    fetch(m, 0);
    h.mappings = nstr();
    h.n = n;
    h.ov = ov;
    if (h.index.size() < blocks) grow_index(h, static_cast<std::uint16_t>(blocks - 1));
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
        if (s.file == f) empty_slot(s);
    }
    BIclose(f);
}

void BGabandon(int m) {
    Engine& e = engine();
    if (m < 0 || m >= BG_HANDLES || e.handles[m].bi < 0) return;
    const int f = e.handles[m].bi;
    e.handles[m] = Handle{};
    for (int i = 0; i < e.slots; ++i) {
        Slot& s = e.cache[i];
        if (s.file == f) drop_slot(s);
    }
    BIabandon(f);
}

void BGflush(int m) {
    Engine& e = engine();
    const int f = handle(m, "BGflush").bi;
    // The blocks stay in their slots, only no longer dirty: what is cached,
    // and so what a later fetch evicts, stays as it was.
    for (int i = 0; i < e.slots; ++i) {
        Slot& s = e.cache[i];
        if (s.file == f) put_back(s, true);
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
        ERfatal(ER_FATAL, 301,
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

std::uint32_t BGsize(int m) {
    const std::uint64_t length = BIlength(handle(m, "BGsize").bi);
    return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
}

