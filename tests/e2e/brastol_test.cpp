// brastol end to end: files and mappings generated from generate.ctl, the
// sizes, a second run that changes nothing, every error of the control file
// reported in one run, existing mappings and their sets, and usage errors.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

// Expected at the start of stderr in every run compared in full below except the usage errors,
// which print the usage line alone. The comparisons are exact, so a changed word, blank line or
// order of messages fails them.
const std::string BANNER = "\nbrastol version 1.1\nMarch 1988\n";
const std::string DONE = "\nDone.\n";

// An empty control string writes no control file, so a generate.ctl left in the directory by an
// earlier call is used again, and in a fresh directory there is none. Runs that need an answer on
// stdin cannot use this helper, because it closes stdin.
RunResult brastol(const Scratch& dir, const std::string& control,
                  const std::vector<std::string>& args = {}) {
    if (!control.empty()) dir.write("generate.ctl", control);
    RunOptions o;
    o.directory = dir.path();
    o.close_stdin = true;
    return run_program("brastol", args, o);
}

// Reads four bytes, lowest first: 2F 00 00 00 gives 47. The cast through unsigned char keeps a
// byte of 0x80 or more from being sign-extended over the higher bytes where char is signed. The
// caller must know that at + 3 lies inside the file, as nothing is checked here.
std::uint32_t word32(const std::string& file, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// What the engine reads back from a generated file.
struct Mapping {
    std::string name;
    std::string set;        // range set, aged pairs included
    bool set_aged = false;  // the "!sEtS!" pair is invisible without aged pairs
};
// Opens the file with the engine inside the test process, after the program has exited, so the
// result shows what reached the disk. Mappings come back in the order the engine lists them, and
// the tests rely on that order when they index the result.
std::vector<Mapping> read_back(const Scratch& dir, const std::string& file) {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int m = BGopen(file, "r+");
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, m);
    std::vector<Mapping> out;
    BLrewind(names);
    // The list is walked from its start until BLstr gives a null pointer.
    for (const char* n = BLstr(names); n; n = BLstr(names)) {
        Mapping mp;
        mp.name = n;
        int number = BGmapnum(m, n);
        mp.set = BGfirst_annotation(m, number, BG_SETS_BASE);
        BL* fresh = BLnew(100);
        // The first lookup sees aged pairs and this one does not, so a set found by the first and
        // missed here must be aged. A mapping without a set skips the second lookup and stays
        // false; otherwise its null result would pass for an aged pair.
        mp.set_aged = !mp.set.empty() && BGglosses(fresh, m, number, BG_SETS_BASE, 0) == nullptr;
        BLdel(fresh);
        out.push_back(mp);
    }
    BLdel(names);
    BGclose(m);
    return out;
}

TEST(Brastol, CreatesAFileWithSetsAndASecondRunChangesNothing) {
    Scratch dir;
    auto r = brastol(dir, "\\generate ekl_file test\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Creating TEST.EKL\n" + DONE);
    // Checked before the subscript below, which would insert an empty string for a missing name
    // and hide the real cause.
    ASSERT_TRUE(r.files.count("TEST.EKL")) << r.err;
    const std::string file = r.files["TEST.EKL"];
    // No size was given, so this pins the default of 30 * 1024 bytes. It is an assertion because
    // the reads near offset 508 need a file that long.
    ASSERT_EQ(file.size(), 30720u);
    // Block 0: the signature, the name "Sets", N = 47 and OV = 12.
    EXPECT_EQ(file.substr(0, 9), std::string("\x08\x00\x05\x00Sets\x00", 9));
    EXPECT_EQ(word32(file, 508), 47u);
    EXPECT_EQ(word32(file, 504), 12u);
    // Everything after the first 512 bytes must be zero in a new file.
    EXPECT_EQ(file.find_first_not_of('\0', 512), std::string::npos);

    // The empty control string leaves generate.ctl from the first run in place, so the same
    // request now meets an existing file: no "Creating" line, and the bytes stay equal.
    auto again = brastol(dir, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, BANNER + DONE);
    EXPECT_EQ(again.files["TEST.EKL"], file);
}

TEST(Brastol, SizesFrom5To1023K) {
    struct Case {
        std::string size;
        std::uint32_t bytes;  // 0: refused
    };
    // Both ends of the accepted range and the values just outside them: 5 and 1023 are created, 4
    // and 1024 refused, and a negative number is refused like any other.
    const std::vector<Case> cases = {{"5", 5120}, {"30", 30720}, {"1023", 1023u * 1024},
                                     {"4", 0},    {"1024", 0},   {"-5", 0}};
    for (const auto& c : cases) {
        Scratch dir;
        auto r = brastol(dir, "\\generate ekl_file sized size " + c.size + "\n");
        if (c.bytes) {
            EXPECT_EQ(r.status, 0) << c.size << r.err;
            EXPECT_EQ(r.files["SIZED.EKL"].size(), c.bytes) << c.size;
        } else {
            EXPECT_EQ(r.status, 108) << c.size;
            EXPECT_EQ(r.err, BANNER + "Size out of range: " + c.size +
                                 " in generate.ctl (control file)\n"
                                 "There was 1 Error in \"generate.ctl\" file. Bye.\n");
            EXPECT_FALSE(r.files.count("SIZED.EKL")) << c.size;
        }
    }
}

