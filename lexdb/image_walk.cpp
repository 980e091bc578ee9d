// BG image walk.  What it lists and gives must be what BGbases and
// BGglosses list and give for the same file, step for step: the chain of
// each home block as the engine follows it, the base forms in the order of their first entries
// (the home block's first, then those of the overflow blocks that belong to
// the chain), each one's copies found as the first string that spells it in
// each block of the chain, and its entries there oldest first.  The checks
// made when it is made rule out everything the engine would correct.
#include "lexdb/image_walk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexdb/block_file.hpp"
#include "lexdb/internal/block_file_internal.hpp"
#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/internal/file_hash.hpp"
#include "lexdb/internal/text_hash.hpp"

using namespace bg;

struct ImageWalk::Tables {
    // The public operations, as ImageWalk states them.
    static std::unique_ptr<Tables> of(int m);
    bool read();
    void start(int mapping, std::uint16_t wanted, std::uint16_t passed);
    bool next();
    std::size_t skipped() const { return skipped_; }
    std::string_view base() const { return base_; }
    std::uint32_t base_id() const { return base_id_; }
    bool has(int mapping) const { return mapping > 0 && mapping < 16 && (has_ >> mapping & 1u); }
    const WalkRecord* record(int mapping);
    // pair(place in order, the annotation's id, automatic, aged) for each
    // pair ImageWalk::each_pair gives.
    template <typename Pair>
    bool each_pair(std::span<const int> order, Pair pair);
    std::string_view text_of(std::uint32_t id) const { return text(id); }

    using Block = bg::Block;
    explicit Tables(int m);
    bool look_up_blocks(int m);
    bool count(unsigned b);
    bool split(unsigned b);
    bool entries_hold(unsigned b) const;
    void sort_entries(unsigned b);
    bool check_home(unsigned h);
    void place_blocks();
    void number_overflow();
    // The home block of string s's text.
    unsigned home_of(std::uint32_t s) const { return home_[strings_[s].text]; }
    // String k (1-based) of block b, as an index into the tables by string.
    std::uint32_t string(unsigned b, int k) const { return first_[b] + static_cast<std::uint32_t>(k) - 1; }
    // The text of string s, of block b.
    std::string_view text(std::uint32_t s) const {
        const std::uint32_t span = strings_[s].span;
        return {bg::body(*blocks_[span >> SPAN_BLOCK_SHIFT]) + (span & SPAN_BITS), length(s)};
    }
    std::size_t length(std::uint32_t s) const { return strings_[s].span >> SPAN_LENGTH_SHIFT & SPAN_BITS;
    }
    void chain_of(unsigned h);
    void list_chain(unsigned h);
    template <typename Each>
    void list_block(unsigned b, Each each) const;
    void gather();

    std::uint16_t n_ = 0, ov_ = 0;
    // A pair's entry as pairs_ holds it.
    static constexpr std::uint32_t PAIR_TEXT_BITS = (1u << 18) - 1;  // its annotation's text
    // A string's place as String::span holds it: offsets and lengths within
    // a body (below 512) in nine bits each, its block (below 2048) above.
    static constexpr std::uint32_t SPAN_BITS = (1u << 9) - 1;
    static constexpr int SPAN_LENGTH_SHIFT = 9, SPAN_BLOCK_SHIFT = 18;
    static constexpr int PAIR_MAPPING_SHIFT = 18, PAIR_AGED_SHIFT = 22, PAIR_AUTOMATIC_SHIFT = 23;
    std::uint64_t reciprocal_ = 0;  // of n_, for home_hash
    int mappings_ = 0;
    std::vector<const Block*> blocks_;  // by block number
    // By string of the file (string k of block b is first_[b] + k - 1):
    std::vector<std::uint32_t> first_;     // by block: its first string
    std::vector<std::uint8_t> count_;      // by block: its strings
    struct String {
        // where it starts in its block's body | its length << SPAN_LENGTH_SHIFT
        // | its block << SPAN_BLOCK_SHIFT
        std::uint32_t span;
        std::uint32_t text;  // the number of its text
    };
    std::unique_ptr<String[]> strings_;
    // Its entries, oldest first: pairs_[from_[s] ..][.. count_of_[s]].
    std::unique_ptr<std::uint32_t[]> from_;
    std::unique_ptr<std::uint8_t[]> count_of_;
    std::unique_ptr<std::uint16_t[]> mappings_of_;  // bit k: one of them is of mapping k
    // Each entry as its annotation's text | mapping << PAIR_MAPPING_SHIFT |
    // aged << PAIR_AGED_SHIFT | automatic << PAIR_AUTOMATIC_SHIFT.
    std::unique_ptr<std::uint32_t[]> pairs_;
    // By block, [listing_from_[b], listing_to_[b]): for each mapping the
    // strings its entries name, each once, in the order of their first
    // entries, as its number in the block | mapping << 8.  A block's entries
    // in pairs_ start at listing_from_[b] too.
    std::vector<std::uint32_t> listing_from_, listing_to_;
    std::unique_ptr<std::uint16_t[]> listing_;
    std::unique_ptr<std::uint16_t[]> home_;  // by text: its home block

