// BG bulk fill.  place() below is the engine's placement (ekl_file.cpp)
// over blocks held here instead of cache slots: any change to where the
// engine puts a string or an entry must be made in both, and the tests of
// quorel compare the files the two make.
#include "lexdb/rebuild.hpp"

#include <bit>
#include <cstring>

#include "common/report.hpp"
#include "lexdb/block_file.hpp"
#include "lexdb/block_file_internal.hpp"
#include "lexdb/engine_internal.hpp"
#include "lexdb/text_hash.hpp"

using namespace bg;

namespace {

// Strings are taken up to their first zero byte, as BGadd_pair takes them.
std::string_view up_to_zero(std::string_view s) {
    const void* z = std::memchr(s.data(), 0, s.size());
    return z ? s.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) - s.data())) : s;
}

// Drops the file's data blocks from the cache, put back where changed.
void uncache(const Handle& h) {
    for (Slot& s : engine().cache)
        if (s.file == h.bi && s.block != 0) empty_slot(s);
}

}  // namespace

BulkFile::BulkFile(int m) : m_(m) {
    const Handle& h = handle(m, "BulkFile");
    n_ = h.n;
    ov_ = h.ov;
    const std::size_t blocks = std::size_t{n_} + ov_ + 1;
    uncache(h);
    for (unsigned b = 1; b < blocks; ++b) {
        Block blk;
        const unsigned char* p = BIlook(h.bi, b).bytes;
        if (!p) {
            BIread(blk.data(), h.bi, b);
            p = blk.data();
        }
        if (p[0] | p[1] | p[2] | p[3]) internal("BulkFile", 301);
    }
    blocks_.assign(blocks, Block{});
    strings_.assign(blocks, 0);
    changed_.assign(blocks, 0);
    filter_.assign(blocks, 0);
    // Room for as many strings as a full file of this size holds without
    // growing; the annotations are far fewer (they repeat), and a small
    // table stays in the processor's cache.
    table_.assign(std::bit_ceil(blocks * 32), Key{});
    interned_.assign(1024, Key{});
    mappings_ = engine().handles[m_].mappings;
}

// The bit of a string's hash in its block's filter.
std::uint64_t BulkFile::filter_bit(std::uint32_t text_hash) { return std::uint64_t{1} << (text_hash >> 26); }

// The slot of a key in either table: by its text, and in the table of
// blocks' strings by its block too (0 in the table of annotations).
std::size_t BulkFile::probe(std::uint32_t text_hash, unsigned b, std::size_t size) {
    std::uint32_t x = text_hash ^ (b * 0x9E3779B1u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x & (size - 1);
}

void BulkFile::insert(std::vector<Key>& table, const Key& k, unsigned b) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = probe(k.hash, b, table.size());
    while (table[i].block != 0) i = (i + 1) & mask;
    table[i] = k;
}

// Doubles the table before it is 70% full.
void BulkFile::grow(std::vector<Key>& table, std::size_t keys, bool by_block) {
    if (10 * (keys + 1) <= 7 * table.size()) return;
    std::vector<Key> old(2 * table.size(), Key{});
    old.swap(table);
    for (const Key& k : old)
        if (k.block != 0) insert(table, k, by_block ? k.block : 0);
}

const BulkFile::Key* BulkFile::find(unsigned b, std::string_view s, std::uint32_t text_hash) const {
    if (!(filter_[b] & filter_bit(text_hash))) return nullptr;
    const std::size_t mask = table_.size() - 1;
    const char* area = body(blocks_[b]);
    for (std::size_t i = probe(text_hash, b, table_.size()); table_[i].block != 0; i = (i + 1) & mask) {
        const Key& k = table_[i];
        if (k.block == b && k.hash == text_hash && k.len == s.size() &&
            std::memcmp(area + k.at, s.data(), s.size()) == 0)
            return &k;
    }
    return nullptr;
}

void BulkFile::add_string(unsigned b, std::string_view s, std::uint32_t hash_of_s) {
    Block& blk = blocks_[b];
    const int at = string_bytes(blk);
    const auto len = static_cast<int>(s.size());
    if (len == 0 || at + len + 1 + entry_bytes(blk) > BODY) internal("BG.add_bgstr", 301);
    std::memcpy(blk.data() + BODY_AT + at, s.data(), s.size());
    blk[static_cast<std::size_t>(BODY_AT + at + len)] = 0;
    set_string_bytes(blk, at + len + 1);
    changed_[b] = 1;
    const auto index = ++strings_[b];
    filter_[b] |= filter_bit(hash_of_s);
    grow(table_, keys_, true);
    insert(table_, {hash_of_s, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(at),
                    static_cast<std::uint16_t>(len), index}, b);
    ++keys_;
}

