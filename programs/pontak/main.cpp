// pontak: writes mappings and range sets of EKL files into one SFL file.
//
// The control file (convert.ctl by default) names, line by line, a mapping
// and the EKL file that holds it; lines naming the same mapping in several
// files are merged into one SFL mapping, and the mapping name "Sets" exports
// the range sets of a file.  The output is a glossary unless -d asks for a
// dump or range sets are exported.  With -i only pairs not yet carried in an
// SFL file are written, and they are then marked as carried (aged).
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/string_list.hpp"
#include "common/text_list.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "programs/pontak/sfl_writer.hpp"
#include "programs/sfl/sfl_format.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr const char* USAGE = "Usage: pontak [-d] [-i] [-f ctrl-file] [sfl-file]";
constexpr int MAX_EKL_FILES = 8;
constexpr int MAX_MAPPINGS = 22;
// An SFL file holds at most this many range sets: the importer reads no more.
constexpr int MAX_SETS = SFL_MAX_SETS;
constexpr int MAX_SOURCES = 3;
// What one source lists of a record or set: lists that grow, so that a
// record of any size goes out whole.
constexpr unsigned SOURCE_SIZE = 3000;
constexpr unsigned BASES_SIZE = 12000;     // one page of base forms
// How often the progress dashes go on to a standard error that is not a
// terminal.
constexpr std::chrono::milliseconds PROGRESS_EVERY{100};

struct EklFile {
    int handle;
    int sets;  // number of its "Sets" mapping, 0 when it has none
    // The walk of its whole image, made at its first export; null when the
    // file is not one it reads (damage is met through the engine instead).
    std::unique_ptr<ImageWalk> walk;
    bool walk_tried = false;
};

struct Source {
    int file;     // index into the EKL file list
    int mapping;  // mapping number in that file
};

struct OutputMapping {
    std::string name;
    std::string from;
    std::string to;
    std::string set;  // empty: no range set
    std::vector<Source> sources;
};

struct SetEntry {
    std::string name;
    std::vector<Source> sources;
};

struct State {
    std::vector<EklFile> files;
    std::uint32_t estimate = 0;
    std::vector<OutputMapping> mappings;
    std::vector<SetEntry> sets;
    std::string first_file;
    int type = SFL_GLOSSARY;
    int atomic = 1;
    char separator = ' ';
    bool incremental = false;
    // -s: base forms (and the range sets of a "Sets" line) in byte order, so
    // that two exports of the same content are the same file whatever the
    // order of the EKL file's blocks (a rebuild changes it).
    bool sorted = false;
    bool completed = false;
    std::string output_name;  // the SFL file; empty for the standard output
    bool output_complete = false;  // finished and on the disk
    std::string merge_notice;
    long entries = 0;
    bool progress_live = true;  // standard error is a terminal
    std::chrono::steady_clock::time_point progress_shown;

    // Exit stages, each undone once.
    bool writer_open = false;
    bool lists_made = false;
    std::vector<BL*> per_source;
    // What collect() gathered, each annotation once: views of the sources'
    // lists or of the walked record.
    std::vector<std::string_view> gathered;
    BL* bases = nullptr;
};
State st;

// Pushes the finished SFL file to the disk: only then may its pairs be
// marked as exported.
void sync_output() {
    if (!st.output_name.empty() && !platform::sync_named_file(st.output_name))
        ERfatal(ER_FATAL_FILE, 410, ERformat("I/O error on: %s", st.output_name.c_str()));
}

