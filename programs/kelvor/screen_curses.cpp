// The terminal backend of SC: ncursesw, which knows each terminal from
// terminfo, decodes its keys and puts it back at the end.  The screen is the
// top-left 80 by 25 cells of the terminal.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include <curses.h>

#include "common/report.hpp"
#include "programs/kelvor/screen.hpp"
#include "programs/kelvor/screen_backend.hpp"

namespace {

// Key codes of our own for the sequences terminfo may not name.
constexpr int CTRL_LEFT_CODE = KEY_MAX + 1;
// Both codes lie above KEY_MAX, so they differ from the KEY_ constants in the switch of
// function_key.
constexpr int CTRL_RIGHT_CODE = KEY_MAX + 2;

// Line-drawing and arrow characters where the locale cannot show them.
chtype fallback(char32_t ch) {
    // Single and double lines share one ACS character. Curses fills in the ACS values when the
    // terminal is set up, so this is of use only after open has succeeded.
    switch (ch) {
        case U'┌': case U'╔': return ACS_ULCORNER;
        case U'┐': case U'╗': return ACS_URCORNER;
        case U'└': case U'╚': return ACS_LLCORNER;
        case U'┘': case U'╝': return ACS_LRCORNER;
        case U'─': case U'═': return ACS_HLINE;
        case U'│': case U'║': return ACS_VLINE;
        case U'┬': case U'╦': return ACS_TTEE;
        case U'┴': case U'╩': return ACS_BTEE;
        case U'↑': return ACS_UARROW;
        case U'↓': return ACS_DARROW;
        case U'→': return ACS_RARROW;
        case U'←': case U'◄': return ACS_LARROW;
        default: return ch >= 32 && ch < 127 ? static_cast<chtype>(ch) : '?';
    }
}

// Asks standard output first, then standard input. A size of zero counts as unknown, and on false
// the arguments keep their values.
bool terminal_size(int& rows, int& columns) {
    struct winsize ws {};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            columns = ws.ws_col;
            return true;
        }
    }
    return false;
}

// Paints cells through curses and turns its keys into the program's KEY_CODE values. is_open is
// set only once open can no longer fail, and the calls that touch the screen or keyboard do
// nothing, or report end of input, while it is false.
struct CursesTerminal : SCbackend {
    bool is_open = false;
    bool utf8_locale = false;

