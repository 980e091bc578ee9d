// dromin: adds the contents of an SFL file to EKL files, as "convert.ctl"
// says which mapping goes to which file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/string_list.hpp"
#include "common/strings.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "programs/dromin/new_file_size.hpp"
#include "programs/dromin/sfl_reader.hpp"
#include "programs/sfl/sfl_format.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr const char* USAGE = "Usage: dromin [-f control-file] [-r | -s] [sfl-file]";
constexpr int MAX_MAPPINGS = 22;
constexpr int MAX_SETS = 16;
constexpr int MAX_TARGETS = 3;
constexpr unsigned WORK_LIST = 4000;
constexpr unsigned BASES_LIST = 12000;
constexpr std::uint32_t MIN_SIZE = 10240;
constexpr std::uint32_t MAX_SIZE = 1024u * 1024u;

// Control-file warning and error numbers.
constexpr int CF_BAD_KEYWORD = 3;
constexpr int CF_MALFORMED = 4;
constexpr int CF_FROM_TO = 8;
constexpr int CF_TOO_MANY_FILES = 9;
constexpr int CF_TOO_MANY_TARGETS = 10;
constexpr int CF_TWICE = 11;

struct Target {
    int file = -1;          // EKL handle
    int mapping = 0;        // mapping number in that file
    bool checked = false;   // its values are checked against the mapping's set
    BL* allowed = nullptr;  // the set's members there
};

struct Mapping {
    std::string name;
    int set = -1;  // index into the set table
    std::vector<Target> targets;
};

struct SetEntry {
    std::string name;
    std::vector<std::pair<int, int>> files;  // EKL handle, number of its "Sets"
};

struct EklFile {
    std::string name;
    int handle = -1;
};

struct State {
    bool replace = false;
    bool synchronise = false;
    std::string sfl_name;
    std::string control_name;
    bool control_given = false;
    std::vector<EklFile> files;
    std::vector<Mapping> mappings;
    std::vector<SetEntry> sets;
    BL* work = nullptr;
    BL* stored = nullptr;
    std::string marked;  // a value outside its range set, with "***"
    bool plain = false;  // the input is a plain dictionary
    std::vector<std::string> imported_markers;  // its fields that are imported
    long fields_stored = 0;
    // -s: every value the SFL file gives each (file, mapping, base form),
    // gathered over all entries of that base form; what a record holds
    // beyond them is removed once the whole file is read.
    std::map<std::tuple<int, int, std::string>, std::set<std::string>> given;
    // Exit clean-up: the next EKL file to close, then the reader.
    int cleanup_stage = 0;
    std::size_t next_close = 0;
};

State st;

void cleanup() {
    if (st.cleanup_stage == 0) {
        while (st.next_close < st.files.size()) BGclose(st.files[st.next_close++].handle);
        st.cleanup_stage = 1;
    }
    if (st.cleanup_stage == 1) {
        st.cleanup_stage = 2;
        RSclose();
    }
}

std::vector<std::string> strings_of(BL* list) {
    std::vector<std::string> out;
    if (!list) return out;
    BLrewind(list);
    for (const char* s = BLstr(list); s; s = BLstr(list)) out.emplace_back(s);
    return out;
}

void parse_command_line(int argc, char** argv) {
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (have_file) ERfatal(ER_FATAL, 1, USAGE);
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                switch (arg[k]) {
                case 'f': case 'F':
                    if (i + 1 >= argc) ERfatal(ER_FATAL, 1, USAGE);
                    st.control_name = argv[++i];
                    st.control_given = true;
                    break;
                case 'r': case 'R': st.replace = true; break;
                case 's': case 'S': st.synchronise = true; break;
                default: ERfatal(ER_FATAL, 1, USAGE);
                }
            }
        } else if (arg == "-") {
            ERfatal(ER_FATAL, 1, USAGE);
        } else {
            st.sfl_name = arg;
            have_file = true;
        }
    }
    if (st.replace && st.synchronise) ERfatal(ER_FATAL, 1, USAGE);
}

// --- EKL files -----------------------------------------------------------

int file_index(int handle) {
    for (std::size_t i = 0; i < st.files.size(); ++i)
        if (st.files[i].handle == handle) return static_cast<int>(i);
    return -1;
}

