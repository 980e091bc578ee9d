// ambrel end to end: the listing byte for byte, its options, the usage
// errors, the question for a missing file and the reports for files that are
// not EKL files.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::Scratch;

namespace {

const std::string BANNER = "\nambrel version 1.1\nMarch 1988\n\n";
const std::string USAGE = "Usage: ambrel  [ -l ]  [ -m ]  [ ekl-name ]\n\n";

struct Pair {
    std::string mapping, base, annotation;
    int aged;
};

// Builds an EKL file in dir with the engine: the mappings in the order
// given, then the pairs.
void build(const Scratch& dir, const std::string& name, unsigned size_k,
           const std::vector<std::string>& mappings, const std::vector<Pair>& pairs) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    BGcreate(name, size_k * 1024u);
    int m = BGopen(name, "r+");
    for (const auto& mapping : mappings) BGcreat_m(m, mapping);
    for (const auto& p : pairs) BGadd_pair(m, BGmapnum(m, p.mapping), p.base, p.annotation, 0, p.aged);
    BGclose(m);
}

// gloss is constrained by PS, which "Sets" defines; english by Undefined,
// which it does not.  "Sets" comes second, so the numbers must not skip.
void build_lexicon(const Scratch& dir) {
    build(dir, "LEX.EKL", 5, {"gloss", "Sets", "ps", "english"},
          {{"gloss", "!sEtS!", "PS", 1},
           {"english", "!sEtS!", "Undefined", 1},
           {"Sets", "PS", "n", 0},
           {"Sets", "PS", "v", 0}});
}

RunOptions in(const Scratch& dir) { return testing_support::in_directory(dir.path()); }

const std::string LEXICON_LISTING =
    "Mappings in LEX.EKL\n"
    "  1 gloss  (range set PS)\n"
    "  2 ps\n"
    "  3 english  (range set Undefined)\n"
    "\n"
    "Range sets in LEX.EKL\n"
    "  PS\n"
    "  Undefined\n"
    "\n";

TEST(Ambrel, ListsMappingsSetsAndFullness) {
    Scratch dir;
    build_lexicon(dir);
    // The name is completed with the extension and upper-cased.
    auto r = run_program("ambrel", {"lex"}, in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER);
    // 5K: N = 7 home blocks of 508 bytes; 24 string bytes and 4 entries of 4.
    EXPECT_EQ(r.out, LEXICON_LISTING + "File is 1% full.\n");
}

TEST(Ambrel, NamesOnlyOverridesLong) {
    Scratch dir;
    build_lexicon(dir);
    for (std::vector<std::string> args : {std::vector<std::string>{"-m", "lex"},
                                          {"-M", "LEX.EKL"},
                                          {"-lm", "lex"},
                                          {"-L", "-m", "lex"}}) {
        auto r = run_program("ambrel", args, in(dir));
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "gloss\nps\nenglish\n") << args[0];
        EXPECT_EQ(r.err, BANNER) << args[0];
    }
}

TEST(Ambrel, LongPrintsStatisticsInsteadOfFullness) {
    Scratch dir;
    build(dir, "ONLY.EKL", 5, {"Sets"}, {});
    auto r = run_program("ambrel", {"-l", "only"}, in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Mappings in ONLY.EKL\n"
              "\n"
              "No range sets in ONLY.EKL\n"
              "\n"
              "SIZE of EKL file       :   5120 bytes  (10 blocks)\n\n"
              "REGULAR DATA BLOCKS:\n"
              "    Number of blocks   :     7\n"
              "    Number overflowed  :     0\n"
              "    Capacity           :     0% full\n"
              "    Number of strings  :     0\n"
              "    Fullest block has  :     4 bytes\n\n"
              "ALL DATA BLOCKS:\n"
              "    Number of blocks   :     9\n"
              "    Number overflowed  :     0\n"
              "    Capacity           :     0% full\n"
              "    Number of strings  :     1\n"
              "    Fullest block has  :     4 bytes\n\n");

    auto plain = run_program("ambrel", {"only"}, in(dir));
    EXPECT_EQ(plain.out,
              "Mappings in ONLY.EKL\n\nNo range sets in ONLY.EKL\n\nFile is 0% full.\n");
}