    bool open(int& rows, std::string& message) override {
        // Must come before newterm, since curses takes the character encoding from the locale. An
        // unusable locale setting falls back to "C".
        if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
        utf8_locale = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        int r = 0, c = 0;
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            message = "kelvor needs a terminal";
            return false;
        }
        // Tested before curses starts, so a refusal leaves the terminal as it was. A window of 80
        // by 24 is refused because 25 rows are needed. An unknown size passes on to the test of
        // LINES and COLS.
        if (terminal_size(r, c) && (r < SC_ROWS || c < SC_COLUMNS)) {
            message = ERformat("The screen must be at least %d columns by %d rows; this one has %d by %d",
                               SC_COLUMNS, SC_ROWS, c, r);
            return false;
        }
        // newterm returns null on failure, where initscr would end the process, so the caller can
        // get a message.
        if (!newterm(nullptr, stdout, stdin)) {
            message = "Unknown terminal type";
            return false;
        }
        if (LINES < SC_ROWS || COLS < SC_COLUMNS) {
            // Curses has already taken over the terminal here, and close would do nothing because
            // is_open is still false.
            endwin();
            message = ERformat("The screen must be at least %d columns by %d rows; this one has %d by %d",
                               SC_COLUMNS, SC_ROWS, COLS, LINES);
            return false;
        }
        is_open = true;
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        // Makes curses deliver escape sequences as single key codes, which function_key relies on.
        keypad(stdscr, TRUE);
        scrollok(stdscr, FALSE);
        // Escape is a key of its own and also begins the sequences of other keys; curses waits 25
        // ms for the rest before it reports Escape alone.
        set_escdelay(25);
        // Terminals send different sequences for Ctrl with an arrow. In each pair, the final D or
        // d is left and C or c is right.
        define_key("\033[1;5D", CTRL_LEFT_CODE);
        define_key("\033[1;5C", CTRL_RIGHT_CODE);
        define_key("\033[5D", CTRL_LEFT_CODE);
        define_key("\033[5C", CTRL_RIGHT_CODE);
        define_key("\033Od", CTRL_LEFT_CODE);
        define_key("\033Oc", CTRL_RIGHT_CODE);
        erase();
        refresh();
        rows = SC_ROWS;
        return true;
    }

    void close() override {
        if (!is_open) return;
        is_open = false;
        // The cursor may have been hidden through cursor, so it is made visible before the
        // terminal is given back.
        curs_set(1);
        endwin();
    }

    void paint(int row, int column, const SCcell& cell) override {
        // A double-width character written at its first column covers the next one too; writing to
        // that tail cell would destroy it.
        if (!is_open || cell.wide_tail) return;
        attr_t attr = cell.reverse ? A_REVERSE : A_NORMAL;
        if (utf8_locale) {
            wchar_t text[SC_CELL_MARKS + 2] = {static_cast<wchar_t>(cell.ch)};
            // The base character takes the first place, and marks are added while the total stays
            // within CCHARW_MAX, the most one curses cell can hold. Zero entries are skipped.
            int n = 1;
            for (char32_t m : cell.marks)
                if (m != 0 && n < CCHARW_MAX) text[n++] = static_cast<wchar_t>(m);
            text[n] = 0;
            cchar_t cc;
            setcchar(&cc, text, attr, 0, nullptr);
            mvadd_wch(row, column, &cc);
        } else {
            mvaddch(row, column, fallback(cell.ch) | attr);
        }
    }

    void repaint_all() override {
        if (!is_open) return;
        // Rebuilds the curses window from the stored cells but sends nothing to the terminal; a
        // refresh must follow, as in the resize case of function_key.
        erase();
        for (int r = 0; r < SC_ROWS; ++r)
            for (int c = 0; c < SC_COLUMNS; ++c) paint(r, c, SCcell_at(r, c));
    }

    void show(int row, int column) override {
        if (!is_open) return;
        // Positions past the edge are held at the last cell, so row 25 becomes 24. The refresh
        // also sends out what paint has changed since the last one.
        move(std::min(row, SC_ROWS - 1), std::min(column, SC_COLUMNS - 1));
        refresh();
    }

    void beep() override {
        // The :: picks the curses function; without it the method would call itself.
        if (is_open) ::beep();
    }

    void cursor(int type) override {
        if (is_open) curs_set(type == 0 ? 0 : type == 1 ? 1 : 2);
    }

    bool utf8() const override { return utf8_locale; }

    void raw_input(bool on) override {
        if (!is_open) return;
        if (on) {
            // Raw mode hands over keys such as Ctrl-C as characters instead of letting them raise
            // signals.
            raw();
        } else {
            noraw();
            // noraw also brings back line buffering, so cbreak is needed again to get keys one at
            // a time.
            cbreak();
        }
    }

    int read_key(int timeout_ms) override {
        if (!is_open) return KEY_CODE_EOF;
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        int key = 0;
        for (;;) {
            // A negative timeout waits without limit. A key that yields 0 goes round again, and
            // the full time starts anew.
            wtimeout(stdscr, timeout_ms);
            wint_t ch = 0;
            int r = wget_wch(stdscr, &ch);
            if (r == ERR) {
                // Nothing within the timeout, or the terminal went away.
                if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) key = KEY_CODE_EOF;
                break;
            }
            // KEY_CODE_YES is the curses result for a function key, not one of the program's own
            // key codes.
            key = r == KEY_CODE_YES ? function_key(static_cast<int>(ch)) : character(ch);
            if (key != 0) break;
            // With a timeout of 0 the caller only polls, so one ignored key ends the call with 0.
            if (timeout_ms == 0) break;
        }
        return key;
    }

    // 0 for a key that means nothing here (after a bell) or a resize (after
    // the screen was painted again).
    int function_key(int k) {
        switch (k) {
            case KEY_BACKSPACE: return KEY_CODE_BS;
            case KEY_DC: return KEY_CODE_DEL;
            case KEY_IC: return KEY_CODE_INS;
            case KEY_HOME: case KEY_A1: return KEY_CODE_HOME;
            case KEY_END: case KEY_C1: return KEY_CODE_END;
            case KEY_PPAGE: case KEY_A3: return KEY_CODE_PGUP;
            case KEY_NPAGE: case KEY_C3: return KEY_CODE_PGDN;
            case KEY_UP: return KEY_CODE_UP;
            case KEY_DOWN: return KEY_CODE_DOWN;
            case KEY_LEFT: return KEY_CODE_LEFT;
            case KEY_RIGHT: return KEY_CODE_RIGHT;
            case KEY_BTAB: return KEY_CODE_SHIFT_TAB;
            case KEY_ENTER: return KEY_CODE_ENTER;
            case CTRL_LEFT_CODE: return KEY_CODE_CTRL_LEFT;
            case CTRL_RIGHT_CODE: return KEY_CODE_CTRL_RIGHT;
            case KEY_RESIZE:
                repaint_all();
                refresh();
                return 0;
            default:
                if (k == KEY_F(8)) return KEY_CODE_F8;
                // Curses assigns the codes of these extended terminfo keys at run time, so they
                // can be recognized only by name.
                if (const char* name = keyname(k)) {
                    if (std::strcmp(name, "kLFT5") == 0) return KEY_CODE_CTRL_LEFT;
                    if (std::strcmp(name, "kRIT5") == 0) return KEY_CODE_CTRL_RIGHT;
                }
                ::beep();
                return 0;
        }
    }

    static int character(wint_t ch) {
        if (ch == 127 || ch == 8) return KEY_CODE_BS;  // the Backspace key, whatever it sends
        if (ch == '\n' || ch == '\r') return KEY_CODE_ENTER;
        // A zero character is dropped without a bell, since 0 already stands for no key in
        // read_key.
        if (ch == 0) return 0;
        return static_cast<int>(ch);
    }
};

}  // namespace

void SCuse_terminal() {
    // Only a function that makes the terminal is handed over; the terminal itself is not touched
    // until open is called.
    SCuse_backend([]() -> SCbackend* { return new CursesTerminal; });
}
