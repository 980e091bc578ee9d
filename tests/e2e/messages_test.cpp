// Runs that end or warn without a person to answer, or on files that are
// not what their names promise: each message names the file and what is
// wrong with it, and the status is the report's.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::in_directory;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

const std::string SARVEL_BANNER = "\nsarvel... version 0.1\nJune 1988\n";
const std::string FENNIK_BANNER = "\nfennik... version 1.1a\nApril 1988\n";

RunOptions closed_input(const Scratch& dir) {
    RunOptions o = in_directory(dir.path());
    o.close_stdin = true;
    return o;
}

// The text names a model that is nowhere: with nobody to put in another
// disk, the run ends saying which model of which text it missed.
TEST(Messages, ModelNamedByTheTextIsMissing) {
    Scratch dir;
    dir.write("orphan.ekx", "\\ekm nomodel\n\n\\ref 1\n\\tx a b\n");
    RunResult r = run_program("sarvel", {"orphan"}, closed_input(dir));
    EXPECT_EQ(r.err, SARVEL_BANNER +
                         "Can't find NOMODEL.EKM.  Insert correct disk.  Retry access? [Y]\n"
                         "No answer: can't find NOMODEL.EKM (text model named in ORPHAN.EKX)\n");
    EXPECT_EQ(r.status, 3602 % 256);
    // A person who says no knows why: the report stays empty.
    RunResult no = run_program("sarvel", {"orphan"}, in_directory(dir.path(), "n\n"));
    EXPECT_EQ(no.err, SARVEL_BANNER + "Can't find NOMODEL.EKM.  Insert correct disk.  Retry access? [Y]\n\n");
    EXPECT_EQ(no.status, 3602 % 256);
}