TEST(Ambrel, SetsDefinedOnlyInSetsAreListedToo) {
    // A set with members but no mapping that names it, and an aged
    // "!sEtS!" record, which still counts.
    Scratch dir;
    build(dir, "S.EKL", 30, {"Sets", "gloss"},
          {{"Sets", "Colour", "red", 1}, {"gloss", "!sEtS!", "Colour", 1}});
    auto r = run_program("ambrel", {"s"}, in(dir));
    EXPECT_EQ(r.out,
              "Mappings in S.EKL\n"
              "  1 gloss  (range set Colour)\n"
              "\n"
              "Range sets in S.EKL\n"
              "  Colour\n"
              "\n"
              "File is 0% full.\n");
}

// A lister only reads: a damaged block is repaired for the run, and the
// file stays as it was.
TEST(Ambrel, RepairsABlockForTheRunAndLeavesTheFileAlone) {
    Scratch dir;
    build(dir, "R.EKL", 5, {"Sets"}, {});
    std::string file = dir.read("R.EKL");
    file[512 + 2] = static_cast<char>(600 & 0xFF);  // block 1: 600 string bytes
    file[512 + 3] = static_cast<char>(600 >> 8);
    dir.write("R.EKL", file);
    auto r = run_program("ambrel", {"r"}, in(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, BANNER + "Warning: Data error in R.EKL (EKL file) corrected.\n");
    EXPECT_EQ(r.out, "Mappings in R.EKL\n\nNo range sets in R.EKL\n\nFile is 0% full.\n");
    EXPECT_EQ(r.files["R.EKL"], file);
}

// A read-only file lists as any other, for root and for an ordinary user.
TEST(Ambrel, ListsAReadOnlyFile) {
    Scratch dir;
    build_lexicon(dir);
    ASSERT_EQ(chmod(dir.file("LEX.EKL").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (int uid : {-1, testing_support::NOBODY}) {
        if (uid >= 0 && geteuid() != 0) continue;  // only root may become another user
        RunOptions o = in(dir);
        o.uid = uid;
        auto r = run_program("ambrel", {"lex"}, o);
        EXPECT_EQ(r.status, 0) << uid << r.err;
        EXPECT_EQ(r.out, LEXICON_LISTING + "File is 1% full.\n") << uid;
    }
}

TEST(Ambrel, UsageErrors) {
    Scratch dir;
    build_lexicon(dir);
    for (std::vector<std::string> args : {std::vector<std::string>{"-x"},
                                          {"-lq", "lex"},
                                          {"lex", "-l"},
                                          {"lex", "other"}}) {
        auto r = run_program("ambrel", args, in(dir));
        EXPECT_EQ(r.status, 2402 % 256) << args[0];
        EXPECT_EQ(r.err, USAGE) << args[0];  // before the banner
        EXPECT_EQ(r.out, "") << args[0];
    }
}

TEST(Ambrel, AsksForTheFileWhenNoneIsGiven) {
    Scratch dir;
    build_lexicon(dir);
    RunOptions o;
    o.directory = dir.path();
    o.stdin_data = "lex\n";
    auto r = run_program("ambrel", {}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Enter name of EKL file: [xxxxx.ekl] \n");
    EXPECT_EQ(r.out, LEXICON_LISTING + "File is 1% full.\n");
    // From a pipe the first name refused ends the run: the names after it
    // were meant for other questions.
    o.stdin_data = "missing\nlex\n";
    auto refused = run_program("ambrel", {}, o);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, BANNER + "Enter name of EKL file: [xxxxx.ekl] \nCan't access MISSING.EKL\n");
    EXPECT_EQ(refused.out, "");

    // The default name is used as it stands when the file is there.
    dir.write("xxxxx.ekl", dir.read("LEX.EKL"));
    auto d = run_program("ambrel", {"-l"}, in(dir));
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out.substr(0, 30), "Mappings in xxxxx.ekl\n  1 glos");
}

TEST(Ambrel, GivesUpAtTheEndOfInput) {
    Scratch dir;
    auto r = run_program("ambrel", {"none"}, in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, BANNER +
                         "Enter name of EKL file: [NONE.EKL] \nCan't access NONE.EKL\n");
}

TEST(Ambrel, RefusesFilesThatAreNotEklFiles) {
    struct Case {
        std::string content, message;
        int code;
    };
    const std::vector<Case> cases = {
        {std::string(511, 'x'), "Invalid EKL file: BAD.EKL\n", 405},
        {std::string(1024, 'x'), "Invalid EKL file: BAD.EKL\n", 305},
    };
    for (const auto& c : cases) {
        Scratch dir;
        dir.write("bad.ekl", c.content);
        auto r = run_program("ambrel", {"bad"}, in(dir));
        EXPECT_EQ(r.status, c.code % 256);
        // A block 0 with impossible lengths is repaired (and reported) first.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
