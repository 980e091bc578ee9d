// fennik: prepares an interlinear text (an EKX file) from a plain
// standard-format text and a text model.
//
// The running text is divided into units at the break characters of the
// control file (fennik.ctl by default) and at unit markers; every unit gets
// a reference built from the higher levels of the text (book, chapter, ...)
// and its unit number, and its text is wrapped into text fields no longer
// than the output line length.  Other fields of the input are copied, unless
// the model uses their marker.  A named output file is written unnamed
// beside its name and takes the name only when it is complete, so that a run
// that fails or is killed leaves the old text as it was and nothing else.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/strings.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/text_model.hpp"
#include "programs/fennik/bundles.hpp"
#include "programs/fennik/tokenizer.hpp"
#include "programs/fennik/unit_types.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

// The one usage text, shown both by program_info and by usage() when the command line cannot be
// parsed.
constexpr const char* USAGE = "Usage: fennik [-f ctlfile] [-m model] [-n start#] [infile [outfile]]";
// Upper bound for output_line_length: a control file value of 90 is silently lowered to 72, while
// 60 is kept.
constexpr int MAX_LINE_LENGTH = 72;
// The tokenizer cuts the markers it reads from the input to the same 8 characters. The two sizes
// must agree, or a longer marker from the control file would never match its field in the text.
constexpr std::size_t MARKER_SIZE = 8;
constexpr std::size_t UNIT_TYPE_SIZE = 19;

// Filled in three steps: parse takes the command line, load_control_file the divisions and
// markers, and name_files whatever file names are still needed, asking for them if necessary. The
// output name "-" stands for standard output.
struct Settings {
    std::string control;
    std::string model;
    std::string start = "1";
    std::string input;
    std::string output;
    int line_length = 40;
    std::string breaks;
    std::string removable;
    std::string default_type = "unm";
    std::vector<std::string> higher_level;
    std::vector<std::string> unit_level;
    std::vector<std::string> prenumbered;
};
Settings cfg;

// What cleanup still has to close. An entry is set only after its open call has returned, so a
// failure inside GEopen leaves input_open false.
struct Run {
    int slot = -1;
    bool input_open = false;
    bool finished = false;  // everything is written and closed
};
Run run;

bool to_stdout() { return cfg.output == "-"; }

// Runs at the end of main and, through ERset_cleanup, when the program stops early. Each entry is
// reset before its close call, so an error raised while closing cannot lead to the same slot being
// closed twice.
void cleanup() {
    // An unfinished output (or copy of the model) is dropped, never put in
    // place of the old one.
    if (!run.finished) TX_closeall();
    if (run.slot >= 0) {
        const int slot = run.slot;
        run.slot = -1;
        EKclose(slot);
    }
    if (run.input_open) {
        run.input_open = false;
        GEclose();
    }
    UT_clear();
}

void usage() { ERfatal(ER_FATAL, 2501, USAGE); }

void parse(int argc, char** argv) {
    // Counts the file names met so far: 0 means the next one is the input, 1 the output, and 2
    // that no more are accepted.
    int plain = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-") {
            // The "-" must be the last argument and replaces the output name, so "in -" is
            // accepted and "in out -" is not. Given alone it leaves the input empty, and
            // name_files then asks for it.
            if (i != argc - 1 || plain > 1) usage();
            cfg.output = "-";
            plain = 2;
        } else if (arg[0] == '-') {
            // An option is exactly two characters with its value in the next argument; "-fname" is
            // refused. The value is taken unseen, so it may itself begin with a dash.
            if (arg.size() != 2 || i + 1 >= argc) usage();
            switch (arg[1]) {
            case 'f': case 'F': cfg.control = argv[++i]; break;
            case 'm': case 'M': cfg.model = argv[++i]; break;
            case 'n': case 'N': cfg.start = argv[++i]; break;
            default: usage();
            }
        } else {
            if (plain == 0) cfg.input = arg;
            else if (plain == 1) cfg.output = arg;
            else usage();
            ++plain;
        }
    }
}

void invalid(const char* field) { CFerror(0, ERformat("Invalid value in \\%s field", field)); }

// A list of markers: each word a valid marker (cut to 8 characters).
std::vector<std::string> marker_list(const char* field) {
    std::vector<std::string> markers;
    const std::string* raw = CF_raw_extr(field, 0x30, 0);
    if (!raw) return markers;
    const char* p = raw->c_str();
    while (std::optional<std::string> w = CF_ptr_hd(p, CF_WORD)) {
        if (!SFcode_ok(*w)) invalid(field);
        markers.push_back(w->substr(0, MARKER_SIZE));
        p = CFtail(p);
    }
    return markers;
}

std::string word(const char* field, const char* dflt) {
    return CF_text_extr(field, CF_WORD, 0).value_or(dflt);
}

