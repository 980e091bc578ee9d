// BG records: a record of a mapping is a base form with its
// annotations, stored as one 4-byte pair entry per (mapping, base form,
// annotation) in a block of the base form's chain.  Annotations are listed
// along the chain (home block first) in order of addition.  Strings are
// never removed from a file; deleting removes entries only.  Aged pairs
// are skipped by the listings unless included; finding and
// deleting ignore the aged flag.  Strings are compared exactly.
#pragma once

#include <string>
#include <vector>

#include "common/string_list.hpp"

// The longest string a block can take: one longer can never be stored, in a
// file of any size.
constexpr std::size_t BG_STRING_MAX = 507;

// Adds one pair entry with the automatic and aged flags (0 or 1); does not
// look for an equal pair.  Every 25 additions it runs the fullness check
//.  Internal error "BGadd_pair" (189, 301) for a mapping number
// outside 1..number of mappings; "EKL file (%s) is FULL!!  Run quorel."
// (199, 301) when no block of a chain can take a string.
void BGadd_pair(int m, int mapping, const std::string& base, const std::string& annotation,
                int automatic, int aged);

// Appends an entry to the engine's current block (the block BGadd_pair has
// chosen); for the engine's own use.  Internal error "BGadd_urec" (189, 302)
// when the block overflows.
void BGadd_urec(int mapping, int base_index, int annotation_block, int annotation_index,
                int automatic, int aged);

// Points the pair (mapping, base, old) at the annotation `replacement`,
// keeping its place and automatic flag and clearing its aged flag.  Internal
// error "BGchg_gloss" (189, 301) when the pair does not exist.
void BGchg_gloss(int m, int mapping, const std::string& base, const std::string& old,
                 const std::string& replacement);

// 1 when the base form has at least one entry in the mapping (aged or not).
int BGexists(int m, int mapping, const std::string& base);

// Adds the base form's annotations to the list, in order, and returns the
// list; null when no entry of the base form in the mapping was met (aged
// entries count only when included).  `automatic` gets the automatic flag
// of the last annotation added (0 when none).  A full list: warning "Too
// many annotations" (79, 301), the rest of that block skipped.  Damaged
// entries met are removed with "Warning: Data error in %s (EKL file)
// corrected." (39, 301).
BL* BGglosses(BL* list, int m, int mapping, const std::string& base, int include_aged,
              int& automatic);
BL* BGglosses(BL* list, int m, int mapping, const std::string& base, int include_aged);

// BGglosses with aged entries included that also hands back each listed
// annotation's aged flag, in list order, and with `automatic_flags` each
// one's own automatic flag too (for a rebuild, which keeps every pair's
// flags).
BL* BGglosses_aged(BL* list, std::vector<int>& aged, int m, int mapping,
                   const std::string& base, int& automatic, std::vector<int>* automatic_flags = nullptr);

// Removes the first entry of the pair; nothing when there is none.
void BGdel_pair(int m, int mapping, const std::string& base, const std::string& annotation);

// Removes every entry of the record.
void BGdel_base(int m, int mapping, const std::string& base);

// Pages through the base forms of a mapping, in home-block order.  Each call
// adds the base forms of further home blocks while the list has more than
// 1600 bytes free, and returns the list; null once every home block has been
// visited.  The caller empties the list (BLrenew) between calls; the list
// needs 1600 bytes plus one chain's base forms (3000 to 5000 bytes).  A null
// list resets the paging (returns null); so does asking for another
// (file, mapping) pair.  Internal error "BG.wib" (189, 301) when a chain's
// base forms do not fit the list.
BL* BGbases(BL* list, int m, int mapping, int include_aged);
