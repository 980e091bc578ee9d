// BG record walk: the base forms of a mapping with their records, read
// from the file's blocks in place.  It must list exactly what BGbases
// lists and give exactly what BGglosses gives, damaged entries removed
// alike; the difference is only in how the blocks are reached.
#include "lexdb/record_walk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lexdb/block_file.hpp"
#include "lexdb/block_file_internal.hpp"
#include "lexdb/engine_internal.hpp"

using namespace bg;

std::string_view RecordWalk::Strings::str(const Block& blk, int i) const {
    const int at = start[static_cast<std::size_t>(i - 1)];
    const int end = start[static_cast<std::size_t>(i)];
    return {body(blk) + at, static_cast<std::size_t>(end - at - 1)};
}

RecordWalk::RecordWalk(int m, int mapping, int include_aged, bool every_mapping)
    : m_(m), mapping_(mapping), include_aged_(include_aged), every_(every_mapping) {
    const Handle& h = handle(m, "RecordWalk");
    bi_ = h.bi;
    n_ = h.n;
    ov_ = h.ov;
    name_ = &h.name;
    strings_.resize(std::min<std::size_t>(std::size_t{n_} + ov_ + 1, BG_MAX_BLOCKS));
}

const RecordWalk::Block& RecordWalk::read(unsigned block) {
    Engine& e = engine();
    const auto b = static_cast<std::uint16_t>(block);
    const Slot& slot = e.cache[static_cast<std::size_t>(slot_index(e, m_, b))];
    if (slot.state != SlotState::empty && slot.file == bi_ && slot.block == b) return *slot.bytes;
    const Block* p = reinterpret_cast<const Block*>(BIlook(bi_, b).bytes);
    if (!p) {
        BIread(spare_.data(), bi_, b);  // loads it: the next look finds it
        p = &spare_;
    }
    // A block whose lengths cannot both be true is the engine's to repair,
    // as on any read; it is then in its slot.
    if (entry_bytes(*p) + string_bytes(*p) > BODY) {
        fetch(m_, b);
        return *e.current->bytes;
    }
    return *p;
}

