// kelvor end to end, as a user works: each session in a terminal of its own
// (tmux), keys typed, the screen read back; afterwards the file is read by
// the engine and checked with ambrel and pontak.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "tests/e2e/pontak_fixture.hpp"
#include "tests/kelvor/bambara_like.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux.hpp"

using pontak_fixture::Contents;
using pontak_fixture::Rec;
using pontak_fixture::Record;
using testing_support::run_program;
using testing_support::Scratch;
using testing_support::TmuxSession;

namespace {

// A kelvor session past the banner, at the main menu.
struct Session : testing_support::ScreenSteps {
    Session(const Scratch& dir, const std::string& args = "")
        : ScreenSteps(testing_support::program_path("kelvor") + (args.empty() ? "" : " " + args), dir.path()) {
        EXPECT_TRUE(t.wait_for("Press any key to continue")) << t.dump();
        t.keys({"Space"});
        EXPECT_TRUE(t.wait_at(21, 0, "│Parameters  Create  View/edit")) << t.dump();
    }
    bool see(const std::string& text) { return t.wait_for(text); }
    int quit() {
        t.keys({"Escape"});
        t.keys({"Escape"});
        t.keys({"Escape"});
        return t.wait_exit();
    }
};

// Each ends the test at the first screen that is not as expected.
#define STEP(s, ...) \
    if (!(s).step(__VA_ARGS__)) return
// The return leaves only the function in which the macro stands, which must return void. It is an
// if without braces, so an else after it would belong to the macro's if.
#define TYPE(s, ...) \
    if (!(s).type(__VA_ARGS__)) return

// Declared ahead because check_file calls it and its body comes after.
std::string export_sfl(const Scratch& dir, const std::string& ekl, const std::vector<std::string>& mappings,
                       const std::string& out);

// The file reads without a repair report, and pontak exports every mapping.
void check_file(const Scratch& dir, const std::string& name) {
    // The texts are searched as well as the status, so a repair that ambrel reports while ending
    // with 0 still fails the test.
    auto a = run_program("ambrel", {"-l", name}, pontak_fixture::in(dir));
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.err.find("corrected"), std::string::npos) << a.err;
    EXPECT_EQ(a.err.find("Data error"), std::string::npos) << a.err;
    std::vector<std::string> mappings;
    for (const auto& [mapping, records] : pontak_fixture::contents(dir, name)) mappings.push_back(mapping);
    // The control file for pontak names the file without its extension: "LEX.EKL" gives "LEX".
    std::string ekl = name.substr(0, name.find('.'));
    // A file without mappings gives nothing to export, so for it the reading by ambrel is the
    // whole check.
    if (!mappings.empty()) {
        EXPECT_FALSE(export_sfl(dir, ekl, mappings, "CHECK").empty());
    }
}

std::string export_sfl(const Scratch& dir, const std::string& ekl, const std::vector<std::string>& mappings,
                       const std::string& out) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& m : mappings) lines.emplace_back(m, ekl);
    // This replaces any convert.ctl in the directory with one that pairs each mapping with the
    // same file.
    dir.write("convert.ctl", pontak_fixture::convert_ctl(lines));
    auto r = run_program("pontak", {"-d", out}, pontak_fixture::in(dir));
    // A failed run is recorded but does not stop here, so the caller still gets whatever the
    // output file holds.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Data error"), std::string::npos) << r.err;
    return dir.read(out + ".SFL");
}

// ps is constrained by the range set PS {noun, verb}; gloss is free.
void lexicon(const Scratch& dir) {
    // The record !sEtS! in a mapping names its range set, and the members are the annotations of
    // that set's record in the mapping Sets. That of gloss names "none", which Sets does not
    // define; the directory test counts on it. The bases with a real star in them serve the
    // pattern test.
    pontak_fixture::build(dir, "LEX.EKL", 60, {"gloss", "ps"},
                          {{"ps", "!sEtS!", {"PS"}, 0, 1},
                           {"Sets", "PS", {"noun", "verb"}},
                           {"ps", "kavu", {"noun"}},
                           {"ps", "avu", {"verb"}},
                           {"gloss", "ab", {"x"}},
                           {"gloss", "axb", {"road"}},
                           {"gloss", "a*b", {"star"}},
                           {"gloss", "ka*bo", {"star"}},
                           {"gloss", "cat", {"animal", "noun"}},
                           {"gloss", "!sEtS!", {"none"}}});
}

// A mapping or base that is not there gives an empty record, so tests for deletion compare with an
// empty list. It also means that such a check cannot tell a deleted record from one without
// annotations.
Record rec(const Contents& c, const std::string& mapping, const std::string& base) {
    auto m = c.find(mapping);
    if (m == c.end()) return {};
    auto r = m->second.find(base);
    return r == m->second.end() ? Record{} : r->second;
}

using V = std::vector<std::string>;

TEST(Kelvor, CommandLine) {
    // An option after the file name is refused with 210, as are two names. The option -c, also as
    // -C, is accepted and then fails with 1 for want of the adapter.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"-x"}, 210, "Usage: kelvor [ -c ]  [ ekl-file ]"},
        {{"a", "b"}, 210, "Usage: kelvor [ -c ]  [ ekl-file ]"},
        {{"a", "-c"}, 210, "Usage: kelvor [ -c ]  [ ekl-file ]"},
        {{"-c", "a"}, 1, "Color graphics adapter unavailable"},
        {{"-C"}, 1, "Color graphics adapter unavailable"},
    };
    Scratch dir;
    for (const auto& c : cases) {
        auto r = run_program("kelvor", c.args, pontak_fixture::in(dir));
        EXPECT_EQ(r.status, c.status);
        // Standard error must hold the message and nothing else. These runs need no terminal
        // session, as they end before the menus.
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

TEST(Kelvor, FileOfTheCommandLineInThePanelAndEscEnds) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    EXPECT_TRUE(s.t.wait_at(1, 0, "│EKL file: LEX.EKL ")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(24, "KELVOR MAIN MENU    ←→ ◄─┘-select function                 ESC-exit      ^C-exit"))
        << s.t.dump();
    s.t.keys({"Escape"});
    EXPECT_EQ(s.t.wait_exit(), 0);
    EXPECT_TRUE(s.see("shell screen")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_gone("KELVOR MAIN MENU")) << s.t.dump();
}

