// UC: the few Unicode services the suite needs, over utf8proc.
//
// Texts are bytes as files hold them.  Where the bytes are valid UTF-8 they
// are read as characters; a byte that does not start a valid sequence stands
// for itself (one character, one cell), so that text in a one-byte code page
// still moves, measures and compares one byte at a time.  Nothing here
// changes stored bytes: callers compare or measure through these functions
// and keep writing what they read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The code point at `pos` and the bytes it takes (`length`); an invalid
// sequence gives the byte itself with length 1.
char32_t UCdecode(std::string_view text, std::size_t pos, int& length);

// Appends the UTF-8 form of `cp`.
void UCencode(std::string& out, char32_t cp);

// True for a character that joins the one before it on the screen
// (combining marks, and other characters of no width such as U+200D).
bool UCcombining(char32_t cp);

// Cells a character takes in a terminal: 0 for combining marks, 2 for wide
// characters, 1 otherwise (control bytes and undecodable bytes included).
int UCchar_width(char32_t cp);

// Cells `text` takes in a terminal.
std::size_t UCwidth(std::string_view text);

// Where the character a person sees at `pos` ends: past its base and every
// combining mark after it (at most text.size()).
std::size_t UCnext_char(std::string_view text, std::size_t pos);

// Where the character a person sees before `pos` starts (0 at the start).
std::size_t UCprevious_char(std::string_view text, std::size_t pos);

// Where the code point before `pos` starts (a single mark, not its base).
std::size_t UCprevious_code_point(std::string_view text, std::size_t pos);

// The canonical composed form (NFC) used to compare texts: canonically
// equivalent spellings give the same bytes.  Text that is not valid UTF-8
// is returned unchanged.
std::string UCcanonical(std::string_view text);

// True when the two texts are canonically equivalent.
bool UCsame(std::string_view a, std::string_view b);

// `text` with its first character in lower case (a letter of any script);
// unchanged when that is not an upper-case letter.
std::string UClower_first(std::string_view text);

// Character classes of a code point.
bool UCis_letter(char32_t cp);
bool UCis_punctuation(char32_t cp);   // general categories P*
bool UCis_closing(char32_t cp);       // closing brackets and final quotation marks (Pe, Pf)
bool UCis_space(char32_t cp);         // Zs and the ASCII blanks

// Length of a UTF-8 byte-order mark at the start of `text` (3), or 0.
std::size_t UCbom_length(std::string_view text);
