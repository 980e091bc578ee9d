// BG record walk: a read-only walk over the records of an open EKL file,
// for the programs that go through a whole mapping (exporting, searching,
// rebuilding).  It lists the base forms of a mapping in the order BGbases
// lists them (home block 1 to N, each chain from its home block on, a base
// form where its first entry of the mapping lies) and hands over each one
// with its annotations as BGglosses gives them, aged flags included, and
// optionally with its records of every other mapping too.
//
// The blocks are read in place, straight from the block layer's copy of
// the file in memory: none goes through the cache, nothing is evicted or
// copied into a slot.  A chain is listed when the walk reaches its home
// block (its base forms, and where each lies in the chain); a base form's
// entries and annotations are read when its records are asked for.  A
// block the cache holds is read from its slot instead, so the walk sees the
// file as BGglosses would, changes not yet written back included (BGage,
// BGchg_gloss and the like may come between two steps of a walk; base forms
// added to a chain already listed are not listed, as BGbases would not list
// them either once past their page; nor is a pair added to a listed base
// form whose entry lands in a block of the chain where that base form had
// no copy when the chain was listed: no program adds pairs to the file it
// walks).  Nothing is flushed: a flush would write, and the walk only
// reads.
//
// Damage is met as the engine meets it: a block whose two lengths add up to
// more than its body is read through the cache, where the engine repairs it
// ("Warning: Data error in %s (EKL file) corrected.", 39, 302); an entry
// that names no string of its block, or an annotation that is not there, is
// removed by the engine with "Warning: Data error in %s (EKL file)
// corrected." (39, 301), as BGbases and BGglosses remove it.  Those repairs
// are made in the cache like any change and reach the file only when a file
// opened for change is closed; a file opened "r" is never written.  No
// string is read past the end of its block.
//
// Walks keep no state in the engine (not BGbases' paging state either): a
// program may page with BGbases or run another walk meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexdb/block_format.hpp"

// One annotation of a record, with its pair's aged flag (0 or 1), the
// number of its text where a walk can tell (ImageWalk: equal numbers exactly
// for equal texts; RecordWalk: 0, not told), and its pair's own automatic
// flag (0 or 1), which a rebuild keeps where it is.
struct WalkAnnotation {
    std::string_view text;
    int aged = 0;
    std::uint32_t id = 0;
    int automatic = 0;
};

// The record of a base form in one mapping: its annotations in the order
// BGglosses lists them, and the automatic flag BGglosses reports (that of
// the last annotation listed; each annotation has its own as well).  A record whose every entry was damaged and
// removed has no annotations, as BGglosses then returns an empty list.
struct WalkRecord {
    int mapping = 0;
    int automatic = 0;
    std::span<const WalkAnnotation> annotations;
};

class RecordWalk {
public:
    // A walk over the base forms of `mapping` (1..15) of the open file m.
    // `include_aged` 0: a base form whose entries in the mapping are all
    // aged is not listed, and aged annotations are left out, as BGbases and
    // BGglosses leave them out.  With `every_mapping`, each base form comes
    // with its records of every mapping it has entries in, not only
    // `mapping`; the aged rule applies to each of them.  Internal error
    // "RecordWalk" (189, 304) for a handle not in use.
    RecordWalk(int m, int mapping, int include_aged, bool every_mapping = false);

    // With `every_mapping`, only the records of these mappings (bit k:
    // mapping k) come along; the others are not read at all, and their
    // damaged entries stay for whoever reads them.
    void limit_to(std::uint16_t mappings) { wanted_ = mappings; }

    // Moves to the next base form; false once every home block has been
    // walked.  The views of the previous base form end here.
    bool next();

    // The base form the walk is at.
    std::string_view base() const { return base_; }
    // Its records, by mapping number: with `every_mapping` one for each
    // mapping of the directory it has (listed) entries in, otherwise at most
    // one, of the walk's mapping.  Empty when BGglosses would return null (a
    // listed base form whose string its own chain does not hold: a damaged
    // file).  Read on the first call for the base form: its annotation
    // blocks are read, and its damaged entries removed, only then.
    std::span<const WalkRecord> records();
    // Its record of `mapping`, or null when it has none there.
    const WalkRecord* record(int mapping);
    // Whether it has an entry in `mapping` (aged or not, damaged or not),
    // as BGexists would say when its chain was listed; its annotations are
    // not read.
    bool has(int mapping);
    // The home block whose chain listed it.
    unsigned home() const { return home_; }

private:
    using Block = bg::Block;
    // Where the strings of a block start: string k + 1 at body offset
    // start[k], ending one byte before start[k + 1] (start[count] is one past
    // the last string's zero byte).  Only the first 127 can be named.
    struct Strings {
        const std::uint16_t* start = nullptr;
        std::uint8_t count = 0;  // strings, at most 128
        std::string_view str(const Block& blk, int i) const;  // string i, 1-based
    };
    // A block's split as the walk keeps it: its starts lie in `starts_`, as
    // many as the block has strings (and one more), so that a walk of a
    // whole file touches about two bytes a string, not a table of 128 for
    // every block.
    struct Split {
        std::uint16_t key = 0;   // string-area bytes + 1 when made; 0: not made
        std::uint8_t count = 0;  // strings, at most 128
        std::uint8_t room = 0;   // starts `start` has room for
        std::uint16_t* start = nullptr;
    };
    // A copy of a base form in a block of its chain: its string number there.
    struct Holder {
        std::uint16_t block;
        std::uint8_t index;
        std::int32_t next;  // the base form's next holder; -1: none
    };
    // A base form listed by the current chain.
    struct Listed {
        std::uint32_t at, len;  // in `listed_text_`
        std::int32_t first = -1, last = -1;  // its holders, in chain order
        std::uint16_t mappings = 0;  // bit k: it has entries in mapping k
        std::int32_t same = -1;  // the listing its holders are found under; -1: look it up
    };
    // An annotation found, before the views are made.
    struct Found {
        int mapping;
        std::uint32_t at, len;
        int aged;
        int automatic;
    };