void cleanup() {
    if (st.writer_open) {
        // A report from inside the finishing WSclose comes back here and then
        // only closes the file.
        int aborted = st.completed ? 0 : 1;
        st.completed = false;
        if (aborted) {
            st.writer_open = false;
            TX_closeall();  // the unfinished SFL file is dropped, never put in place
        }
        WSclose(aborted);
        st.writer_open = false;
        if (!aborted) {
            sync_output();
            st.output_complete = true;
        }
    }
    // One file at a time, so that a failure while closing one still closes
    // the others when the report comes back here.  With -i the pairs were
    // marked as exported in memory only: they reach the EKL files once the
    // SFL file that holds them is complete on the disk, and a run that fails
    // before leaves the EKL files as they were, every pair still new.
    while (!st.files.empty()) {
        int handle = st.files.back().handle;
        st.files.pop_back();
        if (!st.incremental || st.output_complete) BGclose(handle);
    }
    if (st.lists_made) {
        st.lists_made = false;
        for (BL* list : st.per_source) BLdel(list);
        st.per_source.clear();
        BLdel(st.bases);
    }
}

// ---- command line ----

struct Arguments {
    std::string control;
    bool control_given = false;
    std::string output;
    bool output_given = false;
};

[[noreturn]] void usage() { ERfatal(ER_FATAL, 2101, USAGE); }

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (a.output_given) usage();  // the file name must come last
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                switch (std::tolower(static_cast<unsigned char>(arg[k]))) {
                case 'd': st.type = SFL_DUMP; break;
                case 'i': st.incremental = true; break;
                case 's': st.sorted = true; break;
                case 'f':
                    if (i + 1 >= argc) usage();
                    a.control = argv[++i];
                    a.control_given = true;
                    break;
                default: usage();
                }
            }
        } else {
            a.output = arg;
            a.output_given = true;
        }
    }
    return a;
}

// ---- tables ----

// The EKL file's index in the list, opening it on first use; -1 when the
// list is full (the line is skipped).
int open_ekl(const std::string& name) {
    // Only -i changes the EKL files (their aged flags); otherwise they are
    // read only, so a read-only file exports as well.
    FHcheck(name, st.incremental ? "r+" : "r", 0);
    for (std::size_t i = 0; i < st.files.size(); ++i)
        if (BGname(st.files[i].handle) == name) return static_cast<int>(i);
    if (static_cast<int>(st.files.size()) >= MAX_EKL_FILES) {
        CFerror(2119, "Too many EKL files");
        return -1;
    }
    int handle = BGopen(name, st.incremental ? "r+" : "r");
    for (std::size_t i = 0; i < st.files.size(); ++i)
        if (st.files[i].handle == handle) return static_cast<int>(i);
    st.files.push_back({handle, BGmapnum(handle, BG_SETS_MAPPING), nullptr, false});
    st.estimate += BGsize(handle);  // of the file opened, whatever the name leads to now
    return static_cast<int>(st.files.size()) - 1;
}

bool has_source(const std::vector<Source>& sources, int file) {
    for (const Source& s : sources)
        if (s.file == file) return true;
    return false;
}

void register_set(const std::string& name, int file) {
    for (SetEntry& set : st.sets) {
        if (set.name != name) continue;
        if (has_source(set.sources, file)) return;
        bool room = static_cast<int>(set.sources.size()) < MAX_SOURCES;
        if (!room) CFerror(2119, "Too many EKL files");
        st.merge_notice = ERformat("sets named '%.29s'", name.c_str());
        if (room) set.sources.push_back({file, st.files[file].sets});
        return;
    }
    if (static_cast<int>(st.sets.size()) >= MAX_SETS) {
        CFerror(2115, "Too many sets");
        return;
    }
    st.sets.push_back({name, {{file, st.files[file].sets}}});
}

std::string code_of(int handle, int mapping, const char* base, const char* fallback) {
    std::string code = BGfirst_annotation(handle, mapping, base);
    if (code.empty()) code = fallback;
    if (code.size() > SFL_CODE_MAX) code.resize(SFL_CODE_MAX);
    return code;
}

