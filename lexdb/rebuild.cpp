// BG bulk fill.  place() below is the engine's placement (ekl_file.cpp)
// over blocks held here instead of cache slots: any change to where the
// engine puts a string or an entry must be made in both, and the tests of
// quorel compare the files the two make.
#include "lexdb/rebuild.hpp"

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

// Whether the n bytes at a and b are the same: most strings here are short,
// and two overlapping words from each tell that without a library call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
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

BulkFile::BulkFile(int m) : m_(m) {
    const Handle& h = handle(m, "BulkFile");
    n_ = h.n;
    ov_ = h.ov;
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
    strings_.assign(blocks, 0);
    changed_.assign(blocks, 0);
    filter_.assign(2 * blocks, 0);
    interned_.assign(1024, Interned{});
    by_id_.assign(2048, 0);
    mappings_ = engine().handles[m_].mappings;
}

// Whether a string with this hash may be in block b: both its bits are set
// in the block's 128.
bool BulkFile::may_hold(unsigned b, std::uint32_t text_hash) const {
    const std::uint64_t* f = filter_.data() + 2 * std::size_t{b};
    const unsigned p = text_hash >> 25, q = (text_hash >> 18) & 127;
    return (f[p >> 6] >> (p & 63) & f[q >> 6] >> (q & 63) & 1) != 0;
}

std::size_t BulkFile::probe(std::uint32_t text_hash, std::size_t size) { return slot_of_key(text_hash, size); }

// Block b, to change.  Its first change drops what it held before (its
// header said nothing), as when it is written whole from a block of its own.
Block& BulkFile::touch(unsigned b) {
    if (!changed_[b]) {
        if (in_place_) blk(b).fill(0);
        changed_[b] = 1;
    }
    return blk(b);
}

inline bool BulkFile::has_room(unsigned b, int bytes) const {
    const Block& k = blk(b);
    return bytes + string_bytes(k) + entry_bytes(k) <= BODY;
}

// Whether block b holds s: its body offset and string number in `found`.
// The strings are walked only when the filter lets s through.
bool BulkFile::find(unsigned b, std::string_view s, std::uint32_t text_hash, Key& found) const {
    if (!may_hold(b, text_hash)) return false;
    const Block& k = blk(b);
    const char* area = body(k);
    const int end = string_bytes(k);
    const std::size_t n = s.size();
    int index = 1;
    for (int at = 0; at < end; ++index) {
        // Every string here ends at its zero byte, inside the string area.
        if (at + static_cast<int>(n) < end && area[at + n] == 0 && same_bytes(area + at, s.data(), n)) {
            found = {text_hash, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(at),
                     static_cast<std::uint16_t>(n), static_cast<std::uint8_t>(index)};
            return true;
        }
        at += static_cast<int>(std::strlen(area + at)) + 1;
    }
    return false;
}

void BulkFile::add_string(unsigned b, std::string_view s, std::uint32_t hash_of_s) {
    Block& k = touch(b);
    const int at = string_bytes(k);
    const auto len = static_cast<int>(s.size());
    if (len == 0 || at + len + 1 + entry_bytes(k) > BODY) internal("BG.add_bgstr", 301);
    std::memcpy(k.data() + BODY_AT + at, s.data(), s.size());
    k[static_cast<std::size_t>(BODY_AT + at + len)] = 0;
    set_string_bytes(k, at + len + 1);
    ++strings_[b];
    std::uint64_t* f = filter_.data() + 2 * std::size_t{b};
    const unsigned p = hash_of_s >> 25, q = (hash_of_s >> 18) & 127;
    f[p >> 6] |= std::uint64_t{1} << (p & 63);
    f[q >> 6] |= std::uint64_t{1} << (q & 63);
}

