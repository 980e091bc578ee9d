// BG bulk fill: the pairs of a whole file added to a new, empty EKL file in
// one go, for a rebuild.  Each pair lands where BGadd_pair would put it, byte
// for byte: the same home blocks, overflow chains, overflow flags, string
// numbers and entry order (one rule for both, placement.hpp), so the file
// it leaves is the one a loop of BGadd_pair calls leaves.  The blocks are
// built apart from the cache (no slot is taken, nothing evicted or copied
// back and forth): straight in the block layer's bytes of a file that lives
// in memory until it is complete (BIunnamed), otherwise in memory of their
// own, put into the file at the end.  A string is looked for in a block only when the block's filter of
// string hashes says it may be there, and in none while the caller's
// numbers of the texts tell where each text is (expect_ids); an annotation
// met before is found by one probe in all (by its number alone when the
// caller gives one), and the next pair of the same base form goes straight
// where the last one went while that block has room.
//
// Between the first add_pair and finish, the file's data blocks belong to
// the BulkFile: nothing else may read or change them through the engine,
// and a file of BIunnamed may not be marked complete.  Block 0 (the
// directory) stays the engine's; create the mappings first.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lexdb/block_format.hpp"

class BulkFile {
public:
    // Takes over the data blocks of the open file m, which hold nothing yet
    // (as BGcreate leaves them): internal error "BulkFile" (189, 301)
    // otherwise, or for a handle not in use (189, 304).
    explicit BulkFile(int m);

    // Says, before the first pair, that the ids of the pairs to come number
    // their texts one to one: equal ids exactly when the texts are equal, as
    // ImageWalk's do.  No block is then searched for a string: a text whose
    // id has not been met is in none, and one met before is where its last
    // copy went.  A pair without usable ids (the add_pair without them, or
    // an id of 2^18 or more) ends this, and the fill goes on as without it.
    // Once a pair has been added it has no effect.
    void expect_ids();

    // Adds one pair, as BGadd_pair (m, mapping, base, annotation, automatic,
    // aged) would, with its reports: internal error "BGadd_pair" (189, 301)
    // for a mapping the directory does not have, the file's "FULL!!" report
    // (199, 301) when no block of a chain can take a string (unless the
    // caller asked to be told instead).  Strings end at a zero byte, as
    // BGadd_pair takes them.  No "becoming full." warning is given: the
    // cache that such a warning counts is not used.
    void add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                  int aged);

    // As add_pair, for strings that lie in a file read meanwhile and not changed: `base_id`
    // and `annotation_id` are numbers of the two strings' texts (below 2^18; equal ids, equal
    // texts), such as ImageWalk's numbers of texts, so that a
    // string met before is neither compared nor hashed nor looked up again.
    void add_pair(int mapping, std::string_view base, std::uint32_t base_id,
                  std::string_view annotation, std::uint32_t annotation_id,
                  int automatic, int aged) {
        add(mapping, flags(automatic, aged), base_id, annotation_id, base, annotation);
    }

    // Whether a string of this id was met before: add_pair then needs no
    // text for it (it may be given empty).
    bool knows(std::uint32_t id) const { return id < IDS && first_of_id_ && first_of_id_[id] != 0; }

    // A chain that can take no more ends the fill instead of the program:
    // full() says so from then on, and no later pair is added.  The file
    // then holds the pairs only in part, and the caller drops it (a larger
    // file may take them all).
    void tell_when_full() { tell_when_full_ = true; }
    bool full() const { return full_; }

    // Puts every block filled into the file (through the block layer, as
    // the cache would write them back) and gives the blocks back to the
    // engine.  Once only; until then the file holds none of the pairs (a
    // file filled in place holds them only in bytes that no close writes
    // before the file is marked complete).
    void finish();

