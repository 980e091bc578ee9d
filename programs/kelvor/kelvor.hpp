// kelvor's work state and the operations its menus share: the EKL file,
// mapping and range set being worked on, the search patterns, the records
// found and the current record.
#pragma once

#include <string>

#include "common/string_list.hpp"
#include "terminal/menu.hpp"

struct Work {
    std::string file;           // EKL file name, "" when none is chosen
    int handle = -1;            // open EKL file, -1 when none
    bool read_only = false;     // the open file may be read, not changed
    int mapping = 0;            // mapping number, 0 when not looked up
    std::string mapping_name;
    std::string set_name;       // range set
    int set_mapping = 0;        // number of "Sets", 0 when not looked up
    std::string pattern;        // base-form search pattern
    std::string apattern;       // annotation search pattern
    BL* mapnames = nullptr;     // mapping names of the open file (444 bytes)
    BL* annots = nullptr;       // annotations of the current record (400 bytes)
    BL* members = nullptr;      // members of the current range set (1500 bytes)
    BL* found = nullptr;        // result of the last search
    bool has_current = false;   // a current record is selected
    std::string current;        // the current record
    int annot_count = 0;        // annotations of the current record, 0 = not loaded
    int automatic = 0;
    CMDmenu* main_menu = nullptr;
    CMDmenu* param_menu = nullptr;
    CMDmenu* view_menu = nullptr;
    CMDmenu* find_menu = nullptr;
    CMDmenu* annots_menu = nullptr;
    CMDmenu* set_menu = nullptr;
    CMDmenu* util_menu = nullptr;
    CMDmenu* dir_menu = nullptr;
    int stage = 0;              // how far start-up got
    int refusable = 0;          // inside kv_refusable: a change may be refused
};
extern Work kv;

// Limits of the texts the user types, in bytes.
constexpr int KV_NAME_MAX = 63;
constexpr int KV_PATTERN_MAX = 23;
constexpr int KV_VALUE_MAX = 127;

// Frame (main.cpp, params.cpp).
void kv_start(int argc, char** argv);
void kv_stop();
void kv_break();
void Main_menu();
void param_menu();
int param_file();
int param_mapping(const char* prompt);
int param_set();
int new_ekl();
void mapping_names(BL* list);
void set_names(BL* list, int handle);
bool mapping_set(std::string& buffer, int handle, const std::string& mapping_name);
void set_members();
void kv_close();
// A file that can be read and written is chosen, asking for one when needed.
bool kv_file_ready();
// Opens the work state's file when it is not open: for reading and
// writing, or for reading only when the file is read-only.
void kv_open();
// True when the open file may be changed; otherwise says "File is
// read-only: %s" on the message row.
bool kv_may_change();
// Whether another program holds the file for change.
bool kv_held_elsewhere(const std::string& name);

// A change the engine could not finish (the file filled up) or a file that
// could not be opened after all (another program took it): the report has
// been shown, and the menu action is given up.  Raised only inside
// kv_refusable, which Main_menu runs every action in.
struct KvRefused {
    bool full;  // the file filled up during a change
};
void kv_refusable(void (*action)());
// Every change so far reaches the file before the next key is read.
void kv_flush();
// Runs a menu loop's first step: clear, show the menu, key bar, ESC label.
void kv_menu_frame(CMDmenu* menu, int initial, const std::string& bar, const char* esc);
void kv_clear_current();
// The string of the list that is canonically equal to the text (the same
// bytes first), or null.
const char* kv_find_same(const std::string& text, BL* list);

// View/edit (view_edit.cpp).
void view_edit();
int look_mapping();
void show_list(int which);
void find_menu();
void ask_pattern();
void ask_apattern();
void load_annots();
void show();
void respell_record();
void delete_record();
void set_current(const char* base);

// Annotations (annotations.cpp).
void annots_menu();
void addannt();
void makeauto();
void ask_auto(const std::string& annotation);
int change_annot();
int delete_annot();
int set_check(std::string& value);
void add_record();

// Range sets and mapping creation (range_sets.cpp).
void set_menu();
void add_member();
void delete_member();
void create_mapping();

// Utilities (utilities.cpp).
void util_menu();
void not_yet(const char* program);
void dir_menu();
void show_capacity();
