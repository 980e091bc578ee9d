// The terminal backend of SC: ncursesw, which knows each terminal from
// terminfo, decodes its keys and puts it back at the end.  The screen is 80
// by 25 cells in the middle of the terminal.  While the terminal is smaller
// than that, it shows only a notice to enlarge it and passes on no key but
// Ctrl-C and Esc; once it is large enough again the screen is painted anew
// from the cells SC keeps.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curses.h>
#include <term.h>
// term.h names its capabilities as macros; these words are ours.
#undef columns
#undef lines

#include "common/report.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_backend.hpp"

namespace {

// Key codes of our own for the sequences terminfo may not name.
constexpr int CTRL_LEFT_CODE = KEY_MAX + 1;
constexpr int CTRL_RIGHT_CODE = KEY_MAX + 2;

// Line-drawing and arrow characters where the locale cannot show them.
chtype fallback(char32_t ch) {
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

struct CursesState {
    const char* program = "kelvor";  // named in the refusal without a terminal
};
CursesState cs;

std::string size_message(int wide, int high) {
    return ERformat("The screen must be at least %d columns by %d rows; this one has %d by %d", SC_COLUMNS,
                    SC_ROWS, wide, high);
}

// Whether terminfo knows the terminal and it can address the cursor; a
// terminal that cannot (TERM=dumb) would show a garbled screen.  Nothing is
// written to the terminal here.
bool addressable(std::string& message) {
    const char* name = std::getenv("TERM");
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        message = ERformat("Unknown terminal type: %s", name && *name ? name : "(TERM is not set)");
        return false;
    }
    const char* cup = tigetstr("cup");
    bool ok = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!ok)
        message = ERformat("%s needs a terminal that can move its cursor; %s cannot (set TERM to the terminal's "
                           "type, such as xterm)",
                           cs.program, name && *name ? name : "this one");
    return ok;
}

struct CursesTerminal : SCbackend {
    bool is_open = false;
    bool utf8_locale = false;
    bool too_small = false;
    int top = 0, left = 0;  // where the screen's cell 0,0 is on the terminal

