/*
 * Draws the menu, status panel, work area and key bar through the SC calls and turns keys into
 * menu choices. Each region has one file-wide record of rows and widths that its set-up call fills
 * and later calls draw from, so only one layout exists at a time. A menu is created, given its
 * options, made current by CMD_show and then fed keys through CMD_process. Functions that switch
 * reverse video on switch it off again before they return.
 */
#include "terminal/menu.hpp"

#include <algorithm>
#include <cstring>

#include "common/report.hpp"
#include "terminal/screen.hpp"

namespace {

struct MenuState {
    CMDmenu* current = nullptr;
    int option_row = 0;
    int help_row = 0;
};
MenuState cmd;

struct PanelState {
    int first = 1;     // first panel row
    bool wide = true;  // room for the annotation line
};
PanelState st;

struct WorkArea {
    int top = 0;
    int bottom = 0;
    // Topmost row WAclear has to erase; equal to bottom when only the message row is in use.
    int first_used = 0;
    int input_column = 0;
};
WorkArea wa;

struct KeyBar {
    int row = 24;
    std::string prefix = "ESC-";
    // One more than the label width given to KBinit. hint_width is what remains before column 73:
    // 73 - 10 - 4 for the prefix = 59.
    int label_field = 10;
    int hint_width = 59;
    // These two flags let ^C-exit and the prefix be drawn just once after KBinit.
    bool first_draw = true;
    bool first_label = true;
    std::string hint;
};
KeyBar kb;

void internal(const char* name, int code) { ERfatal(ER_INTERNAL, code, name); }

void option_at(CMDmenu* m, int i, bool highlighted) {
    SCgoto(cmd.option_row, m->columns[static_cast<std::size_t>(i)]);
    SCreverse(highlighted);
    SCputs(m->names[static_cast<std::size_t>(i)], 79);
    SCreverse(0);
}

void help_line(CMDmenu* m, int i) {
    SCgoto(cmd.help_row, 6);
    SCputs(m->helps[static_cast<std::size_t>(i)], 79);
    SCclreol(1);
}

// The old option is drawn plain before the new one is reversed, so the option still ends up
// highlighted when i is already current.
void highlight(int i) {
    CMDmenu* m = cmd.current;
    option_at(m, m->current, false);
    option_at(m, i, true);
    help_line(m, i);
    m->current = i;
}

// A text field of the panel: blanks over its width, then the value cut to it.
void field(int row, int column, int width, const std::string& value) {
    SCgoto(row, column);
    SCblanks(width);
    SCgoto(row, column);
    SCputs(value, width);
}

}  // namespace

// A span of 3 or more gets a box with both lines inside: rows 20 to 23 put the options on 21 and
// the help on 22. A smaller one uses its first and last row. No menu is current afterwards, so
// CMD_show must come before CMD_process.
void CMD_area(int top, int bottom) {
    cmd.option_row = top;
    cmd.help_row = bottom;
    if (bottom - top >= 3) {
        SCbox(top, bottom, 0, 79, 1);
        cmd.option_row = top + 1;
        cmd.help_row = bottom - 1;
    }
    cmd.current = nullptr;
}

CMDmenu* CMD_create(const char*, int n) {
    if (n < 1) internal("CMD_create", 100);
    auto* m = new CMDmenu;
    m->names.assign(static_cast<std::size_t>(n), "");
    m->helps.assign(static_cast<std::size_t>(n), "");
    m->columns.assign(static_cast<std::size_t>(n), 1);
    return m;
}

// k counts from 1. Only the pointers are stored, so both strings must outlive the menu.
void CMDadd_option(CMDmenu* menu, int k, const char* name, const char* help) {
    if (k < 1 || k > static_cast<int>(menu->names.size())) internal("CMDadd_option", 101);
    menu->names[static_cast<std::size_t>(k - 1)] = name;
    menu->helps[static_cast<std::size_t>(k - 1)] = help;
}

