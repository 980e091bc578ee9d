// kelvor's screen in a real terminal: the driver program under tmux, keys
// sent as a user types them, the screen read back by rows and columns.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux.hpp"

using testing_support::Scratch;
using testing_support::TmuxSession;

namespace {

std::string driver(const std::string& args) { return testing_support::program_path("screen_driver") + " " + args; }

TEST(Terminal, MenuPanelAndKeyBar) {
    Scratch dir;
    TmuxSession t(driver("menu"), dir.path());
    ASSERT_TRUE(t.wait_at(21, 0, "│Find  Show  Add")) << t.dump();
    // The menu, the panel and the key bar may reach the terminal in more
    // than one write: each is waited for.
    EXPECT_TRUE(t.wait_row(0, "┌" + [] { std::string s; for (int i = 1; i < 57; ++i) s += "─"; return s; }() + "┬" +
                                  [] { std::string s; for (int i = 58; i < 79; ++i) s += "─"; return s; }() + "┐"))
        << t.dump();
    EXPECT_TRUE(t.wait_at(1, 0, "│EKL file: LEXICON.EKL     "));
    EXPECT_TRUE(t.wait_row(24, "VIEW/EDIT        ←→ ◄─┘-select function                    ESC-main menu ^C-exit"))
        << t.dump();
    t.keys({"a"});  // Add and Annotations share the letter
    ASSERT_TRUE(t.wait_for("result 0")) << t.dump();
    t.keys({"d"});
    ASSERT_TRUE(t.wait_for("result 5")) << t.dump();
    t.keys({"Right"});
    ASSERT_TRUE(t.wait_for("result -1")) << t.dump();
    t.keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("result.txt"), "0\n5\n-1\n");
    EXPECT_TRUE(t.wait_for("shell screen")) << t.dump();
}

TEST(Terminal, LineEditorKeys) {
    Scratch dir;
    TmuxSession t(driver("edit 23 hello"), dir.path());
    ASSERT_TRUE(t.wait_at(19, 0, "Enter text: hello")) << t.dump();
    // Home, End and the arrows as the terminal sends them; Backspace and Delete.
    t.keys({"End", "BSpace", "Home", "DC", "Right", "IC"});
    t.type("X");
    t.keys({"IC", "End"});
    t.type("Z");
    ASSERT_TRUE(t.wait_at(19, 0, "Enter text: eXlZ")) << t.dump();
    t.keys({"Enter"});
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("result.txt"), "13:eXlZ");
}

TEST(Terminal, TheTwentyFourthCharacterBeepsAndUtf8EditsByCharacters) {
    Scratch dir;
    TmuxSession t(driver("edit 23 x"), dir.path());
    ASSERT_TRUE(t.wait_for("Enter text: x")) << t.dump();
    // The first character typed replaces the x the field started with.
    t.type("kóvoárápa");           // 9 characters, 12 bytes
    t.keys({"Left", "BSpace"});    // removes the p before the last character
    t.type("aaaaaaaaaaaaaa");      // 12 more bytes fit in 23, the others beep
    // The seven characters kept are 10 bytes; the a already there and 12 of the 14 typed bring the
    // text to 23.
    ASSERT_TRUE(t.wait_for("Enter text: kóvoárá" + std::string(13, 'a'))) << t.dump();
    t.keys({"Enter"});
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("result.txt"), "13:kóvoárá" + std::string(13, 'a'));
}

TEST(Terminal, ScrollingPastTheField) {
    Scratch dir;
    TmuxSession t(driver("field 70 79 60 x"), dir.path());
    ASSERT_TRUE(t.wait_at(19, 70, "x")) << t.dump();
    // The field starts at column 70 and is cut to end at column 78. The cursor needs the last of
    // those 9 columns, so 8 of the 16 letters stay in view.
    t.type("abcdefghijklmnop");
    ASSERT_TRUE(t.wait_at(19, 70, "ijklmnop")) << t.dump();
    EXPECT_EQ(testing_support::columns_from(t.row(19), 78), "");  // column 79 stays empty
    // The first Home stops at the first visible letter; the second scrolls back to the start of
    // the text.
    t.keys({"Home"});
    t.keys({"Home"});
    ASSERT_TRUE(t.wait_at(19, 70, "abcdefgh")) << t.dump();
    t.keys({"Enter"});
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("result.txt"), "13:abcdefghijklmnop");
}

TEST(Terminal, PickListWindow) {
    Scratch dir;
    TmuxSession t(driver("pick 40"), dir.path());
    ASSERT_TRUE(t.wait_at(6, 2, "item 00")) << t.dump();
    EXPECT_TRUE(t.wait_at(18, 2, "item 12")) << t.dump();
    t.keys({"End"});
    ASSERT_TRUE(t.wait_at(18, 2, "item 39")) << t.dump();
    EXPECT_TRUE(t.wait_at(6, 2, "item 27")) << t.dump();
    t.keys({"PPage", "Enter"});
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(dir.read("result.txt"), "13:item 27");
}

TEST(Terminal, ResizeRedrawsTheScreen) {
    Scratch dir;
    TmuxSession t(driver("menu"), dir.path());
    ASSERT_TRUE(t.wait_at(21, 0, "│Find  Show  Add")) << t.dump();
    // A larger terminal has the screen in its middle.
    t.resize(100, 30);
    t.keys({"Right"});
    ASSERT_TRUE(t.wait_for("result -1")) << t.dump();
    EXPECT_TRUE(t.wait_at(3, 10, "│EKL file: LEXICON.EKL")) << t.dump();
    EXPECT_TRUE(t.wait_at(26, 10, "VIEW/EDIT")) << t.dump();
    EXPECT_TRUE(t.wait_row(1, "")) << t.dump();
    t.keys({"Escape"});
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(Terminal, SmallTerminalIsRefused) {
    Scratch dir;
    TmuxSession t(driver("menu"), dir.path(), 79, 24);
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_TRUE(t.wait_for("at least 80 columns by 25 rows; this one has 79 by 24")) << t.dump();
}

TEST(Terminal, CtrlCRestoresTheTerminal) {
    Scratch dir;
    TmuxSession t(driver("edit 23 x"), dir.path());
    ASSERT_TRUE(t.wait_for("Enter text: x")) << t.dump();
    t.keys({"C-c"});
    // Status 1 tells this end from the driver's finish(), which ends with 0.
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_TRUE(t.wait_for("shell screen")) << t.dump();
    EXPECT_TRUE(t.wait_gone("Enter text")) << t.dump();
}

}  // namespace