    // The walk.
    int mapping_ = 0;
    std::uint16_t wanted_ = 0, passed_ = 0;
    std::size_t skipped_ = 0;
    unsigned next_home_ = 1;
    std::vector<std::uint16_t> chain_;
    // A base form listed by the chain: its string, its copies in the chain
    // [holders_from, holders_to) (or, with holders_from ALONE, the string
    // itself, its one copy) and the mappings of their entries.
    struct Listed {
        std::uint32_t string;
        std::uint16_t block;
        std::uint16_t mappings;
        std::uint32_t holders_from, holders_to;
        std::uint32_t passed_before = 0;  // base forms passed over before it, not listed
    };
    std::size_t passed_here_ = 0;  // those passed over after the chain's last listing
    std::vector<Listed> listed_;
    struct Holder {
        std::uint16_t block;
        std::uint32_t string;
    };
    std::vector<Holder> holders_;
    static constexpr std::uint32_t ALONE = 0xFFFFFFFF;
    // Calls each(block, string) for every copy of a listed base form.
    template <typename Each>
    void each_holder(const Listed& l, Each each) const {
        if (l.holders_from == ALONE) return each(l.block, l.string);
        for (std::uint32_t at = l.holders_from; at < l.holders_to; ++at) each(holders_[at].block, holders_[at].string);
    }
    // Where list_chain gathers the copies of a chain of several blocks.
    struct Copy {
        std::uint32_t id;  // the listing
        Holder holder;
    };
    std::vector<Copy> copies_;
    std::vector<std::uint32_t> per_;
    std::vector<std::uint16_t> met_in_;  // by listing: place in the chain + 1
    std::size_t next_listed_ = 0;
    // The listed base forms of a chain of several blocks by text (its string
    // in the home block, or MAX_STRINGS + its place in the overflow area):
    // the listing, where the stamp is the chain's.
    std::vector<std::uint32_t> listed_as_, stamps_;
    std::uint32_t stamp_ = 0;
    // The listing that spells string s, or -1; with `add_as` >= 0 the text is
    // entered under that listing when it is not there.
    int lookup(std::uint32_t s, int add_as);

    std::string_view base_;
    std::uint32_t base_id_ = 0;
    std::uint16_t has_ = 0;
    bool gathered_ = false;
    // The entries of the mappings wanted, in the order found.
    struct Picked {
        std::uint32_t text;  // the annotation's
        std::uint8_t mapping, aged, automatic;
    };
    std::vector<Picked> picked_;
    std::uint16_t met_ = 0;  // the mappings they are of
    std::vector<WalkAnnotation> annotations_;
    std::array<WalkRecord, 16> by_mapping_;
};

