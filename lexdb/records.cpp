// BG records: adding, finding, listing, changing and deleting
// pair entries, and paging through the base forms of a mapping.
#include "lexdb/records.hpp"

#include <algorithm>
#include <bit>
#include <memory>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/report.hpp"
#include "lexdb/internal/engine_internal.hpp"

namespace bg {

// Works on the current block, so the caller must have fetched the right one. Newer entries lie in
// lower slots: each moves up by one to close the gap, while older ones stay put. With entries in
// slots 50 to 53, deleting 52 copies 51 to 52 and 50 to 51, leaving 51 to 53. A null `name`
// deletes without the damage warning.
void del_entry(int slot, const char* name) {
    Block& b = cur();
    const int low = lowest_slot(b);
    if (slot < low || slot > FIRST_SLOT) internal("BG.del_entry", 301);
    for (int k = slot; k > low; --k) put_entry(b, k, entry_at(b, k - 1));
    set_entry_bytes(b, entry_bytes(b) - 4);
    mark_dirty();
    if (name)
        ERreport(ER_NOTICE, 301, ERformat("Warning: Data error in %s (EKL file) corrected.", name));
}

namespace {

// Moves along the chain from block b to the next block that holds the
// string; 0 at the end.  The block found is current and `index` is the
// string's index there.
unsigned next_holding(int m, unsigned b, const char* s, std::size_t len, int& index) {
    // Starts with the block after b, so a match in b itself is not found again. When the chain
    // ends at once `index` keeps its old value, so callers test the returned block, not the index.
    do {
        b = next(m, b);
        if (b != 0) index = find_str(s, len);
    } while (b != 0 && index == 0);
    return b;
}

bool matches(Entry e, int mapping, int base_index) {
    return e.base_index() == base_index && e.mapping() == mapping;
}

// The entries of the block that belong to (mapping, base index), in slot
// order from the oldest, each with its k (the entry is in slot
// FIRST_SLOT - k); returns how many.
int record_entries(const Block& blk, int mapping, int base_index,
                   std::array<Entry, FIRST_SLOT + 1>& out, std::array<int, FIRST_SLOT + 1>& ks) {
    // The two field masks double as the largest values an entry can store; anything outside them
    // can match no entry and must not reach record_word, where it could spill into other fields.
    if (mapping < 0 || mapping > MAPPING_BITS || base_index < 0 || base_index > INDEX_BITS) return 0;
    // The cap keeps `low` from going below slot 0 and the count within `out` and `ks`, even when
    // the block's stored length is too large.
    const int n = std::min(entry_bytes(blk) / 4, FIRST_SLOT + 1);
    const int low = FIRST_SLOT + 1 - n;  // entry j of the area is in slot low + j
    const unsigned char* area = blk.data() + slot_offset(low);
    constexpr std::uint32_t MASK = RECORD_BITS;
    // Mapping and base index are compared together as one masked word, so the annotation and the
    // flags of an entry play no part in the match.
    const std::uint32_t want = record_word(mapping, base_index);
    std::uint64_t bits[2] = {0, 0};  // bit j: entry j matches
    int j = n;
#if LEX_SIMD && defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(static_cast<int>(MASK));
    const __m128i target = _mm_set1_epi32(static_cast<int>(want));
    const auto matches4 = [&](int at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 4 * at));
        return _mm_cmpeq_epi32(_mm_and_si128(v, mask), target);
    };
    // Sixteen entries a round, their comparisons narrowed to one byte each.
    while (j >= 16) {
        // Rounds go down from the end of the area, leaving the remainder at its start. With 21
        // entries this loop takes 5 to 20, the next one 1 to 4, and the plain loop entry 0.
        j -= 16;
        // A match is a lane of all ones, that is -1, which signed saturation keeps as -1 at each
        // narrowing; bit i of `m` therefore stands for entry j + i.
        const __m128i lo = _mm_packs_epi32(matches4(j), matches4(j + 4));
        const __m128i hi = _mm_packs_epi32(matches4(j + 8), matches4(j + 12));
        const auto m = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi))));
        bits[j >> 6] |= m << (j & 63);
        // A round may straddle the two words. At j = 50 it covers entries 50 to 65: the shift
        // above keeps 14 bits in the first word, and m >> 14 puts the last two at the bottom of
        // the second.
        if ((j & 63) > 48) bits[(j >> 6) + 1] |= m >> (64 - (j & 63));
    }
    while (j >= 4) {
        j -= 4;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 4 * j));
        const auto m = static_cast<std::uint64_t>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, mask), target))));
        bits[j >> 6] |= m << (j & 63);
        if ((j & 63) > 60) bits[(j >> 6) + 1] |= m >> (64 - (j & 63));
    }
