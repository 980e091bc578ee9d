/*
 * Shows a caller's strings as a scrolling list at the bottom of the work area and lets the user
 * pick one or type a text instead. PKshow collects the items, fixes the window and draws it;
 * PKmove turns a key into a new selection and window start, and PKdraw repaints what changed.
 * PKchoose runs the key loop on top of these and hands typing over to EDline. All share the single
 * record pk, so PKshow must come first and a new list replaces the old one.
 */
#include "terminal/pick_list.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "terminal/line_editor.hpp"
#include "terminal/menu.hpp"
#include "terminal/screen.hpp"

namespace {

struct Shown {
    // The caller's own pointers, so the strings must stay alive as long as the list can be
    // scrolled.
    std::vector<const char*> items;
    int first_row = 0, last_row = 0;
    int item_width = 0;
    int first = -1;    // first visible item; -1 forces a full redraw
    int selected = 0;
    std::string prompt;
    bool has_prompt = false;
};
Shown pk;

int height() { return pk.last_row - pk.first_row + 1; }
int count() { return static_cast<int>(pk.items.size()); }

void item_row(int i, bool highlighted) {
    int row = pk.first_row + i - pk.first;
    SCgoto(row, 2);
    SCreverse(highlighted);
    SCblanks(pk.item_width);
    SCgoto(row, 2);
    SCputs(pk.items[static_cast<std::size_t>(i)], pk.item_width);
    SCreverse(0);
}

}  // namespace

int PKshow(BL* list, const char* prompt, int sort, const char* initial) {
    pk.items.clear();
    BLrewind(list);
    for (const char* s = BLstr(list); s; s = BLstr(list)) pk.items.push_back(s);
    // items is already cleared here, so after an empty list PKmove returns nullptr.
    if (pk.items.empty()) return 0;
    pk.has_prompt = prompt != nullptr;
    pk.prompt = prompt ? prompt : "";
    pk.last_row = WAbottom() - (pk.has_prompt ? 1 : 0);
    // The list sits against the bottom and grows upward. In rows 6 to 19 with a prompt, 5 items
    // take rows 14 to 18, while 30 items fill 6 to 18 and scroll.
    pk.first_row = std::max(pk.last_row - count() + 1, WAtop());
    if (sort)
        std::sort(pk.items.begin(), pk.items.end(),
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    pk.item_width = 0;
    for (const char* s : pk.items)
        pk.item_width = std::max(pk.item_width, SCtext_width(s));
    WAset_first_used(pk.first_row);
    pk.selected = 0;
    if (initial) {
        // Compares pointers first, so that among equal texts the caller's exact string is
        // selected; only then is the text compared.
        auto same = std::find(pk.items.begin(), pk.items.end(), initial);
        if (same == pk.items.end())
            same = std::find_if(pk.items.begin(), pk.items.end(),
                                [&](const char* s) { return std::strcmp(s, initial) == 0; });
        if (same != pk.items.end()) pk.selected = static_cast<int>(same - pk.items.begin());
    }
    int first = 0;
    // Puts the selection mid-window without running past the end. With 30 items and 13 rows, item
    // 20 gives first = min(14, 17) = 14, and item 28 gives min(22, 17) = 17.
    if (pk.selected >= height())
        first = std::min(pk.selected - (height() - 1) / 2, count() - height());
    pk.first = -1;
    PKdraw(first, pk.selected);
    WAset_input_column(pk.has_prompt ? SCtext_width(pk.prompt) + 1 : 0);
    if (pk.has_prompt) WAline(pk.prompt, WAbottom());
    return 1;
}

void PKdraw(int first, int selected) {
    if (first != pk.first) {
        // Set before the loop because item_row works out the screen row from pk.first.
        pk.first = first;
        pk.selected = selected;
        for (int r = 0; r < height(); ++r) {
            int i = first + r;
            if (i >= count()) break;
            item_row(i, i == selected);
            SCclreol(0);
        }
        return;
    }
    // With the window unmoved, only the old and the new selected rows are redrawn.
    if (selected == pk.selected) return;
    item_row(pk.selected, false);
    SCclreol(0);
    pk.selected = selected;
    item_row(selected, true);
}

const char* PKmove(int key) {
    if (pk.items.empty()) return nullptr;
    int sel = pk.selected, first = pk.first, last = count() - 1;
    // Distance from the first to the last visible row, not the number of rows.
    int h = height() - 1;
    switch (key) {
        case KEY_CODE_UP:
            if (sel > 0 && --sel < first) first = sel;
            break;
        case KEY_CODE_DOWN:
            if (sel < last && ++sel > first + h) ++first;
            break;
        case KEY_CODE_PGUP:
            if (sel == 0) break;
            // The first PgUp goes to the top of the window, the next one scrolls.
            if (sel > first) {
                sel = first;
            } else {
                sel = std::max(0, sel - h);
                first = sel;
            }
            break;
        case KEY_CODE_PGDN:
            if (sel == last) break;
            if (sel < first + h) {
                sel = std::min(first + h, last);
            } else {
                // Pages overlap by one item: with h = 12, PgDn from item 12 at the bottom selects
                // 24 and makes 12 the top row.
                sel = std::min(last, sel + h);
                first = sel - h;
            }
            break;
        case KEY_CODE_HOME:
            sel = first = 0;
            break;
        case KEY_CODE_END:
            sel = last;
            if (first + h < last) first = last - h;
            break;
        case KEY_CODE_ENTER:
            break;
        default:
            return nullptr;
    }
    PKdraw(first, sel);
    return pk.items[static_cast<std::size_t>(pk.selected)];
}

int PKchoose(std::string& text, int max_length, BL* list, const char* prompt, int esc_value, int sort) {
    PKshow(list, prompt, sort, nullptr);
    PKmove(KEY_CODE_HOME);
    for (;;) {
        int key = SCgetkey();
        switch (key) {
            case KEY_CODE_UP: case KEY_CODE_DOWN: case KEY_CODE_PGUP:
            case KEY_CODE_PGDN: case KEY_CODE_HOME: case KEY_CODE_END:
                PKmove(key);
                continue;
            case KEY_CODE_ENTER:
                if (const char* item = PKmove(KEY_CODE_ENTER)) {
                    text = item;
                    return 13;
                }
                continue;
            case KEY_CODE_F8: return KEY_CODE_F8;
            // Returned even without an Esc value, because SCgetkey ends the program when asked
            // again after the end of input.
            case KEY_CODE_EOF: return esc_value ? esc_value : KEY_CODE_ESC;
            case KEY_CODE_ESC:
                if (esc_value) return esc_value;
                continue;
            default: break;
        }
        if (key > 32 && prompt) {
            // Typing starts the editor at once, with the key as its first character.
            text.clear();
            int column = WAinput_column();
            int end = EDline(WAbottom(), column, text, max_length, 79,
                             {KEY_CODE_F8, KEY_CODE_UP, KEY_CODE_DOWN}, key);
            if (end == KEY_CODE_ENTER) return 0;
            if (end == KEY_CODE_F8) return KEY_CODE_F8;
            if ((end == KEY_CODE_ESC || end == KEY_CODE_EOF) && esc_value) return esc_value;
            // Erases the typed text but keeps the prompt to its left.
            SCgoto(WAbottom(), column);
            SCclreol(0);
        }
    }
}

int PKfirst_visible() { return pk.first; }
int PKselected() { return pk.selected; }
