// fennik end to end: the division of running text into units, numbering and
// references, copied and withheld fields, wrapping, the control-file checks,
// the command line and the names, what a failed, killed or limited run
// leaves, the copy of the model, the closing warnings, and bad input.
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::in_directory;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

// Comparisons of the whole of standard error put this in front of the message they expect, so the
// leading newline and the line end count too.
const std::string BANNER = "\nfennik... version 1.1a\nApril 1988\n";
// The ref line names no higher level, so references made with this model hold just type and
// number, as in "unm 1". Its lines end in a bare newline, which the test of the model copy relies
// on to see the line ends change.
const std::string PLAIN_MODEL = "\\reference marker ref\n\\text_field marker tx\n";

// The lines of a file written by the programs.
std::string lines(const std::vector<std::string>& l) {
    std::string out;
    // The last string gets its CR LF as well, and an empty string stands for a blank line: {"",
    // "\\ref unm 1"} gives "\r\n\\ref unm 1\r\n".
    for (const std::string& s : l) out += s + "\r\n";
    return out;
}

// The program works inside the scratch directory, so it finds fennik.ctl there and file names in
// the arguments are relative to it. What is given as input answers the questions a run asks on
// standard input.
RunResult fennik(const Scratch& dir, const std::vector<std::string>& args, const std::string& input = "") {
    return run_program("fennik", args, in_directory(dir.path(), input));
}

struct DivisionCase {
    // Besides labelling failures, the name picks the case that runs with a start number, so
    // renaming that case means changing the comparison in the loop as well.
    const char* name;
    std::string control;
    std::string model;
    std::string input;
    std::vector<std::string> output;  // after the "\ekm M.EKM" line
};