template <typename Pair>
bool ImageWalk::Tables::each_pair(std::span<const int> order, Pair pair) {
    const Listed& l = listed_[next_listed_ - 1];
    // The mappings of the base form's entries.
    std::uint32_t met = 0;
    each_holder(l, [&](unsigned, std::uint32_t s) {
        for (std::uint32_t j = from_[s], end = j + count_of_[s]; j < end; ++j) {
            const unsigned mapping = pairs_[j] >> PAIR_MAPPING_SHIFT & 15;
            if (wanted_ >> mapping & 1u) met |= 1u << mapping;
        }
    });
    if (order.empty() || !(met >> order[0] & 1u)) return false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int mapping = order[k];
        if (mapping < 1 || mapping > 15 || !(met >> mapping & 1u)) continue;
        each_holder(l, [&](unsigned, std::uint32_t s) {
            for (std::uint32_t j = from_[s], end = j + count_of_[s]; j < end; ++j) {
                const std::uint32_t p = pairs_[j];
                if ((p >> PAIR_MAPPING_SHIFT & 15) != static_cast<unsigned>(mapping)) continue;
                pair(k, p & PAIR_TEXT_BITS, static_cast<int>(p >> PAIR_AUTOMATIC_SHIFT & 1),
                     static_cast<int>(p >> PAIR_AGED_SHIFT & 1));
            }
        });
    }
    return true;
}

ImageWalk::Tables::Tables(int m) {
    const Handle& h = handle(m, "ImageWalk");
    n_ = h.n;
    ov_ = h.ov;
    reciprocal_ = home_reciprocal(n_);
    mappings_ = std::min(h.mappings, static_cast<int>(MAPPING_BITS));
}

std::unique_ptr<ImageWalk::Tables> ImageWalk::Tables::of(int m) {
    std::unique_ptr<Tables> w(new Tables(m));
    if (!w->look_up_blocks(m)) return nullptr;
    return w;
}

bool ImageWalk::Tables::look_up_blocks(int m) {
    const Handle& h = handle(m, "ImageWalk");
    const unsigned blocks = unsigned{n_} + ov_;
    if (n_ == 0 || blocks + 1 > BG_MAX_BLOCKS) return false;
    // A block changed in the cache differs from the image.
    for (const Slot& s : engine().cache)
        if (s.file == h.bi && s.state != SlotState::empty && (s.dirty || s.state == SlotState::in_place))
            return false;
    // The block layer reads a file's bytes as they are first touched: the
    // walk reads them all, and has them read in one go.
    BIcontents(h.bi);
    blocks_.assign(blocks + 1, nullptr);
    for (unsigned b = 1; b <= blocks; ++b) {
        const unsigned char* p = BIlook(h.bi, b).bytes;
        if (!p) return false;
        blocks_[b] = reinterpret_cast<const Block*>(p);
    }
    return true;
}

bool ImageWalk::Tables::read() {
    const unsigned blocks = unsigned{n_} + ov_;
    // Each block's strings and entries are counted first, so that every
    // block has its places in the tables by string and by entry; its strings
    // are then split, with the texts of the home blocks; and once the texts
    // of the overflow blocks are numbered (looked up among those of the home
    // blocks), its entries, which name the texts, are sorted.
    count_.assign(blocks + 1, 0);
    for (unsigned b = 1; b <= blocks; ++b)
        if (!count(b)) return false;
    place_blocks();
    for (unsigned b = 1; b <= blocks; ++b)
        if (!split(b) || (b <= n_ && !check_home(b)) || !entries_hold(b)) return false;
    number_overflow();
    for (unsigned b = 1; b <= blocks; ++b) sort_entries(b);
    return true;
}

// Each block's first string and first entry in the tables, which are made
// (left unset: the later steps set every block's own).
void ImageWalk::Tables::place_blocks() {
    const unsigned blocks = unsigned{n_} + ov_;
    first_.assign(blocks + 2, 0);
    listing_from_.assign(blocks + 2, 0);
    listing_to_.assign(blocks + 1, 0);
    std::uint32_t strings = 0, entries = 0;
    for (unsigned b = 1; b <= blocks; ++b) {
        first_[b] = strings;
        strings += count_[b];
        listing_from_[b] = entries;
        entries += static_cast<std::uint32_t>(entry_bytes(*blocks_[b]) / 4);
    }
    first_[blocks + 1] = strings;
    listing_from_[blocks + 1] = entries;
    strings_.reset(new String[strings + 1]);
    home_.reset(new std::uint16_t[strings + 1]);
    from_.reset(new std::uint32_t[strings + 1]);
    count_of_.reset(new std::uint8_t[strings + 1]);
    mappings_of_.reset(new std::uint16_t[strings + 1]);
    pairs_.reset(new std::uint32_t[entries + 1]);
    listing_.reset(new std::uint16_t[entries + 1]);
}