TEST(Brastol, CreatesMappingsWithTheirSets) {
    Scratch dir;
    // Three lines name the same file, in different letter case for the keywords, yet it is created
    // once, with the size from the first line: 5 * 1024 = 5120 bytes.
    auto r = brastol(dir,
                     "\\generate ekl_file lex mapping_name gloss set PS size 5\n"
                     "\\# blank and comment lines do not break the run\n"
                     "\n"
                     "\\generate EKL_File lex Mapping_Names english\n"
                     "\\generate ekl_file lex mapping_name ps set Other set PS\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER + "Creating LEX.EKL\n" + DONE);
    EXPECT_EQ(r.files["LEX.EKL"].size(), 5120u);
    auto maps = read_back(dir, "LEX.EKL");
    // The three mappings asked for, plus "Sets", which comes first.
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_EQ(maps[0].name, "Sets");
    EXPECT_EQ(maps[1].name, "gloss");
    EXPECT_EQ(maps[1].set, "PS");
    EXPECT_TRUE(maps[1].set_aged);
    EXPECT_EQ(maps[2].name, "english");
    EXPECT_EQ(maps[2].set, "");
    EXPECT_EQ(maps[3].name, "ps");
    EXPECT_EQ(maps[3].set, "PS");  // the last value of a repeated keyword
}

TEST(Brastol, ExistingMappingsKeepTheirSets) {
    Scratch dir;
    ASSERT_EQ(brastol(dir, "\\generate ekl_file lex mapping_name gloss set PS\n"
                           "\\generate ekl_file lex mapping_name plain\n")
                  .status,
              0);
    const std::string before = testing_support::read_file(dir.file("LEX.EKL"));
    // Three requests against existing mappings: a different set, the same set, and a set for a
    // mapping that has none. Only the first draws the "Cannot redefine" line, which quotes the set
    // already stored (PS), not the one asked for (POS). None counts as an error, so the status
    // stays 0.
    auto r = brastol(dir,
                     "\\generate ekl_file lex mapping_name gloss set POS\n"
                     "\\generate ekl_file lex mapping_name gloss set PS\n"
                     "\\generate ekl_file lex mapping_name plain set POS\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER +
                         "Mapping (gloss) already exists in LEX.EKL\n"
                         "Cannot redefine the set (PS) for the gloss mapping in LEX.EKL file.\n"
                         "Mapping (gloss) already exists in LEX.EKL\n"
                         "Mapping (plain) already exists in LEX.EKL\n" +
                         DONE);
    EXPECT_EQ(r.files["LEX.EKL"], before);
}

TEST(Brastol, ReportsEveryControlFileErrorInOneRun) {
    Scratch dir;
    // Four of the five lines hold one error each. The unknown keyword in the first does not spoil
    // the rest of that line, so FIRST.EKL still gets its mapping. In the fourth, the backslash
    // before the space keeps "two words" together as one value, which is then refused for the
    // space.
    auto r = brastol(dir,
                     "\\generate ekl_file first colour red mapping_name gloss\n"
                     "\\generate mapping_name orphan\n"
                     "\\generate ekl_file big size 2000\n"
                     "\\generate ekl_file second mapping_name two\\ words\n"
                     "\\generate ekl_file third set\n");
    EXPECT_EQ(r.status, 108);
    EXPECT_EQ(r.err, BANNER +
                         "Unrecognized keyword \"colour\" in generate.ctl (control file)\n"
                         "Creating FIRST.EKL\n"
                         "Malformed \\generate field - missing \"ekl_file\" in generate.ctl (control file)\n"
                         "Size out of range: 2000 in generate.ctl (control file)\n"
                         "File, mapping, or set name contains a space or tab in generate.ctl (control file)\n"
                         "Creating THIRD.EKL\n"
                         "There were 4 Errors in \"generate.ctl\" file. Bye.\n");
    // The usable values were generated, the others not.
    EXPECT_TRUE(r.files.count("FIRST.EKL"));
    EXPECT_TRUE(r.files.count("THIRD.EKL"));  // a keyword without a value is ignored
    EXPECT_FALSE(r.files.count("BIG.EKL"));
    EXPECT_FALSE(r.files.count("SECOND.EKL"));
    auto maps = read_back(dir, "FIRST.EKL");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].name, "gloss");
}

