// zindar -i as a linguist works through a text: each session in a terminal
// of its own (tmux), keys typed, the screen read back, and then the text
// and the lexicon read from the disk.  Answers must be there as soon as
// they are given, whatever ends the program.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.hpp"
#include "tests/e2e/pontak_fixture.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux.hpp"

using pontak_fixture::Contents;
using pontak_fixture::Record;
using testing_support::Left;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;
using testing_support::TmuxSession;

namespace {

using V = std::vector<std::string>;

// A model whose morpheme line is divided by hand (saved n), glosses stored
// at once (y) and parts of speech stored when the person agrees (o), from
// the range set CATS.
const char* MODEL =
    "\\reference marker ref\r\n"
    "\\text_field marker tx punctuation .,?! morpheme_separator -\r\n"
    "\\aligning marker mb from tx morpheme_separator - mapping_name morphemes saved n\r\n"
    "\\aligning marker ge from mb mapping_name gloss ekl_file lex\r\n"
    "\\aligning marker ps from mb mapping_name pos ekl_file lex saved o\r\n"
    "\\freeform marker ft from tx mapping_name translation\r\n";

const char* TEXT =
    "\\ekm small\r\n"
    "\r\n"
    "\\ref T 1\r\n"
    "\\tx Kaa vo aioa-ia.\r\n"
    "\\ft The first.\r\n"
    "\r\n"
    "\\ref T 2\r\n"
    "\\tx Vo kaa.\r\n";

void small(const Scratch& dir) {
    dir.write("small.ekm", MODEL);
    dir.write("STORY.EKX", TEXT);
    pontak_fixture::build(dir, "LEX.EKL", 20, {"gloss", "pos"},
                          {{"pos", "!sEtS!", {"CATS"}, 0, 1},
                           {"Sets", "CATS", {"N", "V", "SUF"}, 0, 1},
                           {"gloss", "kaa", {"gag", "strangle"}, 0, 1},
                           {"gloss", "-ia", {"at"}, 0, 1},
                           {"pos", "kaa", {"N", "V"}, 0, 1},
                           {"pos", "-ia", {"SUF"}, 0, 1}});
}

Record rec(const Contents& c, const std::string& mapping, const std::string& base) {
    auto m = c.find(mapping);
    if (m == c.end()) return {};
    auto r = m->second.find(base);
    return r == m->second.end() ? Record{} : r->second;
}

// A pass in its own terminal, past the batch glossing, on its first piece.
struct Pass : testing_support::ScreenSteps {
    explicit Pass(const Scratch& dir, const std::string& args = "story")
        : ScreenSteps(testing_support::program_path("zindar") + " -i " + args, dir.path()) {}
    bool on(const std::string& field, const std::string& piece) {
        return shows("│Field:     \\" + field) && t.wait_at(4, 0, "│Piece:     " + piece) ? true
               : (ADD_FAILURE() << "not on \\" << field << " " << piece << ":\n" << t.dump(), false);
    }
};

#define STEP(s, ...) \
    if (!(s).step(__VA_ARGS__)) return
#define TYPE(s, ...) \
    if (!(s).type(__VA_ARGS__)) return
#define ON(s, ...) \
    if (!(s).on(__VA_ARGS__)) return

// The lines of the text that start with the marker, in order.
V lines_of(const std::string& text, const std::string& marker) {
    V out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("\\" + marker + " ", 0) == 0) out.push_back(line);
        start = end + 2;
    }
    return out;
}

const std::string WATER = "wa\xCC\x81ter";  // with a combining acute accent

