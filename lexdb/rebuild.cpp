// BG bulk fill.  Strings are placed by the engine's own rule (placement.hpp)
// over blocks held here instead of cache slots; the tests of the bulk fill
// and of quorel compare the files it makes with the engine's.
#include "lexdb/rebuild.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/internal/block_file_internal.hpp"
#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/internal/file_hash.hpp"
#include "lexdb/internal/placement.hpp"
#include "lexdb/internal/text_hash.hpp"

using namespace bg;

struct BulkFile::Blocks {
    // The public operations, as BulkFile states them.
    explicit Blocks(int m);
    void expect_ids();
    void add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                  int aged);
    void add_pair(int mapping, std::string_view base, std::uint32_t base_id,
                  std::string_view annotation, std::uint32_t annotation_id,
                  int automatic, int aged) {
        add(mapping, flags(automatic, aged), base_id, annotation_id, base, annotation);
    }
    bool knows(std::uint32_t id) const { return id < IDS && first_of_id_ && first_of_id_[id] != 0; }
    void tell_when_full() { tell_when_full_ = true; }
    bool full() const { return full_; }
    void finish();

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
inline void BulkFile::Blocks::add(int mapping, std::uint32_t flags, std::uint32_t base_id, std::uint32_t annotation_id,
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
inline void BulkFile::Blocks::put_entry(int mapping, std::uint32_t ann, std::uint32_t flags) {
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

namespace {

// Strings are taken up to their first zero byte, as BGadd_pair takes them.
// Most are short: two words of them, that may overlap, are looked at for a
// zero byte without a library call (the lowest byte flagged is the first
// zero, on a little-endian machine; flags above it may be false).
[[gnu::always_inline]] inline std::string_view up_to_zero(std::string_view s) {
    const std::size_t n = s.size();
    if (std::endian::native == std::endian::little && n >= 8 && n <= 16) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        std::uint64_t w0, w1;
        std::memcpy(&w0, s.data(), 8);
        std::memcpy(&w1, s.data() + n - 8, 8);
        if (const std::uint64_t z = (w0 - ones) & ~w0 & highs)
            return s.substr(0, static_cast<std::size_t>(std::countr_zero(z)) / 8);
        if (const std::uint64_t z = (w1 - ones) & ~w1 & highs)
            return s.substr(0, n - 8 + static_cast<std::size_t>(std::countr_zero(z)) / 8);
        return s;
    }
    const void* z = std::memchr(s.data(), 0, n);
    return z ? s.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) - s.data())) : s;
}

// Drops the file's data blocks from the cache, put back where changed.
void uncache(const Handle& h) {
    for (Slot& s : engine().cache)
        if (s.file == h.bi && s.block != 0) empty_slot(s);
}

// The slot of a key in an open-addressed table of `size` (a power of two).
std::size_t slot_of_key(std::uint32_t key, std::size_t size) {
    std::uint32_t x = key * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x & (size - 1);
}

}  // namespace

BulkFile::Blocks::Blocks(int m) : m_(m) {
    const Handle& h = handle(m, "BulkFile");
    n_ = h.n;
    ov_ = h.ov;
    reciprocal_ = home_reciprocal(n_);
    const std::size_t blocks = std::size_t{n_} + ov_ + 1;
    uncache(h);
    // A file that lives in memory until it is complete is filled in its own
    // bytes: a failure on the way drops it whole, and nothing needs copying
    // at the end.
    in_place_ = BIscratch(h.bi);
    blocks_.assign(blocks, nullptr);
    for (unsigned b = 1; b < blocks; ++b) {
        Block spare;
        const BIlooked look = BIlook(h.bi, b);
        const unsigned char* p = look.bytes;
        if (!p) {
            BIread(spare.data(), h.bi, b);
            p = spare.data();
        }
        if (p[0] | p[1] | p[2] | p[3]) internal("BulkFile", 301);
        if (look.bytes && look.in_place)
            blocks_[b] = reinterpret_cast<Block*>(look.bytes);
        else
            in_place_ = false;
    }
    if (!in_place_) {
        own_.assign(blocks, Block{});
        for (std::size_t b = 1; b < blocks; ++b) blocks_[b] = &own_[b];
    }
    fill_.assign(blocks, Fill{});
    filter_.assign(2 * blocks, 0);
    interned_.assign(1024, Interned{});
    // Block 0 takes no entry: no pair goes to it as the last pair's block.
    fill_[0].string_bytes = BODY;
    last_fill_ = &fill_[0];
    // Zeroed by calloc, which for a table this size takes pages the system
    // gives zeroed as they are first touched.
    first_of_id_.reset(static_cast<std::uint32_t*>(std::calloc(IDS, sizeof(std::uint32_t))));
    if (!first_of_id_) throw std::bad_alloc();
    mappings_ = engine().handles[m_].mappings;
}