// Compares the complete output file of each case, so blank lines, their order and the line ends
// are all part of what is held fixed.
TEST(FennikTest, UnitDivision) {
    // With refers_to c the value of the last \c field stands before the unit type: after "\c 5"
    // the first unit is "5 unm 1", and "\c 6" starts again at "6 unm 1".
    const std::string levels = "\\reference marker ref refers_to c\n\\text_field marker tx\n";
    // In the wrapping case the width applies to the text without its marker: eight words of four
    // letters take 39 columns and a ninth would make 44, over 40, though the line printed with \tx
    // is 43 long. A word longer than the width is not cut but gets a line to itself.
    const std::vector<DivisionCase> cases = {
        {"two sentences", "\\unit_break_characters .?!\n", PLAIN_MODEL, "He came. She left!\n",
         {"", "\\ref unm 1", "", "\\tx He came.", "", "\\ref unm 2", "", "\\tx She left!"}},
        {"no break inside a number", "\\unit_break_characters .?!\n", PLAIN_MODEL, "Is it 3.14? Yes.\n",
         {"", "\\ref unm 1", "", "\\tx Is it 3.14?", "", "\\ref unm 2", "", "\\tx Yes."}},
        {"closing quotation mark", "\\unit_break_characters .?!\n", PLAIN_MODEL,
         "He said \"go.\" Then left.\n",
         {"", "\\ref unm 1", "", "\\tx He said \"go.\"", "", "\\ref unm 2", "", "\\tx Then left."}},
        {"removable break", "\\unit_break_characters .|\n\\removable_ub_characters |\n", PLAIN_MODEL,
         "one|two\n", {"", "\\ref unm 1", "", "\\tx one", "", "\\ref unm 2", "", "\\tx two"}},
        {"sentence across lines", "\\unit_break_characters .\n", PLAIN_MODEL, "He came\nhome. Then.\n",
         {"", "\\ref unm 1", "", "\\tx He came home.", "", "\\ref unm 2", "", "\\tx Then."}},
        {"prenumbered unit markers",
         "\\unit_break_characters .\n\\unit_level_markers s\n\\prenumbered_unit_markers s\n", PLAIN_MODEL,
         "\\s 12 Text. More. Last.\n",
         {"", "\\ref s 12", "", "\\tx Text.", "", "\\ref s 12.1", "", "\\tx More.", "", "\\ref s 12.2", "",
          "\\tx Last."}},
        {"plain unit markers", "\\unit_break_characters .\n\\unit_level_markers s\n", PLAIN_MODEL,
         "\\s A.\n\\s B.\n\\s C. D.\n",
         {"", "\\ref s 1", "", "\\tx A.", "", "\\ref s 2", "", "\\tx B.", "", "\\ref s 3", "", "\\tx C.",
          "", "\\ref s 3.1", "", "\\tx D."}},
        {"higher level resets the numbers and is copied",
         "\\unit_break_characters .\n\\higher_level_markers c\n", levels, "\\c 5\nA. B.\n\\c 6\nC.\n",
         {"\\c 5", "", "\\ref 5 unm 1", "", "\\tx A.", "", "\\ref 5 unm 2", "", "\\tx B.", "\\c 6", "",
          "\\ref 6 unm 1", "", "\\tx C."}},
        {"start number and other fields", "\\unit_break_characters .\n", PLAIN_MODEL,
         "\\nt a note\nA. B.\n\\nt\nC.\n",
         {"\\nt a note", "", "\\ref unm 7", "", "\\tx A.", "", "\\ref unm 8", "", "\\tx B.", "\\nt ", "",
          "\\ref unm 9", "", "\\tx C."}},
        {"other fields one after another keep their markers", "\\unit_break_characters .\n", PLAIN_MODEL,
         "\\a one\n\\b two\n\\b\nA.\n",
         {"\\a one", "\\b two", "\\b ", "", "\\ref unm 1", "", "\\tx A."}},
        // Breaks are looked for 16 bytes at a time while the set has at
        // most four characters: one as the last byte of a look, one as the
        // first of the next, a line that goes on past the last look.
        {"breaks at the edges of a look", "\\unit_break_characters .?!\n", PLAIN_MODEL,
         "abcdefghijklmno. pqrstuvwxyzabcde? and a last sentence of the line\n",
         {"", "\\ref unm 1", "", "\\tx abcdefghijklmno.", "", "\\ref unm 2", "",
          "\\tx pqrstuvwxyzabcde?", "", "\\ref unm 3", "", "\\tx and a last sentence of the line"}},
        {"five break characters", "\\unit_break_characters .?!;:\n", PLAIN_MODEL,
         "one; two: three four five six seven! eight\n",
         {"", "\\ref unm 1", "", "\\tx one;", "", "\\ref unm 2", "", "\\tx two:", "", "\\ref unm 3",
          "", "\\tx three four five six seven!", "", "\\ref unm 4", "", "\\tx eight"}},
        {"inline marker past the first look", "\\unit_break_characters .\n\\higher_level_markers c\n",
         levels, "\\c 1\nA long first sentence here. \\c 2 Next one.\n",
         {"\\c 1", "", "\\ref 1 unm 1", "", "\\tx A long first sentence here.", "\\c 2 Next one."}},
        {"wrapping at 40", "\\output_line_length 40\n", PLAIN_MODEL,
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr\n"
         "a-word-that-is-much-longer-than-forty-characters end\n",
         {"", "\\ref unm 1", "", "\\tx aaaa bbbb cccc dddd eeee ffff gggg hhhh", "",
          "\\tx iiii jjjj kkkk llll mmmm nnnn oooo pppp", "", "\\tx qqqq rrrr", "",
          "\\tx a-word-that-is-much-longer-than-forty-characters", "", "\\tx end"}},
    };
    for (const DivisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case means that no OUT.EKX is there yet, so the run needs no
        // answer on standard input.
        Scratch dir;
        dir.write("fennik.ctl", c.control);
        dir.write("m.ekm", c.model);
        dir.write("in.txt", c.input);
        const bool numbered = std::string(c.name) == "start number and other fields";
        std::vector<std::string> args = {"-m", "m", "in.txt", "out"};
        // Counting starts at 7 and runs on across the \nt fields, which are copied but do not
        // reset it: the three units become 7, 8 and 9.
        if (numbered) args = {"-n", "7", "-m", "m", "in.txt", "out"};
        RunResult r = fennik(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The output opens with the model's name in capitals and with its extension, whatever was
        // typed: "m" becomes "M.EKM". The cases leave this line out of their lists.
        std::vector<std::string> expected = {"\\ekm M.EKM"};
        expected.insert(expected.end(), c.output.begin(), c.output.end());
        EXPECT_EQ(dir.read("OUT.EKX"), lines(expected));
    }
}

// The model uses tx for its text line, so a \tx field from the input would be mixed up with the
// lines fennik makes itself. The numbering goes on over the withheld fields, giving units 1 and 2.
TEST(FennikTest, FieldsTheModelUsesAreWithheldAndReportedOnce) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", PLAIN_MODEL);
    dir.write("in.txt", "\\tx hidden\nA.\n\\tx again\nB.\n");
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "-"});
    EXPECT_EQ(r.out, lines({"\\ekm M.EKM", "", "\\ref unm 1", "", "\\tx A.", "", "\\ref unm 2", "", "\\tx B."}));
    // Comparing the whole of standard error is what proves the single report: the input has two
    // \tx fields, and a second warning would break the equality.
    EXPECT_EQ(r.err, BANNER + "Warning: \\tx fields were not copied to output file due to possible\n"
                              "  conflict with interlinear text model.\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST(FennikTest, ControlFileChecksInOneRun) {
    Scratch dir;
    // After the C++ escapes are read, the break set in the file is a full stop, two backslashes
    // and a question mark.
    dir.write("fennik.ctl",
              "\\output_line_length 100\n\\unit_break_characters .\\\\?\n\\removable_ub_characters |\n"
              "\\default_unit_type s\n\\higher_level_markers c b\n\\unit_level_markers s c\n"
              "\\prenumbered_unit_markers q\n");
    dir.write("m.ekm", PLAIN_MODEL);
    dir.write("in.txt", "A.\n");
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "-"});
    EXPECT_EQ(r.err, BANNER + "Invalid value in \\unit_level_markers field in fennik.ctl (control file)\n"
                              "Invalid value in \\prenumbered_unit_markers field in fennik.ctl (control file)\n"
                              "Invalid value in \\default_unit_type field in fennik.ctl (control file)\n"
                              "Invalid value in \\unit_break_characters field in fennik.ctl (control file)\n"
                              "Invalid value in \\removable_ub_characters field in fennik.ctl (control file)\n"
                              "There were 5 Errors in \"fennik.ctl\" file. Bye.\n");
    EXPECT_EQ(r.status, 108);
}

