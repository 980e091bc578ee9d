// SC, the screen and keyboard of the full-screen programs: cursor-addressed output on an 80-column
// text screen of 25 rows (full boxes, reverse video, three cursor shapes) and
// keys read one at a time as signed key codes.
//
// The screen keeps its own copy of every cell, so a resized or redrawn
// terminal can be painted again, and so that the menus and editors can be
// exercised without a terminal: until SCuse_terminal() is called, SCinit sets
// up an in-memory screen whose keys come from SCfeed_keys.
//
// Texts are bytes as the EKL files store them.  A valid UTF-8 sequence is one
// character; any other byte shows as the code page 437 glyph of that byte, and
// control bytes never reach the terminal (ESC shows as the glyph of 0x11).
// Where the locale is not UTF-8, characters beyond ASCII show as the
// terminal's line-drawing characters or as "?".
#pragma once

#include <string>
#include <vector>

// Key codes: the character code for ordinary keys (a Unicode code point for
// characters beyond ASCII), the negated PC scan code for extended keys.
constexpr int KEY_CODE_BS = 8;
constexpr int KEY_CODE_TAB = 9;
constexpr int KEY_CODE_ENTER = 13;
constexpr int KEY_CODE_CTRL_U = 21;
constexpr int KEY_CODE_ESC = 27;
constexpr int KEY_CODE_SPACE = 32;
constexpr int KEY_CODE_SHIFT_TAB = -15;
constexpr int KEY_CODE_F8 = -66;
constexpr int KEY_CODE_HOME = -71;
constexpr int KEY_CODE_UP = -72;
constexpr int KEY_CODE_PGUP = -73;
constexpr int KEY_CODE_LEFT = -75;
constexpr int KEY_CODE_RIGHT = -77;
constexpr int KEY_CODE_END = -79;
constexpr int KEY_CODE_DOWN = -80;
constexpr int KEY_CODE_PGDN = -81;
constexpr int KEY_CODE_INS = -82;
constexpr int KEY_CODE_DEL = -83;
constexpr int KEY_CODE_CTRL_LEFT = -115;
constexpr int KEY_CODE_CTRL_RIGHT = -116;
constexpr int KEY_CODE_EOF = -1;  // standard input has ended
// A key beyond ASCII typed where the locale is not UTF-8: it cannot be
// typed there.  SCgetkey never returns it; it says so and waits on.
constexpr int KEY_CODE_FOREIGN = -300;

constexpr int SC_COLUMNS = 80;
constexpr int SC_ROWS = 25;

// Characters of code page 437 that kelvor draws, as Unicode code points.
constexpr char32_t SC_UP_ARROW = U'\u2191';
constexpr char32_t SC_DOWN_ARROW = U'\u2193';
constexpr char32_t SC_RIGHT_ARROW = U'\u2192';
constexpr char32_t SC_LEFT_ARROW = U'\u2190';
constexpr char32_t SC_LEFT_POINTER = U'\u25C4';
// The same characters as texts for SCputs (line-drawing and arrow characters
// of the terminal where the locale is not UTF-8).
#define SC_TEXT_UPDOWN "\u2191\u2193"
#define SC_TEXT_LEFTRIGHT "\u2190\u2192"
#define SC_TEXT_ENTER "\u25c4\u2500\u2518"

// Sets up the display; graphics != 0 (the -c option) ends the program with
// "Color graphics adapter unavailable".  A terminal smaller than 80 by 25 is
// refused before anything is drawn.  Returns the number of rows (25).
int SCinit(int graphics);
// Puts the terminal back as it was (a second call does nothing).
void SCexit();
// From now on SCinit drives the real terminal through ncursesw; the program
// is named when standard input or output is no terminal.
void SCuse_terminal(const char* program = "kelvor");

void SCgoto(int row, int column);
void SCwhere(int& row, int& column);
void SCreverse(int on);
void SCputc(char32_t character);
void SCplace(char32_t character);
void SCblanks(int count);
void SCputs(const char* text, int width);
inline void SCputs(const std::string& text, int width) { SCputs(text.c_str(), width); }
// Writes the characters of one text from the one that starts at first through
// the one that starts at last, stopping as soon as a key is waiting; 1 when
// characters were left unwritten.  A zero byte shows as a blank.
int SCputs_range(int row, int column, const char* first, const char* last);
void SCclreol(int keep_last);
void SCclear(int keep_last_row);
void SCbeep();
void SCcursor(int type);
int SCcursor_type();
void SCbox(int top, int bottom, int left, int right, int style);
void SCvline(int top, int bottom, int column, int style);

// Waits for one key.  Ctrl-C ends the program (severity 199, code 1, no
// message); a pending interrupt runs the interrupt handler.
int SCgetkey();
int SCkey_waiting();

// The handler that an interrupt (Ctrl-Break, SIGTERM, SIGHUP) runs; it is
// called from the key reading loop, never from inside a signal handler.
void SCset_break_handler(void (*handler)());
// Marks an interrupt as pending (async-signal-safe).
void SCsignal_break();
// What SCgetkey runs when a key came that the locale cannot type (after the
// bell); the screen is put back as it was afterwards.
void SCset_foreign_handler(void (*handler)());

// Character boundaries of a text as the screen shows it: the byte offset of
// the character after the one at pos (a character carries the combining
// marks that follow it), and the number of characters.
std::size_t SCnext_char(const char* text, std::size_t pos);
// The byte offset of the character before the one at pos.
std::size_t SCprevious_char(const char* text, std::size_t pos);
std::size_t SCchar_count(const char* text);
// The cells the text takes on the screen (a mark that starts a text takes
// a blank cell of its own).
int SCtext_width(const char* text);
inline int SCtext_width(const std::string& text) { return SCtext_width(text.c_str()); }
// The byte offset of character index n (the length for n beyond the end).
std::size_t SCchar_offset(const char* text, std::size_t n);
// A key code as the bytes it adds to a text ("" for a non-character).
std::string SCkey_text(int key);
// True when the screen takes texts as UTF-8.
bool SCutf8();

// The in-memory screen, for tests and for redrawing.
void SCfeed_keys(const std::vector<int>& keys);  // typed one at a time
void SCfeed_burst(const std::vector<int>& keys); // typed ahead, each waiting for the one before
std::string SCrow_text(int row);        // the row as UTF-8, trailing blanks kept
bool SCis_reverse(int row, int column);
int SCbeeps();                          // bells rung since SCinit
void SCcursor_pos(int& row, int& column);