#endif
    for (int r = 0; r < j; ++r) {
        std::uint32_t w;
        std::memcpy(&w, area + 4 * r, 4);
        if ((w & MASK) == want) bits[r >> 6] |= std::uint64_t{1} << (r & 63);
    }
    int count = 0;
    // Bits are taken from the highest down because the highest slot holds the oldest entry. With
    // three entries of which 0 and 2 match, entry 2 comes out first with k = 0, then entry 0 with
    // k = 2.
    for (int word = 1; word >= 0; --word) {
        for (std::uint64_t w = bits[word]; w != 0;) {
            const int top = 63 - std::countl_zero(w);
            w &= ~(std::uint64_t{1} << top);
            const int slot = low + 64 * word + top;
            out[static_cast<std::size_t>(count)] = entry_at(blk, slot);
            ks[static_cast<std::size_t>(count)] = FIRST_SLOT - slot;
            ++count;
        }
    }
    return count;
}

// BGglosses and its variant with the aged flags.
BL* glosses(BL* list, int m, int mapping, const char* base, int include_aged, int& automatic,
            std::vector<int>* aged_flags, std::vector<int>* automatic_flags) {
    const Handle& h = handle(m, "BGglosses");
    if (!list) internal("BGglosses", 301);
    automatic = 0;
    // Tells a record without eligible entries (null is returned) from one whose entries all proved
    // damaged (the list is returned with nothing added).
    bool met = false;
    const std::size_t base_len = std::strlen(base);
    Located at = locate(m, base, base_len);
    if (!at.found()) return nullptr;
    unsigned b = at.block;
    int base_index = at.index;
    std::string spare;
    while (b != 0) {
        // Reading an annotation fetches its block and may evict this one:
        // the entries of the record are taken first.
        std::array<Entry, FIRST_SLOT + 1> copy;
        std::array<int, FIRST_SLOT + 1> order;  // k: entry slot FIRST_SLOT - k
        const int count = record_entries(view(), mapping, base_index, copy, order);
        int removed = 0;
        for (int i = 0; i < count; ++i) {
            const Entry e = copy[i];
            const int k = order[i];
            // Comes before `met` is set, so a record with nothing but aged entries counts as
            // absent when aged ones are not wanted.
            if (e.aged() && !include_aged) continue;
            met = true;
            // `order` was taken before any deletion, and each deletion moves the newer entries up
            // one slot. If k = 0 was removed, the entry with k = 1 now lies in FIRST_SLOT - 1 + 1,
            // that is FIRST_SLOT.
            const int slot = FIRST_SLOT - k + removed;
            int str_at_offset = 0;
            std::size_t len = 0;
            bool ok = false;
            if (e.ann_index() != 0) {
                fetch(m, static_cast<unsigned>(e.ann_block()));
                ok = nth_str(e.ann_index(), str_at_offset, len);
            }
            if (!ok) {
                // The annotation's block may be current at this point; del_entry would otherwise
                // shift entries in the wrong block.
                fetch(m, b);
                del_entry(slot, h.name.c_str());
                ++removed;
                continue;
            }
            if (!BLadd(str_at(view(), str_at_offset, len, spare), list)) {
                ERreport(ER_WARNING, 301, "Too many annotations");
                break;
            }
            // Overwritten for each annotation added, so the caller ends up with the flag of the
            // last one; it stays 0 if none was added.
            automatic = e.automatic();
            // An empty string (a damaged block) is not listed: no flags for it.
            if (len == 0) continue;
            if (aged_flags) aged_flags->push_back(e.aged());
            if (automatic_flags) automatic_flags->push_back(e.automatic());
        }
        // Goes on from b by number, as the loop above may have left an annotation's block current.
        b = next_holding(m, b, base, base_len, base_index);
    }
    return met ? list : nullptr;
}