// What the SFL file holds decides: a file made from its size alone could
// fill up before the end of an import of long annotations.
std::uint32_t new_file_size() {
    std::uint32_t size = SZfor_import(st.sfl_name, st.plain ? &st.imported_markers : nullptr) + 5120;
    if (st.files.size() > 1) size -= 3072;
    if (size < MIN_SIZE) size = MIN_SIZE;
    if (size > MAX_SIZE) size = MAX_SIZE;
    return size;
}

// Opens (or, on the user's word, creates) an EKL file; -1 when the line that
// names it is to be skipped.
int open_ekl(std::string name) {
    FHdefext(name, ".ekl");
    bool known = false;
    for (const EklFile& f : st.files) known = known || f.name == name;
    if (!known) {
        if (st.files.size() >= 8) {
            CFerror(CF_TOO_MANY_FILES, "Too many EKL files");
            return -1;
        }
        if (FHaccess(name, "e")) {
            FHcheck(name, "r+", 0);
        } else {
            if (!PRyesno(ERformat("Can't find %s (lexical database file). Create it?",
                                  name.c_str()),
                         1))
                ERfatal(ER_FATAL, 1, "");
            // The new file takes its name only with the whole import in it
            // (BGcomplete at the end); one that another program made
            // meanwhile is imported into like any other.
            if (BGclaim(name)) {
                std::uint32_t size = new_file_size();
                FHcheck(name, "w+", size);
                BGcreate(name, size);
                int h = BGopen(name, "w+");
                st.files.push_back(EklFile{name, h});
                BGcreat_m(h, BG_SETS_MAPPING);
                return h;
            }
            FHcheck(name, "r+", 0);
        }
    }
    int h = BGopen(name, "w+");
    if (file_index(h) < 0) st.files.push_back(EklFile{name, h});
    return h;
}

int sets_mapping(int handle) {
    int m = BGmapnum(handle, BG_SETS_MAPPING);
    return m ? m : BGcreat_m(handle, BG_SETS_MAPPING);
}

// Registers range set `s` with a file; false when the set has its three
// files already.
bool register_set(int s, int handle) {
    SetEntry& set = st.sets[s];
    for (const auto& f : set.files)
        if (f.first == handle) return true;
    if (set.files.size() >= MAX_TARGETS) {
        CFerror(CF_TOO_MANY_TARGETS, "Too many EKL files");
        return false;
    }
    set.files.emplace_back(handle, sets_mapping(handle));
    return true;
}

int set_index(const std::string& name) {
    for (std::size_t i = 0; i < st.sets.size(); ++i)
        if (st.sets[i].name == name) return static_cast<int>(i);
    return -1;
}

Mapping* find_mapping(const std::string& name) {
    for (Mapping& m : st.mappings)
        if (m.name == name) return &m;
    return nullptr;
}

// A mapping without field codes of its own takes those of its declaration,
// so that an export writes the markers the user's SFL file had.
void keep_field_codes(int h, int m, const std::string& name) {
    std::string from, to;
    RS_codes(name, from, to);
    if (!BGexists(h, m, BG_FROM_BASE)) BGadd_pair(h, m, BG_FROM_BASE, from, 0, 0);
    if (!BGexists(h, m, BG_TO_BASE)) BGadd_pair(h, m, BG_TO_BASE, to, 0, 0);
}

// --- convert.ctl ---------------------------------------------------------

void mapping_line(const std::string& name, const std::string& file) {
    Mapping* mapping = find_mapping(name);
    if (!mapping) {
        ERreport(ER_WARNING, 5, ERformat("Warning: Mapping (%s) is not defined in %s file.",
                                         name.c_str(), st.sfl_name.c_str()));
        return;
    }
    int h = open_ekl(file);
    if (h < 0) return;
    for (const Target& t : mapping->targets)
        if (t.file == h) {
            CFwarn(CF_TWICE, ERformat("Mapping (%s) specified twice", name.c_str()));
            return;
        }
    if (mapping->targets.size() >= MAX_TARGETS) {
        CFerror(CF_TOO_MANY_TARGETS, "Too many EKL files");
        return;
    }
    const char* set_name = RS_set(name);
    std::string set = set_name ? set_name : "";
    int m = BGmapnum(h, name);
    if (m == 0) {
        m = BGcreat_m(h, name);
        if (!set.empty()) BGadd_pair(h, m, BG_SETS_BASE, set, 0, 0);
    }
    keep_field_codes(h, m, name);
    Target target;
    target.file = h;
    target.mapping = m;
    if (!set.empty()) {
        int s = set_index(set);
        ERassert("avail_sets", s >= 0);
        if (register_set(s, h)) {
            mapping->set = s;
            target.checked = true;
        }
    }
    mapping->targets.push_back(target);

    // The range set recorded in the file must be the one the SFL file gives,
    // unless -r allows it to change.
    if (!target.checked) return;
    std::string recorded = BGfirst_annotation(h, m, BG_SETS_BASE);
    if (recorded == set) return;
    if (!st.replace)
        ERfatal(ER_FATAL, 6, ERformat("Cannot change %s's set from %s to %s", name.c_str(),
                                      recorded.empty() ? "(None)" : recorded.c_str(), set.c_str()));
    if (!recorded.empty()) {
        BGdel_pair(h, m, BG_SETS_BASE, recorded);
        BGadd_pair(h, m, BG_SETS_BASE, set, 0, 1);
    } else {
        BGadd_pair(h, m, BG_SETS_BASE, set, 0, 0);
    }
}

