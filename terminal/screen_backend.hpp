// The terminal beneath SC: the screen module keeps every cell and tells the
// backend which cells changed; the backend paints them and reads raw keys.
#pragma once

// The combining marks one cell carries with its character (a terminal cell
// holds at most five code points; more marks than that are not shown).
constexpr int SC_CELL_MARKS = 4;

struct SCcell {
    char32_t ch = U' ';
    char32_t marks[SC_CELL_MARKS] = {};  // in order, the unused ones 0
    bool reverse = false;
    bool wide_tail = false; // right half of a double-width character
};

struct SCbackend {
    virtual ~SCbackend() = default;
    // Prepares the terminal; false (with the message set) when it cannot be used.
    virtual bool open(int& rows, std::string& message) = 0;
    virtual void close() = 0;
    virtual void paint(int row, int column, const SCcell& cell) = 0;
    virtual void repaint_all() = 0;
    virtual void show(int row, int column) = 0;  // cursor there, output flushed
    virtual void beep() = 0;
    virtual void cursor(int type) = 0;
    // A key code, KEY_CODE_EOF at the end of input, or 0 when none came in
    // timeout_ms.
    virtual int read_key(int timeout_ms) = 0;
    // Raw input (Ctrl-C is a key) while a key is awaited; otherwise Ctrl-C
    // interrupts.
    virtual void raw_input(bool on) = 0;
    virtual bool utf8() const = 0;
};

// Every cell of the screen as it is now (rows x 80).
const SCcell& SCcell_at(int row, int column);
// The terminal SCinit opens from now on (made afresh at each SCinit).
void SCuse_backend(SCbackend* (*make)());