// The strings of the list BGbases fills, so that a base form met again in
// an overflow block is found in one probe where BLfind would walk the list.
// Rebuilt at each BGbases call from what the list holds, and kept up to
// date as base forms are added.
class ListSet {
public:
    // Must run before the set is used with a list, and again whenever the list was changed
    // elsewhere, since the table holds offsets into that list's buffer and no copies of the
    // strings.
    void reset(BL* list) {
        list_ = list;
        // Frees just the slots in use, which is cheaper than wiping the table. It has to precede
        // the resize below, because `used_` refers to the old table; when the size stays the same,
        // this is what empties it.
        for (std::uint32_t i : used_) table_[i] = 0;
        used_.clear();
        // Something that is not a list is left to BLfind to report.
        exact_ = list->tag == BL_TAG;
        if (!exact_) return;
        // A power of two lets `& mask` stand in for a modulo: a capacity of 4000 gives 4096 slots
        // and a mask of 4095.
        const std::size_t size = std::bit_ceil(static_cast<std::size_t>(list->capacity) + 2);
        if (table_.size() != size) table_.assign(size, 0);
        std::size_t pos = 0;
        // The strings lie back to back, each with its zero byte, so "ab" at offset 0 puts the next
        // one at offset 3.
        for (int i = 0; i < list->count; ++i) {
            const std::size_t len = std::strlen(list->buffer.data() + pos);
            add(pos, len);
            pos += len + 1;
        }
    }
    // Records the string the list holds at `pos`.
    void add(std::size_t pos, std::size_t len) {
        if (!exact_) return;
        const char* s = list_->buffer.data() + pos;
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash(s, len) & mask;; i = (i + 1) & mask) {
            if (table_[i] == 0) {
                // One is added so that the string at offset 0 is not taken for a free slot.
                table_[i] = static_cast<std::uint32_t>(pos + 1);
                used_.push_back(static_cast<std::uint32_t>(i));
                return;
            }
            if (equal(table_[i], s, len)) return;
        }
    }
    bool contains(const char* s, std::size_t len) {
        if (!exact_) return BLfind(s, list_) != nullptr;
        if (len == 0) return false;  // a list holds no empty string
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash(s, len) & mask; table_[i] != 0; i = (i + 1) & mask)
            if (equal(table_[i], s, len)) return true;
        return false;
    }

private:
    // 32-bit FNV-1a, with the high bits folded into the low ones because the mask keeps only low
    // bits.
    static std::size_t hash(const char* s, std::size_t len) {
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i < len; ++i)
            h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
        return h ^ (h >> 15);
    }
    // The zero test rejects a longer string with the same beginning: for "ab" against a listed
    // "abc", the first two bytes agree but t[2] is 'c'.
    bool equal(std::uint32_t entry, const char* s, std::size_t len) const {
        const char* t = list_->buffer.data() + (entry - 1);
        return std::strncmp(t, s, len) == 0 && t[len] == 0;
    }

    BL* list_ = nullptr;
    bool exact_ = false;
    std::vector<std::uint32_t> table_;  // list offset + 1 of a string; 0: free
    std::vector<std::uint32_t> used_;   // the table entries in use
};
// Shared by BGbases, which resets it for its list, and wib, which consults and extends it; wib
// must not be called for a list that was not set up this way.
ListSet listed_bases;

