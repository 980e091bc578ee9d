// BG bulk fill: the pairs of a whole file added to a new, empty EKL file in
// one go, for a rebuild.  Each pair lands where BGadd_pair would put it, byte
// for byte: the same home blocks, overflow chains, overflow flags, string
// numbers and entry order, so the file it leaves is the one a loop of
// BGadd_pair calls leaves.  The blocks are built apart from the cache (no
// slot is taken, nothing evicted or copied back and forth): straight in the
// block layer's bytes of a file that lives in memory until it is complete
// (BIunnamed), otherwise in memory of their own, put into the file at the
// end.  A string is looked for in a block only when the block's filter of
// string hashes says it may be there; an annotation met before is found by
// one probe in all (none when the caller names where it read it), and the
// next pair of the same base form goes straight where the last one went
// while that block has room.
//
// Between the first add_pair and finish, the file's data blocks belong to
// the BulkFile: nothing else may read or change them through the engine,
// and a file of BIunnamed may not be marked complete.  Block 0 (the
// directory) stays the engine's; create the mappings first.
#pragma once

#include <cstdint>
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

    // Adds one pair, as BGadd_pair (m, mapping, base, annotation, automatic,
    // aged) would, with its reports: internal error "BGadd_pair" (189, 301)
    // for a mapping the directory does not have, the file's "FULL!!" report
    // (199, 301) when no block of a chain can take a string.  Strings end at
    // a zero byte, as BGadd_pair takes them.  No "becoming full." warning
    // is given: the cache that such a warning counts is not used.
    void add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                  int aged);

    // As add_pair, for strings that lie in a file read meanwhile and not changed: `base_id`
    // and `annotation_id` are numbers of the two strings' texts (below 2^18; equal ids, equal
    // texts), such as the place a string was read from or ImageWalk's numbers, so that a
    // string met before is neither compared nor hashed nor looked up again.
    void add_pair(int mapping, std::string_view base, std::uint32_t base_id,
                  std::string_view annotation, std::uint32_t annotation_id,
                  int automatic, int aged);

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
    // A string of a block, found or interned.
    struct Key {
        std::uint32_t hash = 0;
        std::uint16_t block = 0;  // 0: a free entry
        std::uint16_t at = 0;     // body offset
        std::uint16_t len = 0;
        std::uint8_t index = 0;
    };

    Block& blk(unsigned b) { return *blocks_[b]; }
    const Block& blk(unsigned b) const { return *blocks_[b]; }
    Located place(std::string_view s, std::uint32_t text_hash, int entries);
    Located intern(std::string_view s, std::uint32_t text_hash);
    Located intern_new(std::string_view s, std::uint32_t text_hash);
    Located annotation_at(std::string_view annotation, std::uint32_t id);
    bool find(unsigned b, std::string_view s, std::uint32_t text_hash, Key& found) const;
    void add_string(unsigned b, std::string_view s, std::uint32_t text_hash);
    void next_place(std::string_view base, bool same);
    void move_on(std::string_view base, bool other);
    void add_entry(int mapping, Located base, Located annotation, int automatic, int aged);
    Block& touch(unsigned b);
    bool has_room(unsigned b, int bytes) const;
    bool may_hold(unsigned b, std::uint32_t text_hash) const;
    static std::size_t probe(std::uint32_t text_hash, std::size_t size);

    int m_;
    std::uint16_t n_, ov_;
    int mappings_;  // the mappings of the directory, as last looked up
    bool in_place_ = false;  // the blocks are the block layer's bytes
    std::vector<Block*> blocks_;               // by block number; 0 unused
    std::vector<Block> own_;                   // the blocks, when not in place
    std::vector<std::uint8_t> strings_;        // strings in each block
    std::vector<std::uint8_t> changed_;
    // By block, two words: two bits for each string's hash, so that nearly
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
    // The same by the place the caller read it from: (id + 1) << 32 |
    // block << 8 | string number, open addressing; 0 a free entry.
    std::vector<std::uint64_t> by_id_;
    std::size_t ids_ = 0;
    // The base form of the last pair and where its entry went: the next
    // pair of the same base form goes there too while that block has room
    // (the blocks before it in the chain had none, and room only shrinks).
    std::string last_base_;  // as given, before it is cut at a zero byte
    std::uint32_t last_base_id_ = NO_ID;
    Located last_place_{0, 0};
    std::uint16_t additions_ = 0;
    bool finished_ = false;

    static constexpr std::uint32_t NO_ID = 0xFFFFFFFFu;
    static constexpr std::uint32_t IDS = 1u << 18;
};