// The strings are split as the engine's string index splits them: each
// zero byte ends one, the walk stops at the end of the string area, and a
// last string may run past it up to the end of the body.  Such a string
// changes with the bytes beside it, so its block is split again each time.
const RecordWalk::Strings& RecordWalk::strings_of(unsigned b, const Block& blk) {
    const int limit = string_bytes(blk);
    const auto key = static_cast<std::uint16_t>(limit + 1);
    Strings& x = b < strings_.size() ? strings_[b] : spare_strings_;
    if (x.key == key) return x;
    const char* area = body(blk);
    int start = 0, count = 0;
    while (start < limit && start < BODY && count <= MAX_STRINGS) {
        x.start[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(start);
        ++count;
        if (count > MAX_STRINGS) break;  // the 128th is counted, never named
        const void* z = std::memchr(area + start, 0, static_cast<std::size_t>(BODY - start));
        start = z ? static_cast<int>(static_cast<const char*>(z) - area) + 1 : BODY + 1;
    }
    if (count <= MAX_STRINGS) x.start[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(start);
    x.count = static_cast<std::uint8_t>(count);
    x.key = count <= MAX_STRINGS && start != limit ? 0 : key;
    return x;
}

void RecordWalk::chain_of(unsigned h, std::vector<std::uint16_t>& out) {
    out.clear();
    auto b = static_cast<std::uint16_t>(h);
    std::uint16_t first = 0;
    while (true) {
        out.push_back(b);
        if (!overflowed(read(b)) || ov_ == 0) return;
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

namespace {

std::size_t text_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h ^ (h >> 15);
}

}  // namespace

int RecordWalk::lookup(std::string_view s, bool add) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = text_hash(s) & mask;; i = (i + 1) & mask) {
        if (stamps_[i] != stamp_) {
            if (!add) return -1;
            stamps_[i] = stamp_;
            table_[i] = static_cast<std::uint32_t>(listed_.size());
            listed_.push_back({static_cast<std::uint32_t>(listed_text_.size()),
                               static_cast<std::uint32_t>(s.size())});
            listed_text_.append(s);
            return static_cast<int>(table_[i]);
        }
        const Listed& l = listed_[table_[i]];
        if (l.len == s.size() && std::memcmp(listed_text_.data() + l.at, s.data(), s.size()) == 0)
            return static_cast<int>(table_[i]);
    }
}

void RecordWalk::add_holder(Listed& l, unsigned block, int index) {
    const auto at = static_cast<std::int32_t>(holders_.size());
    holders_.push_back({static_cast<std::uint16_t>(block), static_cast<std::uint8_t>(index), -1});
    if (l.last >= 0)
        holders_[static_cast<std::size_t>(l.last)].next = at;
    else
        l.first = at;
    l.last = at;
}

// What BG.wib lists for the home block, then where each base form listed
// lies in the chain (the first copy in each block, as the engine finds it).
void RecordWalk::list_chain(unsigned h) {
    ++stamp_;
    listed_.clear();
    listed_text_.clear();
    holders_.clear();
    next_listed_ = 0;
    chain_of(h, chain_);
    const std::size_t want = std::bit_ceil(2 * std::size_t{MAX_STRINGS + 1} * chain_.size());
    if (table_.size() < want) {
        table_.assign(want, 0);
        stamps_.assign(want, 0);
        stamp_ = 1;
    }
    for (std::size_t ci = 0; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        const Block* blk = &read(b);
        const Strings* strs = &strings_of(b, *blk);
        std::array<bool, MAX_STRINGS + 1> listed{};
        for (int slot = FIRST_SLOT; slot >= lowest_slot(*blk);) {
            const Entry e = entry_at(*blk, slot);
            const int i = e.base_index();
            if (e.mapping() != mapping_ || listed[i] || (e.aged() && !include_aged_)) {
                --slot;
                continue;
            }
            listed[i] = true;
            if (i < 1 || i > strs->count) {
                fetch(m_, b);
                del_entry(slot, name_->c_str());  // the next entry moves into this slot
                blk = &read(b);
                strs = &strings_of(b, *blk);
                continue;
            }
            --slot;
            const std::string_view s = strs->str(*blk, i);
            if (ci == 0) {
                // The home block lists each string its entries name, as it is.
                const std::size_t before = listed_.size();
                lookup(s, true);
                if (listed_.size() == before) {
                    listed_.push_back({static_cast<std::uint32_t>(listed_text_.size()),
                                       static_cast<std::uint32_t>(s.size())});
                    listed_text_.append(s);
                }
            } else if (hash(m_, s.data(), s.size()) == h) {
                lookup(s, true);  // once: an overflow block adds only what is new
            }
        }
    }
    for (const unsigned b : chain_) {
        const Block& blk = read(b);
        const Strings& strs = strings_of(b, blk);
        const int count = std::min<int>(strs.count, MAX_STRINGS);
        for (int k = 1; k <= count; ++k) {
            const int id = lookup(strs.str(blk, k), false);
            if (id < 0) continue;
            Listed& l = listed_[static_cast<std::size_t>(id)];
            if (l.last < 0 || holders_[static_cast<std::size_t>(l.last)].block != b) add_holder(l, b, k);
        }
    }
}

bool RecordWalk::next() {
    while (next_listed_ >= listed_.size()) {
        if (next_home_ > n_) {
            base_.clear();
            records_.clear();
            return false;
        }
        home_ = next_home_++;
        list_chain(home_);
    }
    Listed& l = listed_[next_listed_++];
    base_.assign(listed_text_, l.at, l.len);
    gather(l);
    return true;
}

// What BGglosses gives for the base form in each mapping wanted: along its
// chain, in each block that holds it, its entries oldest first.
void RecordWalk::gather(Listed& listed) {
    text_.clear();
    found_.clear();
    annotations_.clear();
    records_.clear();
    std::uint32_t met = 0;  // bit k: mapping k
    std::array<int, MAPPING_BITS + 1> automatic{};

    // Where the base form lies: normally in the chain just listed, found
    // then; a base form of another chain (only a damaged home block lists
    // one) is looked for along its own.
    std::vector<Holder> own;
    const Holder* first = nullptr;
    if (hash(m_, base_.data(), base_.size()) == home_) {
        const int id = lookup(base_, false);
        const Listed& l = id >= 0 ? listed_[static_cast<std::size_t>(id)] : listed;
        if (l.first >= 0) first = &holders_[static_cast<std::size_t>(l.first)];
    } else {
        chain_of(hash(m_, base_.data(), base_.size()), other_chain_);
        for (const unsigned b : other_chain_) {
            const Block& blk = read(b);
            const Strings& strs = strings_of(b, blk);
            const int count = std::min<int>(strs.count, MAX_STRINGS);
            for (int k = 1; k <= count; ++k) {
                if (strs.str(blk, k) != base_) continue;
                own.push_back({static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(k),
                               static_cast<std::int32_t>(own.size()) + 1});
                break;
            }
        }
        if (!own.empty()) {
            own.back().next = -1;
            first = own.data();
        }
    }
    const std::vector<Holder>& chain = own.empty() ? holders_ : own;

    for (const Holder* at = first; at; at = at->next >= 0 ? &chain[static_cast<std::size_t>(at->next)] : nullptr) {
        const unsigned b = at->block;
        // Reading the annotations may read other blocks, and removing a
        // damaged entry changes this one: its entries are taken first.
        std::array<Entry, FIRST_SLOT + 1> entries;
        std::array<int, FIRST_SLOT + 1> slots;
        int count = 0;
        {
            const Block& blk = read(b);
            for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
                const Entry e = entry_at(blk, slot);
                if (e.base_index() != at->index) continue;
                if (every_ ? e.mapping() == 0 : e.mapping() != mapping_) continue;
                entries[static_cast<std::size_t>(count)] = e;
                slots[static_cast<std::size_t>(count)] = slot;
                ++count;
            }
        }
        int removed = 0;  // each removal moves the younger entries up a slot
        for (int j = 0; j < count; ++j) {
            const Entry e = entries[static_cast<std::size_t>(j)];
            if (e.aged() && !include_aged_) continue;
            const int mapping = e.mapping();
            met |= 1u << mapping;
            bool ok = false;
            if (e.ann_index() != 0) {
                const auto ab = static_cast<unsigned>(e.ann_block());
                const Block& blk = read(ab);
                const Strings& strs = strings_of(ab, blk);
                if (e.ann_index() <= strs.count) {
                    const std::string_view t = strs.str(blk, e.ann_index());
                    found_.push_back({mapping, static_cast<std::uint32_t>(text_.size()),
                                      static_cast<std::uint32_t>(t.size()), e.aged()});
                    text_.append(t);
                    automatic[static_cast<std::size_t>(mapping)] = e.automatic();
                    ok = true;
                }
            }
            if (!ok) {
                fetch(m_, b);
                del_entry(slots[static_cast<std::size_t>(j)] + removed, name_->c_str());
                ++removed;
            }
        }
    }

    // Grouped by mapping, each in the order found.
    annotations_.reserve(found_.size());
    std::array<std::size_t, MAPPING_BITS + 2> from{};
    for (int mapping = 1; mapping <= MAPPING_BITS; ++mapping) {
        from[static_cast<std::size_t>(mapping)] = annotations_.size();
        if (!(met >> mapping & 1u)) continue;
        for (const Found& f : found_)
            if (f.mapping == mapping)
                annotations_.push_back({std::string_view(text_).substr(f.at, f.len), f.aged});
    }
    from[MAPPING_BITS + 1] = annotations_.size();
    for (int mapping = 1; mapping <= MAPPING_BITS; ++mapping) {
        if (!(met >> mapping & 1u)) continue;
        const auto i = static_cast<std::size_t>(mapping);
        records_.push_back({mapping, automatic[i],
                            std::span<const WalkAnnotation>(annotations_).subspan(from[i], from[i + 1] - from[i])});
    }
}

const WalkRecord* RecordWalk::record(int mapping) const {
    for (const WalkRecord& r : records_)
        if (r.mapping == mapping) return &r;
    return nullptr;
}
