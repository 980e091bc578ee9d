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
#include "lexdb/file_hash.hpp"
#include "lexdb/records.hpp"
#include "lexdb/text_hash.hpp"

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
    places_.assign(strings_.size(), nullptr);
}

// read and strings_of run for every annotation: their common case (a block
// met before, unchanged) is kept inline, the rest is out of line.
inline const RecordWalk::Block& RecordWalk::read(unsigned block) {
    Engine& e = engine();
    const auto b = static_cast<std::uint16_t>(block);
    const Slot& slot = e.cache[static_cast<std::size_t>(slot_index(e, m_, b))];
    if (slot.state != SlotState::empty && slot.file == bi_ && slot.block == b) return *slot.bytes;
    // Where the block layer keeps a block stays put while the file is open,
    // and what the engine puts back there is never damaged.
    if (b < places_.size() && places_[b]) return *places_[b];
    return read_miss(b);
}

const RecordWalk::Block& RecordWalk::read_miss(std::uint16_t b) {
    Engine& e = engine();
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
    if (p != &spare_ && b < places_.size()) places_[b] = p;
    return *p;
}

// The strings are split as the engine's string index splits them: each
// zero byte ends one, the walk stops at the end of the string area, and a
// last string may run past it up to the end of the body.  Such a string
// changes with the bytes beside it, so its block is split again each time.
inline RecordWalk::Strings RecordWalk::strings_of(unsigned b, const Block& blk) {
    // Blocks past the 2048 a file can have (only a damaged directory names
    // them) share one table, split again each time.
    if (b < strings_.size()) {
        Split& x = strings_[b];
        if (x.key == string_bytes(blk) + 1) return {x.start, x.count};
        return split(&x, blk);
    }
    return split(nullptr, blk);
}

