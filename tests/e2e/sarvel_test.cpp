// sarvel end to end: structure errors with their lines, errors of the model,
// missing mappings, the names and their checks, the model limits, read-only
// files, and damaged input.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::in_directory;
using testing_support::InDirectory;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

// A run over a clean text is compared with this string whole, so one further byte on standard
// error fails the test.
const std::string BANNER = "\nsarvel... version 0.1\nJune 1988\n";

// The mb field is "saved n" and names no EKL file, so ge, with its mapping gloss in LEX.EKL, is
// the one field here that needs a lexicon. Tests extend this string: one appends a field, another
// inserts one before "\freeform".
const std::string MODEL =
    "\\reference marker ref\n"
    "\\text_field marker tx\n"
    "\\aligning marker mb from tx morpheme_separator - mapping_name morphs saved n\n"
    "\\aligning marker ge from mb mapping_name gloss ekl_file lex\n"
    "\\freeform marker ft from tx mapping_name free\n";

// The fields stand in the order of the model: ref, tx, mb, ge, ft. Tests that expect silence or
// look at the names alone use it.
const std::string CLEAN = "\\ekm story\n\n\\ref 1\n\n\\tx a b\n\\mb a b\n\\ge x y\n\n\\ft free\n";

// An EKL file LEX.EKL holding the named mappings.
void make_lexicon(const Scratch& dir, const std::vector<std::string>& mappings) {
    // The BG calls below take a bare file name, so the scratch directory has to be the working
    // directory while they run.
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    // A second call in the same directory must begin with an empty file:
    // MissingMappingsAreListedAndTheCheckRuns replaces the lexicon of SetUp this way and expects
    // gloss to be gone.
    BGcreate("LEX.EKL", 5 * 1024);
    const int m = BGopen("LEX.EKL", "r+");
    for (const std::string& name : mappings) BGcreat_m(m, name);
    BGclose(m);
}

// File names in the arguments are relative to the scratch directory. The input is empty unless a
// test gives one.
RunResult sarvel(const Scratch& dir, const std::vector<std::string>& args, const std::string& input = "") {
    return run_program("sarvel", args, in_directory(dir.path(), input));
}

class SarvelTest : public ::testing::Test {
protected:
    // The model and its lexicon agree, so a report in a test comes from what that test changes. No
    // text is written here; each test brings its own.
    void SetUp() override {
        dir.write("story.ekm", MODEL);
        make_lexicon(dir, {"gloss"});
    }
    Scratch dir;
};

TEST_F(SarvelTest, CleanTextChecksWithoutAWord) {
    dir.write("story.ekx", CLEAN);
    RunResult r = sarvel(dir, {"story"});
    // Equality, not a search: nothing may follow the banner when there is nothing to report.
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.status, 0);
}

