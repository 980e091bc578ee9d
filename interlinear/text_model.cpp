/*
 * Builds the one module-wide text model from a control file and answers lookups in it by marker or
 * by index. TMload reads the reference list, then the text, aligning and freeform fields. It
 * passes each keyword and value through the keyword table and appends finished fields to the table
 * and their packed markers to a parallel key array. That order matters, because a field can take
 * its source only from fields already in the table. Checks on whole fields run last, before the
 * control file is unloaded. Lookups compare packed keys, and the indexes they return are what the
 * per-field readers take.
 */
#include "interlinear/text_model.hpp"

#include <array>
#include <cstdint>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"

namespace {

constexpr std::size_t MARKER_SIZE = 8;
// Limits only the keyword quoted in an error message; matching uses the whole word as CFkeyword
// returns it.
constexpr std::size_t KEYWORD_SHOWN = 15;

// A marker of at most 8 characters as one number, for the comparisons made
// for every field of a text; longer texts never equal a marker.
// The bytes are shifted in one by one rather than copied: a copy of a
// varying length is a library call, which costs more than the look itself.
std::uint64_t packed(const std::string& marker) {
    const std::size_t n = marker.size();
    if (n > 8) return ~std::uint64_t{0};
    std::uint64_t v = 0;
    // The first character lands in the lowest byte, so "ab" becomes 0x6261. An empty marker gives
    // 0, which the lookups reject before comparing anything.
    for (std::size_t i = 0; i < n; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(marker[i])} << (8 * i);
    return v;
}

struct Field {
    int kind = TM_TEXT;
    std::uint64_t key = 0;  // the marker packed; 0 while there is none
    std::string marker;
    std::string source;
    // Stays -1 until "from" names a field already in the table, so it is lower than the field's
    // own index.
    int source_index = -1;
    std::string wordbrk;
    std::string morph;
    int saved = TM_SAVED_YES;
    std::string mapping;
    std::string set;
    std::string ekl_file;
};

struct Model {
    bool loaded = false;
    std::string path;
    std::string refmark;
    std::uint64_t refkey = 0;
    std::vector<std::string> refers;
    std::vector<Field> fields;
    // keys[i] is fields[i].key: the looks made for every field of a text
    // walk these 8-byte keys, not the much larger Field records.
    std::vector<std::uint64_t> keys;
    // Slot 0 is the text field, so counting starts at 1. With one text, two aligning and one
    // freeform field, TMload moves this to 3; with no aligning field it stays 1.
    int first_ff = 1;
    TMreader reader = TMreader::full;
};
Model model;

// What a keyword does in a field of the model.
enum class Action { malformed, ignored, marker, refers, punctuation, morph, from, saved, mapping,
                    ekl_file, set };

// The keyword table: one row per keyword, one column per field
// (reference, text, aligning, freeform), for the reader in use.
Action action(const std::string& keyword, const char* field) {
    const bool full = model.reader == TMreader::full;
    const char f = field[0];  // 'r', 't', 'a', 'f'
    if (keyword == "MARKER") return Action::marker;
    if (keyword == "REFERS_TO") return f == 'r' ? Action::refers : Action::malformed;
    if (keyword == "PUNCTUATI") return f == 't' ? Action::punctuation : Action::malformed;
    if (keyword == "MORPHEME_") {
        if (f == 't') return Action::morph;
        // When the preparer's reader ignores this keyword, an aligning field gets its separator
        // only by inheriting it through "from".
        if (f == 'a') return full ? Action::morph : Action::ignored;
        return Action::malformed;
    }
    if (keyword == "FROM") return f == 'a' || f == 'f' ? Action::from : Action::malformed;
    if (keyword == "SAVED") {
        // The field is tested before the reader, so a misplaced keyword is malformed for both
        // readers and not silently ignored.
        if (f != 'a') return Action::malformed;
        return full ? Action::saved : Action::ignored;
    }
    if (keyword == "MAPPING_N") return f == 'a' || f == 'f' ? Action::mapping : Action::malformed;
    if (keyword == "EKL_FILE") {
        if (f != 'a' && f != 'f') return Action::malformed;
        return full ? Action::ekl_file : Action::ignored;
    }
    if (keyword == "SET") {
        if (f != 'f') return Action::malformed;
        return full ? Action::set : Action::ignored;
    }
    return Action::malformed;
}

void malformed(const char* field, const std::string& what) {
    CFerror(0, ERformat("Malformed \\%s_field field.  See \"%s\"", field, what.c_str()));
}

// A marker value: one leading backslash dropped, then cut to 8 characters;
// a bad one is reported and used all the same.
std::string marker_value(const char* field, const std::string& value) {
    // Work on a copy, so that the message can quote the value as the file gave it.
    std::string code = value;
    if (!SFcode_ok(code)) malformed(field, value);
    if (code.size() > MARKER_SIZE) code.resize(MARKER_SIZE);
    return code;
}

// Must run before the new field enters the table, or the field would clash with itself. The
// reference marker and "ekm" count as taken too; an empty marker passes here and is left to
// final_checks.
void check_redefined(const std::string& marker) {
    if (TM_kind(marker) != TM_OTHER) CFerror(0, ERformat("Marker (%s) redefined", marker.c_str()));
}

// Calls pair(keyword, value) for each keyword and value of a word list; a
// keyword left without its value ends the list without a word.
template <typename Pair>
void read_pairs(const std::string& list, Pair pair) {
    const char* p = list.c_str();
    for (;;) {
        std::optional<std::string> keyword = CF_ptr_hd(p, CF_WORD);
        if (!keyword) return;
        p = CFtail(p);
        std::optional<std::string> value = CF_ptr_hd(p, CF_WORD);
        if (!value) return;
        p = CFtail(p);
        std::string shown = keyword->substr(0, KEYWORD_SHOWN);
        pair(CFkeyword(*keyword), shown, *value);
    }
}

void read_reference(const std::string& list) {
    model.refers.clear();
    bool warned = false;
    read_pairs(list, [&](const std::string& keyword, const std::string& shown,
                         const std::string& value) {
        switch (action(keyword, "reference")) {
        case Action::marker:
            model.refmark = marker_value("reference", value);
            model.refkey = packed(model.refmark);
            break;
        case Action::refers:
            // With seven markers the first five are kept, the other two are dropped, and one error
            // is reported.
            if (model.refers.size() < TM_MAX_REFERS) {
                model.refers.push_back(value);
            } else if (!warned) {
                warned = true;
                CFerror(0, ERformat("More than %d \"refers_to\" markers", TM_MAX_REFERS));
            }
            break;
        default: malformed("reference", shown);
        }
    });
    // Without a marker refkey stays 0, which no lookup can match, since a zero key is turned away
    // first.
    if (model.refmark.empty()) CFerror(0, "Key word \"marker\" missing in \\reference field");
}

// Collects the keywords in a local record and appends it only at the end, so the lookups made
// meanwhile see earlier fields only.
void read_field(int kind, const char* name, const std::string& list) {
    Field f;
    f.kind = kind;
    std::string punctuation;
    read_pairs(list, [&](const std::string& keyword, const std::string& shown,
                         const std::string& value) {
        switch (action(keyword, name)) {
        case Action::marker:
            f.marker = marker_value(name, value);
            check_redefined(f.marker);
            break;
        case Action::punctuation: punctuation = value; break;
        case Action::morph: f.morph = value; break;
        case Action::from: {
            f.source = marker_value(name, value);
            // The lookup covers the field table alone: the reference marker, the field's own
            // marker or a later field's marker all leave -1, which final_checks reports.
            f.source_index = TM_index(f.source);
            // An aligning field inherits its source's separator unless it has its own. Either
            // keyword order works: an earlier "morph" value is kept here, and a later one
            // overwrites the inherited one.
            if (kind == TM_ALIGNING && f.morph.empty() && f.source_index >= 0)
                f.morph = model.fields[f.source_index].morph;
            break;
        }
        case Action::saved:
            // Only the first letter counts; an invalid value leaves the mode as it was.
            switch (value[0]) {
            case 'y': case 'Y': f.saved = TM_SAVED_YES; break;
            case 'o': case 'O': f.saved = TM_SAVED_ONLY; break;
            case 'n': case 'N': f.saved = TM_SAVED_NO; break;
            default: CFerror(0, "Invalid \"saved\" parameter");
            }
            break;
        case Action::mapping: f.mapping = value; break;
        case Action::ekl_file:
            f.ekl_file = value.substr(0, TM_PATH_MAX);
            FHdefext(f.ekl_file, ".ekl");
            if (!FHaccess(f.ekl_file, "r"))
                ERreport(0, 0, ERformat("Can't access %s (EKL file)", f.ekl_file.c_str()));
            break;
        case Action::set: f.set = value; break;
        case Action::ignored: break;
        default: malformed(name, shown);
        }
    });
    // Built after all pairs are read, as keywords may come in any order. Punctuation ".," and
    // separator "-" give " .,-" for a text field; an aligning field with that separator gets " -",
    // a freeform field just a space.
    f.wordbrk = " " + (kind == TM_TEXT ? punctuation : std::string()) +
                (kind == TM_FREEFORM ? std::string() : f.morph);
    // A field beyond the limit is reported and dropped, so later fields cannot name it as their
    // source.
    if (model.fields.size() >= TM_MAX_FIELDS) {
        CFerror(0, ERformat("More than %d fields in the text model", TM_MAX_FIELDS));
        return;
    }
    f.key = packed(f.marker);
    // Both arrays must grow together: an index found in keys is used directly in fields.
    model.keys.push_back(f.key);
    model.fields.push_back(std::move(f));
}

void final_checks() {
    const bool full = model.reader == TMreader::full;
    for (const Field& f : model.fields) {
        if (f.marker.empty()) CFerror(0, "Key word \"marker\" missing");
        // A text field has no source or mapping, so the remaining checks do not apply to it.
        if (f.kind == TM_TEXT) {
            if (full && f.morph.find(' ') != std::string::npos)
                CFerror(0, "Do not use SPACE as morpheme separator");
            continue;
        }
        if (f.source_index < 0) CFerror(0, "Bad \"from\" field in \\aligning or \\freeform field");
        if (f.mapping.empty())
            CFerror(0, "Missing \"mapping_name\" parameter in \\aligning or \\freeform field");
        if (!full) continue;
        // An aligning field that is not saved needs no EKL file; a freeform field needs one only
        // when it names a set.
        if (f.kind == TM_ALIGNING && f.ekl_file.empty() && f.saved != TM_SAVED_NO)
            CFerror(0, "Missing \"ekl_file\" parameter in \\aligning field");
        if (f.kind == TM_FREEFORM && f.ekl_file.empty() && !f.set.empty())
            CFerror(0, "Missing \"ekl_file\" parameter in \\freeform field");
        if (f.morph.find(' ') != std::string::npos) CFerror(0, "Do not use SPACE as morpheme separator");
    }
}

// The element access relies on ERfatal not returning for a bad index.
const Field& field_at(int i, const char* name, int code = 901) {
    if (i < 0 || i >= static_cast<int>(model.fields.size())) ERfatal(ER_INTERNAL, code, name);
    return model.fields[i];
}

}  // namespace

