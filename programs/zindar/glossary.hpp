// The records of one mapping, held in memory for the run, and the lookup of
// a piece of text in them.
//
// A mapping is read once at the start (its EKL file is opened for reading
// only), so that each piece costs one hash lookup however large the text.
// Canonically equivalent spellings are one piece: a base form stored in
// another normalisation than the text's is found through its canonical form,
// and the stored bytes are never changed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct GLrecord {
    std::vector<std::string> annotations;  // in the order the file lists them
    int automatic = -1;                    // index of the automatic one, or -1
};

enum class GLresult { glossed, ambiguous, unknown };

struct GLlookup {
    GLresult result = GLresult::unknown;
    std::string cell;  // what the aligned line gets for the piece
};

// Hashing that finds a std::string key from a view of its bytes, without a copy.
struct GLhash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Glossary {
public:
    // Adds a record (a base form met twice keeps its first record).
    void add(const std::string& base, GLrecord record);
    // The members of the mapping's range set; none: every annotation allowed.
    void set_range(const std::vector<std::string>& members);
    // The record of a piece, as written or in its canonical form; null when
    // none.  `stored` gets the base form as the file spells it.
    const GLrecord* find(std::string_view piece, std::string* stored = nullptr) const;
    // Whether the range set allows the annotation.
    bool allowed(std::string_view annotation) const;
    std::size_t size() const { return records_.size(); }
    // The record of a base form stored as it is spelled, made when missing
    // (for a pair added while the text is glossed).
    GLrecord& record(const std::string& base);
    // Forgets the record of a base form stored as it is spelled.
    void remove(const std::string& base);
    // The range set's members as the file lists them.
    const std::vector<std::string>& members() const { return members_; }

private:
    // Notes a new base form under its canonical form when that differs.
    void index_canonical(const std::string& base);

    std::unordered_map<std::string, GLrecord, GLhash, std::equal_to<>> records_;
    // Canonical form -> stored base form, for base forms that differ from it.
    std::unordered_map<std::string, std::string, GLhash, std::equal_to<>> canonical_;
    std::unordered_set<std::string> range_;  // canonical forms of the members
    std::vector<std::string> members_;
};

// Looks a piece up: as written, with its first letter in lower case, then
// without the separator it carries; the record's automatic annotation (when
// the range set allows it), else its only one, is written, carrying the
// piece's separator on the same side.  A record with several annotations
// and no automatic one, or whose only candidate lies outside the range set,
// gives the choice mark; no record gives the unknown mark.
GLlookup GLlook_up(const Glossary& glossary, std::string_view piece, std::string_view separator);

// The record GLlook_up finds for a piece, and its base form as stored.
const GLrecord* GLfind(const Glossary& glossary, std::string_view piece, std::string_view separator,
                       std::string* stored = nullptr);
// The cell written for an annotation of a piece: the separator the piece
// carries put on the same side.
std::string GLcell(std::string_view piece, std::string_view separator, std::string annotation);

// Loads mapping `mapping` of the open EKL file `handle` (its range set
// included) into a glossary.
Glossary GLload(int handle, int mapping);
