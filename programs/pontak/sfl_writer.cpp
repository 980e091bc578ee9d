#include "programs/pontak/sfl_writer.hpp"

#include <array>
#include <set>
#include <vector>

#include "common/report.hpp"
#include "common/text_list.hpp"
#include "programs/sfl/sfl_format.hpp"
#include "sfmt/fields.hpp"

namespace {

struct Declaration {
    std::string name;  // empty while the slot is unused
    std::string from;
    std::string to;
    std::string set;   // empty for no range set
    bool declared = false;  // its "mppg" field has been written
    bool done = false;      // its entries are finished
};

struct WriterState {
    int slot = -1;
    int type = SFL_GLOSSARY;
    int atomic = 1;
    char separator = ' ';
    std::array<Declaration, WS_MAX_DECLARATIONS> decl;
    int last = -1;
    bool entries_started = false;
    int current = -1;
    std::string previous;  // the last base form written, escaped
    std::size_t escaped = 0;  // 1 when previous begins with the escape
    TextNode* sets_written = nullptr;
    bool final_written = false;
    std::vector<std::string_view> views;  // of a list handed in as a BL
};
WriterState ws;

const std::string empty_code;

[[noreturn]] void internal(const char* name, int code) { ERfatal(ER_INTERNAL, code, name); }

std::string cut_code(const char* code) {
    std::string s(code);
    if (s.size() > SFL_CODE_MAX) s.resize(SFL_CODE_MAX);
    return s;
}

// Plain values wrap at spaces; annotation and member lists of the atomic
// layout too, since there the separator is not part of the format and a line
// broken at any other character would come back with a space inserted.
void put_text(const std::string& marker, const std::string& value) {
    SFput_fld(ws.slot, marker, 0, value, ' ', SFL_WIDTH);
}

void put_list(const std::string& marker, std::span<const std::string_view> list) {
    SFput_fld(ws.slot, marker, ws.atomic, list, ws.atomic ? ' ' : ws.separator, SFL_WIDTH);
}

void write_declaration(Declaration& d) {
    SFLdecl value{d.name, d.from, d.to, d.set};
    SFblank(ws.slot);
    put_text(SFL_MPPG, SFLformat_mppg(value));
    d.declared = true;
}

// The next candidate for a to-code that is taken.
std::string bump(std::string code) {
    char& last = code.back();
    if (last >= '0' && last <= '9')
        ++last;
    else if (code.size() < SFL_CODE_MAX)
        code += '2';
    else
        last = '2';
    return code;
}

// A to-code of a glossary must differ from the shared from-code, from every
// earlier to-code and from the reserved markers.
bool to_code_taken(const std::string& code, int index) {
    if (SFLreserved_code(code) || code == ws.decl[0].from) return true;
    for (int i = 0; i < index; ++i)
        if (ws.decl[i].to == code) return true;
    return false;
}

void make_glossary_codes(Declaration& d, int index) {
    if (d.from.empty() || SFLreserved_code(d.from)) d.from = "base";
    if (index > 0 && d.from != ws.decl[0].from) d.from = ws.decl[0].from;

    if (d.to.empty() || d.to == ws.decl[0].from) d.to = "to";
    std::set<std::string> tried;
    while (to_code_taken(d.to, index)) {
        tried.insert(d.to);
        std::string next = bump(d.to);
        // Eight-character codes can come back to a spelling already tried
        // ("x9" -> "x:" -> "x2"); go on through the printable characters.
        while (tried.count(next) && next.back() < '~') ++next.back();
        d.to = next;
    }
}

void final_declarations() {
    if (ws.final_written) return;
    ws.final_written = true;
    if (ws.current >= 0) ws.decl[ws.current].done = true;
    ws.current = -1;
    for (int i = 0; i <= ws.last; ++i) {
        Declaration& d = ws.decl[i];
        if (d.name.empty() || d.declared) continue;
        write_declaration(d);
        d.done = true;
    }
}

bool is_open() { return ws.slot >= 0; }

std::span<const std::string_view> views_of(BL* list) {
    ws.views.clear();
    BLviews(list, ws.views);
    return ws.views;
}

// A word too long for any line is broken and reads back with a space in
// it: the user is told which entry or set that is.
// Out of line: the check before it is on every entry's way.
[[gnu::noinline]] void report_broken(const char* what, const std::string& name) {
    ERreport(ER_WARNING, 1,
             ERformat("Warning: A value of %s%s has no blank to wrap it at; it will read back "
                      "with a blank in it",
                      what, name.c_str()));
}

inline void warn_if_broken(long before, const char* what, const std::string& name) {
    if (SFforced_breaks(ws.slot) != before) report_broken(what, name);
}

}  // namespace

void WSopen(const char* name, int type, int atomic, char separator) {
    // The new file takes the name only once it is complete: a run that
    // fails or is killed leaves the user's previous export.
    ws.slot = SFopen(name, "SFL file", "wc", 0);
    if (type != SFL_GLOSSARY && type != SFL_DUMP) internal("WSopen 1", 2908);
    ws.type = type;
    ws.atomic = atomic ? 1 : 0;
    ws.separator = separator;
    if (!ws.atomic && separator == 0) internal("WSopen 2", 2901);

    put_text(SFL_TYPE, SFLtype_word(type));
    put_text(SFL_ATMC, SFLatomic_word(ws.atomic));
    if (!ws.atomic) put_text(SFL_SEPR, SFLsepr_value(separator));

    ws.current = -1;
    ws.previous.clear();
    ws.escaped = 0;
    ws.entries_started = false;
    free_nodes(ws.sets_written);
    ws.sets_written = nullptr;
    ws.final_written = false;
    for (Declaration& d : ws.decl) d = Declaration{};
    ws.last = -1;
}