TEST(FennikTest, CommandLineAndNames) {
    struct Case {
        std::vector<std::string> args;
        std::string input;       // standard input
        std::string err_end;     // the end of standard error
        int status;
        // When this is empty, no output file is looked for: the run failed or wrote to standard
        // output.
        std::string written;     // the file the text went to, "" for none
    };
    const std::string usage = "Usage: fennik [-f ctlfile] [-m model] [-n start#] [infile [outfile]]\n";
    // An exit status keeps just its low eight bits, so 2501 arrives as 197. An empty line on
    // standard input takes the name offered in brackets: A.EKX for a.txt, but "-" for c.ekx, whose
    // name already has the output's extension. -F is taken like -f and finds my.ctl from "my". In
    // the last case the model and the output are one file, which is refused.
    for (const Case& c : std::vector<Case>{
             {{"a", "b", "c"}, "", usage, 2501 & 0xFF, ""},
             {{"-", "a"}, "", usage, 2501 & 0xFF, ""},
             {{"-x", "a"}, "", usage, 2501 & 0xFF, ""},
             {{"-m"}, "", usage, 2501 & 0xFF, ""},
             {{"-m", "m", "a.txt", "-"}, "", BANNER, 0, ""},
             {{"-F", "my", "-m", "m", "a.txt", "b"}, "", BANNER, 0, "B.EKX"},
             {{"-m", "m", "a.txt"}, "\n", "Enter desired name of (output) EKX file: [A.EKX] ", 0, "A.EKX"},
             {{"-m", "m", "c.ekx"}, "\n", "Enter desired name of (output) EKX file: [-] ", 0, ""},
             {{"-m", "out.ekx", "a.txt", "out.ekx"}, "y\n", "EKM and EKX files are the same\n", 1, ""},
         }) {
        // Needs at least one argument in every case, since the first and last elements of an empty
        // vector must not be read.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Scratch dir;
        dir.write("fennik.ctl", "\\unit_break_characters .\n");
        dir.write("my.ctl", "\\unit_break_characters .\n");
        dir.write("m.ekm", PLAIN_MODEL);
        // Holds a valid model because the last case names this file both as model and as output.
        dir.write("out.ekx", PLAIN_MODEL);
        dir.write("a.txt", "A.\n");
        dir.write("c.ekx", "A.\n");
        RunResult r = fennik(dir, c.args, c.input);
        ASSERT_GE(r.err.size(), c.err_end.size()) << r.err;
        // The text may stand at any place in standard error, so a case that expects BANNER also
        // passes when other messages follow it.
        EXPECT_NE(r.err.find(c.err_end), std::string::npos) << r.err;
        EXPECT_EQ(r.status, c.status);
        if (!c.written.empty()) {
            // The first line is 12 bytes long: ten characters of "\ekm M.EKM" and the CR LF.
            EXPECT_EQ(dir.read(c.written).substr(0, 12), "\\ekm M.EKM\r\n");
        }
    }
}

