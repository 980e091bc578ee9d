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

bool starts_with(std::string_view text, std::string_view head) {
    return !head.empty() && text.size() >= head.size() && text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The record of the piece with its first letter in lower case, when that
// changes it.
const GLrecord* find_lower(const Glossary& glossary, std::string_view piece, std::string* stored = nullptr) {
    if (piece.empty()) return nullptr;
    const unsigned char c = static_cast<unsigned char>(piece[0]);
    if (c < 0x80) {
        if (c < 'A' || c > 'Z') return nullptr;
        std::string lower(piece);
        lower[0] = static_cast<char>(c - 'A' + 'a');
        return glossary.find(lower, stored);
    }
    const std::string lower = UClower_first(piece);
    return lower != piece ? glossary.find(lower, stored) : nullptr;
}

// Room for one page of base forms and for one record's annotations.
constexpr unsigned BASES_LIST = 8000;
constexpr unsigned GLOSSES_LIST = 16000;

}  // namespace

void Glossary::add(const std::string& base, GLrecord record) {
    if (record.annotations.empty() || records_.count(base)) return;
    if (!ascii(base)) {
        std::string canonical = UCcanonical(base);
        if (canonical != base) canonical_.emplace(std::move(canonical), base);
    }
    records_.emplace(base, std::move(record));
}

GLrecord& Glossary::record(const std::string& base) {
    if (auto it = records_.find(base); it != records_.end()) return it->second;
    if (!ascii(base)) {
        std::string canonical = UCcanonical(base);
        if (canonical != base) canonical_.emplace(std::move(canonical), base);
    }
    return records_[base];
}

void Glossary::remove(const std::string& base) {
    if (records_.erase(base) == 0 || ascii(base)) return;
    const std::string canonical = UCcanonical(base);
    if (auto it = canonical_.find(canonical); it != canonical_.end() && it->second == base) canonical_.erase(it);
}

void Glossary::set_range(const std::vector<std::string>& members) {
    members_ = members;
    range_.clear();
    for (const std::string& m : members) range_.insert(UCcanonical(m));
}

const GLrecord* Glossary::find(std::string_view piece, std::string* stored) const {
    auto found = [&](const auto& it) {
        if (stored) *stored = it->first;
        return &it->second;
    };
    if (auto it = records_.find(piece); it != records_.end()) return found(it);
    if (ascii(piece)) return nullptr;  // ASCII is its own canonical form
    const std::string canonical = UCcanonical(piece);
    if (auto it = records_.find(canonical); it != records_.end()) return found(it);
    if (auto it = canonical_.find(canonical); it != canonical_.end()) return found(records_.find(it->second));
    return nullptr;
}

bool Glossary::allowed(std::string_view annotation) const {
    if (range_.empty()) return true;
    return range_.count(ascii(annotation) ? std::string(annotation) : UCcanonical(annotation)) > 0;
}

// The same search as GLlook_up's, for the pass that answers its marks.
const GLrecord* GLfind(const Glossary& glossary, std::string_view piece, std::string_view separator,
                       std::string* stored) {
    const bool left = starts_with(piece, separator);
    const bool right = ends_with(piece, separator) &&
                       piece.size() > (left ? 2 : 1) * separator.size();
    std::string_view core = piece;
    if (left) core.remove_prefix(separator.size());
    if (right && core.size() >= separator.size()) core.remove_suffix(separator.size());
    const GLrecord* record = glossary.find(piece, stored);
    if (!record) record = find_lower(glossary, piece, stored);
    if (!record && core.size() != piece.size() && !core.empty()) {
        record = glossary.find(core, stored);
        if (!record) record = find_lower(glossary, core, stored);
    }
    return record;
}

std::string GLcell(std::string_view piece, std::string_view separator, std::string annotation) {
    const bool left = starts_with(piece, separator);
    const bool right = ends_with(piece, separator) &&
                       piece.size() > (left ? 2 : 1) * separator.size();
    if (left && !starts_with(annotation, separator)) annotation.insert(0, separator);
    if (right && !ends_with(annotation, separator)) annotation += separator;
    return ALencode(annotation);
}

GLlookup GLlook_up(const Glossary& glossary, std::string_view piece, std::string_view separator) {
    // A separator on either side, with something left between: "-ia",
    // "ka-", "-ka-"; a lone "-" carries it on the left.
    const bool left = starts_with(piece, separator);
    const bool right = ends_with(piece, separator) &&
                       piece.size() > (left ? 2 : 1) * separator.size();
    std::string_view core = piece;
    if (left) core.remove_prefix(separator.size());
    if (right && core.size() >= separator.size()) core.remove_suffix(separator.size());

    const GLrecord* record = glossary.find(piece);
    if (!record) record = find_lower(glossary, piece);
    if (!record && core.size() != piece.size() && !core.empty()) {
        record = glossary.find(core);
        if (!record) record = find_lower(glossary, core);
    }

    const std::string head = left ? std::string(separator) : std::string();
    const std::string tail = right ? std::string(separator) : std::string();
    GLlookup out;
    if (!record) {
        out.cell = head + std::string(AL_UNKNOWN) + tail;
        return out;
    }
    const std::string* chosen = nullptr;
    if (record->automatic >= 0 && glossary.allowed(record->annotations[record->automatic]))
        chosen = &record->annotations[record->automatic];
    else if (record->annotations.size() == 1 && glossary.allowed(record->annotations[0]))
        chosen = &record->annotations[0];
    if (!chosen) {
        out.result = GLresult::ambiguous;
        out.cell = head + ALchoice(record->annotations) + tail;
        return out;
    }
    std::string annotation = *chosen;
    if (left && !starts_with(annotation, separator)) annotation.insert(0, separator);
    if (right && !ends_with(annotation, separator)) annotation += separator;
    out.result = GLresult::glossed;
    out.cell = ALencode(annotation);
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
        if (!BGbases(bases.get(), handle, mapping, 1)) break;
        page.clear();
        BLrewind(bases.get());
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
    const int sets = set.empty() ? 0 : BGmapnum(handle, BG_SETS_MAPPING);
    if (sets != 0 && BGexists(handle, sets, set)) {
        BLrenew(glosses.get());
        std::vector<std::string> members;
        if (BGglosses(glosses.get(), handle, sets, set, 1)) {
            BLrewind(glosses.get());
            for (const char* s = BLstr(glosses.get()); s; s = BLstr(glosses.get())) members.emplace_back(s);
        }
        glossary.set_range(members);
    }
    return glossary;
}
