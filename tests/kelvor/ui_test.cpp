// kelvor's menus, line editor and pick lists on the in-memory screen: the
// keys a user types and what the screen then shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/menu.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_backend.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr int MSG = 19;  // the message row

// n characters of a screen row from column c.
std::string cols(int row, int c, std::size_t n) {
    // Turns character positions into byte offsets, as a frame glyph takes three bytes of UTF-8: in
    // "│Find" character 1 starts at byte 3. A position past the end of the row gives the end, so
    // the result may be shorter than n but substr stays in range.
    std::string text = SCrow_text(row);
    auto at = [&](std::size_t k) {
        std::size_t pos = 0;
        for (std::size_t i = 0; i < k && pos < text.size(); ++i) {
            ++pos;
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
        }
        return pos;
    };
    std::size_t from = at(static_cast<std::size_t>(c));
    return text.substr(from, at(static_cast<std::size_t>(c) + n) - from);
}

// n cells of a screen row from column c, each with the marks it carries.
std::string cells(int row, int c, int n) {
    std::string out;
    for (int i = c; i < c + n && i < SC_COLUMNS; ++i) {
        const SCcell& cell = SCcell_at(row, i);
        if (cell.wide_tail) continue;
        UCencode(out, cell.ch);
        for (char32_t m : cell.marks)
            if (m) UCencode(out, m);
    }
    return out;
}

// Starts a screen for one case and lays it out with the rows the terminal driver uses. The keys
// are fed after SCinit. Calling this for each case also starts the beep count again, which the
// editing cases rely on.
void screen_with(const std::vector<int>& keys) {
    SCinit(0);
    WAinit(6, MSG);
    KBinit(24, "ESC-", 9);
    STdraw(0, 5);
    CMD_area(20, 23);
    SCfeed_keys(keys);
}

