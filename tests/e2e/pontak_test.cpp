// pontak end to end: what it writes and what dromin reads back from it, the
// merging of sources, the incremental export, the output name, and the
// reports that end it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/pontak_fixture.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using namespace pontak_fixture;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

const std::string BANNER = "\npontak version 1.1\nMarch 1988\n";
const std::string CRLF = "\r\n";

// The lines of an SFL file, without their line ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// ---- round trip ----

const std::string LONG_GLOSS =
    "a gloss long enough to be wrapped over two lines of the file, because it "
    "runs well past the width";

std::vector<std::string> many_glosses(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("meaning" + std::to_string(i));
    return out;
}

// Every case the format must carry: several annotations, automatic records,
// base forms beginning with a blank or a backslash, values that wrap, a
// record in two mappings and a mapping constrained by a range set whose
// members are all in use (a glossary carries only the values it uses).
// `blanks`: values may hold spaces (not with the space as separator);
// `wrap`: values and lists long enough to go over several lines.
void build_lexicon(const Scratch& dir, bool blanks, bool wrap) {
    std::vector<Rec> records = {
        {"gloss", "apa", {"father", "dad"}},
        {"gloss", "\\x", {"backslash"}, 1},
        {"gloss", "many", many_glosses(wrap ? 14 : 5)},
        {"gloss", "solo", {"single"}, 1},
        {"pos", "!sEtS!", {"POS"}},
        {"pos", "apa", {"n"}, 1},
        {"pos", "kaa", {"n", "v"}},
        {"Sets", "POS", {"n", "v"}},
    };
    if (blanks) {
        records.push_back({"gloss", " lead", {"after a blank"}, 1});
        records.push_back({"gloss", "\ttab", {"after a tab"}});
        if (wrap) records.push_back({"gloss", "long", {LONG_GLOSS}});
    }
    build(dir, "LEX.EKL", 20, {"gloss", "pos"}, records);
}

struct RoundTrip {
    const char* name;
    bool dump;
    bool atomic;
    const char* separator;  // the gloss_separator value
    bool wrap;
};

