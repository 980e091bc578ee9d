// The glossing of bundles: lookups, marks, morphemes, columns in terminal
// cells, long groups, what is kept, and the bytes of everything else.
#include "programs/zindar/glossing.hpp"

#include <algorithm>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "common/unicode.hpp"
#include "interlinear/aligned.hpp"

namespace {

Glossary glosses() {
    Glossary g;
    g.add("ira", {{"the"}, -1});
    g.add("aioa", {{"throat"}, -1});
    g.add("ia", {{"at"}, -1});
    g.add("-oro", {{"-3SG"}, -1});
    g.add("kaa", {{"gag", "strangle", "cooking banana"}, -1});
    g.add("rera", {{"he", "him"}, 0});
    return g;
}

Glossary parts() {
    Glossary g;
    g.add("ira", {{"DET"}, -1});
    g.add("aioa", {{"N"}, -1});
    g.add("kaa", {{"N", "V"}, -1});
    return g;
}

struct Fixture {
    Glossary ge = glosses();
    Glossary ps = parts();
    ZNmodel model;
    Fixture() {
        model.reference = "ref";
        model.text = "tx";
        model.punctuation = ".,?!";
        model.aligning = {{"mb", 0, "-", true, nullptr}, {"ge", 1, "-", false, &ge}, {"ps", 1, "-", false, &ps}};
        model.freeform = {"ft"};
    }
};

struct Glossed {
    std::string out;
    std::vector<std::string> warnings;
    std::vector<ZNcount> counts;
    std::vector<ZNmiss> misses;
    bool changed = false;
};

// Splits the bytes into fields in chunks of `chunk` bytes, as a file is read.
Glossed gloss(const ZNmodel& model, const std::string& text, std::size_t chunk = 7) {
    Glossed run;
    ZNsplitter splitter;
    std::unique_ptr<ZNglosser> glosser;
    auto take = [&](ZNfield f) {
        if (!glosser)
            glosser = std::make_unique<ZNglosser>(model, splitter.eol(), [&](const std::string& m, long line) {
                run.warnings.push_back(m + ": line " + std::to_string(line));
            });
        glosser->field(std::move(f), run.out);
    };
    for (std::size_t i = 0; i < text.size(); i += chunk)
        splitter.feed(text.data() + i, std::min(chunk, text.size() - i), take);
    splitter.finish(take);
    if (!glosser) return run;
    glosser->finish(run.out);
    run.counts = glosser->counts();
    run.misses = glosser->misses();
    run.changed = glosser->changed();
    return run;
}

// The words of every text field, in order.
std::vector<std::string> text_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find("\\tx ", at)) != std::string::npos) {
        if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
            ++at;
            continue;
        }
        std::size_t end = text.find_first_of("\r\n", at);
        for (const ALcell& c : ALcells(text.substr(at + 4, end - at - 4))) words.push_back(c.text);
        at = end;
    }
    return words;
}

// The lines of a text without their ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            std::string l = text.substr(start, i - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (i < text.size() || !l.empty()) out.push_back(l);
            start = i + 1;
        }
    return out;
}

TEST(Glossing, FillsLooksUpMarksAndLinesUp) {
    Fixture fx;
    const std::string in = "\\ekm m\r\n\r\n\\ref 1\r\n\r\n\\tx Ira kaa aioa-ia, mipa.\r\n\r\n\\ft free\r\n";
    const Glossed r = gloss(fx.model, in);
    EXPECT_EQ(r.out,
              "\\ekm m\r\n\r\n\\ref 1\r\n\r\n"
              "\\tx Ira kaa                           aioa-ia,   mipa.\r\n"
              "\\mb Ira kaa                           aioa   -ia mipa\r\n"
              "\\ge the {gag|strangle|cooking_banana} throat -at ??\r\n"
              "\\ps DET {N|V}                         N      -?? ??\r\n"
              "\r\n\\ft free\r\n");
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.counts[1].copied, 5);
    EXPECT_EQ(r.counts[2].glossed, 3);
    EXPECT_EQ(r.counts[2].ambiguous, 1);
    EXPECT_EQ(r.counts[2].unknown, 1);
    EXPECT_EQ(r.counts[3].unknown, 2);
    ASSERT_EQ(r.misses.size(), 5u);  // by field, unknown before ambiguous
    EXPECT_EQ(r.misses[0].piece, "mipa");
    EXPECT_TRUE(r.misses[1].ambiguous);
    EXPECT_EQ(r.misses[1].cell, "{gag|strangle|cooking_banana}");
    EXPECT_EQ(r.misses[1].first_line, 5);
}

