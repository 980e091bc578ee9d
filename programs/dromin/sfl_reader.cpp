/*
 * Reads an SFL file, or a plain dictionary handled as a glossary, in two passes over one shared
 * reader state. next_field loads a marker with its values, classify decides from the file type and
 * the current mapping what that field is, and the other functions act on the answer. RSread or
 * RSread_plain fills the tables of mappings and range sets and then reopens the file, which leaves
 * the first field of the second pass loaded. From there RSbase and RSannot take turns, each
 * leaving loaded the field it did not use. Opening a file closes the one before and frees its
 * member lists, so lists and names taken from it must be used first.
 */
#include "programs/dromin/sfl_reader.hpp"

#include <cstdio>
#include <cstring>
#include <utility>
#include <string_view>
#include <vector>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/sfl/sfl_format.hpp"
#include "sfmt/fields.hpp"

namespace {

constexpr int ER_SFL = 1807;  // the code SFerror reports with

// A dump's set is undefined from the declaration that names it until its \set field turns up, none
// while it is known without a member list, and listed once it has one.
enum class Members { undefined, none, listed };

struct Declaration {
    std::string name;
    // RSannot hands this out as it stands, so the caller numbers the mappings before it reads
    // annotations.
    int number = -1;
    std::string from;
    std::string to;
    // An index into rs.sets, or -1 for no range set. The vector may grow while declarations are
    // read, which would leave a pointer dangling but not an index.
    int set = -1;
};

struct RangeSet {
    std::string name;
    Members state = Members::none;
    // Made by BLnew and released in RS_freesets. Copies of a RangeSet share the pointer, so only
    // the one in rs.sets may free it.
    BL* members = nullptr;
};

enum class Kind { declaration, automatic, base, annotation, set_definition, other, end };

// RSclose assigns a fresh Reader, so the initial values here are also the state after closing. A
// new field needs no reset code unless it owns something.
struct Reader {
    int slot = -1;
    std::string file;
    std::string marker;        // of the current field; empty at the end of the file
    // The values of the current field: values[0] to values[count - 1]; the
    // strings keep their room from field to field.
    std::vector<std::string> values;
    std::size_t count = 0;
    int type = SFL_UNSET;
    int atomic = SFL_UNSET;
    char separator = 0;
    // In a dump a declaration field moves this; in a glossary classify moves it to the mapping
    // whose marker it meets.
    std::size_t current = 0;   // index of the current mapping
    // Empty while no entry is open. RSbase then takes a glossary's annotation field for a stray
    // one.
    std::string base;          // current base form
    bool refused = false;      // a value of the current entry cannot be stored
    // A plain dictionary: its declarations come from the caller, its "\_"
    // lines are read past, and the fields it does not import are counted.
    bool plain = false;
    const char* description = "SFL file";
    std::vector<std::pair<std::string, long>> unread;
    std::vector<Declaration> decls;
    std::vector<RangeSet> sets;
};

Reader rs;

int open_file() {
    // Set just before SFopen and cleared right after it, so that the setting is not left on for
    // files opened later.
    if (rs.plain) SFset_read_past('_');
    int slot = SFopen(rs.file, rs.description, "r", 0);
    SFset_read_past(0);
    return slot;
}

// A plain dictionary's field that goes nowhere: counted for the summary.
void count_unread() {
    for (auto& [marker, n] : rs.unread)
        if (marker == rs.marker) {
            ++n;
            return;
        }
    rs.unread.emplace_back(rs.marker, 1);
}

// A dictionary's author leaves blanks at line ends that nobody sees; they
// must not make "kaa " a headword of its own.
void trim_plain(std::string& value) {
    if (!rs.plain) return;
    std::size_t end = value.find_last_not_of(" \t");
    // "kaa \t" gives end 2 and keeps three characters. A value of blanks alone has no such
    // position and is erased from 0, so it becomes empty.
    value.erase(end == std::string::npos ? 0 : end + 1);
}

void next_field() {
    rs.count = SFget_values(rs.slot, rs.marker, rs.values);
    for (std::size_t k = 0; k < rs.count; ++k) trim_plain(rs.values[k]);
}

// The reference points into rs.values, whose strings the next next_field overwrites: use or copy
// the value before moving on. A field without values gives the static empty string, so callers
// need no test of their own.
const std::string& first_value() {
    static const std::string empty;
    return rs.count ? rs.values[0] : empty;
}

[[noreturn]] void fatal(const std::string& message, int with_line) {
    SFerror(ER_FATAL, rs.slot, message, with_line);
    ERfatal(ER_FATAL, ER_SFL, nullptr);  // not reached: SFerror ends the program
}

void warn_extraneous() {
    SFerror(ER_WARNING, rs.slot, ERformat("Extraneous \\%s field", rs.marker.c_str()), 1);
}

// The order of the tests matters: a marker that is both a from-code and a to-code counts as a base
// form. In a glossary the call also moves rs.current, so rs.decls[rs.current] is the mapping of
// the annotation just recognised.
Kind classify() {
    if (rs.marker.empty()) return Kind::end;
    // In a plain dictionary the markers of the SFL file are fields like any.
    if (!rs.plain && rs.marker == SFL_MPPG) return Kind::declaration;
    if (!rs.plain && rs.marker == SFL_AUTO) return Kind::automatic;
    if (rs.current < rs.decls.size() && rs.marker == rs.decls[rs.current].from) return Kind::base;
    // A dump knows only the current mapping's annotation marker. The marker of another mapping is
    // a stray field until that mapping's declaration comes by.
    if (rs.type == SFL_DUMP) {
        if (rs.current < rs.decls.size() && rs.marker == rs.decls[rs.current].to)
            return Kind::annotation;
    } else {
        for (std::size_t i = 0; i < rs.decls.size(); ++i)
            if (rs.marker == rs.decls[i].to) {
                rs.current = i;
                return Kind::annotation;
            }
    }
    if (!rs.plain && rs.marker == SFL_SET) return Kind::set_definition;
    return Kind::other;
}

// Why a value can never be stored in an EKL file, or empty.  A string there
// ends at its first NUL, so a value holding one would be stored cut short.
std::string unstorable(std::string_view value) {
    if (value.find('\0') != std::string_view::npos) return "a NUL character";
    if (value.size() > BG_STRING_MAX)
        return ERformat("more than %d characters", static_cast<int>(BG_STRING_MAX));
    return {};
}

// Adds one value to a member or annotation list: one escape backslash
// dropped, empty values, values already there and values that do not fit left
// out.  A value that can never be stored is refused, with a warning on its
// line unless quiet (the first pass, which reads the field again later),
// and so is the entry it belongs to.
void add_value(const std::string& raw, BL* list, bool quiet) {
    // The value is the end of the raw one, so it ends with the raw one's NUL
    // and needs no copy of its own.
    const std::size_t escape = raw.size() >= 2 && raw[0] == '\\' && SFLescapable(raw[1]) ? 1 : 0;
    // Only the first backslash goes, and only before an escapable character; a lone backslash is
    // kept, since the raw value must have two characters.
    const std::string_view value = std::string_view(raw).substr(escape);
    if (const std::string why = unstorable(value); !why.empty()) {
        if (!quiet) SFerror(ER_WARNING, rs.slot, ERformat("Value with %s refused", why.c_str()), 1);
        // The first pass may set this too. That does no harm, because RSbase clears it when it
        // starts a new base form.
        rs.refused = true;
        return;
    }
    // value.data() serves as a C string here. That holds because the view runs to the end of raw
    // and unstorable has already turned away values with a NUL inside.
    if (value.empty() || BLfind(value.data(), list)) return;
    BLadd(value.data(), list);
}

// The values of the current field: each value of an atomic field, or the
// pieces of the single value of a separator-joined one.
void add_field_values(BL* list, bool quiet = false) {
    if (rs.atomic) {
        for (std::size_t k = 0; k < rs.count; ++k) add_value(rs.values[k], list, quiet);
    } else {
        for (const std::string& piece : SFLsplit(first_value(), rs.separator))
            add_value(piece, list, quiet);
    }
}

int find_set(const std::string& name) {
    for (std::size_t i = 0; i < rs.sets.size(); ++i)
        if (rs.sets[i].name == name) return static_cast<int>(i);
    return -1;
}

// Callers try find_set first, which keeps names unique. The push may move the table, so a
// reference into rs.sets taken before this call must not be used after it.
int add_set(const std::string& name, Members state) {
    if (rs.sets.size() >= static_cast<std::size_t>(SFL_MAX_SETS)) fatal("Too many sets", 0);
    rs.sets.push_back(RangeSet{name, state, nullptr});
    return static_cast<int>(rs.sets.size()) - 1;
}

// A separator-joined list wrapped over lines must not gain a space after the
// separator at each line break.
void join_lists() {
    if (rs.atomic == 0 && rs.separator != ' ') SFjoin_after(rs.slot, rs.separator);
}

// Takes the header fields in any order and leaves the first \mppg field loaded for
// read_declarations. A repeated field replaces the earlier setting.
void read_header() {
    while (rs.marker == SFL_ID) next_field();
    while (rs.marker == SFL_TYPE || rs.marker == SFL_ATMC || rs.marker == SFL_SEPR) {
        const std::string& v = first_value();
        if (rs.marker == SFL_TYPE) {
            int t = SFLtype_of(v);
            // A value that is not recognised leaves the earlier setting alone; if there was none,
            // the check after the loop ends the run.
            if (t != SFL_UNSET) rs.type = t;
        } else if (rs.marker == SFL_ATMC) {
            int a = SFLatomic_of(v);
            if (a != SFL_UNSET) rs.atomic = a;
        } else {
            rs.separator = SFLsepr_of(v);
        }
        next_field();
    }
    // A separator is required only when values are joined; an atomic file may do without.
    if (rs.type == SFL_UNSET || rs.atomic == SFL_UNSET || (!rs.atomic && rs.separator == 0))
        fatal("Bad file header", 0);
    join_lists();
    if (rs.marker != SFL_MPPG) fatal("Expected \\mppg field missing", 1);
}

void declare() {
    if (rs.decls.size() >= static_cast<std::size_t>(SFL_MAX_MAPPINGS)) fatal("Too many mappings", 0);
    SFLdecl d;
    std::vector<std::string> set_names;
    // Names end at a NUL in an EKL file: one there would name another mapping.
    if (first_value().find('\0') != std::string::npos || !SFLparse_mppg(first_value(), d, &set_names))
        fatal("Malformed \\mppg field", 1);
    Declaration decl;
    decl.name = d.name;
    for (const std::string& s : set_names) {
        int i = find_set(s);
        // In a dump a \set field must still define the set. A glossary has no such definitions, as
        // its members are gathered from the annotations, so there the set starts as none.
        if (i < 0) i = add_set(s, rs.type == SFL_DUMP ? Members::undefined : Members::none);
        decl.set = i;
    }
    if (!SFcode_ok(d.from) || !SFcode_ok(d.to)) fatal("Malformed \\mppg field", 1);
    decl.from = d.from;
    decl.to = d.to;
    for (const Declaration& earlier : rs.decls) {
        // A later test overwrites the message of an earlier one, so a mapping that repeats both a
        // to-code and a name is reported as redefined.
        std::string problem;
        // A glossary's mappings share one from-code, since a record has a single base form, and
        // have different to-codes, since the marker alone tells classify the mapping. A dump may
        // repeat codes because its declaration fields select the mapping.
        if (rs.type == SFL_GLOSSARY && decl.from != earlier.from)
            problem = ERformat("Bad from-code (%s)", decl.from.c_str());
        if (rs.type == SFL_GLOSSARY && decl.to == earlier.to)
            problem = ERformat("Error: Non-unique annotation field code (%s)", decl.to.c_str());
        if (decl.name == earlier.name)
            problem = ERformat("Mapping (%s) redefined", decl.name.c_str());
        if (!problem.empty()) fatal(problem, 1);
    }
    rs.decls.push_back(decl);
}

// A glossary's declarations stand together at the top. In a dump each stands before its own
// entries, so the whole file up to the first \set field is read and the entries are passed over.
void read_declarations() {
    if (rs.type == SFL_GLOSSARY) {
        while (rs.marker == SFL_MPPG) {
            declare();
            next_field();
        }
        return;
    }
    while (!rs.marker.empty() && rs.marker != SFL_SET) {
        if (rs.marker == SFL_MPPG) declare();
        next_field();
    }
}

void read_dump_sets() {
    if (rs.atomic) SFrepeat(rs.slot, SFL_MMBR, 1);
    // Index of the set whose \mmbr field may come next, or -1. Only a named \set field sets it,
    // and a \mmbr field uses it up.
    int pending = -1;
    bool pending_empty = false;  // a "set" field without a name
    for (; !rs.marker.empty(); next_field()) {
        if (rs.marker == SFL_SET) {
            const std::string& name = first_value();
            if (name.find('\0') != std::string::npos) fatal("Missing or malformed \\set field", 1);
            pending = -1;
            pending_empty = name.empty();
            // A \set field without a name is let through, but a \mmbr field after it is fatal.
            if (pending_empty) continue;
            int i = find_set(name);
            if (i < 0) i = add_set(name, Members::none);
            // Only a set that already has its list counts as redefined; one seen without members
            // may be named again.
            if (rs.sets[i].state == Members::listed) fatal("Set redefined", 1);
            rs.sets[i].state = Members::none;
            pending = i;
        } else if (rs.marker == SFL_MMBR) {
            if (pending < 0 || pending_empty) fatal("Missing or malformed \\set field", 1);
            RangeSet& set = rs.sets[pending];
            set.members = BLnew(SFL_MEMBERS_SIZE);
            set.state = Members::listed;
            add_field_values(set.members);
            pending = -1;
        } else if (rs.marker == SFL_MPPG) {
            fatal("Unexpected \\mppg field", 1);
        } else {
            fatal(ERformat("Extraneous \\%s field", rs.marker.c_str()), 1);
        }
    }
    for (std::size_t i = 0; i < rs.sets.size(); ++i)
        if (rs.sets[i].state == Members::undefined) {
            // Flushed at once, because the fatal error that follows ends the program.
            std::printf("check fails on setno=%d\n", static_cast<int>(i));
            std::fflush(stdout);
            fatal(ERformat("Undefined set (%s) in", rs.sets[i].name.c_str()), 0);
        }
    if (rs.atomic) SFrepeat(rs.slot, SFL_MMBR, 0);
}

// A dump needs nothing here: change_mapping switches the repeat setting as each mapping comes up.
void repeat_to_codes() {
    if (rs.type == SFL_GLOSSARY && rs.atomic)
        for (const Declaration& d : rs.decls) SFrepeat(rs.slot, d.to, 1);
}

void read_glossary_sets() {
    repeat_to_codes();
    bool any = false;
    for (const Declaration& d : rs.decls) any = any || d.set >= 0;
    // Without range sets there is nothing to gather, so the pass over the entries is saved. A
    // misplaced \mppg field is then caught by RSbase instead.
    if (!any) return;
    for (; !rs.marker.empty(); next_field()) {
        Kind k = classify();
        if (k == Kind::declaration) fatal("Badly placed \\mppg field", 1);
        if (k != Kind::annotation) continue;
        int s = rs.decls[rs.current].set;
        if (s < 0) continue;
        RangeSet& set = rs.sets[s];
        if (!set.members) {
            set.members = BLnew(SFL_MEMBERS_SIZE);
            set.state = Members::listed;
        }
        add_field_values(set.members, true);
    }
}

// Starts the second pass. The joining and repeat settings were made on the old slot, so they are
// made again on the new one before the first field is read.
void reopen() {
    rs.count = 0;
    SFclose(rs.slot);
    rs.slot = open_file();
    join_lists();
    repeat_to_codes();
    rs.marker.clear();
    next_field();
    rs.current = 0;
    rs.base.clear();
    // A plain dictionary has no header, so its first field already belongs to the entries.
    if (rs.plain) return;
    while (!rs.marker.empty() && rs.marker != SFL_MPPG) next_field();
    // A glossary's declarations are skipped as a block. In a dump the first one stays loaded, so
    // that RSbase passes it to change_mapping and selects the mapping.
    if (rs.type == SFL_GLOSSARY)
        while (rs.marker == SFL_MPPG) next_field();
    rs.current = 0;
    rs.base.clear();
}

Declaration& declared(const std::string& mapping, const char* routine, int code) {
    for (Declaration& d : rs.decls)
        if (d.name == mapping) return d;
    ERfatal(ER_INTERNAL, code, routine);
}

BL* name_list(const std::vector<std::string>& names) {
    if (names.empty()) return nullptr;
    // Room for each name with its terminator and one byte more: "ab" and "c" need 1 + 3 + 2 = 6.
    unsigned size = 1;
    for (const std::string& n : names) size += static_cast<unsigned>(n.size()) + 1;
    BL* list = BLnew(size);
    for (const std::string& n : names) BLadd(n.c_str(), list);
    return list;
}

// The second word of a declaration names its mapping.
std::string declared_name(const std::string& value) {
    // For "a bb c" the index goes from 0 to the blank at 1 and on to 2, and the word ends at 4,
    // which gives "bb". A value with fewer than two words gives an empty name.
    std::size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos) return {};
    i = value.find(' ', i);
    if (i == std::string::npos) return {};
    i = value.find_first_not_of(' ', i);
    if (i == std::string::npos) return {};
    std::size_t end = value.find(' ', i);
    return value.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

void change_mapping() {
    std::string name = declared_name(first_value());
    for (std::size_t i = 0; i < rs.decls.size(); ++i)
        if (rs.decls[i].name == name) {
            if (rs.atomic) {
                // Off for the old marker first, then on for the new one. If both mappings use the
                // same marker, the other order would leave it off.
                SFrepeat(rs.slot, rs.decls[rs.current].to, 0);
                SFrepeat(rs.slot, rs.decls[i].to, 1);
            }
            rs.current = i;
            break;
        }
    rs.base.clear();
}

// Skips the annotation fields of a refused entry.
void skip_entry() {
    // With no base form open, nothing left of the entry can be attached to it. The loop stops at
    // the first field of another kind and leaves it loaded for RSbase.
    rs.base.clear();
    next_field();
    for (Kind k = classify(); k == Kind::annotation || k == Kind::automatic; k = classify())
        next_field();
}

}  // namespace