void sets_line(const std::string& file) {
    if (st.sets.empty())
        ERreport(ER_WARNING, 5, ERformat("Warning: No sets are defined in %s file.",
                                         st.sfl_name.c_str()));
    int h = open_ekl(file);
    if (h < 0) return;
    for (std::size_t s = 0; s < st.sets.size(); ++s) register_set(static_cast<int>(s), h);
}

// The next keyword of a "\convert" value and the word after it, p moved
// past both; false at the end of the value (or a keyword without a word).
bool next_pair(const char*& p, std::string& keyword, std::string& word) {
    std::optional<std::string> k = CF_ptr_hd(p, 0x10);
    if (!k) return false;
    p = CFtail(p);
    std::optional<std::string> w = CF_ptr_hd(p, 0x10);
    if (!w) return false;
    p = CFtail(p);
    keyword = std::move(*k);
    word = std::move(*w);
    return true;
}

void convert_line(const char* value) {
    std::string name, file;
    bool have_name = false, have_file = false;
    const char* p = value;
    std::string keyword, word;
    while (!(have_name && have_file) && next_pair(p, keyword, word)) {
        switch (SFLconvert_keyword(keyword)) {
        case SFL_KEY_MAPPING: name = word; have_name = true; break;
        case SFL_KEY_FILE: file = word; have_file = true; break;
        case SFL_KEY_FROM_TO:
            CFwarn(CF_FROM_TO, "Unnecessary \"from\" or \"to\" parameter ignored");
            break;
        case SFL_KEY_OTHER:
            CFerror(CF_BAD_KEYWORD, ERformat("Unrecognized keyword \"%s\"", keyword.c_str()));
            break;
        }
    }
    if (!have_name || !have_file) {
        CFerror(CF_MALFORMED, "Malformed \\convert field");
        return;
    }
    FHdefext(file, ".ekl");
    if (name == SFL_SETS_LINE)
        sets_line(file);
    else
        mapping_line(name, file);
}

// --- a plain dictionary's convert.ctl --------------------------------------
//
// Its "\convert" lines also give the fields: "from" the marker that starts a
// record, "to" the marker of the mapping's values and "set" its range set.
// Every pair of the line is read, wherever it stands.

struct PlainLine {
    std::string name;
    std::string file;
};

std::vector<PlainLine> plain_lines;
std::string plain_from;
std::vector<RSdeclaration> plain_decls;

bool plain_code(std::string& code) {
    if (SFcode_ok(code)) {
        code.resize(std::min(code.size(), SF_MARKER_SIZE));
        return true;
    }
    CFerror(CF_MALFORMED, "Malformed \\convert field");
    return false;
}

void plain_declare(const std::string& name, std::string from, std::string to,
                   const std::string& set) {
    if (!from.empty() && plain_code(from)) {
        if (plain_from.empty())
            plain_from = from;
        else if (from != plain_from)
            CFerror(CF_MALFORMED, ERformat("Bad from-code (%s)", from.c_str()));
    }
    if (to.empty() || !plain_code(to)) return;
    for (const RSdeclaration& d : plain_decls) {
        if (d.name == name) {
            if (d.to != to || d.set != set)
                CFerror(CF_MALFORMED, ERformat("Mapping (%s) redefined", name.c_str()));
            return;
        }
        if (d.to == to) {
            CFerror(CF_MALFORMED,
                    ERformat("Error: Non-unique annotation field code (%s)", to.c_str()));
            return;
        }
    }
    plain_decls.push_back(RSdeclaration{name, to, set});
}

