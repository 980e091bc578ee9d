// BG bulk fill: the pairs of a whole file added to a new, empty EKL file in
// one go, for a rebuild.  Each pair lands where BGadd_pair would put it, byte
// for byte: the same home blocks, overflow chains, overflow flags, string
// numbers and entry order, so the file it leaves is the one a loop of
// BGadd_pair calls leaves.  The blocks are built in memory, apart from the
// cache (no slot is taken, nothing evicted or copied back and forth); a
// string is found in a block by one probe of a table instead of a walk of
// the block's strings, an annotation met before by one probe in all, and
// the next pair of the same base form goes straight where the last one
// went while that block has room.
//
// Between the first add_pair and finish, the file's data blocks belong to
// the BulkFile: nothing else may read or change them through the engine.
// Block 0 (the directory) stays the engine's; create the mappings first.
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

    // Puts every block filled into the file (through the block layer, as
    // the cache would write them back) and gives the blocks back to the
    // engine.  Once only.
    void finish();

private:
    using Block = bg::Block;
    struct Located {
        unsigned block;
        int index;
    };
    // A string of a block in the lookup table.
    struct Key {
        std::uint32_t hash = 0;
        std::uint16_t block = 0;  // 0: a free entry
        std::uint16_t at = 0;     // body offset
        std::uint16_t len = 0;
        std::uint8_t index = 0;
    };

    Located place(std::string_view s, std::uint32_t text_hash, int entries);
    Located intern(std::string_view s, std::uint32_t text_hash);
    Located intern_new(std::string_view s, std::uint32_t text_hash);
    const Key* find(unsigned b, std::string_view s, std::uint32_t text_hash) const;
    void add_string(unsigned b, std::string_view s, std::uint32_t text_hash);
    static std::uint64_t filter_bit(std::uint32_t text_hash);
    static std::size_t probe(std::uint32_t text_hash, unsigned b, std::size_t size);
    static void insert(std::vector<Key>& table, const Key& k, unsigned b);
    static void grow(std::vector<Key>& table, std::size_t keys, bool by_block);

    int m_;
    std::uint16_t n_, ov_;
    int mappings_;  // the mappings of the directory, as last looked up
    std::vector<Block> blocks_;                // by block number; 0 unused
    std::vector<std::uint8_t> strings_;        // strings in each block
    std::vector<std::uint8_t> changed_;
    std::vector<Key> table_;
    // By block: one bit for each string's hash (6 of its bits), so that most
    // strings a block does not hold are told apart without a probe of the
    // large table, which misses the processor's cache.
    std::vector<std::uint64_t> filter_;
    std::size_t keys_ = 0;
    // Each annotation's place once interned, by its text: a string's first
    // copy in its chain never moves and no later copy comes before it, so
    // interning it again always finds that one.
    std::vector<Key> interned_;
    std::size_t interned_keys_ = 0;
    // The base form of the last pair and where its entry went: the next
    // pair of the same base form goes there too while that block has room
    // (the blocks before it in the chain had none, and room only shrinks).
    std::string last_base_;  // as given, before it is cut at a zero byte
    Located last_place_{0, 0};
    std::uint16_t additions_ = 0;
    bool finished_ = false;
};