// The engine's place(): the first block of the chain that holds s and has
// room for the entries; else the first with room for s and them, s added
// there (only blocks after the first holder once one is met); the chain
// grows into overflow blocks, setting their flags, until one has room.
BulkFile::Located BulkFile::place(std::string_view s, std::uint32_t hash_of_s, int entries) {
    const auto len = static_cast<int>(s.size());
    const auto room = [&](unsigned b, int more) {
        const Block& blk = blocks_[b];
        return entries * 4 + string_bytes(blk) + entry_bytes(blk) + more <= BODY;
    };
    unsigned b = hash(m_, s.data(), s.size());
    unsigned spare = 0;
    bool met = false, beyond = false;
    std::uint16_t first_overflow = 0;
    while (true) {
        if (const Key* k = find(b, s, hash_of_s)) {
            met = true;
            if (room(b, 0)) return {b, k->index};
        } else if (len < BODY && room(b, len + 1) && strings_[b] < MAX_STRINGS) {
            if (met || beyond) break;
            if (!spare) spare = b;
        }
        Block& blk = blocks_[b];
        if (!beyond && !overflowed(blk)) {
            if (spare && !met) {
                b = spare;
                break;
            }
            beyond = true;
        }
        if (beyond) {
            set_word(blk, ENTRY_BYTES_AT, static_cast<std::uint16_t>(word(blk, ENTRY_BYTES_AT) | OVERFLOW_BIT));
            changed_[b] = 1;
        }
        // The next block of the chain, as the engine's next() walks it.
        unsigned next = 0;
        if (overflowed(blk) && ov_ != 0) {
            if (b <= n_) {
                next = first_overflow = static_cast<std::uint16_t>(n_ + 1 + b % ov_);
            } else {
                next = static_cast<std::uint16_t>(n_ + 1 + static_cast<std::uint16_t>(b - n_) % ov_);
                if (next == first_overflow) next = 0;
            }
        }
        b = next;
        if (b == 0) {
            if (spare && !met && !beyond) {
                b = spare;
                break;
            }
            full_msg(ER_FATAL, engine().handles[m_].name);
        }
    }
    add_string(b, s, hash_of_s);
    return {b, strings_[b]};
}

// Most annotations were met before (a file has far fewer distinct ones than
// pairs): the lookup is kept small enough to go inline, the first meeting
// out of line.
inline BulkFile::Located BulkFile::intern(std::string_view s, std::uint32_t hash_of_s) {
    const std::size_t mask = interned_.size() - 1;
    for (std::size_t i = probe(hash_of_s, 0, interned_.size()); interned_[i].block != 0; i = (i + 1) & mask) {
        const Key& k = interned_[i];
        if (k.hash == hash_of_s && k.len == s.size() &&
            std::memcmp(body(blocks_[k.block]) + k.at, s.data(), s.size()) == 0)
            return {k.block, k.index};
    }
    return intern_new(s, hash_of_s);
}

BulkFile::Located BulkFile::intern_new(std::string_view s, std::uint32_t hash_of_s) {
    const Located at = place(s, hash_of_s, 0);
    grow(interned_, interned_keys_, false);
    insert(interned_, *find(at.block, s, hash_of_s), 0);
    ++interned_keys_;
    return at;
}

void BulkFile::add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                        int aged) {
    // Mappings may be created meanwhile (the directory stays the engine's),
    // never removed: the count is looked up again only when it falls short.
    if (mapping > mappings_) mappings_ = engine().handles[m_].mappings;
    if (finished_ || mapping < 1 || mapping > mappings_) internal("BGadd_pair", 301);
    annotation = up_to_zero(annotation);
    const Located ann = intern(annotation, text_hash(annotation));
    Located at = last_place_;
    if (at.block == 0 || base != last_base_ ||
        4 + string_bytes(blocks_[at.block]) + entry_bytes(blocks_[at.block]) > BODY) {
        last_base_.assign(base);
        base = up_to_zero(base);
        at = place(base, text_hash(base), 1);
        last_place_ = at;
    }
    Block& blk = blocks_[at.block];
    const int used = entry_bytes(blk);
    if (used + 4 + string_bytes(blk) > BODY) internal("BGadd_urec", 302);
    put_entry(blk, FIRST_SLOT - used / 4,
              make_entry(mapping, at.index, static_cast<int>(ann.block), ann.index, automatic, aged));
    set_entry_bytes(blk, used + 4);
    changed_[at.block] = 1;
    ++additions_;
}

void BulkFile::finish() {
    if (finished_) return;
    finished_ = true;
    Handle& h = handle(m_, "BulkFile");
    uncache(h);
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        if (!changed_[b]) continue;
        if (!BIpoke(blocks_[b].data(), h.bi, static_cast<unsigned>(b)))
            BIwrite(blocks_[b].data(), h.bi, static_cast<unsigned>(b));
        if (b < h.index.size()) h.index[b].valid = false;
    }
    h.stats_valid = false;
    h.additions = static_cast<std::uint16_t>(h.additions + additions_);
    blocks_.clear();
    table_.clear();
    interned_.clear();
    filter_.clear();
}
