#include "terminal/screen.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>

#include "common/report.hpp"
#include "common/unicode.hpp"
#include "terminal/screen_backend.hpp"

namespace {

// Code page 437 glyphs by byte, as Unicode code points.
constexpr char32_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Box characters by style: single (1) and double.
struct BoxChars {
    char32_t tl, tr, bl, br, h, v, tt, bt;
};
constexpr BoxChars SINGLE{U'┌', U'┐', U'└', U'┘', U'─', U'│', U'┬', U'┴'};
constexpr BoxChars DOUBLE{U'╔', U'╗', U'╚', U'╝', U'═', U'║', U'╦', U'╩'};

// The screen without a terminal: cells only, keys from a queue.
struct MemoryScreen : SCbackend {
    struct Key {
        int code;
        bool queued;  // typed with the key before it, so waiting once that one is read
    };
    std::deque<Key> keys;
    bool open(int& rows, std::string&) override {
        rows = SC_ROWS;
        return true;
    }
    void close() override {}
    void paint(int, int, const SCcell&) override {}
    void repaint_all() override {}
    void show(int, int) override {}
    void beep() override {}
    void cursor(int) override {}
    // Keys come as a user types them: one at a time, so that none is waiting
    // while the program draws, or in bursts typed ahead.
    void raw_input(bool) override {}
    int read_key(int timeout_ms) override {
        if (timeout_ms == 0 && (keys.empty() || !keys.front().queued)) return 0;
        if (keys.empty()) return KEY_CODE_EOF;
        int k = keys.front().code;
        keys.pop_front();
        return k;
    }
    bool utf8() const override { return true; }
};

struct Screen {
    std::unique_ptr<SCbackend> backend;
    SCbackend* (*make_terminal)() = nullptr;  // none: the in-memory screen
    bool active = false;
    int rows = SC_ROWS;
    int row = 0, column = 0;
    bool reverse = false;
    int cursor_type = 0;
    int beeps = 0;
    int pending_key = 0;  // a key SCkey_waiting has read ahead
    bool eof_seen = false;
    bool utf8 = true;
    SCcell cells[SC_ROWS][SC_COLUMNS];
    MemoryScreen* memory = nullptr;
    void (*break_handler)() = nullptr;
    void (*foreign_handler)() = nullptr;
};
Screen sc;
volatile std::sig_atomic_t break_pending = 0;

bool in_screen(int r, int c) { return r >= 0 && r < sc.rows && c >= 0 && c < SC_COLUMNS; }

void set_cell(int r, int c, char32_t ch, bool tail = false) {
    if (!in_screen(r, c)) return;
    SCcell& cell = sc.cells[r][c];
    cell.ch = ch;
    for (char32_t& m : cell.marks) m = 0;
    cell.reverse = sc.reverse;
    cell.wide_tail = tail;
    if (sc.backend) sc.backend->paint(r, c, cell);
}

void flush() {
    if (sc.backend) sc.backend->show(sc.row, sc.column);
}

// The glyph a text shows at p and the bytes it takes.  Control bytes show
// their code page 437 glyphs; ESC shows as 0x11 so that a text can never
// start an escape sequence.
char32_t glyph_at(const char* text, std::size_t pos, int& length) {
    auto p = reinterpret_cast<const unsigned char*>(text + pos);
    length = 1;
    if (*p == 27) return CP437[0x11];
    if (*p < 32 || *p == 127) return CP437[*p];
    if (*p < 128) return *p;
    char32_t cp = UCdecode(std::string_view(text + pos, strnlen(text + pos, 4)), 0, length);
    if (length > 1) return cp;
    return CP437[*p];
}

int glyph_width(char32_t ch) { return UCchar_width(ch); }

// Adds a combining mark to the character of the cell at (r, c).
void add_mark(int r, int c, char32_t mark) {
    if (!in_screen(r, c)) return;
    SCcell& cell = sc.cells[r][c];
    for (char32_t& m : cell.marks) {
        if (m != 0) continue;
        m = mark;
        if (sc.backend) sc.backend->paint(r, c, cell);
        return;
    }
}

// Writes one glyph at the cursor; returns the columns it took.  A combining
// mark joins the character written before it (`joins`), or else shows on a
// blank of its own, so that a text that starts with a mark still shows it.
int put_glyph(char32_t ch, bool advance, bool joins = true) {
    int w = glyph_width(ch);
    if (w == 0) {
        if (joins) {
            int c = sc.column - 1;
            if (in_screen(sc.row, c) && sc.cells[sc.row][c].wide_tail) --c;
            add_mark(sc.row, c, ch);
            return 0;
        }
        set_cell(sc.row, sc.column, U' ');
        add_mark(sc.row, sc.column, ch);
        if (advance) ++sc.column;
        return 1;
    }
    set_cell(sc.row, sc.column, ch);
    if (w == 2) set_cell(sc.row, sc.column + 1, U' ', true);
    if (advance) sc.column += w;
    return w;
}

int read_key(int timeout_ms) { return sc.backend ? sc.backend->read_key(timeout_ms) : KEY_CODE_EOF; }

void run_break() {
    if (!break_pending) return;
    break_pending = 0;
    if (sc.break_handler) sc.break_handler();
}

// A key the locale cannot type: the bell and the handler's word on it,
// and then the screen as it was, cursor and all.
void told_foreign() {
    ++sc.beeps;
    if (sc.backend) sc.backend->beep();
    if (!sc.foreign_handler) return;
    static bool telling = false;
    if (telling) return;  // a second such key while the first is explained
    telling = true;
    std::vector<SCcell> saved(&sc.cells[0][0], &sc.cells[0][0] + SC_ROWS * SC_COLUMNS);
    int row = sc.row, column = sc.column, cursor = sc.cursor_type;
    bool reverse = sc.reverse;
    sc.foreign_handler();
    std::copy(saved.begin(), saved.end(), &sc.cells[0][0]);
    if (sc.backend) sc.backend->repaint_all();
    sc.reverse = reverse;
    SCcursor(cursor);
    SCgoto(row, column);
    telling = false;
}

}  // namespace