void round_trip(const RoundTrip& c) {
    Scratch dir;
    build_lexicon(dir, c.atomic || std::string(c.separator) != "\\ ", c.wrap);
    std::string more = std::string("\\one_gloss_per_line ") + (c.atomic ? "yes" : "no") + CRLF;
    if (!c.atomic) more += std::string("\\gloss_separator ") + c.separator + CRLF;
    std::vector<std::pair<std::string, std::string>> ctl = {{"gloss", "lex"}, {"pos", "lex"}};
    if (c.dump) ctl.emplace_back("Sets", "lex");
    dir.write("convert.ctl", convert_ctl(ctl, more));

    RunResult r = run_program("pontak", {"out"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sfl = dir.read("OUT.SFL");
    EXPECT_EQ(lines(sfl)[0], c.dump ? "\\type dump" : "\\type glossary");

    RunResult back = import(dir, "OUT.SFL", "NEW.EKL", {"gloss", "pos"});
    ASSERT_EQ(back.status, 0) << back.err << "\n" << sfl;
    EXPECT_EQ(describe(contents(dir, "NEW.EKL")), describe(contents(dir, "LEX.EKL"))) << sfl;
}

class PontakRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PontakRoundTrip, DrominReadsBackEveryRecord) { round_trip(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Layouts, PontakRoundTrip,
    ::testing::Values(RoundTrip{"GlossaryAtomic", false, true, "", true},
                      RoundTrip{"GlossarySemicolon", false, false, ";", false},
                      RoundTrip{"GlossarySpace", false, false, "\\ ", true},
                      RoundTrip{"DumpAtomic", true, true, "", true},
                      RoundTrip{"DumpSemicolon", true, false, ";", false},
                      RoundTrip{"DumpBackslash", true, false, "\\\\", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Joined lists with a separator other than the space that run over several
// lines do not come back as written: the reader joins the lines with a space
// that stays at the start of the next annotation, and a first annotation too
// long to share the line with the marker gets a leading space.  Both come
// from the field layer and the reader, not from this program; enable this
// once they keep such lists intact.
TEST(PontakRoundTripWrapped, JoinedListsThatWrap) {
    round_trip({"GlossaryWrapped", false, false, ";", true});
    round_trip({"DumpWrapped", true, false, ";", true});
}

// An imported mapping keeps the markers of its declaration, so that the
// export speaks the user's markers again; codes a mapping has already are
// left as they are.
TEST(PontakRoundTrip, FieldCodesOfTheImportedFileComeBack) {
    Scratch dir;
    const std::string sfl = "\\type glossary\r\n\\atmc yes\r\n"
                            "\r\n\\mppg name gloss from lx to ge \r\n"
                            "\r\n\\mppg name pos from lx to ps \r\n"
                            "\r\n\\lx kaa\r\n\\ge go\r\n"
                            "\r\n\\lx apa\r\n\\ge father\r\n\\ps n\r\n\\auto \r\n";
    dir.write("in.sfl", sfl);
    build(dir, "OLD.EKL", 20, {"gloss", "pos"},
          {{"gloss", "!fRoM!", {"hw"}}, {"gloss", "!tO!", {"de"}}, {"pos", "apa", {"v"}}});
    ASSERT_EQ(import(dir, "in.sfl", "LEX.EKL", {"gloss", "pos"}).status, 0);
    ASSERT_EQ(import(dir, "in.sfl", "OLD.EKL", {"gloss", "pos"}).status, 0);

    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"pos", "lex"}}));
    RunResult r = run_program("pontak", {"-"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sfl);  // the engine's order happens to be the file's

    dir.write("old.ctl", convert_ctl({{"gloss", "old"}, {"pos", "old"}}));
    RunResult old = run_program("pontak", {"-f", "old", "-"}, in(dir));
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_NE(old.out.find("\\mppg name gloss from hw to de \r\n"), std::string::npos) << old.out;
    EXPECT_NE(old.out.find("\\mppg name pos from hw to ps \r\n"), std::string::npos) << old.out;
}

// A record far larger than any list of the exporter goes out whole, and
// comes back whole, in the atomic and the joined layout.
TEST(PontakRoundTrip, RecordOfAnySizeGoesOutWhole) {
    std::vector<std::string> many;
    for (int i = 0; i < 800; ++i) many.push_back("meaning number " + std::to_string(i) + " of it");
    for (const char* layout : {"yes", "no"}) {
        SCOPED_TRACE(layout);
        Scratch dir;
        build(dir, "LEX.EKL", 120, {"gloss"}, {{"gloss", "big", many}, {"gloss", "small", {"one"}}});
        build(dir, "NEW.EKL", 120, {"gloss"}, {});
        dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}},
                                             std::string("\\one_gloss_per_line ") + layout +
                                                 "\r\n\\gloss_separator ;\r\n"));
        RunResult r = run_program("pontak", {"out"}, in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Too many"), std::string::npos) << r.err;
        ASSERT_EQ(import(dir, "OUT.SFL", "NEW.EKL", {"gloss"}).status, 0);
        Contents back = contents(dir, "NEW.EKL");
        EXPECT_EQ(back["gloss"]["big"].annotations, many);
        EXPECT_EQ(describe(back), describe(contents(dir, "LEX.EKL")));
    }
}