// Every structure error names the line where its field begins, the scan
// goes on after each, and the run still ends normally.
TEST_F(SarvelTest, StructureErrorsWithTheirLines) {
    dir.write("story.ekx",
              "\\ekm story\n\n\\ref 1\n\\tx a b\n\\ge x y\ncontinued\n\\mb a b\n\n\\ref 2\n\\ge z\n\\tx c\n");
    RunResult r = sarvel(dir, {"story"});
    EXPECT_EQ(r.err, BANNER + "Field out of order: line 7 in STORY.EKX (EKX file)\n"
                              "Text marker missing: line 10 in STORY.EKX (EKX file)\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(SarvelTest, ModelErrorsThenAnEmptyLineThenTheCheck) {
    dir.write("story.ekm", MODEL + "\\freeform marker nt from tx mapping_name n set s saved n\n");
    dir.write("story.ekx", "\\ekm story\n\\tx a\n");
    RunResult r = sarvel(dir, {"story"});
    EXPECT_EQ(r.err, BANNER + "Malformed \\freeform_field field.  See \"saved\" in STORY.EKM (Text model)\n"
                              "Missing \"ekl_file\" parameter in \\freeform field in STORY.EKM (Text model)\n"
                              "\n"
                              "Reference field missing: line 2 in STORY.EKX (EKX file)\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(SarvelTest, MissingMappingsAreListedAndTheCheckRuns) {
    make_lexicon(dir, {"other"});
    std::string model = MODEL;
    // The new field goes in before \freeform to keep the aligning fields together. Its EKL file
    // does not exist, while that of gloss exists without the mapping, so both ways of missing a
    // mapping appear in one run.
    model.insert(model.find("\\freeform"), "\\aligning marker ps from mb mapping_name pos ekl_file nowhere\n");
    dir.write("story.ekm", model);
    dir.write("story.ekx", "\\ekm story\n\\ref 1\n\\ge x\n\\mb a\n");
    RunResult r = sarvel(dir, {"story"});
    // The file that can't be opened comes first, then two lines for each mapping, one with the
    // file name and one without. The text has no \tx, so both \ge and \mb are reported after that.
    EXPECT_EQ(r.err, BANNER + "Can't access NOWHERE.EKL (EKL file)\n"
                              "Mapping (gloss) not found in EKL file: LEX.EKL\n"
                              "Mapping (gloss) not found in EKL file\n"
                              "Mapping (pos) not found in EKL file: NOWHERE.EKL\n"
                              "Mapping (pos) not found in EKL file\n"
                              "Text marker missing: line 3 in STORY.EKX (EKX file)\n"
                              "Text marker missing: line 4 in STORY.EKX (EKX file)\n");
    EXPECT_EQ(r.status, 0);
}

// A text and a lexicon that may not be written are checked like any other,
// and neither changes: by root, for whom every file opens for writing, and
// by an ordinary user, for whom these do not.
TEST_F(SarvelTest, ReadOnlyFilesAreOnlyRead) {
    dir.write("story.ekx", CLEAN);
    const std::string lexicon = dir.read("LEX.EKL");
    chmod(dir.file("story.ekx").c_str(), 0444);
    chmod(dir.file("story.ekm").c_str(), 0444);
    chmod(dir.file("LEX.EKL").c_str(), 0444);
    RunResult r = sarvel(dir, {"story.ekx"});
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.status, 0);
    // As nobody, in a directory nobody may enter but not write in; the
    // program runs from a copy, since the build tree may be out of nobody's
    // reach.
    chmod(dir.path().c_str(), 0555);
    testing_support::RunOptions as_nobody = in_directory(dir.path());
    as_nobody.uid = testing_support::NOBODY;
    RunResult nobody = run_program("sarvel", {"story.ekx"}, as_nobody);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(nobody.err, BANNER);
    EXPECT_EQ(nobody.status, 0);
    EXPECT_EQ(dir.read("LEX.EKL"), lexicon);
    EXPECT_EQ(dir.read("story.ekx"), CLEAN);
}

TEST_F(SarvelTest, NamesAndLimits) {
    dir.write("story.ekx", CLEAN);
    dir.write("a.ekx", CLEAN);
    dir.write("other.ekm", "\\reference marker ref\n\\text_field marker t2\n");
    std::string wide = "\\reference marker ref\n\\text_field marker tx\n";
    // Fields a0 to a14 make 15, one more than the limit of 14.
    for (int i = 0; i < 15; ++i) wide += "\\aligning marker a" + std::to_string(i) + " from tx mapping_name m saved n\n";
    dir.write("wide.ekm", wide);
    dir.write("wide.ekx", "\\ekm wide\n");
    struct Case {
        std::vector<std::string> args;
        std::string last_line;  // the end of standard error
        int status;
    };
    // An exit status keeps the low eight bits of the code: 801 gives 33, 802 gives 34 and 1103
    // gives 79. The cases that end in the banner show that the option and the names are taken in
    // either case of letters. The model "other" is refused because its text marker is t2 where
    // story has tx.
    for (const Case& c : std::vector<Case>{
             {{"a", "b"}, "Usage: sarvel [-m model] [textfile]\n", 801 & 0xFF},
             {{"-x", "a"}, "Usage: sarvel [-m model] [textfile]\n", 801 & 0xFF},
             {{"-m", "a.ekx", "a.ekx"}, "EKM and EKX files are the same\n", 1},
             {{"-m", "story", "story"}, BANNER, 0},
             {{"-M", "story.EKM", "Story"}, BANNER, 0},
             {{"-m", "other", "story"}, "New text model (OTHER.EKM) is incompatible with existing one.\n", 1103 & 0xFF},
             {{"wide"}, "Too many aligning fields (14 max)\n", 802 & 0xFF},
         }) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult r = sarvel(dir, c.args);
        // This has to stop the test: with a shorter error stream the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(r.err.size(), c.last_line.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line);
        EXPECT_EQ(r.status, c.status);
    }
}

