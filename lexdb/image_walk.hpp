// BG image walk: the records of an EKL file read straight from the block
// layer's copy of the whole file in memory, for a rebuild.  It lists the
// base forms of a mapping and gives their records exactly as RecordWalk (m,
// mapping, 1, true) does, aged pairs included, but reads each block's
// strings and entries once for the whole file instead of once for every
// base form, and copies no text: every view points into the file's bytes.
//
// It reads only a file that has nothing the engine would correct or read
// around, as RecordWalk reads such a file: it is made for a file whose
// every block is in memory and unchanged in the cache, whose lengths hold,
// whose strings end in their string area with none of them empty, whose
// entries name a mapping of the directory and strings that are there, whose
// base forms in home blocks belong to those blocks, and whose home blocks
// spell no string twice.  For any other file it is not made, and the caller
// takes RecordWalk, which meets the damage as the engine does.  Nothing may
// change the file while a walk is in use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lexdb/block_format.hpp"
#include "lexdb/record_walk.hpp"

class ImageWalk {
public:
    // The walk of the open file m, or null when the file is not one it reads
    // (above).  Internal error "ImageWalk" (189, 304) for a handle not in use.
    static std::unique_ptr<ImageWalk> of(int m);

    // Starts over with the base forms of `mapping`, each with its records of
    // the mappings in `wanted` (bit k: mapping k), as RecordWalk with
    // limit_to(wanted).
    void start(int mapping, std::uint16_t wanted);

    // Moves to the next base form; false once every home block has been
    // walked.
    bool next();
    std::string_view base() const { return base_; }
    // Where the base form was read from: block number * 128 + string number.
    // Equal ids, equal texts.
    std::uint32_t base_id() const { return base_id_; }
    // Whether it has an entry in `mapping`, aged or not.
    bool has(int mapping) const { return mapping > 0 && mapping < 16 && (has_ >> mapping & 1u); }
    // Its record of `mapping`, or null; each annotation's `id` tells where it
    // was read from, as base_id does.  Valid until the next call of next().
    const WalkRecord* record(int mapping);

private:
    using Block = bg::Block;
    explicit ImageWalk(int m);
    bool read_file();
    bool split(unsigned b);
    bool check_entries(unsigned b);
    bool check_home(unsigned h);
    std::string_view str(unsigned b, int k) const {
        const std::uint32_t at = first_[b] + static_cast<std::uint32_t>(k) - 1;
        return {bg::body(*blocks_[b]) + at_[at], len_[at]};
    }
    // The entries of a block grouped by base form, oldest first.
    struct Grouped {
        std::uint16_t block = 0;
        std::array<std::uint8_t, bg::MAX_STRINGS + 2> from;  // by string number
        std::array<std::uint8_t, bg::FIRST_SLOT + 1> slots;
        std::array<std::uint16_t, bg::MAX_STRINGS + 1> mappings;  // bit k: an entry of mapping k
    };
    void group(unsigned b, Grouped& g) const;
    void chain_of(unsigned h);
    void list_chain(unsigned h);
    void gather();
    // The listed base form with this text, or -1; with `add_as` >= 0 the
    // text is entered under that number when it is not there.
    int lookup(std::string_view s, int add_as);

    int m_;
    std::uint16_t n_ = 0, ov_ = 0;
    int mappings_ = 0;
    std::vector<const Block*> blocks_;  // by block number
    // The strings of every block: string k of block b is at_/len_[first_[b] + k - 1].
    std::vector<std::uint32_t> first_;
    std::vector<std::uint8_t> count_;
    std::vector<std::uint16_t> at_, len_;

    // The walk.
    int mapping_ = 0;
    std::uint16_t wanted_ = 0;
    unsigned next_home_ = 1;
    std::vector<std::uint16_t> chain_;
    std::vector<Grouped> grouped_;  // by place in the chain
    // A base form listed by the chain: where its text lies, and the places
    // of its copies in the chain's blocks, [holders_from, holders_to).
    struct Listed {
        std::uint16_t block;
        std::uint8_t index;
        std::uint16_t mappings;
        std::uint32_t holders_from, holders_to;
    };
    struct Holder {
        std::uint16_t at;  // place in the chain
        std::uint8_t index;
    };
    std::vector<Listed> listed_;
    std::vector<Holder> holders_;
    std::size_t next_listed_ = 0;
    // The listed base forms of a chain of several blocks by their text:
    // id + 1 where the stamp is the chain's.
    std::vector<std::uint32_t> table_, stamps_;
    std::uint32_t stamp_ = 0;

    std::string_view base_;
    std::uint32_t base_id_ = 0;
    std::uint16_t has_ = 0;
    bool gathered_ = false;
    struct Found {
        int mapping;
        WalkAnnotation annotation;
    };
    std::vector<Found> found_;
    std::vector<WalkAnnotation> annotations_;
    std::vector<WalkRecord> records_;
};