TEST(Kelvor, NewFileSizeIsChecked) {
    Scratch dir;
    Session s(dir);
    STEP(s, {"p", "e"}, "Enter name of EKL file:");
    TYPE(s, "new", "Enter name of EKL file: new");
    STEP(s, {"Enter"}, "File not found (NEW.EKL)  Ok to create it?");
    STEP(s, {"y"}, "How large should the new EKL file be (in K bytes)? 30");
    // The typed digit replaces the 30 that was offered and is not added to it, as the prompt shows
    // just 4 after the error.
    s.t.type("4");
    STEP(s, {"Enter"}, "Must be between 5K and 1024K bytes.");
    STEP(s, {"Space"}, "How large should the new EKL file be (in K bytes)? 4");
    // 4 and 1025 lie one step outside the two ends of the range 5 to 1024. After the error the
    // field keeps the refused value, and the next typing replaces it.
    s.t.type("1025");
    STEP(s, {"Enter"}, "Must be between 5K and 1024K bytes.");
    STEP(s, {"Space"}, "(in K bytes)? 1025");
    s.t.type("30");
    s.t.keys({"Enter"});
    // The highlight moves on to Mapping once a file is chosen.
    ASSERT_TRUE(s.t.wait_at(22, 0, "│     Specify name of mapping to work on")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    // The size is given in units of 1024 bytes, so 30 makes a file of 30720 bytes.
    EXPECT_EQ(dir.read("NEW.EKL").size(), 30u * 1024u);
    check_file(dir, "NEW.EKL");
}

// An EKL file named by a symbolic link that leads to no file is not taken,
// so that no new file takes the link's place.
TEST(Kelvor, BrokenLinkIsNotTakenForANewFile) {
    Scratch dir;
    ASSERT_EQ(symlink("gone/NOWHERE.EKL", dir.file("LEX.EKL").c_str()), 0);
    Session s(dir);
    STEP(s, {"p", "e"}, "Enter name of EKL file:");
    TYPE(s, "lex", "Enter name of EKL file: lex");
    STEP(s, {"Enter"}, "Can't access LEX.EKL");
    s.t.keys({"Space"});
    EXPECT_EQ(s.quit(), 0);
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("LEX.EKL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(dir.exists("gone"));
}

TEST(Kelvor, FileNamePromptOffersTheFiles) {
    Scratch dir;
    pontak_fixture::build(dir, "ONE.EKL", 5, {}, {});
    pontak_fixture::build(dir, "TWO.EKL", 5, {"gloss"}, {});
    // This file has another extension and must not appear among the names offered.
    dir.write("notes.txt", "");
    Session s(dir);
    STEP(s, {"p", "e"}, "Enter name of EKL file:");
    STEP(s, {"Down"}, "select");
    ASSERT_TRUE(s.t.wait_at(17, 2, "one.ekl")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(18, 2, "two.ekl")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_gone("notes.txt")) << s.t.dump();
    // The highlight starts on the first name, so one Down reaches two.ekl. The list shows names in
    // small letters, the panel in capitals.
    s.t.keys({"Down", "Enter"});
    ASSERT_TRUE(s.t.wait_at(1, 0, "│EKL file: TWO.EKL ")) << s.t.dump();
    // The mapping prompt offers the file's mappings.
    STEP(s, {"Enter"}, "Enter mapping name:");
    // Only TWO.EKL was built with the mapping gloss, so the name also shows that the right file is
    // open.
    ASSERT_TRUE(s.t.wait_at(18, 2, "gloss")) << s.t.dump();
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  gloss")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
}

TEST(Kelvor, AMappingTheFileLacksDeselectsTheFile) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    // From view/edit: back to the main menu with no file chosen.
    STEP(s, {"v"}, "Name of mapping to view or edit:");
    s.t.type("nosuch");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  nosuch")) << s.t.dump();
    // The file field is blank although the panel still shows the mapping that was typed: it is the
    // file that is given up, not the name. The EKL at the end begins the next caption in the row.
    EXPECT_TRUE(s.t.wait_at(1, 0, "│EKL file:                       EKL")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(24, 0, "KELVOR MAIN MENU")) << s.t.dump();
    // View/edit now asks for the file first.
    STEP(s, {"v"}, "Enter name of EKL file:");
    s.t.type("lex");
    s.t.keys({"Enter"});
    // The new file does not have the mapping either: it is asked for again.
    ASSERT_TRUE(s.see("Name of mapping to view or edit:")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(2, 0, "│Mapping:                ")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    for (const auto& [name, content] : dir.files())  // no file of an empty name, nothing created
        EXPECT_TRUE(name == "LEX.EKL" || name == ".exit-status") << name;
}

TEST(Kelvor, CreateAMappingWithARangeSetAndAddMembers) {
    Scratch dir;
    pontak_fixture::build(dir, "LEX.EKL", 30, {}, {});
    Session s(dir, "lex");
    STEP(s, {"c"}, "Enter name of mapping to create:");
    TYPE(s, "ps", "create: ps");
    STEP(s, {"Enter"}, "Does this mapping need a range set?");
    STEP(s, {"y"}, "Enter name of range set to constrain 'ps' mapping:");
    TYPE(s, "PS", "mapping: PS");
    STEP(s, {"Enter"}, "Enter name of EKL file: LEX.EKL");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  ps                    Range set: PS")) << s.t.dump();
    STEP(s, {"s"}, "VIEW/EDIT RANGE SET");
    STEP(s, {"a"}, "Enter value to add to PS set:");
    TYPE(s, "noun", "set: noun");
    s.t.keys({"Enter"});
    STEP(s, {"a"}, "Enter value to add to PS set:");
    TYPE(s, "verb", "set: verb");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(19, 2, "verb")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(18, 2, "noun")) << s.t.dump();
    // A member already in the set changes nothing.
    STEP(s, {"a"}, "Enter value to add to PS set:");
    TYPE(s, "noun", "set: noun");
    s.t.keys({"Enter"});
    EXPECT_EQ(s.quit(), 0);
    Contents c = pontak_fixture::contents(dir, "LEX.EKL");
    EXPECT_EQ(rec(c, "ps", "!sEtS!").annotations, V{"PS"});
    EXPECT_EQ(rec(c, "Sets", "PS").annotations, (V{"noun", "verb"}));
    check_file(dir, "LEX.EKL");
}

TEST(Kelvor, FindWithPatterns) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    STEP(s, {"p", "m"}, "Enter mapping name:");
    s.t.type("gloss");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  gloss")) << s.t.dump();
    s.t.keys({"Escape"});
    STEP(s, {"v"}, "VIEW/EDIT        ");
    struct Case {
        std::string pattern;
        std::vector<std::string> rows;  // the found list, sorted
    } cases[] = {
        {"a*b", {"a*b", "ab", "axb"}},
        {"*a*b*", {"a*b", "ka*bo"}},
        {"cat", {"cat"}},
        {"!sEtS!", {"!sEtS!"}},
    };
    for (const auto& c : cases) {
        STEP(s, {"f"}, "FIND RECORDS");
        STEP(s, {"b"}, "Find base forms which match this:");
        s.t.keys({"C-u"});
        s.t.type(c.pattern);
        s.t.keys({"Enter", "s"});
        int first = 19 - static_cast<int>(c.rows.size()) + 1;
        ASSERT_TRUE(s.t.wait_at(first, 2, c.rows[0])) << c.pattern << "\n" << s.t.dump();
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_TRUE(s.t.wait_at(first + static_cast<int>(i), 2, c.rows[i])) << c.pattern << "\n" << s.t.dump();
        // The first record found is current and Show is highlighted.
        EXPECT_TRUE(s.t.wait_at(3, 0, "│Base form:" + c.rows[0])) << s.t.dump();
        EXPECT_TRUE(s.t.wait_at(22, 0, "│     View list of annotations")) << s.t.dump();
    }
    // An annotation pattern: the base forms having an annotation that matches.
    STEP(s, {"f", "b"}, "Find base forms which match this:");
    s.t.keys({"C-u"});
    s.t.type("*");
    s.t.keys({"Enter"});
    STEP(s, {"a"}, "Find base forms having annotations which match this:");
    s.t.type("st*");
    s.t.keys({"Enter", "s"});
    ASSERT_TRUE(s.t.wait_at(18, 2, "a*b")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(19, 2, "ka*bo")) << s.t.dump();
    // Nothing found stays in the find menu.
    STEP(s, {"f", "b"}, "Find base forms which match this:");
    s.t.keys({"C-u"});
    s.t.type("zz*");
    s.t.keys({"Enter", "s"});
    ASSERT_TRUE(s.see("No matching records!")) << s.t.dump();
    s.t.keys({"Space"});
    EXPECT_EQ(s.quit(), 0);
}

