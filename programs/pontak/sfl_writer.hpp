// WS: writes one SFL file at a time for pontak.
//
// Calling order: WSopen (writes the header), WSdeclare for the mappings 0,
// 1, 2 ... in turn, WScheck, any number of WSput_entry, then in a dump any
// number of WSput_set, and WSclose.  WS lays out the fields at width 78,
// escapes base forms, writes a base form once for consecutive entries of a
// glossary, and makes the field codes of a glossary usable and unique.  In a
// dump a mapping's declaration is written just before its first entry, and
// the declarations of mappings without entries at the end, before the sets.
//
// Every break of the calling order or of the declaration rules is an internal
// error naming the operation (codes 2901 to 2910).  A separator found inside
// an annotation or member ends the program after the error has been written
// into the file as a comment.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/string_list.hpp"

constexpr int WS_MAX_DECLARATIONS = 22;

// Opens the file (name null: the standard output) with the type (1 dump,
// 0 glossary), the atomic flag and the separator of a non-atomic layout, and
// writes the header.
void WSopen(const char* name, int type, int atomic, char separator);

// Declares mapping number `index` (0 to 21, consecutive from 0).  The codes
// are cut to 8 characters; set is null for a mapping without a range set.  In
// a glossary the declaration is written at once, with the codes made usable.
void WSdeclare(const std::string& name, int index, const char* from, const char* to,
               const char* set);

// Ends the declarations and checks them; entries may follow.
void WScheck();

// Writes the annotations of one base form in declared mapping `index`;
// an empty or null list writes nothing.
void WSput_entry(int index, const std::string& base, std::span<const std::string_view> annotations,
                 int automatic);
void WSput_entry(int index, const std::string& base, BL* annotations, int automatic);

// Starts the section of a mapping in a dump (WSput_entry calls it).
void WSchg_mappings(int index);

// Writes one range set with its members; dump only, each set once.
void WSput_set(const std::string& name, std::span<const std::string_view> members);
void WSput_set(const std::string& name, BL* members);

// Finishes and closes the file; with aborted set (the program is ending on a
// fatal report) it only closes what is open.
void WSclose(int aborted);

// The codes declaration `index` was given (after the glossary rules); for
// the exporter's messages and for tests.
const std::string& WSfrom_code(int index);
const std::string& WSto_code(int index);