const SCcell& SCcell_at(int row, int column) { return sc.cells[row][column]; }

void SCuse_backend(SCbackend* (*make)()) { sc.make_terminal = make; }

int SCinit(int graphics) {
    sc.reverse = false;
    if (sc.make_terminal) {
        sc.backend.reset(sc.make_terminal());
        sc.memory = nullptr;
    } else {
        auto memory = std::make_unique<MemoryScreen>();
        sc.memory = memory.get();
        sc.backend = std::move(memory);
    }
    // A terminal has no graphics mode to switch to.
    if (graphics) ERfatal(ER_FATAL, 1, "Color graphics adapter unavailable");
    std::string message;
    if (!sc.backend->open(sc.rows, message)) {
        sc.backend.reset();
        ERfatal(ER_FATAL, 1, message);
    }
    sc.utf8 = sc.backend->utf8();
    sc.active = true;
    sc.row = sc.column = 0;
    sc.beeps = 0;
    sc.pending_key = 0;
    sc.eof_seen = false;
    for (auto& line : sc.cells)
        for (auto& cell : line) cell = SCcell{};
    SCcursor(0);
    return sc.rows;
}

void SCexit() {
    if (!sc.active) return;
    sc.active = false;
    SCcursor(1);
    sc.backend->close();
}

void SCgoto(int row, int column) {
    sc.row = row;
    sc.column = column;
    flush();
}

void SCwhere(int& row, int& column) {
    row = sc.row;
    column = sc.column;
}

void SCreverse(int on) { sc.reverse = on != 0; }

void SCputc(char32_t character) {
    put_glyph(character, true);
    flush();
}

void SCplace(char32_t character) {
    put_glyph(character, false);
    flush();
}

void SCblanks(int count) {
    for (int i = 0; i < count; ++i) set_cell(sc.row, sc.column + i, U' ');
    flush();
}

void SCputs(const char* text, int width) {
    // Column 79 is never written here: a string that would reach it is cut.
    // The marks that follow the last character that fits are its own and
    // are written with it.
    int room = std::min(79 - sc.column, width);
    std::size_t pos = 0;
    while (text[pos]) {
        int length;
        char32_t ch = glyph_at(text, pos, length);
        int w = pos == 0 && glyph_width(ch) == 0 ? 1 : glyph_width(ch);
        if (w > room) break;
        room -= put_glyph(ch, true, pos > 0);
        pos += static_cast<std::size_t>(length);
    }
    flush();
}

int SCputs_range(int row, int column, const char* first, const char* last) {
    if (first > last) return 0;
    sc.row = row;
    sc.column = column;
    const char* p = first;
    while (p <= last) {
        if (*p == 0) {
            put_glyph(U' ', true);
            ++p;
        } else {
            // Each character is written with its marks; a mark at the start
            // of the range has no character of its own before it.
            std::size_t end = UCnext_char(p, 0);
            int length;
            put_glyph(glyph_at(p, 0, length), true, false);
            for (std::size_t at = static_cast<std::size_t>(length); at < end; at += static_cast<std::size_t>(length))
                put_glyph(glyph_at(p, at, length), true);
            p += end;
        }
        flush();
        if (p <= last && SCkey_waiting()) return 1;
    }
    return 0;
}

void SCclreol(int keep_last) {
    int end = keep_last ? SC_COLUMNS - 1 : SC_COLUMNS;
    bool saved = sc.reverse;
    sc.reverse = false;
    for (int c = sc.column; c < end; ++c) set_cell(sc.row, c, U' ');
    sc.reverse = saved;
    flush();
}

void SCclear(int keep_last_row) {
    int n = keep_last_row ? sc.rows - 1 : sc.rows;
    bool saved = sc.reverse;
    sc.reverse = false;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < SC_COLUMNS; ++c) set_cell(r, c, U' ');
    sc.reverse = saved;
    sc.row = sc.column = 0;
    flush();
}

void SCbeep() {
    ++sc.beeps;
    if (sc.backend) sc.backend->beep();
}