TEST(Kelvor, TooManyMatches) {
    Scratch dir;
    std::vector<Rec> records;
    // The bases run from word1000 to word1599. Having four digits throughout, they sort as text in
    // the same order as by number.
    for (int i = 0; i < 600; ++i) records.push_back({"gloss", "word" + std::to_string(1000 + i), {"g"}});
    pontak_fixture::build(dir, "BIG.EKL", 200, {"gloss"}, records);
    Session s(dir, "big");
    STEP(s, {"v"}, "Name of mapping to view or edit:");
    s.t.type("gloss");
    STEP(s, {"Enter"}, "VIEW/EDIT        ");
    STEP(s, {"f", "s"}, "Find base forms which match this:");
    s.t.keys({"Enter"});
    // 600 matches are refused as a whole: after the message the program reports no records instead
    // of a first part of them.
    ASSERT_TRUE(s.see("Too many matches.  Try narrowing the search.")) << s.t.dump();
    STEP(s, {"Space"}, "No matching records!");
    s.t.keys({"Space"});
    STEP(s, {"b"}, "Find base forms which match this: *");
    // This leaves the hundred bases word1000 to word1099, which the program accepts.
    s.t.type("word10*");
    s.t.keys({"Enter", "s"});
    // The list is longer than its window, rows 6 to 19, so it shows fourteen records at a time and
    // begins with the first.
    ASSERT_TRUE(s.t.wait_at(6, 2, "word1000")) << s.t.dump();
    // The arrow keys browse the found records while the menu stays active.
    s.t.keys({"End"});
    ASSERT_TRUE(s.t.wait_at(19, 2, "word1099")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(3, 0, "│Base form:word1099")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
}

// Opens the mapping ps of the lexicon in view/edit with every record found.
void open_ps(Session& s) {
    STEP(s, {"v"}, "Name of mapping to view or edit:");
    s.t.type("ps");
    STEP(s, {"Enter"}, "VIEW/EDIT        ");
    STEP(s, {"f", "b"}, "Find base forms which match this:");
    s.t.type("*");
    s.t.keys({"Enter", "s"});
    // The records are sorted and the first becomes current. !sEtS! would sort before avu, so the
    // current base shows that the set record of ps is not in the list. A failure here returns only
    // from this helper.
    ASSERT_TRUE(s.t.wait_at(3, 0, "│Base form:avu")) << s.t.dump();
}

TEST(Kelvor, AddRecordsAndAnnotationsWithTheRangeSetCheck) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    open_ps(s);
    // A new record: the annotation field starts with the base form.
    STEP(s, {"Right", "Enter"}, "Enter new base form:");
    // The typing replaces what the field offers, so the base form does not end up in front of the
    // annotation.
    s.t.type("vo");
    STEP(s, {"Enter"}, "Enter ps for vo: vo");
    s.t.type("noun");
    STEP(s, {"Enter"}, "Make 'noun' automatic?");
    s.t.keys({"Escape"});  // ignored at this question
    // Enter takes the default, which here is no: the record of vo is checked below for a 0. For
    // the changed annotation of kavu further down, Enter means yes.
    s.t.keys({"Enter"});
    // A value outside the set: not added, the set's members offered instead.
    STEP(s, {"Enter"}, "Enter new base form:");
    s.t.type("ro");
    STEP(s, {"Enter"}, "Enter ps for ro: ro");
    s.t.type("adj");
    STEP(s, {"Enter"}, "'adj' is not in PS set. Add it to set?");
    STEP(s, {"n"}, "Select appropriate ps from set");
    ASSERT_TRUE(s.t.wait_at(17, 2, "noun")) << s.t.dump();
    STEP(s, {"Down", "Enter"}, "Make 'verb' automatic?");
    // ro gets the member picked from the list, and this yes is the 1 expected in its record below.
    s.t.keys({"y"});
    // Annotations of avu: add one (in the set), then change kavu's only one.
    ASSERT_TRUE(s.t.wait_at(22, 0, "│     Add a new base form")) << s.t.dump();
    STEP(s, {"Left", "Left", "Left", "Enter"}, "ANNOTATIONS");
    STEP(s, {"a"}, "Enter new ps for 'avu':");
    s.t.type("noun");
    s.t.keys({"Enter"});
    // The second annotation brings the count to 2, and a record can be automatic only with exactly
    // one, which the next step tries against.
    ASSERT_TRUE(s.t.wait_at(4, 0, "│Annotations: 2   Automatic: NO")) << s.t.dump();
    STEP(s, {"m"}, "Can only be automatic if there is exactly one annotation");
    s.t.keys({"Space"});
    s.t.keys({"Escape"});
    ASSERT_TRUE(s.t.wait_at(22, 0, "│     View/edit annotations")) << s.t.dump();
    // The found list can be browsed while the menu is active, so Down changes the current record
    // from avu to kavu.
    s.t.keys({"Down"});
    ASSERT_TRUE(s.t.wait_at(3, 0, "│Base form:kavu")) << s.t.dump();
    STEP(s, {"Enter"}, "ANNOTATIONS");
    STEP(s, {"c"}, "Enter correct ps for 'kavu': noun");
    s.t.type("thing");
    STEP(s, {"Enter"}, "'thing' is not in PS set. Add it to set?");
    STEP(s, {"y"}, "Make 'thing' automatic?");
    s.t.keys({"Enter"});  // default yes
    ASSERT_TRUE(s.t.wait_at(4, 0, "│Annotations: 1   Automatic:YES")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    Contents c = pontak_fixture::contents(dir, "LEX.EKL");
    // A record compares by its annotations in their order and by the automatic flag: avu has its
    // new "noun" after "verb" and a flag of 0.
    EXPECT_EQ(rec(c, "ps", "vo"), (Record{{"noun"}, 0}));
    EXPECT_EQ(rec(c, "ps", "ro"), (Record{{"verb"}, 1}));
    EXPECT_EQ(rec(c, "ps", "avu"), (Record{{"verb", "noun"}, 0}));
    EXPECT_EQ(rec(c, "ps", "kavu"), (Record{{"thing"}, 1}));
    // "thing" was accepted into the set and stands last, while "adj", refused with n, must not be
    // there.
    EXPECT_EQ(rec(c, "Sets", "PS").annotations, (V{"noun", "verb", "thing"}));
    check_file(dir, "LEX.EKL");
    // The export shows that the new member is also used as the annotation of a record, in what
    // pontak makes of the file.
    std::string sfl = export_sfl(dir, "lex", {"ps"}, "OUT");
    EXPECT_NE(sfl.find("thing"), std::string::npos);
}

TEST(Kelvor, RespellAndDeleteRecords) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    open_ps(s);
    // Respell avu (current) to avuu; the record keeps its annotations.
    STEP(s, {"c"}, "Enter new spelling for 'avu':");
    s.t.type("avuu");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(3, 0, "│Base form:avuu")) << s.t.dump();
    // Row 19 is the bottom of the list. After the respelling the list holds only this record,
    // which is why deleting it leaves nothing current.
    ASSERT_TRUE(s.t.wait_at(19, 2, "avuu")) << s.t.dump();
    // Delete asks with default no.
    STEP(s, {"d"}, "Delete avuu and its annotations?");
    // Enter takes the default, no. That the question comes again with the same name shows that the
    // record is still there.
    s.t.keys({"Enter"});
    STEP(s, {"d"}, "Delete avuu and its annotations?");
    s.t.keys({"y"});
    ASSERT_TRUE(s.t.wait_at(3, 0, "│Base form:           ")) << s.t.dump();
    // With the found list empty, nothing is current any more.
    STEP(s, {"d"}, "Find a record first");
    s.t.keys({"Space"});
    EXPECT_EQ(s.quit(), 0);
    Contents c = pontak_fixture::contents(dir, "LEX.EKL");
    EXPECT_EQ(rec(c, "ps", "avu").annotations, V{});
    EXPECT_EQ(rec(c, "ps", "avuu").annotations, V{});
    // kavu was found at first and then dropped from the list by the respelling; in the file it
    // must be untouched.
    EXPECT_EQ(rec(c, "ps", "kavu").annotations, V{"noun"});
    check_file(dir, "LEX.EKL");
}

