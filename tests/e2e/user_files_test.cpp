// A user's own files end to end: no file is replaced without a person's yes,
// fennik never writes over its input, answers from a pipe stop at the first
// one refused, and a name finds the file spelled so before any other.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pontak_fixture.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using pontak_fixture::build;
using pontak_fixture::contents;
using pontak_fixture::convert_ctl;
using pontak_fixture::in;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

const std::string EXAMPLES = std::string(LEX_SOURCE_DIR) + "/examples/";
const std::string PLAIN_MODEL = "\\reference marker ref\n\\text_field marker tx\n";

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct AnswerCase {
    const char* input;   // standard input
    bool replaced;       // the user's file replaced
};

// Answers to the output name and then to "Overwrite it?": only a yes
// replaces the file; the end of the input and empty lines from a script
// leave it, and say so.
const std::vector<AnswerCase> ANSWERS = {
    {"", false}, {"\n", false}, {"\n\n", false}, {"\nmaybe\ny\n", false}, {"\nn\n", false}, {"\ny\n", true},
};

void expect_answer(const RunResult& r, const AnswerCase& c, const std::string& name, bool changed) {
    EXPECT_NE(r.err.find("Warning: file exists: " + name + ".  Overwrite it? [Y]"), std::string::npos) << r.err;
    EXPECT_EQ(changed, c.replaced) << r.err;
    if (c.replaced) {
        EXPECT_EQ(r.status, 0) << r.err;
    } else {
        EXPECT_EQ(r.status, 3607 & 0xFF) << r.err;
        const bool said_no = std::string(c.input) == "\nn\n";
        EXPECT_EQ(r.err.find("No answer: " + name + " left as it was\n") != std::string::npos, !said_no) << r.err;
    }
}

}  // namespace

// The Rotokas glossary imported and exported again: pontak offers the name
// of the imported file, which it finds whatever its case.
TEST(UserFiles, PontakReplacesTheImportedGlossaryOnlyOnAYes) {
    for (const AnswerCase& c : ANSWERS) {
        SCOPED_TRACE(c.input);
        Scratch dir;
        const std::string glossary = read_file(EXAMPLES + "rotokas/rotokas.sfl");
        dir.write("rotokas.sfl", glossary);
        dir.write("convert.ctl", read_file(EXAMPLES + "rotokas/convert.ctl"));
        RunResult imported = run_program("dromin", {"rotokas"}, in(dir, "y\n"));
        ASSERT_EQ(imported.status, 0) << imported.err;
        RunResult r = run_program("pontak", {}, in(dir, c.input));
        EXPECT_NE(r.err.find("Enter desired name of (output) SFL file: [ROTOKAS.SFL] "), std::string::npos);
        expect_answer(r, c, "ROTOKAS.SFL", dir.read("rotokas.sfl") != glossary);
    }
}

// Run again on its text, fennik offers the name of the EKX file the user
// has glossed since.
TEST(UserFiles, FennikReplacesAGlossedTextOnlyOnAYes) {
    for (const AnswerCase& c : ANSWERS) {
        SCOPED_TRACE(c.input);
        Scratch dir;
        dir.write("fennik.ctl", read_file(EXAMPLES + "fennik/fennik.ctl"));
        dir.write("rotokas.ekm", read_file(EXAMPLES + "fennik/rotokas.ekm"));
        dir.write("rotokas.txt", "Apoka ira kaaroi aioa-ia reoreopaoro.\nRera rauroro rera kaarevoi.\n");
        const std::string glossed = "\\ekm ROTOKAS.EKM\r\n\r\n\\ref 1\r\n\\tx Apoka ira\r\n\\ge well he\r\n";
        dir.write("rotokas.ekx", glossed);
        RunResult r = run_program("fennik", {"-m", "rotokas", "rotokas.txt"}, in(dir, c.input));
        EXPECT_NE(r.err.find("Enter desired name of (output) EKX file: [ROTOKAS.EKX] "), std::string::npos);
        expect_answer(r, c, "ROTOKAS.EKX", dir.read("rotokas.ekx") != glossed);
    }
}