// A word too long for any line cannot be wrapped: the file carries it with
// a break the reader fills with a space, and the user is told which entry.
TEST(Pontak, WarnsOfAValueBrokenWithoutABlank) {
    Scratch dir;
    const std::string word(140, 'w');
    build(dir, "LEX.EKL", 20, {"gloss"}, {{"gloss", "apa", {word}}, {"gloss", "kaa", {"short one"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}}));
    RunResult r = run_program("pontak", {"-"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: A value of apa has no blank to wrap it at; it will read back "
                         "with a blank in it\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count_of(r.err, "Warning: A value"), 1) << r.err;
}

// Standard error to a file or a pipe gathers the progress dashes; a report
// in the middle of the export still comes where it belongs among them.
TEST(Pontak, ProgressDashesAndReportsKeepTheirOrder) {
    Scratch dir;
    std::vector<Rec> records;
    for (int i = 0; i < 100; ++i)
        records.push_back({"gloss", "b" + std::to_string(i), {i == 60 ? std::string(140, 'w') : "g"}});
    build(dir, "LEX.EKL", 40, {"gloss"}, records);
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}}));
    RunResult r = run_program("pontak", {"-"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    // A dash goes before entries 1, 25, 49 ... (counting from 0), the
    // warning right after its entry.
    int at = -1, entry = 0;
    for (const std::string& line : lines(r.out)) {
        if (line.rfind("\\base ", 0) != 0) continue;
        if (line == "\\base b60") at = entry;
        ++entry;
    }
    ASSERT_EQ(entry, 100);
    ASSERT_GE(at, 0);
    std::string before, after;
    for (int i = 0; i < entry; ++i)
        if (i % 24 == 1) (i <= at ? before : after) += '-';
    EXPECT_EQ(r.err, BANNER + "Please wait...\n" + before +
                         "Warning: A value of b60 has no blank to wrap it at; it will read back "
                         "with a blank in it\n" +
                         after + "\a\nDone.\n");
}

// ---- what the file looks like ----

TEST(Pontak, GlossaryWritesEachBaseFormOnceAndDumpOncePerSection) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss", "pos"},
          {{"gloss", "apa", {"father"}}, {"pos", "apa", {"n"}, 1}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"pos", "lex"}}));

    RunResult g = run_program("pontak", {"-"}, in(dir));
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.out, "\\type glossary\r\n\\atmc yes\r\n"
                     "\r\n\\mppg name gloss from base to ann \r\n"
                     "\r\n\\mppg name pos from base to ann2 \r\n"
                     "\r\n\\base apa\r\n\\ann father\r\n\\ann2 n\r\n\\auto \r\n");
    // Every notice goes to the error stream, the file alone to the output.
    EXPECT_EQ(g.err, BANNER + "Please wait...\n-\a\nDone.\n");

    RunResult d = run_program("pontak", {"-D", "-"}, in(dir));
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, "\\type dump\r\n\\atmc yes\r\n"
                     "\r\n\\mppg name gloss from base to ann \r\n"
                     "\r\n\\base apa\r\n\\ann father\r\n"
                     "\r\n\\mppg name pos from base to ann \r\n"
                     "\r\n\\base apa\r\n\\ann n\r\n\\auto \r\n");
}

TEST(Pontak, CodesComeFromTheMappingsAndAreMadeUniqueInAGlossary) {
    Scratch dir;
    // Three mappings to "ge", one to "g9" twice, one whose from-code is a
    // reserved marker and one to a reserved marker.
    build(dir, "LEX.EKL", 20, {"a", "b", "c", "d", "e", "f", "g"},
          {{"a", "!fRoM!", {"lx"}},  {"a", "!tO!", {"ge"}},   {"b", "!fRoM!", {"other"}},
           {"b", "!tO!", {"ge"}},    {"c", "!tO!", {"ge"}},   {"d", "!tO!", {"g9"}},
           {"e", "!tO!", {"g9"}},    {"f", "!tO!", {"mppg"}}, {"g", "!tO!", {"lx"}},
           {"a", "w", {"x"}},        {"e", "w", {"y"}}});
    dir.write("convert.ctl", convert_ctl({{"a", "lex"}, {"b", "lex"}, {"c", "lex"}, {"d", "lex"},
                                          {"e", "lex"}, {"f", "lex"}, {"g", "lex"}}));
    RunResult r = run_program("pontak", {"-"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    std::vector<std::string> decls;
    for (const std::string& line : l)
        if (line.rfind("\\mppg", 0) == 0) decls.push_back(line);
    EXPECT_EQ(decls, (std::vector<std::string>{
                         "\\mppg name a from lx to ge ", "\\mppg name b from lx to ge2 ",
                         "\\mppg name c from lx to ge3 ", "\\mppg name d from lx to g9 ",
                         "\\mppg name e from lx to g: ", "\\mppg name f from lx to mppg2 ",
                         "\\mppg name g from lx to to "}));
    EXPECT_NE(r.out.find("\\lx w\r\n\\ge x\r\n\\g: y\r\n"), std::string::npos) << r.out;

    // A from-code that is a marker of the format becomes "base".
    Scratch dir2;
    build(dir2, "LEX.EKL", 10, {"a"}, {{"a", "!fRoM!", {"type"}}, {"a", "w", {"x"}}});
    dir2.write("convert.ctl", convert_ctl({{"a", "lex"}}));
    RunResult r2 = run_program("pontak", {"-"}, in(dir2));
    EXPECT_NE(r2.out.find("\\mppg name a from base to ann \r\n"), std::string::npos) << r2.out;
}

TEST(Pontak, DumpDeclaresMappingsWithoutEntriesBeforeTheSets) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss", "empty", "pos"},
          {{"gloss", "apa", {"father"}},
           {"pos", "!sEtS!", {"PS"}},
           {"Sets", "PS", {"n", "v"}},
           {"Sets", "Other", {"x"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"empty", "lex"}, {"pos", "lex"}},
                                         "\\one_gloss_per_line no\r\n\\gloss_separator ,\r\n"));
    RunResult r = run_program("pontak", {"-d", "-"}, in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\\type dump\r\n\\atmc no\r\n\\sepr ,\r\n"
                     "\r\n\\mppg name gloss from base to ann \r\n"
                     "\r\n\\base apa\r\n\\ann father\r\n"
                     "\r\n\\mppg name empty from base to ann \r\n"
                     "\r\n\\mppg name pos from base to ann set PS\r\n"
                     "\r\n\\# Set definitions begin here\r\n"
                     "\r\n\\set PS\r\n\\mmbr n,v\r\n");
}