// The two markers agree in "verylong", which is eight characters, and differ in the ninth, so they
// count as the same code. The message shows the code cut to that length.
TEST(FennikTest, UnitTypesMustDifferInTheirFirstEightCharacters) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_level_markers verylongA verylongB\n");
    dir.write("m.ekm", PLAIN_MODEL);
    dir.write("in.txt", "A.\n");
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "-"});
    EXPECT_EQ(r.err, BANNER + "Code (verylong) is not unique in first 8 characters.\n");
    // 2802 less 10 times 256 leaves 242.
    EXPECT_EQ(r.status, 2802 & 0xFF);
}

// A run that fails leaves the old output as it was, and no half-written
// file beside it.
TEST(FennikTest, FailedRunKeepsTheOldOutput) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", PLAIN_MODEL);
    // A line with \ekm is what fennik's own output begins with, and a text that has it is refused
    // as input.
    dir.write("in.txt", "\\ekm other\nA.\n");
    dir.write("OUT.EKX", "glossed work\n");
    // OUT.EKX exists already, and the runs in these tests that meet an old output find the answer
    // "y" on standard input.
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "out"}, "y\n");
    EXPECT_NE(r.err.find("Invalid input file: in.txt (input text file)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1807 & 0xFF);
    // Comparing the full map of names and contents catches a changed file as well as an extra one,
    // such as a spare file left behind.
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"fennik.ctl", "\\unit_break_characters .\n"},
                                                              {"m.ekm", PLAIN_MODEL},
                                                              {"in.txt", "\\ekm other\nA.\n"},
                                                              {"OUT.EKX", "glossed work\n"}}));
}

// The names in a directory.
std::vector<std::string> names(const Scratch& dir) {
    // The files come from a std::map, so the names are in sorted order and two such lists can be
    // compared directly.
    std::vector<std::string> n;
    for (const auto& [name, content] : dir.files()) n.push_back(name);
    return n;
}

// Killed at any moment, a run leaves under the output's name either the old
// text or the whole new one, never a part, and no other file but, killed
// between naming the new text and the rename, its hidden spare name, which
// the next run removes.
TEST(FennikTest, KilledRunLeavesTheOldOrTheNewOutput) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", PLAIN_MODEL);
    std::string text;
    // The 40000 sentences make the run long enough for kills at different delays to meet it at
    // different stages of its work.
    for (int i = 0; i < 40000; ++i) text += "Sentence number " + std::to_string(i) + " is here.\n";
    dir.write("in.txt", text);
    // An undisturbed run under another name supplies the complete text to compare with. This works
    // because the output names the model and not itself, so FULL.EKX and OUT.EKX must be equal
    // byte for byte.
    ASSERT_EQ(fennik(dir, {"-m", "m", "in.txt", "full"}).status, 0);
    const std::string whole = dir.read("FULL.EKX");
    const std::string old = "glossed work\n";
    dir.write("OUT.EKX", old);
    // Taken after both FULL.EKX and OUT.EKX exist, so that any name beyond these is a leftover of
    // a killed run.
    const std::vector<std::string> before = names(dir);
    // The timed run replaces an old output just as the killed ones do, so its duration fits the
    // delays that the sweep derives from it.
    const long took = testing_support::microseconds_of(
        [&] { run_program("fennik", {"-m", "m", "in.txt", "out"}, in_directory(dir.path(), "y\n")); });
    // A run that stopped early would give too short a time and put the kills in the wrong place.
    // Comparing inside ASSERT_TRUE also keeps a failure from printing two very long texts.
    ASSERT_TRUE(dir.read("OUT.EKX") == whole) << "the timed run did not write the text";
    testing_support::kill_sweep(took, 12, 0, [&](long us) {
        // The round before may have finished and left the new text, so the old one is put back;
        // otherwise the two outcomes could not be told apart.
        dir.write("OUT.EKX", old);
        testing_support::RunOptions o = in_directory(dir.path(), "y\n");
        o.kill_after_us = us;
        run_program("fennik", {"-m", "m", "in.txt", "out"}, o);
        // Read before the follow-up run below, which replaces OUT.EKX; the verdict at the end must
        // be about the killed run.
        const std::string now = dir.read("OUT.EKX");
        std::vector<std::string> left = names(dir);
        // Moves the names to keep to the front in their order and returns where they end. rfind
        // with position 0 tests for a prefix, so whatever follows the tilde in a spare name is
        // accepted.
        const auto spares = std::remove_if(left.begin(), left.end(),
                                           [](const std::string& n) { return n.rfind(".OUT.EKX~", 0) == 0; });
        // Must be worked out before the erase, which makes the iterator invalid.
        const bool spare = spares != left.end();
        left.erase(spares, left.end());
        EXPECT_EQ(left, before);
        if (spare) {
            // The leftover must not hinder the next run, and that run must clear it away, so the
            // directory is back to its first list of names.
            EXPECT_EQ(run_program("fennik", {"-m", "m", "in.txt", "out"}, in_directory(dir.path(), "y\n")).status, 0);
            EXPECT_EQ(names(dir), before);
        }
        if (now == old) return testing_support::Left::old_state;
        if (now == whole) return testing_support::Left::new_state;
        // Neither text in full: the size shows how far a partly written file had come.
        ADD_FAILURE() << now.size() << " bytes";
        return testing_support::Left::fault;
    });
}