TEST(Glossing, LookupOrderAndTheSeparatorCarried) {
    Glossary g = glosses();
    g.add("Pita", {{"Peter"}, -1});
    g.add("voi-", {{"PRF-"}, -1});
    const struct {
        const char* piece;
        const char* cell;
        GLresult result;
    } cases[] = {
        {"ira", "the", GLresult::glossed},
        {"Ira", "the", GLresult::glossed},        // a capital at the start of a sentence
        {"Pita", "Peter", GLresult::glossed},     // a name is found as written
        {"-ia", "-at", GLresult::glossed},        // without its separator, which the gloss then carries
        {"-oro", "-3SG", GLresult::glossed},      // an annotation that has it is written as it is
        {"voi-", "PRF-", GLresult::glossed},
        {"rera", "he", GLresult::glossed},        // the automatic one of several
        {"kaa", "{gag|strangle|cooking_banana}", GLresult::ambiguous},
        {"-kaa", "-{gag|strangle|cooking_banana}", GLresult::ambiguous},
        {"mipa-", "??" "-", GLresult::unknown},
        {"IRA", "??", GLresult::unknown},
    };
    for (const auto& c : cases) {
        const GLlookup found = GLlook_up(g, c.piece, "-");
        EXPECT_EQ(found.cell, c.cell) << c.piece;
        EXPECT_EQ(found.result, c.result) << c.piece;
    }
    // The first letter made lower case in any script.
    Glossary u;
    u.add("ɛlɛ", {{"here"}, -1});
    EXPECT_EQ(GLlook_up(u, "Ɛlɛ", "").cell, "here");
}

TEST(Glossing, CanonicallyEqualSpellingsAreOnePiece) {
    const std::string composed = "k\xC3\xA1";    // k + a with acute
    const std::string decomposed = "ka\xCC\x81";  // k + a + combining acute
    for (const auto& [stored, typed] : {std::pair{decomposed, composed}, std::pair{composed, decomposed}}) {
        Glossary g;
        g.add(stored, {{"tree"}, -1});
        EXPECT_EQ(GLlook_up(g, typed, "").cell, "tree");
        EXPECT_EQ(GLlook_up(g, "-" + typed, "-").cell, "-tree");
    }
}

TEST(Glossing, RangeSetValuesOutsideAreNeverChosen) {
    Glossary g;
    g.add("kaa", {{"noun***"}, -1});
    g.add("vo", {{"X", "V"}, 0});     // its automatic value lies outside the set
    g.add("oa", {{"PRO"}, 0});
    g.set_range({"N", "V", "PRO"});
    EXPECT_EQ(GLlook_up(g, "kaa", "").cell, "{noun***}");
    EXPECT_EQ(GLlook_up(g, "kaa", "").result, GLresult::ambiguous);
    EXPECT_EQ(GLlook_up(g, "vo", "").cell, "{X|V}");
    EXPECT_EQ(GLlook_up(g, "oa", "").cell, "PRO");
}

