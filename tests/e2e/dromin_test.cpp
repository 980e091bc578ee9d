// dromin end to end: SFL files in every layout read into EKL files, range
// sets and the marking of values outside them, repeated imports, -r and -s,
// the errors of SFL and control files, the Rotokas glossary, and imports
// killed part way.
#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

// Lines as an SFL writer would end them.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string CONVERT =
    "\\convert mapping_name gloss ekl_file words\n"
    "\\convert mapping_name pos ekl_file words\n"
    "\\convert mapping_name Sets ekl_file words\n";

RunResult dromin(const Scratch& dir, const std::vector<std::string>& args,
                 const std::string& input = "") {
    return run_program("dromin", args, testing_support::in_directory(dir.path(), input));
}

// Writes the SFL file and convert.ctl, then imports.
RunResult import(const Scratch& dir, const std::string& sfl,
                 const std::vector<std::string>& options = {},
                 const std::string& convert = CONVERT) {
    dir.write("w.sfl", crlf(sfl));
    dir.write("convert.ctl", crlf(convert));
    std::vector<std::string> args = options;
    args.push_back("w");
    return dromin(dir, args);
}

// Every record of every mapping, one line each, base forms sorted:
// "mapping base: a b" with " (auto)" for an automatic record.  The field
// codes every imported mapping keeps ("!fRoM!", "!tO!") are left out; see
// field_codes().
std::string records(const Scratch& dir, const std::string& file = "WORDS.EKL") {
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int h = BGopen(file, "r+");
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, h);
    std::vector<std::string> maps;
    BLrewind(names);
    for (const char* n = BLstr(names); n; n = BLstr(names)) maps.emplace_back(n);
    BLdel(names);
    std::ostringstream out;
    BL* bases = BLnew(12000);
    BL* anns = BLnew(4000);
    for (const std::string& map : maps) {
        int mapping = BGmapnum(h, map);
        std::vector<std::string> all;
        BGbases(nullptr, h, mapping, 1);
        while (BGbases(bases, h, mapping, 1)) {
            BLrewind(bases);
            for (const char* b = BLstr(bases); b; b = BLstr(bases)) all.emplace_back(b);
            BLrenew(bases);
        }
        std::sort(all.begin(), all.end());
        for (const std::string& b : all) {
            if (b == BG_FROM_BASE || b == BG_TO_BASE) continue;
            int automatic = 0;
            BLrenew(anns);
            BGglosses(anns, h, mapping, b, 1, automatic);
            out << map << " " << b << ":";
            BLrewind(anns);
            for (const char* a = BLstr(anns); a; a = BLstr(anns)) out << " " << a;
            if (automatic) out << " (auto)";
            out << "\n";
        }
    }
    BLdel(bases);
    BLdel(anns);
    BGclose(h);
    return out.str();
}

// --- layouts -------------------------------------------------------------

// One small lexicon written in each layout: two mappings, one constrained by
// the range set "pos" of n and v, a base form that needs its escape, and
// automatic marks.
const std::string LEXICON =
    "Sets pos: n v\n"
    "gloss \\b: back\n"
    "gloss aba: father dad\n"
    "gloss ebe: go (auto)\n"
    "pos !sEtS!: pos\n"
    "pos aba: n (auto)\n"
    "pos ebe: v\n";

struct Layout {
    const char* name;
    const char* sfl;
};

const Layout LAYOUTS[] = {
    {"glossary, atomic",
     "\\type glossary\n\\atmc yes\n\n"
     "\\mppg name gloss from lx to ge \n\\mppg name pos from lx to ps set pos\n\n"
     "\\lx aba\n\\ge father\n\\ge dad\n\\ps n\n\\auto \n\n"
     "\\lx \\\\b\n\\ge back\n\n"
     "\\lx ebe\n\\ge go\n\\auto \n\\ps v\n"},
    {"glossary, ';' separator, id fields, header repeated",
     "\\id made by hand\n\\id twice\n\\type dump\n\\atmc y\n\\sepr ,\n\\type Glossary\n\\sepr \\;\n\\atmc no\n"
     "\\mppg NAME gloss FROM \\lx TO ge\n\\mppg mapping_name pos from lx to ps set pos\n"
     "\\lx aba\n\\ge father;dad\n\\ps n\n\\auto\n"
     "\\lx \\\\b\n\\ge back\n"
     "\\lx ebe\n\\ge go\n\\auto\n\\ps v\n"},
    {"glossary, space separator",
     "\\type g\n\\atmc n\n\\sepr \\ \n"
     "\\mppg name   gloss  from lx to ge\n\\mppg name pos from lx to ps set pos\n"
     "\\lx aba\n\\ge father   dad\n\\ps n\n\\auto\n"
     "\\lx \\\\b\n\\ge back\n"
     "\\lx ebe\n\\ge go\n\\auto\n\\ps v\n"},
    {"dump, atomic",
     "\\type Dump\n\\atmc Yes\n\n"
     "\\mppg name gloss from lx to ge \n\n"
     "\\lx aba\n\\ge father\n\\ge dad\n\n\\lx \\\\b\n\\ge back\n\n\\lx ebe\n\\ge go\n\\auto \n\n"
     "\\mppg name pos from lx to ps set pos\n\n"
     "\\lx aba\n\\ps n\n\\auto \n\n\\lx ebe\n\\ps v\n\n"
     "\\# Set definitions begin here\n\n\\set pos\n\\mmbr n\n\\mmbr v\n"},
    {"dump, backslash separator",
     "\\type d\n\\atmc no\n\\sepr \\\n"
     "\\mppg name pos from lx to ps set pos\n"
     "\\lx aba\n\\ps n\n\\auto\n\\lx ebe\n\\ps v\n"
     "\\mppg name gloss from lx to ge\n"
     "\\lx aba\n\\ge father\\dad\n\\lx \\\\b\n\\ge back\n\\lx ebe\n\\ge go\n\\auto\n"
     "\\set pos\n\\mmbr n\\\\v\n"},
};