// Does not reread a model already held: TMload with the same path still returns early, so call
// TMfree first to have the new reader applied.
void TMset_reader(TMreader reader) { model.reader = reader; }

void TMload(const std::string& path) {
    if (model.loaded && model.path == path) return;
    if (path.size() > TM_PATH_MAX)
        ERfatal(ER_FATAL, 1104, ERformat("Text model name too long (%zu characters, %zu max): %s",
                                         path.size(), TM_PATH_MAX, path.c_str()));
    const TMreader reader = model.reader;
    // Clears every field, key and marker of the old model; only the chosen reader is carried over.
    model = Model{};
    model.reader = reader;
    model.path = path;
    model.loaded = true;
    CFload(path, "Text model");
    // The reference marker comes first so that a field reusing it is reported as redefined.
    if (const std::string* ref = CF_raw_extr("reference", 0x30, 1)) read_reference(*ref);
    if (const std::string* text = CF_raw_extr("text_field", 0x30, 1)) read_field(TM_TEXT, "text", *text);
    for (const TextNode* n = CF_list_extr("aligning", 0x70, 0); n; n = n->next)
        read_field(TM_ALIGNING, "aligning", n->value);
    for (const TextNode* n = CF_list_extr("freeform", 0x70, 0); n; n = n->next)
        read_field(TM_FREEFORM, "freeform", n->value);
    while (model.first_ff < TM_count() && model.fields[model.first_ff].kind == TM_ALIGNING) ++model.first_ff;
    // Needs the complete table, and runs while the control file is still loaded so that its errors
    // belong to this load.
    final_checks();
    CFunload();
}