TEST(Kelvor, DeletingAMemberMarksItsUses) {
    Scratch dir;
    // ps and pos are both constrained by PS, while gloss has no set. Each of the three has a
    // record with "noun", so the marking can be checked in both constrained mappings and must
    // leave the free one alone.
    pontak_fixture::build(dir, "LEX.EKL", 60, {"gloss", "ps", "pos"},
                          {{"ps", "!sEtS!", {"PS"}, 0, 1},
                           {"pos", "!sEtS!", {"PS"}, 0, 1},
                           {"Sets", "PS", {"noun", "verb"}},
                           {"ps", "kavu", {"noun"}},
                           {"ps", "avu", {"verb", "noun"}},
                           {"pos", "ro", {"noun"}},
                           {"gloss", "vo", {"noun"}}});
    Session s(dir, "lex");
    STEP(s, {"p", "m"}, "Enter mapping name:");
    s.t.type("ps");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  ps                    Range set: PS")) << s.t.dump();
    s.t.keys({"Escape"});
    STEP(s, {"s"}, "VIEW/EDIT RANGE SET");
    ASSERT_TRUE(s.t.wait_at(18, 2, "noun")) << s.t.dump();
    STEP(s, {"d"}, "Delete 'noun'. Are you sure?");
    // Here Enter means yes, unlike the question before a record is deleted, where it means no.
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(19, 2, "verb")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    Contents c = pontak_fixture::contents(dir, "LEX.EKL");
    EXPECT_EQ(rec(c, "ps", "kavu").annotations, V{"noun***"});
    // Only the annotation that lost its member is marked. "verb" and the order of the two stay as
    // they were.
    EXPECT_EQ(rec(c, "ps", "avu").annotations, (V{"verb", "noun***"}));
    EXPECT_EQ(rec(c, "pos", "ro").annotations, V{"noun***"});
    EXPECT_EQ(rec(c, "gloss", "vo").annotations, V{"noun"});
    EXPECT_EQ(rec(c, "Sets", "PS").annotations, V{"verb"});
    check_file(dir, "LEX.EKL");
}

TEST(Kelvor, UtilitiesDirectoryAndCapacity) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    STEP(s, {"u"}, "LEXICAL DB UTILITIES");
    STEP(s, {"Left", "Left", "Left", "Left", "Enter"}, "Sorry, this function is not implemented yet.  Run pontak.");
    s.t.keys({"Space"});
    ASSERT_TRUE(s.t.wait_at(22, 0, "│     List names of mappings/sets")) << s.t.dump();
    STEP(s, {"b"}, "Run quorel.");
    s.t.keys({"Space"});
    STEP(s, {"c"}, "LEX.EKL is ");
    // The number itself is not checked, just that a percentage is shown and that the panel gains
    // its capacity field.
    EXPECT_TRUE(s.see("% full.")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(1, 0, "│EKL file: LEX.EKL               EKL capacity: ")) << s.t.dump();
    s.t.keys({"Space"});
    STEP(s, {"d", "m"}, "EKL-FILE DIRECTORY");
    ASSERT_TRUE(s.t.wait_at(19, 2, "ps")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(18, 2, "gloss")) << s.t.dump();
    // A set that a mapping names is listed though "Sets" does not define it.
    s.t.keys({"s"});
    ASSERT_TRUE(s.t.wait_at(18, 2, "PS")) << s.t.dump();
    // "none" comes from the !sEtS! record that the lexicon gives to gloss.
    EXPECT_TRUE(s.t.wait_at(19, 2, "none")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
}