// Gives one key per byte, through unsigned char so that no key is negative. It suits ASCII only: a
// key such as ñ is the single code 0xF1, not its two UTF-8 bytes.
std::vector<int> text_keys(const std::string& s) {
    std::vector<int> keys;
    for (unsigned char c : s) keys.push_back(c);
    return keys;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Options are numbered from 1 here, while the menu's current counts from 0. Add and Annotations
// share a first letter on purpose.
CMDmenu* view_menu() {
    CMDmenu* m = CMD_create("VIEW/EDIT MAPPING", 6);
    const char* names[] = {"Find", "Show", "Add", "Change", "Delete", "Annotations"};
    for (int i = 0; i < 6; ++i) CMDadd_option(m, i + 1, names[i], "help");
    return m;
}

// CMD_process returns the number of the chosen option, -1 when the key only moved the highlight
// and 0 when it did neither. Moves wrap around, so Right on option 6 goes to 1. A letter chooses
// in either case, and moves the highlight, only if one option starts with it.
TEST(Menu, KeysMoveTheHighlightOrChoose) {
    struct Case {
        int start;  // current option, from 1
        int key;
        int result;
        int highlighted;
    } cases[] = {
        {1, KEY_CODE_ENTER, 1, 1},      {3, KEY_CODE_ENTER, 3, 3},
        {6, KEY_CODE_RIGHT, -1, 1},     {1, KEY_CODE_LEFT, -1, 6},
        {2, KEY_CODE_SPACE, -1, 3},     {2, KEY_CODE_TAB, -1, 3},
        {2, KEY_CODE_SHIFT_TAB, -1, 1}, {2, 'a', 0, 2},  // Add and Annotations share A
        {2, 'A', 0, 2},                 {4, 'f', 1, 1},
        {1, 'D', 5, 5},                 {1, 'x', 0, 1},
        {1, KEY_CODE_ESC, 0, 1},        {1, '5', 0, 1},
        {1, KEY_CODE_UP, 0, 1},
    };
    for (const auto& c : cases) {
        // A new screen and a new menu for each case keep a moved highlight out of the next one.
        screen_with({});
        CMDmenu* m = view_menu();
        CMD_show(m, c.start);
        EXPECT_EQ(CMD_process(c.key), c.result) << "start " << c.start << " key " << c.key;
        EXPECT_EQ(m->current + 1, c.highlighted) << "start " << c.start << " key " << c.key;
        // The option line shows the highlight where the menu has it.
        int column = m->columns[static_cast<std::size_t>(c.highlighted - 1)];
        EXPECT_TRUE(SCis_reverse(21, column));
    }
}

TEST(Menu, OptionLineAndInitialOption) {
    screen_with({});
    CMDmenu* m = view_menu();
    CMD_show(m, 2);
    EXPECT_EQ(cols(21, 0, 50), "│Find  Show  Add  Change  Delete  Annotations     ");
    // The frame is column 0 and "Find" with its two blanks takes 1 to 6, so "Show" starts at 7.
    EXPECT_TRUE(SCis_reverse(21, 7));
    EXPECT_FALSE(SCis_reverse(21, 1));
    // Numbers outside 1 to 6 leave the current option as it was, here index 1 from the call with
    // 2.
    CMD_show(m, 0);
    EXPECT_EQ(m->current, 1);
    CMD_show(m, 7);
    EXPECT_EQ(m->current, 1);
}

// Each call ends its process with a status of its own, so it has to run in a child. One asks for a
// menu of no options, the other adds option 3 to a menu of 2.
TEST(Menu, BrokenCallsAreInternalErrors) {
    auto r = testing_support::run_in_child([] { CMD_create("X", 0); });
    EXPECT_EQ(r.status, 100);
    EXPECT_NE(r.err.find("Internal error: CMD_create"), std::string::npos);
    r = testing_support::run_in_child([] { CMDadd_option(CMD_create("X", 2), 3, "a", "b"); });
    EXPECT_EQ(r.status, 101);
}

TEST(Screen, PanelKeyBarAndClipping) {
    screen_with({});
    KBtext(KBmenu_line("KELVOR MAIN MENU", 4));
    KBesc("exit");
    EXPECT_EQ(SCrow_text(24),
              "KELVOR MAIN MENU    ←→ ◄─┘-select function                 ESC-exit      ^C-exit");
    EXPECT_TRUE(SCis_reverse(24, 79));
    STfile("A-VERY-LONG-FILE-NAME-INDEED.EKL");
    EXPECT_EQ(cols(1, 0, 33), "│EKL file: A-VERY-LONG-FILE-NAME-");
    STannots(3, 1);
    EXPECT_EQ(cols(4, 0, 35), "│Annotations: 3   Automatic:YES  Pa");
    // A string never reaches column 79; an empty one or width 0 writes nothing.
    SCgoto(10, 70);
    SCputs("0123456789ABC", 79);
    EXPECT_EQ(cols(10, 70, 10), "012345678 ");
    SCgoto(11, 0);
    SCputs("abc", 0);
    SCblanks(-1);
    EXPECT_EQ(SCrow_text(11), std::string(80, ' '));
    // Control bytes never reach the terminal: ESC shows as the glyph of 0x11.
    SCgoto(12, 0);
    SCputs("a\x1b[2Jb", 79);
    EXPECT_EQ(cols(12, 0, 8), "a◄[2Jb  ");
}

// keys leaves out the final Enter, which the loop adds. max counts bytes of UTF-8, not characters.
struct EditCase {
    const char* name;
    std::string text;
    int max;
    std::vector<int> keys;
    std::string expected;
    int beeps;
};

// A printable first key replaces the whole text, while an editing key first, even Insert or a Left
// that cannot move, keeps it. Most cases therefore begin with such a key.
TEST(LineEditor, Editing) {
    const int R = KEY_CODE_RIGHT, L = KEY_CODE_LEFT, H = KEY_CODE_HOME, E = KEY_CODE_END;
    const int BS = KEY_CODE_BS, DEL = KEY_CODE_DEL, INS = KEY_CODE_INS;
    // In the last case max is 3 and ñ takes two bytes: the first brings the text to 2, the second
    // would make it 4 and only beeps. Full text still takes overwriting, since replacing one a by
    // b adds no byte.
    const EditCase cases[] = {
        {"first character replaces", "hello", 23, text_keys("x"), "x", 0},
        {"an editing key keeps the text", "hello", 23, join({{E}, text_keys("x")}), "hellox", 0},
        {"insert in the middle", "hello", 23, join({{R, R}, text_keys("XY")}), "heXYllo", 0},
        {"overwrite", "hello", 23, join({{INS, R}, text_keys("EL")}), "hELlo", 0},
        {"24th character beeps", "", 23, text_keys("abcdefghijklmnopqrstuvwx"), "abcdefghijklmnopqrstuvw", 1},
        {"full text refuses insertion", std::string(23, 'a'), 23, join({{H, R}, text_keys("b")}), std::string(23, 'a'), 1},
        {"full text takes overwriting", std::string(23, 'a'), 23, join({{INS}, text_keys("b")}), "b" + std::string(22, 'a'), 0},
        {"backspace and delete", "hello", 23, {E, BS, H, DEL}, "ell", 0},
        {"ctrl-u empties", "hello", 23, join({{E, KEY_CODE_CTRL_U}, text_keys("z")}), "z", 0},
        {"pgdn empties and inserts again", "hello", 23, join({{INS, KEY_CODE_PGDN}, text_keys("zz")}), "zz", 0},
        {"word right", "one two three", 40, join({{KEY_CODE_CTRL_RIGHT, KEY_CODE_CTRL_RIGHT}, text_keys("X")}), "one two Xthree", 0},
        {"word left", "one two three", 40, join({{E, KEY_CODE_CTRL_LEFT}, text_keys("X")}), "one two Xthree", 0},
        {"left at the start", "ab", 23, join({{L}, text_keys("X")}), "Xab", 0},
        // Characters, not bytes: ñ is two bytes but one step.
        {"utf-8 backspace", "añb", 23, {R, R, BS}, "ab", 0},
        {"utf-8 delete", "añb", 23, {R, DEL}, "ab", 0},
        {"utf-8 insert", "añb", 23, join({{R, R}, {0xE9}}), "añéb", 0},
        {"limit in bytes", "", 3, {0xF1, 0xF1}, "ñ", 1},
    };
    for (const auto& c : cases) {
        auto keys = c.keys;
        // EDline returns only when a key ends it, so each case needs its Enter.
        keys.push_back(KEY_CODE_ENTER);
        screen_with(keys);
        std::string text = c.text;
        // The last argument is a key handled before those in the queue; 0 means there is none.
        EXPECT_EQ(EDline(MSG, 10, text, c.max, 60, {}, 0), KEY_CODE_ENTER) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(SCbeeps(), c.beeps) << c.name;
        // What the field shows is the text.
        EXPECT_EQ(cols(MSG, 10, SCchar_count(c.expected.c_str())), c.expected) << c.name;
    }
}

// Combining marks typed as keys of their own, as dead keys and input
// methods deliver them (U+0301 acute, U+0300 grave, U+0303 tilde).  The
// cursor steps over a character with all its marks; Backspace takes the
// last mark first, Delete the whole character.
TEST(LineEditor, CombiningMarksTypedAsKeys) {
    const int L = KEY_CODE_LEFT, BS = KEY_CODE_BS, DEL = KEY_CODE_DEL, H = KEY_CODE_HOME;
    const int ACUTE = 0x301, GRAVE = 0x300, TILDE = 0x303, OPEN_O = 0x254;
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> keys;
        std::string expected;  // stored, and shown from the field's start
        int cursor;            // cell of the cursor, from the field's start
        std::string shown = "";  // when it differs from what is stored
    } cases[] = {
        {"mark joins, next key after it", "", {'e', ACUTE, 'x'}, "e\u0301x", 2},
        {"backspace takes the last key", "", {'e', ACUTE, 'x', BS, 'y'}, "e\u0301y", 2},
        {"backspace takes the mark first", "", {'d', OPEN_O, ACUTE, 'g', BS, BS}, "d\u0254", 2},
        {"then the character", "", {'d', OPEN_O, ACUTE, BS, BS}, "d", 1},
        {"left steps over the marks", "", {'d', OPEN_O, ACUTE, L, 'X'}, "dX\u0254\u0301", 2},
        {"two marks, one step", "", {'a', GRAVE, TILDE, 'b', L, L, 'Z'}, "Za\u0300\u0303b", 1},
        {"delete takes all marks", "a\u0300\u0303b", {H, DEL}, "b", 0},
        {"mark typed in the middle", "ab", {ACUTE}, "a\u0301b", 1},
        {"mark at the start stands alone", "", {ACUTE, 'a'}, "\u0301a", 2, " \u0301a"},
        {"a character before a lone mark takes it", "\u0301a", {H, 'o'}, "o\u0301a", 1},
    };
    for (const auto& c : cases) {
        auto keys = c.keys;
        screen_with(keys);
        SCfeed_keys({KEY_CODE_ENTER});
        std::string text = c.text;
        EDline(MSG, 10, text, 40, 60, {}, c.text.empty() ? 0 : KEY_CODE_RIGHT);
        EXPECT_EQ(text, c.expected) << c.name;
        // Stored is shown: the cells from the field's start hold the text.
        EXPECT_EQ(cells(MSG, 10, SCtext_width(c.expected)), c.shown.empty() ? c.expected : c.shown) << c.name;
        EXPECT_EQ(cells(MSG, 10 + SCtext_width(c.expected), 1), " ") << c.name;
        int row, column;
        SCcursor_pos(row, column);
        EXPECT_EQ(column - 10, c.cursor) << c.name;
    }
}

