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
#include <memory>
#include <span>
#include <string_view>

#include "lexdb/image_walk.hpp"

class BulkFile {
public:
    // Takes over the data blocks of the open file m, which hold nothing yet
    // (as BGcreate leaves them): internal error "BulkFile" (189, 301)
    // otherwise, or for a handle not in use (189, 304).
    explicit BulkFile(int m);
    ~BulkFile();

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

    // As add_pair, for strings that lie in a file read meanwhile and not
    // changed: `base_id` and `annotation_id` are numbers of the two strings'
    // texts (below 2^18; equal ids, equal texts), such as ImageWalk's
    // numbers of texts, so that a string met before is neither compared nor
    // hashed nor looked up again.
    void add_pair(int mapping, std::string_view base, std::uint32_t base_id, std::string_view annotation,
                  std::uint32_t annotation_id, int automatic, int aged);

    // The pairs each_pair gave of the base form `walk` is at, each into the
    // mapping mappings[its place], with the walk's ids: what a loop of the
    // add_pair above does, the texts taken from the walk where needed.
    void add_walked(const ImageWalk& walk, std::span<const WalkPair> pairs, std::span<const int> mappings);

    // Whether a string of this id was met before: add_pair then needs no
    // text for it (it may be given empty).
    bool knows(std::uint32_t id) const;

    // A chain that can take no more ends the fill instead of the program:
    // full() says so from then on, and no later pair is added.  The file
    // then holds the pairs only in part, and the caller drops it (a larger
    // file may take them all).
    void tell_when_full();
    bool full() const;

    // Puts every block filled into the file (through the block layer, as
    // the cache would write them back) and gives the blocks back to the
    // engine.  Once only; until then the file holds none of the pairs (a
    // file filled in place holds them only in bytes that no close writes
    // before the file is marked complete).
    void finish();

private:
    // The blocks being filled and what is known of them.
    struct Blocks;
    std::unique_ptr<Blocks> b_;
};