// A change, then the program ended from outside: by Ctrl-Break (SIGINT),
// SIGTERM, a closed terminal (SIGHUP) or SIGKILL.  The change is in the file.
TEST(Kelvor, EndedFromOutsideKeepsTheChanges) {
    struct Case {
        int signal;
        int status;
    } cases[] = {{SIGINT, 3}, {SIGTERM, 3}, {SIGHUP, 3}, {SIGKILL, 128 + SIGKILL}};
    // Each signal has its own file and session, as the program is gone after it.
    for (const auto& c : cases) {
        Scratch dir;
        lexicon(dir);
        Session s(dir, "lex");
        open_ps(s);
        STEP(s, {"Right", "Enter"}, "Enter new base form:");
        s.t.type("vo");
        STEP(s, {"Enter"}, "Enter ps for vo: vo");
        s.t.type("noun");
        STEP(s, {"Enter"}, "Make 'noun' automatic?");
        s.t.keys({"Enter"});
        // The question goes from the screen only after the change is in
        // the file.
        ASSERT_TRUE(s.t.wait_gone("automatic?")) << s.t.dump();
        ASSERT_TRUE(s.t.wait_at(24, 0, "VIEW/EDIT")) << s.t.dump();
        int pid = s.t.program_pid();
        // kill with a pid of 0 or below would signal a whole group of processes, the test itself
        // perhaps among them, so the pid is checked before.
        ASSERT_GT(pid, 0);
        kill(pid, c.signal);
        int status = s.t.wait_exit();
        // SIGKILL cannot be caught, so the program has no chance to set its status or to put the
        // shell's screen back. Only the file is checked after it.
        if (c.signal != SIGKILL) {
            EXPECT_EQ(status, c.status) << c.signal;
            EXPECT_TRUE(s.see("shell screen")) << s.t.dump();
        }
        // The file has to read without repair in each case, so the change must be whole on disk
        // before the signal and not depend on an orderly end.
        check_file(dir, "LEX.EKL");
        Contents contents = pontak_fixture::contents(dir, "LEX.EKL");
        EXPECT_EQ(rec(contents, "ps", "vo").annotations, V{"noun"}) << c.signal;
        EXPECT_EQ(rec(contents, "ps", "kavu").annotations, V{"noun"}) << c.signal;
    }
}

// A file cut short of its blocks is refused as invalid when it is opened,
// not with an I/O error at the first block it lacks.
TEST(Kelvor, FileCutToOneBlockIsInvalid) {
    Scratch dir;
    lexicon(dir);
    dir.write("ONE.EKL", dir.read("LEX.EKL").substr(0, 512));
    Session s(dir, "one");
    STEP(s, {"u"}, "LEXICAL DB UTILITIES");
    STEP(s, {"c"}, "Invalid EKL file: ONE.EKL");
    STEP(s, {}, "Press any key to exit");
    s.t.keys({"Space"});
    EXPECT_EQ(s.t.wait_exit(), 305 % 256);
}

TEST(Kelvor, CtrlCEndsWithStatusOne) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    s.t.keys({"C-c"});
    // Ctrl-C as a key ends with 1, whereas a SIGINT sent from outside gives 3 in the test above.
    EXPECT_EQ(s.t.wait_exit(), 1);
    EXPECT_TRUE(s.see("shell screen")) << s.t.dump();
}

}  // namespace

namespace {

// The order of the lines is given up but their number is kept, so a line that occurs twice counts
// twice. CR at the end and empty lines are dropped: "a\r\n\r\nb" gives a and b.
std::multiset<std::string> lines_of(const std::string& text) {
    std::multiset<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text, and the step past it then
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.insert(line);
        start = end + 1;
    }
    return out;
}

// set_difference needs sorted ranges, which multisets give. It counts repeats: a line three times
// in a and twice in b is left once.
std::multiset<std::string> minus(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::multiset<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
    return out;
}

// The Rotokas lexicon as the demo imports it: find a record, change its
// annotation, add a record; the export afterwards differs by exactly that.
TEST(Kelvor, ASessionOnTheRotokasLexicon) {
    Scratch dir;
    dir.write("rotokas.sfl", testing_support::read_file(std::string(LEX_SOURCE_DIR) + "/examples/rotokas/rotokas.sfl"));
    dir.write("convert.ctl", testing_support::read_file(std::string(LEX_SOURCE_DIR) + "/examples/rotokas/convert.ctl"));
    auto imported = run_program("dromin", {"rotokas"}, pontak_fixture::in(dir));
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The export before the session is the measure for the one after it, so it has to be made
    // before anything is edited.
    ASSERT_EQ(run_program("pontak", {"before"}, pontak_fixture::in(dir)).status, 0);
    {
        // The session lives in a block of its own, so the terminal is gone before the file is
        // checked and exported again.
        Session s(dir, "rotokas");
        STEP(s, {"p", "m"}, "Enter mapping name:");
        s.t.type("gloss");
        s.t.keys({"Enter"});
        ASSERT_TRUE(s.t.wait_at(2, 0, "│Mapping:  gloss")) << s.t.dump();
        s.t.keys({"Escape"});
        STEP(s, {"v"}, "VIEW/EDIT        ");
        STEP(s, {"f", "b"}, "Find base forms which match this:");
        s.t.type("kaakaaro");
        s.t.keys({"Enter", "s"});
        ASSERT_TRUE(s.t.wait_at(3, 0, "│Base form:kaakaaro")) << s.t.dump();
        STEP(s, {"Left", "Left", "Enter"}, "ANNOTATIONS");
        // The prompt offers the present annotation, which shows that the record has its imported
        // value before it is changed.
        STEP(s, {"c"}, "Enter correct gloss for 'kaakaaro': mixture");
        s.t.type("blend");
        STEP(s, {"Enter"}, "Make 'blend' automatic?");
        s.t.keys({"n"});
        s.t.keys({"Escape"});
        STEP(s, {"Left", "Left", "Left", "Enter"}, "Enter new base form:");
        s.t.type("kelvoro");
        STEP(s, {"Enter"}, "Enter gloss for kelvoro: kelvoro");
        s.t.type("editor");
        STEP(s, {"Enter"}, "Make 'editor' automatic?");
        s.t.keys({"Enter"});
        // The wait for the menu makes sure that the last answer has been dealt with before the
        // Escapes are sent.
        ASSERT_TRUE(s.t.wait_at(24, 0, "VIEW/EDIT")) << s.t.dump();
        EXPECT_EQ(s.quit(), 0);
    }
    check_file(dir, "ROTOKAS.EKL");
    ASSERT_EQ(run_program("pontak", {"after"}, pontak_fixture::in(dir)).status, 0);
    auto before = lines_of(dir.read("BEFORE.SFL")), after = lines_of(dir.read("AFTER.SFL"));
    // The old annotation must be gone exactly once. Other lines of the same text, if there are
    // any, stay in both exports and cancel out.
    EXPECT_EQ(minus(before, after), (std::multiset<std::string>{"\\ge mixture"}));
    // The changed annotation adds one line and the new record adds two. A further line here would
    // mean that the session touched some other record.
    EXPECT_EQ(minus(after, before), (std::multiset<std::string>{"\\ge blend", "\\lx kelvoro", "\\ge editor"}));
}


