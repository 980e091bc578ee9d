// BG image walk: the records of an EKL file read straight from the block
// layer's copy of the whole file in memory, for a rebuild or an export.  It
// lists the base forms of a mapping as BGbases lists them (home block 1 to
// N, each chain from its home block on, a base form where its first entry
// of the mapping lies) and gives each one's records of the mappings wanted
// as BGglosses gives them, aged pairs included and with each pair's own
// flags.  It reads each block's strings and entries once for the whole file
// instead of once for every base form, and copies no text: every view
// points into the file's bytes.
//
// It reads only a file that has nothing the engine would correct or read
// around: a file whose every block is unchanged in the cache, whose lengths
// hold, whose strings end in their string area with none of them empty,
// whose entries name a mapping of the directory and strings that are there,
// whose base forms in home blocks belong to those blocks, and whose home
// blocks spell no string twice.  For any other file it is not made, and the
// caller lists through the engine (BGbases, BGglosses), which meets the
// damage as it always does.  Nothing may change the file while a walk is in
// use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lexdb/block_format.hpp"

// One annotation of a record, with its pair's aged flag (0 or 1), the
// number of its text (equal numbers exactly for equal texts), and its
// pair's own automatic flag (0 or 1), which a rebuild keeps where it is.
struct WalkAnnotation {
    std::string_view text;
    int aged = 0;
    std::uint32_t id = 0;
    int automatic = 0;
};

// The record of a base form in one mapping: its annotations in the order
// BGglosses lists them, and the automatic flag BGglosses reports (that of
// the last annotation listed; each annotation has its own as well).
struct WalkRecord {
    int mapping = 0;
    int automatic = 0;
    std::span<const WalkAnnotation> annotations;
};

class ImageWalk {
public:
    // The walk of the open file m, or null when a block is not in memory or
    // the cache holds one changed.  Internal error "ImageWalk" (189, 304)
    // for a handle not in use.
    static std::unique_ptr<ImageWalk> of(int m);

    // Reads the file's blocks and says whether it is one the walk reads
    // (above); only then may the walk be used.  Once.
    bool read();

    // Starts over with the base forms of `mapping`, each with its records of
    // the mappings in `wanted` (bit k: mapping k), the others not read at
    // all.  Base forms with an entry in one of the mappings
    // `passed` over are listed but not stopped at: skipped() counts them.
    void start(int mapping, std::uint16_t wanted, std::uint16_t passed = 0);

    // Moves to the next base form; false once every home block has been
    // walked.
    bool next();
    // The base forms passed over by the last next(), before the one it
    // moved to (or before the end).
    std::size_t skipped() const { return skipped_; }
    std::string_view base() const { return base_; }
    // The number of its text: equal numbers exactly for equal texts, all of
    // them below the number of strings the file holds (at most 2047 * 127).
    std::uint32_t base_id() const { return base_id_; }
    // Whether it has an entry in `mapping`, aged or not.
    bool has(int mapping) const { return mapping > 0 && mapping < 16 && (has_ >> mapping & 1u); }
    // Its record of `mapping`, or null; each annotation's `id` is the number
    // of its text, as base_id is.  Valid until the next call of next().
    const WalkRecord* record(int mapping);
    // Its pairs of the mappings `order` names (each wanted), those of order[0]
    // first, then those of order[1], and so on, each mapping's in the order
    // its record gives them and with each pair's own flags:
    // pair(place in order, the annotation's id, automatic, aged), the text
    // left to text_of (most callers know it by its id).  What a loop over
    // record (order[k]) gives, without making the records; false, with no
    // call, when it has no record of order[0].
    template <typename Pair>
    bool each_pair(std::span<const int> order, Pair pair);
    // The text numbered `id` (base_id, or an id each_pair gave).
    std::string_view text_of(std::uint32_t id) const { return text(block_of(id), id); }

private:
    using Block = bg::Block;
    explicit ImageWalk(int m);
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
    // The block string s lies in.
    unsigned block_of(std::uint32_t s) const { return block_of_[s]; }
    // String k (1-based) of block b, as an index into the tables by string.
    std::uint32_t string(unsigned b, int k) const { return first_[b] + static_cast<std::uint32_t>(k) - 1; }
    // The text of string s, of block b.
    std::string_view text(unsigned b, std::uint32_t s) const {
        return {bg::body(*blocks_[b]) + (strings_[s].span & 0xFFFF), strings_[s].span >> 16};
    }
    void chain_of(unsigned h);
    void list_chain(unsigned h);
    template <typename Each>
    void list_block(unsigned b, Each each) const;
    void gather();

    std::uint16_t n_ = 0, ov_ = 0;
    // A pair's entry as pairs_ holds it.
    static constexpr std::uint32_t PAIR_TEXT_BITS = (1u << 18) - 1;  // its annotation's text
    static constexpr int PAIR_MAPPING_SHIFT = 18, PAIR_AGED_SHIFT = 22, PAIR_AUTOMATIC_SHIFT = 23;
    std::uint64_t reciprocal_ = 0;  // of n_, for home_hash
    int mappings_ = 0;
    std::vector<const Block*> blocks_;  // by block number
    // By string of the file (string k of block b is first_[b] + k - 1):
    std::vector<std::uint32_t> first_;     // by block: its first string
    std::vector<std::uint8_t> count_;      // by block: its strings
    struct String {
        std::uint32_t span;  // where it starts in its block's body | its length << 16
        std::uint32_t text;  // the number of its text
    };
    std::unique_ptr<String[]> strings_;
    std::unique_ptr<std::uint16_t[]> block_of_;  // the block it lies in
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
bool ImageWalk::each_pair(std::span<const int> order, Pair pair) {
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