void BulkFile::Blocks::expect_ids() {
    if (finished_ || ids_name_texts_) return;
    for (const Fill& f : fill_)
        if (f.changed) return;
    last_of_id_.reset(static_cast<std::uint32_t*>(std::calloc(IDS, sizeof(std::uint32_t))));
    if (!last_of_id_) throw std::bad_alloc();
    ids_name_texts_ = true;
}

// Whether a string with this key may be in block b: both its bits are set
// in the block's 128.
bool BulkFile::Blocks::may_hold(unsigned b, std::uint32_t key) const {
    const std::uint64_t* f = filter_.data() + 2 * std::size_t{b};
    const unsigned p = key >> 25, q = (key >> 18) & 127;
    return (f[p >> 6] >> (p & 63) & f[q >> 6] >> (q & 63) & 1) != 0;
}

// Lets a string of this key through block b's filter.
inline void BulkFile::Blocks::set_filter(unsigned b, std::uint32_t key) {
    std::uint64_t* w = filter_.data() + 2 * std::size_t{b};
    const unsigned p = key >> 25, q = (key >> 18) & 127;
    w[p >> 6] |= std::uint64_t{1} << (p & 63);
    w[q >> 6] |= std::uint64_t{1} << (q & 63);
}

std::size_t BulkFile::Blocks::probe(std::uint32_t text_hash, std::size_t size) { return slot_of_key(text_hash, size); }

// Block b, to change.  Its first change drops what it held before (its
// header said nothing), as when it is written whole from a block of its own.
Block& BulkFile::Blocks::touch(unsigned b) {
    if (!fill_[b].changed) {
        if (in_place_) blk(b).fill(0);
        fill_[b].changed = 1;
    }
    return blk(b);
}

// The string number of s in block b, 0 when the block does not hold it.
// The strings are walked only when the filter lets s through.
int BulkFile::Blocks::find(unsigned b, std::string_view s, std::uint32_t key) const {
    if (!may_hold(b, key)) return 0;
    const char* area = body(blk(b));
    const int end = fill_[b].string_bytes;
    const std::size_t n = s.size();
    int index = 1;
    for (int at = 0; at < end; ++index) {
        // Every string here ends at its zero byte, inside the string area.
        if (at + static_cast<int>(n) < end && area[at + n] == 0 && same_bytes(area + at, s.data(), n))
            return index;
        at += static_cast<int>(std::strlen(area + at)) + 1;
    }
    return 0;
}

// Adds s to block b, which the caller found with room for it.
[[gnu::always_inline]] inline void BulkFile::Blocks::add_string(unsigned b, std::string_view s, std::uint32_t key) {
    Block& k = touch(b);
    Fill& f = fill_[b];
    if (s.empty()) internal("BG.add_bgstr", 301);
    f.string_bytes = static_cast<std::uint16_t>(append_string(k, f.string_bytes, s.data(), s.size()));
    ++f.strings;
    // While ids name texts no block is searched: its filter waits (end_ids).
    if (!ids_name_texts_) set_filter(b, key);
}

// The home block of s.
inline unsigned BulkFile::Blocks::home(std::string_view s) {
    return n_ != 0 ? home_hash(n_, reciprocal_, s.data(), s.size()) : hash(m_, s.data(), s.size());
}

// A string's chain over the blocks held here.  The blocks are searched for
// it, through their filters; or, while the ids name texts, not at all: the
// chain then knows the string's last copy, where the walk begins (none: it
// begins at the home block of a string no block holds), and no block past
// that one holds it.  Of the copies before the last, each had no room for
// an entry when the next was made, and no block between them had room for
// the string and one (it would have been taken); room only shrinks, so the
// walk from the home block would come to the last copy with nothing found
// or changed on the way.
template <bool searched>
struct BulkFile::Blocks::Chain {
    Blocks& f;
    std::string_view s;
    std::uint32_t key;  // for the filters, when searched
    Located last;   // not searched: the last copy, or none
    Located first;  // searched: the first copy met
    unsigned at;
    unsigned first_overflow = 0;  // for next_in_chain, once past the home block