RecordWalk::Strings RecordWalk::split(Split* x, const Block& blk) {
    const int limit = string_bytes(blk);
    const auto key = static_cast<std::uint16_t>(limit + 1);
    const char* area = body(blk);
    std::array<std::uint16_t, MAX_STRINGS + 1> found;
    int start = 0, count = 0;
    while (start < limit && start < BODY && count <= MAX_STRINGS) {
        found[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(start);
        ++count;
        if (count > MAX_STRINGS) break;  // the 128th is counted, never named
        const void* z = std::memchr(area + start, 0, static_cast<std::size_t>(BODY - start));
        start = z ? static_cast<int>(static_cast<const char*>(z) - area) + 1 : BODY + 1;
    }
    if (count <= MAX_STRINGS) found[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(start);
    const int used = std::min(count + 1, MAX_STRINGS + 1);
    std::uint16_t* to = spare_start_.data();
    if (x) {
        if (x->room < used) {
            // A piece holds the splits of many blocks; one too full for this
            // one is left with what it has.
            constexpr std::size_t PIECE = 8192;
            if (starts_left_ < static_cast<std::size_t>(used)) {
                starts_.push_back(std::make_unique_for_overwrite<std::uint16_t[]>(PIECE));
                starts_left_ = PIECE;
            }
            x->start = starts_.back().get() + (PIECE - starts_left_);
            x->room = static_cast<std::uint8_t>(used);
            starts_left_ -= static_cast<std::size_t>(used);
        }
        to = x->start;
        x->count = static_cast<std::uint8_t>(count);
        x->key = count <= MAX_STRINGS && start != limit ? 0 : key;
    }
    std::copy(found.begin(), found.begin() + used, to);
    return {to, static_cast<std::uint8_t>(count)};
}

void RecordWalk::chain_of(unsigned h, std::vector<std::uint16_t>& out) {
    out.clear();
    unsigned first = 0;
    for (unsigned b = h; b != 0; b = overflowed(read(b)) ? next_in_chain(b, n_, ov_, first) : 0)
        out.push_back(static_cast<std::uint16_t>(b));
}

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

// BG.wib in one block: the string numbers of the base forms that the
// block's entries of the mapping name, each once, in the order of their
// first entries; an entry that names no string of the block is removed.
void RecordWalk::list_block(unsigned b) {
    listed_index_.clear();
    block_text_.clear();
    const Block* blk = &read(b);
    int count = strings_of(b, *blk).count;
    std::array<bool, MAX_STRINGS + 1> listed{};
    for (int slot = FIRST_SLOT; slot >= lowest_slot(*blk);) {
        const Entry e = entry_at(*blk, slot);
        const int i = e.base_index();
        if (e.mapping() != mapping_ || listed[i] || (e.aged() && !include_aged_)) {
            --slot;
            continue;
        }
        listed[i] = true;
        if (i < 1 || i > count) {
            fetch(m_, b);
            del_entry(slot, name_->c_str());  // the next entry moves into this slot
            blk = &read(b);
            count = strings_of(b, *blk).count;
            continue;
        }
        --slot;
        // Taken now: a last string that runs past the string area (a damaged
        // block) changes as later entries are removed.  An empty one (only a
        // damaged block has one) is no base form: a list takes nothing for it.
        const std::string_view text = strings_of(b, *blk).str(*blk, i);
        if (text.empty()) continue;
        listed_index_.push_back({i, static_cast<std::uint32_t>(block_text_.size()),
                                 static_cast<std::uint32_t>(text.size())});
        block_text_.append(text);
    }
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
    if (chain_.size() == 1) return list_home(h);
    const std::size_t want = std::bit_ceil(2 * std::size_t{MAX_STRINGS + 1} * chain_.size());
    if (table_.size() < want) {
        table_.assign(want, 0);
        stamps_.assign(want, 0);
        stamp_ = 1;
    }
    for (std::size_t ci = 0; ci < chain_.size(); ++ci) {
        const unsigned b = chain_[ci];
        list_block(b);
        for (const BlockListed& i : listed_index_) {
            const std::string_view s = std::string_view(block_text_).substr(i.at, i.len);
            if (ci == 0) {
                // The home block lists each string its entries name, as it is.
                const std::size_t before = listed_.size();
                lookup(s, true);
                if (listed_.size() == before) {
                    listed_.push_back({static_cast<std::uint32_t>(listed_text_.size()),
                                       static_cast<std::uint32_t>(s.size())});
                    listed_text_.append(s);
                }
            } else if (home_hash(n_, s.data(), s.size()) == h) {
                lookup(s, true);  // once: an overflow block adds only what is new
            }
        }
    }
    if (listed_.empty()) return;
    for (const unsigned b : chain_) {
        const Block& blk = read(b);
        const Strings strs = strings_of(b, blk);
        const int count = std::min<int>(strs.count, MAX_STRINGS);
        std::array<std::int32_t, MAX_STRINGS + 1> holder_of;  // string number -> listed, or -1
        holder_of.fill(-1);
        for (int k = 1; k <= count; ++k) {
            const int id = lookup(strs.str(blk, k), false);
            if (id < 0) continue;
            Listed& l = listed_[static_cast<std::size_t>(id)];
            if (l.last >= 0 && holders_[static_cast<std::size_t>(l.last)].block == b) continue;
            add_holder(l, b, k);
            holder_of[static_cast<std::size_t>(k)] = id;
        }
        for (int slot = FIRST_SLOT, low = lowest_slot(blk); slot >= low; --slot) {
            const Entry e = entry_at(blk, slot);
            if (const int id = holder_of[static_cast<std::size_t>(e.base_index())]; id >= 0)
                listed_[static_cast<std::size_t>(id)].mappings |= static_cast<std::uint16_t>(1u << e.mapping());
        }
    }
}

// A chain of its home block alone (most are) needs no table: each base form
// listed lies in that block only, at the first string that spells it.
void RecordWalk::list_home(unsigned h) {
    list_block(h);
    const Block* blk = &read(h);
    const Strings strs = strings_of(h, *blk);
    // Listed in the order the block lists them, with the texts it took:
    // those are the chain's (list_chain has just emptied its list).
    listed_text_.swap(block_text_);
    for (const BlockListed& i : listed_index_) listed_.push_back({i.at, i.len});
    if (listed_.empty()) return;
    std::array<std::uint16_t, MAX_STRINGS + 1> mappings{};  // by string number
    for (int slot = FIRST_SLOT, low = lowest_slot(*blk); slot >= low; --slot) {
        const Entry e = entry_at(*blk, slot);
        mappings[static_cast<std::size_t>(e.base_index())] |= static_cast<std::uint16_t>(1u << e.mapping());
    }
    // A damaged block may spell a base form twice: it lies where the first
    // spelling is.  Only a string of its length can be one: the strings of
    // each length are linked in the order of their numbers.
    int top = 0;
    for (const BlockListed& i : listed_index_) top = std::max(top, i.index);
    std::array<std::uint8_t, BODY + 1> first_of{};  // by length; 0: none
    std::array<std::uint8_t, MAX_STRINGS + 1> next_of;  // by string number; 0: none
    for (int j = top; j >= 1; --j) {
        const std::size_t n = strs.str(*blk, j).size();
        next_of[static_cast<std::size_t>(j)] = first_of[n];
        first_of[n] = static_cast<std::uint8_t>(j);
    }
    for (std::size_t id = 0; id < listed_.size(); ++id) {
        int k = listed_index_[id].index;
        const std::string_view s = strs.str(*blk, k);
        for (int j = first_of[s.size()]; j != 0 && j < k; j = next_of[static_cast<std::size_t>(j)]) {
            if (strs.str(*blk, j) == s) {
                k = j;
                break;
            }
        }
        Listed& l = listed_[id];
        add_holder(l, h, k);
        l.mappings = mappings[static_cast<std::size_t>(k)];
        l.same = static_cast<std::int32_t>(id);
    }
}

// What a base form's entries are is read from the block's entries sorted
// by base form, sorted once for all the base forms of the block.  The sort
// is a function of the entry area's bytes alone, so a copy of them that
// still matches proves it current: a change between two steps (an entry
// aged, added or removed) or a damaged entry removed makes it again.
int RecordWalk::entries_of(unsigned b, const Block& blk, int index, std::array<int, FIRST_SLOT + 1>& slots) {
    const int n = std::min(entry_bytes(blk) / 4, FIRST_SLOT + 1);
    const int low = FIRST_SLOT + 1 - n;  // entry j of the area is in slot low + j
    const unsigned char* area = blk.data() + slot_offset(low);
    const auto bytes = static_cast<std::size_t>(4 * n);
    Sorted& s = sorted_[b % sorted_.size()];
    if (s.block != b || s.bytes != static_cast<int>(bytes) || std::memcmp(s.area.data(), area, bytes) != 0) {
        s.block = static_cast<std::uint16_t>(b);
        s.bytes = static_cast<std::int16_t>(bytes);
        std::memcpy(s.area.data(), area, bytes);
        std::array<std::uint8_t, MAX_STRINGS + 1> base_of;  // by entry j
        std::array<std::uint8_t, MAX_STRINGS + 2> count{};
        std::size_t top = 0;  // the highest base string number named
        for (int j = 0; j < n; ++j) {
            const auto i = static_cast<std::size_t>(entry_at(blk, low + j).base_index());
            base_of[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(i);
            ++count[i + 1];
            top = std::max(top, i);
        }
        s.top = static_cast<std::uint8_t>(top);
        s.from[0] = 0;
        for (std::size_t k = 1; k <= top + 1; ++k)
            s.from[k] = static_cast<std::uint8_t>(s.from[k - 1] + count[k]);
        std::array<std::uint8_t, MAX_STRINGS + 1> next;  // by base string number
        std::copy(s.from.begin(), s.from.begin() + static_cast<std::ptrdiff_t>(top + 1), next.begin());
        for (int j = n - 1; j >= 0; --j)  // the oldest entry is in the highest slot
            s.slots[next[base_of[static_cast<std::size_t>(j)]]++] = static_cast<std::uint8_t>(low + j);
    }
    const auto i = static_cast<std::size_t>(index) & INDEX_BITS;
    if (s.bytes == 0 || i > s.top) return 0;
    const int count = s.from[i + 1] - s.from[i];
    for (int k = 0; k < count; ++k) slots[static_cast<std::size_t>(k)] = s.slots[s.from[i] + static_cast<std::size_t>(k)];
    return count;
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
    const Listed& l = listed_[next_listed_++];
    base_.assign(listed_text_, l.at, l.len);
    base_home_ = home_hash(n_, base_.data(), base_.size());
    // A base form the home block lists twice (a damaged block) lies where
    // its first listing says.
    found_id_ = base_home_ != home_ ? -1 : l.same >= 0 ? l.same : lookup(base_, false);
    gathered_ = false;
    records_.clear();
    return true;
}

std::span<const WalkRecord> RecordWalk::records() {
    if (!gathered_ && next_listed_ > 0) gather();
    gathered_ = true;
    return records_;
}

const WalkRecord* RecordWalk::record(int mapping) {
    for (const WalkRecord& r : records())
        if (r.mapping == mapping) return &r;
    return nullptr;
}

bool RecordWalk::has(int mapping) {
    if (next_listed_ == 0 || mapping < 1 || mapping > MAPPING_BITS) return false;
    if (base_home_ != home_) return BGexists(m_, mapping, base_) != 0;
    return found_id_ >= 0 && (listed_[static_cast<std::size_t>(found_id_)].mappings >> mapping & 1u);
}

const RecordWalk::Holder* RecordWalk::own_holders() {
    own_.clear();
    chain_of(base_home_, other_chain_);
    for (const unsigned b : other_chain_) {
        const Block& blk = read(b);
        const Strings strs = strings_of(b, blk);
        const int count = std::min<int>(strs.count, MAX_STRINGS);
        for (int k = 1; k <= count; ++k) {
            if (strs.str(blk, k) != base_) continue;
            own_.push_back({static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(k),
                            static_cast<std::int32_t>(own_.size()) + 1});
            break;
        }
    }
    if (own_.empty()) return nullptr;
    own_.back().next = -1;
    return own_.data();
}

// The annotations of the base forms lie in blocks all over the file, and
// most of the time of a walk would go in waiting for them, one after the
// other.  While a base form is handed over, the blocks of the next one's
// annotations are asked for: a guess from its block's sorted entries as
// they stand, which its gather checks again (a prefetch reads nothing).
void RecordWalk::prefetch_next() const {
    if (next_listed_ >= listed_.size()) return;
    const Listed& l = listed_[next_listed_];
    if (l.first < 0) return;
    const Holder& at = holders_[static_cast<std::size_t>(l.first)];
    const Sorted& s = sorted_[at.block % sorted_.size()];
    const std::size_t i = at.index & INDEX_BITS;
    if (s.block != at.block || s.bytes <= 0 || i > s.top || at.block >= places_.size()) return;
    const Block* blk = places_[at.block];
    if (!blk) return;
    for (std::size_t k = s.from[i]; k < s.from[i + 1]; ++k) {
        const auto ab = static_cast<std::size_t>(entry_at(*blk, s.slots[k]).ann_block());
        if (ab >= places_.size()) continue;
        __builtin_prefetch(&strings_[ab]);
        if (const Block* p = places_[ab])
            for (std::size_t line = 0; line < sizeof(Block); line += 64) __builtin_prefetch(p->data() + line);
    }
}

// What BGglosses gives for the base form in each mapping wanted: along its
// chain, in each block that holds it, its entries oldest first.
void RecordWalk::gather() {
    text_.clear();
    found_.clear();
    annotations_.clear();
    records_.clear();
    std::uint32_t met = 0;  // bit k: mapping k
    std::array<int, MAPPING_BITS + 1> automatic{};
    const int mappings = engine().handles[m_].mappings;  // those the directory names

    // Where the base form lies: normally in the chain just listed, found
    // then; a base form of another chain (only a damaged home block lists
    // one) is looked for along its own.
    const Holder* first = nullptr;
    const bool own = base_home_ != home_;
    if (own) {
        first = own_holders();
    } else if (found_id_ >= 0) {
        const Listed& l = listed_[static_cast<std::size_t>(found_id_)];
        if (l.first >= 0) first = &holders_[static_cast<std::size_t>(l.first)];
    }
    const std::vector<Holder>& chain = own ? own_ : holders_;

    for (const Holder* at = first; at; at = at->next >= 0 ? &chain[static_cast<std::size_t>(at->next)] : nullptr) {
        const unsigned b = at->block;
        // Reading the annotations may read other blocks, and removing a
        // damaged entry changes this one: its entries are taken first.
        std::array<Entry, FIRST_SLOT + 1> entries;
        std::array<int, FIRST_SLOT + 1> slots;
        int count = 0;
        {
            const Block& blk = read(b);
            const int matched = entries_of(b, blk, at->index, slots);
            for (int j = 0; j < matched; ++j) {
                const int slot = slots[static_cast<std::size_t>(j)];
                const Entry e = entry_at(blk, slot);
                if (every_ ? e.mapping() == 0 || e.mapping() > mappings || !(wanted_ >> e.mapping() & 1u)
                           : e.mapping() != mapping_)
                    continue;
                entries[static_cast<std::size_t>(count)] = e;
                slots[static_cast<std::size_t>(count)] = slot;
                ++count;
            }
        }
        int removed = 0;  // each removal moves the younger entries up a slot
        // A record's annotations mostly lie in one block: it is read once
        // for them, and again only after a removal, which may fetch.
        unsigned last = 0;
        const Block* ablk = nullptr;
        Strings astrs;
        for (int j = 0; j < count; ++j) {
            const Entry e = entries[static_cast<std::size_t>(j)];
            if (e.aged() && !include_aged_) continue;
            const int mapping = e.mapping();
            met |= 1u << mapping;
            bool ok = false;
            if (e.ann_index() != 0) {
                const auto ab = static_cast<unsigned>(e.ann_block());
                if (!ablk || ab != last) {
                    ablk = &read(ab);
                    astrs = strings_of(ab, *ablk);
                    last = ab;
                }
                const Block& blk = *ablk;
                const Strings& strs = astrs;
                if (e.ann_index() <= strs.count) {
                    // An empty annotation (a damaged block) is listed as
                    // nothing, but its flag counts as the last one met.
                    const std::string_view t = strs.str(blk, e.ann_index());
                    if (!t.empty())
                        found_.push_back({mapping, static_cast<std::uint32_t>(text_.size()),
                                          static_cast<std::uint32_t>(t.size()), e.aged(), e.automatic()});
                    text_.append(t);
                    automatic[static_cast<std::size_t>(mapping)] = e.automatic();
                    ok = true;
                }
            }
            if (!ok) {
                fetch(m_, b);
                del_entry(slots[static_cast<std::size_t>(j)] + removed, name_->c_str());
                ++removed;
                ablk = nullptr;
            }
        }
    }

    // Grouped by mapping, each in the order found; a walk of one mapping
    // has one group.
    annotations_.reserve(found_.size());
    // One bit set, told without a population count: the target may have
    // no instruction for it, and the library call costs more than the rest.
    if (met != 0 && (met & (met - 1)) == 0) {
        const int mapping = std::countr_zero(met);
        for (const Found& f : found_)
            annotations_.push_back({std::string_view(text_).substr(f.at, f.len), f.aged, 0, f.automatic});
        records_.push_back({mapping, automatic[static_cast<std::size_t>(mapping)], annotations_});
        prefetch_next();
        return;
    }
    std::array<std::size_t, MAPPING_BITS + 1> from{};
    for (std::uint32_t left = met; left != 0; left &= left - 1) {
        const int mapping = std::countr_zero(left);
        from[static_cast<std::size_t>(mapping)] = annotations_.size();
        for (const Found& f : found_)
            if (f.mapping == mapping)
                annotations_.push_back({std::string_view(text_).substr(f.at, f.len), f.aged, 0, f.automatic});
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

