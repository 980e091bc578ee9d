// dromin end to end: SFL files in every layout read into EKL files, range
// sets and the marking of values outside them, repeated imports, -r and -s,
// the errors of SFL and control files, the Rotokas glossary, and imports
// killed part way.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::run_program;
using testing_support::RunOptions;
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
    RunOptions o;
    o.directory = dir.path();
    if (input.empty())
        o.close_stdin = true;
    else
        o.stdin_data = input;
    return run_program("dromin", args, o);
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
// "mapping base: a b" with " (auto)" for an automatic record.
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
        // The line break adds a space after the separator, which the next
        // value keeps.
        {"wrapped, ';'", "\\atmc no\n\\sepr ;\n", "\\ge one;two;\nthree\n", "gloss a: one two  three\n"},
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

}  // namespace
