// BG image walk.  What it lists and gives must be what RecordWalk lists and
// gives for the same file, step for step: the chain of each home block as
// the engine follows it, the base forms in the order of their first entries
// (the home block's first, then those of the overflow blocks that belong to
// the chain), each one's copies found as the first string that spells it in
// each block of the chain, and its entries there oldest first.  The checks
// made when it is made rule out everything RecordWalk would meet otherwise.
#include "lexdb/image_walk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lexdb/block_file.hpp"
#include "lexdb/block_file_internal.hpp"
#include "lexdb/engine_internal.hpp"
#include "lexdb/text_hash.hpp"

using namespace bg;

ImageWalk::ImageWalk(int m) : m_(m) {
    const Handle& h = handle(m, "ImageWalk");
    n_ = h.n;
    ov_ = h.ov;
    mappings_ = std::min(h.mappings, static_cast<int>(MAPPING_BITS));
}

std::unique_ptr<ImageWalk> ImageWalk::of(int m) {
    std::unique_ptr<ImageWalk> w(new ImageWalk(m));
    if (!w->read_file()) return nullptr;
    return w;
}

bool ImageWalk::read_file() {
    const Handle& h = handle(m_, "ImageWalk");
    const unsigned blocks = unsigned{n_} + ov_;
    if (n_ == 0 || blocks + 1 > BG_MAX_BLOCKS) return false;
    // A block changed in the cache differs from the image.
    for (const Slot& s : engine().cache)
        if (s.file == h.bi && s.state != SlotState::empty && (s.dirty || s.state == SlotState::in_place))
            return false;
    blocks_.assign(blocks + 1, nullptr);
    first_.assign(blocks + 1, 0);
    count_.assign(blocks + 1, 0);
    at_.clear();
    len_.clear();
    at_.reserve(std::size_t{blocks} * 48);
    len_.reserve(std::size_t{blocks} * 48);
    for (unsigned b = 1; b <= blocks; ++b) {
        const unsigned char* p = BIlook(h.bi, b).bytes;
        if (!p) return false;
        blocks_[b] = reinterpret_cast<const Block*>(p);
        if (!split(b)) return false;
    }
    for (unsigned b = 1; b <= blocks; ++b)
        if (!check_entries(b)) return false;
    for (unsigned b = 1; b <= n_; ++b)
        if (!check_home(b)) return false;
    return true;
}

// The strings of block b, each ending at a zero byte inside the string
// area, none empty, at most 127.
bool ImageWalk::split(unsigned b) {
    const Block& blk = *blocks_[b];
    const int entries = entry_bytes(blk), strings = string_bytes(blk);
    if (entries % 4 != 0 || entries + strings > BODY) return false;
    first_[b] = static_cast<std::uint32_t>(at_.size());
    const char* area = body(blk);
    int start = 0, count = 0;
    while (start < strings) {
        const void* z = std::memchr(area + start, 0, static_cast<std::size_t>(strings - start));
        if (!z) return false;
        const auto end = static_cast<int>(static_cast<const char*>(z) - area);
        if (end == start || ++count > MAX_STRINGS) return false;
        at_.push_back(static_cast<std::uint16_t>(start));
        len_.push_back(static_cast<std::uint16_t>(end - start));
        start = end + 1;
    }
    count_[b] = static_cast<std::uint8_t>(count);
    return true;
}

// Every entry names a mapping of the directory, a string of its block and
// an annotation that is there.
bool ImageWalk::check_entries(unsigned b) {
    const Block& blk = *blocks_[b];
    const unsigned blocks = unsigned{n_} + ov_;
    for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
        const Entry e = entry_at(blk, slot);
        const auto ab = static_cast<unsigned>(e.ann_block());
        if (e.mapping() < 1 || e.mapping() > mappings_ || e.base_index() < 1 ||
            e.base_index() > count_[b] || ab < 1 || ab > blocks || e.ann_index() < 1 ||
            e.ann_index() > count_[ab])
            return false;
    }
    return true;
}

// A home block's base forms belong to it, and it spells no string twice.
bool ImageWalk::check_home(unsigned h) {
    const Block& blk = *blocks_[h];
    std::array<bool, MAX_STRINGS + 1> base{};
    for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot)
        base[static_cast<std::size_t>(entry_at(blk, slot).base_index())] = true;
    const int count = count_[h];
    std::array<std::uint8_t, 256> seen{};  // by hash: string number, 0: none
    for (int k = 1; k <= count; ++k) {
        const std::string_view s = str(h, k);
        if (base[static_cast<std::size_t>(k)] && hash(m_, s.data(), s.size()) != h) return false;
        for (std::size_t i = text_hash(s) & 0xFF;; i = (i + 1) & 0xFF) {
            if (seen[i] == 0) {
                seen[i] = static_cast<std::uint8_t>(k);
                break;
            }
            if (str(h, seen[i]) == s) return false;
        }
    }
    return true;
}

