#include "programs/kelvor/search.hpp"

#include <cstring>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"

namespace {

constexpr unsigned SCRATCH_LIST_SIZE = 700;
constexpr unsigned PAGE_LIST_SIZE = 4000;

struct SearchState {
    BL* found = nullptr;
    BL* scratch = nullptr;
};
SearchState ss;

struct Pattern {
    std::string text, prefix, middle, suffix;
    bool exact = false, any = false;
    explicit Pattern(const std::string& p) : text(p) {
        exact = split_pattern(text, prefix, middle, suffix) == 0;
        any = text.empty() || text == "*";
        if (any) exact = false;
    }
    bool matches(const char* s) const {
        return exact ? text == s : match_pattern(s, prefix, middle, suffix);
    }
};

bool match_annots(const char* base, int handle, int mapping, const Pattern& annotation) {
    if (annotation.any) return true;
    BLrenew(ss.scratch);
    BGglosses(ss.scratch, handle, mapping, base, 1);
    BLrewind(ss.scratch);
    for (const char* a = BLstr(ss.scratch); a; a = BLstr(ss.scratch))
        if (annotation.matches(a)) return true;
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
    // Most texts fail on their first bytes: compare before measuring.
    if (std::strncmp(text, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* rest = text + prefix.size();
    if (!middle.empty()) {
        const char* at = std::strstr(rest, middle.c_str());
        if (!at) return 0;
        rest = at + middle.size();
    }
    if (suffix.empty()) return 1;
    std::size_t length = std::strlen(rest);
    return length >= suffix.size() && std::memcmp(rest + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

int is_reserved(const char* base) { return base[0] == '!' && BGreserved(base); }

BL* find_records(int handle, int mapping, const std::string& base_pattern,
                 const std::string& annotation_pattern, bool exact_annotation) {
    if (!ss.found) {
        ss.found = BLnew(FOUND_LIST_SIZE);
        ss.scratch = BLnew(SCRATCH_LIST_SIZE);
    }
    Pattern base(base_pattern);
    Pattern annotation(annotation_pattern);
    if (exact_annotation) {
        annotation.text = annotation_pattern;
        annotation.exact = true;
        annotation.any = false;
    }
    BLrenew(ss.found);
    if (base.exact) {
        // One lookup; a reserved name is found this way only.
        if (BGexists(handle, mapping, base.text) && match_annots(base.text.c_str(), handle, mapping, annotation))
            BLadd(base.text.c_str(), ss.found);
        return ss.found;
    }
    BL* page = BLnew(PAGE_LIST_SIZE);
    bool stopped = false;
    while (!stopped && BGbases(page, handle, mapping, 1)) {
        BLrewind(page);
        for (const char* b = BLstr(page); b; b = BLstr(page)) {
            if (!base.any && !match_pattern(b, base.prefix, base.middle, base.suffix)) continue;
            if (is_reserved(b) || !match_annots(b, handle, mapping, annotation)) continue;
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