// Block b's lengths hold, and its string area ends at most 127 strings
// (counted by the zero bytes that end them).
bool ImageWalk::Tables::count(unsigned b) {
    const Block& blk = *blocks_[b];
    const int entries = entry_bytes(blk), strings = string_bytes(blk);
    if (entries % 4 != 0 || entries + strings > BODY) return false;
    const char* area = body(blk);
    int zeros = 0, i = 0;
#if LEX_SIMD && defined(__SSE2__)
    // Sixteen counts, one for each byte of sixteen, summed at the end (at
    // most 32 each: nothing overflows).
    __m128i counts = _mm_setzero_si128();
    for (; i + 16 <= strings; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + i));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    zeros = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; i < strings; ++i) zeros += area[i] == 0;
    if (zeros > MAX_STRINGS) return false;
    count_[b] = static_cast<std::uint8_t>(zeros);
    return true;
}

// The strings of block b, each ending at a zero byte inside the string
// area, none empty.
bool ImageWalk::Tables::split(unsigned b) {
    const Block& blk = *blocks_[b];
    const int strings = string_bytes(blk);
    const char* area = body(blk);
    String* next = &strings_[first_[b]];
    int start = 0;
    const auto ends_at = [&](int end) {
        if (end == start) return false;
        *next++ = {static_cast<std::uint32_t>(start) | static_cast<std::uint32_t>(end - start) << SPAN_LENGTH_SHIFT |
                       static_cast<std::uint32_t>(b) << SPAN_BLOCK_SHIFT,
                   0};
        start = end + 1;
        return true;
    };
    int i = 0;
#if LEX_SIMD && defined(__SSE2__)
    // Sixteen bytes at a time, all of them inside the string area.
    for (; i + 16 <= strings; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + i));
        auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        for (; zeros != 0; zeros &= zeros - 1)
            if (!ends_at(i + std::countr_zero(zeros))) return false;
    }
#endif
    for (; i < strings; ++i)
        if (area[i] == 0 && !ends_at(i)) return false;
    return start == strings;  // else the last string runs past the string area
}

// Every string of a home block belongs to it (the engine puts a string
// only into its own chain), and none is spelt twice there.  Texts of two
// home blocks then differ, as their homes do: each string is the number of
// its text.
bool ImageWalk::Tables::check_home(unsigned h) {
    // By square sum (which the home is taken from): string number, 0: none.
    std::array<std::uint8_t, 256> seen{};
    std::array<std::uint32_t, 256> sums;
    const std::uint32_t first = first_[h];
    for (std::uint32_t s = first; s < first_[h + 1]; ++s) {
        const std::string_view t = text(s);
        const std::uint32_t sum = square_sum(t.data(), t.size());
        if (home_of_sum(sum, n_, reciprocal_) != h) return false;
        for (std::size_t i = sum & 0xFF;; i = (i + 1) & 0xFF) {
            if (seen[i] == 0) {
                seen[i] = static_cast<std::uint8_t>(s - first + 1);
                sums[i] = sum;
                break;
            }
            if (sums[i] == sum && text(first + seen[i] - 1) == t) return false;
        }
        strings_[s].text = s;
        home_[s] = static_cast<std::uint16_t>(h);
    }
    return true;
}