    Chain(Blocks& f, std::string_view s, std::uint32_t key, Located last)
        : f(f), s(s), key(key), last(last), first{0, 0},
          at(last.block != 0 ? last.block : f.home(s)) {}
    const Fill& fill() const { return f.fill_[at]; }
    int find() {
        if constexpr (!searched) {
            return at == last.block ? last.index : 0;
        } else {
            const int i = f.find(at, s, key);
            if (i != 0 && first.block == 0) first = {at, i};
            return i;
        }
    }
    std::size_t length() const { return s.size(); }
    int string_bytes() const { return fill().string_bytes; }
    int entry_bytes() const { return fill().entry_bytes; }
    int strings() const { return fill().strings; }
    bool overflowed() const { return fill().overflowed != 0; }
    void set_overflowed() {
        if (overflowed()) return;
        f.touch(at);
        f.fill_[at].overflowed = 1;
    }
    bool next() {
        // A walk that begins at an overflow block ends where its chain
        // came into the overflow area.
        if (first_overflow == 0 && at > f.n_ && f.ov_ != 0)
            first_overflow = bg::first_overflow(f.home(s), f.n_, f.ov_);
        at = next_in_chain(at, f.n_, f.ov_, first_overflow);
        return at != 0;
    }
    void go(unsigned b) { at = b; }
    int add() {
        f.add_string(at, s, key);
        const Located added{at, fill().strings};
        if (first.block == 0) first = added;
        return added.index;
    }
    void full() { f.no_room(); }
    static bool may_meet_copy() { return searched; }
};

// Where s goes with room for `entries` more entries, its blocks searched;
// `first`, when given, is set to s's first copy in the chain (the one
// interning finds).
BulkFile::Blocks::Located BulkFile::Blocks::place(std::string_view s, std::uint32_t key, int entries, Located* first) {
    Chain<true> chain(*this, s, key, {0, 0});
    const bg::Located at = place_in(chain, entries);
    if (first) *first = chain.first;
    return {at.block, at.index};
}

// The same while the ids name texts: `last`, the last copy of s, or none.
[[gnu::always_inline]] inline BulkFile::Blocks::Located BulkFile::Blocks::place_known(std::string_view s, Located last,
                                                                      int entries) {
    Chain<false> chain(*this, s, 0, last);
    const bg::Located at = place_in(chain, entries);
    return {at.block, at.index};
}

// No block of a chain can take the string: the file's "FULL!!" report, or,
// when the caller is to be told, the end of the fill.  The last pair's block
// is then one with no room, so that no pair goes in by the quick way either.
BulkFile::Blocks::Located BulkFile::Blocks::no_room() {
    if (!tell_when_full_) full_msg(ER_FATAL, engine().handles[m_].name);
    full_ = true;
    last_fill_ = &fill_[0];
    last_base_id_ = NO_ID;
    last_base_kept_ = false;
    return {0, 0};
}

// Most annotations were met before (a file has far fewer distinct ones than
// pairs): the lookup is kept small enough to go inline, the first meeting
// out of line.
inline BulkFile::Blocks::Located BulkFile::Blocks::intern(std::string_view s, std::uint32_t hash_of_s) {
    const std::size_t mask = interned_.size() - 1;
    for (std::size_t i = probe(hash_of_s, interned_.size()); interned_[i].block != 0; i = (i + 1) & mask) {
        const Interned& k = interned_[i];
        if (k.hash == hash_of_s && (k.text & 511) == s.size() &&
            same_bytes(interned_text_.data() + (k.text >> 9), s.data(), s.size()))
            return {k.block, k.index};
    }
    return intern_new(s, hash_of_s);
}

BulkFile::Blocks::Located BulkFile::Blocks::intern_new(std::string_view s, std::uint32_t hash_of_s) {
    const Located at = place(s, hash_of_s, 0, nullptr);
    if (full_) return at;
    // Doubled before it is 70% full.
    if (10 * (interned_keys_ + 1) > 7 * interned_.size()) {
        std::vector<Interned> old(2 * interned_.size(), Interned{});
        old.swap(interned_);
        for (const Interned& o : old) {
            if (o.block == 0) continue;
            std::size_t i = probe(o.hash, interned_.size());
            while (interned_[i].block != 0) i = (i + 1) & (interned_.size() - 1);
            interned_[i] = o;
        }
    }
    std::size_t i = probe(hash_of_s, interned_.size());
    while (interned_[i].block != 0) i = (i + 1) & (interned_.size() - 1);
    // A string placed is shorter than a block, and the texts of a file's
    // annotations are far fewer than 2^23 bytes.
    interned_[i] = {hash_of_s, static_cast<std::uint32_t>(interned_text_.size() << 9 | s.size()),
                    static_cast<std::uint16_t>(at.block), static_cast<std::uint8_t>(at.index)};
    interned_text_.append(s);
    ++interned_keys_;
    return at;
}

