// String utilities on byte strings.  Comparisons are byte comparisons; bytes
// 128 to 255 are ordinary characters.  A delimiter or character set is a
// string whose characters are its members.  Positions are indexes into the
// text; STR_NONE means "none".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t STR_NONE = std::string::npos;

// Upper-cases a to z in place; other bytes stay.
void STRupper(std::string& text);
// Inserts c before position `at`, or at the end when `at` is past it.
void STRinsert(char c, std::string& text, std::size_t at = 0);
// Removes up to n characters from position `at`; nothing for n <= 0 or a
// position at or past the end.
void STRdelete(int n, std::string& text, std::size_t at = 0);
// dest becomes the first n characters of source (all of a shorter one;
// nothing for n <= 0).
void STRcopy(std::string& dest, std::string_view source, int n);
// A copy of the text.
std::string STRdup(std::string_view text);
// Removes trailing blanks (tabs stay).
void STRtrim(std::string& text);
// dest becomes the start of source up to, not including, its first
// delimiter (all of source when it has none).
void STRtoken(std::string& dest, std::string_view source, std::string_view delimiters);
// The start of the next word after `index`: past the rest of the word there,
// then past the delimiters after it; the text's length when there is none.
std::size_t STRnextword(std::string_view text, std::size_t index, std::string_view delimiters);
// The start of the word before `index`: back over delimiters, then over the
// word; 0 when there is none.
std::size_t STRprevword(std::string_view text, std::size_t index, std::string_view delimiters);
// The position of the first occurrence of `part`; 0 for an empty part;
// STR_NONE when it does not occur.
std::size_t STRfind(std::string_view text, std::string_view part);
// The position of the last occurrence of `part` (overlapping ones count);
// the text's length for an empty part; STR_NONE when it does not occur.
std::size_t STRfindlast(std::string_view text, std::string_view part);
// The position of the first character that is in `set`; STR_NONE when none
// is (and for an empty set).
std::size_t STRany(std::string_view text, std::string_view set);
// The position of the last character that is in `set`; STR_NONE when none
// is (and for an empty set).
std::size_t STRlastany(std::string_view text, std::string_view set);
// 1 when the first n characters of a and b agree (a shorter string agrees
// only with a string of the same length), else 0.
int STRsame(std::string_view a, std::string_view b, std::size_t n);
