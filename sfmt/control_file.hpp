// CF: the typed loader of standard-format control files.
//
// CFload reads the whole file (every marker repeatable, so consecutive lines
// with one marker form one field with a value per line) and applies escape
// processing to the values; the program then asks for each parameter by name
// with a type code, and CFunload frees everything, prints the totals and ends
// the program when the file had errors.  One file is loaded at a time.
//
// Problems with the file are printed as "Warning: %s in %s (%s)" or
// "%s in %s (%s)" (message, file name, description) and counted; they do not
// stop the program until CFunload.
//
// Raw results (types with CF_LIST) belong to the loader and die at CFunload:
// read them, and copy what must last, before that.  Every result says by its
// type who owns it: a value or an owning pointer is the caller's, a pointer
// to const is lent by the loader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "common/text_list.hpp"

// Type bits.
constexpr int CF_TEXT = 0x01;
constexpr int CF_INT = 0x02;
constexpr int CF_CHAR = 0x04;
constexpr int CF_BOOL = 0x08;
constexpr int CF_WORD = 0x10;
constexpr int CF_LIST = 0x20;    // handed back raw, as a list of words
constexpr int CF_REPEAT = 0x40;  // several consecutive lines; every value handed back

// The twelve valid codes and their results:
//   CF_int_extr:   0x02 first integer, 0x04 first character, 0x08 1 for T/t/Y/y
//   CF_text_extr:  0x01 whole first value, 0x10 its first word: a new text,
//                  de-escaped (std::optional<std::string>, the caller's);
//   CF_raw_extr:   0x22, 0x24, 0x30 first value raw, a word list
//                  (const std::string*, the loader's);
//   CF_lines_extr: 0x41 every value de-escaped: a new list (TextList, the
//                  caller's);
//   CF_list_extr:  0x62, 0x64, 0x70 the field's own list of raw values
//                  (const TextNode*, the loader's).
// CF_ptr_extr takes any of the pointer codes and gives the same in a CFvalue.

// Loads the file.  Internal error "CFload" when a file is loaded already.
void CFload(const std::string& path, const std::string& description);

// Extracts a parameter of type 0x02, 0x04 or 0x08.  Only the first 8
// characters of name are used to find it; the whole name appears in messages.
// A missing field returns dflt, or, when required, reports "Value missing
// for \%s field" and returns 0.
int CF_int_extr(const std::string& name, int type, int required, int dflt);

// What CF_ptr_extr gives, by the code: a new text (0x01, 0x10) or a new
// list (0x41), which the value owns; the loader's raw text (0x22, 0x24,
// 0x30) or raw list (0x62, 0x64, 0x70), lent; or nothing (null).
using CFvalue = std::variant<std::monostate, std::string, const std::string*, TextList, const TextNode*>;

// Extracts a parameter of the other codes (see the table above).  A missing
// field returns dflt unchanged, or, when required, reports "Value missing
// for \%s field" and returns null.  After a type mismatch the default is
// returned.
CFvalue CF_ptr_extr(const std::string& name, int type, int required, CFvalue dflt = {});

// The typed forms of CF_ptr_extr, one for each kind of result in the table
// above (a code of another kind is internal error "CF"); null is nullopt or
// nullptr.
std::optional<std::string> CF_text_extr(const std::string& name, int type, int required,
                                        std::optional<std::string> dflt = std::nullopt);
// A null default would make a text of a null pointer: leave it out instead.
std::optional<std::string> CF_text_extr(const std::string& name, int type, int required,
                                        std::nullptr_t) = delete;
const std::string* CF_raw_extr(const std::string& name, int type, int required,
                               const std::string* dflt = nullptr);
TextList CF_lines_extr(const std::string& name, int type, int required, TextList dflt = nullptr);
const TextNode* CF_list_extr(const std::string& name, int type, int required,
                             const TextNode* dflt = nullptr);

// First word of a raw word list as a new de-escaped text; nullopt for a null
// or empty text.  type must contain CF_WORD (pass 0x10).
std::optional<std::string> CF_ptr_hd(const char* text, int type);

// The position in text after its first word and the blanks that follow: an
// empty text at the end of the list, never null.  Reading a word list:
//   while (std::optional<std::string> w = CF_ptr_hd(p, 0x10)) {
//       use(*w); p = CFtail(p);
//   }
const char* CFtail(const char* text);

// Report a problem with the loaded file on the caller's behalf, counted in
// the totals ("Warning: %s in %s (%s)" / "%s in %s (%s)").
void CFwarn(int code, const std::string& message);
void CFerror(int code, const std::string& message);

// Frees everything and reports the totals: errors end the program with
// "There w%s %d Error%s in "%s" file. Bye." (code 108); warnings alone ask
// "Exit now?" after "There w%s %d %s warning%s." (code 110).  Internal error
// "CFunload" when nothing is loaded.
void CFunload();

// The checker reports the error total at 179 (printed as an empty line by its
// own report form) and goes on.  Default 199.
void CFset_summary_severity(int severity);

// The keyword rule: the word's first 9 characters with a-z raised to A-Z, to
// compare exactly with a table of upper-case keyword prefixes ("MAPPING_N").
std::string CFkeyword(const std::string& word);