// Notes where the first copy of the text of `id` is.
inline void BulkFile::Blocks::remember(std::uint32_t id, Located first) { first_of_id_[id] = ann_bits(first); }

// The block where the entries of the base form go from now on.
inline void BulkFile::Blocks::go_to(Located at) {
    last_fill_ = &fill_[at.block];
    last_bytes_ = blk(at.block).data();
    last_base_bits_ = base_bits(at.index);
}

// The annotation of `id`, the first time its text's first copy is not
// known: interned by its text.
std::uint32_t BulkFile::Blocks::annotation_first(std::string_view annotation, std::uint32_t id) {
    annotation = up_to_zero(annotation);
    if (id >= IDS) {
        end_ids();
        return ann_bits(intern(annotation, text_hash(annotation)));
    }
    // A text met first here is in no block: placed at once, past the
    // table of texts.
    if (ids_name_texts_) {
        const Located at = place_known(annotation, {0, 0}, 0);
        if (full_) return 0;
        last_of_id_[id] = at.block << 8 | static_cast<std::uint32_t>(at.index);
        remember(id, at);
        return ann_bits(at);
    }
    const Located at = intern(annotation, text_hash(annotation));
    if (full_) return 0;
    remember(id, at);
    return ann_bits(at);
}

// From here on a string's id may not tell where its text is: the blocks
// are searched again, through filters made now of what they hold.
void BulkFile::Blocks::end_ids() {
    if (!ids_name_texts_) return;
    ids_name_texts_ = false;
    for (std::size_t b = 1; b < fill_.size(); ++b) {
        std::uint64_t* w = filter_.data() + 2 * b;
        w[0] = w[1] = 0;
        const char* area = body(blk(static_cast<unsigned>(b)));
        for (int at = 0; at < fill_[b].string_bytes;) {
            const std::string_view text(area + at);
            set_filter(static_cast<unsigned>(b), text_hash(text));
            at += static_cast<int>(text.size()) + 1;
        }
    }
}

// Mappings may be created meanwhile (the directory stays the engine's),
// never removed: the count is looked up again only when it falls short.
void BulkFile::Blocks::check_mapping(int mapping) {
    if (!finished_) mappings_ = engine().handles[m_].mappings;
    if (finished_ || mapping < 1 || mapping > mappings_) internal("BGadd_pair", 301);
}

// Where the entries of `base` go from now on: where place() puts one.
// `other`: it is not the last pair's base form.
void BulkFile::Blocks::move_on(std::string_view base, bool other) {
    if (other) last_base_.assign(base);
    last_base_kept_ = true;
    base = up_to_zero(base);
    const Located at = place(base, text_hash(base), 1, nullptr);
    if (!full_) go_to(at);
}

// The same for a base form given its id.
[[gnu::always_inline]] inline void BulkFile::Blocks::move_on(std::string_view base, std::uint32_t base_id) {
    last_base_kept_ = false;
    base = up_to_zero(base);
    if (ids_name_texts_ && base_id < IDS) {
        const std::uint32_t last = last_of_id_[base_id];
        Located at;
        if (last != 0) {
            at = place_known(base, {last >> 8, static_cast<int>(last & 0xFF)}, 1);
        } else {
            at = place_known(base, {0, 0}, 1);
            if (!full_) remember(base_id, at);
        }
        if (full_) return;
        last_of_id_[base_id] = at.block << 8 | static_cast<std::uint32_t>(at.index);
        go_to(at);
        return;
    }
    if (base_id >= IDS) end_ids();
    const std::uint32_t key = text_hash(base);
    Located first{0, 0};
    const bool known = base_id >= IDS || first_of_id_[base_id] != 0;
    const Located at = place(base, key, 1, known ? nullptr : &first);
    if (full_) return;
    go_to(at);
    if (!known) remember(base_id, first);
}