TEST(Glossing, WhatIsThereStaysAndTheFieldsBelowFollowIt) {
    Fixture fx;
    // The morpheme line corrected by hand; the gloss line still empty.
    const std::string in = "\\ekm m\n\n\\ref 1\n\n\\tx Ira kaaroi.\n\\mb Ira kaaro -i\n\\ge\n";
    Glossary& ge = fx.ge;
    ge.add("kaaro", {{"food"}, -1});
    ge.add("i", {{"3SG"}, -1});
    const Glossed r = gloss(fx.model, in);
    EXPECT_EQ(r.out,
              "\\ekm m\n\n\\ref 1\n\n"
              "\\tx Ira kaaroi.\n"
              "\\mb Ira kaaro -i\n"
              "\\ge the food  -3SG\n"
              "\\ps DET ??    -??\n");
    EXPECT_EQ(r.counts[1].kept, 3);
    EXPECT_EQ(r.counts[1].copied, 0);
    // A line typed short: the words it has nothing under are filled.
    const Glossed short_line = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira kaaroi ira\n\\mb ira kaaro -i\n");
    EXPECT_NE(short_line.out.find("\\mb ira kaaro -i   ira\n\\ge the food  -3SG the\n"), std::string::npos)
        << short_line.out;
    // With refill, the morpheme line starts again from the text.
    ZNmodel again = fx.model;
    again.refill = true;
    const Glossed refilled = gloss(again, r.out);
    EXPECT_NE(refilled.out.find("\\mb Ira kaaroi\n\\ge the ??\n"), std::string::npos) << refilled.out;
}

TEST(Glossing, MarksOfAnEarlierRunAreLookedUpAgain) {
    Fixture fx;
    const std::string in = "\\ekm m\n\n\\ref 1\n\n\\tx Mipa ira\n";
    const Glossed first = gloss(fx.model, in);
    ASSERT_NE(first.out.find("\\ge ??   the\n"), std::string::npos) << first.out;
    // A person corrects the gloss of "ira", the lexicon learns "mipa".
    std::string corrected = first.out;
    corrected.replace(corrected.find("\\ge ??   the"), 12, "\\ge ??   this");
    fx.ge.add("mipa", {{"dog"}, -1});
    const Glossed second = gloss(fx.model, corrected);
    EXPECT_NE(second.out.find("\\ge dog  this\n"), std::string::npos) << second.out;
    EXPECT_EQ(second.counts[2].glossed, 1);
    EXPECT_EQ(second.counts[2].kept, 1);
    // The morpheme line divided by hand: a column of marks alone follows it.
    fx.ge.add("kaaro", {{"food"}, -1});
    fx.ge.add("i", {{"3SG"}, -1});
    const Glossed divided = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira kaaroi\n\\mb ira kaaro -i\n"
                                           "\\ge this ??\n\\ps ??  ??\n");
    EXPECT_NE(divided.out.find("\\ge this food  -3SG\n\\ps DET  ??    -??\n"), std::string::npos) << divided.out;
}

TEST(Glossing, SecondRunChangesNothing) {
    Fixture fx;
    const std::string texts[] = {
        "\\ekm m\r\n\r\n\\ref 1\r\n\r\n\\tx Ira kaa aioa-ia, mipa.\r\n\r\n\\ft free\r\n",
        "\\ekm m\n\\ref 1\n\\tx \xC3\xA1 b\xCC\x81\xCC\x80 \xE4\xB8\xAD\xE6\x96\x87 ira\n\\ref 2\n\\tx rera\n",
        "\\ekm m\r\\ref 1\r\\tx kaa kaa kaa kaa kaa kaa\r",
        // A line that begins with a backslash is protected by one more.
        "\\ekm m\n\\ref 1\n\\tx \\q kaa\n\\mb \\r kaa\n",
    };
    for (const std::string& text : texts) {
        const Glossed first = gloss(fx.model, text);
        const Glossed second = gloss(fx.model, first.out);
        EXPECT_EQ(second.out, first.out);
        EXPECT_FALSE(second.changed) << first.out;
    }
}

