// SF: standard-format fields over TX text files, in a table of four slots.
//
// A field is a marker line (a backslash, then a letter or digit starting the
// marker) with its value, continued on every following line up to the next
// marker line.  Blank lines and comment lines ("\#...") are ignored.  The
// marker keeps its first 8 characters.  Continuation lines are joined with
// one space unless the text so far ends, or the next piece begins, with a
// space or tab; a value that starts on a continuation line gets one leading
// space.
//
// Repeatable markers: consecutive fields with one repeatable marker come back
// from one SFget as one field with a value per occurrence.
//
// A reading slot is always one marker line ahead; its messages name the line
// where the field last delivered begins.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_list.hpp"
#include "common/text_list.hpp"

constexpr int SF_SLOTS = 4;
// Markers are significant in their first 8 characters.
constexpr std::size_t SF_MARKER_SIZE = 8;

// Marks every slot free; once at program start (after TXinit).
void SFinit();

// Opens a file for reading ("r") or writing ("w") and returns the slot; name
// null is a standard stream.  all_repeat makes every marker repeatable.  For
// reading it reads ahead to the first marker line: any other line before it
// is "Missing initial field marker" (fatal; see SFset_initial_severity).
// No free slot: internal error "SFopen".
int SFopen(const char* name, const char* description, const char* mode, int all_repeat);
inline int SFopen(const std::string& name, const char* description, const char* mode,
                  int all_repeat) {
    return SFopen(name.c_str(), description, mode, all_repeat);
}

// The checker goes on past text before the first marker: it sets 179 here
// (with its own report form, that severity prints and returns), and the
// offending lines are then skipped.  Default 199.
void SFset_initial_severity(int severity);

// Slots opened after this call read past every line that begins with a
// backslash and this character, as they read past comments: a plain
// dictionary's header and comment lines begin "\_" ("\_sh v3.0 ...").  0,
// the default, for none.
void SFset_read_past(char c);

// Continuation lines of a list field written by SFput_fld end with the
// list's separator.  With a separator other than a blank, the one space that
// joining puts after it would become part of the next element: after this
// call no space is inserted where the text so far ends with the character
// (0, the default, for none).
void SFjoin_after(int slot, char separator);

// Declares the marker repeatable (on) or not (off) for a slot opened without
// all_repeat.
void SFrepeat(int slot, const std::string& marker, int on);

// Reads the next field: returns its values (a new list, owned by the caller:
// free_nodes) and sets marker; at the end of the file returns null with an
// empty marker.
TextNode* SFget(int slot, std::string& marker);

// SFget without a list to allocate: the values of the next field go into
// values[0] to values[n - 1], where n is returned (0 at the end of the file,
// with an empty marker).  The strings are reused from call to call and keep
// their room; those past n are left as they were.
std::size_t SFget_values(int slot, std::string& marker, std::vector<std::string>& values);

// For a reader that needs the values of some fields only: sets marker to
// that of the field the next SFget or SFget_values would read and returns
// 1, or empties it and returns 0 at the end of the file.  Nothing is read.
int SFnext_marker(int slot, std::string& marker);

// Reads the next field as SFget_values would, without its values: returns
// how many it has (0 at the end of the file).  SFline names it after.
std::size_t SFskip(int slot);

// Writes a value as one field, wrapped at separator characters so that lines
// stay below width (at most 127).  A word too long for any line is broken
// between two characters (before the base of a combining mark where it can),
// and the reader will put a space there: SFforced_breaks counts such breaks.
// A value beginning with a space or tab gets a backslash in front, which the
// reader hands back as part of the value.
// A marker that does not begin with a letter or digit: internal error
// "SFput_fld".  one_per_field is unused for a single string.
void SFput_fld(int slot, const std::string& marker, int one_per_field, const std::string& value,
               char separator, int width);

// SFblank, then SFput_fld of the value: a field set apart by an empty line,
// as an interlinear text sets apart most of its fields.
void SFput_fld_after_blank(int slot, const std::string& marker, const std::string& value,
                           char separator, int width);

// Writes a string list: with one_per_field each string as a field of its own,
// otherwise all of them in one field joined by the separator (an empty list
// gives one empty field).  An element too long for a line is wrapped at its
// blanks over continuation lines, and broken like a word without one.  A
// string holding the separator is written into the file as a comment, then
// reported as "Error: A string contains '%c'; Choose another separator."
// (fatal).
void SFput_fld(int slot, const std::string& marker, int one_per_field, BL* list, char separator,
               int width);
// The same for strings that lie elsewhere.
void SFput_fld(int slot, const std::string& marker, int one_per_field,
               std::span<const std::string_view> items, char separator, int width);

// How many breaks between two non-blanks the writers have made in the
// slot's values so far: each reads back with a space that was not there.
long SFforced_breaks(int slot);

// Writes the text as a comment field ("\# text"), wrapped at width 76.
void SFcomment(int slot, const std::string& text);

// Writes an empty line.
void SFblank(int slot);

// What is written between them reaches the standard output in one piece, as
// with TXhold and TXrelease: the slot gathers the lines and hands them to
// the text file as one record at the release that ends the hold.
void SFhold(int slot);
void SFrelease(int slot);

// Writes the source's pending marker line, if any, then every remaining line
// unchanged.
void SFcopy(int source, int destination);

// Closes the file and frees the slot.
void SFclose(int slot);

// For a field code named inside a value ("\ge" or "ge"): removes one leading
// backslash in place; 1 when what is left is not empty and made only of
// characters 33 to 126, else 0.
int SFcode_ok(std::string& code);

// The line number where the field read last from the slot begins (its
// marker line); 0 before the first field.
long SFline(int slot);

// TXerror on the slot's text file; with_line names the line where the field
// last delivered by SFget begins.
void SFerror(int severity, int slot, const std::string& message, int with_line);