TEST(DrominLayouts, EveryLayoutGivesTheSameRecords) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        Scratch dir;
        RunResult r = import(dir, layout.sfl);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
        EXPECT_EQ(records(dir), LEXICON);
    }
}

TEST(DrominLayouts, WrappedListsAndEscapedValues) {
    struct Case {
        const char* name;
        const char* header;
        const char* entry;
        const char* expected;
    } cases[] = {
        // A line break after the separator adds no space to the next value.
        {"wrapped, ';'", "\\atmc no\n\\sepr ;\n", "\\ge one;two;\nthree\n", "gloss a: one two three\n"},
        // A space the file itself holds after the separator stays.
        {"wrapped, ';', blank kept", "\\atmc no\n\\sepr ;\n", "\\ge one;\n two\n", "gloss a: one  two\n"},
        // With the space as separator the joining space only separates.
        {"wrapped, space", "\\atmc no\n\\sepr \\ \n", "\\ge one two\nthree\n", "gloss a: one two three\n"},
        // One escape backslash goes from the start of a value or member.
        {"escapes, atomic", "\\atmc yes\n",
         "\\ge \\ lead\n\\ge \\\\slash\n\\ge \\x\n", "gloss a:  lead \\slash \\x\n"},
        {"each listed value loses one escape", "\\atmc no\n\\sepr ;\n",
         "\\ge \\\\one;\\\\two\n", "gloss a: \\one \\two\n"},
        // Runs of the separator count as one; a value is stored once.
        {"runs and repeats", "\\atmc no\n\\sepr ;\n", "\\ge ;one;;one;two;\n", "gloss a: one two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        std::string sfl = std::string("\\type glossary\n") + c.header +
                          "\\mppg name gloss from lx to ge\n\\lx a\n" + c.entry;
        RunResult r = import(dir, sfl, {}, "\\convert mapping_name gloss ekl_file words\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(records(dir), c.expected);
    }
}

// --- range sets, repeated imports, -r and -s -----------------------------

const std::string DUMP_WITH_SET =
    "\\type dump\n\\atmc yes\n"
    "\\mppg name pos from lx to ps set pos\n"
    "\\lx aba\n\\ps n\n\\auto\n"
    "\\lx ubu\n\\ps adj\n\\ps v\n\\auto\n"
    "\\set pos\n\\mmbr n\n\\mmbr v\n\\mmbr \\\\x\n\\set empty\n";

// A "+" for every 24th field stored (the 2nd, the 26th, the 50th), where it
// falls among the messages, also when standard error is a pipe and the
// marks are not written one by one.
TEST(DrominSets, ProgressMarksKeepTheirPlacesAmongTheMessages) {
    std::string sfl = "\\type dump\n\\atmc yes\n\\mppg name pos from lx to ps set pos\n";
    for (int i = 0; i < 60; ++i)
        sfl += "\\lx b" + std::to_string(i) + "\n\\ps " + (i == 30 ? "adj" : "n") + "\n";
    sfl += "\\set pos\n\\mmbr n\n\\mmbr v\n";
    Scratch dir;
    RunResult r = import(dir, sfl, {}, "\\convert mapping_name pos ekl_file words\n"
                                       "\\convert mapping_name Sets ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tail = "Create it? [Y]\n++Warning: adj is not in pos set\n+\aDone.\n";
    EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
}

TEST(DrominSets, ValueOutsideItsSetIsMarkedAndLosesItsAutomaticMark) {
    Scratch dir;
    RunResult r = import(dir, DUMP_WITH_SET, {}, "\\convert mapping_name pos ekl_file words\n"
                                                "\\convert mapping_name Sets ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: adj is not in pos set\n"), std::string::npos) << r.err;
    const std::string expected =
        "Sets pos: n v \\x\n"
        "pos !sEtS!: pos\n"
        "pos aba: n (auto)\n"
        "pos ubu: adj*** v\n";
    EXPECT_EQ(records(dir), expected);
    std::string first = dir.read("WORDS.EKL");

    // The second import warns again and adds nothing: not the marked value,
    // not the members.
    r = import(dir, DUMP_WITH_SET, {}, "\\convert mapping_name pos ekl_file words\n"
                                       "\\convert mapping_name Sets ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: adj is not in pos set\n"), std::string::npos);
    EXPECT_EQ(records(dir), expected);
    EXPECT_EQ(dir.read("WORDS.EKL"), first);
}

TEST(DrominSets, GlossarySetsComeFromTheValues) {
    Scratch dir;
    RunResult r = import(dir,
                         "\\type glossary\n\\atmc no\n\\sepr ,\n"
                         "\\mppg name pos from lx to ps set cat\n\\mppg name gloss from lx to ge\n"
                         "\\lx a\n\\ps n,v\n\\ge one\n\\lx b\n\\ps adv,n\n",
                         {}, "\\convert mapping_name pos ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(dir), "Sets cat: n v adv\npos !sEtS!: cat\npos a: n v\npos b: adv n\n");
}

TEST(DrominSets, RecordedSetChangesOnlyWithReplace) {
    Scratch dir;
    const std::string ctl = "\\convert mapping_name pos ekl_file words\n";
    ASSERT_EQ(import(dir, DUMP_WITH_SET, {}, ctl).status, 0);
    std::string other =
        "\\type dump\n\\atmc yes\n\\mppg name pos from lx to ps set kind\n"
        "\\lx aba\n\\ps x\n\\set kind\n\\mmbr x\n";
    RunResult r = import(dir, other, {}, ctl);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("Cannot change pos's set from pos to kind\n"), std::string::npos) << r.err;

    // -r empties the mapping but keeps the record naming its set, which now
    // names the new set.
    r = import(dir, other, {"-r"}, ctl);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(dir), "Sets kind: x\nSets pos: n v \\x\npos !sEtS!: kind\npos aba: x\n");
}