bool contains(const std::vector<std::string>& list, const std::string& m) {
    for (const std::string& x : list)
        if (x == m) return true;
    return false;
}

void load_control_file() {
    if (cfg.control.empty()) {
        cfg.control = "fennik.ctl";
    } else {
        FHdefext(cfg.control, ".ctl");
    }
    if (!FHaccess(cfg.control, "r")) PRfilename(cfg.control, "control file", ".ctl", "r");
    CFload(cfg.control, "control file");
    cfg.line_length = CF_int_extr("output_line_length", CF_INT, 0, 40);
    if (cfg.line_length > MAX_LINE_LENGTH) cfg.line_length = MAX_LINE_LENGTH;
    cfg.breaks = word("unit_break_characters", "");
    cfg.removable = word("removable_ub_characters", "");
    cfg.default_type = word("default_unit_type", "unm").substr(0, UNIT_TYPE_SIZE);
    cfg.higher_level = marker_list("higher_level_markers");
    cfg.unit_level = marker_list("unit_level_markers");
    const char* numbered = "prenumbered_unit_markers";
    cfg.prenumbered = marker_list(numbered);
    if (cfg.prenumbered.empty()) {
        numbered = "numbered_unit_markers";
        cfg.prenumbered = marker_list(numbered);
    }
    for (const std::string& m : cfg.unit_level)
        if (contains(cfg.higher_level, m)) invalid("unit_level_markers");
    for (const std::string& m : cfg.prenumbered)
        if (!contains(cfg.unit_level, m)) invalid(numbered);
    if (!SFcode_ok(cfg.default_type) || contains(cfg.unit_level, cfg.default_type))
        invalid("default_unit_type");
    if (cfg.breaks.find('\\') != std::string::npos) invalid("unit_break_characters");
    const std::vector<std::string> breaks = GEcharacters(cfg.breaks);
    for (const std::string& c : GEcharacters(cfg.removable))
        if (std::find(breaks.begin(), breaks.end(), c) == breaks.end()) invalid("removable_ub_characters");
    CFunload();
}

void name_files() {
    if (cfg.input.empty() || !FHaccess(cfg.input, "r"))
        PRfilename(cfg.input, "input text file", nullptr, "r");
    if (cfg.output.empty()) {
        std::string offered = cfg.input;
        FHsetext(offered, ".ekx");
        std::string input = cfg.input;
        STRupper(input);
        if (offered == input || offered[0] == '.') offered = "-";
        cfg.output = offered;
        PRask(cfg.output, PR_NAME_SIZE, "Enter desired name of (output) EKX file:", 0);
    }
    if (!to_stdout()) {
        FHdefext(cfg.output, ".ekx");
        // The text would be replaced by its own division into units.
        if (FHsame_file(cfg.input, cfg.output))
            ERfatal(ER_FATAL, 2503, ERformat("Input and output are the same file: %s", cfg.output.c_str()));
        // The new text is written beside the old one, which keeps its space
        // until the new one takes its name.
        FHcheck(cfg.output, "wc", FHsize(cfg.input));
    }
    // No name is no name: completed, it would be offered as ".EKM".
    if (!cfg.model.empty()) FHdefext(cfg.model, ".ekm");
    for (;;) {
        if (cfg.model.empty() || !FHaccess(cfg.model, "r"))
            PRfilename(cfg.model, "text model file", ".ekm", "r");
        if (!FHsame_filename(cfg.model, cfg.output)) break;
        ERreport(0, 0, "EKM and EKX files are the same");
        cfg.model.clear();
    }
}