// ---- incremental export ----

TEST(Pontak, IncrementalExportWritesOnlyWhatIsNew) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss", "pos"},
          {{"gloss", "apa", {"father"}}, {"gloss", "kaa", {"gag"}}, {"pos", "apa", {"n"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"pos", "lex"}}));

    RunResult first = run_program("pontak", {"-i", "-"}, in(dir));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(count_of(first.out, "\\base "), 2);
    EXPECT_TRUE(unaged(dir, "LEX.EKL", "gloss", "apa").empty());

    RunResult second = run_program("pontak", {"-i", "-"}, in(dir));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "\\type glossary\r\n\\atmc yes\r\n"
                          "\r\n\\mppg name gloss from base to ann \r\n"
                          "\r\n\\mppg name pos from base to ann2 \r\n");

    // A new pair of a base form whose pairs in an earlier mapping are all
    // carried already still goes out, alone.
    add(dir, "LEX.EKL", {{"pos", "apa", {"v"}}});
    RunResult third = run_program("pontak", {"-i", "-"}, in(dir));
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.out.find("\r\n\\base apa\r\n\\ann2 v\r\n"), std::string::npos) << third.out;
    EXPECT_EQ(count_of(third.out, "\\ann "), 0) << third.out;
    EXPECT_TRUE(unaged(dir, "LEX.EKL", "pos", "apa").empty());
}

TEST(Pontak, IncrementalDumpOfMergedFilesAndSets) {
    Scratch dir;
    build(dir, "A.EKL", 10, {"gloss"}, {{"gloss", "apa", {"father"}}});
    build(dir, "B.EKL", 10, {"gloss"}, {{"gloss", "apa", {"dad"}}, {"Sets", "S", {"x"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "a"}, {"gloss", "b"}, {"Sets", "b"}}));
    RunResult first = run_program("pontak", {"-i", "-"}, in(dir, "y\n"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("\\base apa\r\n\\ann father\r\n\\ann dad\r\n"), std::string::npos);
    EXPECT_NE(first.out.find("\\set S\r\n\\mmbr x\r\n"), std::string::npos);

    add(dir, "B.EKL", {{"gloss", "apa", {"papa"}}});
    RunResult second = run_program("pontak", {"-i", "-"}, in(dir, "y\n"));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("\\base apa\r\n\\ann papa\r\n\r\n"), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("\\set S\r\n\\mmbr \r\n"), std::string::npos) << second.out;
}

// ---- merging ----

