// PK, the pick list: a scrollable, highlighted list of the strings of a
// string list in the work area, above the message row.  One list is shown at
// a time; it stays on screen (and PKmove keeps scrolling it) until the next
// PKshow replaces it or WAclear erases it.  The strings stay the caller's.
#pragma once

#include <string>

#include "common/string_list.hpp"

// Shows the list (sorted byte by byte when sort is set) with the prompt on
// the message row; the initial item is selected when it is in the list.
// 0 for an empty list, else 1.
int PKshow(BL* list, const char* prompt, int sort, const char* initial);
// Up, Down, PgUp, PgDn, Home, End or Enter: moves the selection and returns
// the selected item; any other key returns nullptr.
const char* PKmove(int key);
// The user selects an item (13, copied into text) or types a text (0); F8
// gives -66 and Esc the Esc value when that is not 0.
int PKchoose(std::string& text, int max_length, BL* list, const char* prompt, int esc_value, int sort);
void PKdraw(int first, int selected);

// The window's arithmetic, for tests: the first item shown and the selection.
int PKfirst_visible();
int PKselected();
