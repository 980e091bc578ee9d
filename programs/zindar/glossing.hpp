// The glossing of an interlinear text, field by field as the file holds
// them: bundles are gathered, checked against the bundle grammar, and each
// text field with its aligning fields is written again, filled and lined up
// in columns.  Every other field goes out as the bytes it came in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "programs/zindar/glossary.hpp"

// One aligning field of the model (model index = position in the list + 1).
struct ZNaligning {
    std::string marker;
    int source = 0;          // model index of the field it is filled from
    std::string separator;   // its morpheme separator, "" for none
    bool copy = false;       // saved mode "n": the source's pieces as they stand
    const Glossary* glossary = nullptr;
};

struct ZNmodel {
    std::string reference;
    std::string text;
    std::string punctuation;  // characters that are not part of a word at its ends
    std::vector<ZNaligning> aligning;
    std::vector<std::string> freeform;
    std::size_t line_length = 126;  // terminal cells a written line may take
    bool refill = false;            // -r: aligning fields filled again from scratch
};

// One field of the file: its marker (at most 8 characters; empty for the
// lines before the first field), every byte of its lines, line ends
// included, and the number of its first line.
struct ZNfield {
    std::string marker;
    std::string raw;
    long line = 0;
};

// What was done for one aligning field.
struct ZNcount {
    long glossed = 0, ambiguous = 0, unknown = 0, copied = 0, kept = 0;
};

// A piece that was not glossed, for the list of -l.
struct ZNmiss {
    int field = 0;  // model index
    std::string piece;
    bool ambiguous = false;
    std::string cell;  // the mark written
    long count = 0;
    long first_line = 0;
};

// A piece left marked, as a bundle is written: where it is in the bundle
// and where its cell stands in the lines written for it.
struct ZNpiece {
    std::size_t group = 0;   // the text field of the bundle, from 0, as read
    int field = 0;           // model index of the aligning field
    std::size_t column = 0;  // the word of that text field, from 0
    std::size_t index = 0;   // the piece among the word's cells in the field
    std::string piece;       // what was looked up
    std::string mark;        // its cell as written
    bool ambiguous = false;
    // The nearest field above it that is saved "n" (its pieces copied, to be
    // divided by hand), 0 when none, and that field's cells in this word.
    int division_field = 0;
    std::vector<std::string> division;
    std::size_t line = 0;       // the bundle's written line that shows it, from 0
    std::size_t text_line = 0;  // the text line its cell stands under
    std::size_t cell = 0;       // terminal column where its cell starts
    std::size_t width = 0;      // terminal cells of the cell
};

// An answer for a cell, applied as the next bundle is glossed: one cell
// replaced, or (whole_column) every cell of the word in the field, when the
// fields filled from it are filled again in that column from scratch.
struct ZNanswer {
    std::size_t group = 0;
    int field = 0;
    std::size_t column = 0;
    std::size_t index = 0;
    bool whole_column = false;
    std::vector<std::string> cells;
};

class ZNglosser {
public:
    // `eol` ends the lines written anew; `warn` receives each problem found
    // in the text with the line it names (the bundle is then left as it is).
    ZNglosser(const ZNmodel& model, std::string eol, std::function<void(const std::string&, long)> warn);

    // Takes the next field of the file; what is ready goes onto `out`.
    void field(ZNfield f, std::string& out);
    // The end of the file: the last bundle goes onto `out`.
    void finish(std::string& out);

    // Every piece left marked is handed to `seen` once its group is written.
    void observe(std::function<void(const ZNpiece&)> seen) { seen_ = std::move(seen); }
    // Answers for the bundles that follow, by the group they name.
    void answer(std::vector<ZNanswer> answers) { answers_ = std::move(answers); }

    // Whether anything written differs from what was read.
    bool changed() const { return changed_; }
    const std::vector<ZNcount>& counts() const { return counts_; }
    // Every distinct piece not glossed, most frequent first.
    std::vector<ZNmiss> misses() const;

private:
    void flush(std::string& out);
    void group(std::size_t first, std::size_t last, std::string& out);
    std::string grammar(const std::string& marker);
    int kind(const std::string& marker, int& index) const;
    std::string look_up(int f, const std::string& piece, long line);
    std::string prefix(const std::string& marker) const;

    const ZNmodel& model_;
    std::string eol_;
    std::function<void(const std::string&, long)> warn_;
    std::vector<ZNfield> bundle_;
    bool bad_ = false;
    bool seen_first_ = false;
    bool changed_ = false;
    std::size_t marker_width_ = 3;
    // The bundle grammar: state and field cursor (model indexes, -1 none).
    int state_ = 3;
    int cursor_ = 0;
    bool set_aside_ = false;
    std::vector<ZNcount> counts_;
    std::vector<std::vector<std::vector<std::string>>> cells_;  // [field][column]: the group's cells
    std::vector<std::unordered_map<std::string, ZNmiss>> misses_;  // by field, canonical piece
    std::function<void(const ZNpiece&)> seen_;
    std::vector<ZNanswer> answers_;
    std::size_t group_ = 0;        // groups of the bundle written so far
    std::size_t bundle_lines_ = 0; // lines of the bundle written so far
};

// Divides the bytes of a text into its fields as ZNglosser takes them.  A
// Ctrl-Z ends the text; it and what follows come last as a field without a
// marker, as they were.
class ZNsplitter {
public:
    // Takes the next bytes of the file; whole fields go to `take`.
    void feed(const char* bytes, std::size_t n, const std::function<void(ZNfield)>& take);
    void finish(const std::function<void(ZNfield)>& take);
    // The line end of the file's first line that has one ("\r\n" when none).
    const std::string& eol() const { return eol_; }
    long lines() const { return line_; }
    // The line that holds the first zero byte, 0 when none.
    long zero_line() const { return zero_line_; }

private:
    void line(std::string_view text, const std::function<void(ZNfield)>& take);
    std::string partial_;
    bool pending_cr_ = false;
    ZNfield current_;
    bool started_ = false;
    long line_ = 0;
    long zero_line_ = 0;
    std::string eol_;
    bool ended_ = false;   // a Ctrl-Z was met: the rest is kept as it is
    std::string trailer_;
};