void mapping_line(const std::string& mapping, const std::string& ekl) {
    int file = open_ekl(ekl);
    if (file < 0) return;
    int handle = st.files[file].handle;
    int number = BGmapnum(handle, mapping);
    if (number == 0)
        ERfatal(ER_FATAL, 2105,
                 ERformat("Non-existent mapping (%s) in %s", mapping.c_str(), ekl.c_str()));
    std::string set = BGfirst_annotation(handle, number, BG_SETS_BASE);

    for (OutputMapping& out : st.mappings) {
        if (out.name != mapping) continue;
        if (has_source(out.sources, file)) {
            CFwarn(2117, ERformat("Mapping (%s) specified twice", mapping.c_str()));
            return;
        }
        if (static_cast<int>(out.sources.size()) >= MAX_SOURCES) {
            CFerror(2119, "Too many EKL files");
            return;
        }
        if (set != out.set)
            ERfatal(ER_FATAL, 2106,
                     ERformat("Sets conflict: Can not merge %s mappings", mapping.c_str()));
        st.merge_notice = ERformat("mappings named '%.29s'", mapping.c_str());
        out.sources.push_back({file, number});
        return;
    }
    if (static_cast<int>(st.mappings.size()) >= MAX_MAPPINGS) {
        CFerror(2114, "Too many mappings");
        return;
    }
    if (!set.empty()) register_set(set, file);
    st.mappings.push_back({mapping, code_of(handle, number, BG_FROM_BASE, "base"),
                           code_of(handle, number, BG_TO_BASE, "ann"), set,
                           {{file, number}}});
}

void sets_line(const std::string& ekl) {
    int file = open_ekl(ekl);
    if (file < 0) return;
    int handle = st.files[file].handle;
    int sets = st.files[file].sets;
    if (sets == 0) return;  // a file without range sets
    // Every page is taken before registering, which reads no base forms.
    std::vector<std::string> names;
    BGbases(nullptr, handle, sets, 1);
    for (;;) {
        BLrenew(st.bases);
        if (!BGbases(st.bases, handle, sets, 1)) break;
        BLrewind(st.bases);
        for (const char* s = BLstr(st.bases); s; s = BLstr(st.bases)) names.emplace_back(s);
    }
    if (st.sorted) std::sort(names.begin(), names.end());
    for (const std::string& name : names) register_set(name, file);
}

// One "convert" value: keyword and value words in pairs.
void convert_value(const char* value) {
    std::string mapping, ekl;
    bool have_mapping = false, have_file = false;
    const char* p = value;
    while (std::optional<std::string> keyword = CF_ptr_hd(p, 0x10)) {
        p = CFtail(p);
        std::optional<std::string> word = CF_ptr_hd(p, 0x10);
        if (word) p = CFtail(p);
        switch (SFLconvert_keyword(*keyword)) {
        case SFL_KEY_MAPPING:
            if (word) mapping = *word, have_mapping = true;
            break;
        case SFL_KEY_FILE:
            if (word) ekl = *word, have_file = true;
            break;
        case SFL_KEY_FROM_TO:
            CFwarn(2113, "Unnecessary \"from\" or \"to\" parameter ignored");
            break;
        default:
            CFerror(2111, ERformat("Unrecognized keyword \"%s\"", keyword->c_str()));
        }
    }
    if (!have_mapping || !have_file) {
        CFerror(2112, "Malformed \\convert field - missing mapping_name or ekl_file");
        ERfatal(ER_FATAL, 2103, "");
    }
    FHdefext(ekl, ".ekl");
    if (st.first_file.empty()) st.first_file = ekl;
    if (mapping == SFL_SETS_LINE) {
        st.type = SFL_DUMP;
        sets_line(ekl);
    } else {
        mapping_line(mapping, ekl);
    }
}