// The texts of the overflow blocks: each one that its home block holds has
// the number of the string there, any other that of its first string in
// the overflow area.
void ImageWalk::Tables::number_overflow() {
    const auto blocks = static_cast<unsigned>(blocks_.size() - 1);
    const std::uint32_t from = first_[n_ + 1], strings = first_[blocks + 1];
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * (strings - from), 16));
    const std::size_t mask = size - 1;
    // The first string of each text met only here: its overflow block (less
    // n_, at most 2047) << 18 | the string + 1 (at most 2047 * 127); 0: free.
    std::vector<std::uint32_t> table(size, 0);
    for (unsigned b = n_ + 1; b <= blocks; ++b) {
        for (std::uint32_t s = first_[b]; s < first_[b + 1]; ++s) {
            const std::string_view t = text(s);
            const auto home = static_cast<std::uint16_t>(home_hash(n_, reciprocal_, t.data(), t.size()));
            std::uint32_t number = s;
            for (std::uint32_t o = first_[home]; o < first_[home + 1]; ++o) {
                if (length(o) == t.size() && text(o) == t) {
                    number = o;
                    break;
                }
            }
            if (number == s) {
                for (std::size_t i = text_hash(t) & mask;; i = (i + 1) & mask) {
                    if (table[i] == 0) {
                        table[i] = (b - n_) << 18 | (s + 1);
                        break;
                    }
                    const std::uint32_t o = (table[i] & ((1u << 18) - 1)) - 1;
                    if (length(o) == t.size() && text(o) == t) {
                        number = strings_[o].text;
                        break;
                    }
                }
            }
            strings_[s].text = number;
            home_[number] = home;
        }
    }
}


// Every entry names a mapping of the directory, a string of its block and
// an annotation that is there.
bool ImageWalk::Tables::entries_hold(unsigned b) const {
    const Block& blk = *blocks_[b];
    const unsigned blocks = unsigned{n_} + ov_;
    const unsigned count = count_[b];
    bool bad = false;
    for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
        const Entry e = entry_at(blk, slot);
        const auto ab = static_cast<unsigned>(e.ann_block());
        const unsigned in_file = ab <= blocks ? ab : 0;  // block 0 holds no annotation
        bad |= static_cast<unsigned>(e.mapping()) - 1 >= static_cast<unsigned>(mappings_) ||
               static_cast<unsigned>(e.base_index()) - 1 >= count ||
               static_cast<unsigned>(e.ann_index()) - 1 >= count_[in_file];
    }
    return !bad;
}

