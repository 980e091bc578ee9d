// GE: the preparer's tokenizer.  Reads the input text line by line and cuts
// it into markers (of higher levels, of units, of other fields), the texts
// that follow them, and pieces of running text, each piece ending at a unit
// break.  Empty and blank lines, lines beginning with "." and comment lines
// are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int GE_FIELD_TEXT = 3;
constexpr int GE_FIELD = 4;
constexpr int GE_LEVEL_TEXT = 5;
constexpr int GE_LEVEL = 6;
constexpr int GE_TEXT = 7;
constexpr int GE_UNIT = 8;
constexpr int GE_UNIT_NUMBER = 9;
constexpr int GE_BREAK = 10;

struct GEsettings {
    std::string break_characters;
    std::string removable;
    std::vector<std::string> higher_level;
    std::vector<std::string> unit_level;
    std::vector<std::string> prenumbered;
};

// Opens the input ("Invalid input file" when it is an interlinear text
// already).
void GEopen(const std::string& name, const GEsettings& settings);
// The next token and its kind; false at the end of the input.  The token
// lies in the input's line buffer or in the tokenizer's own strings: it
// stays valid until the next call.
bool GEnext(std::string_view& token, int& kind);
// The characters of a setting (break characters and the like): each one a
// UTF-8 sequence, or a byte that is not part of one.
std::vector<std::string> GEcharacters(std::string_view text);
// The marker read last.
const std::string& GEmarker();
// The position of the last higher-level marker read in the list, or -1.
int GElevel();
// Whether a unit-level marker has occurred in the input.
bool GEunit_markers_seen();
// How many lines were left out because they begin with "."; first: the
// number of the first of them.
long GEdot_lines(long& first);
void GEclose();