void CMD_show(CMDmenu* menu, int initial) {
    cmd.current = menu;
    int n = static_cast<int>(menu->names.size());
    // An initial outside 1 to n keeps the option that was highlighted last.
    if (initial >= 1 && initial <= n) menu->current = initial - 1;
    SCgoto(cmd.option_row, 1);
    int column = 1;
    for (int i = 0; i < n; ++i) {
        menu->columns[static_cast<std::size_t>(i)] = column;
        SCreverse(i == menu->current);
        SCputs(menu->names[static_cast<std::size_t>(i)], 79);
        SCreverse(0);
        SCputs("  ", 79);
        // Two blanks separate the options: a 4-letter name at column 1 puts the next at column 7.
        // highlight needs these columns to redraw single options.
        column += static_cast<int>(std::strlen(menu->names[static_cast<std::size_t>(i)])) + 2;
    }
    SCclreol(1);
    help_line(menu, menu->current);
}

CMDmenu* CMD_current() { return cmd.current; }

int CMD_process(int key) {
    CMDmenu* m = cmd.current;
    if (!m) internal("CMD_process", 102);
    int n = static_cast<int>(m->names.size());
    switch (key) {
        case KEY_CODE_ENTER: return m->current + 1;
        case KEY_CODE_SPACE: case KEY_CODE_RIGHT: case KEY_CODE_TAB:
            highlight((m->current + 1) % n);
            return -1;
        case KEY_CODE_LEFT: case KEY_CODE_SHIFT_TAB:
            // Adding n keeps the sum from going negative: with n = 4, left from option 0 gives 3.
            highlight((m->current + n - 1) % n);
            return -1;
        default: break;
    }
    if (key <= 64 || key > 255) return 0;
    // Clearing bit 0x20 turns f (102) into F (70), so either case matches a name that starts with
    // a capital.
    int letter = key & ~0x20;
    int found = -1, count = 0;
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(m->names[static_cast<std::size_t>(i)][0]) == letter) {
            found = i;
            ++count;
        }
    }
    // An initial shared by several options chooses none; a unique one chooses at once, without
    // Enter.
    if (count != 1) return 0;
    highlight(found);
    return found + 1;
}

// Rows 0 to 5 get a box, so the text starts on row 1 and the annotation line falls on row 4, just
// inside the border. Rows 0 to 2 have no room for that line, and the word counter label moves up
// to the third row.
void STdraw(int top, int bottom) {
    st.wide = bottom - top > 2;
    st.first = top;
    if (bottom - top > 4) {
        SCbox(top, bottom, 0, 79, 1);
        // Drawn after the box, so that its end pieces replace the border at column 57.
        SCvline(top, bottom, 57, 1);
        st.first = top + 1;
    }
    int f = st.first;
    auto label = [](int row, int column, const char* text) {
        SCgoto(row, column);
        SCputs(text, 79);
    };
    label(f, 1, "EKL file:");
    label(f, 33, "EKL capacity:");
    label(f, 58, "SFL file:");
    label(f + 1, 1, "Mapping:");
    label(f + 1, 33, "Range set:");
    label(f + 1, 58, "SFL style:");
    label(f + 2, 1, "Base form:");
    label(f + 2, 33, "Pattern:");
    if (st.wide) {
        label(f + 3, 1, "Annotations:     Automatic:     Pattern:");
        label(f + 3, 58, "Word counter:");
    } else {
        label(f + 2, 58, "Word counter:");
    }
}

// Also blanks the capacity, so the old file's percentage does not stay beside the new name.
void STfile(const std::string& name) {
    field(st.first, 11, 22, name);
    field(st.first, 47, 10, "");
}

void STcapacity(int percentage) { field(st.first, 47, 10, ERformat("%d%%", percentage)); }

// Also blanks the base form and, through STbase, the annotation count and automatic flag.
void STmapping(const std::string& name) {
    field(st.first + 1, 11, 22, name);
    STbase("");
}

void STset(const std::string& name) { field(st.first + 1, 44, 13, name); }

void STbase(const std::string& base) {
    field(st.first + 2, 11, 22, base);
    if (st.wide) {
        field(st.first + 3, 13, 5, "");
        field(st.first + 3, 28, 4, "");
    }
}