void ImageWalk::group(unsigned b, Grouped& g) const {
    const Block& blk = *blocks_[b];
    const int n = entry_bytes(blk) / 4;
    const int low = FIRST_SLOT + 1 - n;
    const int count = count_[b];
    g.block = static_cast<std::uint16_t>(b);
    std::array<std::uint8_t, MAX_STRINGS + 2> per{};
    std::fill(g.mappings.begin(), g.mappings.begin() + count + 1, 0);
    for (int slot = low; slot <= FIRST_SLOT; ++slot) {
        const Entry e = entry_at(blk, slot);
        ++per[static_cast<std::size_t>(e.base_index())];
        g.mappings[static_cast<std::size_t>(e.base_index())] |= static_cast<std::uint16_t>(1u << e.mapping());
    }
    g.from[0] = 0;
    for (int k = 0; k <= count; ++k)
        g.from[static_cast<std::size_t>(k + 1)] = static_cast<std::uint8_t>(g.from[static_cast<std::size_t>(k)] + per[static_cast<std::size_t>(k)]);
    std::array<std::uint8_t, MAX_STRINGS + 1> next;
    std::copy(g.from.begin(), g.from.begin() + count + 1, next.begin());
    for (int slot = FIRST_SLOT; slot >= low; --slot)  // the oldest entry is in the highest slot
        g.slots[next[static_cast<std::size_t>(entry_at(blk, slot).base_index())]++] = static_cast<std::uint8_t>(slot);
}

void ImageWalk::chain_of(unsigned h) {
    chain_.clear();
    auto b = static_cast<std::uint16_t>(h);
    std::uint16_t first = 0;
    while (true) {
        chain_.push_back(b);
        if (!overflowed(*blocks_[b]) || ov_ == 0) return;
        std::uint16_t next;
        if (b <= n_) {
            next = first = static_cast<std::uint16_t>(n_ + 1 + b % ov_);
        } else {
            next = static_cast<std::uint16_t>(n_ + 1 + static_cast<std::uint16_t>(b - n_) % ov_);
            if (next == first) return;  // every overflow block has been visited
        }
        b = next;
    }
}

void ImageWalk::start(int mapping, std::uint16_t wanted) {
    mapping_ = mapping;
    wanted_ = wanted;
    next_home_ = 1;
    listed_.clear();
    next_listed_ = 0;
    base_ = {};
    base_id_ = 0;
    has_ = 0;
}

int ImageWalk::lookup(std::string_view s, int add_as) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = text_hash(s) & mask;; i = (i + 1) & mask) {
        if (stamps_[i] != stamp_) {
            if (add_as < 0) return -1;
            stamps_[i] = stamp_;
            table_[i] = static_cast<std::uint32_t>(add_as);
            return add_as;
        }
        const Listed& l = listed_[table_[i]];
        if (str(l.block, l.index) == s) return static_cast<int>(table_[i]);
    }
}

// The base forms a block lists for the mapping: the string numbers its
// entries of the mapping name, each once, in the order of their first
// entries.
template <typename Each>
static void list_block(const Block& blk, int mapping, Each each) {
    std::array<bool, MAX_STRINGS + 1> listed{};
    for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
        const Entry e = entry_at(blk, slot);
        const auto i = static_cast<std::size_t>(e.base_index());
        if (e.mapping() != mapping || listed[i]) continue;
        listed[i] = true;
        each(static_cast<int>(i));
    }
}

