/*
 * Converts the values of SFL fields between their text form and the codes, strings and
 * declarations that callers use, without any shared state. The two directions meet in
 * SFLescapable, so a backslash put in by SFLsepr_value or SFLescape_base is one that SFLsepr_of or
 * SFLunescape takes out again. Unusable input shows only in the return value, so callers must test
 * for it.
 */
#include "programs/sfl/sfl_format.hpp"

#include <array>

namespace {

constexpr std::array<const char*, 8> reserved_codes = {"mppg", "mmbr", "set",  "Sets",
                                                       "sepr", "atmc", "auto", "type"};

// An empty value gives 0, which matches no case label in the callers and so ends as SFL_UNSET.
char first_upper(std::string_view value) {
    if (value.empty()) return 0;
    char c = value[0];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int SFLreserved_code(std::string_view code) {
    for (const char* r : reserved_codes)
        if (code == r) return 1;
    return 0;
}

int SFLtype_of(std::string_view value) {
    switch (first_upper(value)) {
    case 'D': return SFL_DUMP;
    case 'G': return SFL_GLOSSARY;
    default: return SFL_UNSET;
    }
}

int SFLatomic_of(std::string_view value) {
    switch (first_upper(value)) {
    case 'Y': return 1;
    case 'N': return 0;
    default: return SFL_UNSET;
    }
}

// SFL_UNSET has no word of its own: it gives "glossary" here and, being non-zero, "yes" in
// SFLatomic_word, so settle the value first.
const char* SFLtype_word(int type) { return type == SFL_DUMP ? "dump" : "glossary"; }
const char* SFLatomic_word(int atomic) { return atomic ? "yes" : "no"; }

char SFLsepr_of(std::string_view value) {
    if (value.empty()) return 0;
    if (value[0] == '\\' && value.size() > 1) return value[1];
    return value[0];
}

std::string SFLsepr_value(char separator) {
    std::string out;
    if (SFLescapable(separator)) out += '\\';
    out += separator;
    return out;
}

int SFLescapable(char c) { return c == ' ' || c == '\t' || c == '\\'; }

std::string SFLunescape(std::string_view value) {
    if (value.size() >= 2 && value[0] == '\\' && SFLescapable(value[1]))
        value.remove_prefix(1);
    return std::string(value);
}

std::string SFLescape_base(std::string_view base) {
    std::string out;
    // A leading backslash needs this too: a base of backslash, space, x would otherwise lose its
    // own backslash in SFLunescape.
    if (!base.empty() && SFLescapable(base[0])) out += '\\';
    out += base;
    return out;
}

std::vector<std::string> SFLsplit(std::string_view value, char separator) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && value[i] == separator) ++i;
        std::size_t start = i;
        while (i < value.size() && value[i] != separator) ++i;
        if (i > start) pieces.emplace_back(value.substr(start, i - start));
    }
    return pieces;
}

// "mapping_name" becomes "MAPPING_N", the spelling the tables hold. Shorter keywords must match
// whole: "ekl_files" keeps its ninth letter and differs from "EKL_FILE".
std::string SFLkeyword(std::string_view word) {
    std::string key(word.substr(0, 9));
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

int SFLparse_mppg(std::string_view value, SFLdecl& decl, std::vector<std::string>* sets) {
    decl = SFLdecl{};
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && value[i] == ' ') ++i;
        std::size_t start = i;
        while (i < value.size() && value[i] != ' ') ++i;
        if (i > start) words.push_back(value.substr(start, i - start));
    }
    bool named = false;
    for (std::size_t w = 0; w < words.size(); w += 2) {
        if (w + 1 >= words.size()) return 0;  // a keyword without its value word
        std::string key = SFLkeyword(words[w]);
        std::string_view word = words[w + 1];
        if (key == "NAME" || key == "MAPPING_N") {
            decl.name = word;
            named = true;
        } else if (key == "FROM") {
            decl.from = word.substr(0, SFL_CODE_MAX);
        } else if (key == "TO") {
            decl.to = word.substr(0, SFL_CODE_MAX);
        } else if (key == "SET") {
            decl.set = word;
            if (sets) sets->emplace_back(word);
        } else {
            return 0;
        }
        // Tested after the pair is stored, so a first pair "from en" has already filled decl.from
        // when 0 is returned; use decl only after a 1.
        if (!named) return 0;
    }
    return 1;
}

// The parser pairs words by position, so name, from and to must be non-empty and free of spaces to
// be read back as written.
std::string SFLformat_mppg(const SFLdecl& decl) {
    std::string out = "name " + decl.name + " from " + decl.from + " to " + decl.to + " ";
    if (!decl.set.empty()) out += "set " + decl.set;
    return out;
}

SFLconvert_key SFLconvert_keyword(std::string_view word) {
    std::string key = SFLkeyword(word);
    if (key == "MAPPING_N") return SFL_KEY_MAPPING;
    if (key == "EKL_FILE") return SFL_KEY_FILE;
    if (key == "FROM" || key == "TO") return SFL_KEY_FROM_TO;
    return SFL_KEY_OTHER;
}