TEST(Pontak, MergesOneMappingFromTwoFilesAfterAsking) {
    Scratch dir;
    build(dir, "A.EKL", 10, {"gloss"},
          {{"gloss", "!tO!", {"ge"}}, {"gloss", "apa", {"father"}, 1}, {"gloss", "kaa", {"gag"}, 1}});
    build(dir, "B.EKL", 10, {"gloss"},
          {{"gloss", "!tO!", {"en"}},
           {"gloss", "apa", {"dad"}, 1},
           {"gloss", "kaa", {"gag"}, 1},
           {"gloss", "two", {"x", "y"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "a"}, {"gloss", "b"}}));
    const std::string warning =
        "\n\nWarning: Two or more mappings named 'gloss' reside in different\n"
        "EKL files.  They are about to be merged into one, in the SFL file.\n"
        "This will not affect your EKL files at all.\n"
        "Do you want to proceed? [Y]\n";

    RunResult no = run_program("pontak", {"out"}, in(dir, "n\n"));
    EXPECT_EQ(no.status, 2107 & 0xFF);
    EXPECT_EQ(no.err, BANNER + warning + "\n");
    EXPECT_FALSE(dir.exists("OUT.SFL")) << "a declined export leaves no file";

    RunResult yes = run_program("pontak", {"-"}, in(dir, "y\n"));
    ASSERT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(yes.err.substr(0, BANNER.size() + warning.size()), BANNER + warning);
    // The union of the annotations, under A's codes; automatic only where
    // every source says so and one annotation results.
    EXPECT_NE(yes.out.find("\\base apa\r\n\\ge father\r\n\\ge dad\r\n\r\n"), std::string::npos)
        << yes.out;
    EXPECT_NE(yes.out.find("\\base kaa\r\n\\ge gag\r\n\\auto \r\n"), std::string::npos);
    EXPECT_NE(yes.out.find("\\base two\r\n\\ge x\r\n\\ge y\r\n"), std::string::npos);
    EXPECT_EQ(count_of(yes.out, "\\base kaa"), 1);
}

TEST(Pontak, MappingsWithDifferentSetsCannotBeMerged) {
    Scratch dir;
    build(dir, "A.EKL", 10, {"pos"}, {{"pos", "!sEtS!", {"PS"}}});
    build(dir, "B.EKL", 10, {"pos"}, {});
    dir.write("convert.ctl", convert_ctl({{"pos", "a"}, {"pos", "b"}}));
    RunResult r = run_program("pontak", {"-"}, in(dir));
    EXPECT_EQ(r.status, 2106 & 0xFF);
    EXPECT_EQ(r.err, BANNER + "Sets conflict: Can not merge pos mappings\n");
    EXPECT_EQ(r.out, "");
}

// ---- errors ----

TEST(Pontak, ReportsThatEndTheRun) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss"}, {{"gloss", "apa", {"father"}}});
    struct Case {
        std::vector<std::string> args;
        std::string ctl;
        int status;
        std::string message;
    };
    const std::string usage = "Usage: pontak [-d] [-i] [-f ctrl-file] [sfl-file]\n";
    const std::vector<Case> cases = {
        {{"-x"}, "", 2101, usage},
        {{"out", "more"}, "", 2101, usage},
        {{"-f"}, "", 2101, usage},
        {{"-"}, convert_ctl({{"nothere", "lex"}}), 2105, "Non-existent mapping (nothere) in LEX.EKL\n"},
        {{"-"}, "\\convert mapping_name gloss\r\n", 2103,
         "Malformed \\convert field - missing mapping_name or ekl_file in convert.ctl (control file)\n\n"},
    };
    for (const Case& c : cases) {
        if (!c.ctl.empty()) dir.write("convert.ctl", c.ctl);
        RunResult r = run_program("pontak", c.args, in(dir));
        EXPECT_EQ(r.status, c.status & 0xFF) << r.err;
        const std::string expected = (c.status == 2101 ? "" : BANNER) + c.message;
        EXPECT_EQ(r.err, expected);
    }
}

TEST(Pontak, ControlFileProblemsAreCounted) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss"}, {{"gloss", "apa", {"father"}}});
    dir.write("convert.ctl",
              "\\convert mapping_name gloss ekl_file lex to ge\r\n"
              "\\convert mapping_name gloss ekl_file lex\r\n"
              "\\convert mapping_name gloss ekl_file lex colour red\r\n");
    RunResult r = run_program("pontak", {"-"}, in(dir, "y\n"));
    EXPECT_EQ(r.status, 108) << r.err;
    EXPECT_NE(r.err.find("Warning: Unnecessary \"from\" or \"to\" parameter ignored in convert.ctl"),
              std::string::npos);
    EXPECT_NE(r.err.find("Warning: Mapping (gloss) specified twice in convert.ctl"), std::string::npos);
    EXPECT_NE(r.err.find("Unrecognized keyword \"colour\" in convert.ctl"), std::string::npos);
    EXPECT_NE(r.err.find("There was 1 Error in \"convert.ctl\" file. Bye."), std::string::npos);
}