TEST(Glossing, ColumnsAreCountedInTerminalCells) {
    Fixture fx;
    fx.ge.add("\xC3\xA1", {{"tree"}, -1});               // á
    fx.ge.add("\xE4\xB8\xAD\xE6\x96\x87", {{"Chinese"}, -1});  // two wide characters
    // a + combining acute + combining grave; the lexicon holds the composed á.
    const std::string in = "\\ekm m\n\\ref 1\n\\tx a\xCC\x81 \xE4\xB8\xAD\xE6\x96\x87 b\xCC\x81\xCC\x80 ira\n";
    const Glossed r = gloss(fx.model, in);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 6u) << r.out;
    const std::vector<ALcell> words = ALcells(out[2]);
    for (std::size_t k = 3; k < 6; ++k) {
        const std::vector<ALcell> cells = ALcells(out[k]);
        ASSERT_EQ(cells.size(), words.size()) << out[k];
        for (std::size_t i = 1; i < cells.size(); ++i) EXPECT_EQ(cells[i].column, words[i].column) << out[k];
    }
    EXPECT_EQ(ALcells(out[4])[1].text, "tree");  // found through its canonical form
    EXPECT_EQ(ALcells(out[4])[2].text, "Chinese");
}

TEST(Glossing, WideGroupsAreDividedAtColumns) {
    Fixture fx;
    fx.model.line_length = 40;
    std::string words;
    for (int i = 0; i < 12; ++i) words += (i ? " " : "") + std::string(i % 3 == 0 ? "kaa" : "aioa-ia");
    const std::string in = "\\ekm m\n\n\\ref 1\n\n\\tx " + words + "\n\n\\ft free\n";
    const Glossed r = gloss(fx.model, in);
    EXPECT_EQ(text_words(r.out), text_words(in));
    int groups = 0;
    const std::vector<std::string> out = lines(r.out);
    for (std::size_t k = 0; k < out.size(); ++k) {
        EXPECT_LE(UCwidth(out[k]), 40u) << out[k];
        if (out[k].rfind("\\tx ", 0) == 0) {
            ++groups;
            ASSERT_LT(k + 3, out.size());
            EXPECT_EQ(out[k + 1].substr(0, 4), "\\mb ");
            EXPECT_EQ(out[k + 2].substr(0, 4), "\\ge ");
            EXPECT_EQ(out[k + 3].substr(0, 4), "\\ps ");
        }
    }
    EXPECT_GE(groups, 4);
    EXPECT_EQ(r.out.substr(r.out.size() - 11), "\n\n\\ft free\n");
    // A word wider than any line stands alone on its line.
    const std::string wide(50, 'x');
    const Glossed alone = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira " + wide + " ira\n");
    EXPECT_EQ(text_words(alone.out), (std::vector<std::string>{"ira", wide, "ira"}));
}

TEST(Glossing, BundleOutOfOrderStaysAsItIs) {
    Fixture fx;
    const std::string bad = "\\ref 1\n\\tx ira\n\\ge x\n\\mb y\n";
    const std::string in = "\\ekm m\n" + bad + "\\ref 2\n\\tx ira\n";
    const Glossed r = gloss(fx.model, in);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "Field out of order: line 5");
    EXPECT_EQ(r.out.substr(0, 7 + bad.size()), "\\ekm m\n" + bad);
    EXPECT_NE(r.out.find("\\ref 2\n\\tx ira\n\\mb ira\n\\ge the\n\\ps DET\n"), std::string::npos) << r.out;
    // The other errors of the bundle grammar, each naming its line.
    const struct {
        const char* text;
        const char* warning;
    } cases[] = {
        {"\\ekm m\n\\tx ira\n", "Reference field missing: line 2"},
        {"\\ekm m\n\\ref 1\n\\ge x\n", "Text marker missing: line 3"},
        {"\\ekm m\n\\ref 1\n\\tx ira\n\\zz note\n\\mb ira\n", "Extraneous field in bundle: line 5"},
        {"\\ekm m\n\\ref 1\n\\tx ira\n\\ft a\n\\ft b\n", "Field out of order: line 5"},
    };
    for (const auto& c : cases) {
        const Glossed e = gloss(fx.model, c.text);
        ASSERT_EQ(e.warnings.size(), 1u) << c.text;
        EXPECT_EQ(e.warnings[0], c.warning);
        EXPECT_EQ(e.out, c.text);
    }
}

