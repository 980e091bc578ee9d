// File helpers and prompts on real files in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/file_helpers.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::run_in_child;
using testing_support::run_on_terminal;
using testing_support::Scratch;

// Each test gets a scratch directory of its own as the current directory, so bare names such as
// "plain.txt" resolve there. The contents matter as well: "hello" gives the 5 bytes that
// SizeRenameDelete expects.
class FileHelpers : public ::testing::Test {
protected:
    Scratch dir;
    // Must stay below dir, because its initializer calls dir.path() and members are initialised in
    // the order of declaration.
    InDirectory here{dir.path()};
    void SetUp() override {
        dir.write("plain.txt", "hello");
        dir.write("locked.txt", "x");
        chmod(dir.file("locked.txt").c_str(), 0444);  // read-only even for root
        mkdir(dir.file("sub").c_str(), 0755);
        // No write bits on this directory, so AccessModes can check that a new file inside it is
        // refused.
        mkdir(dir.file("locked").c_str(), 0555);
    }
};

// A result of 1 means access is granted. Names match whatever their case, backslashes separate
// directories and a drive prefix such as "C:" is ignored. For a missing file "w" depends on the
// directory: "sub\\missing" gives 1, while "nodir\\missing" and "locked\\missing" give 0. "e"
// needs no write permission, so locked.txt passes it but fails "r+" and "w".
TEST_F(FileHelpers, AccessModes) {
    struct Case {
        const char* name;
        const char* mode;
        int result;
    } cases[] = {
        {"plain.txt", "r", 1}, {"plain.txt", "r+", 1}, {"plain.txt", "w", 1}, {"PLAIN.TXT", "e", 1},
        {"locked.txt", "r", 1}, {"locked.txt", "e", 1}, {"locked.txt", "r+", 0}, {"locked.txt", "w", 0},
        {"missing", "r", 0}, {"missing", "r+", 0}, {"missing", "e", 0},
        {"missing", "w", 1}, {"missing", "w+", 1},
        {"sub\\missing", "w", 1}, {"SUB/missing", "w", 1},
        {"nodir\\missing", "w", 0},   // a directory that does not exist
        {"locked\\missing", "w", 0},  // a read-only directory
        {"sub", "f", 0}, {"sub", "d", 1}, {"plain.txt", "d", 0}, {"sub", "r", 1},
        {"C:plain.txt", "r", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(FHaccess(c.name, c.mode), c.result) << c.name << " " << c.mode;
}

// FHdefext adds an extension only where the last component has none, while FHsetext replaces the
// one that is there. Both upper-case the name in place, even when the extension is null and
// nothing is added.
TEST_F(FileHelpers, Extensions) {
    struct Case {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"words", ".ekl", "WORDS.EKL"},
        {"words.dat", ".ekl", "WORDS.DAT"},
        {"..\\old\\words", ".ekl", "..\\OLD\\WORDS.EKL"},
        {"plain", ".txt", "PLAIN.TXT"},
        {"dir.x\\name", ".ekl", "DIR.X\\NAME.EKL"},  // only the last component counts
        {"words", nullptr, "WORDS"},
    };
    for (const auto& c : cases) {
        // The helper changes its argument, so each row works on a copy and c.name stays intact for
        // the failure message.
        std::string n = c.name;
        FHdefext(n, c.ext);
        EXPECT_EQ(n, c.result) << c.name;
    }
    dir.write("bare", "x");  // an existing file without extension is kept
    std::string n = "bare";
    FHdefext(n, ".ekl");
    EXPECT_EQ(n, "BARE");
    dir.write("bare.ekl", "x");  // unless the completed name exists too
    n = "bare";
    FHdefext(n, ".ekl");
    EXPECT_EQ(n, "BARE.EKL");

    n = "c:\\work\\words.ekl";
    FHsetext(n, ".bak");
    EXPECT_EQ(n, "C:\\WORK\\WORDS.BAK");
    // An empty name stays empty and does not turn into a file called ".BAK".
    n = "";
    FHsetext(n, ".bak");
    EXPECT_EQ(n, "");
}

// Does without the fixture because the current directory must be a sibling of "old". In Extensions
// the same name leads to no file and becomes "..\\OLD\\WORDS.EKL"; here the file exists without an
// extension, so none is added.
TEST(FileHelpersParent, DefextFindsExistingFileUpward) {
    Scratch dir;
    dir.write("old/words", "content");
    mkdir(dir.file("cur").c_str(), 0755);
    InDirectory here(dir.file("cur"));
    std::string n = "..\\old\\words";
    FHdefext(n, ".ekl");
    EXPECT_EQ(n, "..\\OLD\\WORDS");
    // The upper-cased name still finds the lower-case file: 7 is the length of "content".
    EXPECT_EQ(FHsize(n), 7u);
}

TEST_F(FileHelpers, SizeRenameDelete) {
    EXPECT_EQ(FHsize("plain.txt"), 5u);
    // A missing file reports 0, the same as an empty one, so the size alone can't tell whether a
    // file exists.
    EXPECT_EQ(FHsize("missing"), 0u);
    EXPECT_GT(FHfree_space("plain.txt"), 0u);
    dir.write("other.txt", "old");
    FHrename("PLAIN.TXT", "other.txt");  // replaces the existing file
    EXPECT_FALSE(dir.exists("plain.txt"));
    EXPECT_EQ(dir.read("other.txt"), "hello");
    FHdelete("OTHER.TXT");
    EXPECT_FALSE(dir.exists("other.txt"));
    FHdelete("missing");  // ignored
    // A failed rename ends the process, so it has to run in a child, unlike the failed delete
    // above, which simply returns.
    auto r = run_in_child([] { FHrename("missing", "new"); });
    EXPECT_EQ(r.err, "Rename error 1 2, unable to rename missing to new\n");
    // An exit status keeps only the low eight bits, so 3601 arrives as 17.
    EXPECT_EQ(r.status, 3601 % 256);
}

TEST_F(FileHelpers, CopyIsWholeOrSaysWhatFailed) {
    // The 7 extra bytes make the length odd (204807), so with an even chunk size the last chunk is
    // a short one.
    std::string big(200 * 1024 + 7, '\0');  // several of the copy's chunks
    // i * 7 alone repeats every 256 bytes; i / 511 shifts the pattern slowly, so a chunk that is
    // repeated or misplaced shows up. Byte 0 is 0, for example, but byte 1024 is 2.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 511);
    dir.write("big.ekl", big);
    // The target already exists and is much shorter, so the copy must replace it completely.
    dir.write("big.bak", "an older backup");
    EXPECT_EQ(FHcopy("BIG.EKL", "BIG.BAK"), FHcopied::done);
    EXPECT_EQ(dir.read("big.bak"), big);
    EXPECT_EQ(FHcopy("missing", "copy"), FHcopied::opened_nothing);
    // A source that can't be opened must not leave an empty target behind.
    EXPECT_FALSE(dir.exists("copy"));
    EXPECT_EQ(FHcopy("big.ekl", "nowhere/copy"), FHcopied::created_nothing);
    // A device that takes nothing: the disk is full.
    EXPECT_EQ(FHcopy("big.ekl", "/dev/full"), FHcopied::no_space);
}

// FHcheck either returns, giving status 0, or ends the process with a code cut to eight bits, such
// as 3602 to 18, so each row runs in a child. In the first "missing" row "y" looks for the file
// again and "n" gives up. Rows with empty input and empty err must pass without any question.
TEST_F(FileHelpers, CheckQuestions) {
    struct Case {
        const char* name;
        const char* mode;
        std::uint32_t size;
        const char* input;
        const char* err;
        int status;
    } cases[] = {
        {"plain.txt", "r", 0, "", "", 0},
        {"missing", "r", 0, "y\nn\n",
         "Can't find missing.  Insert correct disk.  Retry access? [Y]\n"
         "Can't find missing.  Insert correct disk.  Retry access? [Y]\n\n", 3602 % 256},
        // Nobody to answer: the message names the file nobody found.
        {"missing", "r", 0, "y\n",
         "Can't find missing.  Insert correct disk.  Retry access? [Y]\n"
         "Can't find missing.  Insert correct disk.  Retry access? [Y]\n"
         "No answer: can't find missing\n", 3602 % 256},
        {"locked.txt", "w", 0, "", "File is read-only: locked.txt\n", 3606 % 256},
        // There, but read-only: no other disk is asked for.
        {"locked.txt", "r+", 0, "", "File is read-only: locked.txt\n", 3606 % 256},
        {"plain.txt", "w", 0, "n\n", "Warning: file exists: plain.txt.  Overwrite it? [Y]\n\n", 3607 % 256},
        {"plain.txt", "w", 3, "y\n", "Warning: file exists: plain.txt.  Overwrite it? [Y]\n", 0},
        // No answer from a person: the file is left alone, and the user told so.
        {"plain.txt", "w", 0, "",
         "Warning: file exists: plain.txt.  Overwrite it? [Y]\nNo answer: plain.txt left as it was\n", 3607 % 256},
        {"plain.txt", "w", 0, "\n",
         "Warning: file exists: plain.txt.  Overwrite it? [Y]\nNo answer: plain.txt left as it was\n", 3607 % 256},
        {"new.txt", "w", 0, "", "", 0},
        {"plain.txt", "r+", 0, "", "", 0},
    };
    for (const auto& c : cases) {
        auto r = run_in_child([&] { FHcheck(c.name, c.mode, c.size); }, c.input);
        // The whole error output is compared, so an extra or repeated question fails the row too.
        EXPECT_EQ(r.err, c.err) << c.name << " " << c.mode;
        EXPECT_EQ(r.status, c.status) << c.name << " " << c.mode;
    }
}

// The first child answers both prompts from one input: the empty line keeps "convert.ctl", and the
// second line goes to the other prompt. A default is shown in brackets only when the string isn't
// empty.
TEST_F(FileHelpers, AskKeepsDefaultAndCutsLongAnswers) {
    auto r = run_in_child([] {
        std::string b = "convert.ctl";
        PRask(b, 80, "Name:", 0);
        std::fprintf(stdout, "<%s>", b.c_str());
        std::string e;
        // A limit of 6 keeps 5 characters, so "abcdefghij" comes back as "abcde".
        PRask(e, 6, "Other:", 0);
        std::fprintf(stdout, "<%s>", e.c_str());
    }, "\nabcdefghij\n");
    EXPECT_EQ(r.out, "<convert.ctl><abcde>");
    // Answers from a pipe are not echoed: each prompt ends its own line.
    EXPECT_EQ(r.err, "Name: [convert.ctl] \nOther: \n");
    // An empty line from a pipe where an answer is needed stops the prompt.
    auto empty = run_in_child([] {
        std::string b;
        PRask(b, 80, "Name:", 0);
    }, "\nlater\n");
    // There is no default here to fall back on, and "later" is not taken as a second try.
    EXPECT_EQ(empty.err, "Name: \nNo answer\n");
    EXPECT_EQ(empty.status, 1);
    auto eof = run_in_child([] {
        std::string b;
        PRask(b, 80, "Name:", 0);
    }, "");
    // The end of the input has its own wording, which tells it apart from an empty line; the
    // status is 1 for both.
    EXPECT_EQ(eof.err, "Name: \nNo answer: end of input\n");
    EXPECT_EQ(eof.status, 1);
}

TEST_F(FileHelpers, FilenameCompletesAndInsists) {
    // The one file here that the prompts could accept. The typed "lex" reaches it only after
    // PRfilename has added ".sfl" and upper-cased the name.
    dir.write("LEX.SFL", "x");
    // A person is asked again, with the refused name as the default.
    auto typed = run_on_terminal([] {
        std::string b;
        PRfilename(b, "(input) SFL file", ".sfl", "r");
        std::fprintf(stderr, "<%s>", b.c_str());
    }, {{"file: ", "le*\n"}, {"[LE*.SFL] ", "lex\n"}});
    EXPECT_EQ(typed.status, 0);
    // The terminal echoes what is typed and turns each line end into "\r\n", so both appear in the
    // expected text.
    EXPECT_EQ(typed.err,
              "Enter name of (input) SFL file: le*\r\nCan't access LE*.SFL\r\n"
              "Enter name of (input) SFL file: [LE*.SFL] lex\r\n<LEX.SFL>");
    // Answers from a pipe stop at the first name refused: the design's
    // message ends the program, and nothing more is read.
    struct Case {
        // The prompt shows at most 25 characters of this: "a description longer than" is exactly
        // 25, and "-twenty-five"-like endings are cut off.
        const char* what;
        const char* input;
        const char* err;
    } cases[] = {
        {"(input) SFL file", "le*\nlex\n", "Enter name of (input) SFL file: \nCan't access LE*.SFL\n"},
        {"a description longer than twenty-five", "nothing-here\n",
         "Enter name of a description longer than: \nCan't access NOTHING-HERE.SFL\n"},
        {"(input) SFL file", "\\id MAT 1\n\\v 1 In the beginning\n",
         "Enter name of (input) SFL file: \nCan't access \\ID MAT 1.SFL\n"},
    };
    for (const auto& c : cases) {
        // In the first row "lex" would be accepted if it were read, so the single prompt and the
        // status of 1 prove that reading stopped at "le*".
        auto r = run_in_child([&] {
            std::string b;
            PRfilename(b, c.what, ".sfl", "r");
        }, c.input);
        EXPECT_EQ(r.err, c.err) << c.input;
        EXPECT_EQ(r.status, 1) << c.input;
    }
}
