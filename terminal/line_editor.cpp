/*
 * Edits one line of text in a fixed-width field on the screen, and builds a text prompt, a yes/no
 * question and a file name prompt around the screen's bottom line. EDline makes a Field over the
 * caller's string and passes it one key at a time until a terminator arrives, so edits land in
 * that string at once and Esc does not undo them. The Field counts in characters while the string
 * is bytes, and offset() converts between the two. EDtext and EDfile call EDline again until the
 * answer is acceptable; EDfile can also replace the typed name with one picked from the list that
 * EDfile_list fills.
 */
#include "terminal/line_editor.hpp"

#include <algorithm>
#include <cstring>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "common/unicode.hpp"
#include "platform/host.hpp"
#include "terminal/menu.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

constexpr unsigned FILE_LIST_SIZE = 512;

// One edit: the text as characters on screen, the view and the cursor.
struct Field {
    // One character is taken to fill one cell, so between keys cursor_column equals column + index
    // - first. Code that moves index or first has to restore this.
    int row, column, width;
    std::string& text;
    // A limit in bytes, unlike length, index, first and last.
    int max_length;
    int length = 0;         // in characters
    int index = 0;          // cursor, in characters
    // last is inclusive. With width 10, a text of 4 characters has last 4, the cursor's place
    // after the text; one of 30 has last 9.
    int first = 0, last = 0;  // visible characters (last may equal length)
    int cursor_column = 0;
    // fresh: the first typed character replaces the whole text. pending: the screen is behind the
    // text, and EDline redraws the field once no key is waiting.
    bool insert = true, fresh = true, pending = false;

    Field(int r, int c, int w, std::string& t, int max) : row(r), column(c), width(w), text(t), max_length(max) {}

    int last_column() const { return column + width - 1; }
    std::size_t offset(int i) const { return SCchar_offset(text.c_str(), static_cast<std::size_t>(i)); }
    // The pointer is good until text next changes, since an insertion or erasure may move the
    // bytes.
    const char* at(int i) const { return text.c_str() + offset(i); }
    bool blank_at(int i) const { return text[offset(i)] == ' '; }
    void recount() { length = static_cast<int>(SCchar_count(text.c_str())); }

    // The end passed is the start of the last character to draw, not the byte after it. A nonzero
    // result leaves the redraw pending.
    void redraw_field() { pending = SCputs_range(row, column, at(first), at(last)) != 0; }
    // Draws from the cursor's cell, so index and cursor_column must already agree.
    void redraw_tail() { pending = SCputs_range(row, cursor_column, at(index), at(last)) != 0; }
    void blank_field() {
        SCgoto(row, column);
        SCblanks(width);
        SCgoto(row, column);
    }
    // Takes a character index and ignores one outside the view: with column 5 and first 3, index 7
    // is cell 9.
    void blank_cell(int i) {
        int c = column + i - first;
        if (c < column || c > last_column()) return;
        SCgoto(row, c);
        SCputc(U' ');
    }

    void character(int key) {
        std::string bytes = SCkey_text(key);
        if (bytes.empty()) return;
        // index, first and cursor_column need no reset here: a key that could have moved them has
        // already ended the fresh state.
        if (fresh) {
            text.clear();
            blank_field();
            length = last = 0;
            fresh = false;
        }
        bool at_end = index == length;
        std::size_t pos = offset(index);
        int cp_length;
        // A mark typed as a key of its own (a dead key, an input method)
        // joins the character before the cursor, which stays where it is.
        bool joins = index > 0 && UCcombining(UCdecode(bytes, 0, cp_length));
        // Overtyping removes a whole character with its marks, however many bytes it has;
        // inserting, appending and joining remove nothing.
        std::size_t replaced = at_end || insert || joins ? 0 : SCnext_char(text.c_str(), pos) - pos;
        // Tested before the replacement, so a refused key leaves the bytes as they are. The bytes
        // about to go are credited: at the limit, a one-byte character may still overtype a
        // two-byte one.
        if (text.size() - replaced + bytes.size() > static_cast<std::size_t>(max_length)) {
            SCbeep();
            return;
        }
        text.replace(pos, replaced, bytes);
        // The number of characters is unchanged, so length and the view stand and one cell is
        // redrawn, if it is in view.
        if (joins) {
            if (index > first) SCputs_range(row, cursor_column - 1, at(index - 1), at(index - 1));
            return;
        }
        int before = length;
        recount();
        // Overtyping normally keeps the count too, hence the test that nothing was replaced.
        if (replaced == 0 && length == before) {
            // The new character took the lone mark after it as its own.
            ++index;
            // Scrolls just far enough to put the cursor in the last column: with width 10 and
            // index 10, first becomes 1.
            if (column + index - first > last_column()) first = index - width + 1;
            last = std::min(first + width - 1, length);
            cursor_column = column + index - first;
            blank_field();
            redraw_field();
            return;
        }
        if (cursor_column < last_column()) {
            // The view grows with the text until it is full: "abc" in width 10 goes from last 3 to
            // 4 on an insertion. After that, the character at the right edge is pushed out of
            // view.
            if (last - first < width - 1 && last < length) ++last;
            SCgoto(row, cursor_column);
            SCputs_range(row, cursor_column, at(index), at(index));
            ++index;
            ++cursor_column;
            // A tail left undrawn while keys are queued is drawn once they stop.
            if (insert && index <= last) {
                if (!SCkey_waiting()) redraw_tail();
                else pending = true;
            }
        } else {
            // At the field's right edge the text scrolls left under the cursor.
            ++index;
            // index and first both rise by one, so cursor_column stays put.
            ++first;
            last = std::min(last + 1, length);
            if (!SCkey_waiting()) redraw_field();
            else pending = true;
        }
    }