void TMfree() {
    const TMreader reader = model.reader;
    model = Model{};
    model.reader = reader;
}

const std::string& TM_path() { return model.path; }

int TM_kind(const std::string& marker) {
    int index;
    return TM_kind_index(marker, index);
}

int TM_kind_index(const std::string& marker, int& index) {
    index = -1;
    const std::uint64_t key = packed(marker);
    if (key == 0) return TM_OTHER;
    // The reference marker is not in the field table, so its index stays -1.
    if (key == model.refkey) return TM_REFERENCE;
    const std::size_t n = model.keys.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (model.keys[i] == key) {
            index = static_cast<int>(i);
            return model.fields[i].kind;
        }
    }
    // Tested last, so a model field that has this marker takes precedence.
    if (marker == "ekm") return TM_EKM;
    return TM_OTHER;
}

int TM_index(const std::string& marker) { return TM_find(marker, 0); }

int TM_find(const std::string& marker, int from) {
    const std::uint64_t key = packed(marker);
    if (key == 0) return -1;
    const int n = static_cast<int>(model.keys.size());
    // The search includes index from itself and returns the first match; a negative start means 0,
    // and a start past the end finds nothing.
    for (int i = std::max(from, 0); i < n; ++i)
        if (model.keys[i] == key) return i;
    return -1;
}