TEST(ZindarPass, ChooseTypeAutomaticDivideBackAndGoOn) {
    Scratch dir;
    small(dir);
    {
        Pass s(dir);
        ON(s, "ge", "Kaa   (ambiguous)");
        ASSERT_TRUE(s.shows("  gag")) << s.t.dump();
        // The candidates in a pick list: Down, then Enter chooses.
        STEP(s, {"Down", "Enter"}, "│Field:     \\ps");
        ON(s, "ps", "Kaa   (ambiguous)");
        // Written at once: the text on the disk holds the answer.
        EXPECT_EQ(lines_of(dir.read("STORY.EKX"), "ge")[0].substr(0, 13), "\\ge strangle ");
        STEP(s, {"a"}, "│Piece:     vo");
        ON(s, "ge", "vo   (unknown)");
        STEP(s, {"t"}, "Annotation of 'vo':");
        TYPE(s, WATER, "Annotation of 'vo': w");
        STEP(s, {"Enter"}, "│Field:     \\ps");
        // Saved o, and a value outside the range set: refused, the members offered.
        STEP(s, {"t"}, "Annotation of 'vo':");
        TYPE(s, "X", "Annotation of 'vo': X");
        STEP(s, {"Enter"}, "'X' is not in the range set of pos");
        STEP(s, {"Space"}, "Select appropriate pos from set");
        ASSERT_TRUE(s.shows("  SUF")) << s.t.dump();
        STEP(s, {"End", "Enter"}, "Store 'vo' = 'V' in pos?");
        STEP(s, {"y"}, "│Piece:     aioa");
        ON(s, "ge", "aioa   (unknown)");
        // The morpheme line divided again: the lines below follow at once.
        STEP(s, {"d"}, "Morphemes: aioa-ia");
        STEP(s, {"Home", "Right", "Right", "Right", "-"}, "Morphemes: aio-a-ia");
        STEP(s, {"Enter"}, "\\mb Kaa      vo    aio -a");
        ON(s, "ge", "aio   (unknown)");
        EXPECT_NE(s.t.dump().find("\\ge strangle " + WATER + " ??"), std::string::npos) << s.t.dump();
        EXPECT_NE(s.t.dump().find("-?? -at"), std::string::npos) << s.t.dump();
        // Back undoes the division.
        STEP(s, {"b"}, "aioa -ia");
        ON(s, "ge", "aioa   (unknown)");
        s.t.keys({"Escape"});
        EXPECT_EQ(s.t.wait_exit(), 0) << s.t.dump();
        EXPECT_TRUE(s.t.wait_for("4 answers, 2 pairs stored; ")) << s.t.dump();
    }
    const std::string text = dir.read("STORY.EKX");
    EXPECT_EQ(lines_of(text, "mb")[0], "\\mb Kaa      vo    aioa -ia");
    EXPECT_EQ(lines_of(text, "ge")[0], "\\ge strangle " + WATER + " ??   -at");
    EXPECT_EQ(lines_of(text, "ps")[0], "\\ps N        V     ??   -SUF");
    EXPECT_EQ(dir.read("STORY.BAK"), TEXT);
    const Contents lex = pontak_fixture::contents(dir, "LEX.EKL");
    EXPECT_EQ(rec(lex, "gloss", "vo"), (Record{{WATER}, 0}));
    EXPECT_EQ(rec(lex, "pos", "vo"), (Record{{"V"}, 0}));
    EXPECT_EQ(rec(lex, "pos", "kaa").annotations, (V{"N", "V"}));
    EXPECT_EQ(rec(lex, "gloss", "kaa"), (Record{{"gag", "strangle"}, 0}));
    // The new pairs are not aged: an incremental export carries them.
    EXPECT_EQ(pontak_fixture::unaged(dir, "LEX.EKL", "gloss", "vo"), V{WATER});
    EXPECT_EQ(pontak_fixture::unaged(dir, "LEX.EKL", "pos", "kaa"), V{});

    // Started again: on at the first piece still marked; the second unit's
    // "Vo" and "kaa" (parts of speech) come from the records stored, unasked.
    {
        Pass s(dir);
        ON(s, "ge", "aioa   (unknown)");
        STEP(s, {"s"}, "│Field:     \\ps");
        ON(s, "ps", "aioa   (unknown)");
        STEP(s, {"s"}, "│Piece:     kaa");
        ON(s, "ge", "kaa   (ambiguous)");
        EXPECT_NE(s.t.dump().find("\\ge " + WATER + " {gag|strangle}"), std::string::npos) << s.t.dump();
        EXPECT_NE(s.t.dump().find("\\ps V     N"), std::string::npos) << s.t.dump();
        s.t.keys({"Escape"});
        EXPECT_EQ(s.t.wait_exit(), 0) << s.t.dump();
    }
}