// The file name up to its first dot, so "gen.v2.ekx" gives "gen". With standard output there is no
// output name to use, and the input's is taken.
std::string base_name() {
    std::string name = FHfilename(to_stdout() ? cfg.input : cfg.output);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// A form of the directory meant for comparing only, not for opening files: "texts/a" and "TEXTS\A"
// give the same key.
std::string directory_key(const std::string& name) {
    std::string dir = FHdirectory(name);
    for (char& c : dir)
        if (c == '/') c = '\\';
    STRupper(dir);
    return dir;
}

// Puts a copy of the model in the output's directory, so that the "\ekm"
// name in the text finds it there.
void copy_model() {
    if (to_stdout() || directory_key(cfg.model) == directory_key(cfg.output)) return;
    const std::string target = FHsibling(cfg.output, cfg.model);
    // The copy is a convenience: a target that already exists is left alone, and too little space
    // means no copy and no message.
    if (!FHaccess(cfg.model, "r") || FHaccess(target, "e")) return;
    if (FHfree_space(target) < FHsize(cfg.model)) return;
    const int from = TXopen(cfg.model, "text model file", "r");
    const int to = TXopen(target, "copy of text model", "wc");
    TXcopy(from, to);
    TXclose(from);
    TXclose(to);
}

void closing_warnings(int levels, int configured_levels) {
    if (cfg.breaks.empty() && !GEunit_markers_seen())
        std::fputs("Warning: Since the control file specified no unit break characters and the\n"
                   "  input text had no unit markers, text may not be divided into units.\n\n",
                   stderr);
    if (levels > 1 && levels > configured_levels) {
        const std::string* level = TMrefers(configured_levels > 0 ? configured_levels : 1);
        std::fprintf(stderr,
                     "Warning: More levels of reference were defined in the text model than in the\n"
                     "  fennik control file.  Fennik supplied \"0\" for the \"%s\" level.\n\n",
                     level ? level->c_str() : "");
    }
    if (configured_levels > levels)
        std::fprintf(stderr,
                     "Warning: Since the text model specifies only %d higher levels of reference,\n"
                     "  some reference information from the input file is wasted.\n\n",
                     levels);
    for (const std::string& m : IPwithheld())
        std::fprintf(stderr,
                     "Warning: \\%s fields were not copied to output file due to possible\n"
                     "  conflict with interlinear text model.\n\n",
                     m.c_str());
    long first_dot_line = 0;
    if (const long dot_lines = GEdot_lines(first_dot_line); dot_lines > 0)
        std::fprintf(stderr,
                     "Warning: %ld line%s beginning with \".\" %s left out of the output file;\n"
                     "  the first is line %ld in %s.\n\n",
                     dot_lines, dot_lines == 1 ? "" : "s", dot_lines == 1 ? "was" : "were", first_dot_line,
                     cfg.input.c_str());
    if (!IPlong_units().empty()) {
        std::fputs("The following units are probably too long for processing by zindar:\n", stderr);
        // The references go with the data, unless the data is the text itself.
        std::FILE* list = to_stdout() ? stderr : stdout;
        for (const std::string& ref : IPlong_units()) std::fprintf(list, "  %s\n", ref.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"fennik", "1.1a", USAGE,
                  "Divides a plain text into numbered units and writes an interlinear text for glossing.",
                  {{"-f ctlfile", "the control file (default fennik.ctl)"},
                   {"-m model", "the text model (default extension .ekm)"},
                   {"-n start#", "the number of the first unit (default 1)"},
                   {"infile", "the plain text to divide"},
                   {"outfile", "the interlinear text to write (default extension .ekx); - writes to standard output"}}});
    // Set before the first file is opened, so that every later fatal error passes through cleanup.
    ERset_cleanup(cleanup);
    std::fputs("\nfennik... version 1.1a\nApril 1988\n", stderr);
    parse(argc, argv);
    TXinit();
    SFinit();
    load_control_file();

    EKinit();
    UT_clear();
    // The unit types must be registered before IPrun, as looking up an unknown code is fatal. A
    // marker repeated in the list, or equal to the default type in 8 characters, stops the program
    // here.
    for (const std::string& m : cfg.unit_level) UT_add(m, false, contains(cfg.prenumbered, m));
    UT_add(cfg.default_type, true, false);

    name_files();
    TMset_reader(TMreader::preparer);
    run.slot = EKopen(to_stdout() ? nullptr : cfg.output.c_str(), true, cfg.model);

    // Asked only after EKopen, which is the call that receives the model's name.
    const int levels = TM_nrefers();
    const int configured_levels = static_cast<int>(cfg.higher_level.size());
    std::vector<std::string> higher = cfg.higher_level;
    // Drops the outermost levels and keeps the innermost. With markers a, b, c and 2 levels in the
    // model, b and c remain; the tokenizer then treats a as an ordinary field.
    if (configured_levels > levels) higher.erase(higher.begin(), higher.end() - levels);
    GEsettings tokens{cfg.breaks, cfg.removable, higher, cfg.unit_level, cfg.prenumbered};
    IPsettings bundles;
    bundles.slot = run.slot;
    bundles.line_length = cfg.line_length;
    bundles.default_type = cfg.default_type;
    bundles.start_number = cfg.start;
    bundles.higher_level = higher;
    bundles.base_name = base_name();
    IPopen(bundles);
    GEopen(cfg.input, tokens);
    run.input_open = true;

    IPrun();

    // The slot is taken out of run first, so that a failure in EKclose does not make cleanup close
    // it again.
    const int slot = run.slot;
    run.slot = -1;
    EKclose(slot);
    copy_model();
    // Set only after the model copy as well: until then cleanup calls TX_closeall, which drops a
    // half-written copy.
    run.finished = true;
    // Gets the configured count from before the trimming; the trimmed list could never show more
    // levels than the model has.
    closing_warnings(levels, configured_levels);
    cleanup();
    ERexit(0);
}