void BulkFile::Blocks::add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                        int aged) {
    if (static_cast<unsigned>(mapping - 1) >= static_cast<unsigned>(mappings_)) check_mapping(mapping);
    if (full_) return;
    end_ids();
    annotation = up_to_zero(annotation);
    const Located ann = intern(annotation, text_hash(annotation));
    if (full_) return;
    const bool same = last_base_kept_ && base.size() == last_base_.size() &&
                      same_bytes(base.data(), last_base_.data(), base.size());
    if (!same || !room_for_entry()) move_on(base, !same);
    if (full_) return;
    last_base_id_ = NO_ID;
    put_entry(mapping, ann_bits(ann), flags(automatic, aged));
}

[[gnu::noinline]] void BulkFile::Blocks::add_new(int mapping, std::uint32_t flags, std::uint32_t base_id,
                                         std::uint32_t annotation_id, std::string_view base,
                                         std::string_view annotation) {
    if (static_cast<unsigned>(mapping - 1) >= static_cast<unsigned>(mappings_)) check_mapping(mapping);
    if (full_) return;
    // The annotation first: placing it may take the room the base form's
    // block had.
    std::uint32_t ann = annotation_id < IDS ? first_of_id_[annotation_id] : 0;
    if (ann == 0) ann = annotation_first(annotation, annotation_id);
    if (full_) return;
    // The same id as the last pair's: the same base form, not compared.
    // Another id is taken as another base form: place() finds the block
    // of the last pair's entry first all the same.
    if (base_id >= IDS || base_id != last_base_id_ || !room_for_entry()) move_on(base, base_id);
    if (full_) return;
    last_base_id_ = base_id < IDS ? base_id : NO_ID;
    put_entry(mapping, ann, flags);
}

void BulkFile::Blocks::finish() {
    if (finished_) return;
    finished_ = true;
    mappings_ = 0;
    Handle& h = handle(m_, "BulkFile");
    uncache(h);
    // The string indexes of the blocks stay as they are: a block's index
    // covers its string area as it was last walked, and these blocks' areas
    // were empty, so that any index made of one is empty and walks on over
    // the strings added here.  (Clearing them would touch the whole table.)
    unsigned entries = 0;  // every one added here, the blocks were empty
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        const Fill& f = fill_[b];
        if (!f.changed) continue;
        const auto block = static_cast<unsigned>(b);
        entries += f.entry_bytes / 4;
        Block& k = blk(block);
        set_word(k, ENTRY_BYTES_AT, static_cast<std::uint16_t>(f.entry_bytes | (f.overflowed ? OVERFLOW_BIT : 0)));
        set_word(k, STRING_BYTES_AT, f.string_bytes);
        if (in_place_)
            BImark(h.bi, block);
        else if (!BIpoke(k.data(), h.bi, block))
            BIwrite(k.data(), h.bi, block);
    }
    h.stats_valid = false;
    h.additions = static_cast<std::uint16_t>(h.additions + entries);
    blocks_.clear();
    own_.clear();
    fill_.clear();
    interned_.clear();
    interned_text_.clear();
    filter_.clear();
    first_of_id_.reset();
    last_of_id_.reset();
}

// The fill itself hands each call on to its blocks.
BulkFile::BulkFile(int m) : b_(std::make_unique<Blocks>(m)) {}
BulkFile::~BulkFile() = default;
void BulkFile::expect_ids() { b_->expect_ids(); }
void BulkFile::add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic, int aged) {
    b_->add_pair(mapping, base, annotation, automatic, aged);
}
void BulkFile::add_pair(int mapping, std::string_view base, std::uint32_t base_id, std::string_view annotation,
                        std::uint32_t annotation_id, int automatic, int aged) {
    b_->add_pair(mapping, base, base_id, annotation, annotation_id, automatic, aged);
}
bool BulkFile::knows(std::uint32_t id) const { return b_->knows(id); }
void BulkFile::add_walked(const ImageWalk& walk, std::span<const WalkPair> pairs, std::span<const int> mappings) {
    const std::string_view base = walk.base();
    const std::uint32_t base_id = walk.base_id();
    Blocks& b = *b_;
    for (const WalkPair& p : pairs) {
        const std::string_view annotation = b.knows(p.id) ? std::string_view() : walk.text_of(p.id);
        b.add_pair(mappings[p.place], base, base_id, annotation, p.id, p.automatic, p.aged);
    }
}
void BulkFile::tell_when_full() { b_->tell_when_full(); }
bool BulkFile::full() const { return b_->full(); }
void BulkFile::finish() { b_->finish(); }