    // Block b as the engine holds it now: its cache slot, or the block
    // layer's bytes.  The reference lasts until the next read.
    const Block& read(unsigned b);
    const Block& read_miss(std::uint16_t b);
    Strings strings_of(unsigned b, const Block& blk);
    Strings split(Split* x, const Block& blk);
    // The blocks of the chain of home block h, in the order the engine
    // follows it.
    void chain_of(unsigned h, std::vector<std::uint16_t>& out);
    // Lists the base forms of the chain of home block h and finds their
    // copies in it.
    void list_chain(unsigned h);
    void list_home(unsigned h);
    void list_block(unsigned b);
    // The listed base form with this text, or -1; with `add`, lists it when
    // it is not.
    int lookup(std::string_view s, bool add);
    void add_holder(Listed& l, unsigned block, int index);
    // The records of listed base form `id`.
    void gather();
    // Asks for the blocks the next base form's annotations lie in.
    void prefetch_next() const;
    // Where the base form lies when its chain is not the one listed.
    const Holder* own_holders();
    // The slots of the entries of block b (as `blk` holds it now) whose base
    // form is string `index`, oldest first, in `slots`; returns how many.
    int entries_of(unsigned b, const Block& blk, int index, std::array<int, bg::FIRST_SLOT + 1>& slots);

    int m_;
    int bi_;
    int mapping_;
    int include_aged_;
    bool every_;
    std::uint16_t wanted_ = 0xFFFF;  // with every_: the mappings whose records come along
    std::uint16_t n_, ov_;
    const std::string* name_;
    unsigned next_home_ = 1;
    unsigned home_ = 0;
    Block spare_{};
    std::vector<Split> strings_;  // by block number
    std::vector<const Block*> places_;  // by block number: where BIlook found it
    // Room for the splits, taken in pieces that stay where they are.
    std::vector<std::unique_ptr<std::uint16_t[]>> starts_;
    std::size_t starts_left_ = 0;
    // The starts of a block past the 2048 a file can have, split each time.
    std::array<std::uint16_t, bg::MAX_STRINGS + 1> spare_start_;

    std::vector<std::uint16_t> chain_, other_chain_;
    std::string listed_text_;
    std::vector<Listed> listed_;
    std::vector<Holder> holders_;
    // What list_block listed: string numbers, with their texts in block_text_.
    struct BlockListed {
        int index;
        std::uint32_t at, len;
    };
    std::vector<BlockListed> listed_index_;
    std::string block_text_;
    std::size_t next_listed_ = 0;
    bool gathered_ = false;
    std::vector<Holder> own_;
    // The listed base forms of the chain by their text: id + 1 where the
    // stamp is the chain's, open addressing.
    std::vector<std::uint32_t> table_, stamps_;
    std::uint32_t stamp_ = 0;

    std::string base_;
    unsigned base_home_ = 0;  // the home block of base_
    int found_id_ = -1;       // its listing in the chain, when it is of this chain
    std::string text_;  // the annotations of the current base form
    std::vector<Found> found_;
    // A block's entries sorted by base form, made when a base form of the
    // block is first gathered and used for the next ones while the block's
    // entry area is byte for byte what it was (a change between two steps,
    // or a damaged entry removed, makes it again).  A few blocks are kept, by
    // block number, for chains whose base forms alternate between blocks.
    struct Sorted {
        std::uint16_t block = 0;
        std::int16_t bytes = -1;  // of the entry area sorted; -1: none yet
        std::uint8_t top = 0;     // the highest base string number its entries name
        std::array<unsigned char, bg::BODY> area;  // its copy
        std::array<std::uint8_t, bg::MAX_STRINGS + 2> from;  // by base string number: first in `slots`
        std::array<std::uint8_t, bg::FIRST_SLOT + 1> slots;  // grouped by base form, oldest first
    };
    std::array<Sorted, 4> sorted_{};
    std::vector<WalkAnnotation> annotations_;
    std::vector<WalkRecord> records_;
};