TEST(LineEditor, MarksCountTowardsTheByteLimit) {
    // e (1 byte) and the acute (2 bytes) fill 3 bytes; the next mark beeps.
    screen_with({'e', 0x301, 0x300, KEY_CODE_ENTER});
    std::string text;
    EDline(MSG, 10, text, 3, 60, {}, 0);
    EXPECT_EQ(text, "e\u0301");
    EXPECT_EQ(SCbeeps(), 1);
}

TEST(PickList, TheWidestItemKeepsItsMarks) {
    screen_with({});
    BL* list = BLnew(200);
    for (const char* s : {"cat", "\u0254ba", "\u0254k\u0254\u0301", "\u014b\u0254\u0301\u0300"}) BLadd(s, list);
    PKshow(list, nullptr, 1, nullptr);
    // Sorted by bytes: cat, ŋɔ́̀, ɔba, ɔkɔ́; the bar is three cells wide.
    EXPECT_EQ(cells(16, 2, 4), "cat ");
    EXPECT_EQ(cells(17, 2, 4), "\u014b\u0254\u0301\u0300  ");
    EXPECT_EQ(cells(19, 2, 4), "\u0254k\u0254\u0301 ");
    EXPECT_TRUE(SCis_reverse(16, 4));
    EXPECT_FALSE(SCis_reverse(16, 5));
    // The status panel field keeps the mark of a text that fills it.
    STbase("\u0254k\u0254\u0301kkkkkkkkkkkkkkkkkkkkkkkkk");
    EXPECT_EQ(cells(3, 11, 3), "\u0254k\u0254\u0301");
    BLdel(list);
}