// Each string's entries (which entries_hold has checked) grouped, oldest
// first, with the mappings they are of, and the block's listing made: for
// each mapping, the strings its entries name, each once, in the order of
// their first entries.
void ImageWalk::Tables::sort_entries(unsigned b) {
    const Block& blk = *blocks_[b];
    const int low = lowest_slot(blk);
    const unsigned count = count_[b];
    const std::uint32_t first = first_[b];
    std::array<std::uint8_t, MAX_STRINGS + 1> per{};
    std::array<std::uint16_t, MAX_STRINGS + 1> mappings{};  // by string number
    std::array<std::uint8_t, FIRST_SLOT + 1> base_of;         // by slot
    std::uint16_t* listed = &listing_[listing_from_[b]];
    for (int slot = FIRST_SLOT; slot >= low; --slot) {
        const Entry e = entry_at(blk, slot);
        const auto mapping = static_cast<unsigned>(e.mapping());
        const auto base = static_cast<unsigned>(e.base_index());
        base_of[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(base);
        ++per[base];
        const auto bit = static_cast<std::uint16_t>(1u << mapping);
        if (!(mappings[base] & bit)) {
            mappings[base] |= bit;
            *listed++ = static_cast<std::uint16_t>(base | mapping << 8);
        }
    }
    listing_to_[b] = static_cast<std::uint32_t>(listed - listing_.get());
    auto at = listing_from_[b];  // the block's entries have the same places
    std::array<std::uint32_t, MAX_STRINGS + 1> next;
    for (unsigned k = 1; k <= count; ++k) {
        const std::uint32_t s = first + k - 1;
        from_[s] = next[k] = at;
        count_of_[s] = per[k];
        mappings_of_[s] = mappings[k];
        at += per[k];
    }
    for (int slot = FIRST_SLOT; slot >= low; --slot) {  // the oldest entry is in the highest slot
        const Entry e = entry_at(blk, slot);
        const std::uint32_t a = string(static_cast<unsigned>(e.ann_block()), e.ann_index());
        pairs_[next[base_of[static_cast<std::size_t>(slot)]]++] =
            strings_[a].text | static_cast<std::uint32_t>(e.mapping()) << PAIR_MAPPING_SHIFT |
            static_cast<std::uint32_t>(e.aged()) << PAIR_AGED_SHIFT |
            static_cast<std::uint32_t>(e.automatic()) << PAIR_AUTOMATIC_SHIFT;
    }
}

void ImageWalk::Tables::chain_of(unsigned h) {
    chain_.clear();
    unsigned first = 0;
    for (unsigned b = h; b != 0; b = overflowed(*blocks_[b]) ? next_in_chain(b, n_, ov_, first) : 0)
        chain_.push_back(static_cast<std::uint16_t>(b));
}

void ImageWalk::Tables::start(int mapping, std::uint16_t wanted, std::uint16_t passed) {
    mapping_ = mapping;
    wanted_ = wanted;
    passed_ = passed;
    skipped_ = 0;
    passed_here_ = 0;
    next_home_ = 1;
    listed_.clear();
    next_listed_ = 0;
    base_ = {};
    base_id_ = 0;
    has_ = 0;
}

// The base forms block b lists for the mapping: the strings its entries of
// the mapping name, each once, in the order of their first entries.
template <typename Each>
void ImageWalk::Tables::list_block(unsigned b, Each each) const {
    const auto mapping = static_cast<std::uint32_t>(mapping_);
    const std::uint32_t before_first = first_[b] - 1;
    for (std::uint32_t i = listing_from_[b], end = listing_to_[b]; i < end; ++i)
        if (listing_[i] >> 8 == mapping) each(before_first + (listing_[i] & 0xFF));
}

int ImageWalk::Tables::lookup(std::uint32_t s, int add_as) {
    // A text of this chain's home is either one of its home block's strings
    // or one first met in the overflow area.
    const std::uint32_t text = strings_[s].text, overflow = first_[n_ + 1];
    const std::uint32_t t = text >= overflow ? MAX_STRINGS + (text - overflow) : text - first_[chain_[0]];
    if (stamps_[t] == stamp_) return static_cast<int>(listed_as_[t]);
    if (add_as < 0) return -1;
    stamps_[t] = stamp_;
    listed_as_[t] = static_cast<std::uint32_t>(add_as);
    return add_as;
}

void ImageWalk::Tables::list_chain(unsigned h) {
    listed_.clear();
    holders_.clear();
    next_listed_ = 0;
    chain_of(h);
    passed_here_ = 0;
    const auto home = static_cast<std::uint16_t>(h);
    if (chain_.size() == 1) {
        // A home block spells each string once: a base form's one copy is
        // the string listed, and its entries tell at once whether it is one
        // to pass over.
        list_block(h, [&](std::uint32_t s) {
            if (mappings_of_[s] & passed_) {
                ++passed_here_;
                return;
            }
            listed_.push_back({s, home, mappings_of_[s], ALONE, 0, static_cast<std::uint32_t>(passed_here_)});
            passed_here_ = 0;
        });
        return;
    }
    list_block(h, [&](std::uint32_t s) { listed_.push_back({s, home, mappings_of_[s], 0, 0}); });

    // A chain of several blocks: the overflow blocks add the base forms of
    // this home block they list that it does not, and every block of the
    // chain may hold a copy of any of them.
    if (stamps_.empty()) {
        const std::size_t texts = MAX_STRINGS + (first_.back() - first_[n_ + 1]);
        stamps_.assign(texts, 0);
        listed_as_.assign(texts, 0);
    }
    ++stamp_;
    const std::size_t from_home = listed_.size();
    for (std::size_t id = 0; id < from_home; ++id) {
        lookup(listed_[id].string, static_cast<int>(id));
        listed_[id].mappings = 0;
    }
    for (std::size_t ci = 1; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        list_block(b, [&](std::uint32_t s) {
            if (home_of(s) != h) return;
            const auto id = static_cast<int>(listed_.size());
            if (lookup(s, id) == id) listed_.push_back({s, static_cast<std::uint16_t>(b), 0, 0, 0});
        });
    }
    if (listed_.empty()) return;
    // Each base form's copies in chain order: the first string of each block
    // that spells it.
    std::vector<Copy>& copies = copies_;
    std::vector<std::uint32_t>& per = per_;
    std::vector<std::uint16_t>& met_in = met_in_;
    copies.clear();
    per.assign(listed_.size() + 1, 0);
    met_in.assign(listed_.size(), 0);
    const auto copy = [&](std::uint32_t id, std::size_t ci, std::uint32_t s) {
        if (met_in[id] == ci + 1) return;
        met_in[id] = static_cast<std::uint16_t>(ci + 1);
        copies.push_back({id, {chain_[ci], s}});
        ++per[id + 1];
        listed_[id].mappings |= mappings_of_[s];
    };
    // The home block: each string listed from it is that base form's copy
    // there (it spells no string twice); any other of its strings can only
    // be a copy of one that an overflow block listed.
    std::array<bool, MAX_STRINGS + 1> listed_here{};
    for (std::uint32_t id = 0; id < from_home; ++id) {
        listed_here[listed_[id].string - first_[h]] = true;
        copy(id, 0, listed_[id].string);
    }
    if (listed_.size() > from_home) {
        for (std::uint32_t s = first_[h]; s < first_[h + 1]; ++s) {
            if (listed_here[s - first_[h]]) continue;
            if (const int found = lookup(s, -1); found >= 0) copy(static_cast<std::uint32_t>(found), 0, s);
        }
    }
    for (std::size_t ci = 1; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        for (std::uint32_t s = first_[b]; s < first_[b + 1]; ++s) {
            // A string that spells a base form of this chain has its home.
            if (home_of(s) != h) continue;
            if (const int found = lookup(s, -1); found >= 0) copy(static_cast<std::uint32_t>(found), ci, s);
        }
    }
    for (std::size_t id = 0; id < listed_.size(); ++id) {
        per[id + 1] += per[id];
        listed_[id].holders_from = per[id];
        listed_[id].holders_to = per[id + 1];
    }
    holders_.resize(copies.size());
    for (const Copy& c : copies) holders_[per[c.id]++] = c.holder;
}

bool ImageWalk::Tables::next() {
    skipped_ = 0;
    for (;;) {
        while (next_listed_ >= listed_.size()) {
            skipped_ += passed_here_;
            passed_here_ = 0;
            if (next_home_ > n_) {
                base_ = {};
                base_id_ = 0;
                has_ = 0;
                return false;
            }
            list_chain(next_home_++);
        }
        skipped_ += listed_[next_listed_].passed_before;
        if (!(listed_[next_listed_].mappings & passed_)) break;
        ++next_listed_;
        ++skipped_;
    }
    const Listed& l = listed_[next_listed_++];
    base_ = text(l.string);
    base_id_ = strings_[l.string].text;
    has_ = l.mappings;
    gathered_ = false;
    return true;
}

// Along the base form's copies, the entries of each, oldest first, of the
// mappings wanted; grouped by mapping, each in the order found.
void ImageWalk::Tables::gather() {
    met_ = 0;
    const Listed& l = listed_[next_listed_ - 1];
    if ((wanted_ & (wanted_ - 1)) == 0) {
        // One mapping wanted (an export's): its entries, in the order found,
        // are its record.
        const auto mapping = static_cast<unsigned>(std::countr_zero(wanted_));
        WalkRecord& r = by_mapping_[mapping & MAPPING_BITS];
        annotations_.clear();
        each_holder(l, [&](unsigned, std::uint32_t s) {
            for (std::uint32_t j = from_[s], end = j + count_of_[s]; j < end; ++j) {
                const std::uint32_t p = pairs_[j];
                if ((p >> PAIR_MAPPING_SHIFT & 15) != mapping) continue;
                const int automatic = static_cast<int>(p >> PAIR_AUTOMATIC_SHIFT & 1);
                annotations_.push_back({text_of(p & PAIR_TEXT_BITS), static_cast<int>(p >> PAIR_AGED_SHIFT & 1),
                                        p & PAIR_TEXT_BITS, automatic});
                r.automatic = automatic;
            }
        });
        if (annotations_.empty()) return;
        met_ = static_cast<std::uint16_t>(1u << mapping);
        r.mapping = static_cast<int>(mapping);
        r.annotations = annotations_;
        return;
    }
    picked_.clear();
    std::array<std::uint32_t, MAPPING_BITS + 1> count{};
    each_holder(l, [&](unsigned, std::uint32_t s) {
        for (std::uint32_t j = from_[s], end = j + count_of_[s]; j < end; ++j) {
            const std::uint32_t p = pairs_[j];
            const unsigned mapping = p >> PAIR_MAPPING_SHIFT & 15;
            if (!(wanted_ >> mapping & 1u)) continue;
            met_ |= static_cast<std::uint16_t>(1u << mapping);
            ++count[mapping];
            picked_.push_back({p & PAIR_TEXT_BITS, static_cast<std::uint8_t>(mapping),
                               static_cast<std::uint8_t>(p >> PAIR_AGED_SHIFT & 1),
                               static_cast<std::uint8_t>(p >> PAIR_AUTOMATIC_SHIFT & 1)});
            by_mapping_[mapping].automatic = static_cast<int>(p >> PAIR_AUTOMATIC_SHIFT & 1);
        }
    });
    std::array<std::uint32_t, MAPPING_BITS + 1> next{};
    std::uint32_t at = 0;
    for (std::uint32_t left = met_; left != 0; left &= left - 1) {
        const auto mapping = static_cast<std::size_t>(std::countr_zero(left));
        next[mapping] = at;
        at += count[mapping];
    }
    annotations_.resize(at);
    for (std::uint32_t left = met_; left != 0; left &= left - 1) {
        const auto mapping = static_cast<std::size_t>(std::countr_zero(left));
        WalkRecord& r = by_mapping_[mapping];
        r.mapping = static_cast<int>(mapping);
        r.annotations = std::span<const WalkAnnotation>(annotations_).subspan(next[mapping], count[mapping]);
    }
    for (const Picked& p : picked_)
        annotations_[next[p.mapping]++] = {text_of(p.text), p.aged, p.text, p.automatic};
}

const WalkRecord* ImageWalk::Tables::record(int mapping) {
    if (next_listed_ == 0 || base_.empty() || mapping < 1 || mapping > MAPPING_BITS) return nullptr;
    if (!gathered_) gather();
    gathered_ = true;
    return met_ >> mapping & 1u ? &by_mapping_[static_cast<std::size_t>(mapping)] : nullptr;
}

// The walk itself hands each call on to its tables.
ImageWalk::ImageWalk(std::unique_ptr<Tables> tables) : t_(std::move(tables)) {}
ImageWalk::~ImageWalk() = default;

std::unique_ptr<ImageWalk> ImageWalk::of(int m) {
    std::unique_ptr<Tables> t = Tables::of(m);
    if (!t) return nullptr;
    return std::unique_ptr<ImageWalk>(new ImageWalk(std::move(t)));
}

bool ImageWalk::read() { return t_->read(); }
void ImageWalk::start(int mapping, std::uint16_t wanted, std::uint16_t passed) { t_->start(mapping, wanted, passed); }
bool ImageWalk::next() { return t_->next(); }
std::size_t ImageWalk::skipped() const { return t_->skipped(); }
std::string_view ImageWalk::base() const { return t_->base(); }
std::uint32_t ImageWalk::base_id() const { return t_->base_id(); }
bool ImageWalk::has(int mapping) const { return t_->has(mapping); }
const WalkRecord* ImageWalk::record(int mapping) { return t_->record(mapping); }
std::string_view ImageWalk::text_of(std::uint32_t id) const { return t_->text_of(id); }

bool ImageWalk::each_pair(std::span<const int> order, std::vector<WalkPair>& pairs) {
    pairs.clear();
    return t_->each_pair(order, [&](std::size_t k, std::uint32_t id, int automatic, int aged) {
        pairs.push_back({static_cast<std::uint32_t>(k), id, automatic, aged});
    });
}