void plain_convert_line(const char* value) {
    std::string name, file, from, to, set;
    const char* p = value;
    std::string keyword, word;
    while (next_pair(p, keyword, word)) {
        switch (SFLconvert_keyword(keyword)) {
        case SFL_KEY_MAPPING: name = word; break;
        case SFL_KEY_FILE: file = word; break;
        case SFL_KEY_FROM_TO: (SFLkeyword(keyword) == "FROM" ? from : to) = word; break;
        case SFL_KEY_OTHER:
            if (SFLkeyword(keyword) == "SET") {
                set = word;
                break;
            }
            CFerror(CF_BAD_KEYWORD, ERformat("Unrecognized keyword \"%s\"", keyword.c_str()));
            break;
        }
    }
    if (name.empty() || file.empty()) {
        CFerror(CF_MALFORMED, "Malformed \\convert field");
        return;
    }
    FHdefext(file, ".ekl");
    if (name != SFL_SETS_LINE) plain_declare(name, from, to, set);
    plain_lines.push_back(PlainLine{name, file});
}

// The control file's name as the command line gives it, or the default.
std::string control_file_path() {
    std::string name = st.control_given ? st.control_name : SFL_CONTROL_FILE;
    if (st.control_given) FHdefext(name, ".ctl");
    return name;
}

// Whether a "\convert" value names a field ("from" or "to"); nothing is
// reported, as the control file may be one for an SFL file.
bool names_fields(const char* value) {
    for (const char* p = value;;) {
        std::optional<std::string> keyword = CF_ptr_hd(p, 0x10);
        if (!keyword) return false;
        if (SFLconvert_keyword(*keyword) == SFL_KEY_FROM_TO) return true;
        p = CFtail(p);
    }
}

// The control file of a plain dictionary is read before the dictionary, as
// it declares what the dictionary is read for; its lines are then taken
// like those for an SFL file (apply_plain_lines) and it is unloaded there.
// False, with the control file left as it is, when there is none or it names
// no field: the file is then read as an SFL file, whose header it lacks.
bool read_plain_control_file() {
    const std::string name = control_file_path();
    bool declares = false;
    if (FHaccess(name, "r")) {
        CFload(name, "control file");
        const TextNode* lines = CF_list_extr(SFL_CONVERT, SFL_CONVERT_TYPE, 0);
        for (const TextNode* n = lines; n && !declares; n = n->next)
            declares = names_fields(n->value.c_str());
        if (declares)
            for (const TextNode* n = lines; n; n = n->next) plain_convert_line(n->value.c_str());
    }
    if (!declares) {
        ERreport(ER_NOTICE, 1,
                 ERformat("%s has no SFL header: to import it as a plain dictionary, name "
                          "its fields on the \\convert lines of %s (as in from lx to ge).",
                          st.sfl_name.c_str(), name.c_str()));
        return false;
    }
    if (plain_from.empty()) {
        CFerror(CF_MALFORMED, "Malformed \\convert field - no \"from\" marker");
        plain_from = "lx";  // not used: the control file's errors end the program
    }
    for (const RSdeclaration& d : plain_decls)
        if (d.to == plain_from)
            CFerror(CF_MALFORMED,
                    ERformat("Error: Non-unique annotation field code (%s)", d.to.c_str()));
    return true;
}

void apply_plain_lines() {
    for (const PlainLine& line : plain_lines) {
        if (line.name == SFL_SETS_LINE)
            sets_line(line.file);
        else
            mapping_line(line.name, line.file);
    }
    CFunload();
}

void read_control_file() {
    std::string name = control_file_path();
    if (!FHaccess(name, "r")) PRfilename(name, "control file", ".ctl", "r");
    CFload(name, "control file");
    const TextNode* lines = CF_list_extr(SFL_CONVERT, SFL_CONVERT_TYPE, 0);
    for (const TextNode* n = lines; n; n = n->next) convert_line(n->value.c_str());
    CFunload();
}

// --- importing -----------------------------------------------------------

void store_members() {
    for (SetEntry& set : st.sets) {
        BL* members = RS_members(set.name);
        if (!members) continue;
        std::vector<std::string> wanted = strings_of(members);
        for (const auto& [h, sets] : set.files) {
            BLrenew(st.stored);
            BGglosses(st.stored, h, sets, set.name, 1);
            for (const std::string& v : wanted)
                if (!BLfind(v.c_str(), st.stored)) BGadd_pair(h, sets, set.name, v, 0, 1);
        }
    }
}