void RSread(const std::string& name) {
    RSclose();
    rs.file = name;
    rs.slot = open_file();
    next_field();
    read_header();
    read_declarations();
    if (rs.type == SFL_DUMP)
        read_dump_sets();
    else
        read_glossary_sets();
    reopen();
}

int RSplain(const std::string& name) {
    RSclose();
    rs.file = name;
    rs.plain = true;  // for the "\_" lines before the first field
    rs.slot = open_file();
    std::string marker;
    while (SFnext_marker(rs.slot, marker) && marker == SFL_ID) SFskip(rs.slot);
    // A file without any marker counts as SFL, so that RSread reports its bad header.
    const bool sfl = marker.empty() || marker == SFL_TYPE || marker == SFL_ATMC ||
                     marker == SFL_SEPR || marker == SFL_MPPG;
    RSclose();
    return sfl ? 0 : 1;
}

void RSread_plain(const std::string& name, const std::string& from,
                  const std::vector<RSdeclaration>& decls) {
    RSclose();
    rs.file = name;
    // Must be set before open_file, which looks at it to decide on the "\_" lines.
    rs.plain = true;
    rs.description = "dictionary file";
    rs.type = SFL_GLOSSARY;
    rs.atomic = 1;
    for (const RSdeclaration& d : decls) {
        if (rs.decls.size() >= static_cast<std::size_t>(SFL_MAX_MAPPINGS))
            ERfatal(ER_FATAL, 2, "Too many mappings in SFL file");
        Declaration decl;
        decl.name = d.name;
        decl.from = from;
        decl.to = d.to;
        if (!d.set.empty()) {
            // Mappings that name the same set share one entry, and so one member list.
            decl.set = find_set(d.set);
            if (decl.set < 0) decl.set = add_set(d.set, Members::none);
        }
        rs.decls.push_back(decl);
    }
    rs.slot = open_file();
    next_field();
    read_glossary_sets();
    reopen();
}