TEST(Glossing, OtherFieldsAndLineEndsStayByteForByte) {
    Fixture fx;
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        const std::string in = "\xEF\xBB\xBF\\ekm m  extra" + eol + eol + "\\ref 1   " + eol + "\\zz  kept  " + eol +
                               "\\# a comment" + eol + eol + "\\tx ira" + eol + "\\zz after" + eol + eol +
                               "\\ft free  text  " + eol + "  goes on" + eol;
        const Glossed r = gloss(fx.model, in);
        const std::string aligned = "\\tx ira" + eol + "\\mb ira" + eol + "\\ge the" + eol + "\\ps DET" + eol;
        std::string expected = in;
        expected.replace(expected.find("\\tx ira" + eol), 7 + eol.size(), aligned);
        EXPECT_EQ(r.out, expected);
    }
    // A comment among the lines of a text field is kept, after its group.
    const Glossed c = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira\n\\# note\nira\n\n\\ft x\n");
    EXPECT_EQ(c.out, "\\ekm m\n\\ref 1\n\\tx ira ira\n\\mb ira ira\n\\ge the the\n\\ps DET DET\n\\# note\n\n\\ft x\n");
    // Ctrl-Z ends the text, as the text readers take it; what follows stays.
    const Glossed z = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira\n\x1a\\tx junk\n");
    EXPECT_EQ(z.out, "\\ekm m\n\\ref 1\n\\tx ira\n\\mb ira\n\\ge the\n\\ps DET\n\x1a\\tx junk\n");
    // A last line without its end gets one.
    const Glossed r = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira");
    EXPECT_EQ(r.out, "\\ekm m\n\\ref 1\n\\tx ira\n\\mb ira\n\\ge the\n\\ps DET\n");
}