    // Backspace takes the last mark of a character first; the character
    // itself goes with its last key.  True when only a mark went.
    bool remove_mark_before(int i) {
        // For a one-byte letter at offset 0 with a two-byte mark, start is 0, end 3 and mark 1:
        // bytes 1 and 2 go and the letter stays. With a single code point, mark equals start and
        // the caller removes the character.
        std::size_t start = offset(i - 1);
        std::size_t end = offset(i);
        std::size_t mark = UCprevious_code_point(text, end);
        if (mark <= start) return false;
        text.erase(mark, end - mark);
        if (i - 1 >= first) SCputs_range(row, cursor_column - 1, at(i - 1), at(i - 1));
        return true;
    }

    // Updates length and last but neither index nor the cursor; the caller moves those and
    // redraws.
    void remove_at(int i) {
        std::size_t pos = offset(i);
        text.erase(pos, SCnext_char(text.c_str(), pos) - pos);
        recount();
        if (last >= length) {
            blank_cell(last);
            last = length;
        }
    }

    void editing_key(int key) {
        // Any key handled here ends the fresh state, so moving the cursor first keeps the old text
        // for editing.
        fresh = false;
        switch (key) {
            case KEY_CODE_LEFT:
                if (index == 0) break;
                --index;
                if (index < first) {
                    --first;
                    last = std::min(first + width - 1, length);
                    cursor_column = column;
                    redraw_field();
                } else {
                    --cursor_column;
                }
                break;
            case KEY_CODE_RIGHT:
                if (index >= length) break;
                ++index;
                // At the end of the text last equals length, so this happens just when more text
                // lies to the right; the view slides by one and the cursor keeps its column.
                if (index > last) {
                    ++first;
                    ++last;
                    redraw_field();
                } else {
                    ++cursor_column;
                }
                break;
            // Goes past the rest of the word and the blanks after it: in "ab  cd", from 0 to 4.
            case KEY_CODE_CTRL_RIGHT:
                if (index >= length) break;
                while (index < length && !blank_at(index)) ++index;
                while (index < length && blank_at(index)) ++index;
                if (index > last) {
                    last = index;
                    first = std::max(0, index - width + 1);
                    cursor_column = column + index - first;
                    redraw_field();
                } else {
                    cursor_column = column + index - first;
                }
                break;
            case KEY_CODE_CTRL_LEFT:
                if (index == 0) break;
                // Stepping back first lets a cursor on a word's first letter reach the word
                // before: in "ab  cd", from 4 to 0.
                --index;
                while (index > 0 && blank_at(index)) --index;
                while (index > 0 && !blank_at(index - 1)) --index;
                if (index < first) {
                    first = index;
                    last = std::min(index + width - 1, length);
                    cursor_column = column;
                    redraw_field();
                } else {
                    cursor_column = column + index - first;
                }
                break;
            case KEY_CODE_HOME:
                if (index == 0) break;
                // Home works in two stages: first to the left edge of the view, then, if pressed
                // there, to the start of the text.
                if (cursor_column == column) {
                    index = first = 0;
                    last = std::min(length, width - 1);
                    redraw_field();
                } else {
                    index = first;
                }
                cursor_column = column;
                break;
            case KEY_CODE_END:
                if (index >= length) break;
                // End mirrors Home: a cursor already in the last column jumps to the end of the
                // text, otherwise it goes to the end of the view.
                if (cursor_column == last_column()) {
                    index = last = length;
                    first = std::max(0, length - width + 1);
                    cursor_column = column + index - first;
                    redraw_field();
                } else {
                    // With the whole tail in view the cursor lands just after it: column 5, length
                    // 4, index 1 and cursor 6 give 6 + 4 - 1 = 9.
                    cursor_column = last < length ? last_column() : cursor_column + length - index;
                    index = last;
                }
                break;
            case KEY_CODE_BS:
                if (index == 0) break;
                if (remove_mark_before(index)) break;
                --index;
                remove_at(index);
                // In a scrolled view the text moves right under a cursor that stays put, bringing
                // back a hidden character; index 12 with first 5 becomes 11 with 4.
                if (first > 0) {
                    --first;
                    last = std::min(first + width - 1, length);
                    redraw_field();
                } else {
                    --cursor_column;
                    redraw_tail();
                }
                break;
            case KEY_CODE_DEL:
                if (index >= length) break;
                remove_at(index);
                redraw_tail();
                break;
            case KEY_CODE_INS:
                insert = !insert;
                SCcursor(insert ? 1 : 2);
                break;
            case KEY_CODE_CTRL_U:
            case KEY_CODE_PGDN:
                text.clear();
                blank_field();
                insert = true;
                SCcursor(1);
                index = first = last = length = 0;
                cursor_column = column;
                // The field is already blank, so an owed redraw is dropped.
                pending = false;
                break;
            default:
                break;  // a key the editor does not know only ends the fresh state
        }
    }
};

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The drive and directory part of a name, up to its last ':', '\' or '/'.
std::string directory_part(const std::string& name) {
    // The separator is kept so that a file name can be appended directly; a name without one gives
    // an empty part.
    std::size_t cut = name.find_last_of(":\\/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

}  // namespace

// Returns the key that ended the edit. Terminators are tested before editing keys, so a key listed
// there loses its editing meaning. A nonzero first_key is handled as if it had been typed.
int EDline(int row, int column, std::string& text, int max_length, int width,
           std::initializer_list<int> terminators, int first_key) {
    int saved_cursor = SCcursor_type();
    SCcursor(1);
    // Keeps the field's last cell at column 78 or less, so callers may simply ask for 79: from
    // column 20 the width becomes 59.
    if (column + width >= 80) width = 79 - column;
    Field f(row, column, width, text, max_length);
    f.recount();
    f.last = f.length < width ? f.length : width - 1;
    f.cursor_column = column;
    SCgoto(row, column);
    SCputs(text, width);
    // The min keeps the count from going negative when the text is longer than the field.
    SCblanks(width - std::min(f.length, width));
    for (;;) {
        // Waiting for the key queue to empty lets fast typing go ahead of the drawing.
        if (f.pending && !SCkey_waiting()) f.redraw_field();
        if (!SCkey_waiting()) SCgoto(row, f.cursor_column);
        int key = first_key ? first_key : SCgetkey();
        // Used once; left set, it would be handled again on the next round without end.
        first_key = 0;
        if (key == KEY_CODE_ENTER || key == KEY_CODE_ESC || key == KEY_CODE_EOF ||
            std::find(terminators.begin(), terminators.end(), key) != terminators.end()) {
            SCcursor(saved_cursor);
            return key;
        }
        if (key > 31) {
            f.character(key);
        } else {
            f.editing_key(key);
        }
    }
}

int EDtext(std::string& text, int max_length, const std::string& prompt, int empty_ok, int esc_value) {
    int column = SCtext_width(prompt) + 1;
    for (;;) {
        WAline(prompt, WAbottom());
        int key = EDline(WAbottom(), column, text, max_length, 79, {KEY_CODE_F8}, 0);
        // End of input returns whatever the text holds; asking again could loop forever.
        if (key == KEY_CODE_EOF) return esc_value ? esc_value : KEY_CODE_ESC;
        if (key == KEY_CODE_ESC && esc_value) return esc_value;
        if (key == KEY_CODE_F8) return KEY_CODE_F8;
        // Reached by Enter, and by Esc when esc_value is 0. An empty answer that is not allowed
        // brings the prompt back.
        if (!text.empty() || empty_ok) return key;
    }
}

int EDyesno(const std::string& question, int default_yes, int esc_value) {
    std::string q = question;
    int column = SCtext_width(q) + 2;
    // A question 70 cells wide would put the answers at 72, so it is cut to 70 characters and they
    // start at 71. The cut falls on a character boundary.
    if (column > 71) {
        q.resize(SCchar_offset(q.c_str(), 70));
        column = 71;
    }
    WAline(q, WAbottom());
    SCcursor(0);
    int yes = default_yes != 0;
    for (;;) {
        // Always "Yes  No", the current answer highlighted.
        SCgoto(WAbottom(), column);
        SCreverse(yes);
        // Both states fill the same seven cells; the two blanks go with the answer that is not
        // highlighted.
        SCputs(yes ? "Yes" : "Yes  ", yes ? 5 : 6);
        SCreverse(!yes);
        SCputs(yes ? "  No" : "No", yes ? 5 : 4);
        SCreverse(0);
        int key = SCgetkey();
        switch (key) {
            case KEY_CODE_SPACE: case KEY_CODE_LEFT: case KEY_CODE_RIGHT: yes = !yes; break;
            case KEY_CODE_ENTER: return yes;
            case 'Y': case 'y': return 1;
            case 'N': case 'n': return 0;
            // Ended input takes the current answer if there is no esc_value, whereas Esc is then
            // ignored.
            case KEY_CODE_EOF: return esc_value ? esc_value : yes;
            case KEY_CODE_ESC:
                if (esc_value) return esc_value;
                break;
            default: break;
        }
    }
}

void EDfile_list(BL* list, const std::string& name, const char* default_extension) {
    std::string extension = default_extension && *default_extension ? default_extension : ".*";
    std::string pattern;
    // With extension ".txt", "a*" is used as it stands; "sub\", an existing directory "sub" and
    // "sub\x" all give "sub\*.txt". In the last case the typed file name does not narrow the list.
    if (has_wildcard(name)) {
        pattern = name;
    } else if (!name.empty() && (name.back() == '\\' || name.back() == '/' || name.back() == ':')) {
        pattern = name + "*" + extension;
    } else if (!name.empty() && FHaccess(name, "d")) {
        pattern = name + "\\*" + extension;
    } else {
        pattern = directory_part(name) + "*" + extension;
    }
    BLrenew(list);
    std::string directory = directory_part(pattern);
    platform::DirSearch search;
    platform::DirEntry entry;
    for (bool ok = platform::find_first(pattern, search, entry); ok; ok = platform::find_next(search, entry)) {
        std::string item = entry.name;
        // tolower needs a value in unsigned char range, hence the parameter type. The directory
        // part keeps its case.
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        BLadd((directory + item).c_str(), list);  // names that no longer fit are left out
    }
}

// Returns 1 with an accepted name, or 27 after Esc or end of input, when name may still hold what
// was typed.
int EDfile(std::string& name, const char* what, const char* default_extension, const char* mode,
           bool read_only_ok) {
    std::string prompt = ERformat("Enter name of %.25s:", what);
    BL* list = BLnew(FILE_LIST_SIZE);
    int result = 27;
    for (;;) {
        KBtext(SC_TEXT_UPDOWN "-choices");
        int column = SCtext_width(prompt) + 1;
        WAline(prompt, WAbottom());
        int key = EDline(WAbottom(), column, name, 79, 79, {KEY_CODE_UP, KEY_CODE_DOWN}, 0);
        if (key == KEY_CODE_ENTER && name.empty()) continue;
        if (key == KEY_CODE_ESC || key == KEY_CODE_EOF) break;
        if (key == KEY_CODE_UP || key == KEY_CODE_DOWN) {
            EDfile_list(list, name, default_extension);
            if (BLlistlen(list) == 0) {
                ERreport(ER_NOTICE, 1, "No files or invalid path");
                continue;
            }
            WAclear();
            KBtext(SC_TEXT_UPDOWN " " SC_TEXT_ENTER "select");
            int chosen;
            do {
                chosen = PKchoose(name, 79, list, prompt.c_str(), 999, 1);
            } while (chosen != 13 && chosen != 999);
            WAclear();
            // Leaving the list without a choice goes back to editing the name.
            if (chosen == 999) continue;
        }
        FHdefext(name, default_extension);
        const bool read_only = !has_wildcard(name) && FHaccess(name, "fr") && platform::read_only(name);
        // Accepted without the test against mode, which a read-only file could fail; the caller
        // has to expect such a file.
        if (read_only && read_only_ok) {
            result = 1;
            break;
        }
        // A pattern confirmed with Enter is refused here. read_only is false for it, so the
        // message is "Can't access".
        if (has_wildcard(name) || !FHaccess(name, mode)) {
            ERreport(ER_NOTICE, 1, ERformat(read_only ? "File is read-only: %s" : "Can't access %s", name.c_str()));
            continue;
        }
        result = 1;
        break;
    }
    // The loop is left through break alone, so the list is freed on each way out; a return inside
    // it would leak the list.
    BLdel(list);
    return result;
}