const std::vector<std::pair<std::string, long>>& RS_unread() { return rs.unread; }

BL* RS_mapnames() {
    std::vector<std::string> names;
    for (const Declaration& d : rs.decls) names.push_back(d.name);
    return name_list(names);
}

BL* RS_setnames() {
    std::vector<std::string> names;
    for (const RangeSet& s : rs.sets) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == s.name;
        if (!seen) names.push_back(s.name);
    }
    return name_list(names);
}

void RSnumber(const std::string& mapping, int number) {
    declared(mapping, "RSnumber", 2601).number = number;
}

const char* RS_set(const std::string& mapping) {
    const Declaration& d = declared(mapping, "RS_set", 2602);
    // The pointer is into the set table: RS_freesets empties the name and RSclose ends its life.
    return d.set < 0 ? nullptr : rs.sets[d.set].name.c_str();
}

void RS_codes(const std::string& mapping, std::string& from, std::string& to) {
    const Declaration& d = declared(mapping, "RS_codes", 2602);
    from = d.from;
    to = d.to;
}

BL* RS_members(const std::string& set) {
    int i = find_set(set);
    if (i < 0) {
        ERfatal(ER_INTERNAL, 2603, "RS_members");
    }
    BL* members = rs.sets[i].members;
    // A set whose list stayed empty, say because its values were all refused, looks the same to
    // the caller as one without a list.
    return members && members->count > 0 ? members : nullptr;
}

