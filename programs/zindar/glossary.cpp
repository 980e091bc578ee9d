/*
 * Keeps base forms with their annotations in memory and turns a piece of text into the cell
 * written beneath it. GLload fills a Glossary from an open file, first the records page by page,
 * then the range set. After that GLlook_up asks GLfind for a record, trying ever looser spellings,
 * and picks an annotation that the range set allows, or else gives a mark. Two maps work together
 * here: one holds records under their stored spelling, the other leads from a canonical form to
 * that spelling, so additions and removals have to touch both.
 */
#include "programs/zindar/glossary.hpp"

#include <memory>

#include "common/string_list.hpp"
#include "common/unicode.hpp"
#include "interlinear/aligned.hpp"
#include "lexdb/lexdb.hpp"

namespace {

bool ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// An empty separator never matches, so sides_of then returns the piece whole, with nothing carried
// on either side.
bool starts_with(std::string_view text, std::string_view head) {
    return !head.empty() && text.size() >= head.size() && text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The record of the piece with its first letter in lower case, when that
// changes it.
const GLrecord* find_lower(const Glossary& glossary, std::string_view piece, std::string* stored = nullptr) {
    // Null here means that lowering changes nothing or finds nothing. "Ka" is looked up as "ka",
    // while "ka" and "-Ka" return at once, as GLfind has already tried the piece as written.
    if (piece.empty()) return nullptr;
    const unsigned char c = static_cast<unsigned char>(piece[0]);
    if (c < 0x80) {
        if (c < 'A' || c > 'Z') return nullptr;
        std::string lower(piece);
        lower[0] = static_cast<char>(c - 'A' + 'a');
        return glossary.find(lower, stored);
    }
    // Outside ASCII the first letter takes several bytes and its lower case may differ in length,
    // so one byte cannot be changed in place.
    const std::string lower = UClower_first(piece);
    return lower != piece ? glossary.find(lower, stored) : nullptr;
}

// Room for one page of base forms and for one record's annotations.
constexpr unsigned BASES_LIST = 8000;
constexpr unsigned GLOSSES_LIST = 16000;

}  // namespace

void Glossary::index_canonical(const std::string& base) {
    if (ascii(base)) return;  // ASCII is its own canonical form
    std::string canonical = UCcanonical(base);
    // When two stored spellings share a canonical form, emplace keeps the entry of the first.
    if (canonical != base) canonical_.emplace(std::move(canonical), base);
}

void Glossary::add(const std::string& base, GLrecord record) {
    if (record.annotations.empty() || records_.count(base)) return;
    index_canonical(base);
    records_.emplace(base, std::move(record));
}

// The reference stays valid while other records are added, since unordered_map does not move its
// elements; removing this base form ends it. A new record starts with no annotations, which add()
// would refuse.
GLrecord& Glossary::record(const std::string& base) {
    if (auto it = records_.find(base); it != records_.end()) return it->second;
    index_canonical(base);
    return records_[base];
}

void Glossary::remove(const std::string& base) {
    if (records_.erase(base) == 0 || ascii(base)) return;
    const std::string canonical = UCcanonical(base);
    // The entry may name another stored spelling with the same canonical form; that one is still
    // needed and stays.
    if (auto it = canonical_.find(canonical); it != canonical_.end() && it->second == base) canonical_.erase(it);
}

void Glossary::set_range(const std::vector<std::string>& members) {
    members_ = members;
    range_.clear();
    for (const std::string& m : members) range_.insert(UCcanonical(m));
}

const GLrecord* Glossary::find(std::string_view piece, std::string* stored) const {
    // `stored` is written only on success, so a caller trying several spellings keeps its earlier
    // value after a miss.
    auto found = [&](const auto& it) {
        if (stored) *stored = it->first;
        return &it->second;
    };
    if (auto it = records_.find(piece); it != records_.end()) return found(it);
    if (ascii(piece)) return nullptr;  // ASCII is its own canonical form
    const std::string canonical = UCcanonical(piece);
    if (auto it = records_.find(canonical); it != records_.end()) return found(it);
    // The inner lookup is used unchecked: an entry in canonical_ must always name a base form
    // present in records_.
    if (auto it = canonical_.find(canonical); it != canonical_.end()) return found(records_.find(it->second));
    return nullptr;
}

bool Glossary::allowed(std::string_view annotation) const {
    if (range_.empty()) return true;
    // The members were put in canonical form by set_range, so the annotation must be too before
    // the two are compared.
    return range_.count(ascii(annotation) ? std::string(annotation) : UCcanonical(annotation)) > 0;
}

namespace {

// Where a piece carries its morpheme separator, with something left
// between: "-ia", "ka-", "-ka-"; a lone "-" carries it on the left.  `core`
// is the piece without it.
struct Sides {
    bool left = false, right = false;
    std::string_view core;
};

Sides sides_of(std::string_view piece, std::string_view separator) {
    Sides s;
    s.left = starts_with(piece, separator);
    // One separator cannot count for both sides. With "-", the piece "-ka-" has 4 bytes, more than
    // 2, and carries it on both; "-" has 1 and keeps only the left, with an empty core.
    s.right = ends_with(piece, separator) && piece.size() > (s.left ? 2 : 1) * separator.size();
    s.core = piece;
    if (s.left) s.core.remove_prefix(separator.size());
    if (s.right && s.core.size() >= separator.size()) s.core.remove_suffix(separator.size());
    return s;
}

// The annotation with the separator on the sides the piece has it.
std::string carried(const Sides& s, std::string_view separator, std::string annotation) {
    // An annotation that already has the separator does not get a second: for the piece "-s", both
    // "PL" and "-PL" give "-PL".
    if (s.left && !starts_with(annotation, separator)) annotation.insert(0, separator);
    if (s.right && !ends_with(annotation, separator)) annotation += separator;
    return annotation;
}

}  // namespace

// The piece as written, then with its first letter in lower case, then the
// same without its separator.
const GLrecord* GLfind(const Glossary& glossary, std::string_view piece, std::string_view separator,
                       std::string* stored) {
    const Sides s = sides_of(piece, separator);
    const GLrecord* record = glossary.find(piece, stored);
    if (!record) record = find_lower(glossary, piece, stored);
    // A lone separator has an empty core and is found only under its own record. For "-Ka" the
    // order is "-Ka", "Ka", "ka".
    if (!record && s.core.size() != piece.size() && !s.core.empty()) {
        record = glossary.find(s.core, stored);
        if (!record) record = find_lower(glossary, s.core, stored);
    }
    return record;
}

std::string GLcell(std::string_view piece, std::string_view separator, std::string annotation) {
    return ALencode(carried(sides_of(piece, separator), separator, std::move(annotation)));
}

GLlookup GLlook_up(const Glossary& glossary, std::string_view piece, std::string_view separator) {
    const Sides s = sides_of(piece, separator);
    const bool left = s.left, right = s.right;
    const GLrecord* record = GLfind(glossary, piece, separator, nullptr);

    const std::string head = left ? std::string(separator) : std::string();
    const std::string tail = right ? std::string(separator) : std::string();
    GLlookup out;
    if (!record) {
        // The result keeps its default, unknown. The separator goes around the mark, so a missing
        // "-ia" still shows which side it joins.
        out.cell = head + std::string(AL_UNKNOWN) + tail;
        return out;
    }
    const std::string* chosen = nullptr;
    // An automatic annotation outside the range set is not replaced by another of several, even if
    // just one of those is allowed; the piece then gets the choice mark. So does a record with no
    // annotations yet.
    if (record->automatic >= 0 && glossary.allowed(record->annotations[record->automatic]))
        chosen = &record->annotations[record->automatic];
    else if (record->annotations.size() == 1 && glossary.allowed(record->annotations[0]))
        chosen = &record->annotations[0];
    if (!chosen) {
        out.result = GLresult::ambiguous;
        out.cell = head + ALchoice(record->annotations) + tail;
        return out;
    }
    out.result = GLresult::glossed;
    out.cell = ALencode(carried(s, separator, *chosen));
    return out;
}

Glossary GLload(int handle, int mapping) {
    Glossary glossary;
    std::unique_ptr<BL, void (*)(BL*)> bases(BLnew(BASES_LIST), BLdel);
    std::unique_ptr<BL, void (*)(BL*)> glosses(BLnew_growing(GLOSSES_LIST), BLdel);
    std::vector<std::string> page;
    BGbases(nullptr, handle, mapping, 1);
    for (;;) {
        BLrenew(bases.get());
        // Each call passes the same arguments, so the place in the listing is kept behind BGbases,
        // and a false return ends the loop.
        if (!BGbases(bases.get(), handle, mapping, 1)) break;
        page.clear();
        BLrewind(bases.get());
        // The base forms are copied out first, so the loop below does not depend on the list or
        // its reading position.
        for (const char* s = BLstr(bases.get()); s; s = BLstr(bases.get())) page.emplace_back(s);
        for (const std::string& base : page) {
            if (BGreserved(base)) continue;
            BLrenew(glosses.get());
            std::vector<int> aged, automatic_flags;
            int automatic = 0;
            if (!BGglosses_aged(glosses.get(), aged, handle, mapping, base, automatic, &automatic_flags))
                continue;
            GLrecord record;
            BLrewind(glosses.get());
            for (const char* s = BLstr(glosses.get()); s; s = BLstr(glosses.get())) {
                // The size before the push is the index of the annotation being read. The first
                // flag set wins: flags 0, 1, 1 give automatic = 1. Flags may be fewer than
                // annotations.
                if (record.automatic < 0 && record.annotations.size() < automatic_flags.size() &&
                    automatic_flags[record.annotations.size()])
                    record.automatic = static_cast<int>(record.annotations.size());
                record.annotations.emplace_back(s);
            }
            glossary.add(base, std::move(record));
        }
    }
    // The range set: the members of the set the mapping names, in "Sets".
    const std::string set = BGfirst_annotation(handle, mapping, BG_SETS_BASE);
    // Without a set name or a "Sets" mapping, set_range is not called and every annotation stays
    // allowed.
    const int sets = set.empty() ? 0 : BGmapnum(handle, BG_SETS_MAPPING);
    if (sets != 0 && BGexists(handle, sets, set)) {
        BLrenew(glosses.get());
        std::vector<std::string> members;
        if (BGglosses(glosses.get(), handle, sets, set, 1)) {
            BLrewind(glosses.get());
            for (const char* s = BLstr(glosses.get()); s; s = BLstr(glosses.get())) members.emplace_back(s);
        }
        // An empty list, as when BGglosses returns false, also leaves every annotation allowed.
        glossary.set_range(members);
    }
    return glossary;
}