void ImageWalk::list_chain(unsigned h) {
    listed_.clear();
    holders_.clear();
    next_listed_ = 0;
    chain_of(h);
    if (grouped_.size() < chain_.size()) grouped_.resize(chain_.size());
    const auto home = static_cast<std::uint16_t>(h);
    list_block(*blocks_[h], mapping_, [&](int k) {
        listed_.push_back({home, static_cast<std::uint8_t>(k), 0, 0, 0});
    });
    if (listed_.empty() && chain_.size() == 1) return;
    group(h, grouped_[0]);
    if (chain_.size() == 1) {
        // A home block spells each string once: a base form's one copy is
        // the string listed.
        for (Listed& l : listed_) {
            l.mappings = grouped_[0].mappings[l.index];
            l.holders_from = static_cast<std::uint32_t>(holders_.size());
            holders_.push_back({0, l.index});
            l.holders_to = static_cast<std::uint32_t>(holders_.size());
        }
        return;
    }

    // A chain of several blocks: the overflow blocks add the base forms of
    // this home block they list that it does not, and every block of the
    // chain may hold a copy of any of them.
    const std::size_t want = std::bit_ceil(2 * std::size_t{MAX_STRINGS + 1} * chain_.size());
    if (table_.size() < want) {
        table_.assign(want, 0);
        stamps_.assign(want, 0);
        stamp_ = 0;
    }
    ++stamp_;
    for (std::size_t id = 0; id < listed_.size(); ++id)
        lookup(str(listed_[id].block, listed_[id].index), static_cast<int>(id));
    for (std::size_t ci = 1; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        group(b, grouped_[ci]);
        list_block(*blocks_[b], mapping_, [&](int k) {
            const std::string_view s = str(b, k);
            if (hash(m_, s.data(), s.size()) != h) return;
            if (lookup(s, static_cast<int>(listed_.size())) == static_cast<int>(listed_.size()))
                listed_.push_back({static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(k), 0, 0, 0});
        });
    }
    if (listed_.empty()) return;
    // Each base form's copies in chain order: the first string of each block
    // that spells it.
    struct Copy {
        std::uint32_t id;
        Holder holder;
    };
    std::vector<Copy> copies;
    std::vector<std::uint16_t> met_in(listed_.size(), 0);  // by id: place in the chain + 1
    for (std::size_t ci = 0; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        for (int k = 1; k <= count_[b]; ++k) {
            const int id = lookup(str(b, k), -1);
            if (id < 0 || met_in[static_cast<std::size_t>(id)] == ci + 1) continue;
            met_in[static_cast<std::size_t>(id)] = static_cast<std::uint16_t>(ci + 1);
            copies.push_back({static_cast<std::uint32_t>(id), {static_cast<std::uint16_t>(ci), static_cast<std::uint8_t>(k)}});
            listed_[static_cast<std::size_t>(id)].mappings |= grouped_[ci].mappings[static_cast<std::size_t>(k)];
        }
    }
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.id < b.id; });
    std::size_t j = 0;
    for (std::size_t id = 0; id < listed_.size(); ++id) {
        Listed& l = listed_[id];
        l.holders_from = static_cast<std::uint32_t>(holders_.size());
        for (; j < copies.size() && copies[j].id == id; ++j) holders_.push_back(copies[j].holder);
        l.holders_to = static_cast<std::uint32_t>(holders_.size());
    }
}

bool ImageWalk::next() {
    while (next_listed_ >= listed_.size()) {
        if (next_home_ > n_) {
            base_ = {};
            base_id_ = 0;
            has_ = 0;
            return false;
        }
        list_chain(next_home_++);
    }
    const Listed& l = listed_[next_listed_++];
    base_ = str(l.block, l.index);
    base_id_ = std::uint32_t{l.block} * 128 + l.index;
    has_ = l.mappings;
    gathered_ = false;
    return true;
}

// Along the base form's copies, the entries of each, oldest first, of the
// mappings wanted; grouped by mapping, each in the order found.
void ImageWalk::gather() {
    found_.clear();
    annotations_.clear();
    records_.clear();
    std::uint32_t met = 0;
    std::array<int, MAPPING_BITS + 1> automatic{};
    const Listed& l = listed_[next_listed_ - 1];
    for (std::uint32_t at = l.holders_from; at < l.holders_to; ++at) {
        const Holder& h = holders_[at];
        const Grouped& g = grouped_[h.at];
        const Block& blk = *blocks_[g.block];
        for (int j = g.from[h.index]; j < g.from[static_cast<std::size_t>(h.index) + 1]; ++j) {
            const Entry e = entry_at(blk, g.slots[static_cast<std::size_t>(j)]);
            const int mapping = e.mapping();
            if (!(wanted_ >> mapping & 1u)) continue;
            met |= 1u << mapping;
            const auto ab = static_cast<unsigned>(e.ann_block());
            const int ai = e.ann_index();
            found_.push_back({mapping, {str(ab, ai), e.aged(), ab * 128 + static_cast<unsigned>(ai)}});
            automatic[static_cast<std::size_t>(mapping)] = e.automatic();
        }
    }
    annotations_.reserve(found_.size());
    std::array<std::size_t, MAPPING_BITS + 2> from{};
    for (std::uint32_t left = met; left != 0; left &= left - 1) {
        const int mapping = std::countr_zero(left);
        from[static_cast<std::size_t>(mapping)] = annotations_.size();
        for (const Found& f : found_)
            if (f.mapping == mapping) annotations_.push_back(f.annotation);
    }
    for (std::uint32_t left = met; left != 0; left &= left - 1) {
        const int mapping = std::countr_zero(left);
        const std::size_t start = from[static_cast<std::size_t>(mapping)];
        const std::uint32_t later = left & (left - 1);
        const std::size_t end = later ? from[static_cast<std::size_t>(std::countr_zero(later))] : annotations_.size();
        records_.push_back({mapping, automatic[static_cast<std::size_t>(mapping)],
                            std::span<const WalkAnnotation>(annotations_).subspan(start, end - start)});
    }
}

const WalkRecord* ImageWalk::record(int mapping) {
    if (next_listed_ == 0 || base_.empty()) return nullptr;
    if (!gathered_) gather();
    gathered_ = true;
    for (const WalkRecord& r : records_)
        if (r.mapping == mapping) return &r;
    return nullptr;
}