TEST(ZindarPass, SigkillAfterAnAnswerKeepsTextAndLexicon) {
    Scratch dir;
    small(dir);
    Pass s(dir);
    ON(s, "ge", "Kaa   (ambiguous)");
    STEP(s, {"Enter"}, "│Field:     \\ps");
    STEP(s, {"a"}, "│Piece:     vo");
    STEP(s, {"t"}, "Annotation of 'vo':");
    s.t.type("go");
    STEP(s, {"Enter"}, "│Field:     \\ps");
    const int pid = s.t.program_pid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    s.t.wait_exit();
    const std::string text = dir.read("STORY.EKX");
    EXPECT_EQ(lines_of(text, "ge")[0], "\\ge gag go ??   -at");
    EXPECT_EQ(lines_of(text, "ps")[0], "\\ps N   ?? ??   -SUF");
    const Contents lex = pontak_fixture::contents(dir, "LEX.EKL");
    EXPECT_EQ(rec(lex, "gloss", "vo"), (Record{{"go"}, 0}));
    EXPECT_EQ(rec(lex, "pos", "kaa").annotations, (V{"N", "V"}));
    // Nothing is left beside them but the backup.
    std::set<std::string> names;
    for (const auto& [name, content] : dir.files())
        if (name[0] != '.') names.insert(name);
    // A new copy of the text glossed from that lexicon: "kaa" is a noun now.
    Scratch again;
    again.write("small.ekm", MODEL);
    again.write("STORY.EKX", TEXT);
    again.write("LEX.EKL", dir.read("LEX.EKL"));
    RunOptions o = testing_support::in_directory(again.path());
    o.close_stdin = true;
    ASSERT_EQ(run_program("zindar", {"story"}, o).status, 0);
    EXPECT_EQ(lines_of(again.read("STORY.EKX"), "ps")[1], "\\ps ?? N");
    EXPECT_EQ(lines_of(again.read("STORY.EKX"), "ge")[1], "\\ge go {gag|strangle}");
    EXPECT_EQ(names, (std::set<std::string>{"LEX.EKL", "STORY.BAK", "STORY.EKX", "small.ekm"}));
}

// SIGTERM, SIGHUP (a terminal closed), SIGQUIT and Ctrl-C typed: the
// answers stay.
TEST(ZindarPass, EndedFromOutsideKeepsEveryAnswer) {
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, 0}) {
        SCOPED_TRACE(signal);
        Scratch dir;
        small(dir);
        Pass s(dir);
        ON(s, "ge", "Kaa   (ambiguous)");
        STEP(s, {"Down", "Enter"}, "│Field:     \\ps");
        if (signal != 0) {
            ::kill(s.t.program_pid(), signal);
            // SIGQUIT ends by that signal, once the terminal is put back.
            EXPECT_EQ(s.t.wait_exit(), signal == SIGQUIT ? 128 + SIGQUIT : 3) << s.t.dump();
        } else {
            s.t.keys({"C-c"});
            EXPECT_EQ(s.t.wait_exit(), 1) << s.t.dump();
        }
        EXPECT_EQ(lines_of(dir.read("STORY.EKX"), "ge")[0].substr(0, 13), "\\ge strangle ");
        EXPECT_EQ(lines_of(dir.read("STORY.EKX"), "ps")[0].substr(0, 10), "\\ps {N|V} ");
    }
}

TEST(ZindarPass, ReadOnlyLexiconRefusesAnswersThatStore) {
    Scratch dir;
    small(dir);
    const std::string lexicon = dir.read("LEX.EKL");
    ASSERT_EQ(::chmod(dir.file("LEX.EKL").c_str(), 0444), 0);
    {
        Pass s(dir);
        ON(s, "ge", "Kaa   (ambiguous)");
        EXPECT_TRUE(s.shows("gloss in LEX.EKL, saved y (read-only)")) << s.t.dump();
        // Choosing stores nothing: it is taken.
        STEP(s, {"Enter"}, "│Field:     \\ps");
        STEP(s, {"a"}, "File is read-only: LEX.EKL: the answer cannot be stored");
        STEP(s, {"Space"}, "│Field:     \\ps");
        STEP(s, {"s"}, "│Piece:     vo");
        STEP(s, {"t"}, "Annotation of 'vo':");
        s.t.type("go");
        STEP(s, {"Enter"}, "File is read-only: LEX.EKL: the answer cannot be stored");
        // Saved o: the answer goes into the text only, unasked.
        STEP(s, {"Space", "s"}, "│Field:     \\ps");
        STEP(s, {"t"}, "Annotation of 'vo':");
        s.t.type("N");
        STEP(s, {"Enter"}, "│Piece:     aioa");
        STEP(s, {"Escape"}, "2 answers, 0 pairs stored");
        EXPECT_EQ(s.t.wait_exit(), 0) << s.t.dump();
    }
    EXPECT_EQ(dir.read("LEX.EKL"), lexicon);
    const std::string text = dir.read("STORY.EKX");
    EXPECT_EQ(lines_of(text, "ge")[0], "\\ge gag   ?? ??   -at");
    EXPECT_EQ(lines_of(text, "ps")[0], "\\ps {N|V} N  ??   -SUF");
}