TEST(Glossing, BlanksInsideAnnotationsReadBackAsTheSameAnnotation) {
    Fixture fx;
    // The gloss line is the source of a line of its own: "cooking banana"
    // is one piece there, written with its blank.
    Glossary english;
    english.add("cooking banana", {{"Kochbanane"}, -1});
    english.add("the", {{"der"}, -1});
    fx.model.aligning.push_back({"de", 2, "-", false, &english});
    fx.ge.add("vo", {{"cooking banana"}, -1});
    const Glossed r = gloss(fx.model, "\\ekm m\n\\ref 1\n\\tx ira vo\n");
    EXPECT_NE(r.out.find("\\ge the cooking_banana\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\de der Kochbanane\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// One bundle glossed with an observer and answers, as the pass does it.
std::string gloss_with(const ZNmodel& model, const std::string& text, std::vector<ZNanswer> answers,
                       std::vector<ZNpiece>& pieces) {
    pieces.clear();
    ZNglosser glosser(model, "\n", [](const std::string&, long) {});
    glosser.observe([&](const ZNpiece& p) { pieces.push_back(p); });
    glosser.answer(std::move(answers));
    std::string out;
    ZNsplitter splitter;
    auto take = [&](ZNfield f) { glosser.field(std::move(f), out); };
    splitter.feed(text.data(), text.size(), take);
    splitter.finish(take);
    glosser.finish(out);
    return out;
}

TEST(Glossing, MarkedPiecesAreHandedOverWithWhereTheirCellsStand) {
    Fixture fx;
    std::vector<ZNpiece> pieces;
    const std::string out = gloss_with(fx.model, "\\ref 1\n\\tx Vo kaa aioa-pi.\n", {}, pieces);
    EXPECT_EQ(out,
              "\\ref 1\n"
              "\\tx Vo kaa                           aioa-pi.\n"
              "\\mb Vo kaa                           aioa   -pi\n"
              "\\ge ?? {gag|strangle|cooking_banana} throat -??\n"
              "\\ps ?? {N|V}                         N      -??\n");
    struct Want {
        int field;
        std::size_t column, index;
        std::string piece;
        bool ambiguous;
        std::size_t line, cell, width;
    };
    const std::vector<Want> want = {
        {2, 0, 0, "Vo", false, 3, 4, 2},         {3, 0, 0, "Vo", false, 4, 4, 2},
        {2, 1, 0, "kaa", true, 3, 7, 29},        {3, 1, 0, "kaa", true, 4, 7, 5},
        {2, 2, 1, "-pi", false, 3, 44, 3},       {3, 2, 1, "-pi", false, 4, 44, 3},
    };
    ASSERT_EQ(pieces.size(), want.size());
    std::sort(pieces.begin(), pieces.end(), [](const ZNpiece& a, const ZNpiece& b) {
        return std::tie(a.column, a.field) < std::tie(b.column, b.field);
    });
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        const ZNpiece& p = pieces[k];
        EXPECT_EQ(p.group, 0u);
        EXPECT_EQ(p.field, want[k].field);
        EXPECT_EQ(p.column, want[k].column);
        EXPECT_EQ(p.index, want[k].index);
        EXPECT_EQ(p.piece, want[k].piece);
        EXPECT_EQ(p.ambiguous, want[k].ambiguous);
        EXPECT_EQ(p.line, want[k].line);
        EXPECT_EQ(p.text_line, 1u);
        EXPECT_EQ(p.cell, want[k].cell);
        EXPECT_EQ(p.width, want[k].width);
        EXPECT_EQ(p.division_field, 1);  // the morpheme line, saved n
    }
    EXPECT_EQ(pieces[4].division, (std::vector<std::string>{"aioa", "-pi"}));
}

TEST(Glossing, AnswersReplaceACellOrDivideAWordAgain) {
    Fixture fx;
    std::vector<ZNpiece> pieces;
    const std::string glossed = gloss_with(fx.model, "\\ref 1\n\\tx Kaa aioaia.\n\\ft Free.\n", {}, pieces);
    ASSERT_EQ(pieces.size(), 4u);  // kaa twice, aioaia twice
    // One cell: the answer stays, and the fields below keep theirs.
    ZNanswer one{0, 2, 0, 0, false, {"strangle"}};
    const std::string chosen = gloss_with(fx.model, glossed, {one}, pieces);
    EXPECT_NE(chosen.find("\\ge strangle ??\n\\ps {N|V}    ??\n\\ft Free.\n"), std::string::npos) << chosen;
    // Glossed again without answers, the text stays as the answer left it.
    EXPECT_EQ(gloss_with(fx.model, chosen, {}, pieces), chosen);
    // The morpheme line of a word divided again: the lines below are filled
    // afresh there (a gloss typed under the old division goes), and not in
    // the other words.
    std::string typed = chosen;
    const std::size_t mark = typed.find("\\ge strangle ??") + 13;
    typed.replace(mark, 2, "xx");
    ASSERT_NE(gloss_with(fx.model, typed, {}, pieces).find("\\ge strangle xx\n"), std::string::npos);
    ZNanswer divide{0, 1, 1, 0, true, {"aioa", "-ia"}};
    const std::string divided = gloss_with(fx.model, typed, {divide}, pieces);
    EXPECT_NE(divided.find("\\mb Kaa      aioa   -ia\n\\ge strangle throat -at\n\\ps {N|V}    N      -??\n"),
              std::string::npos)
        << divided;
    // An answer for a group the bundle does not have changes nothing.
    ZNanswer stray{5, 2, 0, 0, false, {"x"}};
    EXPECT_EQ(gloss_with(fx.model, chosen, {stray}, pieces), chosen);
}

}  // namespace
