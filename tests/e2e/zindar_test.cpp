// zindar end to end: the Rotokas story prepared by fennik and the tonal
// sample, glossed, lined up in terminal cells and accepted by sarvel; a
// second run that changes nothing; bad input refused with the text as it
// was; a text held by another program; kills at any moment and a full disk.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unicode.hpp"
#include "interlinear/aligned.hpp"
#include "platform/host.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::Left;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

using Files = std::map<std::string, std::string>;

const std::string EXAMPLES = std::string(LEX_SOURCE_DIR) + "/examples/";
// The checks compare sarvel's entire error output with this, not a part of it, so a single
// complaint about the text makes them fail even where the exit status is 0.
const std::string SARVEL_BANNER = "\nsarvel... version 0.1\nJune 1988\n";

// Standard input is closed, so this suits calls that need no answer; dromin, which is given a "y"
// to read, is started by other means in prepared(). The result carries the exit status, both
// output streams and the files of the directory after the run, which the tests compare with what
// they put there.
RunResult run(const Scratch& dir, const std::string& program, const std::vector<std::string>& args) {
    RunOptions o = testing_support::in_directory(dir.path());
    o.close_stdin = true;
    return run_program(program, args, o);
}

// A directory with a lexicon imported by dromin and a story prepared by
// fennik from the sample's running text, as a linguist makes them.
Files prepared(const std::string& sample, const std::string& lexicon_dir, const std::string& text_dir) {
    Scratch dir;
    dir.write(sample + ".sfl", read_file(EXAMPLES + lexicon_dir + "/" + sample + ".sfl"));
    dir.write("convert.ctl", read_file(EXAMPLES + lexicon_dir + "/convert.ctl"));
    dir.write(sample + ".txt", read_file(EXAMPLES + text_dir + "/" + sample + ".txt"));
    dir.write(sample + ".ekm", read_file(EXAMPLES + text_dir + "/" + sample + ".ekm"));
    dir.write("fennik.ctl", read_file(EXAMPLES + "fennik/fennik.ctl"));
    RunOptions o = testing_support::in_directory(dir.path(), "y\n");
    // dromin has to run before fennik's result is of use: the text can be glossed only beside the
    // lexicon made here. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value. After a failure the map is still returned, and a later
    // at("STORY.EKX") throws if the text was never made.
    RunResult imported = run_program("dromin", {sample}, o);
    EXPECT_EQ(imported.status, 0) << imported.err;
    RunResult made = run(dir, "fennik", {"-m", sample, sample + ".txt", "story"});
    EXPECT_EQ(made.status, 0) << made.err;
    Files files = dir.files();
    // The sources and control files go, leaving the model and what the two programs wrote. Tests
    // compare a whole directory with this map, so whatever stays here must also be written by
    // fill() and still be there unchanged after a refused run.
    files.erase(sample + ".sfl");
    files.erase(sample + ".txt");
    files.erase("convert.ctl");
    files.erase("fennik.ctl");
    return files;
}

// The static local runs dromin and fennik at the first call and hands out the same map from then
// on, so the tests of one process share it. It is const: a test that needs other files copies the
// map and changes the copy.
const Files& rotokas() {
    static const Files files = prepared("rotokas", "rotokas", "fennik");
    return files;
}

const Files& tonal() {
    static const Files files = prepared("tonal", "tonal", "tonal");
    return files;
}

// This adds and overwrites but removes nothing. A test that wants a file absent has to erase it
// from its copy of the map before calling.
void fill(const Scratch& dir, const Files& files) {
    for (const auto& [name, content] : files) dir.write(name, content);
}

// Splits at "\n" and drops one "\r" before it: for "ab\r\n" i is 3, the comparison counts as 1,
// and 3 - 0 - 1 = 2 characters are kept. The test i > start keeps an empty first line from reading
// before the string. Characters after the last "\n" are not returned, so a text with bare "\r"
// line ends yields nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start - (i > start && text[i - 1] == '\r')));
            start = i + 1;
        }
    return out;
}