// fennik without a model to use asks for one and offers nothing: there is
// no name to offer.
TEST(Messages, FennikWithoutAModelOffersNoName) {
    Scratch dir;
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("in.txt", "A. B.\n");
    RunResult r = run_program("fennik", {"in.txt", "out"}, closed_input(dir));
    EXPECT_EQ(r.err, FENNIK_BANNER + "Enter name of text model file: \nNo answer: end of input\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("OUT.EKX"));
}

// A model cut short leaves fields without a mapping name, an EKL file or
// even a marker; the lines about their mappings say which field of which
// model names none, and the check of the text goes on.
TEST(Messages, ModelCutShortNamesTheFieldsItLeavesEmpty) {
    const std::string head = "\\reference marker ref\n\\text_field marker tx\n";
    struct Case {
        const char* what;
        std::string aligning;  // the last line of the model, as it was cut
        std::string mapping_lines;
    };
    const std::vector<Case> cases = {
        {"after the marker", "\\aligning marker ge from tx mapp",
         "Mapping (none named for \\ge) not found in EKL file: none named for \\ge in CUT.EKM\n"
         "Mapping (none named for \\ge in CUT.EKM) not found in EKL file\n"},
        {"after the mapping name", "\\aligning marker ge from tx mapping_name gloss ekl_f",
         "Mapping (gloss) not found in EKL file: none named for \\ge in CUT.EKM\n"
         "Mapping (gloss) not found in EKL file\n"},
        {"before the marker", "\\aligning mar",
         "Mapping (none named for aligning field 1) not found in EKL file: none named for aligning field 1 in "
         "CUT.EKM\n"
         "Mapping (none named for aligning field 1 in CUT.EKM) not found in EKL file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        dir.write("cut.ekm", head + c.aligning);
        dir.write("cut.ekx", "\\ekm cut\n\n\\tx x\n");
        RunResult r = run_program("sarvel", {"cut"}, closed_input(dir));
        const std::size_t errors_end = r.err.find("\n\n", SARVEL_BANNER.size());
        ASSERT_NE(errors_end, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(errors_end + 2),
                  c.mapping_lines + "Reference field missing: line 3 in CUT.EKX (EKX file)\n");
        EXPECT_EQ(r.err.find("Internal error"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
    }
}

// Bytes that are no EKL file are refused as they are: no notice that a
// block of them was corrected comes first, and nothing is written.
TEST(Messages, GarbageEklFileIsRefusedWithoutARepair) {
    std::mt19937 random(25);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    garbage[0] = '\xff';  // block 0's lengths add up to more than a block
    garbage[1] = '\x0f';
    const std::string model = "\\reference marker ref\n\\text_field marker tx\n"
                              "\\aligning marker ge from tx mapping_name gloss ekl_file lex\n";
    const std::map<std::string, std::string> files = {
        {"LEX.EKL", garbage},
        {"story.ekm", model},
        {"story.ekx", "\\ekm story\n\n\\ref 1\n\\tx a\n"},
        {"convert.ctl", "\\convert mapping_name gloss ekl_file lex\n"},
        {"w.sfl", "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n\\lx a\n\\ge b\n"},
    };
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    for (const Case& c : std::vector<Case>{{"sarvel", {"story"}}, {"dromin", {"w"}}, {"ambrel", {"lex"}}}) {
        SCOPED_TRACE(c.program);
        RunOptions o;
        o.close_stdin = true;
        o.files = files;
        RunResult r = run_program(c.program, c.args, o);
        EXPECT_EQ(r.err.find("Data error"), std::string::npos) << r.err;
        const std::string last = "Invalid EKL file: LEX.EKL\n";
        ASSERT_GE(r.err.size(), last.size());
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
        EXPECT_EQ(r.status, 305 % 256);
        EXPECT_EQ(r.files.at("LEX.EKL"), garbage);
    }
}

// The new text is written beside the old one, which keeps its space until
// the new one takes its name: the warning counts both.
TEST(Messages, FennikCountsTheOldTextInTheSpaceItNeeds) {
    Scratch dir;
    testing_support::SmallFileSystem small(dir.file("small"), "1m");
    if (!small.mounted()) GTEST_SKIP() << "this case needs a small file system: " << small.reason();
    std::string text;
    while (text.size() < 400 * 1024) text += "Apoka ira kaaroi aioa-ia reoreopaoro. Ovusi vao reo.\n";
    dir.write("fennik.ctl", "\\unit_break_characters .\n");
    dir.write("m.ekm", "\\reference marker ref\n\\text_field marker tx\n");
    dir.write("in.txt", text);
    dir.write("short.txt", "Apoka ira. Ovusi vao.\n");
    // The glossed text of an earlier run leaves about 324K free: less than
    // the new text needs, though more than it needs beyond the old text.
    const std::string old_text(700 * 1024, 'g');
    dir.write("small/OUT.EKX", old_text);
    RunResult r = run_program("fennik", {"-m", "m", "in.txt", "small/out"}, in_directory(dir.path(), "y\n"));
    EXPECT_NE(r.err.find("Overwrite it? [Y]\nYou might run out of disk space ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes remaining)\nExit now? [Y]\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 3608 % 256);
    EXPECT_EQ(dir.read("small/OUT.EKX"), old_text);
    // A text that fits beside the old one goes without a warning.
    RunResult fits = run_program("fennik", {"-m", "m", "short.txt", "small/out"}, in_directory(dir.path(), "y\n"));
    EXPECT_EQ(fits.err.find("disk space"), std::string::npos) << fits.err;
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(dir.read("small/OUT.EKX").find("\\tx Apoka ira."), std::string::npos);
}

// pontak writes its SFL file beside the old one too.
TEST(Messages, PontakCountsTheOldFileInTheSpaceItNeeds) {
    Scratch dir;
    testing_support::SmallFileSystem small(dir.file("small"), "1m");
    if (!small.mounted()) GTEST_SKIP() << "this case needs a small file system: " << small.reason();
    // The export is estimated at the EKL file's 400K; about 324K are free
    // beside the old export.
    dir.write("generate.ctl", "\\generate ekl_file lex size 400 mapping_name gloss\n");
    ASSERT_EQ(run_program("brastol", {}, in_directory(dir.path())).status, 0);
    dir.write("convert.ctl", "\\convert mapping_name gloss ekl_file lex\n");
    const std::string old_export(700 * 1024, 'g');
    dir.write("small/OUT.SFL", old_export);
    RunResult r = run_program("pontak", {"small/out"}, in_directory(dir.path(), "y\n"));
    EXPECT_NE(r.err.find("You might run out of disk space ("), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 3608 % 256) << r.err;
    EXPECT_TRUE(dir.read("small/OUT.SFL") == old_export) << "the old export was replaced";
}

}  // namespace