TEST(Brastol, ControlFileNameAndMissingField) {
    Scratch dir;
    dir.write("other.ctl", "\\generate ekl_file viaf\n");
    // The option is accepted in upper case as well as in the lower case that the usage line shows.
    auto f = brastol(dir, "", {"-F", "other.ctl"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_TRUE(f.files.count("VIAF.EKL"));

    // A missing control file is asked for.
    RunOptions o;
    o.directory = dir.path();
    // The answer has no extension, yet other.ctl is found. VIAF.EKL exists from the run above, so
    // no "Creating" line is expected.
    o.stdin_data = "other\n";
    auto asked = run_program("brastol", {}, o);
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.err, BANNER + "Enter name of control file: [generate.ctl] \n" + DONE);

    // A control file without the field.
    auto none = brastol(dir, "\\other value\n");
    EXPECT_EQ(none.status, 108);
    EXPECT_EQ(none.err, BANNER +
                            "Value missing for \\generate field in generate.ctl (control file)\n"
                            "There was 1 Error in \"generate.ctl\" file. Bye.\n");
}

TEST(Brastol, ReadOnlyFileEndsTheRun) {
    Scratch dir;
    ASSERT_EQ(brastol(dir, "\\generate ekl_file ro\n").status, 0);
    ASSERT_EQ(chmod(dir.file("RO.EKL").c_str(), 0444), 0);
    auto r = brastol(dir, "\\generate ekl_file ro mapping_name gloss\n");
    // An exit status keeps only the low eight bits: 3606 % 256 = 22.
    EXPECT_EQ(r.status, 3606 % 256);
    EXPECT_EQ(r.err, BANNER + "File is read-only: RO.EKL\n");
}

TEST(Brastol, WarningsAloneLetTheUserChoose) {
    // A "\generate" line after another field is ignored with a warning.
    Scratch dir;
    dir.write("generate.ctl", "\\generate ekl_file a\n\\other x\n\\generate ekl_file b\n");
    const std::string warned =
        BANNER + "Warning: Field (\\generate) recurs in generate.ctl (control file)\n";
    RunOptions o;
    o.directory = dir.path();
    o.close_stdin = true;
    // With stdin closed there is no answer, so the default Y ends the run with 110. A.EKL was
    // already created before the question.
    auto stop = run_program("brastol", {}, o);
    EXPECT_EQ(stop.status, 110);
    EXPECT_EQ(stop.err, warned + "Creating A.EKL\nThere was 1 control file warning.\nExit now? [Y]\n");
    EXPECT_FALSE(stop.files.count("B.EKL"));

    o.close_stdin = false;
    o.stdin_data = "n\n";
    auto go_on = run_program("brastol", {}, o);
    EXPECT_EQ(go_on.status, 0);
    // The "Creating" line is gone because the first run left A.EKL behind, so the order of the two
    // runs matters.
    EXPECT_EQ(go_on.err, warned + "There was 1 control file warning.\nExit now? [Y]\n" + DONE);
}

TEST(Brastol, AFatalErrorStillClosesTheFile) {
    // 14 mappings and no "Sets": brastol adds "Sets" as the 15th name, then
    // the directory has no room for the mapping asked for.
    Scratch dir;
    {
        InDirectory in(dir.path());
        BIinit();
        BGinit();
        BGcreate("FULL.EKL", 5 * 1024);
        int m = BGopen("FULL.EKL", "r+");
        for (int i = 1; i <= 14; ++i) BGcreat_m(m, "map" + std::to_string(i));
        BGclose(m);
    }
    auto r = brastol(dir, "\\generate ekl_file full mapping_name extra\n");
    EXPECT_EQ(r.status, 301 % 256);
    EXPECT_EQ(r.err, BANNER + "Directory full in FULL.EKL: Can't add \"extra\" mapping.\n");
    auto maps = read_back(dir, "FULL.EKL");
    // Fifteen names, not fourteen, show that the added "Sets" reached the disk although the run
    // failed, while "extra" did not.
    ASSERT_EQ(maps.size(), 15u);
    EXPECT_EQ(maps[14].name, "Sets");  // written back by the exit clean-up
}

TEST(Brastol, UsageErrors) {
    // The first element spells out its type because the loop's list type is deduced from it; the
    // bare braces after it have no type of their own.
    for (std::vector<std::string> args : {std::vector<std::string>{"-x"},
                                          {"-f"},
                                          {"generate.ctl"},
                                          {"-f", "a.ctl", "extra"}}) {
        Scratch dir;
        // The control file is a valid one, so TEST.EKL would appear if the arguments were not
        // refused before it was acted on.
        auto r = brastol(dir, "\\generate ekl_file test\n", args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Usage: brastol  [ -f control-file ]\n") << args[0];
        EXPECT_FALSE(r.files.count("TEST.EKL"));
    }
}

}  // namespace