// -r: every record of the mappings goes, except the reserved records that
// name the mapping's range set and field codes.
void empty_targets() {
    BL* bases = BLnew(BASES_LIST);
    for (Mapping& mapping : st.mappings)
        for (Target& t : mapping.targets) {
            BLrenew(bases);
            BGbases(nullptr, t.file, t.mapping, 1);
            while (BGbases(bases, t.file, t.mapping, 1)) {
                for (const std::string& b : strings_of(bases))
                    if (!BGreserved(b)) BGdel_base(t.file, t.mapping, b);
                BLrenew(bases);
            }
        }
    BLdel(bases);
}

void load_allowed_values() {
    for (Mapping& mapping : st.mappings) {
        if (mapping.set < 0) continue;
        for (Target& t : mapping.targets) {
            if (!t.checked) continue;
            t.allowed = BLnew(WORK_LIST);
            BGglosses(t.allowed, t.file, BGmapnum(t.file, BG_SETS_MAPPING),
                      st.sets[mapping.set].name, 1);
        }
    }
}

void store_field(Mapping& mapping, Target& t, const std::string& base,
                 std::span<const std::string> values, int automatic) {
    std::set<std::string>* given =
        st.synchronise ? &st.given[{t.file, t.mapping, base}] : nullptr;
    BLrenew(st.stored);
    BGglosses(st.stored, t.file, t.mapping, base, 1);
    bool added = false;
    for (const std::string& value : values) {
        if (value.empty()) continue;
        if (BLfind(value.c_str(), st.stored)) {
            if (given) given->insert(value);
            continue;
        }
        const std::string* v = &value;
        if (t.allowed && !BLfind(value.c_str(), t.allowed)) {
            if (value.size() <= 123) {
                ERreport(ER_WARNING, 7, ERformat("Warning: %s is not in %s set", value.c_str(),
                                                 st.sets[mapping.set].name.c_str()));
                st.marked.assign(value).append("***");
                v = &st.marked;
                automatic = 0;
            }
        }
        if (given) given->insert(*v);
        // The value as given was looked for above; only a marked one is new here.
        if (v == &st.marked && BLfind(v->c_str(), st.stored)) continue;
        BGadd_pair(t.file, t.mapping, base, *v, automatic, 1);
        added = true;
    }
    if (st.synchronise && values.size() == 1 && !added)
        BGauto(t.file, t.mapping, base, automatic);
    // A terminal shows each mark as it comes (standard error is unbuffered
    // there); to a file or a pipe the marks go with the next message, which
    // is flushed, or at the end (main buffers standard error then).
    if (st.fields_stored++ % 24 == 1) std::fputc('+', stderr);
}

// -s, after the whole SFL file: a homonym's entries are often far apart, so
// nothing is removed before every entry of its base form has been read.
void remove_values_not_given() {
    for (const auto& [key, values] : st.given) {
        const auto& [file, mapping, base] = key;
        BLrenew(st.stored);
        BGglosses(st.stored, file, mapping, base, 1);
        for (const std::string& old : strings_of(st.stored))
            if (!values.count(old)) BGdel_pair(file, mapping, base, old);
    }
}

// The values of one annotation field, values[0] to values[count - 1]: the
// fields of an entry are read into the same ones each time, whose strings
// keep their room, so that reading allocates nothing once they have grown.
struct EntryField {
    std::vector<std::string> values;
    std::size_t count = 0;
    int automatic = 0;
    int number = -1;
};

void take_values(BL* list, EntryField& f) {
    f.count = 0;
    BLrewind(list);
    for (const char* s = BLstr(list); s; s = BLstr(list)) {
        if (f.count == f.values.size()) f.values.emplace_back();
        f.values[f.count++].assign(s);
    }
}

// Each entry is read whole before any of it is stored: an entry with a
// value that can never be stored is skipped, all of it.
void import_entries() {
    char buffer[RS_BASE_SIZE];
    std::vector<EntryField> fields;
    std::string base;
    while (RSbase(buffer)) {
        base.assign(buffer);
        int automatic = 0, number = -1;
        std::size_t used = 0;  // fields of this entry
        BLrenew(st.work);
        while (RSannot(st.work, automatic, number)) {
            if (used == fields.size()) fields.emplace_back();
            EntryField& f = fields[used++];
            take_values(st.work, f);
            f.automatic = automatic;
            f.number = number;
            BLrenew(st.work);
        }
        if (RSrefused()) continue;
        for (std::size_t i = 0; i < used; ++i) {
            const EntryField& f = fields[i];
            if (f.number < 0 || f.number >= static_cast<int>(st.mappings.size())) continue;
            Mapping& mapping = st.mappings[f.number];
            const std::span<const std::string> values(f.values.data(), f.count);
            for (Target& t : mapping.targets) store_field(mapping, t, base, values, f.automatic);
        }
    }
}