// A key the locale cannot type is never taken in silence: the bell, the
// handler's word on it, then the screen as it was and the edit goes on.
TEST(LineEditor, AKeyTheLocaleCannotTypeIsSaidAndTheScreenComesBack) {
    screen_with({'a', KEY_CODE_FOREIGN, KEY_CODE_SPACE, 'b', KEY_CODE_ENTER});
    static int told = 0;
    told = 0;
    SCset_foreign_handler([] {
        ++told;
        WAclear();
        WAwait("cannot be typed here");
    });
    std::string text;
    WAline("Name:", MSG);
    EDline(MSG, 6, text, 23, 60, {}, 0);
    SCset_foreign_handler(nullptr);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(SCbeeps(), 1);
    EXPECT_EQ(cells(MSG, 0, 9), "Name: ab ");
}

// The field is 10 columns wide and the text has 15 letters. With the cursor behind the last
// letter, 9 letters remain in view, starting at g.
TEST(LineEditor, ScrollsPastTheFieldAndHomeEndTwice) {
    int row, column;
    screen_with(join({text_keys("abcdefghijklmno"), {KEY_CODE_ENTER}}));
    std::string text;
    EDline(MSG, 0, text, 40, 10, {}, 0);
    EXPECT_EQ(text, "abcdefghijklmno");
    // One character scrolled out per character typed; the cursor stays in
    // the last field column.
    EXPECT_EQ(cols(MSG, 0, 11), "ghijklmno  ");

    // End: first to the last visible position, then to the end.
    screen_with({KEY_CODE_ENTER});
    text = "abcdefghijklmno";
    // End is passed as the first key, so the queue needs only Enter. The cursor goes to column 9
    // and the view does not scroll.
    EDline(MSG, 0, text, 40, 10, {}, KEY_CODE_END);
    SCcursor_pos(row, column);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(cols(MSG, 0, 10), "abcdefghij");
    screen_with({KEY_CODE_END, KEY_CODE_ENTER});
    text = "abcdefghijklmno";
    EDline(MSG, 0, text, 40, 10, {}, KEY_CODE_END);
    EXPECT_EQ(cols(MSG, 0, 10), "ghijklmno ");

    // Home: first to the first visible character, then to the start.
    screen_with(join({{KEY_CODE_END, KEY_CODE_END, KEY_CODE_HOME}, text_keys("X"), {KEY_CODE_ENTER}}));
    text = "abcdefghijklmno";
    EDline(MSG, 0, text, 40, 10, {}, 0);
    EXPECT_EQ(text, "abcdefXghijklmno");
    screen_with(join({{KEY_CODE_END, KEY_CODE_END, KEY_CODE_HOME, KEY_CODE_HOME}, text_keys("X"), {KEY_CODE_ENTER}}));
    text = "abcdefghijklmno";
    EDline(MSG, 0, text, 40, 10, {}, 0);
    EXPECT_EQ(text, "Xabcdefghijklmno");
    EXPECT_EQ(cols(MSG, 0, 10), "Xabcdefghi");
}

