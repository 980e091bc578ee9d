// RS: reading an SFL file for the importer, in two passes.
//
// RSread runs the first pass: it checks the header and the mapping
// declarations, builds the tables of mappings and range sets and collects
// the members of every range set (the set definitions of a dump, or the
// annotation values of a glossary).  The caller then learns the names, gives
// each mapping its number (RSnumber) and reads the members.  The second pass
// hands out the entries one base form at a time (RSbase), each followed by
// its annotation fields (RSannot), so that they can be stored while reading;
// entries are never held in memory.
//
// Errors in the file are fatal, reported through SFerror with the file's
// name and "SFL file"; stray fields in the entries are warnings and skipped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/string_list.hpp"

// Buffer size of RSbase: base forms of at most 127 characters.
constexpr std::size_t RS_BASE_SIZE = 128;

// Opens the file, runs the first pass and positions it for the second.
void RSread(const std::string& name);

// A plain dictionary (a backslash-coded file without an SFL header) is read
// as an atomic glossary whose declarations the caller gives: the marker that
// starts a record and, for each mapping, the marker of its values and its
// range set.  Lines beginning "\_" are read past, blanks at the end of a
// value are dropped, and the fields that no mapping takes are not warned
// about but counted (RS_unread).  Messages name it a "dictionary file".
struct RSdeclaration {
    std::string name;
    std::string to;
    std::string set;  // empty for none
};

// 1 when the file is to be read as a plain dictionary: its first field,
// past "\id" fields and "\_" lines, is no SFL header or declaration.
int RSplain(const std::string& name);

// RSread for a plain dictionary (more than 22 mappings: "Too many mappings
// in SFL file").
void RSread_plain(const std::string& name, const std::string& from,
                  const std::vector<RSdeclaration>& decls);

// The fields of a plain dictionary that the second pass read past so far:
// marker and number of fields, in the order the markers first came.
const std::vector<std::pair<std::string, long>>& RS_unread();

// New string lists (the caller deletes them with BLdel) of the mapping names
// in declaration order and of the set names, each once; null when there are
// none.
BL* RS_mapnames();
BL* RS_setnames();

// Stores the caller's number for a mapping (internal error "RSnumber").
void RSnumber(const std::string& mapping, int number);

// The name of the mapping's range set, or null (internal error "RS_set" for
// an undeclared mapping).
const char* RS_set(const std::string& mapping);

// The field codes of a mapping's declaration: the marker of its base forms
// and of its annotations (internal error "RS_codes" for an undeclared
// mapping).
void RS_codes(const std::string& mapping, std::string& from, std::string& to);

// The members of a range set, or null when it has none; the list belongs to
// the reader until RS_freesets (internal error "RS_members" for an unknown
// set).
BL* RS_members(const std::string& set);

// The next base form, copied into `buffer` (RS_BASE_SIZE characters), or null
// when there are no more entries.  A base form longer than 127 characters is
// refused with a warning, and its entry skipped.
char* RSbase(char* buffer);

// Appends the values of the next annotation field of the current base form
// to the list and returns 1, with the field's automatic mark and the number
// of its mapping; 0 when the base form has no more annotation fields.
int RSannot(BL* list, int& automatic, int& number);

// 1 when a value of the current base form's fields was refused (a NUL in
// it, or too long for any block of an EKL file), with a warning on its
// line: the entry is not to be stored.  A refused set member is left out.
int RSrefused();

// Releases every member list; sets keep an empty name and no members.
void RS_freesets();

// Closes the file and forgets the declarations (harmless when closed).
void RSclose();