void STpattern(const std::string& pattern) { field(st.first + 2, 42, 15, pattern); }

void STannots(int count, int automatic) {
    if (!st.wide) return;
    // Rewrites columns 14 to 31, label included: the count padded to 4 ends at 17, Automatic:
    // lands on its drawn place at 18, and YES or NO fills 28 to 30.
    SCgoto(st.first + 3, 14);
    SCputs(ERformat("%-4dAutomatic:%s ", count, automatic ? "YES" : " NO"), 18);
}

void STapattern(const std::string& pattern) {
    if (st.wide) field(st.first + 3, 42, 15, pattern);
}

void WAinit(int top, int bottom) {
    wa.top = top;
    wa.bottom = bottom;
    wa.first_used = bottom;
}

void WAclear() {
    // With rows 6 to 19 and a list starting on row 14, this erases 14 to 19. The max protects the
    // rows above the area from a smaller first_used.
    for (int r = std::max(wa.first_used, wa.top); r <= wa.bottom; ++r) {
        SCgoto(r, 0);
        SCclreol(0);
    }
    wa.first_used = wa.bottom;
}

void WAline(const std::string& text, int row) {
    SCgoto(row, 0);
    SCputs(text, 79);
    SCclreol(0);
}

void WAmessage(const std::string& text) {
    WAline(text, wa.bottom);
    wa.input_column = SCtext_width(text) + 1;
}

// A null text leaves the input column unchanged too.
int WAwait(const char* text) {
    if (text) {
        wa.input_column = std::min(SCtext_width(text) + 1, 79);
        WAline(text, wa.bottom);
    }
    return SCgetkey();
}

int WAtop() { return wa.top; }
int WAbottom() { return wa.bottom; }
int WAinput_column() { return wa.input_column; }
void WAset_input_column(int column) { wa.input_column = column; }
void WAset_first_used(int row) { wa.first_used = row; }

void KBinit(int row, const char* prefix, int label_width) {
    kb.row = row;
    kb.prefix = prefix;
    kb.label_field = label_width + 1;
    kb.hint_width = 73 - kb.label_field - static_cast<int>(kb.prefix.size());
    kb.first_draw = true;
    kb.first_label = true;
    kb.hint.clear();
}

void KBtext(const std::string& text) {
    SCgoto(kb.row, 0);
    SCreverse(1);
    SCputs(text, kb.hint_width);
    int shown = std::min(static_cast<int>(SCchar_count(text.c_str())), kb.hint_width);
    SCgoto(kb.row, shown);
    SCblanks(kb.hint_width - shown);
    if (kb.first_draw) {
        SCgoto(kb.row, kb.hint_width);
        SCblanks(14);
        SCgoto(kb.row, 73);
        SCputs("^C-exi", 6);
        // SCputs stops before column 79, so the last letter is placed there on its own.
        SCplace(U't');
        kb.first_draw = false;
    }
    SCreverse(0);
    kb.hint = text.substr(0, 75);
}

void KBsave(std::string& buffer) { buffer = kb.hint; }

void KBesc(const char* label) {
    int start = 73 - kb.label_field;
    // The first KBtext blanks the prefix and label columns, so it has to run before they are
    // drawn, not after.
    if (kb.first_draw) KBtext("");
    if (kb.first_label) {
        SCgoto(kb.row, kb.hint_width);
        SCreverse(1);
        SCputs(kb.prefix, 73);
        kb.first_label = false;
    } else {
        SCgoto(kb.row, start);
        SCreverse(1);
    }
    SCgoto(kb.row, start);
    SCblanks(kb.label_field);
    SCgoto(kb.row, start);
    SCputs(label, kb.label_field);
    SCreverse(0);
}

std::string KBmenu_line(const char* title, int blanks, const char* extra) {
    std::string line = title;
    // blanks must not be negative, as it becomes an unsigned count.
    line.append(static_cast<std::size_t>(blanks), ' ');
    if (extra) line += extra;
    line += SC_TEXT_LEFTRIGHT " " SC_TEXT_ENTER "-select function";
    return line;
}