TEST(LineEditor, TypingAheadDefersTheRedrawButNeverLosesIt) {
    // The tail after an inserted character is not drawn while the next key
    // waits; when that key only beeps, the tail is drawn once typing stops.
    screen_with({KEY_CODE_RIGHT});
    SCfeed_burst({'X', 'Y'});
    SCfeed_keys({KEY_CODE_HOME, KEY_CODE_ENTER});
    std::string text = "abcdef";
    EDline(MSG, 10, text, 7, 60, {}, 0);
    EXPECT_EQ(text, "aXbcdef");
    EXPECT_EQ(SCbeeps(), 1);
    EXPECT_EQ(cols(MSG, 10, 8), "aXbcdef ");
    // A long burst: the view scrolls under the cursor and is complete at the end.
    screen_with({});
    SCfeed_burst(text_keys("0123456789abcdefghij"));
    // Home only moves to the first visible letter here, so the row still shows the view the burst
    // left: the last 9 of 20 characters and a blank for the cursor.
    SCfeed_keys({KEY_CODE_HOME, KEY_CODE_ENTER});
    text.clear();
    EDline(MSG, 0, text, 40, 10, {}, 0);
    EXPECT_EQ(text, "0123456789abcdefghij");
    EXPECT_EQ(cols(MSG, 0, 10), "bcdefghij ");
}