private:
    using Block = bg::Block;
    struct Located {
        unsigned block;
        int index;
    };
    // What is known of each block while it is filled: its header words are
    // written only by finish, from these.
    struct Fill {
        std::uint16_t string_bytes = 0;
        std::uint16_t entry_bytes = 0;
        std::uint8_t strings = 0;
        std::uint8_t changed = 0;
        std::uint8_t overflowed = 0;
    };

    Block& blk(unsigned b) { return *blocks_[b]; }
    const Block& blk(unsigned b) const { return *blocks_[b]; }
    unsigned home(std::string_view s);
    template <bool searched>
    struct Chain;
    // `key`: the hash of the string's text, for the blocks' filters.
    Located place(std::string_view s, std::uint32_t key, int entries, Located* first);
    Located place_known(std::string_view s, Located last, int entries);
    Located no_room();
    Located intern(std::string_view s, std::uint32_t text_hash);
    Located intern_new(std::string_view s, std::uint32_t text_hash);
    std::uint32_t annotation_first(std::string_view annotation, std::uint32_t id);
    int find(unsigned b, std::string_view s, std::uint32_t key) const;
    void add_string(unsigned b, std::string_view s, std::uint32_t key);
    void set_filter(unsigned b, std::uint32_t key);
    void end_ids();
    void move_on(std::string_view base, bool other);
    void move_on(std::string_view base, std::uint32_t base_id);
    // The flags of a pair's entry, as bits of the entry.
    static std::uint32_t flags(int automatic, int aged) { return bg::flag_bits(automatic, aged); }
    // The add_pair with ids, inline: most pairs need neither string, which
    // only add_new takes (a call that passed them would pass them through
    // memory).
    void add(int mapping, std::uint32_t flags, std::uint32_t base_id, std::uint32_t annotation_id,
             std::string_view base, std::string_view annotation);
    void add_new(int mapping, std::uint32_t flags, std::uint32_t base_id, std::uint32_t annotation_id,
                 std::string_view base, std::string_view annotation);
    void put_entry(int mapping, std::uint32_t annotation, std::uint32_t flags);
    void check_mapping(int mapping);
    void remember(std::uint32_t id, Located first);
    void go_to(Located at);
    bool room_for_entry() const { return bg::room_in(last_fill_->string_bytes, last_fill_->entry_bytes, 0, 1); }
    // An annotation's place as the bits of the entries that name it (never 0).
    static std::uint32_t ann_bits(Located at) { return bg::annotation_bits(at.block, at.index); }
    Block& touch(unsigned b);
    bool may_hold(unsigned b, std::uint32_t key) const;
    static std::size_t probe(std::uint32_t text_hash, std::size_t size);

    int m_;
    std::uint16_t n_, ov_;
    std::uint64_t reciprocal_ = 0;  // of n_, for home_hash
    int mappings_;  // the mappings of the directory, as last looked up; 0 once finished
    bool in_place_ = false;  // the blocks are the block layer's bytes
    std::vector<Block*> blocks_;               // by block number; 0 unused
    std::vector<Block> own_;                   // the blocks, when not in place
    std::vector<Fill> fill_;                   // by block number
    // By block, two words: two bits for each string's key, so that nearly
    // every string a block does not hold is told apart without a look at
    // the block.
    std::vector<std::uint64_t> filter_;
    // Each annotation's place once interned, by its text: a string's first
    // copy in its chain never moves and no later copy comes before it, so
    // interning it again always finds that one.  The texts are kept side by
    // side in interned_text_, which stays in the processor's cache where
    // the blocks holding them would not.
    struct Interned {
        std::uint32_t hash = 0;
        std::uint32_t text = 0;   // offset in interned_text_ << 9 | length
        std::uint16_t block = 0;  // 0: a free entry
        std::uint8_t index = 0;
    };
    std::vector<Interned> interned_;
    std::size_t interned_keys_ = 0;
    std::string interned_text_;
    // The same by the id the caller gave a string: its text's first copy,
    // as ann_bits, 0 while none is known.  Ids are small numbers, so this
    // is indexed by them (memory that ids never reach is never touched).
    struct Free {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], Free> first_of_id_;  // IDS of them, from calloc
    // The ids name texts one to one, and every string placed came with its
    // id (expect_ids): an id without a first copy is a text in no block,
    // and last_of_id_ has the last copy (block << 8 | string number) of
    // each one placed, so that no block is searched at all.
    bool ids_name_texts_ = false;
    std::unique_ptr<std::uint32_t[], Free> last_of_id_;
    // The base form of the last pair and where its entry went: the next
    // pair of the same base form goes there too while that block has room
    // (the blocks before it in the chain had none, and room only shrinks).
    std::string last_base_;  // as given, before it is cut at a zero byte
    bool last_base_kept_ = false;  // last_base_ is the last pair's
    std::uint32_t last_base_id_ = NO_ID;
    Fill* last_fill_ = nullptr;
    unsigned char* last_bytes_ = nullptr;
    std::uint32_t last_base_bits_ = 0;  // its string number in an entry
    bool finished_ = false;
    bool tell_when_full_ = false;
    bool full_ = false;  // a chain had no room (tell_when_full)

    static constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;
    static constexpr std::uint32_t IDS = 1u << 18;
};

// Most pairs are of the last pair's base form, with an annotation met
// before: they go in here, the rest out of line.
inline void BulkFile::add(int mapping, std::uint32_t flags, std::uint32_t base_id, std::uint32_t annotation_id,
                          std::string_view base, std::string_view annotation) {
    if (static_cast<unsigned>(mapping - 1) < static_cast<unsigned>(mappings_) && base_id == last_base_id_ &&
        base_id != NO_ID && annotation_id < IDS && room_for_entry()) {
        if (const std::uint32_t ann = first_of_id_[annotation_id]) {
            put_entry(mapping, ann, flags);
            return;
        }
    }
    add_new(mapping, flags, base_id, annotation_id, base, annotation);
}

// The entry of a pair whose base form is in the last block gone to, which
// has room for it; `ann`: its annotation's bits (ann_bits).
inline void BulkFile::put_entry(int mapping, std::uint32_t ann, std::uint32_t flags) {
    Fill& f = *last_fill_;
    // Words a and b of the entry, as one little-endian word.
    const std::uint32_t e = bg::mapping_bits(mapping) | ann | last_base_bits_ | flags;
    unsigned char* p = last_bytes_ + bg::slot_offset(bg::new_entry_slot(f.entry_bytes));
    p[0] = static_cast<unsigned char>(e);
    p[1] = static_cast<unsigned char>(e >> 8);
    p[2] = static_cast<unsigned char>(e >> 16);
    p[3] = static_cast<unsigned char>(e >> 24);
    f.entry_bytes = static_cast<std::uint16_t>(f.entry_bytes + 4);
}