void read_control(const Arguments& args) {
    std::string name = SFL_CONTROL_FILE;
    if (args.control_given) {
        name = args.control;
        FHdefext(name, ".ctl");
    }
    if (!FHaccess(name, "r")) PRfilename(name, "control file", ".ctl", "r");
    CFload(name, "control file");
    const TextNode* values = CF_list_extr(SFL_CONVERT, SFL_CONVERT_TYPE, 1);
    for (const TextNode* v = values; v; v = v->next) convert_value(v->value.c_str());
    st.atomic = CF_int_extr(SFL_ONE_PER_LINE, SFL_ONE_PER_LINE_TYPE, 0, 1) ? 1 : 0;
    st.separator =
        static_cast<char>(CF_int_extr(SFL_GLOSS_SEPARATOR, SFL_GLOSS_SEPARATOR_TYPE, 0, ' '));
    CFunload();
}

void open_output(const Arguments& args) {
    std::string name = args.output;
    if (!args.output_given) {
        name = st.first_file;
        FHsetext(name, ".sfl");
        PRask(name, PR_NAME_SIZE, "Enter desired name of (output) SFL file:", 0);
    }
    if (name == "-") {
        // The text layer hands the standard output whole records, 32K at a
        // time to a file or a pipe: each goes out in one write, with no copy
        // into stdio's buffer and no second write for what did not fit.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        WSopen(nullptr, st.type, st.atomic, st.separator);
    } else {
        FHdefext(name, ".sfl");
        FHcheck(name, "wc", st.estimate);  // written beside the old file
        st.output_name = name;
        WSopen(name.c_str(), st.type, st.atomic, st.separator);
    }
    st.writer_open = true;
    for (std::size_t i = 0; i < st.mappings.size(); ++i) {
        const OutputMapping& m = st.mappings[i];
        WSdeclare(m.name, static_cast<int>(i), m.from.c_str(), m.to.c_str(),
                  m.set.empty() ? nullptr : m.set.c_str());
    }
    WScheck();
}

void confirm_merge() {
    if (st.merge_notice.empty()) return;
    std::fprintf(stderr, "\n\nWarning: Two or more %s reside in different\n",
                 st.merge_notice.c_str());
    std::fputs("EKL files.  They are about to be merged into one, in the SFL file.\n", stderr);
    std::fputs("This will not affect your EKL files at all.\n", stderr);
    if (!PRyesno("Do you want to proceed?", 1)) ERfatal(ER_FATAL, 2107, "");
}

// ---- export ----

const EklFile& file_of(const Source& s) { return st.files[s.file]; }

// Whether the base form went out with an earlier source.  Without -i every
// pair of a base form is listed, so its presence decides.  With -i what went
// out was marked aged, and a base form left with aged pairs only in an
// earlier source did not go out then: new pairs of it further on must still
// be written.
bool exported_before(const Source& s, const std::string& base) {
    const EklFile& f = file_of(s);
    if (!st.incremental) return BGexists(f.handle, s.mapping, base);
    BL* probe = st.per_source[0];
    BLrenew(probe);
    return BGglosses(probe, f.handle, s.mapping, base, 0) != nullptr;
}

bool already_exported(std::size_t d, std::size_t s, const std::string& base) {
    if (st.type == SFL_GLOSSARY)
        for (std::size_t e = 0; e < d; ++e)
            for (const Source& src : st.mappings[e].sources)
                if (exported_before(src, base)) return true;
    for (std::size_t t = 0; t < s; ++t)
        if (exported_before(st.mappings[d].sources[t], base)) return true;
    return false;
}

bool was_gathered(std::string_view annotation) {
    for (std::string_view earlier : st.gathered)
        if (earlier == annotation) return true;
    return false;
}

inline void gather(std::string_view annotation) {
    if (!was_gathered(annotation)) st.gathered.push_back(annotation);
}

