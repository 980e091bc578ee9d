#include "programs/kelvor/search.hpp"

#include <cstdint>
#include <cstring>

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "lexdb/lexdb.hpp"

namespace {

constexpr unsigned SCRATCH_LIST_SIZE = 700;
constexpr unsigned PAGE_LIST_SIZE = 4000;

// The first occurrence of the needle in the text, or null.  Texts and
// needles here are a few bytes long, where looking for the needle's first
// byte and comparing the rest beats a general substring search.
const char* find_bytes(const char* text, std::size_t length, const std::string& needle) {
    const std::size_t n = needle.size();
    if (n == 0) return text;
    const char* end = text + length;
    for (const char* at = text; static_cast<std::size_t>(end - at) >= n; ++at) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<std::size_t>(end - at) - n + 1));
        if (!at) return nullptr;
        if (std::memcmp(at + 1, needle.data() + 1, n - 1) == 0) return at;
    }
    return nullptr;
}

// match_pattern for a text of known length.
bool match_parts(const char* text, std::size_t length, const std::string& prefix, const std::string& middle,
                 const std::string& suffix) {
    if (length < prefix.size() + middle.size() + suffix.size()) return false;
    if (std::memcmp(text, prefix.data(), prefix.size()) != 0) return false;
    const char* rest = text + prefix.size();
    const char* end = text + length;
    if (!middle.empty()) {
        const char* at = find_bytes(rest, static_cast<std::size_t>(end - rest), middle);
        if (!at) return false;
        rest = at + middle.size();
    }
    return static_cast<std::size_t>(end - rest) >= suffix.size() &&
           std::memcmp(end - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// Whether every byte is ASCII, eight at a time: the test runs on every base
// form a search meets, most of them a few bytes long.
bool ascii(const char* s, std::size_t length) {
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        any |= word;
    }
    for (; i < length; ++i) any |= static_cast<unsigned char>(s[i]);
    return (any & HIGH) == 0;
}

// A split pattern with its lengths at hand, tested against texts whose
// length is known.  Pattern and texts are compared in their canonical
// forms, so that a letter typed precomposed finds it stored decomposed (and
// the other way round); ASCII is its own canonical form.
struct Pattern {
    std::string text, prefix, middle, suffix;
    bool exact = false, any = false;
    // "*x*": a text matches when it holds the middle anywhere.
    bool contains = false;
    bool typed_ascii = true;
    explicit Pattern(const std::string& p) : text(UCcanonical(p)) {
        typed_ascii = ascii(p.data(), p.size());
        exact = split_pattern(text, prefix, middle, suffix) == 0;
        any = text.empty() || text == "*";
        if (any) exact = false;
        contains = !exact && !any && prefix.empty() && suffix.empty() && !middle.empty() &&
                   middle.find('\0') == std::string::npos;
    }
    void make_exact(const std::string& p) {
        text = UCcanonical(p);
        exact = true;
        any = contains = false;
    }
    bool matches(const char* s, std::size_t length) const {
        if (!ascii(s, length)) {
            const std::string canonical = UCcanonical(std::string_view(s, length));
            return matches_canonical(canonical.data(), canonical.size());
        }
        return matches_canonical(s, length);
    }
    bool matches_canonical(const char* s, std::size_t length) const {
        if (exact) return length == text.size() && std::memcmp(s, text.data(), length) == 0;
        return match_parts(s, length, prefix, middle, suffix);
    }
};

struct SearchState {
    BL* found = nullptr;
    BL* scratch = nullptr;
    std::string candidate;  // the base form whose annotations are read
};
SearchState ss;

// The used bytes of a list: its strings, each with its zero byte, packed
// from the start.
std::size_t used_bytes(const BL* list) { return list->capacity - list->free; }

bool match_annots(const char* base, std::size_t length, int handle, int mapping, const Pattern& annotation) {
    if (annotation.any) return true;
    BLrenew(ss.scratch);
    ss.candidate.assign(base, length);
    BGglosses(ss.scratch, handle, mapping, ss.candidate, 1);
    const char* strings = ss.scratch->buffer.data();
    const std::size_t used = used_bytes(ss.scratch);
    // No annotation holds a zero byte, so the middle found anywhere in the
    // packed strings lies inside one of them (in ASCII, bytes are the
    // canonical form).
    const bool all_ascii = ascii(strings, used);
    if (annotation.contains && all_ascii) return find_bytes(strings, used, annotation.middle) != nullptr;
    for (std::size_t at = 0; at < used;) {
        const std::size_t n = std::strlen(strings + at);
        if (all_ascii ? annotation.matches_canonical(strings + at, n) : annotation.matches(strings + at, n))
            return true;
        at += n + 1;
    }
    return false;
}

}  // namespace