// With -s every kind of problem (in the text, in the model, a mapping the
// lexicon lacks) ends the run with status 37 after the same lines and one
// more; a clean text still ends with 0, and without -s every run does.
TEST_F(SarvelTest, StrictRunEndsNonZeroAfterAnyProblem) {
    const std::string missing_mapping =
        MODEL.substr(0, MODEL.find("\\freeform")) +
        "\\aligning marker ps from mb mapping_name pos ekl_file lex\n" + MODEL.substr(MODEL.find("\\freeform"));
    struct Case {
        const char* what;
        std::string model;
        std::string text;
        std::string lines;  // after the banner, as a run without -s gives them
    };
    const std::vector<Case> cases = {
        {"clean", MODEL, CLEAN, ""},
        {"structure error", MODEL, "\\ekm story\n\\ref 1\n\\ge x\n",
         "Text marker missing: line 3 in STORY.EKX (EKX file)\n"},
        {"model error", MODEL + "\\freeform marker nt from tx\n", CLEAN,
         "Missing \"mapping_name\" parameter in \\aligning or \\freeform field in STORY.EKM (Text model)\n\n"},
        {"mapping missing", missing_mapping, CLEAN,
         "Mapping (pos) not found in EKL file: LEX.EKL\nMapping (pos) not found in EKL file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("story.ekm", c.model);
        dir.write("story.ekx", c.text);
        const bool clean = c.lines.empty();
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"-s", "story"}, {"-S", "story"}, {"-sm", "story", "story"}}) {
            SCOPED_TRACE(args[0]);
            RunResult r = sarvel(dir, args);
            EXPECT_EQ(r.err, BANNER + c.lines + (clean ? "" : "Problems found checking STORY.EKX\n"));
            EXPECT_EQ(r.status, clean ? 0 : 805 & 0xFF);
        }
        RunResult plain = sarvel(dir, {"story"});
        EXPECT_EQ(plain.err, BANNER + c.lines);
        EXPECT_EQ(plain.status, 0);
    }
    // The option belongs before the text, as every option does.
    EXPECT_EQ(sarvel(dir, {"story", "-s"}).status, 801 & 0xFF);
    RunResult help = sarvel(dir, {"--help"});
    EXPECT_EQ(help.out.rfind("Usage: sarvel [-s] [-m model] [textfile]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  -s         end with status 37 when any problem was reported"), std::string::npos);
}

// A break at the prompt for the text ends the run with status 1.
TEST_F(SarvelTest, BreakEndsWithStatusOne) {
    int in[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(in[1]);
        close(err[0]);
        dup2(in[0], 0);
        dup2(err[1], 2);
        if (chdir(dir.path().c_str()) != 0) _exit(99);
        const std::string program = testing_support::program_path("sarvel");
        execl(program.c_str(), "sarvel", static_cast<char*>(nullptr));
        _exit(98);
    }
    close(in[0]);
    close(err[1]);
    // The break comes once the program waits at its prompt, as a user's would.
    const std::string prompt = "Enter name of text file:";
    std::string shown;
    char buffer[256];
    for (ssize_t n; shown.find(prompt) == std::string::npos && (n = read(err[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(shown.find(prompt), std::string::npos) << shown;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Whatever the bytes, a run ends through a report or checks the text: no
// crash and no hang, also with standard input closed.
TEST_F(SarvelTest, DamagedInputEndsThroughAReport) {
    const std::string long_line(300, 'x');
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"junk", std::string("\x01\xff\x7f\x80garbage\x1a more", 17)},
        {"nul bytes", std::string("\\ekm story\n\\ref 1\n\\tx a\0b\n\\ge \0\0\n\\mb a\n", 39)},
        {"first field not ekm", "\\ref 1\n\\tx a\n"},
        {"long model name", "\\ekm " + std::string(120, 'm') + "\n"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        dir.write("bad.ekx", text);
        RunResult r = sarvel(dir, {"bad"});
        EXPECT_LT(r.status, 128);
        EXPECT_GT(r.err.size(), BANNER.size());
    }
    // Lines far longer than any writer makes are read whole and check.
    dir.write("long.ekx", "\\ekm story\n\n\\ref 1\n\n\\tx " + long_line + "\n" + long_line + "\n");
    RunResult whole = sarvel(dir, {"long"});
    EXPECT_EQ(whole.err, BANNER);
    EXPECT_EQ(whole.status, 0);
    dir.write("damaged.ekm", "\\reference marker ref\n\\text_field marker tx\n"
                             "\\aligning marker ge from tx mapping_name gloss ekl_file damaged\n");
    dir.write("DAMAGED.EKL", std::string(2048, '\xee'));
    dir.write("bad.ekx", "\\ekm damaged\n\\ref 1\n");
    RunResult r = sarvel(dir, {"bad"});
    EXPECT_NE(r.err.find("Invalid EKL file: DAMAGED.EKL"), std::string::npos) << r.err;
    EXPECT_LT(r.status, 128);
    EXPECT_NE(r.status, 0);
}

}  // namespace