// An output that is the input, by any spelling or link, is refused before
// anything is asked or written.
TEST(UserFiles, FennikRefusesToWriteOverItsInput) {
    const std::string text = "He came. She left.\n";
    for (const std::string output : {"same.txt", "SAME.TXT", "./same.txt", "sub/../same.txt", "hard.txt",
                                     "soft.txt", "SOFT.TXT"}) {
        SCOPED_TRACE(output);
        Scratch dir;
        dir.write("fennik.ctl", "\\unit_break_characters .\n");
        dir.write("m.ekm", PLAIN_MODEL);
        dir.write("same.txt", text);
        mkdir(dir.file("sub").c_str(), 0755);
        ASSERT_EQ(link(dir.file("same.txt").c_str(), dir.file("hard.txt").c_str()), 0);
        ASSERT_EQ(symlink("same.txt", dir.file("soft.txt").c_str()), 0);
        RunResult r = run_program("fennik", {"-m", "m", "same.txt", output}, in(dir, "y\ny\n"));
        EXPECT_EQ(r.status, 2503 & 0xFF) << r.err;
        EXPECT_NE(r.err.find("Input and output are the same file: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Overwrite it?"), std::string::npos) << r.err;
        EXPECT_EQ(dir.read("same.txt"), text);
    }
    // Another file of another case is another file.
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", PLAIN_MODEL);
    dir.write("same.txt", text);
    dir.write("SAME.TXT", "old\n");
    RunResult r = run_program("fennik", {"-m", "m", "same.txt", "SAME.TXT"}, in(dir, "y\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("same.txt"), text);
    EXPECT_EQ(dir.read("SAME.TXT").substr(0, 10), "\\ekm M.EKM");
}

// Text piped into sarvel where it asks for a file name: the first line is
// refused, and that ends the run.
TEST(UserFiles, PipedTextEndsAPromptAtTheFirstRefusedAnswer) {
    Scratch dir;
    const std::string text = read_file(EXAMPLES + "fennik/rotokas.txt");
    ASSERT_GT(count(text, "\n"), 100u);
    RunResult r = run_program("sarvel", {"-"}, in(dir, text));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "Can't access"), 1u) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("Enter name of text file: \nCan't access APOKA IRA KAAROI AIOA-IA REOREOPAORO.\n"),
              std::string::npos)
        << r.err.substr(0, 400);
    // The end of the input ends the prompt with its own message too.
    RunResult ended = run_program("sarvel", {"story"}, in(dir));
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err.substr(ended.err.find("Enter")),
              "Enter name of text file: [STORY.EKX] \nCan't access STORY.EKX\n");
}

// nklex.ekl and NKLEX.EKL side by side: each spelling finds its own file
// first (as typed, then upper case, then any case); messages and new files
// keep the upper-case name.
TEST(UserFiles, ANameFindsTheFileSpelledSoFirst) {
    Scratch dir;
    build(dir, "A.EKL", 10, {"lower"}, {{"lower", "apa", {"father"}}});
    build(dir, "B.EKL", 10, {"upper"}, {{"upper", "apa", {"dad"}}});
    ASSERT_EQ(std::rename(dir.file("A.EKL").c_str(), dir.file("nklex.ekl").c_str()), 0);
    ASSERT_EQ(std::rename(dir.file("B.EKL").c_str(), dir.file("NKLEX.EKL").c_str()), 0);
    build(dir, "C.EKL", 10, {"only"}, {});
    ASSERT_EQ(std::rename(dir.file("C.EKL").c_str(), dir.file("solo.ekl").c_str()), 0);
    struct Case {
        std::string name;
        const char* mapping;  // the mapping of the file found
    } cases[] = {
        {"nklex.ekl", "lower"}, {"nklex", "lower"}, {"./nklex.ekl", "lower"}, {dir.file("nklex.ekl"), "lower"},
        {"NKLEX.EKL", "upper"}, {"NKLEX", "upper"}, {"Nklex.ekl", "upper"},  {"SOLO", "only"},
    };
    for (const Case& c : cases) {
        RunResult r = run_program("ambrel", {c.name}, in(dir));
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_NE(r.out.find(std::string(" ") + c.mapping + "\n"), std::string::npos) << c.name << r.out;
    }
    RunResult shown = run_program("ambrel", {"nklex"}, in(dir));
    EXPECT_NE(shown.out.find("Mappings in NKLEX.EKL\n"), std::string::npos) << shown.out;

    // A change goes into the file named: dromin imports into nklex.ekl, and
    // pontak exports it into a new file of the upper-case name.
    dir.write("in.sfl", "\\type glossary\r\n\\atmc yes\r\n\r\n"
                        "\\mppg name lower from lx to ge\r\n\r\n\\lx kaa\r\n\\ge gag\r\n");
    dir.write("nk.ctl", convert_ctl({{"lower", "nklex"}}));
    RunResult imported = run_program("dromin", {"-f", "nk", "in.sfl"}, in(dir));
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(contents(dir, "nklex.ekl")["lower"].count("kaa"), 1u);
    EXPECT_EQ(contents(dir, "NKLEX.EKL")["upper"].count("kaa"), 0u);
    RunResult exported = run_program("pontak", {"-f", "nk", "new.sfl"}, in(dir));
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_TRUE(dir.exists("NEW.SFL"));
    EXPECT_NE(dir.read("NEW.SFL").find("\\ge father"), std::string::npos);
}