char* RSbase(char* buffer) {
    for (;;) {
        switch (classify()) {
        case Kind::end:
            return nullptr;
        case Kind::declaration:
            if (rs.type == SFL_GLOSSARY) fatal("Badly placed \\mppg field", 1);
            change_mapping();
            next_field();
            break;
        case Kind::annotation:
            // The caller left annotation fields of this entry unread, so the same base form is
            // handed out again. The field stays loaded for RSannot, and the refused mark is kept
            // because the entry is the same.
            if (rs.type == SFL_GLOSSARY && !rs.base.empty()) {
                std::memcpy(buffer, rs.base.c_str(), rs.base.size() + 1);
                return buffer;
            }
            if (rs.plain)
                count_unread();
            else
                warn_extraneous();
            next_field();
            break;
        case Kind::base: {
            std::string base = SFLunescape(first_value());
            if (first_value().empty()) {
                warn_extraneous();
                // A record without its headword: its fields belong to no
                // other record.
                if (rs.plain) rs.base.clear();
                next_field();
                break;
            }
            // Measured after unescaping, so an escape character that is dropped does not count
            // towards the limit.
            if (base.size() > SFL_BASE_MAX) {
                SFerror(ER_WARNING, rs.slot,
                        ERformat("Base form longer than %d characters skipped",
                                 static_cast<int>(SFL_BASE_MAX)),
                        1);
                skip_entry();
                break;
            }
            if (base.find('\0') != std::string::npos) {
                SFerror(ER_WARNING, rs.slot, "Base form with a NUL character skipped", 1);
                skip_entry();
                break;
            }
            rs.base = base;
            rs.refused = false;
            std::memcpy(buffer, base.c_str(), base.size() + 1);
            // Moves on to the field after the base form, which is where RSannot expects to start.
            next_field();
            return buffer;
        }
        // The first \set field ends the entries. In a dump only set definitions may follow it, as
        // read_dump_sets has checked.
        case Kind::set_definition:
            next_field();
            return nullptr;
        case Kind::automatic:
        case Kind::other:
            if (rs.plain)
                count_unread();
            else
                warn_extraneous();
            next_field();
            break;
        }
    }
}