int TM_count() { return static_cast<int>(model.fields.size()); }

int TM_first_ff() { return model.first_ff; }

int TM_width() {
    std::size_t w = std::max<std::size_t>(3, model.refmark.size());
    for (const Field& f : model.fields) w = std::max(w, f.marker.size());
    return static_cast<int>(w);
}

const std::string& TM_refmark() { return model.refmark; }

int TM_nrefers() { return static_cast<int>(model.refers.size()); }

// The null at the count lets a caller loop until null; an index beyond that is fatal. The pointer
// holds only until the model is replaced or freed.
const std::string* TMrefers(int i) {
    if (i < 0 || i > TM_nrefers()) ERfatal(ER_INTERNAL, 903, "TMrefers");
    return i == TM_nrefers() ? nullptr : &model.refers[i];
}

// References returned by these readers point into the model, so they must not be kept across a
// TMload of another path or a TMfree.
const std::string& TM_marker(int i) { return field_at(i, "TM_marker").marker; }
int TM_fromf(int i) { return field_at(i, "TM_fromf").source_index; }
const std::string& TM_wordbrk(int i) { return field_at(i, "TM_wordbrk").wordbrk; }
const std::string& TM_morph(int i) { return field_at(i, "TM_morph").morph; }
int TM_saved(int i) { return field_at(i, "TM_saved").saved; }
const std::string& TMmap(int i) { return field_at(i, "TMmap").mapping; }
const std::string& TMff_set(int i) { return field_at(i, "TMff_set").set; }
const std::string& TM_gfname(int i) { return field_at(i, "TM_gfname").ekl_file; }

// If fields 1 and 2 come from 0 and field 3 from 1, a list starting with 0 becomes 0, 1, 3, 2, -1.
void TM_dep(std::vector<int>& list) {
    if (list.empty()) ERfatal(ER_INTERNAL, 901, "TM_dep");
    const int root = list[0];
    // Called only for its range check on the root.
    field_at(root, "TM_dep");
    list.resize(1);
    // Depth first: each dependent, then its own dependents.
    auto add = [&](auto& self, int of) -> void {
        for (int i = 1; i < TM_count(); ++i)
            if (model.fields[i].kind == TM_ALIGNING && model.fields[i].source_index == of) {
                list.push_back(i);
                // The recursion ends because a source always has a lower index than its
                // dependents, so each step moves up the table.
                self(self, i);
            }
    };
    add(add, root);
    list.push_back(-1);
}