// ---- Tone marks, and the edges of the terminal -------------------------

// The Bambara-like fixture (tests/kelvor/bambara_like.hpp) in the mapping
// gloss, and the three base forms of the report of the fault.
void bambara(const Scratch& dir) {
    std::vector<Rec> records;
    for (const auto& [base, gloss] : bambara_like::records()) records.push_back({"gloss", base, {gloss}});
    for (const char* base : {"\u0254ba", "\u0254k\u0254\u0301"}) records.push_back({"gloss", base, {"x"}});
    records.push_back({"Sets", "TONE", {"a", "\u014b\u0254\u0301"}});
    pontak_fixture::build(dir, "BAM.EKL", 30, {"gloss"}, records);
}

// A session in view/edit of the mapping gloss.
void open_gloss(Session& s) {
    STEP(s, {"v"}, "Name of mapping to view or edit:");
    s.t.type("gloss");
    STEP(s, {"Enter"}, "VIEW/EDIT        ");
}

// Finds with the base-form pattern; the found list is then shown.
bool find(Session& s, const std::string& pattern) {
    if (!s.step({"f", "b"}, "Find base forms which match this:")) return false;
    s.t.keys({"C-u"});
    s.t.type(pattern);
    s.t.keys({"Enter", "s"});
    return s.t.wait_gone("Please wait...");
}

TEST(KelvorMarks, ListsShowAndFindKeepEveryMark) {
    Scratch dir;
    bambara(dir);
    Session s(dir, "bam");
    open_gloss(s);
    ASSERT_TRUE(find(s, "*")) << s.t.dump();
    // Sorted by bytes, the list ends with ŋɔ́, ɔba, ɔkɔ́ and sẹ̀ before them:
    // the widest items keep their last marks.
    EXPECT_TRUE(s.t.wait_row(19, "  \u0254k\u0254\u0301")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(18, "  \u0254ba")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(17, "  \u014b\u0254\u0301")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(16, "  se\u0323\u0300")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(15, "  ku\u0300rumank\u0254\u0301")) << s.t.dump();
    // Find with a precomposed à: both spellings of bà, and bàna.
    ASSERT_TRUE(find(s, "b\u00e0*")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(17, "  ba\u0300")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(18, "  ba\u0300na")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(19, "  b\u00e0")) << s.t.dump();
    // A suffix with its mark; Show lists the annotation of the record found.
    ASSERT_TRUE(find(s, "*k\u0254\u0301")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(18, "  ku\u0300rumank\u0254\u0301")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(19, "  \u0254k\u0254\u0301")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(3, 0, "│Base form:ku\u0300rumank\u0254\u0301 ")) << s.t.dump();
    STEP(s, {"Enter"}, "VIEW/EDIT    ");
    EXPECT_TRUE(s.t.wait_row(19, "  pestle")) << s.t.dump();
    s.t.keys({"Escape"});
    // Show of a record whose only annotation carries a mark.
    ASSERT_TRUE(find(s, "cat")) << s.t.dump();
    STEP(s, {"Enter"}, "VIEW/EDIT    ");
    EXPECT_TRUE(s.t.wait_row(19, "  ba\u0300")) << s.t.dump();
    s.t.keys({"Escape", "Escape"});
    // The members of a range set, the widest with its mark.
    STEP(s, {"p", "s"}, "Enter name of set:");
    s.t.type("TONE");
    s.t.keys({"Enter", "Escape"});
    STEP(s, {"s"}, "VIEW/EDIT RANGE SET");
    EXPECT_TRUE(s.t.wait_row(18, "  a")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(19, "  \u014b\u0254\u0301")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
}

// Marks typed as keys of their own: what the screen shows is what is
// stored.  Backspace takes the last mark first, then the character.
TEST(KelvorMarks, TypedMarksAreStoredAsShown) {
    Scratch dir;
    bambara(dir);
    const std::string before = dir.read("BAM.EKL");
    Session s(dir, "bam");
    open_gloss(s);
    STEP(s, {"Right", "Right", "Enter"}, "Enter new base form:");
    // d ɔ ́ g, Backspace: the g goes.
    s.t.type("d\u0254");
    s.t.type("\u0301");
    s.t.type("g");
    s.t.keys({"BSpace"});
    ASSERT_TRUE(s.t.wait_row(19, "Enter new base form: d\u0254\u0301")) << s.t.dump();
    // Left steps over ɔ́ whole: X goes before it.
    s.t.keys({"Left"});
    s.t.type("X");
    ASSERT_TRUE(s.t.wait_row(19, "Enter new base form: dX\u0254\u0301")) << s.t.dump();
    // At the end: e, ́ , x, Backspace, y; then Backspace twice takes y and
    // the mark.
    s.t.keys({"End"});
    s.t.type("e");
    s.t.type("\u0301");
    s.t.type("x");
    s.t.keys({"BSpace"});
    s.t.type("y");
    ASSERT_TRUE(s.t.wait_row(19, "Enter new base form: dX\u0254\u0301e\u0301y")) << s.t.dump();
    s.t.keys({"BSpace", "BSpace"});
    ASSERT_TRUE(s.t.wait_row(19, "Enter new base form: dX\u0254\u0301e")) << s.t.dump();
    s.t.type("\u0300");
    STEP(s, {"Enter"}, "Enter gloss for dX\u0254\u0301e\u0300: dX\u0254\u0301e\u0300");
    s.t.type("word");
    STEP(s, {"Enter"}, "Make 'word' automatic?");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_gone("automatic?")) << s.t.dump();
    // A base form typed precomposed is the record stored decomposed.
    STEP(s, {"Enter"}, "Enter new base form:");
    s.t.type("b\u00e0na");
    STEP(s, {"Enter"}, "Enter gloss for ba\u0300na: ba\u0300na");
    s.t.type("sickness");
    STEP(s, {"Enter"}, "Make 'sickness' automatic?");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_gone("automatic?")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    Contents c = pontak_fixture::contents(dir, "BAM.EKL");
    EXPECT_EQ(rec(c, "gloss", "dX\u0254\u0301e\u0300").annotations, V{"word"});
    EXPECT_EQ(rec(c, "gloss", "ba\u0300na").annotations, (V{"illness", "sickness"}));
    EXPECT_EQ(rec(c, "gloss", "b\u00e0na").annotations, V{});
    // Every other record is as it was.
    Contents was;
    {
        Scratch old;
        old.write("BAM.EKL", before);
        was = pontak_fixture::contents(old, "BAM.EKL");
    }
    c["gloss"].erase("dX\u0254\u0301e\u0300");
    c["gloss"]["ba\u0300na"] = was["gloss"]["ba\u0300na"];
    EXPECT_EQ(c, was);
    check_file(dir, "BAM.EKL");
}