// BG.wib: the base forms of the mapping whose home block is `home`.
void wib(BL* list, int m, int mapping, unsigned home, int include_aged) {
    const Handle& h = engine().handles[m];
    unsigned b = home;
    fetch(m, home);
    std::string spare;
    while (b != 0) {
        const int n = nstr();
        std::array<bool, MAX_STRINGS + 1> listed{};
        // The lower bound is worked out anew each time round, because a deletion inside the loop
        // raises it.
        for (int slot = FIRST_SLOT; slot >= lowest_slot(view());) {
            const Entry e = entry_at(view(), slot);
            const int i = e.base_index();
            // An aged entry that is passed over does not mark its base form, so a later entry that
            // is not aged can still list it.
            if (e.mapping() != mapping || listed[i] || (e.aged() && !include_aged)) {
                --slot;
                continue;
            }
            listed[i] = true;
            if (i < 1 || i > n) {
                del_entry(slot, h.name.c_str());  // the next entry moves into this slot
                continue;
            }
            --slot;
            int at = 0;
            std::size_t len = 0;
            nth_str(i, at, len);
            const char* s = str_at(view(), at, len, spare);
            // Overflow blocks can hold base forms belonging to other home blocks, which the hash
            // test leaves to their own chains; the set then drops a base form already listed from
            // an earlier block of this chain.
            if (b != home && (hash(m, s, len) != home || listed_bases.contains(s, len))) continue;
            if (!BLadd(s, list)) internal("BG.wib", 301);
            if (len > 0) listed_bases.add(list->last, len);
        }
        b = next(m, b);
    }
}

struct ListDeleter {
    void operator()(BL* list) const { BLdel(list); }
};

}  // namespace

// A null `annotation` accepts any entry of the base form in the mapping, aged or not. On success
// the block of the entry is left current, and callers rely on that to change or delete it without
// another fetch.
Found find_entry(int m, int mapping, const char* base, const char* annotation) {
    Located ann;
    if (annotation) {
        // Looked up before the base form, because the scan below needs the base form's block to be
        // current. A text the file does not hold cannot belong to a pair, so the search ends here.
        ann = locate(m, annotation);
        if (!ann.found()) return {};
    }
    const std::size_t base_len = std::strlen(base);
    Located at = locate(m, base, base_len);
    if (!at.found()) return {};
    unsigned b = at.block;
    int base_index = at.index;
    while (true) {
        const Block& blk = view();
        for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
            const Entry e = entry_at(blk, slot);
            if (!matches(e, mapping, base_index)) continue;
            if (annotation && (e.ann_block() != static_cast<int>(ann.block & ANN_BLOCK_BITS) ||
                               e.ann_index() != ann.index))
                continue;
            return {b, slot};
        }
        b = next_holding(m, b, base, base_len, base_index);
        if (b == 0) return {};
    }
}

}  // namespace bg

using namespace bg;

// Appends to the current block, below its newest entry. The caller must have made room for one
// more entry; the check stops with an internal error rather than let entries run into the strings.
// Existing pairs are not searched for a duplicate.
void BGadd_urec(int mapping, int base_index, int annotation_block, int annotation_index,
                int automatic, int aged) {
    Block& b = cur();
    const int used = entry_bytes(b);
    if (!room_in(string_bytes(b), used, 0, 1)) internal("BGadd_urec", 302);
    put_entry(b, new_entry_slot(used),
              make_entry(mapping, base_index, annotation_block, annotation_index, automatic, aged));
    set_entry_bytes(b, used + 4);
    mark_dirty();
}

void BGadd_pair(int m, int mapping, const std::string& base, const std::string& annotation,
                int automatic, int aged) {
    Handle& h = handle(m, "BGadd_pair");
    if (mapping < 1 || mapping > h.mappings) internal("BGadd_pair", 301);
    // The annotation goes first: place must be the last to choose the current block, as BGadd_urec
    // writes its entry there using an index valid in that block alone.
    const Located ann = intern(m, annotation.c_str());
    const Located at = place(m, base.c_str(), std::strlen(base.c_str()), 1);
    BGadd_urec(mapping, at.index, static_cast<int>(ann.block), ann.index, automatic, aged);
    const std::uint16_t before = h.additions++;
    // Runs the fullness check on one addition in 25: when the count beforehand is 5, 30, 55 and so
    // on.
    if (before % 25 == 5) fullness(m);
}

