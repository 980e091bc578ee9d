// Aligned lines: cells and their columns, the reversible writing of blanks
// inside an annotation, marks and morphemes.
#include "interlinear/aligned.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Aligned, AnnotationsComeBackFromTheirCells) {
    const struct {
        const char* annotation;
        const char* cell;
    } cases[] = {
        {"cooking banana", "cooking_banana"},
        {"type of beetle", "type_of_beetle"},
        {"snake_case", "snake\\_case"},
        {"a\\b", "a\\b"},         // a backslash alone stands for itself
        {"a\\ b", "a\\\\_b"},     // before a blank it is doubled
        {"a\\_b", "a\\\\\\_b"},
        {"end\\", "end\\"},
        {"\\\\", "\\\\\\"},
        {"3SG.PRS", "3SG.PRS"},
        {"kɔ́ nɛ̀", "kɔ́_nɛ̀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ALencode(c.annotation), c.cell) << c.annotation;
        EXPECT_EQ(ALdecode(ALencode(c.annotation)), c.annotation) << c.annotation;
        EXPECT_EQ(ALcells(ALencode(c.annotation)).size(), 1u) << c.annotation;
    }
    // Cells typed by hand read as they look.
    EXPECT_EQ(ALdecode("C:\\dir"), "C:\\dir");
}

TEST(Aligned, CellsStartAtTheirTerminalColumns) {
    // e + combining acute takes one cell, a CJK character two, a tab moves to 8.
    const std::vector<ALcell> cells = ALcells("e\xCC\x81t\xC3\xA9  \xE4\xB8\xAD x\tyy", 4);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].column, 4u);
    EXPECT_EQ(cells[1].text, "\xE4\xB8\xAD");
    EXPECT_EQ(cells[1].column, 9u);
    EXPECT_EQ(cells[2].column, 12u);
    EXPECT_EQ(cells[3].column, 16u);
}

TEST(Aligned, MarksAreKnownWithTheSeparatorTheyCarry) {
    EXPECT_TRUE(ALis_mark("??", "-"));
    EXPECT_TRUE(ALis_mark("-??", "-"));
    EXPECT_TRUE(ALis_mark("{at|in}-", "-"));
    EXPECT_EQ(ALchoice({"gag", "cooking banana"}), "{gag|cooking_banana}");
    EXPECT_FALSE(ALis_mark("?", "-"));
    EXPECT_FALSE(ALis_mark("Q", ""));
    EXPECT_FALSE(ALis_mark("{a", ""));
}

TEST(Aligned, MorphemesKeepTheirSeparator) {
    const struct {
        const char* piece;
        const char* separator;
        std::vector<std::string> morphemes;
    } cases[] = {
        {"aioa-ia", "-", {"aioa", "-ia"}},
        {"a-b-c", "-", {"a", "-b", "-c"}},
        {"-ia", "-", {"-ia"}},
        {"ka-", "-", {"ka-"}},
        {"a--b", "-", {"a", "--b"}},
        {"-", "-", {"-"}},
        {"aioa-ia", "", {"aioa-ia"}},
        {"ná=mà=kɔ", "=", {"ná", "=mà", "=kɔ"}},
        {"a::b", "::", {"a", "::b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ALmorphemes(c.piece, c.separator), c.morphemes) << c.piece;
}

}  // namespace