// The SFL format holds at most 8 range sets: a ninth would make a file that
// the importer refuses, so it is a control-file error here.
TEST(Pontak, NoMoreRangeSetsThanTheImporterReads) {
    for (int sets : {8, 9}) {
        SCOPED_TRACE(sets);
        Scratch dir;
        std::vector<Rec> records;
        for (int i = 0; i < sets; ++i) records.push_back({"Sets", "S" + std::to_string(i), {"x"}});
        build(dir, "LEX.EKL", 10, {"gloss"}, records);
        dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"Sets", "lex"}}));
        RunResult r = run_program("pontak", {"-"}, in(dir, "y\n"));
        if (sets == 8) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 108) << r.err;
        EXPECT_NE(r.err.find("Too many sets"), std::string::npos) << r.err;
    }
}

// A fatal report keeps the user's previous export: the new file is dropped
// whole.  On the standard output the entry begun and the message still come
// out, without the final declarations.
TEST(Pontak, FatalReportKeepsThePreviousFile) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss", "empty"},
          {{"gloss", "apa", {"one;two"}}, {"gloss", "kaa", {"fine"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}, {"empty", "lex"}},
                                         "\\one_gloss_per_line no\r\n\\gloss_separator ;\r\n"));
    const std::string previous = "\\lx precious\r\n\\ge keep me\r\n";
    dir.write("OUT.SFL", previous);
    RunResult r = run_program("pontak", {"-d", "-i", "out"}, in(dir, "y\n"));
    EXPECT_EQ(r.status, 1704 & 0xFF);
    EXPECT_NE(r.err.find("Error: A string contains ';'; Choose another separator.\n"),
              std::string::npos);
    EXPECT_EQ(dir.read("OUT.SFL"), previous);
    // The record that could not be written stays new for the next run.
    EXPECT_EQ(unaged(dir, "LEX.EKL", "gloss", "apa"), std::vector<std::string>{"one;two"});

    RunResult o = run_program("pontak", {"-d", "-"}, in(dir));
    EXPECT_EQ(o.status, 1704 & 0xFF);
    EXPECT_NE(o.out.find("\\# Error: A string contains ';'; Choose another separator.\r\n"),
              std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("name empty"), std::string::npos) << o.out;
}

// ---- output name ----

TEST(Pontak, AsksForTheOutputNameAndBeforeOverwriting) {
    Scratch dir;
    build(dir, "LEX.EKL", 10, {"gloss"}, {{"gloss", "apa", {"father"}}});
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}}));
    RunResult r = run_program("pontak", {}, in(dir, "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Enter desired name of (output) SFL file: [LEX.SFL] \n"), std::string::npos);
    ASSERT_TRUE(dir.exists("LEX.SFL"));

    RunResult refuse = run_program("pontak", {"lex"}, in(dir, "n\n"));
    EXPECT_EQ(refuse.status, 3607 & 0xFF);
    EXPECT_NE(refuse.err.find("Warning: file exists: LEX.SFL.  Overwrite it? [Y]\n"),
              std::string::npos);
    EXPECT_NE(dir.read("LEX.SFL").find("father"), std::string::npos);
}

// ---- real data ----

TEST(Pontak, RotokasLexiconSurvivesExportAndImport) {
    Scratch dir;
    const std::string examples = std::string(LEX_SOURCE_DIR) + "/examples/rotokas/";
    dir.write("rotokas.sfl", read_file(examples + "rotokas.sfl"));
    dir.write("convert.ctl", read_file(examples + "convert.ctl"));
    RunResult in1 = run_program("dromin", {"rotokas.sfl"}, in(dir));
    ASSERT_EQ(in1.status, 0) << in1.err;

    RunResult out1 = run_program("pontak", {"first.sfl"}, in(dir));
    ASSERT_EQ(out1.status, 0) << out1.err;
    ASSERT_EQ(import(dir, "FIRST.SFL", "COPY.EKL", {"gloss", "pos"}).status, 0);

    dir.write("copy.ctl", convert_ctl({{"gloss", "copy"}, {"pos", "copy"}, {"Sets", "copy"}}));
    RunResult out2 = run_program("pontak", {"-f", "copy", "second.sfl"}, in(dir));
    ASSERT_EQ(out2.status, 0) << out2.err;
    ASSERT_EQ(import(dir, "SECOND.SFL", "AGAIN.EKL", {"gloss", "pos"}).status, 0);

    Contents original = contents(dir, "ROTOKAS.EKL");
    EXPECT_GT(original["gloss"].size(), 500u);
    EXPECT_EQ(describe(contents(dir, "COPY.EKL")), describe(original));
    EXPECT_EQ(describe(contents(dir, "AGAIN.EKL")), describe(original));
    EXPECT_EQ(lines(dir.read("FIRST.SFL")).size(), lines(dir.read("SECOND.SFL")).size());
}

