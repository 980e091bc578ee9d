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

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

// One pair each_pair gives: the place of its mapping in the order asked
// for, the number of its annotation's text, and its own flags.
struct WalkPair {
    std::uint32_t place;
    std::uint32_t id;
    int automatic;
    int aged;
};

class ImageWalk {
public:
    // The walk of the open file m, its bytes read into memory first, or null
    // when the cache holds one of its blocks changed.  Internal error
    // "ImageWalk" (189, 304) for a handle not in use.
    static std::unique_ptr<ImageWalk> of(int m);
    ~ImageWalk();

    // Reads the file's blocks and says whether it is one the walk reads
    // (above); only then may the walk be used.  Once.
    bool read();

    // Starts over with the base forms of `mapping`, each with its records of
    // the mappings in `wanted` (bit k: mapping k), the others not read at
    // all.  Base forms with an entry in one of the mappings `passed` over
    // are listed but not stopped at: skipped() counts them.
    void start(int mapping, std::uint16_t wanted, std::uint16_t passed = 0);

    // Moves to the next base form; false once every home block has been
    // walked.
    bool next();
    // The base forms passed over by the last next(), before the one it
    // moved to (or before the end).
    std::size_t skipped() const;
    std::string_view base() const;
    // The number of its text: equal numbers exactly for equal texts, all of
    // them below the number of strings the file holds (at most 2047 * 127).
    std::uint32_t base_id() const;
    // Whether it has an entry in `mapping`, aged or not.
    bool has(int mapping) const;
    // Its record of `mapping`, or null; each annotation's `id` is the number
    // of its text, as base_id is.  Valid until the next call of next().
    const WalkRecord* record(int mapping);
    // Its pairs of the mappings `order` names (each wanted) into `pairs`,
    // those of order[0] first, then those of order[1], and so on, each
    // mapping's in the order its record gives them, the text left to
    // text_of (most callers know it by its id).  What a loop over record
    // (order[k]) gives, without making the records; false, with no pairs,
    // when it has no record of order[0].
    bool each_pair(std::span<const int> order, std::vector<WalkPair>& pairs);
    // The text numbered `id` (base_id, or an id each_pair gave).
    std::string_view text_of(std::uint32_t id) const;

private:
    // What the walk knows of the file: its tables by block, by string and
    // by entry, and where the walk is.
    struct Tables;
    explicit ImageWalk(std::unique_ptr<Tables> tables);
    std::unique_ptr<Tables> t_;
};
