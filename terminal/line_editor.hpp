// ED, the line editor and the prompts built on it: a text prompt, a yes/no
// question and a file-name prompt that lists matching files.  Prompts sit on
// the message row of the work area.
//
// The editor moves over, inserts and deletes whole characters (UTF-8
// sequences with their combining marks); the maximum length counts bytes, as
// the files store them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "common/string_list.hpp"

// Edits the text in place in a field at (row, column) of the given width
// (kept clear of column 79).  Ends on Enter, Esc, a terminator key or the end
// of input (-1) and returns that key.  A first key other than 0 is handled as
// if typed before any key is read.
int EDline(int row, int column, std::string& text, int max_length, int width,
           std::initializer_list<int> terminators, int first_key);

// The prompt on the message row with the text edited behind it.  Returns the
// ending key, -66 for F8, the Esc value for Esc when it is not 0.  An empty
// text is refused unless empty_ok.
int EDtext(std::string& text, int max_length, const std::string& prompt, int empty_ok, int esc_value);

// Yes (1), no (0), or the Esc value when it is not 0.
int EDyesno(const std::string& question, int default_yes, int esc_value);

// Asks for a file name ("Enter name of %.25s:"), offers the matching files
// with Up/Down, adds the default extension and checks access.  1, or 27 when
// the user gave up with Esc.  A file the mode refuses because it is
// read-only is named as such ("File is read-only: %s"); with read_only_ok
// an existing file that can be read is taken even so (to be viewed).
int EDfile(std::string& name, const char* what, const char* default_extension, const char* mode,
           bool read_only_ok = false);
void EDfile_list(BL* list, const std::string& name, const char* default_extension);
