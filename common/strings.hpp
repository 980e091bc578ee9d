// String utilities on byte strings.  Comparisons are byte comparisons; bytes
// 128 to 255 are ordinary characters.  A delimiter or character set is a
// string whose characters are its members.  Positions are indexes into the
// text; STR_NONE means "none".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t STR_NONE = std::string::npos;

void STRupper(std::string& text);                        // a-z only
void STRinsert(char c, std::string& text, std::size_t at = 0);
void STRdelete(int n, std::string& text, std::size_t at = 0);  // n <= 0: nothing
void STRcopy(std::string& dest, std::string_view source, int n);
std::string STRdup(std::string_view text);
void STRtrim(std::string& text);                         // trailing blanks, not tabs
void STRtoken(std::string& dest, std::string_view source, std::string_view delimiters);
std::size_t STRnextword(std::string_view text, std::size_t index, std::string_view delimiters);
std::size_t STRprevword(std::string_view text, std::size_t index, std::string_view delimiters);
std::size_t STRfind(std::string_view text, std::string_view part);
std::size_t STRfindlast(std::string_view text, std::string_view part);
std::size_t STRany(std::string_view text, std::string_view set);
std::size_t STRlastany(std::string_view text, std::string_view set);
int STRsame(std::string_view a, std::string_view b, std::size_t n);