TEST(DrominSync, OptionSReplacesTheAnnotationsOfImportedBaseForms) {
    Scratch dir;
    const std::string ctl = "\\convert mapping_name gloss ekl_file words\n";
    const std::string head = "\\type glossary\n\\atmc no\n\\sepr ;\n\\mppg name gloss from lx to ge\n";
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge a;b\n\\lx ede\n\\ge z\n", {}, ctl).status, 0);
    RunResult r = import(dir, head + "\\lx aba\n\\ge a;c\n", {"-s"}, ctl);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(dir), "gloss aba: a c\ngloss ede: z\n");

    // Without -s the import only adds.
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge d\n", {}, ctl).status, 0);
    EXPECT_EQ(records(dir), "gloss aba: a c d\ngloss ede: z\n");
}

TEST(DrominSync, OptionSCarriesTheAutomaticFlagOfAStoredValue) {
    Scratch dir;
    const std::string ctl = "\\convert mapping_name gloss ekl_file words\n";
    const std::string head = "\\type glossary\n\\atmc yes\n\\mppg name gloss from lx to ge\n";
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge a\n", {}, ctl).status, 0);
    EXPECT_EQ(records(dir), "gloss aba: a\n");
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge a\n\\auto\n", {}, ctl).status, 0);
    EXPECT_EQ(records(dir), "gloss aba: a\n") << "without -s a stored value keeps its flag";
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge a\n\\auto\n", {"-S"}, ctl).status, 0);
    EXPECT_EQ(records(dir), "gloss aba: a (auto)\n");
    ASSERT_EQ(import(dir, head + "\\lx aba\n\\ge a\n", {"-s"}, ctl).status, 0);
    EXPECT_EQ(records(dir), "gloss aba: a\n");
}

// Field lexicons often keep homonyms as entries of their own: with -s the
// base form keeps the values of every one of its entries, not only the last.
TEST(DrominSync, OptionSKeepsTheValuesOfEveryEntryOfAHomonym) {
    Scratch dir;
    const std::string ctl = "\\convert mapping_name gloss ekl_file words\n";
    const std::string sfl = "\\type glossary\n\\atmc yes\n\\mppg name gloss from lx to ge\n"
                            "\\lx kaa\n\\ge gag\n\n\\lx kaa\n\\ge banana\n";
    const std::string before = "\\type glossary\n\\atmc yes\n\\mppg name gloss from lx to ge\n"
                               "\\lx kaa\n\\ge gag\n\\ge old\n\n\\lx kaa\n\\ge banana\n";
    ASSERT_EQ(import(dir, before, {}, ctl).status, 0);
    ASSERT_EQ(records(dir), "gloss kaa: gag old banana\n");
    // "old" is given by neither entry any more and goes; the rest stays.
    RunResult r = import(dir, sfl, {"-s"}, ctl);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(dir), "gloss kaa: gag banana\n");
}

TEST(DrominReplace, OptionREmptiesTheNamedMappingsOnly) {
    Scratch dir;
    const std::string ctl = "\\convert mapping_name pos ekl_file words\n";
    ASSERT_EQ(import(dir, DUMP_WITH_SET, {}, ctl).status, 0);
    RunResult r = import(dir,
                         "\\type dump\n\\atmc yes\n\\mppg name pos from lx to ps set pos\n"
                         "\\lx ede\n\\ps v\n\\set pos\n\\mmbr n\n\\mmbr v\n",
                         {"-r"}, ctl);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(dir), "Sets pos: n v \\x\npos !sEtS!: pos\npos ede: v\n");
}

TEST(DrominCommandLine, UsageErrors) {
    const std::string usage = "Usage: dromin [-f control-file] [-r | -s] [sfl-file]\n";
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-r", "-s", "w"}, {"-rs"}, {"-x", "w"}, {"w", "extra"},
          {"-f"}}) {
        Scratch dir;
        RunResult r = dromin(dir, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, usage);
    }
}

TEST(DrominCommandLine, ControlFileAndSflFileByName) {
    Scratch dir;
    dir.write("lex.sfl", crlf("\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n\\lx a\n\\ge b\n"));
    dir.write("other.ctl", crlf("\\convert mapping_name gloss ekl_file words\n"));
    RunResult r = dromin(dir, {"-F", "other", "lex"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 38), "\ndromin... version 1.1\nMarch 1988\nPlea");
    EXPECT_NE(r.err.find("Can't find WORDS.EKL (lexical database file). Create it? [Y]\n"),
              std::string::npos);
    EXPECT_EQ(r.err.substr(r.err.size() - 7), "\aDone.\n");
    EXPECT_EQ(records(dir), "gloss a: b\n");
    // A new file takes its size from the SFL file, at least 10K.
    EXPECT_EQ(dir.read("WORDS.EKL").size(), 10240u);

    // Without a name the SFL file asked for defaults to xxxxx.sfl.
    Scratch empty;
    r = dromin(empty, {});
    EXPECT_NE(r.err.find("xxxxx.sfl"), std::string::npos) << r.err;
    EXPECT_NE(r.status, 0);
}

TEST(DrominCommandLine, DecliningToCreateTheFileEndsTheRun) {
    Scratch dir;
    dir.write("w.sfl", crlf("\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n\\lx a\n\\ge b\n"));
    dir.write("convert.ctl", crlf("\\convert mapping_name gloss ekl_file words\n"));
    RunResult r = dromin(dir, {"w"}, "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("WORDS.EKL"));
    EXPECT_EQ(dir.files().size(), 2u);  // nothing but the two inputs
}

TEST(DrominLimits, LongBaseFormIsRefusedAndItsEntrySkipped) {
    Scratch dir;
    std::string longer(128, 'x');
    std::string longest(126, 'y');  // 127 with the joining space
    RunResult r = import(dir,
                         "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n"
                         "\\lx " + longer.substr(0, 100) + "\n" + longer.substr(100) + "\n\\ge lost\n\\auto\n"
                         "\\lx " + longest.substr(0, 100) + "\n" + longest.substr(100) + "\n\\ge kept\n",
                         {}, "\\convert mapping_name gloss ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: Base form longer than 127 characters skipped: line 4 in W.SFL (SFL file)\n"),
              std::string::npos) << r.err;
    // The continuation line joins with one space.
    EXPECT_EQ(records(dir), "gloss " + longest.substr(0, 100) + " " + longest.substr(100) + ": kept\n");
}

