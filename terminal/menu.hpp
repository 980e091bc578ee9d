// The screen regions: the menu engine (CMD), the status panel (ST),
// the work area with its message row (WA) and the key bar (KB).
//
// On the 25-row screen: status panel rows 0-5 (boxed, divider at column 57),
// work area rows 6-19 (message row 19), menu box rows 20-23 (option line 21,
// help line 22), key bar row 24.
#pragma once

#include <string>
#include <vector>

struct CMDmenu {
    std::vector<const char*> names;
    std::vector<const char*> helps;
    std::vector<int> columns;  // where each option was last drawn
    int current = 0;           // index from 0
};

void CMD_area(int top, int bottom);
CMDmenu* CMD_create(const char* title, int n);
void CMDadd_option(CMDmenu* menu, int k, const char* name, const char* help);
void CMD_show(CMDmenu* menu, int initial);
// -1 the highlight moved, 0 the key means nothing here, k >= 1 option k chosen.
int CMD_process(int key);
CMDmenu* CMD_current();

void STdraw(int top, int bottom);
void STfile(const std::string& name);
void STcapacity(int percentage);
void STmapping(const std::string& name);
void STset(const std::string& name);
void STbase(const std::string& base);
void STpattern(const std::string& pattern);
void STannots(int count, int automatic);
void STapattern(const std::string& pattern);

void WAinit(int top, int bottom);
void WAclear();
void WAline(const std::string& text, int row);
void WAmessage(const std::string& text);
// With a text: shows it on the message row first; with none (nullptr) leaves
// the row as it is.  Then reads a key.
int WAwait(const char* text);
inline int WAwait(const std::string& text) { return WAwait(text.c_str()); }
int WAtop();
int WAbottom();           // the message row
int WAinput_column();
void WAset_input_column(int column);
void WAset_first_used(int row);

void KBinit(int row, const char* prefix, int label_width);
void KBtext(const std::string& text);
void KBsave(std::string& buffer);
void KBesc(const char* label);

// The key-bar line of a menu: its title, the blanks, an optional extra hint
// and "<-> <-'-select function".
std::string KBmenu_line(const char* title, int blanks, const char* extra = nullptr);