// Outside a UTF-8 locale: said once at start, and a key beyond ASCII is
// refused with a word, never dropped in silence; the prompt comes back.
TEST(KelvorEdges, LocaleWithoutUtf8SaysSo) {
    Scratch dir;
    lexicon(dir);
    TmuxSession t(testing_support::program_path("kelvor") + " lex", dir.path(), 80, 25, "C");
    ASSERT_TRUE(t.wait_for("Letters beyond ASCII cannot be typed or shown in this locale (C).")) << t.dump();
    EXPECT_TRUE(t.wait_for("LC_ALL=C.UTF-8 kelvor")) << t.dump();
    t.keys({"Space"});
    ASSERT_TRUE(t.wait_at(21, 1, "Parameters")) << t.dump();
    t.keys({"p", "m"});
    ASSERT_TRUE(t.wait_for("Enter mapping name:")) << t.dump();
    t.type("gl\u00e9");
    ASSERT_TRUE(t.wait_for("Letters beyond ASCII cannot be typed in this locale")) << t.dump();
    EXPECT_TRUE(t.wait_at(24, 0, "Press space bar to continue")) << t.dump();
    t.keys({"Space"});
    // The screen is back as it was, the field with what was typed.
    ASSERT_TRUE(t.wait_at(19, 0, "Enter mapping name: gl")) << t.dump();
    t.type("oss");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_at(2, 1, "Mapping:  gloss")) << t.dump();
    t.keys({"Escape", "Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
}

// SIGQUIT, or Ctrl-\ typed: the terminal is put back (the shell's screen
// is there again), then the program ends as the signal asks.
TEST(KelvorEdges, QuitRestoresTheTerminal) {
    for (bool key : {false, true}) {
        Scratch dir;
        lexicon(dir);
        const std::string before = dir.read("LEX.EKL");
        Session s(dir, "lex");
        if (key) {
            s.t.keys({"C-\\"});
        } else {
            int pid = s.t.program_pid();
            ASSERT_GT(pid, 0);
            kill(pid, SIGQUIT);
        }
        EXPECT_EQ(s.t.wait_exit(), 128 + SIGQUIT) << key;
        EXPECT_TRUE(s.see("shell screen")) << s.t.dump();
        EXPECT_TRUE(s.t.wait_gone("KELVOR MAIN MENU")) << s.t.dump();
        EXPECT_EQ(dir.read("LEX.EKL"), before);
    }
}

// Too small: only the notice, and no key acts but Ctrl-C and Esc; large
// again: the screen as it was.  Larger: the screen in the middle.
TEST(KelvorEdges, TerminalTooSmallThenLargeAgain) {
    Scratch dir;
    lexicon(dir);
    Session s(dir, "lex");
    s.t.resize(70, 20);
    ASSERT_TRUE(s.see("The terminal is too small for kelvor.")) << s.t.dump();
    EXPECT_TRUE(s.see("(it has 70 by 20)")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_gone("KELVOR MAIN MENU")) << s.t.dump();
    s.t.keys({"p"});  // taken by nobody
    s.t.resize(80, 25);
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR MAIN MENU")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(1, 0, "│EKL file: LEX.EKL")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_gone("too small")) << s.t.dump();
    // Esc acts while the terminal is small: it leaves the parameters menu.
    STEP(s, {"p"}, "KELVOR PARAMETERS");
    s.t.resize(60, 10);
    ASSERT_TRUE(s.see("too small for kelvor")) << s.t.dump();
    s.t.keys({"Escape"});
    s.t.resize(100, 31);
    ASSERT_TRUE(s.t.wait_at(27, 10, "KELVOR MAIN MENU")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(4, 10, "│EKL file: LEX.EKL")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_row(2, "")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
}

TEST(KelvorEdges, TerminalThatCannotMoveItsCursorIsRefused) {
    Scratch dir;
    TmuxSession t("env TERM=dumb " + testing_support::program_path("kelvor"), dir.path());
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_TRUE(t.wait_for("kelvor needs a terminal that can move its cursor; dumb cannot")) << t.dump();
    EXPECT_TRUE(t.wait_at(0, 0, "shell screen")) << t.dump();
    EXPECT_FALSE(t.wait_for("kelvor...", 0.5)) << t.dump();
}

// Another program holds the file: said where the file is chosen, and the
// person stays in the parameters; once it is free, it is taken.
TEST(KelvorEdges, FileHeldByAnotherProgram) {
    Scratch dir;
    lexicon(dir);
    pontak_fixture::build(dir, "OTHER.EKL", 5, {"gloss"}, {{"gloss", "vo", {"noun"}}});
    BIinit();
    BGinit();
    int held = BGopen(dir.path() + "/LEX.EKL", "r+");
    Session s(dir, "lex");
    // From the command line: the first function that needs the file asks
    // for another.
    STEP(s, {"u", "c"}, "File is in use by another program: LEX.EKL");
    STEP(s, {"Space"}, "Enter name of EKL file: LEX.EKL");
    s.t.keys({"Escape", "Escape"});
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR MAIN MENU")) << s.t.dump();
    STEP(s, {"p", "e"}, "Enter name of EKL file:");
    s.t.keys({"C-u"});
    s.t.type("lex");
    STEP(s, {"Enter"}, "File is in use by another program: LEX.EKL");
    s.t.keys({"Space"});
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR PARAMETERS")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(22, 0, "│     Specify name of EKL file")) << s.t.dump();
    // Another file, then the first again once it is free.
    STEP(s, {"e"}, "Enter name of EKL file:");
    s.t.keys({"C-u"});
    s.t.type("other");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(1, 0, "│EKL file: OTHER.EKL")) << s.t.dump();
    BGclose(held);
    STEP(s, {"Left", "Enter"}, "Enter name of EKL file:");
    s.t.keys({"C-u"});
    s.t.type("lex");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(1, 0, "│EKL file: LEX.EKL")) << s.t.dump();
    s.t.keys({"Escape"});
    STEP(s, {"u", "c"}, "LEX.EKL is ");
    s.t.keys({"Space"});
    EXPECT_EQ(s.quit(), 0);
}