// One line for every field of a dictionary that went nowhere, however many.
void report_unread() {
    const auto& unread = RS_unread();
    if (unread.empty()) return;
    long total = 0;
    std::string markers;
    for (const auto& [marker, n] : unread) {
        total += n;
        markers += ERformat("%s\\%s %ld", markers.empty() ? "" : ", ", marker.c_str(), n);
    }
    // after the progress marks' line
    if (st.fields_stored > 1) std::fputc('\n', stderr);
    ERreport(ER_NOTICE, 1, ERformat("Fields not imported: %ld (%s)", total, markers.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    // Standard error to a file or a pipe is buffered, for the progress marks,
    // not a write each; whatever else goes there is flushed as it is written.
    if (!platform::error_output_is_terminal()) std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
    program_info(argc, argv,
                 {"dromin", "1.1", USAGE,
                  "Imports an SFL lexicon into the EKL files that a control file names.",
                  {{"-f control-file", "the control file (default convert.ctl)"},
                   {"-r", "empty the named mappings before importing"},
                   {"-s", "remove annotations the SFL file no longer gives"},
                   {"sfl-file", "the SFL file to import (default extension .sfl)"}}});
    ERset_cleanup(cleanup);
    // A field's values and a record's stored annotations are held whole,
    // however many: a part would store duplicates or, with -s, delete
    // annotations the field does give.
    st.work = BLnew_growing(WORK_LIST);
    st.stored = BLnew_growing(WORK_LIST);
    parse_command_line(argc, argv);

    ERreport(ER_NOTICE, 1, "");
    ERreport(ER_NOTICE, 1, "dromin... version 1.1");
    ERreport(ER_NOTICE, 1, "March 1988");
    TXinit();
    SFinit();
    BIinit();
    BGinit();

    if (st.sfl_name.empty())
        st.sfl_name = "xxxxx.sfl";
    else
        FHdefext(st.sfl_name, ".sfl");
    if (!FHaccess(st.sfl_name, "r")) PRfilename(st.sfl_name, "(input) SFL file", ".sfl", "r");
    // A file that does not begin as an SFL file does is a plain dictionary
    // when the control file names its fields.  Without them it is read as an
    // SFL file, and its header is reported missing, as ever.
    st.plain = RSplain(st.sfl_name) != 0 && read_plain_control_file();
    if (st.plain) {
        st.imported_markers.push_back(plain_from);
        for (const RSdeclaration& d : plain_decls) st.imported_markers.push_back(d.to);
        RSread_plain(st.sfl_name, plain_from, plain_decls);
    }
    else
        RSread(st.sfl_name);
    BL* names = RS_mapnames();
    for (const std::string& n : strings_of(names)) {
        if (st.mappings.size() >= MAX_MAPPINGS) ERfatal(ER_FATAL, 2, "Too many mappings in SFL file");
        st.mappings.push_back(Mapping{n, -1, {}});
    }
    if (names) BLdel(names);

    ERreport(ER_NOTICE, 1, "Please wait...");

    BL* set_names = RS_setnames();
    for (const std::string& n : strings_of(set_names)) {
        if (st.sets.size() >= MAX_SETS) ERfatal(ER_FATAL, 2, "Too many sets in SFL file");
        st.sets.push_back(SetEntry{n, {}});
    }
    if (set_names) BLdel(set_names);

    if (st.plain)
        apply_plain_lines();
    else
        read_control_file();
    store_members();
    for (std::size_t i = 0; i < st.mappings.size(); ++i)
        RSnumber(st.mappings[i].name, static_cast<int>(i));
    if (st.replace) empty_targets();
    RS_freesets();
    load_allowed_values();
    import_entries();
    if (st.synchronise) remove_values_not_given();
    if (st.plain) report_unread();

    // The EKL files are written back before the user is told it went well:
    // a failure there must not follow "Done.".
    for (const EklFile& f : st.files) BGcomplete(f.handle);
    cleanup();
    ERreport(ER_NOTICE, 1, "\aDone.");
    ERexit(0);
}