// With -s two exports of the same content are the same file, also when a
// rebuild has moved every base form to another block (which changes the
// order of a plain export): each mapping's base forms, and the range sets,
// in byte order, the records themselves as a plain export writes them.
TEST(Pontak, SortedExportIsTheSameFileAfterARebuild) {
    Scratch dir;
    const std::string examples = std::string(LEX_SOURCE_DIR) + "/examples/rotokas/";
    dir.write("rotokas.sfl", read_file(examples + "rotokas.sfl"));
    dir.write("convert.ctl", read_file(examples + "convert.ctl"));
    ASSERT_EQ(run_program("dromin", {"rotokas.sfl"}, in(dir)).status, 0);
    const auto exports = [&] {
        RunResult plain = run_program("pontak", {"-"}, in(dir));
        RunResult sorted = run_program("pontak", {"-s", "-"}, in(dir));
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(sorted.status, 0) << sorted.err;
        return std::pair{plain.out, sorted.out};
    };
    const auto [plain_before, sorted_before] = exports();
    RunResult rebuilt = run_program("quorel", {"-k", "200", "rotokas"}, in(dir));
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    const auto [plain_after, sorted_after] = exports();

    ASSERT_NE(plain_after, plain_before) << "the rebuild kept the order: the test shows nothing";
    EXPECT_EQ(sorted_after, sorted_before);

    // The same lines as the plain export, in another order.
    std::vector<std::string> a = lines(plain_before), b = lines(sorted_before);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // Base forms in byte order within each mapping's section, sets likewise.
    std::vector<std::string> section, sets;
    int sections = 0;
    for (const std::string& l : lines(sorted_before)) {
        if (l.rfind("\\mppg ", 0) == 0) {
            EXPECT_TRUE(std::is_sorted(section.begin(), section.end()));
            section.clear();
            ++sections;
        } else if (l.rfind("\\lx ", 0) == 0) {
            section.push_back(l.substr(4));
        } else if (l.rfind("\\set ", 0) == 0) {
            sets.push_back(l.substr(5));
        }
    }
    EXPECT_TRUE(std::is_sorted(section.begin(), section.end()));
    EXPECT_TRUE(std::is_sorted(sets.begin(), sets.end()));
    EXPECT_GE(sections, 2);
    EXPECT_GT(count_of(sorted_before, "\\lx "), 500);
}

}  // namespace

// Killed at any moment, a run leaves under the SFL file's name either the
// export that was there before or the whole new one, never a part of it.
TEST(PontakReliability, KilledRunLeavesTheOldOrTheNewSflFile) {
    Scratch dir;
    std::vector<Rec> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back({"gloss", "word" + std::to_string(i), many_glosses(4)});
    build(dir, "LEX.EKL", 600, {"gloss"}, records);
    dir.write("convert.ctl", convert_ctl({{"gloss", "lex"}}));
    ASSERT_EQ(run_program("pontak", {"full"}, in(dir)).status, 0);
    const std::string whole = dir.read("FULL.SFL");
    const std::string old = "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name gloss from lx to ge \r\n";
    dir.write("OUT.SFL", old);
    const long took = testing_support::microseconds_of([&] { run_program("pontak", {"out"}, in(dir, "y\n")); });
    ASSERT_TRUE(dir.read("OUT.SFL") == whole) << "the timed run did not export";
    testing_support::kill_sweep(took, 12, 0, [&](long us) {
        dir.write("OUT.SFL", old);
        testing_support::RunOptions o = in(dir, "y\n");
        o.kill_after_us = us;
        run_program("pontak", {"out"}, o);
        const std::string now = dir.read("OUT.SFL");
        if (now == old) return testing_support::Left::old_state;
        if (now == whole) return testing_support::Left::new_state;
        ADD_FAILURE() << now.size() << " bytes";
        return testing_support::Left::fault;
    });
}