// The engine's place(): the first block of the chain that holds s and has
// room for the entries; else the first with room for s and them, s added
// there (only blocks after the first holder once one is met); the chain
// grows into overflow blocks, setting their flags, until one has room.
BulkFile::Located BulkFile::place(std::string_view s, std::uint32_t hash_of_s, int entries) {
    const auto len = static_cast<int>(s.size());
    unsigned b = hash(m_, s.data(), s.size());
    unsigned spare = 0;
    bool met = false, beyond = false;
    std::uint16_t first_overflow = 0;
    while (true) {
        Key k;
        if (find(b, s, hash_of_s, k)) {
            met = true;
            if (has_room(b, entries * 4)) return {b, k.index};
        } else if (len < BODY && has_room(b, entries * 4 + len + 1) && strings_[b] < MAX_STRINGS) {
            if (met || beyond) break;
            if (!spare) spare = b;
        }
        if (!beyond && !overflowed(blk(b))) {
            if (spare && !met) {
                b = spare;
                break;
            }
            beyond = true;
        }
        if (beyond) {
            Block& k2 = touch(b);
            set_word(k2, ENTRY_BYTES_AT, static_cast<std::uint16_t>(word(k2, ENTRY_BYTES_AT) | OVERFLOW_BIT));
        }
        // The next block of the chain, as the engine's next() walks it.
        unsigned next = 0;
        if (overflowed(blk(b)) && ov_ != 0) {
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
    for (std::size_t i = probe(hash_of_s, interned_.size()); interned_[i].block != 0; i = (i + 1) & mask) {
        const Interned& k = interned_[i];
        if (k.hash == hash_of_s && (k.text & 511) == s.size() &&
            same_bytes(interned_text_.data() + (k.text >> 9), s.data(), s.size()))
            return {k.block, k.index};
    }
    return intern_new(s, hash_of_s);
}

BulkFile::Located BulkFile::intern_new(std::string_view s, std::uint32_t hash_of_s) {
    const Located at = place(s, hash_of_s, 0);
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

// The annotation read at `id`: where it went when that id was met before,
// else interned by its text.
BulkFile::Located BulkFile::annotation_at(std::string_view annotation, std::uint32_t id) {
    if (id >= IDS) {
        annotation = up_to_zero(annotation);
        return intern(annotation, text_hash(annotation));
    }
    const std::uint64_t key = std::uint64_t{id + 1} << 32;
    std::size_t mask = by_id_.size() - 1;
    std::size_t i = slot_of_key(id, by_id_.size());
    for (; by_id_[i] != 0; i = (i + 1) & mask)
        if ((by_id_[i] & ~std::uint64_t{0xFFFFFFFF}) == key)
            return {static_cast<unsigned>(by_id_[i] >> 8 & 0xFFFFFF), static_cast<int>(by_id_[i] & 0xFF)};
    annotation = up_to_zero(annotation);
    const Located at = intern(annotation, text_hash(annotation));
    if (10 * (ids_ + 1) > 7 * by_id_.size()) {
        std::vector<std::uint64_t> old(2 * by_id_.size(), 0);
        old.swap(by_id_);
        mask = by_id_.size() - 1;
        for (const std::uint64_t o : old) {
            if (o == 0) continue;
            std::size_t j = slot_of_key(static_cast<std::uint32_t>(o >> 32) - 1, by_id_.size());
            while (by_id_[j] != 0) j = (j + 1) & mask;
            by_id_[j] = o;
        }
        i = slot_of_key(id, by_id_.size());
        while (by_id_[i] != 0) i = (i + 1) & mask;
    }
    by_id_[i] = key | std::uint64_t{at.block} << 8 | static_cast<std::uint64_t>(at.index);
    ++ids_;
    return at;
}

[[gnu::always_inline]] inline void BulkFile::add_entry(int mapping, Located at, Located ann, int automatic, int aged) {
    Block& k = blk(at.block);
    const int used = entry_bytes(k);
    if (used + 4 + string_bytes(k) > BODY) internal("BGadd_urec", 302);
    put_entry(k, FIRST_SLOT - used / 4,
              make_entry(mapping, at.index, static_cast<int>(ann.block), ann.index, automatic, aged));
    set_entry_bytes(k, used + 4);
    ++additions_;
}

// Where the entry of the next pair of `base` goes: where the last one's
// went when it is the same base form and that block has room, else where
// place() puts it.  `same`: the caller knows it is the same.
[[gnu::always_inline]] inline void BulkFile::next_place(std::string_view base, bool same) {
    if (last_place_.block != 0 &&
        (same || (base.size() == last_base_.size() && same_bytes(base.data(), last_base_.data(), base.size())))) {
        if (has_room(last_place_.block, 4)) return;
        move_on(base, false);
    } else {
        move_on(base, true);
    }
}

void BulkFile::move_on(std::string_view base, bool other) {
    if (other) last_base_.assign(base);
    base = up_to_zero(base);
    last_place_ = place(base, text_hash(base), 1);
}

void BulkFile::add_pair(int mapping, std::string_view base, std::string_view annotation, int automatic,
                        int aged) {
    // Mappings may be created meanwhile (the directory stays the engine's),
    // never removed: the count is looked up again only when it falls short.
    if (mapping > mappings_) mappings_ = engine().handles[m_].mappings;
    if (finished_ || mapping < 1 || mapping > mappings_) internal("BGadd_pair", 301);
    annotation = up_to_zero(annotation);
    const Located ann = intern(annotation, text_hash(annotation));
    next_place(base, false);
    last_base_id_ = NO_ID;
    add_entry(mapping, last_place_, ann, automatic, aged);
}

void BulkFile::add_pair(int mapping, std::string_view base, std::uint32_t base_id, std::string_view annotation,
                        std::uint32_t annotation_id, int automatic, int aged) {
    if (mapping > mappings_) mappings_ = engine().handles[m_].mappings;
    if (finished_ || mapping < 1 || mapping > mappings_) internal("BGadd_pair", 301);
    const Located ann = annotation_at(annotation, annotation_id);
    // The same id as the last pair's: the same base form, not compared.
    const bool same = base_id < IDS && base_id == last_base_id_;
    next_place(base, same);
    last_base_id_ = base_id < IDS ? base_id : NO_ID;
    add_entry(mapping, last_place_, ann, automatic, aged);
}

void BulkFile::finish() {
    if (finished_) return;
    finished_ = true;
    Handle& h = handle(m_, "BulkFile");
    uncache(h);
    // The string indexes of the blocks stay as they are: a block's index
    // covers its string area as it was last walked, and these blocks' areas
    // were empty, so that any index made of one is empty and walks on over
    // the strings added here.  (Clearing them would touch the whole table.)
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        if (!changed_[b]) continue;
        const auto block = static_cast<unsigned>(b);
        if (in_place_)
            BImark(h.bi, block);
        else if (!BIpoke(blk(block).data(), h.bi, block))
            BIwrite(blk(block).data(), h.bi, block);
    }
    h.stats_valid = false;
    h.additions = static_cast<std::uint16_t>(h.additions + additions_);
    blocks_.clear();
    own_.clear();
    interned_.clear();
    interned_text_.clear();
    filter_.clear();
    by_id_.clear();
}