// A read-only lexicon is viewed, found and listed; each change is refused
// on the message row, and the file stays as it was.
TEST(KelvorEdges, ReadOnlyFileIsViewedNotChanged) {
    Scratch dir;
    lexicon(dir);
    const std::string path = dir.path() + "/LEX.EKL";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string before = dir.read("LEX.EKL");
    Session s(dir, "lex");
    STEP(s, {"u", "d", "m"}, "EKL-FILE DIRECTORY");
    ASSERT_TRUE(s.t.wait_at(19, 2, "ps")) << s.t.dump();
    s.t.keys({"Escape"});
    STEP(s, {"c"}, "LEX.EKL is ");
    s.t.keys({"Space", "Escape"});
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR MAIN MENU")) << s.t.dump();
    open_ps(s);
    STEP(s, {"Enter"}, "VIEW/EDIT    ");  // Show
    ASSERT_TRUE(s.t.wait_at(19, 2, "verb")) << s.t.dump();
    s.t.keys({"Escape"});
    // Show is highlighted: Add is the next option.
    struct Case {
        std::vector<std::string> keys;
        const char* what;
    } cases[] = {{{"Right", "Enter"}, "Add"}, {{"c"}, "Change"}, {{"d"}, "Delete"}};
    for (const auto& c : cases) {
        s.t.keys(c.keys);
        ASSERT_TRUE(s.t.wait_at(19, 0, "File is read-only: LEX.EKL")) << c.what << "\n" << s.t.dump();
        s.t.keys({"Space"});
        ASSERT_TRUE(s.t.wait_gone("read-only")) << s.t.dump();
    }
    STEP(s, {"Right", "Enter"}, "ANNOTATIONS");
    s.t.keys({"a"});
    ASSERT_TRUE(s.t.wait_at(19, 0, "File is read-only: LEX.EKL")) << s.t.dump();
    s.t.keys({"Space", "Escape", "Escape"});
    STEP(s, {"s"}, "VIEW/EDIT RANGE SET");
    ASSERT_TRUE(s.t.wait_at(19, 2, "verb")) << s.t.dump();
    s.t.keys({"a"});
    ASSERT_TRUE(s.t.wait_at(19, 0, "File is read-only: LEX.EKL")) << s.t.dump();
    s.t.keys({"Space", "Escape"});
    STEP(s, {"c"}, "Enter name of mapping to create:");
    s.t.type("new");
    STEP(s, {"Enter"}, "Does this mapping need a range set?");
    STEP(s, {"Enter"}, "Enter name of EKL file: LEX.EKL");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(19, 0, "File is read-only: LEX.EKL")) << s.t.dump();
    STEP(s, {"Space"}, "Enter name of EKL file: LEX.EKL");
    s.t.keys({"Escape"});
    // Chosen in the parameters, a read-only file is taken, to be viewed.
    STEP(s, {"p", "e"}, "Enter name of EKL file: LEX.EKL");
    s.t.keys({"C-u"});
    s.t.type("lex");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR PARAMETERS")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(22, 0, "│     Specify name of mapping")) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    EXPECT_EQ(dir.read("LEX.EKL"), before);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A lexicon on a file system mounted read-only has its write bits, and still
// cannot be changed: it is viewed like a read-only file, not refused.
TEST(KelvorEdges, FileOnAReadOnlyMountIsViewedNotChanged) {
    Scratch dir;
    lexicon(dir);
    const std::string content = dir.read("LEX.EKL");
    const std::string mounted = dir.file("ro");
    testing_support::SmallFileSystem fs(mounted, "4m");
    if (!fs.mounted()) GTEST_SKIP() << "this case needs a read-only mount: " << fs.reason();
    testing_support::write_file(mounted + "/LEX.EKL", content);
    ASSERT_TRUE(fs.make_read_only()) << std::strerror(errno);
    Session s(dir, "ro/lex");
    open_ps(s);
    STEP(s, {"Enter"}, "VIEW/EDIT    ");  // Show
    ASSERT_TRUE(s.t.wait_at(19, 2, "verb")) << s.t.dump();
    s.t.keys({"Escape", "Right", "Enter"});  // Add
    ASSERT_TRUE(s.t.wait_at(19, 0, "File is read-only: RO")) << s.t.dump();
    s.t.keys({"Space"});
    EXPECT_EQ(s.quit(), 0);
    EXPECT_EQ(testing_support::read_file(mounted + "/LEX.EKL"), content);
}

// The file fills up in the middle of an addition: that one change is
// refused with the fullness message, the file is as it was before it, and
// kelvor goes on at the main menu.
TEST(KelvorEdges, FullFileRefusesTheOneChange) {
    Scratch dir;
    // A file on the brink: built pair by pair, flushed after each, until the
    // engine reports it full; abandoned there, it holds every pair before the
    // one that did not fit.
    struct Full {};
    auto base = [](int i) { return "headword" + std::to_string(i * 7919 % 10000) + "-long-spelling"; };
    int added = 0;
    {
        testing_support::InDirectory in(dir.path());
        BIinit();
        BGinit();
        BGcreate("FULL.EKL", 5 * 1024);
        int m = BGopen("FULL.EKL", "r+");
        int gloss = BGcreat_m(m, "gloss");
        BGflush(m);
        ERset_form(ERform{ER_QUESTION, [](int severity, int, const char* message) {
                              if (severity > ER_QUESTION && std::strstr(message, "FULL!!")) throw Full{};
                          }, nullptr});
        try {
            for (; added < 1000; ++added) {
                BGadd_pair(m, gloss, base(added), "g", 0, 0);
                BGflush(m);
            }
        } catch (const Full&) {
        }
        ERset_form(ERform{});
        BGabandon(m);
    }
    ASSERT_GT(added, 10);
    ASSERT_LT(added, 1000);
    const std::string before = dir.read("FULL.EKL");
    Session s(dir, "full");
    open_gloss(s);
    STEP(s, {"Right", "Right", "Enter"}, "Enter new base form:");
    s.t.type(base(added));
    STEP(s, {"Enter"}, "Enter gloss for ");
    s.t.type("g");
    STEP(s, {"Enter"}, "Make 'g' automatic?");
    s.t.keys({"Enter"});
    ASSERT_TRUE(s.see("EKL file (FULL.EKL) is FULL!!  Run quorel.")) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(24, 0, "Press space bar to continue")) << s.t.dump();
    STEP(s, {"Space"}, "The change was not made: FULL.EKL is as it was before it.");
    s.t.keys({"Space"});
    ASSERT_TRUE(s.t.wait_at(24, 0, "KELVOR MAIN MENU")) << s.t.dump();
    EXPECT_EQ(dir.read("FULL.EKL"), before);
    // The program goes on with the file: the records before are there.
    STEP(s, {"v"}, "VIEW/EDIT        ");
    ASSERT_TRUE(find(s, base(0))) << s.t.dump();
    EXPECT_TRUE(s.t.wait_at(3, 0, "│Base form:" + base(0).substr(0, 20))) << s.t.dump();
    EXPECT_EQ(s.quit(), 0);
    EXPECT_EQ(dir.read("FULL.EKL"), before);
    check_file(dir, "FULL.EKL");
    Contents c = pontak_fixture::contents(dir, "FULL.EKL");
    EXPECT_EQ(c["gloss"].size(), static_cast<std::size_t>(added));
    EXPECT_EQ(rec(c, "gloss", base(added)).annotations, V{});
}

}  // namespace