// Collects the annotations of `key` (a base form, or a set name in "Sets")
// from the sources into st.gathered, each annotation once, in the order of
// the sources; with -i the lists of what each source listed stay in
// st.per_source for marking them aged.  Returns whether every source that
// had annotations reported the automatic flag.
// `walked`, when given, is the record of source `first` as the walk listing
// the key handed it over: it is taken as it stands, not looked up again.
bool collect(const std::vector<Source>& sources, std::size_t first, const std::string& key,
             bool sets, const WalkRecord* walked = nullptr) {
    st.gathered.clear();
    bool all_automatic = true;
    for (std::size_t t = 0; t < sources.size(); ++t) {
        BL* listed = st.per_source[t];
        BLrenew(listed);
        if (t < first) continue;
        const EklFile& f = file_of(sources[t]);
        int mapping = sets ? f.sets : sources[t].mapping;
        if (mapping == 0) continue;
        int automatic = 0;
        if (walked && t == first) {
            if (walked->annotations.empty()) continue;
            automatic = walked->automatic;
            // The views last until the walk moves on, past the writing and
            // aging of this key.
            for (const WalkAnnotation& a : walked->annotations) {
                gather(a.text);
                if (st.incremental) BLadd_view(a.text, listed);
            }
            if (!automatic) all_automatic = false;
            continue;
        }
        if (!BGglosses(listed, f.handle, mapping, key, st.incremental ? 0 : 1, automatic) ||
            BLlistlen(listed) == 0)
            continue;
        if (!automatic) all_automatic = false;
        // The list is complete: what it holds stays where it is until the
        // list is renewed.
        BLrewind(listed);
        for (const char* a = BLstr(listed); a; a = BLstr(listed)) gather(a);
    }
    return all_automatic;
}

// With -i: marks aged what went into the file.
void age_written(const std::vector<Source>& sources, const std::string& key, bool sets) {
    if (!st.incremental) return;
    for (std::size_t t = 0; t < sources.size(); ++t) {
        BL* listed = st.per_source[t];
        const EklFile& f = file_of(sources[t]);
        int mapping = sets ? f.sets : sources[t].mapping;
        BLrewind(listed);
        for (const char* a = BLstr(listed); a; a = BLstr(listed))
            if (was_gathered(a)) BGage(f.handle, mapping, key, a, 1);
    }
}

// One more dash of progress.  A terminal shows each as it comes.  To a file
// or a pipe, where each would cost a write of its own, they go on a few
// times a second or with the next message (every message is flushed).
void show_progress() {
    std::fputc('-', stderr);
    if (st.progress_live) {
        std::fflush(stderr);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - st.progress_shown < PROGRESS_EVERY) return;
    st.progress_shown = now;
    std::fflush(stderr);
}

// walked: the record of source s of mapping d, as the walk handed it over.
void write_base(std::size_t d, std::size_t s, const std::string& base, const WalkRecord* walked) {
    std::size_t last = st.type == SFL_GLOSSARY ? st.mappings.size() - 1 : d;
    for (std::size_t e = d; e <= last; ++e) {
        const OutputMapping& out = st.mappings[e];
        bool all_automatic = e == d ? collect(out.sources, s, base, false, walked)
                                    : collect(out.sources, 0, base, false);
        int count = static_cast<int>(st.gathered.size());
        if (count == 0) continue;
        if (st.entries % 24 == 1) show_progress();
        ++st.entries;
        // Written first, then marked: an entry that cannot be written stays
        // new for the next run.
        WSput_entry(static_cast<int>(e), base, st.gathered, all_automatic && count == 1);
        age_written(out.sources, base, false);
    }
}

// The image walk of the file, when it can serve: it reads the file as it
// was opened, so only an export that changes nothing (no -i) may use it.
ImageWalk* image_of(EklFile& f) {
    if (st.incremental) return nullptr;
    if (!f.walk_tried) {
        f.walk_tried = true;
        f.walk = ImageWalk::of(f.handle);
        if (f.walk && !f.walk->read()) f.walk.reset();
    }
    return f.walk.get();
}

void export_base(std::size_t d, std::size_t s, const std::string& base, const WalkRecord* walked) {
    if (BGreserved(base) || already_exported(d, s, base)) return;
    write_base(d, s, base, walked);
}