// Another program holding the lexicon or the text: said before any work.
TEST(ZindarPass, FilesInUseAreReportedBeforeThePass) {
    for (const std::string held : {"LEX.EKL", "STORY.EKX"}) {
        SCOPED_TRACE(held);
        Scratch dir;
        small(dir);
        const int handle = platform::open_held(dir.file(held));
        ASSERT_GE(handle, 0);
        {
            Pass s(dir);
            EXPECT_TRUE(s.t.wait_for("File is in use by another program: " + held)) << s.t.dump();
            EXPECT_NE(s.t.wait_exit(), 0);
        }
        platform::close_file(handle);
        EXPECT_EQ(dir.read("STORY.EKX"), TEXT);
    }
}

TEST(ZindarPass, LexiconHeldByKelvorIsReported) {
    Scratch dir;
    small(dir);
    TmuxSession kelvor(testing_support::program_path("kelvor") + " lex", dir.path());
    ASSERT_TRUE(kelvor.wait_for("Press any key to continue")) << kelvor.dump();
    kelvor.keys({"Space"});
    ASSERT_TRUE(kelvor.wait_at(21, 0, "│Parameters")) << kelvor.dump();
    // kelvor takes the file once a mapping is worked on.
    kelvor.keys({"p", "m"});
    ASSERT_TRUE(kelvor.wait_for("Enter mapping name:")) << kelvor.dump();
    kelvor.type("gloss");
    kelvor.keys({"Enter"});
    ASSERT_TRUE(kelvor.wait_at(2, 0, "│Mapping:  gloss")) << kelvor.dump();
    kelvor.keys({"Escape", "v"});
    ASSERT_TRUE(kelvor.wait_for("VIEW/EDIT        ")) << kelvor.dump();
    Pass s(dir);
    EXPECT_TRUE(s.t.wait_for("File is in use by another program: LEX.EKL")) << s.t.dump();
    EXPECT_NE(s.t.wait_exit(), 0);
    EXPECT_EQ(dir.read("STORY.EKX"), TEXT);
}