// The file-size limit of the program's process, for the runs it starts.
class FileSizeLimit {
public:
    // Lowers the soft limit and leaves the hard one, so that the destructor may raise it again
    // without privileges. Child processes inherit the limit, but it binds the test's own writes
    // too, so an object should live no longer than the run it is meant for.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy would put the saved limit back a second time, perhaps while another object still
    // needs its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// Stopped by the file-size limit, a run says so and leaves the old output
// and nothing else: a text too long for it, and a model copy too long for it
// after the text itself was written.
TEST(FennikTest, FileSizeLimitKeepsTheOldOutputAndLeavesNothing) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    // The model is padded past 12000 bytes, over the limit of 8192, so that copying it fails even
    // when the text is short.
    std::string model = PLAIN_MODEL;
    while (model.size() < 12000) model += "\\comment a long note on the model, kept as it is\n";
    dir.write("m.ekm", model);
    std::string text;
    // A sentence takes at least 27 bytes here, so the input passes 54000 bytes and its output
    // cannot fit in 8192.
    for (int i = 0; i < 2000; ++i) text += "Sentence number " + std::to_string(i) + " is here.\n";
    dir.write("long.txt", text);
    dir.write("short.txt", "A.\n");
    dir.write("OUT.EKX", "glossed work\n");
    // The second run writes into sub, away from the model, which is what makes fennik copy the
    // model there. In the first run the model already lies beside the output.
    dir.write("sub/OUT.EKX", "glossed work\n");
    const std::map<std::string, std::string> before = dir.files();
    const auto limited = [&](const char* input, const char* output) {
        // Ends with the lambda, once the result is there, so the checks and file writes of the
        // test itself are not limited. The inputs have to be written before.
        FileSizeLimit limit(8192);
        return fennik(dir, {"-m", "m", input, output}, "y\n");
    };

    RunResult r = limited("long.txt", "out");
    EXPECT_NE(r.err.find("Insufficient disk space for OUT.EKX\n"), std::string::npos) << r.err;
    // 1803 less 7 times 256 leaves 11.
    EXPECT_EQ(r.status, 1803 & 0xFF);
    EXPECT_EQ(dir.files(), before);

