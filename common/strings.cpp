/*
 * Edits, splits and searches byte strings, keeping no state between calls. The editing routines
 * change the caller's string, while the searching ones take views and return an index. Start
 * positions past the end are clamped or ignored before they reach the standard string calls, which
 * would throw for them.
 */
#include "common/strings.hpp"

namespace {

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

}  // namespace

void STRupper(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void STRinsert(char c, std::string& text, std::size_t at) {
    text.insert(at < text.size() ? at : text.size(), 1, c);
}

void STRdelete(int n, std::string& text, std::size_t at) {
    // The test comes before the cast below, which would turn a negative n into a huge count.
    if (n <= 0 || at >= text.size()) return;
    text.erase(at, static_cast<std::size_t>(n));
}

void STRcopy(std::string& dest, std::string_view source, int n) {
    dest.assign(source.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::string STRdup(std::string_view text) { return std::string(text); }

void STRtrim(std::string& text) {
    // For "ab  " the last non-blank is at 1, so erasing starts at 2; a text of blanks alone has
    // none and is emptied.
    std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

void STRtoken(std::string& dest, std::string_view source, std::string_view delimiters) {
    std::size_t end = 0;
    while (end < source.size() && !in_set(source[end], delimiters)) ++end;
    dest.assign(source.substr(0, end));
}

// In "ab  cd" with blank as delimiter, index 1 passes "b" to 2, then the blanks to 4.
std::size_t STRnextword(std::string_view text, std::size_t index, std::string_view delimiters) {
    std::size_t i = index < text.size() ? index : text.size();
    while (i < text.size() && !in_set(text[i], delimiters)) ++i;
    while (i < text.size() && in_set(text[i], delimiters)) ++i;
    return i;
}

// In "ab  cd", index 4 gives 0, but index 5 lies inside "cd" and gives that word's own start, 4.
std::size_t STRprevword(std::string_view text, std::size_t index, std::string_view delimiters) {
    std::size_t i = index < text.size() ? index : text.size();
    while (i > 0 && in_set(text[i - 1], delimiters)) --i;
    while (i > 0 && !in_set(text[i - 1], delimiters)) --i;
    return i;
}

std::size_t STRfind(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    return text.find(part);
}

std::size_t STRfindlast(std::string_view text, std::string_view part) {
    if (part.empty()) return text.size();
    // rfind gives the rightmost start, also where matches overlap.
    return text.rfind(part);
}

std::size_t STRany(std::string_view text, std::string_view set) {
    if (set.empty()) return STR_NONE;
    return text.find_first_of(set);
}

std::size_t STRlastany(std::string_view text, std::string_view set) {
    if (set.empty()) return STR_NONE;
    return text.find_last_of(set);
}

// "ab" and "abc" agree for n = 2 but not for n = 3; n = 0 always agrees.
int STRsame(std::string_view a, std::string_view b, std::size_t n) {
    return a.substr(0, n) == b.substr(0, n) ? 1 : 0;
}
