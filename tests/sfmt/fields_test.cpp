/*
 * Checks the reader and writer of marker fields, each alone and then against each other by reading
 * back what was written. Every file given to read_fields is read in three ways, as node lists,
 * into a reused vector and by skipping, and the three must agree. Writer tests go through
 * written(), which closes the file before taking its bytes. Repeatable markers and the joining
 * character belong to an open slot, so they are set between SFopen and the first read. Errors that
 * end the program are provoked in a child process.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/string_list.hpp"
#include "common/unicode.hpp"
#include "sfmt/fields.hpp"
#include "tests/sfmt/sfmt_support.hpp"
#include "tests/support/child.hpp"

using sfmt_test::SfmtTest;
using testing_support::run_in_child;

namespace {

using Field = std::pair<std::string, std::vector<std::string>>;

// SFget hands its list over to the caller, so this frees it after copying the values; the pointer
// must not be used again.
std::vector<std::string> values_of(TextNode* list) {
    std::vector<std::string> out;
    for (TextNode* n = list; n; n = n->next) out.push_back(n->value);
    free_nodes(list);
    return out;
}

class FieldsTest : public SfmtTest {
protected:
    // Reads the whole file and returns its fields. repeats names markers whose adjacent fields are
    // joined into one, all_repeat does so for every marker, and join_after is a character after
    // which a continuation line is added without a blank.
    std::vector<Field> read_fields(const std::string& content, int all_repeat = 0,
                                   const std::vector<std::string>& repeats = {},
                                   char join_after = 0) {
        int slot = SFopen(file("in.sf", content), "test file", "r", all_repeat);
        for (const std::string& m : repeats) SFrepeat(slot, m, 1);
        SFjoin_after(slot, join_after);
        std::vector<Field> fields;
        std::string marker;
        while (TextNode* values = SFget(slot, marker)) fields.emplace_back(marker, values_of(values));
        // At the end of the file the marker is emptied, so no name is left from the last field.
        EXPECT_EQ(marker, "");
        SFclose(slot);
        // The file is opened again by name for the other two ways of reading, so it must still
        // hold the same content here.
        EXPECT_EQ(read_values(all_repeat, repeats, join_after), fields);
        return fields;
    }

    // The same file again through SFget_values, with one vector for every
    // field so that longer fields leave strings behind for shorter ones.
    std::vector<Field> read_values(int all_repeat, const std::vector<std::string>& repeats,
                                   char join_after) {
        // Reading again repeats any messages about the file. The count taken here lets them be
        // dropped at the end.
        const std::size_t reported = sfmt_test::reports().size();
        int slot = SFopen(dir.file("in.sf"), "test file", "r", all_repeat);
        for (const std::string& m : repeats) SFrepeat(slot, m, 1);
        SFjoin_after(slot, join_after);
        std::vector<Field> fields;
        std::vector<Skimmed> lines;
        std::vector<std::string> values;
        // A leftover name shows that the marker is cleared even when the file has no field and the
        // loop never runs.
        std::string marker = "stale";
        while (std::size_t n = SFget_values(slot, marker, values)) {
            // The returned count, not the size of the vector, says what belongs to this field:
            // after a field of three values, one of a single value may leave two old strings
            // behind it.
            fields.emplace_back(marker, std::vector<std::string>(values.begin(), values.begin() + n));
            lines.push_back({marker, n, SFline(slot)});
        }
        EXPECT_EQ(marker, "");
        SFclose(slot);
        // Skipping must find the same markers, counts and lines as reading the values does.
        EXPECT_EQ(skim(all_repeat, repeats), lines);
        sfmt_test::reports().resize(reported);  // the first reading's reports are the ones checked
        return fields;
    }

    // Markers, value counts and lines of every field, looked at through
    // SFnext_marker and read through SFskip.
    using Skimmed = std::tuple<std::string, std::size_t, long>;
    // Takes no joining character, as that changes only the text of a value, not the number of
    // values or the line of a field.
    std::vector<Skimmed> skim(int all_repeat, const std::vector<std::string>& repeats) {
        int slot = SFopen(dir.file("in.sf"), "test file", "r", all_repeat);
        for (const std::string& m : repeats) SFrepeat(slot, m, 1);
        std::vector<Skimmed> fields;
        std::string marker = "stale";
        while (SFnext_marker(slot, marker)) {
            // Looking at the marker leaves the field unread, so the loop gets on only through
            // SFskip.
            const std::size_t n = SFskip(slot);
            fields.push_back({marker, n, SFline(slot)});
        }
        EXPECT_EQ(marker, "");
        // With nothing left to read there is nothing to skip, and the count is 0, which real
        // fields do not give: even an empty one has one value.
        EXPECT_EQ(SFskip(slot), 0u);
        SFclose(slot);
        return fields;
    }

    // Writes with the body into a fresh file and returns its bytes.
    template <typename Body>
    std::string written(Body body) {
        // The slot is closed before the bytes are read, since the writer may still hold some of
        // them in its buffer.
        int slot = SFopen(dir.file("out.sf"), "test file", "w", 0);
        body(slot);
        SFclose(slot);
        return dir.read("out.sf");
    }
};

struct ReadCase {
    const char* what;
    std::string content;
    std::vector<Field> fields;
};

TEST_F(FieldsTest, ReaderSyntax) {
    // A continuation line is added with one blank, unless the text so far ends in a blank or tab
    // or the line begins with one. So "a" and "b" give "a b", "a " and "b" give "a b" too, and a
    // bare \lx followed by "x y" gives " x y", with the blank added to an empty value. Only a
    // backslash with a letter or digit after it starts a new field.
    const std::vector<ReadCase> cases = {
        {"empty file", "", {}},
        {"only blank and comment lines", "\r\n  \t\r\n\\# note\r\n", {}},
        {"marker and value", "\\lx kaa\r\n\\ge gag\r\n", {{"lx", {"kaa"}}, {"ge", {"gag"}}}},
        {"blanks after the marker are not part of the value", "\\lx \t kaa  \r\n",
         {{"lx", {"kaa  "}}}},
        {"marker cut to 8 characters", "\\unit_break_characters .?!\r\n",
         {{"unit_bre", {".?!"}}}},
        {"marker ends at a character above 127", "\\ab\xe9x value\r\n", {{"ab", {"value"}}}},
        {"marker line without a value", "\\lx\r\n", {{"lx", {""}}}},
        {"value starting on a continuation line", "\\lx\r\nx y\r\n", {{"lx", {" x y"}}}},
        {"two continuation lines", "\\lx\r\na\r\nb\r\n", {{"lx", {" a b"}}}},
        {"no extra blank after a trailing blank", "\\lx a \r\nb\r\n", {{"lx", {"a b"}}}},
        {"no extra blank after a trailing tab", "\\lx a\t\r\nb\r\n", {{"lx", {"a\tb"}}}},
        {"no extra blank before a leading blank", "\\lx a\r\n  b\r\n", {{"lx", {"a  b"}}}},
        {"blank and comment lines inside a field", "\\lx a\r\n\r\n\\# c\r\nb\r\n",
         {{"lx", {"a b"}}}},
        {"backslash not followed by a letter continues", "\\lx a\r\n\\-b\r\n\\ c\r\n",
         {{"lx", {"a \\-b \\ c"}}}},
        {"markers are case-sensitive", "\\lx a\r\n\\LX b\r\n", {{"lx", {"a"}}, {"LX", {"b"}}}},
        {"lone line feeds end lines too", "\\lx a\nb\n\\ge c\r\nd", {{"lx", {"a b"}}, {"ge", {"c d"}}}},
        {"digit starts a marker", "\\9 x\r\n", {{"9", {"x"}}}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(read_fields(c.content), c.fields) << c.what;
}

// Marker words of every length around the 8 characters kept, on lines
// shorter and longer than the marker word plus one, ended in every way.
TEST_F(FieldsTest, MarkerWordsOfEveryLength) {
    // Take care when adding cases with bytes in hex: the escape takes in every hex digit that
    // follows, so a letter from a to f or a digit right after \xe9 would become part of it. The
    // characters used here, such as g and !, do not.
    const std::vector<ReadCase> cases = {
        {"7 characters, line of 8", "\\abcdefg\r\n", {{"abcdefg", {""}}}},
        {"8 characters, line of 9", "\\abcdefgh\r\n", {{"abcdefgh", {""}}}},
        {"9 characters, line of 10", "\\abcdefghi\r\n", {{"abcdefgh", {""}}}},
        {"7 characters and a value", "\\abcdefg v\r\n", {{"abcdefg", {"v"}}}},
        {"8 characters and a value", "\\abcdefgh v\r\n", {{"abcdefgh", {"v"}}}},
        {"9 characters and a value", "\\abcdefghi v\r\n", {{"abcdefgh", {"v"}}}},
        {"one character and a long value", "\\a bcdefghij\r\n", {{"a", {"bcdefghij"}}}},
        {"ended by a tab", "\\ab\tv w\r\n", {{"ab", {"v w"}}}},
        {"ended by a high byte, the rest of the word skipped", "\\abcdef\xe9gh v\r\n",
         {{"abcdef", {"v"}}}},
        {"high byte after 8 characters", "\\abcdefgh\xe9 v\r\n", {{"abcdefgh", {"v"}}}},
        {"punctuation and 127 belong to the marker", "\\a.b\x7f!c v\r\n", {{"a.b\x7f!c", {"v"}}}},
        {"blanks only after the marker", "\\abcdefgh \t \r\n", {{"abcdefgh", {""}}}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(read_fields(c.content), c.fields) << c.what;
    // A marker that is the start of the next one does not join it; two that
    // differ only beyond the characters kept do.
    EXPECT_EQ(read_fields("\\ab 1\r\n\\abc 2\r\n\\ab 3\r\n\\abcdefghX 4\r\n\\abcdefghY 5\r\n", 1),
              (std::vector<Field>{{"ab", {"1"}}, {"abc", {"2"}}, {"ab", {"3"}}, {"abcdefgh", {"4", "5"}}}));
}

// The text file takes its input 64 KiB at a time: a marker line split
// between two reads is put together apart from the rest, and reads the same.
TEST_F(FieldsTest, MarkerLinesAcrossTheEdgeOfARead) {
    constexpr std::size_t edge = 1 << 16;
    for (const std::string line : {"\\a", "\\ab v", "\\abcdefgh", "\\abcdefghij v w"}) {
        // Every split is tried, from the whole line after the edge to the edge lying between the
        // line and its \r\n.
        for (std::size_t before = 0; before <= line.size(); ++before) {
            std::string content;
            std::vector<Field> expected;
            // Each field takes 6 bytes, so these alone cannot place a line to the byte. They stop
            // with 106 bytes to go, and the filler makes up the rest: with before at 0 it is 104
            // long, and with its \r\n the marker line begins exactly at 65536.
            while (content.size() + 110 < edge) {
                content += "\\f x\r\n";
                expected.push_back({"f", {"x"}});
            }
            // A continuation line that puts the marker line `before` bytes
            // ahead of the edge.
            const std::string filler(edge - content.size() - before - 2, 'y');
            content += filler + "\r\n" + line + "\r\n\\z end";
            // The filler line has no marker, so it continues the last \f, joined to its x by one
            // blank.
            expected.back().second[0] += " " + filler;
            // A line without a blank gives npos, which min turns into the length of the line, so
            // that the whole line is the marker word. For "\abcdefghij v w" the word ends at 11:
            // the marker is its first 8 characters and the value "v w".
            const std::size_t word = std::min(line.find(' '), line.size());
            const std::string value = word < line.size() ? line.substr(word + 1) : "";
            expected.push_back({line.substr(1, std::min<std::size_t>(word - 1, 8)), {value}});
            expected.push_back({"z", {"end"}});
            EXPECT_EQ(read_fields(content), expected) << line << ", " << before << " bytes before";
        }
    }
    // A short marker line put together where a longer one was before: its
    // marker ends with the line.
    std::string content;
    std::vector<Field> expected;
    for (const std::string line : {"\\abcdefghij v", "\\ab"}) {
        // Two bytes ahead of the next edge: 65534 for the first line and 131070 for the second, so
        // both are split after the backslash and the a.
        const std::size_t at = (content.size() / edge + 1) * edge - 2;
        while (content.size() + 110 < at) {
            content += "\\f x\r\n";
            expected.push_back({"f", {"x"}});
        }
        const std::string filler(at - content.size() - 2, 'y');
        content += filler + "\r\n" + line + "\r\n";
        expected.back().second[0] += " " + filler;
        expected.push_back({line == "\\ab" ? "ab" : "abcdefgh", {line == "\\ab" ? "" : "v"}});
    }
    EXPECT_EQ(read_fields(content), expected);
}

TEST_F(FieldsTest, RepeatableMarkers) {
    // The empty line and the comment before the third \a do not part it from the others; only a
    // field with another marker does.
    const std::string three = "\\a 1\r\n\\a 2\r\n\r\n\\# between\r\n\\a 3\r\n\\b x\r\n";
    EXPECT_EQ(read_fields(three, 1), (std::vector<Field>{{"a", {"1", "2", "3"}}, {"b", {"x"}}}));
    EXPECT_EQ(read_fields(three, 0),
              (std::vector<Field>{{"a", {"1"}}, {"a", {"2"}}, {"a", {"3"}}, {"b", {"x"}}}));
    EXPECT_EQ(read_fields("\\a 1\r\n\\b x\r\n\\a 2\r\n", 1),
              (std::vector<Field>{{"a", {"1"}}, {"b", {"x"}}, {"a", {"2"}}}));
    // Declared one by one, by their first 8 characters.
    EXPECT_EQ(read_fields("\\b 1\r\n\\b 2\r\n\\mmbr_long x\r\n\\mmbr_longest y\r\n", 0, {"mmbr_longer"}),
              (std::vector<Field>{{"b", {"1"}}, {"b", {"2"}}, {"mmbr_lon", {"x", "y"}}}));
}

TEST_F(FieldsTest, RepeatCanBeSwitchedOff) {
    int slot = SFopen(file("r.sf", "\\a 1\r\n\\a 2\r\n\\a 3\r\n\\a 4\r\n"), "test file", "r", 0);
    std::string marker;
    SFrepeat(slot, "a", 1);
    // The look-ahead already holds the second line, which joins the first.
    EXPECT_EQ(values_of(SFget(slot, marker)), (std::vector<std::string>{"1", "2", "3", "4"}));
    SFclose(slot);
    slot = SFopen(file("r.sf", "\\a 1\r\n\\a 2\r\n\\b x\r\n\\a 3\r\n\\a 4\r\n"), "test file", "r", 0);
    SFrepeat(slot, "a", 1);
    EXPECT_EQ(values_of(SFget(slot, marker)).size(), 2u);
    // By now the look-ahead holds \b, not an \a, so switching off takes effect in time: the last
    // two \a fields come back one by one, where the first two came as one.
    SFrepeat(slot, "a", 0);
    EXPECT_EQ(values_of(SFget(slot, marker)), (std::vector<std::string>{"x"}));
    EXPECT_EQ(values_of(SFget(slot, marker)), (std::vector<std::string>{"3"}));
    EXPECT_EQ(values_of(SFget(slot, marker)), (std::vector<std::string>{"4"}));
}

TEST_F(FieldsTest, ErrorLineIsWhereTheFieldBegins) {
    int slot = SFopen(file("l.sf", "\\# c\r\n\\a 1\r\ncont\r\n\r\n\\b 2\r\n\\c\r\n"), "SFL file", "r", 0);
    std::string marker;
    free_nodes(SFget(slot, marker));
    SFerror(ER_WARNING, slot, "Extraneous \\a field", 1);
    free_nodes(SFget(slot, marker));
    SFerror(ER_WARNING, slot, "Extraneous \\b field", 1);
    const std::string name = dir.file("l.sf");
    EXPECT_EQ(sfmt_test::reports(),
              (std::vector<std::string>{"Warning: Extraneous \\a field: line 2 in " + name + " (SFL file)",
                                        "Warning: Extraneous \\b field: line 5 in " + name + " (SFL file)"}));
}

TEST_F(FieldsTest, FatalReaderErrors) {
    struct Case {
        const char* what;
        std::string content;
        std::string message;
    };
    const std::string name = dir.file("bad.sf");
    // The whole marker word is checked for control characters, also what lies beyond the 8
    // characters kept, as the last case shows. Empty lines and comments may come before the first
    // marker, but no text.
    const std::vector<Case> cases = {
        {"text before the first marker", "\r\n\\# c\r\nloose text\r\n\\lx a\r\n",
         "Missing initial field marker: " + name + " (test file)\n"},
        {"backslash without a letter first", "\\_sh v3.0\r\n\\lx a\r\n",
         "Missing initial field marker: " + name + " (test file)\n"},
        {"control character in the marker word", "\\lx a\r\n\\ge\x01x b\r\n",
         "Control character in field code: line 2 in " + name + " (test file)\n"},
        {"control character after a cut marker", "\\abcdefghij\x02 b\r\n",
         "Control character in field code: line 1 in " + name + " (test file)\n"},
    };
    for (const Case& c : cases) {
        dir.write("bad.sf", c.content);
        auto r = run_in_child([&] {
            // With the default form the message goes to stderr and the error ends the child.
            ERset_form(ERform{});
            int slot = SFopen(name, "test file", "r", 0);
            std::string marker;
            while (TextNode* v = SFget(slot, marker)) free_nodes(v);
        });
        // An exit status has only 8 bits, so the error number 1807 arrives as 15.
        EXPECT_EQ(r.status, 1807 & 0xFF) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
    }
}

TEST_F(FieldsTest, CheckerSkipsTextBeforeTheFirstMarker) {
    ERform checker;
    checker.fatal_above = ER_FILE_ERROR;
    checker.show = sfmt_test::capture;
    ERset_form(checker);
    // Text before the first marker is fatal by default. Lowered to a file error, which this form
    // lets pass, it is reported line by line and skipped.
    SFset_initial_severity(ER_FILE_ERROR);
    auto fields = read_fields("junk\r\nmore junk\r\n\\lx a\r\n");
    // The severity is not tied to a slot, so it is set back before anything else is checked.
    SFset_initial_severity(ER_FATAL);
    EXPECT_EQ(fields, (std::vector<Field>{{"lx", {"a"}}}));
    // One report for each loose line. The file is read three times, but read_fields keeps the
    // reports of the first reading only.
    EXPECT_EQ(sfmt_test::reports().size(), 2u);
}

// Each value is written with the marker ge and a blank to break at; bytes is all that must be in
// the file.
struct WriteCase {
    const char* what;
    std::string value;
    int width;
    std::string bytes;
};

TEST_F(FieldsTest, WrappedFieldWriter) {
    // With no blank to break at, the word runs on past the width: 122 letters after the 4
    // characters of "\ge " make a line of 126, and the other 78 follow on the next.
    const std::string word(200, 'w');
    // The line end counts when a value is tried on its first line: "\ge aaa bbb" is 11 characters,
    // 13 with \r\n, so it stays whole at width 13 and is broken at 12. Breaks come after a blank,
    // which stays at the end of the line, so the reader adds none. A word like \ccc must not begin
    // a line, as the reader would take it for a new field.
    const std::vector<WriteCase> cases = {
        {"empty value", "", 78, "\\ge \r\n"},
        {"value beginning with a blank", " x", 78, "\\ge \\ x\r\n"},
        {"short value", "a b c", 78, "\\ge a b c\r\n"},
        {"value that just fits its line", "aaa bbb", 13, "\\ge aaa bbb\r\n"},
        {"value one character too long for its line", "aaa bbb", 12, "\\ge aaa \r\nbbb\r\n"},
        {"value beginning with a blank that just fits", " aa bb", 13, "\\ge \\ aa bb\r\n"},
        {"value beginning with a blank one too long", " aa bb", 12, "\\ge \\ aa \r\nbb\r\n"},
        {"wrapped at the word that reaches the width", "aaa bbb ccc ddd", 12,
         "\\ge aaa \r\nbbb ccc ddd\r\n"},
        {"a word longer than a line goes whole", "xxxxxxxxxxxxxxxx yy", 12,
         "\\ge xxxxxxxxxxxxxxxx \r\nyy\r\n"},
        {"no separator: pieces of 127 minus h", word, 78,
         "\\ge " + word.substr(0, 122) + "\r\n" + word.substr(122) + "\r\n"},
        {"no continuation line starts like a marker", "aaa bbb \\ccc ddd eee", 14,
         "\\ge aaa \r\nbbb \\ccc ddd \r\neee\r\n"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(written([&](int s) { SFput_fld(s, "ge", 0, c.value, ' ', c.width); }), c.bytes)
            << c.what;
    // A marker longer than the reader keeps is written whole.
    EXPECT_EQ(written([](int s) { SFput_fld(s, "unit_break_characters", 0, "a b", ' ', 78); }),
              "\\unit_break_characters a b\r\n");
    // The full marker counts towards the width: 23 characters of header and 5 of value are 28, and
    // the line end no longer fits. Were the marker reckoned at 8 characters, the value would have
    // stayed on one line.
    EXPECT_EQ(written([](int s) { SFput_fld(s, "unit_break_characters", 0, "aa bb", ' ', 28); }),
              "\\unit_break_characters aa \r\nbb\r\n");
}

// A field set apart by an empty line is what SFblank and SFput_fld write,
// whether it fits its line or not, held or not, and where the text file's
// buffer fills up in the middle of a field.
TEST_F(FieldsTest, FieldAfterABlankLineIsWhatBlankAndFieldWrite) {
    struct Case {
        const char* what;
        std::string marker;
        std::string value;
        int width;
    };
    const std::vector<Case> cases = {
        {"short value", "tx", "a b c", 78},
        {"empty value", "tx", "", 78},
        {"value beginning with a blank", "tx", " a", 78},
        {"value beginning with a tab", "tx", "\ta", 78},
        {"value that just fits its line", "ge", "aaa bbb", 13},
        {"value one character too long for its line", "ge", "aaa bbb", 12},
        {"value longer than any line", "ge", std::string(200, 'w'), 127},
        {"marker of 8 characters", "abcdefgh", "x y", 78},
        {"marker longer than 8 characters", "abcdefghi", "x y", 78},
    };
    for (const Case& c : cases) {
        for (bool held : {false, true}) {
            // Both ways of writing must give the same bytes; the single calls are the measure, as
            // other tests pin down what they write.
            auto apart = [&](int s) {
                if (held) SFhold(s);
                SFput_fld_after_blank(s, c.marker, c.value, ' ', c.width);
                if (held) SFrelease(s);
            };
            auto one_by_one = [&](int s) {
                SFblank(s);
                SFput_fld(s, c.marker, 0, c.value, ' ', c.width);
            };
            EXPECT_EQ(written(apart), written(one_by_one)) << c.what << (held ? ", held" : "");
        }
    }
    // Some 200K: the buffer fills up at every place of a field in turn.
    auto many = [](int s, bool apart) {
        for (int i = 0; i < 5000; ++i) {
            // Lengths change from record to record, so the buffer's edge falls at ever different
            // places. Where i is a multiple of 37 the value begins with a blank, which brings in
            // the form with the writer's backslash too.
            const std::string value = std::string(i % 37, 'v') + " " + std::to_string(i);
            if (apart) {
                SFput_fld_after_blank(s, "tx", value, ' ', 127);
            } else {
                SFblank(s);
                SFput_fld(s, "tx", 0, value, ' ', 127);
            }
        }
    };
    EXPECT_EQ(written([&](int s) { many(s, true); }), written([&](int s) { many(s, false); }));
}

// The empty line is written before the marker is found wrong, as SFblank
// would have written it.
TEST_F(FieldsTest, FieldAfterABlankLineWithABadMarker) {
    auto r = run_in_child([&] {
        ERset_form(ERform{});
        // Closing the text files on the way out puts the empty line on disk, where it is checked
        // below.
        ERset_cleanup([] { TX_closeall(); });
        SFput_fld_after_blank(SFopen(dir.file("m.sf"), "x", "w", 0), "_x", "v", ' ', 78);
    });
    EXPECT_EQ(r.status, 1702 & 0xFF);
    // The message names SFput_fld although SFput_fld_after_blank was called, so the two cannot be
    // told apart by their output.
    EXPECT_EQ(r.err, "Internal error: SFput_fld\n");
    EXPECT_EQ(dir.read("m.sf"), "\r\n");
}

// The caller has to release the list with BLdel. Strings are handed over as C strings, so an item
// would end at a null character.
BL* list_of(const std::vector<std::string>& items) {
    BL* list = BLnew(4000);
    for (const std::string& s : items) BLadd(s.c_str(), list);
    return list;
}

TEST_F(FieldsTest, ListFieldWriter) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<std::string> items;
        int one_per_field;
        int width;
        std::string bytes;
    };
    // A list is broken after a separator where it can be, so a reader told to join after ';' gets
    // it back without added blanks. An element with no blank to break at is cut only when a whole
    // line cannot hold it: of 130 letters, 121 follow the header, which makes 125 characters, and
    // the other 9 go on the next line.
    const std::vector<Case> cases = {
        {"all elements fit", V{"a", "bb", "c"}, 0, 78, "\\ge a;bb;c\r\n"},
        {"empty list", V{}, 0, 78, "\\ge \r\n"},
        {"one per field", V{"a", "b"}, 1, 78, "\\ge a\r\n\\ge b\r\n"},
        {"first element beginning with a blank", V{" a", "b"}, 0, 78, "\\ge \\ a;b\r\n"},
        {"wrapped between elements", V{"aaaa", "bbbb", "cccc"}, 0, 14, "\\ge aaaa;\r\nbbbb;cccc\r\n"},
        // The header never stands alone: the reader would give the first
        // element a leading space.
        {"first element too long for the width", V{std::string(80, 'x'), "y"}, 0, 78,
         "\\ge " + std::string(80, 'x') + ";\r\ny\r\n"},
        // Nothing is cut: what a line cannot hold goes on the next one.
        {"element too long for any line", V{std::string(130, 'x'), "y"}, 0, 78,
         "\\ge " + std::string(121, 'x') + "\r\n" + std::string(9, 'x') + ";y\r\n"},
        {"later element too long for any line", V{"a", std::string(130, 'x')}, 0, 78,
         "\\ge a;\r\n" + std::string(125, 'x') + "\r\nxxxxx\r\n"},
        {"long element wrapped at its blanks", V{"a", "one two three four five six", "b"}, 0, 16,
         "\\ge a;\r\none two three \r\nfour five six;\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        BL* list = list_of(c.items);
        EXPECT_EQ(written([&](int s) { SFput_fld(s, "ge", c.one_per_field, list, ';', c.width); }),
                  c.bytes)
            << c.what;
        BLdel(list);
    }
}

// A record written between SFhold and SFrelease is handed on in one piece:
// its bytes are those of the same fields written one by one, whether the
// strings come as a string list or as views, and whether a list goes out
// in one piece or a value in it needs wrapping.
TEST_F(FieldsTest, HeldRecordsWriteWhatSingleFieldsDo) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string marker;
        std::vector<std::string> items;
        int one_per_field;
    };
    const std::vector<Case> cases = {
        {"plain values", "ge", V{"a", "bb", "ccc"}, 1},
        {"values beginning with a blank", "ge", V{" a", "b", "\tc"}, 1},
        {"a later value that must be wrapped", "ge", V{"a", "b", std::string(100, 'x') + " y"}, 1},
        {"a later value too long for any line", "ge", V{"a", std::string(200, 'z')}, 1},
        {"an empty list", "ge", V{}, 1},
        {"a marker too long for the usual header", "glossary_entry", V{"a", "b"}, 1},
        {"one field for the list", "ge", V{"a", std::string(90, 'x'), "c"}, 0},
    };
    for (const Case& c : cases) {
        BL* list = list_of(c.items);
        // The views point into the strings of the case, which stay unchanged until the writing is
        // done.
        std::vector<std::string_view> views(c.items.begin(), c.items.end());
        // The same record every time: an empty line, one plain field, then the list in either
        // form.
        auto record = [&](int s, bool as_views) {
            SFblank(s);
            SFput_fld(s, "lx", 0, std::string("kaa"), ' ', 78);
            if (as_views)
                SFput_fld(s, c.marker, c.one_per_field, views, ';', 78);
            else
                SFput_fld(s, c.marker, c.one_per_field, list, ';', 78);
        };
        // With one field for each element, a list must come out as if its elements had been
        // written one after another as plain values.
        std::string single;
        for (const std::string& item : c.items)
            single += written([&](int s) { SFput_fld(s, c.marker, 0, item, ';', 78); });
        // An empty list still gives one field, with an empty value, so the loop above has nothing
        // to add for it.
        if (c.one_per_field && c.items.empty())
            single = written([&](int s) { SFput_fld(s, c.marker, 0, std::string(), ';', 78); });
        const std::string unheld = written([&](int s) { record(s, false); });
        // A list in a single field has no such counterpart; for that case only the held and the
        // unheld record are compared.
        if (c.one_per_field) { EXPECT_EQ(unheld, "\r\n\\lx kaa\r\n" + single) << c.what; }
        for (bool as_views : {false, true}) {
            EXPECT_EQ(written([&](int s) {
                          SFhold(s);
                          record(s, as_views);
                          SFrelease(s);
                          // A field written after the release shows that holding has ended and
                          // that the record goes out before what follows it.
                          SFput_fld(s, "nt", 0, std::string("after"), ' ', 78);
                      }),
                      unheld + "\\nt after\r\n")
                << c.what << (as_views ? ", views" : ", string list");
        }
        BLdel(list);
    }
}

// Values too long for a line, written and read back: a break at a blank
// comes back as it was; a word with no blank to break at is broken between
// two characters (UTF-8 kept whole, a combining mark kept with its base)
// and comes back with a space there, which the writer counts.
TEST_F(FieldsTest, LongValuesAreNeverCut) {
    const std::string e_acute = "e\xcc\x81";  // e and a combining acute accent
    const std::string tone = "\xc3\xa1";       // a precomposed a with acute
    std::string accented;
    while (accented.size() < 150) accented += e_acute + "k" + tone;
    // Thai consonants, each with a tone mark (U+0E48) that joins it.
    std::string thai;
    while (thai.size() < 200) thai += "\xe0\xb8\x81\xe0\xb9\x88";
    std::string blanks;
    for (int i = 0; i < 30; ++i) blanks += "word" + std::to_string(i) + " ";
    // atomic tells a plain value from an element placed between "a" and "b" in a list; forced is
    // how many breaks fall where there is no blank. The 300 letters are too long for two lines of
    // 125 and need 2 such breaks.
    struct Case {
        const char* what;
        std::string value;
        bool atomic;
        long forced;
    } cases[] = {
        {"plain value with blanks", blanks, true, 0},
        {"list element with blanks", blanks, false, 0},
        {"plain value of 200 letters", std::string(200, 'x'), true, 1},
        {"list element of 300 letters", std::string(300, 'x'), false, 2},
        {"plain value of accented letters", accented, true, 1},
        {"list element of accented letters", accented, false, 1},
        {"plain value of Thai with tone marks", thai, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long forced = -1;
        BL* list = list_of({"a", c.value, "b"});
        const std::string bytes = written([&](int s) {
            if (c.atomic)
                SFput_fld(s, "v", 0, c.value, ' ', 78);
            else
                SFput_fld(s, "v", 0, list, ';', 78);
            // The count belongs to the open slot, so it is asked for before written() closes it.
            forced = SFforced_breaks(s);
        });
        BLdel(list);
        EXPECT_EQ(forced, c.forced);
        std::size_t at = 0;
        for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = bytes.substr(at, end - at);
            EXPECT_LE(line.size(), 126u) << line;
            // No line begins inside a character or between a base and its mark.
            EXPECT_FALSE((static_cast<unsigned char>(line[0]) & 0xC0) == 0x80) << line;
            int length;
            EXPECT_FALSE(UCcombining(UCdecode(line, 0, length))) << line;
        }
        // Joining after ';' keeps the breaks between elements from adding blanks, so the blanks
        // that do come back added are those of forced breaks.
        auto fields = read_fields(bytes, 0, {}, ';');
        ASSERT_EQ(fields.size(), 1u) << bytes;
        std::string back = fields[0].second.at(0);
        if (!c.atomic) {
            // Checked before cutting, so that the neighbours "a;" and ";b" are known to be there
            // when they are taken off.
            ASSERT_EQ(back.substr(0, 2), "a;");
            ASSERT_EQ(back.substr(back.size() - 2), ";b");
            back = back.substr(2, back.size() - 4);
        }
        // Each forced break comes back as one added space (the values broken
        // have none of their own), nothing else.
        std::string without;
        long spaces = 0;
        for (char ch : back) {
            // The 200 letters, broken after 122, come back as 201 characters with one space, which
            // is counted and left out. Without forced breaks every blank belongs to the value and
            // is kept for the comparison.
            if (ch == ' ' && c.forced > 0)
                ++spaces;
            else
                without += ch;
        }
        EXPECT_EQ(spaces, c.forced);
        EXPECT_EQ(without, c.value) << bytes;
    }
}

// Also in the middle of a held record: what was written of it stays.
TEST_F(FieldsTest, SeparatorInsideAnElementIsFatalAndLeftInTheFile) {
    const std::string path = dir.file("sep.sf");
    for (bool held : {false, true}) {
        auto r = run_in_child([&] {
            ERset_form(ERform{});
            int slot = SFopen(path, "SFL file", "w", 0);
            if (held) SFhold(slot);
            SFput_fld(slot, "lx", 0, std::string("kaa"), ' ', 78);
            // The first element is good, but the whole field is missing from the expected file: no
            // part of a list is written when one of its elements holds the separator.
            BL* list = list_of({"gag", "a;b"});
            SFput_fld(slot, "ge", 0, list, ';', 78);
        });
        EXPECT_EQ(r.status, 1704 & 0xFF);
        EXPECT_EQ(r.err, "Error: A string contains ';'; Choose another separator.\n");
        // The message also goes into the file, as a \# comment, so a reader of the unfinished file
        // passes over it.
        EXPECT_EQ(dir.read("sep.sf"),
                  "\\lx kaa\r\n\\# Error: A string contains ';'; Choose another separator.\r\n")
            << (held ? "held" : "not held");
    }
}

TEST_F(FieldsTest, MarkerMustStartWithALetterOrDigit) {
    auto r = run_in_child([&] {
        ERset_form(ERform{});
        // The reader takes a line beginning with \_ for a continuation, so a field written this
        // way would be lost in the one before it.
        SFput_fld(SFopen(dir.file("m.sf"), "x", "w", 0), "_x", 0, std::string("v"), ' ', 78);
    });
    EXPECT_EQ(r.status, 1702 & 0xFF);
    EXPECT_EQ(r.err, "Internal error: SFput_fld\n");
}

TEST_F(FieldsTest, CommentsStayCommentsWhenWrapped) {
    // At 81 characters the text does not fit on one line, and its only blank is where it can be
    // broken.
    const std::string text = std::string(40, 'a') + " " + std::string(40, 'b');
    std::string bytes = written([&](int s) {
        SFput_fld(s, "lx", 0, std::string("kaa"), ' ', 78);
        SFcomment(s, text);
        SFblank(s);
    });
    // Each line of the comment gets its own \#. Without it the second line would be read as a
    // continuation and add the b's to the value of \lx.
    EXPECT_EQ(bytes, "\\lx kaa\r\n\\# " + std::string(40, 'a') + " \r\n\\# " + std::string(40, 'b') +
                         "\r\n\r\n");
    EXPECT_EQ(read_fields(bytes), (std::vector<Field>{{"lx", {"kaa"}}}));
}

TEST_F(FieldsTest, CopyWritesThePendingLineAndTheRest) {
    int in = SFopen(file("in.sf", "\\# head\r\n\\a 1\r\n\\b 2\r\nmore\r\n"), "source", "r", 0);
    int out = SFopen(dir.file("out.sf"), "copy", "w", 0);
    std::string marker;
    // To know that \a ends, the reader has already taken the line of \b from the file. Copying
    // only what is unread there would lose that line.
    free_nodes(SFget(in, marker));
    SFcopy(in, out);
    SFclose(out);
    EXPECT_EQ(dir.read("out.sf"), "\\b 2\r\nmore\r\n");
    // Copying uses up the input, pending line included, so no field is left to read.
    EXPECT_EQ(SFget(in, marker), nullptr);
}

TEST_F(FieldsTest, CodeCheck) {
    // The code is changed in place: one leading backslash is taken off, and only one, also when
    // the answer is no. What is left must not be empty and may hold no blank and no byte above
    // 127.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"\\ge", 1, "ge"}, {"ge", 1, "ge"}, {"\\", 0, ""},     {"", 0, ""},
        {"g e", 0, "g e"}, {"\\\\x", 1, "\\x"}, {"g\xe9", 0, "g\xe9"}, {"~!", 1, "~!"},
    };
    for (const auto& [code, ok, after] : cases) {
        std::string c = code;
        EXPECT_EQ(SFcode_ok(c), ok) << code;
        EXPECT_EQ(c, after) << code;
    }
}

// Whatever the writers write, the reader gives back: a value beginning with
// a blank comes back behind the writer's backslash; list elements come back
// joined by the separator, with one blank after a separator at a line break.
TEST_F(FieldsTest, RoundTripOfGeneratedValues) {
    // The seed is fixed and mt19937 gives the same numbers everywhere, so a failure can be
    // repeated. Taking remainders, not library distributions, whose results may differ, keeps it
    // that way.
    std::mt19937 random(20240601);
    auto word = [&] {
        std::string w;
        int n = 1 + static_cast<int>(random() % 14);
        if (random() % 8 == 0) w += '\\';
        // Gives the characters from 33 to 126, all printable and none a blank, but with the
        // backslash and ';' among them. One word in eight begins with an extra backslash, to look
        // like a marker if it came to stand at the start of a line.
        for (int i = 0; i < n; ++i) w += static_cast<char>(33 + random() % 94);
        return w;
    };
    const int widths[] = {20, 40, 76, 78, 79, 127};
    for (int round = 0; round < 300; ++round) {
        std::string value;
        // One value in five begins with a blank or tab. With no words to follow, a value may be
        // empty or blanks alone.
        if (random() % 5 == 0) value += random() % 2 ? " " : "\t";
        int words = static_cast<int>(random() % 30);
        for (int i = 0; i < words; ++i) {
            if (i) value += std::string(1 + random() % 2, ' ');
            value += word();
        }
        if (random() % 6 == 0) value += "  ";
        std::vector<std::string> items;
        int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            // Elements are drawn anew until they hold no separator, since one that did would end
            // the program. None begins with a blank either, so they come back without a writer's
            // backslash. Words have at most 15 characters, so even a very long element is broken
            // at its blanks and comes back as it was.
            std::string item = word();
            while (item.find(';') != std::string::npos) item = word();
            if (random() % 3 == 0) item += " " + word();
            // Now and then an element longer than any line.
            if (random() % 10 == 0)
                for (int w = 0; w < 20; ++w) item += " " + word();
            while (item.find(';') != std::string::npos) item = word();
            items.push_back(item);
        }
        // Takes the widths in turn, so each is used in 50 of the 300 rounds.
        const int width = widths[round % 6];
        BL* list = list_of(items);
        std::string bytes = written([&](int s) {
            SFput_fld(s, "v", 0, value, ' ', width);
            SFput_fld(s, "l", 0, list, ';', width);
        });
        BLdel(list);
        // The list's continuation lines are joined without a space after ';'.
        auto fields = read_fields(bytes, 0, {}, ';');
        ASSERT_EQ(fields.size(), 2u) << bytes;
        std::string expected = value;
        // The writer's backslash keeps a leading blank from being read as part of the gap after
        // the marker. The reader does not take it off again, so it is expected here.
        if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) expected = "\\" + value;
        EXPECT_EQ(fields[0].second, std::vector<std::string>{expected}) << bytes;
        std::vector<std::string> back;
        std::string list_value = fields[1].second.at(0);
        std::size_t start = 0;
        for (;;) {
            std::size_t end = list_value.find(';', start);
            // For the last element find gives npos; the count is then larger than what is left,
            // and substr takes the rest.
            back.push_back(list_value.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_EQ(back, items) << bytes;
    }
}

}  // namespace