// The same small random numbers on every run.
struct Draws {
    std::uint32_t seed;
    unsigned operator()(unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
};

// A new file is sized from what the SFL file holds: long definitions, which
// pack poorly into blocks, get the room they need, and the import ends
// without filling the file.
TEST(DrominLimits, NewFileTakesAnImportOfLongDefinitions) {
    Scratch dir;
    Draws next{7};
    std::string sfl = "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n";
    std::string expected;
    std::map<std::string, std::string> definitions;
    while (definitions.size() < 600) {
        std::string base = "w" + std::to_string(next(1000000));
        std::string definition;
        while (definition.size() < 120) definition += "ptkvrsg"[next(7)] + std::string(1, "aeiou"[next(5)]) + " ";
        definition.resize(120);
        definitions[base] = definition;
    }
    for (const auto& [base, definition] : definitions) {
        sfl += "\\lx " + base + "\n\\ge " + definition + "\n";
        expected += "gloss " + base + ": " + definition + "\n";
    }
    RunResult r = import(dir, sfl, {}, "\\convert mapping_name gloss ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("full"), std::string::npos) << r.err;
    EXPECT_EQ(records(dir), expected);
}

// Many long UTF-8 glosses, up to 12 to an entry and most of them too long
// for two to share a block: the new file holds every one of them and never
// warns that it is filling up.
TEST(DrominLimits, NewFileTakesAnImportOfManyLongGlosses) {
    Scratch dir;
    Draws next{7};
    const char* syllables[] = {"k\u00e1", "m\u00e0", "\u014ba", "\u0253i", "e\u0301", "o\u0300\u0323", "ts"};
    const char* endings[] = {"", "s", "word"};
    std::string sfl = "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n";
    std::map<std::string, std::set<std::string>> glosses;
    while (glosses.size() < 250) {
        std::string base = "w" + std::to_string(next(1000000));
        if (glosses.count(base)) continue;
        sfl += "\\lx " + base + "\n";
        std::set<std::string>& mine = glosses[base];
        for (unsigned g = 1 + next(12); g > 0; --g) {
            std::string line = "\\ge", gloss;
            for (unsigned w = (std::array{5u, 20u, 80u, 300u}[next(4)]) / 4 + 1; w > 0; --w) {
                std::string word = std::string(syllables[next(7)]) + endings[next(3)];
                gloss += (gloss.empty() ? "" : " ") + word;
                if (line.size() + 1 + word.size() > 70) {
                    sfl += line + "\n";
                    line = word;
                } else {
                    line += " " + word;
                }
            }
            sfl += line + "\n";
            mine.insert(gloss);
        }
    }
    RunResult r = import(dir, sfl, {}, "\\convert mapping_name gloss ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("full"), std::string::npos) << r.err;
    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int h = BGopen("WORDS.EKL", "r+");
    int mapping = BGmapnum(h, "gloss");
    BL* anns = BLnew(8000);
    for (const auto& [base, mine] : glosses) {
        int automatic = 0;
        BLrenew(anns);
        BGglosses(anns, h, mapping, base, 1, automatic);
        std::set<std::string> stored;
        BLrewind(anns);
        for (const char* a = BLstr(anns); a; a = BLstr(anns)) stored.insert(a);
        EXPECT_EQ(stored, mine) << base;
    }
    BLdel(anns);
    BGclose(h);
}

// Values an EKL file can never hold: a NUL (a string there ends at it) and
// an annotation longer than any block takes.  Each is refused on its line
// and its entry skipped, whole; the rest of the file is imported.
TEST(DrominLimits, ValuesThatCanNeverBeStoredAreRefusedWithTheirEntry) {
    // Lines ending in a blank join without a space: values of any length.
    auto long_value = [](std::size_t n) {
        std::string v;
        while (v.size() + 10 <= n) v += "abcdefghi ";
        v += std::string("abcdefghij").substr(0, n - v.size());
        std::string lines;
        for (std::size_t at = 0; at < v.size(); at += 100) lines += v.substr(at, 100) + "\n";
        return std::make_pair(v, lines);
    };
    const auto [longest, longest_lines] = long_value(507);
    const auto [too_long, too_long_lines] = long_value(508);
    Scratch dir;
    RunResult r = import(dir,
                         "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n"
                         "\\mppg name pos from lx to ps\n"
                         "\\lx ab" + std::string(1, '\0') + "cd\n\\ge nul in the base\n"   // line 5
                         "\\lx apa\n\\ps n\n\\ge " + too_long_lines +                     // line 9
                         "\\lx kaa\n\\ge " + longest_lines + "\\ps v\n"
                         "\\lx ebe\n\\ps n\n\\ge go" + std::string(1, '\0') + "ne\n\\ge gone\n",
                         {}, "\\convert mapping_name gloss ekl_file words\n"
                             "\\convert mapping_name pos ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* w : {"Warning: Base form with a NUL character skipped: line 5 in W.SFL (SFL file)\n",
                          "Warning: Value with more than 507 characters refused: line 9 in W.SFL (SFL file)\n",
                          "Warning: Value with a NUL character refused: line 25 in W.SFL (SFL file)\n"})
        EXPECT_NE(r.err.find(w), std::string::npos) << w << r.err;
    EXPECT_EQ(r.err.find("FULL"), std::string::npos) << r.err;
    EXPECT_EQ(records(dir), "gloss kaa: " + longest + "\npos kaa: v\n");
}

// --- errors --------------------------------------------------------------

TEST(DrominErrors, EachErrorOfTheSflFileWithItsLine) {
    const std::string G = "\\type g\n\\atmc y\n";
    const std::string D = "\\type d\n\\atmc y\n";
    const std::string gloss = "\\mppg name gloss from lx to ge\n";
    std::string many_maps = G;
    for (int i = 0; i < 23; ++i) many_maps += "\\mppg name m" + std::to_string(i) + " from lx to t" + std::to_string(i) + "\n";
    std::string many_sets = D;
    for (int i = 0; i < 9; ++i) many_sets += "\\mppg name m" + std::to_string(i) + " from lx to ge set s" + std::to_string(i) + "\n";
    struct Case {
        std::string sfl;
        std::string message;  // the whole line reported
    } cases[] = {
        {"\\type x\n\\atmc y\n" + gloss, "Bad file header: W.SFL (SFL file)"},
        {"\\type g\n\\atmc no\n" + gloss, "Bad file header: W.SFL (SFL file)"},
        {"\\type g\n\\atmc no\n\\sepr\n" + gloss, "Bad file header: W.SFL (SFL file)"},
        {G + "\\lx a\n\\ge b\n", "Expected \\mppg field missing: line 3 in W.SFL (SFL file)"},
        {G + "\\mppg from lx name g to ge\n\\lx a\n", "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        {G + "\\mppg name g from lx to\n\\lx a\n", "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        {G + "\\mppg name g from lx to ge colour red\n", "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        {G + "\\mppg name g from l\x01x to ge\n", "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        {G + "\\mppg name g" + std::string(1, '\0') + "x from lx to ge\n",
         "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        {G + gloss + "\\mppg name pos from hw to ps\n\\lx a\n", "Bad from-code (hw): line 4 in W.SFL (SFL file)"},
        {G + gloss + "\\mppg name pos from lx to ge\n",
         "Error: Non-unique annotation field code (ge): line 4 in W.SFL (SFL file)"},
        {D + gloss + "\\lx a\n\\ge b\n\\mppg name gloss from lx to gn\n",
         "Mapping (gloss) redefined: line 6 in W.SFL (SFL file)"},
        {many_maps, "Too many mappings: W.SFL (SFL file)"},
        {many_sets, "Too many sets: W.SFL (SFL file)"},
        {D + gloss + "\\set s\n\\mmbr a\n\\set s\n\\mmbr b\n", "Set redefined: line 6 in W.SFL (SFL file)"},
        {D + gloss + "\\set\n\\mmbr a\n", "Missing or malformed \\set field: line 5 in W.SFL (SFL file)"},
        {D + gloss + "\\set s" + std::string(1, '\0') + "t\n\\mmbr a\n",
         "Missing or malformed \\set field: line 4 in W.SFL (SFL file)"},
        {D + gloss + "\\set s\n\\mppg name p from lx to ps\n", "Unexpected \\mppg field: line 5 in W.SFL (SFL file)"},
        {D + gloss + "\\set s\n\\lx a\n\\ge b\n", "Extraneous \\lx field: line 5 in W.SFL (SFL file)"},
        // The line is where the field at fault begins, past blank and
        // comment lines before it and whatever lines it runs on over.
        {D + gloss + "\\set s\n\n\\# note\n\\lx a\n\\ge b\n", "Extraneous \\lx field: line 7 in W.SFL (SFL file)"},
        {G + "\\mppg name g from lx\nto\n\n\\lx a\n", "Malformed \\mppg field: line 3 in W.SFL (SFL file)"},
        // Errors of the field reader itself, on their own line.
        {G + gloss + "\\lx a\n\\g\x01e b\n", "Control character in field code: line 5 in W.SFL (SFL file)"},
        {D + "\\mppg name pos from lx to ps set cat\n\\lx a\n\\ps n\n",
         "Undefined set (cat) in: W.SFL (SFL file)"},
        {G + "\\mppg name pos from lx to ps set cat\n\\lx a\n\\ps n\n\\mppg name g from lx to ge\n",
         "Badly placed \\mppg field: line 6 in W.SFL (SFL file)"},
        {G + gloss + "\\lx a\n\\ge n\n\\mppg name p from lx to ps\n\\lx b\n",
         "Badly placed \\mppg field: line 6 in W.SFL (SFL file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Scratch dir;
        RunResult r = import(dir, c.sfl, {}, "\\convert mapping_name gloss ekl_file words\n");
        EXPECT_EQ(r.status, 1807 % 256);
        std::string err = r.err;
        ASSERT_GE(err.size(), c.message.size() + 1);
        EXPECT_EQ(err.substr(err.size() - c.message.size() - 1), c.message + "\n") << err;
    }
}

TEST(DrominErrors, UndefinedSetNamesItsNumberOnStandardOutput) {
    Scratch dir;
    RunResult r = import(dir,
                         "\\type d\n\\atmc y\n\\mppg name g from lx to ge set ok\n"
                         "\\mppg name p from lx to ps set missing\n\\set ok\n",
                         {}, "\\convert mapping_name g ekl_file words\n");
    EXPECT_EQ(r.status, 15);
    EXPECT_EQ(r.out, "check fails on setno=1\n");
}

TEST(DrominErrors, StrayFieldsInTheEntriesAreWarningsAndSkipped) {
    Scratch dir;
    RunResult r = import(dir,
                         "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n"
                         "\\ge early\n"       // before any base form
                         "\\lx\n\\ge none\n"  // empty base form
                         "\\lx a\n\\auto\n\\ge one\n\\nt note\n\\ge two\n",
                         {}, "\\convert mapping_name gloss ekl_file words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* w : {"Warning: Extraneous \\ge field: line 4 in W.SFL (SFL file)\n",
                          "Warning: Extraneous \\lx field: line 5 in W.SFL (SFL file)\n",
                          "Warning: Extraneous \\auto field: line 8 in W.SFL (SFL file)\n",
                          "Warning: Extraneous \\nt field: line 10 in W.SFL (SFL file)\n"})
        EXPECT_NE(r.err.find(w), std::string::npos) << w << r.err;
    EXPECT_EQ(records(dir), "gloss a: one two\n");
}

TEST(DrominErrors, ControlFileErrorsAndWarningsInOneRun) {
    Scratch dir;
    std::string ctl =
        "\\convert mapping_name gloss ekl_file words bogus x\n"  // read no further
        "\\convert mapping_name nosuch ekl_file words\n"
        "\\convert ekl_file words\n"
        "\\convert bogus x mapping_name pos ekl_file words\n"
        "\\convert from lx mapping_name pos ekl_file words\n"
        "\\convert mapping_name pos ekl_file f2\n"
        "\\convert mapping_name pos ekl_file f3\n"
        "\\convert mapping_name pos ekl_file f4\n";
    for (int i = 5; i <= 10; ++i) ctl += "\\convert mapping_name Sets ekl_file f" + std::to_string(i) + "\n";
    RunResult r = import(dir,
                         "\\type g\n\\atmc y\n\\mppg name gloss from lx to ge\n"
                         "\\mppg name pos from lx to ps\n\\lx a\n\\ge b\n",
                         {}, ctl);
    EXPECT_EQ(r.status, 108);
    const char* expected[] = {
        "Warning: Mapping (nosuch) is not defined in W.SFL file.\n",
        "Malformed \\convert field in convert.ctl (control file)\n",
        "Unrecognized keyword \"bogus\" in convert.ctl (control file)\n",
        "Warning: Unnecessary \"from\" or \"to\" parameter ignored in convert.ctl (control file)\n",
        "Warning: Mapping (pos) specified twice in convert.ctl (control file)\n",
        "Too many EKL files in convert.ctl (control file)\n",  // a fourth file of pos
        "Warning: No sets are defined in W.SFL file.\n",
        "There were 5 Errors in \"convert.ctl\" file. Bye.\n",
    };
    std::size_t at = 0;
    for (const char* e : expected) {
        std::size_t found = r.err.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << r.err;
        if (found != std::string::npos) at = found;
    }
    // F4 is opened before it is refused as a fourth file of pos; with F8
    // eight files are open and F9 and F10 are refused (two of the five
    // errors).  The run ends in errors, so none of the files it set out to
    // create appears.
    for (const char* f : {"WORDS.EKL", "F2.EKL", "F4.EKL", "F8.EKL", "F9.EKL"}) EXPECT_FALSE(dir.exists(f)) << f;
    EXPECT_EQ(r.err.find("Unrecognized keyword \"bogus\"", r.err.find("Unrecognized keyword \"bogus\"") + 1),
              std::string::npos) << "a keyword after the name and the file is not read";
}

// --- plain dictionaries ----------------------------------------------------

// Records cut from examples/rotokas/rotokas.dic, with its header lines and
// line feeds: three homonyms of kaa (the first gloss with the blank its
// author left at the end), example sentences and a note longer than 126
// bytes, and a "\_" line after a gloss.
const std::string DICTIONARY =
    "\\_sh v3.0  400  Rotokas Dictionary\n"
    "\\_DateStampHasFourDigitYear\n"
    "\n"
    "\\lx kaa\n\\ps N\n\\pt A\n\\ge gag \n\\tkp nek i pas\n\\dt 29/Oct/2005\n"
    "\\ex Apoka ira kaaroi aioa-ia reoreopaoro.\n"
    "\\xe Apoka is gagging from food while talking.\n"
    "\n"
    "\\lx kaa\n\\ps V\n\\ge strangle\n\\_ a comment of the dictionary's own\n"
    "\\ex Iroiro-ia oirato okoearo kaaivoi uvare rirovira kaureoparoveira.\n"
    "\\xe They strangled the man's neck with rope because he was very stubborn and arrogant.\n"
    "\n"
    "\\lx kaa\n\\ps N\n\\ge cooking banana\n\\dt 12/Aug/2005\n"
    "\n"
    "\\lx kaakuupato\n\\ps N\n\\ge spring of hot mineral water near Togarao.\n"
    "\\ex Kasiraopato kaakuupato uicoto ira vusivusipareveira vova rasito vo toupare "
    "togarao-ia sisiupaveira vosa upiapave ora ruvapasa.\n"
    "\\xe ???\n"
    "\n"
    "\\lx kokeu\n\\ps N\n\\ge shellfish\n"
    "\\nt It has a blue shell inside and out and is found in saltwater along the coast. "
    "This name preferred to asiraue which also means blue shellfish.\n"
    "\\dt 04/Nov/2005\n";

const std::string PLAIN_CONVERT =
    "\\convert mapping_name gloss ekl_file words from lx to ge\n"
    "\\convert mapping_name pos ekl_file words from lx to ps set pos\n"
    "\\convert mapping_name note ekl_file words to nt\n"
    "\\convert mapping_name Sets ekl_file words\n";

const std::string DICTIONARY_RECORDS =
    "Sets pos: N V\n"
    "gloss kaa: gag strangle cooking banana\n"
    "gloss kaakuupato: spring of hot mineral water near Togarao.\n"
    "gloss kokeu: shellfish\n"
    "pos !sEtS!: pos\n"
    "pos kaa: N V\n"
    "pos kaakuupato: N\n"
    "pos kokeu: N\n"
    "note kokeu: It has a blue shell inside and out and is found in saltwater along the "
    "coast. This name preferred to asiraue which also means blue shellfish.\n";

RunResult import_dictionary(const Scratch& dir, const std::string& dic,
                            const std::vector<std::string>& options = {},
                            const std::string& convert = PLAIN_CONVERT) {
    dir.write("w.dic", dic);
    dir.write("convert.ctl", convert);
    std::vector<std::string> args = options;
    args.push_back("w.dic");
    return dromin(dir, args);
}

TEST(DrominPlain, DictionaryFillsTheMappingsItsControlFileNames) {
    Scratch dir;
    RunResult r = import_dictionary(dir, DICTIONARY);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    // One line for every field that went nowhere, however many.
    EXPECT_NE(r.err.find("\nFields not imported: 11 (\\pt 1, \\tkp 1, \\dt 3, \\ex 3, \\xe 3)\n"
                         "\aDone.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(records(dir), DICTIONARY_RECORDS);

    // Run again: nothing new, and the same summary.
    RunResult again = import_dictionary(dir, DICTIONARY);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(records(dir), DICTIONARY_RECORDS);
}

// -s: the values of every homonym record count as given; what the record
// held beyond them goes, and a headword the dictionary lacks is left alone.
TEST(DrominPlain, OptionSGathersTheValuesOfEveryHomonym) {
    Scratch dir;
    const std::string old = "\\lx kaa\n\\ge old\n\\ge gag\n\n\\lx aba\n\\ge father\n";
    ASSERT_EQ(import_dictionary(dir, old).status, 0);
    RunResult r = import_dictionary(dir, DICTIONARY, {"-s"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = DICTIONARY_RECORDS;
    expected.insert(expected.find("gloss kaa"), "gloss aba: father\n");
    EXPECT_EQ(records(dir), expected);
}

// Fields out of place are counted, not imported; an empty headword is
// warned about with its line, and the fields of its record go nowhere.
// SFL markers are fields like any other here.
TEST(DrominPlain, FieldsOutsideARecordAreCounted) {
    Scratch dir;
    RunResult r = import_dictionary(dir,
                                    "\\ge early\n"
                                    "\\lx\n\\ge lost\n\\ps N\n"
                                    "\\lx aba\n\\auto\n\\ge father\n\\mppg name x\n\\ge dad\n"
                                    "\\set pos\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: Extraneous \\lx field: line 2 in W.DIC (dictionary file)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nFields not imported: 6 (\\ge 2, \\ps 1, \\auto 1, \\mppg 1, \\set 1)\n"),
              std::string::npos)
        << r.err;
    // The range set takes the values of every \ps field, as a glossary's does.
    EXPECT_EQ(records(dir), "Sets pos: N\ngloss aba: father dad\npos !sEtS!: pos\n");
}

TEST(DrominPlain, ControlFileErrorsEndTheRunBeforeAnyFileIsMade) {
    const std::string gloss = "\\convert mapping_name gloss ekl_file words from lx to ge\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\convert mapping_name gloss ekl_file words to ge\n",
         "Malformed \\convert field - no \"from\" marker"},
        {gloss + "\\convert mapping_name pos ekl_file words from hw to ps\n", "Bad from-code (hw)"},
        {gloss + "\\convert mapping_name pos ekl_file words to lx\n",
         "Error: Non-unique annotation field code (lx)"},
        {gloss + "\\convert mapping_name pos ekl_file words to ge\n",
         "Error: Non-unique annotation field code (ge)"},
        {gloss + "\\convert mapping_name gloss ekl_file words to gn\n", "Mapping (gloss) redefined"},
        {gloss + "\\convert mapping_name pos ekl_file words to ps bogus x\n",
         "Unrecognized keyword \"bogus\""},
        {gloss + "\\convert mapping_name pos ekl_file words to 1\x01\n", "Malformed \\convert field"},
    };
    for (const auto& [ctl, message] : cases) {
        SCOPED_TRACE(message);
        Scratch dir;
        RunResult r = import_dictionary(dir, DICTIONARY, {}, ctl);
        EXPECT_EQ(r.status, 108);
        EXPECT_NE(r.err.find(message + " in convert.ctl (control file)\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("There was 1 Error in \"convert.ctl\" file. Bye.\n"), std::string::npos)
            << r.err;
        EXPECT_FALSE(dir.exists("WORDS.EKL"));
    }
}

// A file that is no SFL file, with a control file that names no fields, is
// read as an SFL file and fails as one, with a hint.
TEST(DrominPlain, WithoutFieldsTheFileIsReadAsAnSflFile) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {DICTIONARY, "Missing initial field marker: W.DIC (SFL file)\n"},
        {DICTIONARY.substr(DICTIONARY.find("\\lx")), "Bad file header: W.DIC (SFL file)\n"},
    };
    for (const auto& [dic, message] : cases) {
        SCOPED_TRACE(message);
        for (bool with_control_file : {true, false}) {
            Scratch dir;
            dir.write("w.dic", dic);
            if (with_control_file) dir.write("convert.ctl", CONVERT);
            RunResult r = dromin(dir, {"w.dic"});
            EXPECT_EQ(r.status, 1807 & 0xff);
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("W.DIC has no SFL header"), std::string::npos) << r.err;
            EXPECT_FALSE(dir.exists("WORDS.EKL"));
        }
    }
}

// --- real data and interrupted runs --------------------------------------

const std::string ROTOKAS = std::string(LEX_SOURCE_DIR) + "/examples/rotokas";

std::string trim(std::string s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    std::size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The Rotokas SFL file, made by the example's script into the directory.
void make_rotokas(const Scratch& dir) {
    RunOptions o;
    o.directory = dir.path();
    RunResult made = testing_support::run_executable(
        "/bin/sh", {ROTOKAS + "/make_sfl.sh", std::string(LEX_SOURCE_DIR) + "/examples/rotokas/rotokas.dic"}, o);
    ASSERT_EQ(made.status, 0) << made.err;
    dir.write("rotokas.sfl", made.out);
    dir.write("convert.ctl", testing_support::read_file(ROTOKAS + "/convert.ctl"));
}

TEST(DrominRotokas, EveryPairOfTheDictionaryIsImported) {
    // What the dictionary holds: per headword its glosses and parts of
    // speech, each once, in order; and every part of speech for the set.
    std::map<std::string, std::vector<std::string>> ge, ps;
    std::vector<std::string> categories;
    std::ifstream dic(std::string(LEX_SOURCE_DIR) + "/examples/rotokas/rotokas.dic");
    ASSERT_TRUE(dic.good());
    std::string line, lx;
    auto keep = [](std::vector<std::string>& list, const std::string& v) {
        if (!v.empty() && std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    while (std::getline(dic, line)) {
        if (line.rfind("\\lx ", 0) == 0) lx = trim(line.substr(4));
        if (lx.empty()) continue;
        if (line.rfind("\\ge ", 0) == 0) keep(ge[lx], trim(line.substr(4)));
        if (line.rfind("\\ps ", 0) == 0) {
            keep(ps[lx], trim(line.substr(4)));
            keep(categories, trim(line.substr(4)));
        }
    }
    ASSERT_GT(ge.size(), 700u);

    Scratch dir;
    make_rotokas(dir);
    EXPECT_EQ(dir.read("rotokas.sfl"), testing_support::read_file(ROTOKAS + "/rotokas.sfl"))
        << "the example's SFL file is what its script makes";
    RunResult r = dromin(dir, {"rotokas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;

    InDirectory in(dir.path());
    BIinit();
    BGinit();
    int h = BGopen("ROTOKAS.EKL", "r+");
    BL* list = BLnew(4000);
    auto stored = [&](const char* mapping, const std::string& base) {
        BLrenew(list);
        BGglosses(list, h, BGmapnum(h, mapping), base, 1);
        std::vector<std::string> out;
        BLrewind(list);
        for (const char* a = BLstr(list); a; a = BLstr(list)) out.emplace_back(a);
        return out;
    };
    std::size_t pairs = 0;
    for (const auto& [word, glosses] : ge) {
        EXPECT_EQ(stored("gloss", word), glosses) << word;
        pairs += glosses.size();
    }
    for (const auto& [word, cats] : ps) {
        EXPECT_EQ(stored("pos", word), cats) << word;
        pairs += cats.size();
    }
    EXPECT_GT(pairs, 1900u);
    EXPECT_EQ(stored("Sets", "pos"), categories);
    EXPECT_EQ(stored("pos", "!sEtS!"), std::vector<std::string>{"pos"});
    BLdel(list);
    BGclose(h);
}

// The dictionary itself, imported with the fields its control file names,
// gives every record that its SFL glossary gives; every other field is
// counted in one line.
TEST(DrominRotokas, DictionaryImportedAsItIsEqualsItsSflGlossary) {
    Scratch sfl;
    make_rotokas(sfl);
    ASSERT_EQ(dromin(sfl, {"rotokas"}).status, 0);

    Scratch dir;
    dir.write("rotokas.dic", testing_support::read_file(ROTOKAS + "/rotokas.dic"));
    dir.write("convert.ctl", testing_support::read_file(ROTOKAS + "/dictionary.ctl"));
    RunResult r = dromin(dir, {"rotokas.dic"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nFields not imported: 9177 (\\pt 843, \\tkp 954, "), std::string::npos)
        << r.err;
    EXPECT_EQ(records(dir, "ROTOKAS.EKL"), records(sfl, "ROTOKAS.EKL"));
    EXPECT_GT(records(dir, "ROTOKAS.EKL").size(), 20000u);
}

// An import killed at any moment leaves each EKL file exactly as it was or
// as the whole import makes it; they are replaced one after the other, so a
// kill between two of them leaves some old and some new.  Run again to the
// end, the import gives what one uninterrupted import does.
TEST(DrominReliability, KilledImportRunAgainEqualsOneImport) {
    // The reference: the Rotokas glossary imported, once without
    // interruption, into two files that hold its glosses already.
    const std::vector<std::string> FILES = {"ROTOKAS.EKL", "SECOND.EKL"};
    Scratch base;
    make_rotokas(base);
    base.write("first.ctl", crlf("\\convert mapping_name gloss ekl_file rotokas\n"
                                 "\\convert mapping_name gloss ekl_file second\n"));
    ASSERT_EQ(dromin(base, {"-f", "first", "rotokas"}).status, 0);
    base.write("convert.ctl", base.read("convert.ctl") + crlf("\\convert mapping_name pos ekl_file second\n"
                                                              "\\convert mapping_name Sets ekl_file second\n"));
    std::vector<std::string> before, expected;
    for (const std::string& f : FILES) before.push_back(base.read(f));

    Scratch ref;
    for (const auto& [name, content] : base.files()) ref.write(name, content);
    RunResult whole;
    const long took = testing_support::microseconds_of([&] { whole = dromin(ref, {"rotokas"}); });
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (std::size_t i = 0; i < FILES.size(); ++i) {
        expected.push_back(ref.read(FILES[i]));
        ASSERT_NE(expected[i], before[i]) << FILES[i];
    }

    int mixed = 0;
    // A kill that left any file old counts as one before the switch.
    testing_support::kill_sweep(took, 20, 30, [&](long us) {
        Scratch dir;
        for (const auto& [name, content] : base.files()) dir.write(name, content);
        RunOptions o;
        o.directory = dir.path();
        o.close_stdin = true;
        o.kill_after_us = us;
        RunResult cut = run_program("dromin", {"rotokas"}, o);
        std::size_t made = 0;
        for (std::size_t i = 0; i < FILES.size(); ++i) {
            const std::string now = dir.read(FILES[i]);
            if (now == expected[i]) {
                ++made;
            } else if (now != before[i]) {
                ADD_FAILURE() << FILES[i] << " is neither as it was nor as the import makes it";
                return testing_support::Left::fault;
            }
        }
        if (made > 0 && made < FILES.size()) ++mixed;
        RunResult again = dromin(dir, {"rotokas"});
        EXPECT_EQ(again.status, 0) << again.err;
        for (std::size_t i = 0; i < FILES.size(); ++i) EXPECT_TRUE(dir.read(FILES[i]) == expected[i]) << FILES[i];
        EXPECT_EQ(dir.files().size(), base.files().size());  // nothing left beside the files
        return made == FILES.size() ? testing_support::Left::new_state : testing_support::Left::old_state;
    });
    RecordProperty("mixed", mixed);
}

}  // namespace