TEST(LineEditor, FieldIsKeptClearOfTheLastColumn) {
    // The field keeps columns 70 to 78 whatever width is asked for: 8 of the 12 letters and the
    // cursor's blank. Column 79 is the second blank.
    screen_with(join({text_keys("abcdefghijkl"), {KEY_CODE_ENTER}}));
    std::string text;
    EDline(MSG, 70, text, 40, 79, {}, 0);
    EXPECT_EQ(text, "abcdefghijkl");
    EXPECT_EQ(cols(MSG, 70, 10), "efghijkl  ");
}

// Space and the arrows switch between the answers and Enter takes the highlighted one, while y and
// n answer at once in either case. Esc returns esc_value, except that 0 makes it an ignored key
// like x.
TEST(Prompts, YesNo) {
    struct Case {
        std::vector<int> keys;
        int default_yes, esc_value, expected;
    } cases[] = {
        {{KEY_CODE_ENTER}, 0, 27, 0},
        {{KEY_CODE_SPACE, KEY_CODE_ENTER}, 0, 27, 1},
        {{KEY_CODE_RIGHT, KEY_CODE_LEFT, KEY_CODE_ENTER}, 1, 27, 1},
        {{'y'}, 0, 27, 1},
        {{'N'}, 1, 27, 0},
        {{KEY_CODE_ESC}, 1, 27, 27},
        {{KEY_CODE_ESC, 'x', KEY_CODE_ENTER}, 1, 0, 1},  // Esc ignored with Esc value 0
    };
    for (const auto& c : cases) {
        screen_with(c.keys);
        EXPECT_EQ(EDyesno("Delete it?", c.default_yes, c.esc_value), c.expected);
    }
    screen_with({});
    SCfeed_keys({KEY_CODE_SPACE});
    SCfeed_keys({KEY_CODE_ENTER});
    // The default is Yes, at column 7; Space moves the highlight to No, at column 12, and the
    // prompt stays on the screen after the answer.
    EDyesno("Sure?", 1, 0);
    EXPECT_EQ(cols(MSG, 0, 14), "Sure?  Yes  No");
    EXPECT_FALSE(SCis_reverse(MSG, 7));
    EXPECT_TRUE(SCis_reverse(MSG, 12));
}

TEST(Prompts, TextRefusesAnEmptyAnswerUnlessAllowed) {
    // Enter on the empty field and Esc with an Esc value of 0 are both passed over, so the editor
    // is still there to take the a.
    screen_with(join({{KEY_CODE_ENTER, KEY_CODE_ESC}, text_keys("a"), {KEY_CODE_ENTER}}));
    std::string text;
    EXPECT_EQ(EDtext(text, 23, "Name:", 0, 0), KEY_CODE_ENTER);
    EXPECT_EQ(text, "a");
    screen_with({KEY_CODE_ESC});
    text.clear();
    EXPECT_EQ(EDtext(text, 23, "Name:", 0, 27), 27);
    // F8 ends the editor as well and is returned as its own key code.
    screen_with({KEY_CODE_F8});
    EXPECT_EQ(EDtext(text, 23, "Name:", 0, 27), KEY_CODE_F8);
}

// BLadd puts each new string at the front, so counting down leaves "item 00" first. The caller
// frees the list.
BL* items(int n) {
    BL* list = BLnew(5000);
    for (int i = n - 1; i >= 0; --i) BLadd(ERformat("item %02d", i).c_str(), list);
    return list;
}