void BGchg_gloss(int m, int mapping, const std::string& base, const std::string& old,
                 const std::string& replacement) {
    handle(m, "BGchg_gloss");
    // Done before the search, since interning may make another block current while the lines after
    // find_entry need the entry's own block.
    const Located now = intern(m, replacement.c_str());
    const Found f = find_entry(m, mapping, base.c_str(), old.c_str());
    if (!f.found()) internal("BGchg_gloss", 301);
    Block& b = cur();
    Entry e = entry_at(b, f.slot);
    // The entry is rewritten in its slot, so the pair keeps its place in the listing order, its
    // mapping and its automatic flag. The aged flag is cleared along with the old annotation
    // index, so a changed pair counts as not aged.
    e.a = static_cast<std::uint16_t>((e.a & (AUTOMATIC_BIT | MAPPING_BITS)) |
                                     (now.block & ANN_BLOCK_BITS) << ANN_BLOCK_SHIFT);
    e.b = static_cast<std::uint16_t>((e.b & ~(AGED_BIT | INDEX_BITS << ANN_INDEX_SHIFT)) |
                                     (now.index & INDEX_BITS) << ANN_INDEX_SHIFT);
    put_entry(b, f.slot, e);
    mark_dirty();
}

// Aged entries count too, and the annotation is not read, so a damaged entry also gives 1.
int BGexists(int m, int mapping, const std::string& base) {
    handle(m, "BGexists");
    return find_entry(m, mapping, base.c_str(), nullptr).found() ? 1 : 0;
}

BL* BGglosses(BL* list, int m, int mapping, const std::string& base, int include_aged,
              int& automatic) {
    return glosses(list, m, mapping, base.c_str(), include_aged, automatic, nullptr, nullptr);
}

BL* BGglosses(BL* list, int m, int mapping, const std::string& base, int include_aged) {
    int automatic = 0;
    return glosses(list, m, mapping, base.c_str(), include_aged, automatic, nullptr, nullptr);
}

// Both vectors are emptied first, so they hold no old flags when null is returned. Afterwards
// element i belongs to the i-th string added by this call, which matches the list's own numbering
// if the list came in empty.
BL* BGglosses_aged(BL* list, std::vector<int>& aged, int m, int mapping, const std::string& base,
                   int& automatic, std::vector<int>* automatic_flags) {
    aged.clear();
    if (automatic_flags) automatic_flags->clear();
    return glosses(list, m, mapping, base.c_str(), 1, automatic, &aged, automatic_flags);
}

// A pair that is not there is silently ignored. Only the first matching entry goes; the strings
// stay in their blocks.
void BGdel_pair(int m, int mapping, const std::string& base, const std::string& annotation) {
    handle(m, "BGdel_pair");
    const Found f = find_entry(m, mapping, base.c_str(), annotation.c_str());
    if (f.found()) del_entry(f.slot, nullptr);
}

void BGdel_base(int m, int mapping, const std::string& base) {
    handle(m, "BGdel_base");
    std::unique_ptr<BL, ListDeleter> list(BLnew_growing(4000));  // every entry goes
    // The annotations are collected before any is deleted, because deleting moves the slots a
    // listing is working through. Aged ones are asked for too, or they would survive.
    if (!BGglosses(list.get(), m, mapping, base, 1)) return;
    BLrewind(list.get());
    while (const char* ann = BLstr(list.get())) BGdel_pair(m, mapping, base, ann);
}

// Adds one page of base forms per call, keeping its position in the engine. Null means every home
// block has been walked, and stays the answer until the position is reset; a list with nothing
// added is not the end. Calling with a null list resets it, as does a change of file or mapping.
BL* BGbases(BL* list, int m, int mapping, int include_aged) {
    Engine& e = engine();
    if (!list) {
        e.page_mapping = -1;
        return nullptr;
    }
    const Handle& h = handle(m, "BGbases");
    if (m != e.page_file || mapping != e.page_mapping) {
        e.page_file = m;
        e.page_mapping = mapping;
        e.page_next = 1;
    }
    if (e.page_next > h.n) return nullptr;
    listed_bases.reset(list);
    // The space is tested between home blocks, so a chain is never split over two pages. A list
    // that comes in with 1600 or less free gets nothing, and the position does not move.
    while (BLspace(list) > 1600 && e.page_next <= h.n) {
        wib(list, m, mapping, e.page_next, include_aged);
        ++e.page_next;
    }
    return list;
}