// A field that ends the entry is not consumed: it stays loaded for the next RSbase. Stray fields
// in between are passed over without ending the entry.
int RSannot(BL* list, int& automatic, int& number) {
    for (;;) {
        switch (classify()) {
        case Kind::end:
        case Kind::base:
        case Kind::declaration:
        case Kind::set_definition:
            return 0;
        case Kind::annotation:
            add_field_values(list);
            number = rs.decls[rs.current].number;
            next_field();
            automatic = 0;
            // The automatic mark counts only directly after its annotation field; anywhere else it
            // is treated as a stray field.
            if (!rs.plain && rs.marker == SFL_AUTO) {
                automatic = 1;
                next_field();
            }
            return 1;
        case Kind::automatic:
        case Kind::other:
            if (rs.plain)
                count_unread();
            else
                warn_extraneous();
            next_field();
            break;
        }
    }
}

int RSrefused() { return rs.refused ? 1 : 0; }

// The entries themselves stay in the table, so the set indexes held by the declarations remain in
// range.
void RS_freesets() {
    for (RangeSet& s : rs.sets) {
        if (s.members) BLdel(s.members);
        s.members = nullptr;
        s.name.clear();
        s.state = Members::none;
    }
}

void RSclose() {
    if (rs.slot >= 0) {
        rs.count = 0;
        SFclose(rs.slot);
    }
    // Must come before the assignment below, which would drop the list pointers without freeing
    // them.
    RS_freesets();
    rs = Reader{};
}
