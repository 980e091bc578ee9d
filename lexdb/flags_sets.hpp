// BG automatic and aged flags and range sets.
//
// The automatic flag belongs to a record and lives on its first entry (the
// one BGexists finds).  The aged flag belongs to a pair: set on pairs already
// carried in an SFL file (dromin imports with it set, pontak -i sets it on
// what it exports, kelvor and BGchg_gloss clear it).
//
// Range sets are ordinary records under reserved names: the set named S is
// the base form S of the mapping "Sets", its members that base form's
// annotations; a constrained mapping holds the base form "!sEtS!" whose first
// annotation (aged pairs included) names its set.  "!fRoM!" and "!tO!" hold
// the field codes a mapping maps from and to.
#pragma once

#include <string>

inline constexpr const char* BG_SETS_MAPPING = "Sets";
inline constexpr const char* BG_SETS_BASE = "!sEtS!";
inline constexpr const char* BG_FROM_BASE = "!fRoM!";
inline constexpr const char* BG_TO_BASE = "!tO!";

// Sets (1) or clears (0) the record's automatic flag.  Internal error
// "BGauto" (189, 301) when the record does not exist.
void BGauto(int m, int mapping, const std::string& base, int flag);

// Sets or clears the aged flag of one pair.  Internal error "BGage" (189,
// 301) when the pair does not exist.
void BGage(int m, int mapping, const std::string& base, const std::string& annotation, int flag);

// 1 for the reserved base forms "!sEtS!", "!fRoM!" and "!tO!" (exact case).
int BGreserved(const std::string& base);

// The first annotation of `base` in the mapping, aged pairs included, read
// as the programs do (BGexists, then BGglosses into a list of `list_size`
// bytes); "" when the mapping number is 0 or the record is absent.
// BGfirst_annotation(m, mapping, "!sEtS!") is the mapping's range set.
std::string BGfirst_annotation(int m, int mapping, const std::string& base,
                               unsigned list_size = 100);