// Calls each(base form, its record or null) for the base forms of `mapping`
// in the file, in the order BGbases lists them: the record as the image walk
// gives it where the walk serves, otherwise null (collect then asks the
// engine, which sees the aged flags set with -i as the export goes on).
template <typename Each>
void each_base(EklFile& f, int mapping, Each each) {
    std::string base;
    if (ImageWalk* walk = image_of(f)) {
        walk->start(mapping, static_cast<std::uint16_t>(1u << mapping));
        while (walk->next()) {
            base.assign(walk->base());
            each(base, walk->record(mapping));
        }
        return;
    }
    const int include_aged = st.incremental ? 0 : 1;
    BGbases(nullptr, f.handle, mapping, include_aged);
    for (;;) {
        BLrenew(st.bases);
        if (!BGbases(st.bases, f.handle, mapping, include_aged)) break;
        BLrewind(st.bases);
        for (const char* b = BLstr(st.bases); b; b = BLstr(st.bases)) {
            base = b;
            each(base, nullptr);
        }
    }
}

void export_entries() {
    for (std::size_t d = 0; d < st.mappings.size(); ++d) {
        const OutputMapping& out = st.mappings[d];
        for (std::size_t s = 0; s < out.sources.size(); ++s) {
            EklFile& f = st.files[static_cast<std::size_t>(out.sources[s].file)];
            const int mapping = out.sources[s].mapping;
            if (!st.sorted) {
                each_base(f, mapping, [&](const std::string& base, const WalkRecord* record) {
                    export_base(d, s, base, record);
                });
                continue;
            }
            // -s: all of them first, then in byte order (std::string compares
            // its bytes as unsigned), each record asked of the engine.
            std::vector<std::string> all;
            each_base(f, mapping, [&](const std::string& base, const WalkRecord*) { all.push_back(base); });
            std::sort(all.begin(), all.end());
            for (const std::string& base : all) export_base(d, s, base, nullptr);
        }
    }
}

void export_sets() {
    for (const SetEntry& set : st.sets) {
        collect(set.sources, 0, set.name, true);
        WSput_set(set.name, st.gathered);
        age_written(set.sources, set.name, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Standard error to a file or a pipe is buffered, for the progress
    // dashes; whatever else goes there is flushed as it is written.
    st.progress_live = platform::error_output_is_terminal();
    if (!st.progress_live) std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
    st.progress_shown = std::chrono::steady_clock::now();
    program_info(argc, argv,
                 {"pontak", "1.1", USAGE,
                  "Exports mappings and range sets of EKL files into an SFL lexicon.",
                  {{"-d", "write a dump instead of a glossary"},
                   {"-i", "export only pairs not yet exported, then mark them exported"},
                   {"-s", "write base forms in byte order: the same content, the same file"},
                   {"-f ctrl-file", "the control file (default convert.ctl)"},
                   {"sfl-file", "the SFL file to write; - writes to standard output"}}});
    ERset_cleanup(cleanup);
    Arguments args = parse(argc, argv);

    std::fputs("\npontak version 1.1\nMarch 1988\n", stderr);
    std::fflush(stderr);
    for (int i = 0; i < MAX_SOURCES; ++i) st.per_source.push_back(BLnew_growing(SOURCE_SIZE));
    st.bases = BLnew(BASES_SIZE);
    st.lists_made = true;
    TXinit();
    SFinit();
    BIinit();
    BGinit();

    read_control(args);
    open_output(args);
    confirm_merge();
    std::fputs("Please wait...\n", stderr);
    std::fflush(stderr);

    export_entries();
    if (st.type == SFL_DUMP) export_sets();

    // The SFL file is finished and on the disk, and only then the EKL files
    // closed (with -i, their aged flags written), before the user is told it
    // went well: a failure there must not follow "Done.".
    st.completed = true;
    cleanup();
    std::fputs("\a\nDone.\n", stderr);
    ERexit(0);
}