TEST(ZindarPass, RefusesWithoutATerminalOrOnASmallOne) {
    Scratch dir;
    small(dir);
    RunOptions o = testing_support::in_directory(dir.path());
    o.close_stdin = true;
    RunResult r = run_program("zindar", {"-i", "story"}, o);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("zindar -i needs a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("STORY.EKX"), TEXT);
    TmuxSession t(testing_support::program_path("zindar") + " -i story", dir.path(), 70, 20);
    EXPECT_TRUE(t.wait_for("The screen must be at least 80 columns by 25 rows")) << t.dump();
    EXPECT_NE(t.wait_exit(), 0);
}

// The inode the name leads to: a replaced text has a new one.
ino_t inode(const Scratch& dir, const std::string& name) {
    struct stat st {};
    return ::stat(dir.file(name).c_str(), &st) == 0 ? st.st_ino : 0;
}

// Killed at any moment after an answer is given, the text and the lexicon
// each hold all of it or none of it; a text without the answer beside a
// lexicon with its pair gets it from the next glossing.  The text is long
// enough (some 20000 bundles) for its replacement to take a while.
TEST(ZindarPass, KilledAtAnyMomentOfAnAnswer) {
    std::string text = TEXT;
    for (int k = 3; k < 20000; ++k) text += "\r\n\\ref T " + std::to_string(k) + "\r\n\\tx Vo kaa.\r\n";
    auto setup = [&](const Scratch& dir) {
        small(dir);
        dir.write("STORY.EKX", text);
    };
    // Up to the answer typed, with Enter still to come.
    auto ready = [&](Pass& s) {
        return s.on("ge", "Kaa   (ambiguous)") && s.step({"Enter"}, "│Field:     \\ps") &&
               s.step({"s"}, "│Piece:     vo") && s.step({"t"}, "Annotation of 'vo':") &&
               s.type("go", "Annotation of 'vo': go");
    };
    Scratch first;
    setup(first);
    std::string before_text, before_lex, after_text, after_lex;
    long took = 0;
    {
        Pass s(first);
        ASSERT_TRUE(ready(s));
        before_text = first.read("STORY.EKX");
        before_lex = first.read("LEX.EKL");
        const ino_t was = inode(first, "STORY.EKX");
        took = testing_support::microseconds_of([&] {
            s.t.keys({"Enter"});
            while (inode(first, "STORY.EKX") == was) std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        ASSERT_TRUE(s.shows("│Field:     \\ps"));
        after_text = first.read("STORY.EKX");
        after_lex = first.read("LEX.EKL");
        s.t.keys({"Escape"});
        s.t.wait_exit();
    }
    ASSERT_NE(before_lex, after_lex);
    ASSERT_NE(before_text, after_text);
    testing_support::kill_sweep(took, 12, 8, [&](long us) {
        Scratch dir;
        setup(dir);
        Pass s(dir);
        if (!ready(s)) return Left::fault;
        const int pid = s.t.program_pid();
        // The key goes on its way while the kill waits its moment.
        std::thread enter([&] { s.t.keys({"Enter"}); });
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        ::kill(pid, SIGKILL);
        enter.join();
        s.t.wait_exit();
        for (const auto& [name, content] : dir.files())
            if (name != "STORY.EKX" && name != "STORY.BAK" && name != "LEX.EKL" && name != "small.ekm" &&
                name != ".exit-status" && !(name[0] == '.' && name.find('~') != std::string::npos)) {
                ADD_FAILURE() << "left behind: " << name;
                return Left::fault;
            }
        const std::string t = dir.read("STORY.EKX"), lex = dir.read("LEX.EKL");
        if (t == before_text && (lex == before_lex || lex == after_lex)) return Left::old_state;
        if (t == after_text && lex == after_lex) return Left::new_state;
        ADD_FAILURE() << "torn: text " << (t == before_text) << (t == after_text) << ", lexicon "
                      << (lex == before_lex) << (lex == after_lex);
        return Left::fault;
    });
}

// The Rotokas story prepared by fennik from the sample, its lexicon
// imported by dromin (every pair aged, as imported pairs are).
void rotokas(const Scratch& dir) {
    const std::string examples = std::string(LEX_SOURCE_DIR) + "/examples/";
    dir.write("rotokas.sfl", read_file(examples + "rotokas/rotokas.sfl"));
    dir.write("convert.ctl", read_file(examples + "rotokas/convert.ctl"));
    dir.write("rotokas.txt", read_file(examples + "fennik/rotokas.txt"));
    dir.write("rotokas.ekm", read_file(examples + "fennik/rotokas.ekm"));
    dir.write("fennik.ctl", read_file(examples + "fennik/fennik.ctl"));
    ASSERT_EQ(run_program("dromin", {"rotokas"}, pontak_fixture::in(dir, "y\n")).status, 0);
    ASSERT_EQ(run_program("fennik", {"-m", "rotokas", "rotokas.txt", "story"}, pontak_fixture::in(dir)).status, 0);
}

// What the pass stores is what the next text needs: a new copy of the story
// glossed in batch has none of the answered pieces marked, and an
// incremental export carries exactly the pairs the pass added.
TEST(ZindarPass, RotokasRoundTrip) {
    Scratch dir;
    rotokas(dir);
    const std::string story = dir.read("STORY.EKX");
    {
        Pass s(dir);
        ON(s, "ge", "Apoka   (unknown)");
        for (const auto& [field, piece, answer] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"ge", "Apoka", "then"}, {"ps", "Apoka", "ADV"}, {"ge", "ira", "there"}, {"ps", "ira", "ADV"}}) {
            ON(s, field, piece + "   (unknown)");
            STEP(s, {"t"}, "Annotation of '" + piece + "':");
            s.t.type(answer);
            STEP(s, {"Enter"}, "│Answers: ");
        }
        ON(s, "ge", "kaaroi   (unknown)");
        s.t.keys({"Escape"});
        EXPECT_EQ(s.t.wait_exit(), 0) << s.t.dump();
    }
    Scratch copy;
    copy.write("STORY.EKX", story);
    copy.write("rotokas.ekm", dir.read("rotokas.ekm"));
    copy.write("ROTOKAS.EKL", dir.read("ROTOKAS.EKL"));
    RunResult glossed = run_program("zindar", {"-l", "story"}, pontak_fixture::in(copy));
    ASSERT_EQ(glossed.status, 0) << glossed.err;
    for (const std::string piece : {"Apoka", "ira"})
        EXPECT_EQ(glossed.err.find("  " + piece + "  (line"), std::string::npos) << glossed.err;
    EXPECT_NE(glossed.err.find("  kaaroi  (line"), std::string::npos) << glossed.err;

    ASSERT_EQ(run_program("pontak", {"-i", "new"}, pontak_fixture::in(dir, "y\n")).status, 0);
    V records;
    for (const char* marker : {"lx", "ge", "ps"})
        for (const std::string& line : lines_of(dir.read("NEW.SFL"), marker)) records.push_back(line);
    // (in the order of the file's hash)
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (V{"\\ge then", "\\ge there", "\\lx Apoka", "\\lx Apoka", "\\lx ira", "\\lx ira",
                          "\\ps ADV", "\\ps ADV"}));
}

}  // namespace