int split_pattern(std::string& pattern, std::string& prefix, std::string& middle, std::string& suffix) {
    std::string reduced;
    for (char c : pattern)
        if (c != '*' || reduced.empty() || reduced.back() != '*') reduced += c;
    pattern = reduced;
    middle.clear();
    suffix.clear();
    std::size_t first = pattern.find('*');
    if (first == std::string::npos) {
        prefix = pattern;
        return 0;
    }
    prefix = pattern.substr(0, first);
    std::size_t last = pattern.rfind('*');
    if (last != first) middle = pattern.substr(first + 1, last - first - 1);
    suffix = pattern.substr(last + 1);
    return 1;
}

int match_pattern(const char* text, const std::string& prefix, const std::string& middle,
                  const std::string& suffix) {
    return match_parts(text, std::strlen(text), prefix, middle, suffix) ? 1 : 0;
}

int is_reserved(const char* base) { return base[0] == '!' && BGreserved(base); }

std::string stored_spelling(int handle, int mapping, const std::string& typed) {
    if (typed.empty() || ascii(typed.data(), typed.size()) || BGexists(handle, mapping, typed)) return typed;
    const std::string canonical = UCcanonical(typed);
    std::string stored;
    BL* page = BLnew(PAGE_LIST_SIZE);
    BGbases(nullptr, handle, mapping, 1);
    while (stored.empty() && BGbases(page, handle, mapping, 1)) {
        BLrewind(page);
        for (const char* b = BLstr(page); b; b = BLstr(page))
            if (!is_reserved(b) && UCcanonical(b) == canonical) {
                stored = b;
                break;
            }
        BLrenew(page);
    }
    BLdel(page);
    BGbases(nullptr, handle, mapping, 1);
    return stored.empty() ? typed : stored;
}

BL* find_records(int handle, int mapping, const std::string& base_pattern,
                 const std::string& annotation_pattern, bool exact_annotation) {
    if (!ss.found) {
        ss.found = BLnew(FOUND_LIST_SIZE);
        ss.scratch = BLnew(SCRATCH_LIST_SIZE);
    }
    Pattern base(base_pattern);
    Pattern annotation(annotation_pattern);
    if (exact_annotation) annotation.make_exact(annotation_pattern);
    BLrenew(ss.found);
    if (base.exact && base.typed_ascii) {
        // One lookup; a reserved name is found this way only.
        if (BGexists(handle, mapping, base.text) &&
            match_annots(base.text.data(), base.text.size(), handle, mapping, annotation))
            BLadd(base.text.c_str(), ss.found);
        return ss.found;
    }
    // Beyond ASCII, a base form may be stored in any spelling canonically
    // equal to the one typed, under another hash: every base form is tested.
    BL* page = BLnew(PAGE_LIST_SIZE);
    bool stopped = false;
    while (!stopped && BGbases(page, handle, mapping, 1)) {
        // The page's strings in order, walked in place.
        const char* strings = page->buffer.data();
        const std::size_t used = used_bytes(page);
        // A page of ASCII alone (most pages of most lexicons) is its own
        // canonical form.
        const bool page_ascii = ascii(strings, used);
        for (std::size_t at = 0; at < used;) {
            const char* b = strings + at;
            const std::size_t n = std::strlen(b);
            at += n + 1;
            if (!base.any && !(page_ascii ? base.matches_canonical(b, n) : base.matches(b, n))) continue;
            if (is_reserved(b) || !match_annots(b, n, handle, mapping, annotation)) continue;
            if (!BLadd(b, ss.found)) {
                ERreport(ER_WARNING, 1, "Too many matches.  Try narrowing the search.");
                stopped = true;
                break;
            }
        }
        BLrenew(page);
    }
    BLdel(page);
    BGbases(nullptr, handle, mapping, 1);
    if (stopped) BLrenew(ss.found);
    return ss.found;
}
