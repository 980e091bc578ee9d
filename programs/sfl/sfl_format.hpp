// SFL: the rules of the SFL lexicon file that the importer (dromin) and the
// exporter (pontak) share, and the keywords of their control file
// "convert.ctl".  Plain string functions: no files, no reports.
//
// An SFL file is a standard-format text.  Its header ("type", "atmc" and,
// when not atomic, "sepr") is followed by "mppg" declarations, entries (a
// from-code field with the base form, then to-code fields with annotations,
// each possibly followed by an empty "auto" field) and, in a dump, range sets
// ("set" with the name, then "mmbr" with the members).  In the atomic layout
// every annotation or member is a field of its own; otherwise one field joins
// them with the separator character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Field markers.
inline constexpr const char* SFL_ID = "id";
inline constexpr const char* SFL_TYPE = "type";
inline constexpr const char* SFL_ATMC = "atmc";
inline constexpr const char* SFL_SEPR = "sepr";
inline constexpr const char* SFL_MPPG = "mppg";
inline constexpr const char* SFL_AUTO = "auto";
inline constexpr const char* SFL_SET = "set";
inline constexpr const char* SFL_MMBR = "mmbr";
inline constexpr const char* SFL_COMMENT = "#";
// The comment the writer puts before the first set definition.
inline constexpr const char* SFL_SETS_COMMENT = "Set definitions begin here";

// Limits of a readable file.
constexpr int SFL_MAX_MAPPINGS = 22;
constexpr int SFL_MAX_SETS = 8;
constexpr unsigned SFL_MEMBERS_SIZE = 4000;  // string-list bytes of one set's members
constexpr std::size_t SFL_BASE_MAX = 127;   // characters of a base form
constexpr std::size_t SFL_CODE_MAX = 8;     // characters of a from- or to-code
constexpr int SFL_WIDTH = 78;               // line width the writer wraps at

// File types, as the writer takes them.
constexpr int SFL_GLOSSARY = 0;
constexpr int SFL_DUMP = 1;
constexpr int SFL_UNSET = -1;

// 1 when the code is one of the markers a field code may never be:
// "mppg", "mmbr", "set", "Sets", "sepr", "atmc", "auto", "type" (exact case).
int SFLreserved_code(std::string_view code);

// Header values.  A "type" value whose first letter is D or d gives SFL_DUMP,
// G or g SFL_GLOSSARY, anything else SFL_UNSET; an "atmc" value beginning
// with Y/y gives 1, N/n 0, anything else SFL_UNSET.
int SFLtype_of(std::string_view value);
int SFLatomic_of(std::string_view value);
const char* SFLtype_word(int type);      // "dump" or "glossary"
const char* SFLatomic_word(int atomic);  // "yes" or "no"

// The separator a "sepr" value gives: its first character, or the one after
// it when the value begins with a backslash followed by anything (so "\;"
// gives ';' and a lone backslash gives '\\'); 0 for an empty value.
char SFLsepr_of(std::string_view value);
// The "sepr" value the writer writes: the character, with a backslash in
// front when it is a space, a tab or a backslash.
std::string SFLsepr_value(char separator);

// 1 for the characters an escape backslash may stand before: space, tab,
// backslash.
int SFLescapable(char c);
// Reading: the value without one leading backslash when that backslash is
// followed by a space, tab or backslash; otherwise unchanged.  Applies to
// base forms, annotation values and set members.
std::string SFLunescape(std::string_view value);
// Writing a base form: a backslash in front when it begins with a space, tab
// or backslash.  (Other values beginning with a blank are escaped by the
// field writer itself.)
std::string SFLescape_base(std::string_view base);

// The pieces of a separator-joined list, in order; runs of the separator
// count as one and empty pieces are dropped.  Pieces are not unescaped.
std::vector<std::string> SFLsplit(std::string_view value, char separator);

// A mapping declaration, the value of a "mppg" field.
struct SFLdecl {
    std::string name;
    std::string from;  // at most SFL_CODE_MAX characters, possibly with a leading backslash
    std::string to;
    std::string set;   // empty when the mapping has no range set
};

// Reads a declaration: pairs keyword word, value word, separated by spaces
// (runs of spaces count as one; tabs do not separate).  Keywords are taken by
// SFLkeyword: "NAME" or "MAPPING_N" give the name (which must be the first
// pair), "FROM" and "TO" the codes (cut to SFL_CODE_MAX characters), "SET" the
// range set.  Returns 1 when well formed; 0 for an unknown keyword, a keyword
// without a value word or a first pair that is not the name.  The codes are
// not checked here (the reader checks them as field codes).  `sets` gets the
// value of every "SET" pair in order (the last one is decl.set).
int SFLparse_mppg(std::string_view value, SFLdecl& decl, std::vector<std::string>* sets = nullptr);
// The value of a declaration as the writer writes it:
// "name %s from %s to %s %s", the last being "set " + set name or empty (the
// line then ends with a space).
std::string SFLformat_mppg(const SFLdecl& decl);

// The keyword rule of the control files: at most the first 9 characters, a-z
// made upper case; compared exactly with the tables below.
std::string SFLkeyword(std::string_view word);

// "convert.ctl".
inline constexpr const char* SFL_CONTROL_FILE = "convert.ctl";
inline constexpr const char* SFL_CONVERT = "convert";                // type 0x70
inline constexpr const char* SFL_ONE_PER_LINE = "one_gloss_per_line";  // type 0x08, default yes
inline constexpr const char* SFL_GLOSS_SEPARATOR = "gloss_separator";  // type 0x04, default space
constexpr int SFL_CONVERT_TYPE = 0x70;
constexpr int SFL_ONE_PER_LINE_TYPE = 0x08;
constexpr int SFL_GLOSS_SEPARATOR_TYPE = 0x04;
// The mapping name of a "convert" line that names the file of the range sets.
inline constexpr const char* SFL_SETS_LINE = "Sets";

// Keywords of a "convert" value, by SFLconvert_keyword.
enum SFLconvert_key {
    SFL_KEY_OTHER = 0,    // unknown: "Unrecognized keyword "%s""
    SFL_KEY_MAPPING = 1,  // "MAPPING_N" (mapping_name)
    SFL_KEY_FILE = 2,     // "EKL_FILE" (ekl_file)
    SFL_KEY_FROM_TO = 3,  // "FROM" or "TO": accepted and ignored with a warning
};
SFLconvert_key SFLconvert_keyword(std::string_view word);
