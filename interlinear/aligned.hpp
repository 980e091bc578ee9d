// AL: the aligned lines of an interlinear text, cell by cell.
//
// An aligned line (an aligning field) holds one cell per piece of its source
// field, divided at blanks and lined up in columns under the words of the
// text.  A cell stands for one annotation: a blank inside an annotation
// ("cooking banana") is written as an underscore, so that the line still
// divides into the same cells.  To keep that reversible, an underscore of
// the annotation itself is written "\_", and a backslash is doubled where a
// blank, an underscore or a backslash follows it.  Everywhere else a
// backslash stands for itself, so hand-typed cells read as they look.
//
// The glossing program leaves two marks in cells it could not fill, each
// found by one search: "??" for a piece no record has, and "{a|b}" for a
// piece whose record offers several annotations and no automatic one, with
// every candidate between the braces.  A morpheme separator the piece
// carries stands outside the mark ("-??", "{at|in}-").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The mark of an unknown piece, and the braces and bar of an ambiguous one.
inline constexpr std::string_view AL_UNKNOWN = "??";
inline constexpr char AL_CHOICE_OPEN = '{';
inline constexpr char AL_CHOICE_BAR = '|';
inline constexpr char AL_CHOICE_CLOSE = '}';

// One cell of a line and the terminal column where it starts.
struct ALcell {
    std::string text;
    std::size_t column;
};

// The cells of `line`, divided at spaces and tabs; `column` is where the
// line starts on the screen.  Columns are counted in terminal cells (a tab
// moves to the next multiple of 8).
std::vector<ALcell> ALcells(std::string_view line, std::size_t column = 0);

// The cell that stands for an annotation, and the annotation a cell stands
// for: ALdecode(ALencode(a)) == a for every annotation without tabs or line
// ends.
std::string ALencode(std::string_view annotation);
std::string ALdecode(std::string_view cell);

// The mark for a piece with several candidate annotations.
std::string ALchoice(const std::vector<std::string>& candidates);
// Whether a cell is one of the two marks, after taking off the separator
// it may carry on either side (an empty separator: none).
bool ALis_mark(std::string_view cell, std::string_view separator);

// The morphemes of a piece divided at `separator`: a new morpheme starts at
// each separator inside the piece, which stays on the morpheme it begins
// ("aioa-ia" gives "aioa" and "-ia"); one at the very start or end stays on
// its piece ("-ia", "ka-"), as do the later ones of a run ("a--b" gives "a"
// and "--b").  An empty separator leaves the piece whole.
std::vector<std::string> ALmorphemes(std::string_view piece, std::string_view separator);