void WSdeclare(const std::string& name, int index, const char* from, const char* to,
               const char* set) {
    if (index != ws.last + 1 || index < 0 || index >= WS_MAX_DECLARATIONS ||
        !ws.decl[index].name.empty() || name.empty() || (set && !*set) || ws.entries_started ||
        !from || !to)
        internal("WSdeclare", 2902);
    Declaration& d = ws.decl[index];
    d.name = name;
    d.from = cut_code(from);
    d.to = cut_code(to);
    if (ws.type == SFL_GLOSSARY) make_glossary_codes(d, index);
    d.set = set ? set : "";
    d.declared = false;
    d.done = false;
    ws.last = index;
    if (ws.type == SFL_GLOSSARY) write_declaration(d);
}

void WScheck() {
    ws.entries_started = true;
    const bool glossary = ws.type == SFL_GLOSSARY;
    // The last declaration is checked like the others: a dump takes its
    // codes unchanged, and a reserved one would make the file unreadable.
    for (int i = 0; i <= ws.last; ++i) {
        const Declaration& d = ws.decl[i];
        if (d.name.empty()) internal("WScheck 1", 2901);
        if (glossary && d.from != ws.decl[0].from) internal("WScheck 5", 2901);
        if (SFLreserved_code(d.from) || SFLreserved_code(d.to)) internal("WScheck 7", 2910);
        for (int j = i + 1; j <= ws.last; ++j) {
            const Declaration& e = ws.decl[j];
            if (d.name == e.name) internal("WScheck 2", 2901);
            if (!glossary) continue;
            if (d.from == e.to) internal("WScheck 3", 2901);
            if (d.to == e.from) internal("WScheck 4", 2901);
            if (d.to == e.to) internal("WScheck 6", 2901);
        }
    }
}

void WSput_entry(int index, const std::string& base, BL* annotations, int automatic) {
    WSput_entry(index, base, views_of(annotations), automatic);
}

void WSput_entry(int index, const std::string& base, std::span<const std::string_view> annotations,
                 int automatic) {
    if (!ws.entries_started || !is_open() || index < 0 || index > ws.last)
        internal("WSput_entry 1", 2903);
    if (annotations.empty()) return;
    const bool dump = ws.type == SFL_DUMP;
    if (dump && index != ws.current) {
        WSchg_mappings(index);
        ws.current = index;
        ws.previous.clear();
        ws.escaped = 0;
    }
    const bool changed =
        ws.previous.empty() || base != std::string_view(ws.previous).substr(ws.escaped);
    if (dump && !changed) internal("WSput_entry 2", 2904);
    // An entry goes to the standard output in one piece.
    SFhold(ws.slot);
    const long broken = SFforced_breaks(ws.slot);
    if (changed) {
        // The escaped form (SFLescape_base) built in the string's own room.
        ws.escaped = !base.empty() && SFLescapable(base[0]) ? 1 : 0;
        ws.previous.assign(ws.escaped, '\\');
        ws.previous += base;
        SFblank(ws.slot);
        put_text(ws.decl[index].from, ws.previous);
    }
    put_list(ws.decl[index].to, annotations);
    if (automatic) put_text(SFL_AUTO, "");
    SFrelease(ws.slot);
    warn_if_broken(broken, "", base);
}

void WSchg_mappings(int index) {
    if (index < 0 || index > ws.last || ws.decl[index].done) internal("WSchg_mappings", 2905);
    if (ws.current >= 0) ws.decl[ws.current].done = true;
    write_declaration(ws.decl[index]);
}

void WSput_set(const std::string& name, BL* members) { WSput_set(name, views_of(members)); }

void WSput_set(const std::string& name, std::span<const std::string_view> members) {
    if (!ws.entries_started || ws.type != SFL_DUMP || find_value(name, ws.sets_written))
        internal("WSput_set", 2906);
    if (!ws.sets_written) {
        final_declarations();
        SFblank(ws.slot);
        SFcomment(ws.slot, SFL_SETS_COMMENT);
    }
    append_new(name, &ws.sets_written);
    const long broken = SFforced_breaks(ws.slot);
    SFblank(ws.slot);
    put_text(SFL_SET, name);
    put_list(SFL_MMBR, members);
    warn_if_broken(broken, "the set ", name);
}

void WSclose(int aborted) {
    if (!is_open()) return;
    if (!aborted && ws.type == SFL_DUMP) {
        final_declarations();
        for (int i = 0; i <= ws.last; ++i) {
            const std::string& set = ws.decl[i].set;
            if (!set.empty() && !find_value(set, ws.sets_written)) internal("WSclose", 2907);
        }
    }
    int slot = ws.slot;
    ws.slot = -1;  // a failing close comes back here through the clean-up
    SFclose(slot);
    free_nodes(ws.sets_written);
    ws.sets_written = nullptr;
}

const std::string& WSfrom_code(int index) {
    return index >= 0 && index <= ws.last ? ws.decl[index].from : empty_code;
}

const std::string& WSto_code(int index) {
    return index >= 0 && index <= ws.last ? ws.decl[index].to : empty_code;
}
