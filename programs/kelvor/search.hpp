// The search behind "Find": base forms of a mapping selected by a base-form
// pattern and an annotation pattern, in which "*" matches any string.
// Matching is case-sensitive and compares canonical forms: spellings that
// are canonically equal (a precomposed letter, or the letter followed by its
// combining mark) match each other.  Stored bytes are never changed.
#pragma once

#include <string>

#include "common/string_list.hpp"

constexpr unsigned FOUND_LIST_SIZE = 5000;

struct SplitPattern {
    std::string prefix, middle, suffix;
    bool exact = false;  // no "*"
    bool any = false;    // empty or exactly "*"
};

// Reduces runs of "*" in the pattern to one and splits it at its first and
// last star; 1 when it has a star.
int split_pattern(std::string& pattern, std::string& prefix, std::string& middle, std::string& suffix);
int match_pattern(const char* text, const std::string& prefix, const std::string& middle,
                  const std::string& suffix);
int is_reserved(const char* base);

// The spelling in which the mapping stores a base form canonically equal to
// the one typed: the typed bytes when they are stored (or nothing equal is),
// else the first such base form the mapping holds.
std::string stored_spelling(int handle, int mapping, const std::string& typed);

// The base forms that match both patterns, in the order the mapping holds
// them, in a found list of 5000 bytes owned by this module.  More than fit
// gives "Too many matches.  Try narrowing the search." and an empty list.
// With exact_annotation the annotation pattern is compared as it stands.
BL* find_records(int handle, int mapping, const std::string& base_pattern,
                 const std::string& annotation_pattern, bool exact_annotation = false);