void SCcursor(int type) {
    sc.cursor_type = type;
    if (sc.backend) sc.backend->cursor(type);
    flush();
}

int SCcursor_type() { return sc.cursor_type; }

void SCbox(int top, int bottom, int left, int right, int style) {
    const BoxChars& b = style == 1 ? SINGLE : DOUBLE;
    auto at = [](int r, int c, char32_t ch) {
        sc.row = r;
        sc.column = c;
        put_glyph(ch, false);
    };
    at(top, left, b.tl);
    for (int c = left + 1; c < right; ++c) at(top, c, b.h);
    at(top, right, b.tr);
    at(bottom, left, b.bl);
    for (int c = left + 1; c < right; ++c) at(bottom, c, b.h);
    at(bottom, right, b.br);
    for (int r = top + 1; r < bottom; ++r) {
        at(r, left, b.v);
        at(r, right, b.v);
    }
    flush();
}

void SCvline(int top, int bottom, int column, int style) {
    const BoxChars& b = style == 1 ? SINGLE : DOUBLE;
    for (int r = top; r <= bottom; ++r) {
        sc.row = r;
        sc.column = column;
        put_glyph(r == top ? b.tt : r == bottom ? b.bt : b.v, false);
    }
    flush();
}

int SCgetkey() {
    int key = sc.pending_key;
    sc.pending_key = 0;
    while (key == 0 && sc.backend) {
        run_break();
        sc.backend->raw_input(true);
        // Waits in short steps so that an interrupt is noticed while idle.
        while (key == 0 && !break_pending) key = read_key(100);
        sc.backend->raw_input(false);
    }
    run_break();
    if (key == KEY_CODE_FOREIGN) {
        told_foreign();
        return SCgetkey();
    }
    if (key == 3) ERfatal(ER_FATAL, 1, nullptr);
    if (key == 28) {
        // Ctrl-\ read as a key in raw mode quits as the terminal's quit
        // signal would.
        std::raise(SIGQUIT);
        run_break();
    }
    if (key == KEY_CODE_EOF) {
        // The end of input is given once; asking again means the terminal
        // is gone, which ends the program as an interrupt does.
        if (sc.eof_seen) {
            if (sc.break_handler) sc.break_handler();
            ERfatal(ER_FATAL, 1, "No answer: end of input");
        }
        sc.eof_seen = true;
    }
    return key;
}

int SCkey_waiting() {
    if (sc.pending_key == 0) sc.pending_key = read_key(0);
    return sc.pending_key != 0;
}

void SCset_break_handler(void (*handler)()) { sc.break_handler = handler; }
void SCsignal_break() { break_pending = 1; }
void SCset_foreign_handler(void (*handler)()) { sc.foreign_handler = handler; }

bool SCutf8() { return sc.utf8; }

std::size_t SCnext_char(const char* text, std::size_t pos) { return UCnext_char(text, pos); }

std::size_t SCprevious_char(const char* text, std::size_t pos) { return UCprevious_char(text, pos); }

int SCtext_width(const char* text) {
    std::size_t cells = 0;
    for (std::size_t pos = 0; text[pos];) {
        int length;
        char32_t ch = glyph_at(text, pos, length);
        int w = glyph_width(ch);
        cells += static_cast<std::size_t>(pos == 0 && w == 0 ? 1 : w);
        pos += static_cast<std::size_t>(length);
    }
    return static_cast<int>(cells);
}

std::size_t SCchar_count(const char* text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; text[pos]; pos = SCnext_char(text, pos)) ++n;
    return n;
}

std::size_t SCchar_offset(const char* text, std::size_t n) {
    std::size_t pos = 0;
    while (n-- > 0 && text[pos]) pos = SCnext_char(text, pos);
    return pos;
}

std::string SCkey_text(int key) {
    std::string out;
    if (key < 32 || key == 127) return out;
    if (key < 128 || !sc.utf8) {
        if (key < 256) out += static_cast<char>(key);
        return out;
    }
    UCencode(out, static_cast<char32_t>(key));
    return out;
}

void SCfeed_keys(const std::vector<int>& keys) {
    if (sc.memory)
        for (int k : keys) sc.memory->keys.push_back({k, false});
}

void SCfeed_burst(const std::vector<int>& keys) {
    if (sc.memory)
        for (std::size_t i = 0; i < keys.size(); ++i) sc.memory->keys.push_back({keys[i], i > 0});
}

std::string SCrow_text(int row) {
    std::string out;
    for (int c = 0; c < SC_COLUMNS; ++c) {
        const SCcell& cell = sc.cells[row][c];
        if (cell.wide_tail) continue;
        UCencode(out, cell.ch);
        for (char32_t m : cell.marks)
            if (m != 0) UCencode(out, m);
    }
    return out;
}

bool SCis_reverse(int row, int column) { return sc.cells[row][column].reverse; }
int SCbeeps() { return sc.beeps; }
void SCcursor_pos(int& row, int& column) {
    row = sc.row;
    column = sc.column;
}