// The words of the text fields in order, and the fields that are not
// glossed (every line that is no text or aligning line).
std::vector<std::string> words(const std::string& text) {
    // The comparison made with this ignores spacing and the division into groups: zindar may widen
    // columns or carry a long line on in a further \tx line, and the list stays the same as long
    // as no word is lost, changed or moved. substr(4) skips the marker and its space.
    std::vector<std::string> out;
    for (const std::string& l : lines(text))
        if (l.rfind("\\tx ", 0) == 0)
            for (const ALcell& c : ALcells(l.substr(4))) out.push_back(c.text);
    return out;
}

// The prefixes have no space after them, so a bare marker with nothing behind it is left out as
// well. Blank lines are kept in the list, so one added or lost between units shows up as a
// difference.
std::vector<std::string> others(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : lines(text))
        if (l.rfind("\\tx", 0) != 0 && l.rfind("\\mb", 0) != 0 && l.rfind("\\ge", 0) != 0 &&
            l.rfind("\\ps", 0) != 0)
            out.push_back(l);
    return out;
}

TEST(Zindar, GlossesTheRotokasStory) {
    Scratch dir;
    fill(dir, rotokas());
    RunResult r = run(dir, "zindar", {"-l", "story"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n\\mb: 10881 copied\n\\ge: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nUnknown in \\ge:\n    421  -ia  (line 5)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The text before glossing is kept as STORY.BAK.\nDone.\n"), std::string::npos);
    const std::string& before = rotokas().at("STORY.EKX");
    const std::string after = dir.read("STORY.EKX");
    EXPECT_EQ(dir.read("STORY.BAK"), before);
    EXPECT_EQ(words(after), words(before));
    EXPECT_EQ(others(after), others(before));
    EXPECT_NE(after.find("\r\n\\tx Taeavi iria kaa                           isi kovopaueva kaparapasia.\r\n"
                         "\\mb Taeavi iria kaa                           isi kovopaueva kaparapasia\r\n"
                         "\\ge ??     ??   {gag|strangle|cooking_banana} ??  ??         ??\r\n"
                         "\\ps ??     ??   {N|V}                         ??  ??         ??\r\n"),
              std::string::npos);
    // lines() has already taken off the line end, so the limit applies to the visible part. size()
    // counts bytes, which will do for this text; the test of long units measures with UCwidth
    // instead.
    for (const std::string& l : lines(after)) EXPECT_LE(l.size(), 126u) << l;

    // The second run reads its own output and must arrive at the same text. STORY.BAK is compared
    // too: a backup taken now would hold the glossed text, and the unglossed one would be gone.
    RunResult again = run(dir, "zindar", {"story"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("Nothing to change: the text is as it was.\nDone.\n"), std::string::npos) << again.err;
    EXPECT_EQ(dir.read("STORY.EKX"), after);
    EXPECT_EQ(dir.read("STORY.BAK"), before);

    RunResult checked = run(dir, "sarvel", {"-s", "story"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, SARVEL_BANNER);
}

TEST(Zindar, LinesUpTheTonalSampleInTerminalCells) {
    Scratch dir;
    fill(dir, tonal());
    RunResult r = run(dir, "zindar", {"-l", "story"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\\ge: 14 glossed, 3 ambiguous, 0 unknown\nAmbiguous in \\ge:\n"), std::string::npos)
        << r.err;
    const std::string after = dir.read("STORY.EKX");
    // The text keeps its decomposed accents, byte for byte.
    EXPECT_EQ(words(after), words(tonal().at("STORY.EKX")));
    // Columns in cells: "Mùsó" has 6 code points and 4 cells.
    EXPECT_NE(after.find("\\tx M" "u\xCC\x80" "so\xCC\x81" "  y"), std::string::npos) << after;
    // "woman" takes 5 cells, so with the space its column is 6 wide, and the 4-cell word above it
    // is followed by two spaces. Counted in code points, that word would be the widest with 6 and
    // get just one.
    EXPECT_NE(after.find("\\ge woman {see|PFV} child -LOC {see|PFV}\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\\ge 3SG come_out water drink child {see|PFV}\r\n"), std::string::npos) << after;
    // Holds the columns of the latest \tx line, against which the \ge line below it is checked.
    // Both are split with their marker still on, so it adds one cell to each. The line with -LOC
    // is passed over because a suffix has a cell of its own there and the count no longer matches
    // the words above.
    std::vector<std::size_t> text_columns;
    for (const std::string& l : lines(after)) {
        const std::vector<ALcell> cells = ALcells(l);
        if (l.rfind("\\tx ", 0) == 0) {
            text_columns.clear();
            for (const ALcell& c : cells) text_columns.push_back(c.column);
        } else if (l.rfind("\\ge ", 0) == 0 && l.find("-LOC") == std::string::npos) {
            // This has to be an ASSERT: the loop after it indexes text_columns by the cells of the
            // \ge line and would run past the end if there were more of them.
            ASSERT_EQ(cells.size(), text_columns.size()) << l;
            for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].column, text_columns[i]) << l;
        }
    }
    RunResult checked = run(dir, "sarvel", {"-s", "story"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, SARVEL_BANNER);
}

// The Bambara sentences of the long-line tests, prepared by fennik with a
// model whose punctuation holds quotation marks and brackets beyond ASCII:
// they stay in the text line and the words are looked up without them.
TEST(Zindar, GlossesBambaraWithPunctuationBeyondAscii) {
    Scratch dir;
    // The tonal lexicon is kept and the prepared story dropped, so that the text glossed below is
    // the one fennik makes from bambara.txt.
    Files files = tonal();
    files.erase("STORY.EKX");
    fill(dir, files);
    dir.write("bambara.txt", read_file(std::string(LEX_SOURCE_DIR) + "/tests/e2e/data/bambara.txt"));
    dir.write("fennik.ctl", "\\unit_break_characters .?!\n\\higher_level_markers c\n");
    std::string model = tonal().at("tonal.ekm");
    // 16 is the length of "punctuation .,?!" (11 letters, a space, 4 marks), so the old list is
    // replaced whole by one that begins with the same marks. If tonal.ekm no longer held that
    // string, find() would give npos and replace() would throw instead of leaving the model as it
    // was.
    model.replace(model.find("punctuation .,?!"), 16,
                  "punctuation .,?!\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x98\xE2\x80\x99\xC2\xAB\xC2\xBB"
                  "\xE2\x80\xA6\xEF\xBC\x88\xEF\xBC\x89");
    dir.write("bambara.ekm", model);
    RunResult made = run(dir, "fennik", {"-m", "bambara", "bambara.txt", "story"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = dir.read("STORY.EKX");
    RunResult r = run(dir, "zindar", {"story"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = dir.read("STORY.EKX");
    EXPECT_EQ(words(after), words(before));
    // "“À" is looked up as "À", "（a" as "a"; the marks stay in the text line.
    EXPECT_NE(after.find("\\tx \xE2\x80\x9C" "A\xCC\x80 "), std::string::npos) << after;
    EXPECT_NE(after.find("\\mb A\xCC\x80 "), std::string::npos) << after;
    RunResult checked = run(dir, "sarvel", {"-s", "story"});
    EXPECT_EQ(checked.err, SARVEL_BANNER);
    RunResult again = run(dir, "zindar", {"story"});
    EXPECT_NE(again.err.find("Nothing to change"), std::string::npos) << again.err;
}

// Each of these stops before the text is touched: the message, a status
// other than 0, and the directory as it was.
TEST(Zindar, BadInputChangesNothing) {
    const Files& base = rotokas();
    // The damaged lexicon of the cases below is made as long as the real one, so it has to be
    // refused for its content and not for its size.
    const std::string& ekl = base.at("ROTOKAS.EKL");
    const struct {
        const char* what;
        // Names are matched exactly. A case that adds ROTOKAS.EKM leaves the sample's rotokas.ekm
        // beside it, and the message it expects comes about only if the upper-case file is the one
        // read. This needs a file system that tells the two names apart.
        std::map<std::string, std::string> files;  // written over the sample ("" removes)
        std::vector<std::string> args;
        // Looked for anywhere in the error output, so a case may give just the beginning of a
        // message, as "Usage: zindar" does.
        const char* message;
    } cases[] = {
        {"no EKL file", {{"ROTOKAS.EKL", ""}}, {"story"}, "Can't access ROTOKAS.EKL (EKL file)\n"},
        {"no model", {{"rotokas.ekm", ""}}, {"story"}, "Can't find ROTOKAS.EKM.  Insert correct disk."},
        {"damaged EKL file", {{"ROTOKAS.EKL", std::string(ekl.size(), 'x')}}, {"story"}, "Invalid EKL file"},
        {"missing mapping",
         {{"ROTOKAS.EKM", "\\reference marker ref\n\\text_field marker tx\n"
                          "\\aligning marker ge from tx mapping_name glosses ekl_file rotokas\n"}},
         {"story"},
         "Mapping (glosses) not found in EKL file: ROTOKAS.EKL\n"},
        {"damaged model", {{"ROTOKAS.EKM", "\\reference marker ref\n\\text_field marker\n"}}, {"story"}, "Text model"},
        {"binary file", {{"STORY.EKX", std::string("\\ekm rotokas\r\n\r\n\\ref 1\r\n\\tx a\0b\r\n", 32)}},
         {"story"}, "Not a text file: STORY.EKX (a zero byte in line 4)\n"},
        {"no \\ekm line", {{"STORY.EKX", "\\ref 1\r\n\\tx a\r\n"}}, {"story"}, "Invalid EKX file: STORY.EKX (EKX file)\n"},
        {"empty text", {{"STORY.EKX", std::string()}}, {"story"}, "Invalid EKX file: STORY.EKX (EKX file)\n"},
        {"model named as the text", {}, {"-m", "story.ekx", "story"}, "EKM and EKX files are the same.\n"},
        {"incompatible model", {{"OTHER.EKM", "\\reference marker id\n\\text_field marker tx\n"}},
         {"-m", "other", "story"}, "New text model (OTHER.EKM) is incompatible with existing one.\n"},
        {"two texts", {}, {"story", "other"}, "Usage: zindar [-m model] [-r] [-l] [-w width] [-i] [textfile]\n"},
        {"unknown option", {}, {"-x", "story"}, "Usage: zindar"},
        {"width too small", {}, {"-w", "5", "story"}, "Usage: zindar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        Files files = base;
        for (const auto& [name, content] : c.files) {
            // An empty string stands for removal except for STORY.EKX, where it is the content:
            // the "empty text" case needs a file of zero bytes, not a missing one.
            if (content.empty() && name != "STORY.EKX")
                files.erase(name);
            else
                files[name] = content;
        }
        fill(dir, files);
        RunResult r = run(dir, "zindar", c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Done."), std::string::npos) << r.err;
        // The maps hold the whole directory, so a backup or a spare file left behind fails this as
        // much as a changed text. EXPECT_EQ would print both maps in full on a failure.
        EXPECT_TRUE(r.files == files);
    }
}

TEST(Zindar, ReadOnlyOrHeldTextIsRefusedBeforeAnyWork) {
    Scratch dir;
    fill(dir, rotokas());
    ASSERT_EQ(chmod(dir.file("STORY.EKX").c_str(), 0444), 0);
    RunResult r = run(dir, "zindar", {"story"});
    // An exit status keeps only the low 8 bits of the error number: 3802 - 14 * 256 = 218. In the
    // same way 3810 arrives as 226 and 3806, in the full disk test, as 222.
    EXPECT_EQ(r.status, 3802 % 256);
    EXPECT_NE(r.err.find("File is read-only: STORY.EKX\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.files == rotokas());
    // Write permission has to come back before the second half, or the read-only refusal could
    // answer in place of the one for a file in use.
    ASSERT_EQ(chmod(dir.file("STORY.EKX").c_str(), 0644), 0);

    // The test process itself is the other program here, so the handle must stay open until zindar
    // has ended. The checks in between are EXPECT, which lets a failure still reach close_file.
    const int held = platform::open_held(dir.file("STORY.EKX"));
    ASSERT_GE(held, 0);
    r = run(dir, "zindar", {"story"});
    EXPECT_EQ(r.status, 3810 % 256);
    EXPECT_NE(r.err.find("File is in use by another program: STORY.EKX\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.files == rotokas());
    platform::close_file(held);
}

// The units fennik lists as probably too long gloss like any other: their
// groups are divided further, and the text reads as before.
TEST(Zindar, GlossesTheUnitsFennikFindsLong) {
    Scratch dir;
    Files files = rotokas();
    files.erase("STORY.EKX");
    std::string sentence;
    // The 400 turns give 200 lines of four words, and "ira." closes them: 801 words before the
    // first full stop. The short sentence after it is there to be glossed in the same run.
    for (int i = 0; i < 400; ++i) sentence += i % 2 ? "kaa aioa-ia\n" : "Kaakaaviko kare ";
    dir.write("long.txt", sentence + "ira.\nRera kaa.\n");
    dir.write("fennik.ctl", read_file(EXAMPLES + "fennik/fennik.ctl"));
    fill(dir, files);
    RunResult made = run(dir, "fennik", {"-m", "rotokas", "long.txt", "story"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A precondition: if fennik did not find the unit too long, the rest would pass without having
    // tried a long one.
    ASSERT_NE(made.err.find("too long for processing by zindar"), std::string::npos) << made.err;
    EXPECT_EQ(made.out, "  STORY unm 1\n");
    const std::string before = dir.read("STORY.EKX");
    RunResult r = run(dir, "zindar", {"story"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = dir.read("STORY.EKX");
    EXPECT_EQ(words(after), words(before));
    for (const std::string& l : lines(after)) EXPECT_LE(UCwidth(l), 126u) << l;
    RunResult checked = run(dir, "sarvel", {"-s", "story"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, SARVEL_BANNER);
}

// A 1 MB line of words, a 1 MB word, and each kind of line end.
TEST(Zindar, LongLinesAndLineEnds) {
    // Twelve characters at a time, this stops at 87382 repeats, 1048584 bytes. The words repeat,
    // but the line must be divided into very many groups.
    std::string many;
    while (many.size() < (1u << 20)) many += "kaa aioa-ia ";
    const std::string one(1u << 20, 'k');
    for (const std::string& body : {many, one}) {
        Scratch dir;
        Files files = rotokas();
        files["STORY.EKX"] = "\\ekm rotokas\r\n\r\n\\ref 1\r\n\r\n\\tx " + body + "\r\n";
        fill(dir, files);
        RunResult r = run(dir, "zindar", {"story"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string after = dir.read("STORY.EKX");
        EXPECT_EQ(words(after), words(files["STORY.EKX"]));
        // The limit is checked for the line of many words alone: a single word of 1 MB cannot be
        // divided between groups, so its line has to be longer.
        if (body == many) {
            for (const std::string& l : lines(after)) EXPECT_LE(l.size(), 126u);
        }
    }
    for (const std::string eol : {"\n", "\r", "\r\n"}) {
        Scratch dir;
        Files files = rotokas();
        files["STORY.EKX"] = "\\ekm rotokas" + eol + eol + "\\ref 1" + eol + eol + "\\tx kaa" + eol;
        fill(dir, files);
        RunResult r = run(dir, "zindar", {"story"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole file is compared, since lines() cannot split a text that ends its lines with
        // "\r". The three added lines must use the line end of the text they join, and the lines
        // before them must stay as they are.
        EXPECT_EQ(dir.read("STORY.EKX"), "\\ekm rotokas" + eol + eol + "\\ref 1" + eol + eol + "\\tx kaa" + eol +
                                             "\\mb kaa" + eol + "\\ge {gag|strangle|cooking_banana}" + eol +
                                             "\\ps {N|V}" + eol);
        RunResult checked = run(dir, "sarvel", {"-s", "story"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.err, SARVEL_BANNER);
    }
}

// Killed at any moment, the name holds the old text or the new one, and a
// backup, where there is one, is the old text.
TEST(Zindar, KilledAtAnyMomentLeavesTheOldOrTheNewText) {
    Scratch whole_dir;
    fill(whole_dir, rotokas());
    RunResult whole;
    // One undisturbed run serves twice: its duration tells the sweep over what span to place the
    // kills, and its output is the only new text accepted afterwards.
    const long took = testing_support::microseconds_of([&] { whole = run(whole_dir, "zindar", {"story"}); });
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string& old = rotokas().at("STORY.EKX");
    const std::string glossed = whole.files.at("STORY.EKX");
    testing_support::kill_sweep(took, 40, 20, [&](long us) {
        Scratch dir;
        fill(dir, rotokas());
        RunOptions o = testing_support::in_directory(dir.path());
        o.close_stdin = true;
        o.kill_after_us = us;
        RunResult r = run_program("zindar", {"story"}, o);
        // A SIGKILL between naming and renaming leaves the platform's hidden
        // spare name (".STORY.BAK~pid-0"), which the next replacement of
        // that name removes; it holds a whole file.
        for (const auto& [name, content] : r.files) {
            // A hidden name with a tilde is let through only if its content is the complete old or
            // the complete new text; a half-written one counts as a fault.
            const bool spare = name[0] == '.' && name.find('~') != std::string::npos &&
                               (content == old || content == glossed);
            if (!rotokas().count(name) && !(name == "STORY.BAK" && content == old) && !spare) {
                ADD_FAILURE() << "left behind: " << name;
                return Left::fault;
            }
        }
        // The old text may have a backup beside it already, as that is made first, but the new
        // text without one is a fault. The backup's content was checked in the loop above. at()
        // throws if the name is missing, so a moment with no STORY.EKX at all fails the test too.
        if (r.files.at("STORY.EKX") == old) return Left::old_state;
        if (r.files.at("STORY.EKX") == glossed && r.files.count("STORY.BAK")) return Left::new_state;
        ADD_FAILURE() << "neither the old text nor the new one";
        return Left::fault;
    });
}

TEST(Zindar, FullDiskLeavesTheOldText) {
    Scratch dir;
    fill(dir, rotokas());
    const std::size_t limit = rotokas().at("STORY.EKX").size();  // the new text is longer
    RunOptions o = testing_support::in_directory(dir.path());
    o.close_stdin = true;
    // The helper takes the limit first and then the program to run with its arguments. With the
    // limit at exactly the size of the old text, a copy of that text still fits and the glossed
    // one does not.
    RunResult r = testing_support::run_executable(
        QUOREL_FSIZE, {std::to_string(limit), testing_support::program_path("zindar"), "story"}, o);
    EXPECT_EQ(r.status, 3806 % 256) << r.err;
    EXPECT_NE(r.err.find("Insufficient disk space for STORY.EKX: the text is unchanged\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Done."), std::string::npos);
    // Equal maps mean more than an unchanged text: no STORY.BAK and no partly written file may
    // remain after the failure.
    EXPECT_TRUE(r.files == rotokas());
}

}  // namespace