    bool open(int& rows, std::string& message) override {
        if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
        utf8_locale = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        int r = 0, c = 0;
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            message = std::string(cs.program) + " needs a terminal";
            return false;
        }
        if (!addressable(message)) return false;
        if (terminal_size(r, c) && (r < SC_ROWS || c < SC_COLUMNS)) {
            message = size_message(c, r);
            return false;
        }
        if (!newterm(nullptr, stdout, stdin)) {
            message = "Unknown terminal type";
            return false;
        }
        if (LINES < SC_ROWS || COLS < SC_COLUMNS) {
            endwin();
            message = size_message(COLS, LINES);
            return false;
        }
        place();
        is_open = true;
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        scrollok(stdscr, FALSE);
        set_escdelay(25);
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
        curs_set(1);
        endwin();
    }

    // The screen in the middle of the terminal.
    void place() {
        top = (LINES - SC_ROWS) / 2;
        left = (COLS - SC_COLUMNS) / 2;
    }

    // A resized terminal: the notice while it is too small, else the screen
    // painted anew where the middle now is.
    void resized() {
        too_small = LINES < SC_ROWS || COLS < SC_COLUMNS;
        erase();
        if (too_small) {
            std::string notice = "The terminal is too small for kelvor. Enlarge it to at least 80 columns by 25 rows "
                                 "(it has " + std::to_string(COLS) + " by " + std::to_string(LINES) +
                                 "). Ctrl-C ends kelvor.";
            // Word by word, as many on a line as fit.
            std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
            int row = 0;
            std::string line;
            for (std::size_t at = 0; at <= notice.size() && row < LINES;) {
                std::size_t end = std::min(notice.find(' ', at), notice.size());
                std::string word = notice.substr(at, end - at);
                if (!line.empty() && line.size() + 1 + word.size() > width) {
                    mvaddnstr(row++, 0, line.c_str(), COLS);
                    line.clear();
                }
                line += (line.empty() ? "" : " ") + word;
                at = end + 1;
            }
            if (!line.empty() && row < LINES) mvaddnstr(row, 0, line.c_str(), COLS);
            curs_set(0);
            refresh();
            return;
        }
        place();
        repaint_all();
        refresh();
    }

    void paint(int row, int column, const SCcell& cell) override {
        if (!is_open || too_small || cell.wide_tail) return;
        row += top;
        column += left;
        attr_t attr = cell.reverse ? A_REVERSE : A_NORMAL;
        if (utf8_locale) {
            wchar_t text[SC_CELL_MARKS + 2] = {static_cast<wchar_t>(cell.ch)};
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
        if (!is_open || too_small) return;
        erase();
        for (int r = 0; r < SC_ROWS; ++r)
            for (int c = 0; c < SC_COLUMNS; ++c) paint(r, c, SCcell_at(r, c));
    }

    void show(int row, int column) override {
        if (!is_open || too_small) return;
        move(top + std::min(row, SC_ROWS - 1), left + std::min(column, SC_COLUMNS - 1));
        refresh();
    }

    void beep() override {
        if (is_open) ::beep();
    }

    int cursor_type = 0;
    void cursor(int type) override {
        cursor_type = type;
        if (is_open && !too_small) curs_set(type == 0 ? 0 : type == 1 ? 1 : 2);
    }

    bool utf8() const override { return utf8_locale; }

    void raw_input(bool on) override {
        if (!is_open) return;
        if (on) {
            raw();
        } else {
            noraw();
            cbreak();
        }
    }

    int read_key(int timeout_ms) override {
        if (!is_open) return KEY_CODE_EOF;
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        int key = 0;
        for (;;) {
            wtimeout(stdscr, timeout_ms);
            wint_t ch = 0;
            int r;
            if (utf8_locale) {
                r = wget_wch(stdscr, &ch);
            } else {
                // Outside a UTF-8 locale the keys are read as bytes: a key
                // beyond ASCII is then one the locale cannot type, never
                // one that is lost on the way.
                int b = wgetch(stdscr);
                r = b == ERR ? ERR : b >= KEY_MIN ? KEY_CODE_YES : OK;
                ch = static_cast<wint_t>(b);
                if (r == OK && b >= 0x80) {
                    foreign_tail(b);
                    ch = 0;
                    key = KEY_CODE_FOREIGN;
                }
            }
            if (r == ERR) {
                // Nothing within the timeout, or the terminal went away.
                if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) key = KEY_CODE_EOF;
                break;
            }
            if (key == 0) key = r == KEY_CODE_YES ? function_key(static_cast<int>(ch)) : character(ch);
            // While the terminal is too small only Ctrl-C and Esc act.
            if (too_small && key != 3 && key != KEY_CODE_ESC && key != KEY_CODE_EOF) key = 0;
            if (key != 0) break;
            if (timeout_ms == 0) break;
        }
        return key;
    }

    // The rest of a UTF-8 sequence that began with `lead`, read with it.
    static void foreign_tail(int lead) {
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        wtimeout(stdscr, 0);
        for (int i = 0; i < more; ++i) {
            int b = wgetch(stdscr);
            if (b == ERR) break;
            if (b < 0x80 || b >= 0xC0) {
                ungetch(b);
                break;
            }
        }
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
                resized();
                if (!too_small) cursor(cursor_type);
                return 0;
            default:
                if (too_small) return 0;
                if (k == KEY_F(8)) return KEY_CODE_F8;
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
        if (ch == 0) return 0;
        return static_cast<int>(ch);
    }
};

}  // namespace

void SCuse_terminal(const char* program) {
    cs.program = program;
    SCuse_backend([]() -> SCbackend* { return new CursesTerminal; });
}