// The window holds 13 items. An initial item among the first 13 leaves it at the top; a later one
// gets 6 items above it, so 15 starts the window at 9. It never runs past the end: with 20 items
// it starts at 7 at most. Page down goes to the last visible item, or 12 further when already
// there.
TEST(PickList, WindowFollowsTheSelection) {
    struct Case {
        int count, initial;
        std::vector<int> keys;
        int first, selected;
    } cases[] = {
        {40, 15, {}, 9, 15},
        {40, 15, {KEY_CODE_END}, 27, 39},
        {20, 15, {}, 7, 15},
        {40, 0, {KEY_CODE_PGDN}, 0, 12},
        {40, 0, {KEY_CODE_PGDN, KEY_CODE_PGDN}, 12, 24},
        {40, 0, {KEY_CODE_END, KEY_CODE_PGUP}, 27, 27},
        {40, 0, {KEY_CODE_END, KEY_CODE_PGUP, KEY_CODE_PGUP}, 15, 15},
        {40, 0, {KEY_CODE_UP}, 0, 0},
        {40, 12, {KEY_CODE_DOWN}, 1, 13},
        {40, 30, {KEY_CODE_HOME}, 0, 0},
        {5, 0, {KEY_CODE_END, KEY_CODE_DOWN}, 0, 4},
    };
    for (const auto& c : cases) {
        screen_with({});
        BL* list = items(c.count);
        std::string initial = ERformat("item %02d", c.initial);
        PKshow(list, "Choose:", 1, initial.c_str());
        // PKmove returns null for a key it has no use for, as for the x below.
        for (int k : c.keys) EXPECT_NE(PKmove(k), nullptr);
        EXPECT_EQ(PKfirst_visible(), c.first) << c.count << "/" << c.initial;
        EXPECT_EQ(PKselected(), c.selected) << c.count << "/" << c.initial;
        // The window's first row shows the first visible item.
        int first_row = std::max(18 - c.count + 1, 6);
        EXPECT_EQ(cols(first_row, 2, 7), ERformat("item %02d", c.first));
        EXPECT_TRUE(SCis_reverse(first_row + c.selected - c.first, 2));
        EXPECT_EQ(PKmove('x'), nullptr);
        BLdel(list);
    }
}

TEST(PickList, ChooseOrType) {
    BL* list = items(3);
    std::string text;
    screen_with({KEY_CODE_DOWN, KEY_CODE_ENTER});
    // A picked item returns 13, the code of Enter; a typed text, as "new" below, returns 0. The
    // caller can so tell a new name from one in the list. Esc returns the value passed for it.
    EXPECT_EQ(PKchoose(text, 23, list, "Choose:", 27, 1), 13);
    EXPECT_EQ(text, "item 01");
    // Typing starts the editor with the letter; Up erases it and goes back to the list.
    screen_with(join({text_keys("ne"), {KEY_CODE_UP, KEY_CODE_DOWN, KEY_CODE_DOWN, KEY_CODE_ENTER}}));
    EXPECT_EQ(PKchoose(text, 23, list, "Choose:", 27, 1), 13);
    EXPECT_EQ(text, "item 02");
    screen_with(join({text_keys("new"), {KEY_CODE_ENTER}}));
    EXPECT_EQ(PKchoose(text, 23, list, "Choose:", 27, 1), 0);
    EXPECT_EQ(text, "new");
    screen_with({KEY_CODE_ESC});
    EXPECT_EQ(PKchoose(text, 23, list, "Choose:", 27, 1), 27);
    BLdel(list);
}

// The extension matches in either case, and names come back in lower case behind the directory and
// a backslash, so "B.EKL" is offered as "b.ekl".
TEST(FileList, ADirectoryOffersTheFilesInside) {
    testing_support::Scratch dir;
    dir.write("a.ekl", "");
    dir.write("B.EKL", "");
    dir.write("c.txt", "");
    BL* list = BLnew(512);
    EDfile_list(list, dir.path(), ".ekl");
    std::vector<std::string> names;
    BLrewind(list);
    for (const char* s = BLstr(list); s; s = BLstr(list)) names.emplace_back(s);
    // The order in which a directory lists its files is not fixed, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], dir.path() + "\\a.ekl");
    EXPECT_EQ(names[1], dir.path() + "\\b.ekl");
    BLdel(list);
}

}  // namespace