    // The text is whole and takes its name; the half-made copy is dropped.
    r = limited("short.txt", "sub/out");
    // The message gives the path in capitals with a backslash, while the file on disk would be
    // sub/M.EKM.
    EXPECT_NE(r.err.find("Insufficient disk space for SUB\\M.EKM\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1803 & 0xFF);
    EXPECT_EQ(dir.read("sub/OUT.EKX").rfind("\\ekm M.EKM\r\n", 0), 0u) << dir.read("sub/OUT.EKX");
    EXPECT_FALSE(dir.exists("sub/M.EKM"));
    // The maps can't be compared this time, because sub/OUT.EKX now holds the new text; an equal
    // count still shows that no file was added.
    EXPECT_EQ(dir.files().size(), before.size());
}

TEST(FennikTest, ModelIsCopiedOnceBesideTheOutput) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", PLAIN_MODEL);
    dir.write("in.txt", "A.\n");
    // An empty file, there so that the directory sub exists before the run.
    dir.write("sub/keep", "");
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "sub/out"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The copy is not byte for byte: the model's bare newlines have become CR LF.
    EXPECT_EQ(dir.read("sub/M.EKM"), lines({"\\reference marker ref", "\\text_field marker tx"}));
    // Changes the copy so that the second run would give itself away by writing it again; what the
    // user made of it has to survive.
    dir.write("sub/M.EKM", "changed by the user\n");
    r = fennik(dir, {"-m", "m", "in.txt", "sub/out"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("sub/M.EKM"), "changed by the user\n");
    EXPECT_FALSE(dir.exists("M.EKM"));
}

TEST(FennikTest, ClosingWarnings) {
    Scratch dir;
    // No break characters are set, and three higher levels stand against the two of the model;
    // these bring out the first two warnings.
    dir.write("fennik.ctl", "\\output_line_length 10\n\\higher_level_markers b c d\n");
    dir.write("m.ekm", "\\reference marker ref refers_to b refers_to c\n\\text_field marker tx\n");
    dir.write("two.ekm", "\\reference marker ref refers_to b refers_to c\n\\text_field marker tx\n");
    std::string text;
    // Writes six lines of ten words, with the newline after every tenth. With nothing to break on,
    // all 60 words fall into one unit, which is the one listed as too long; the single word under
    // "\c 2" is not.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    dir.write("in.txt", "\\c 1\n" + text + "\\c 2\nlast\n");
    RunResult r = fennik(dir, {"-m", "m", "in.txt", "-"});
    EXPECT_EQ(r.status, 0);
    // Skips the banner by length without checking its text. A standard error shorter than the
    // banner would make substr throw.
    EXPECT_EQ(r.err.substr(BANNER.size()),
              "Warning: Since the control file specified no unit break characters and the\n"
              "  input text had no unit markers, text may not be divided into units.\n\n"
              "Warning: Since the text model specifies only 2 higher levels of reference,\n"
              "  some reference information from the input file is wasted.\n\n"
              "The following units are probably too long for processing by zindar:\n"
              "  1 0 unm 1\n");
    // Written to a file, the text leaves the standard output to the list.
    r = fennik(dir, {"-m", "m", "in.txt", "out"});
    EXPECT_EQ(r.out, "  1 0 unm 1\n");
    // Turns the mismatch round: the control file now defines no higher levels while the model
    // still refers to two, so fennik has to supply a value.
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    r = fennik(dir, {"-m", "m", "in.txt", "-"});
    EXPECT_NE(r.err.find("Warning: More levels of reference were defined in the text model than in the\n"
                         "  fennik control file.  Fennik supplied \"0\" for the \"c\" level.\n\n"),
              std::string::npos)
        << r.err;
}

// Whatever the input, a run ends through a report or writes a text: no
// crash and no hang, also with standard input closed.
TEST(FennikTest, BadInputEndsThroughAReport) {
    // The strings with control or NUL bytes state their lengths, 14 and 16, since without one a
    // literal would end at its first NUL. The inputs of 127 and 128 characters have no newline, so
    // the text ends in the middle of a line.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"junk", std::string("\x01\xff\x7f\x80junk\x1a more", 14)},
        {"nul bytes", std::string("A\0B. C\0.\n\\x\0y z\n", 16)},
        {"one very long line", std::string(100000, 'x') + "\n"},
        {"127 characters at the end", std::string(127, 'y')},
        {"128 characters at the end", std::string(128, 'y')},
        {"long markers", "\\abcdefghijkl text. \\abcdefghi more.\n\\123456789 x\n"},
        {"control character in a marker", "\\ab\x01 x\n"},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        Scratch dir;
        dir.write("fennik.ctl", "\\unit_break_characters .\n\\higher_level_markers c\n");
        dir.write("m.ekm", PLAIN_MODEL);
        dir.write("in.txt", input);
        RunResult r = fennik(dir, {"-m", "m", "in.txt", "out"});
        // By the shell's convention a status above 128 means death by a signal. The bound also
        // shuts out reports with high codes, such as the 197 of the usage message, so an input
        // that led to one of those would fail here.
        EXPECT_LT(r.status, 128);
        // A refused input may end with any lower status, but a run that claims success must have
        // written a text with its proper first line.
        if (r.status == 0) {
            EXPECT_EQ(dir.read("OUT.EKX").substr(0, 12), "\\ekm M.EKM\r\n");
        }
    }
}

}  // namespace
