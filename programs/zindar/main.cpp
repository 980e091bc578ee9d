// zindar: glosses an interlinear text from the mappings its text model names.
//
// Each text field's aligning fields are filled in the order of their "from"
// pairs, looked up in their mappings (read once, from EKL files opened for
// reading only) and lined up in columns under the words of the text.  What
// could not be glossed is marked in its cell and counted at the end.
//
// The text is read as bytes and every field that is not glossed goes out
// as it came in.  The new text is written to an unnamed file beside the old
// one; only when it is complete does it take the name, and the old text is
// kept as NAME.BAK.  Until then, killed or stopped at any point, the name
// holds the old text.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "interlinear/text_model.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "programs/zindar/glossing.hpp"
#include "programs/zindar/pass.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"
#include "terminal/screen.hpp"

namespace {

constexpr const char* USAGE = "Usage: zindar [-m model] [-r] [-l] [-w width] [-i] [textfile]";
constexpr std::size_t LINE_LENGTH = 126;  // the EKX writer's lines, below 127
constexpr std::size_t SHORTEST_LINE = 20;
constexpr std::size_t CHUNK = 1 << 16;

struct State {
    std::string text;
    std::string model;  // from -m, empty for the text's own
    bool refill = false;
    bool list = false;
    bool interactive = false;  // -i: the pass at the terminal follows
    std::size_t line_length = LINE_LENGTH;
    int held = -1;       // the text, held for the run
    int fresh = -1;      // the new text, unnamed until complete
    std::vector<int> ekl_files;
};
State st;

void cleanup() {
    ZPstop();
    while (!st.ekl_files.empty()) {
        const int handle = st.ekl_files.back();
        st.ekl_files.pop_back();
        BGclose(handle);
    }
    // Closed without a name, the new text is dropped.
    if (st.fresh >= 0) {
        const int fresh = st.fresh;
        st.fresh = -1;
        platform::close_file(fresh);
    }
    if (st.held >= 0) {
        const int held = st.held;
        st.held = -1;
        platform::close_file(held);
    }
}

[[noreturn]] void usage() { ERfatal(ER_FATAL, 3801, USAGE); }

void parse(int argc, char** argv) {
    bool text_given = false;
    for (int i = 1; i < argc; ++i) {
        if (text_given) usage();  // the text must come last
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                switch (arg[k]) {
                case 'm':
                case 'M':
                    if (i + 1 >= argc) usage();
                    st.model = argv[++i];
                    break;
                case 'r':
                case 'R':
                    st.refill = true;
                    break;
                case 'l':
                case 'L':
                    st.list = true;
                    break;
                case 'i':
                case 'I':
                    st.interactive = true;
                    break;
                case 'w':
                case 'W': {
                    if (i + 1 >= argc) usage();
                    char* end = nullptr;
                    const long width = std::strtol(argv[++i], &end, 10);
                    if (*end || width < static_cast<long>(SHORTEST_LINE) || width > static_cast<long>(LINE_LENGTH))
                        usage();
                    st.line_length = static_cast<std::size_t>(width);
                    break;
                }
                default:
                    usage();
                }
            }
        } else {
            st.text = arg;
            text_given = true;
        }
    }
}

[[noreturn]] void io_failure(const std::string& name) {
    if (platform::last_error() == platform::ERROR_DISK_FULL)
        ERfatal(ER_FATAL_FILE, 3806, ERformat("Insufficient disk space for %s: the text is unchanged", name.c_str()));
    ERfatal(ER_FATAL_FILE, 3807, ERformat("I/O error on: %s (%s): the text is unchanged", name.c_str(),
                                          platform::last_reason().c_str()));
}

void write_all(int handle, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = platform::write_file(handle, bytes.data() + done, bytes.size() - done);
        if (n <= 0) io_failure(st.text);
        done += static_cast<std::size_t>(n);
    }
    bytes.clear();
}

// A zero byte is in no text a person writes: a binary file given as the text.
void refuse_binary(const ZNsplitter& splitter) {
    if (splitter.zero_line() != 0)
        ERfatal(ER_FATAL_FILE, 3808, ERformat("Not a text file: %s (a zero byte in line %ld)", st.text.c_str(),
                                              splitter.zero_line()));
}

// Reads the held text from its start, handing each field to `take`.
void read_fields(const std::function<void(ZNfield)>& take, ZNsplitter& splitter, bool first_only) {
    if (!platform::seek_file(st.held, 0)) io_failure(st.text);
    std::vector<char> buffer(CHUNK);
    bool got_first = false;
    auto first = [&](ZNfield f) {
        if (!f.marker.empty()) got_first = true;
        take(std::move(f));
    };
    for (;;) {
        const long n = platform::read_file(st.held, buffer.data(), buffer.size());
        if (n < 0) io_failure(st.text);
        if (n == 0) break;
        splitter.feed(buffer.data(), static_cast<std::size_t>(n), first_only ? first : take);
        refuse_binary(splitter);
        if (first_only && got_first) return;
    }
    splitter.finish(first_only ? first : take);
    refuse_binary(splitter);
}

// The model named by the text's "\ekm" line, found beside the text.
std::string text_model() {
    std::string name;
    ZNsplitter splitter;
    bool seen = false;
    read_fields(
        [&](ZNfield f) {
            if (seen || f.marker.empty()) return;
            seen = true;
            if (f.marker != "ekm") return;
            std::string_view line(f.raw);
            std::size_t i = line.find("ekm") + 3;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != '\n')
                ++end;
            name = std::string(line.substr(i, end - i));
        },
        splitter, true);
    if (name.empty()) ERfatal(ER_FATAL_FILE, 3809, ERformat("Invalid EKX file: %s (EKX file)", st.text.c_str()));
    FHdefext(name, ".ekm");
    if (FHsame_filename(name, st.text)) ERfatal(ER_FATAL, 804, "EKM and EKX files are the same.");
    const bool has_path = FHhas_path(name);
    if (has_path && FHaccess(name, "r")) return name;
    const std::string beside = FHsibling(st.text, name);
    if (FHaccess(beside, "r")) return beside;
    if (!has_path && FHaccess(name, "r")) return name;
    FHcheck(name, "r", 0);
    return name;
}

// A model given with -m, as the checker finds it.
void find_model() {
    FHdefext(st.model, ".ekm");
    if (FHsame_filename(st.model, st.text)) ERfatal(ER_FATAL, 804, "EKM and EKX files are the same.");
    FHfind_beside(st.model, st.text, "text model file", ".ekm");
}

void load_model() {
    const std::string own = text_model();
    TMload(own);
    if (st.model.empty()) return;
    find_model();
    if (FHsame_filename(st.model, own)) return;
    const std::string reference = TM_refmark();
    const std::string text = TM_marker(0);
    TMfree();
    TMload(st.model);
    if (TM_refmark() != reference || TM_marker(0) != text)
        ERfatal(ER_FATAL, 1103,
                ERformat("New text model (%s) is incompatible with existing one.", st.model.c_str()));
}

using Mapping = ZPlexicon;

// The model as the glosser takes it, with every mapping it names read in.
ZNmodel build_model(std::vector<Mapping>& mappings) {
    ZNmodel model;
    model.reference = TM_refmark();
    model.text = TM_marker(0);
    const std::string& breaks = TM_wordbrk(0);
    const std::string& separator = TM_morph(0);
    std::string punctuation = breaks.empty() ? std::string() : breaks.substr(1);
    if (!separator.empty() && punctuation.size() >= separator.size() &&
        punctuation.compare(punctuation.size() - separator.size(), separator.size(), separator) == 0)
        punctuation.resize(punctuation.size() - separator.size());
    model.punctuation = punctuation;
    model.line_length = st.line_length;
    model.refill = st.refill;

    const int first_ff = TM_first_ff();
    bool missing = false;
    std::vector<int> mapping_of(static_cast<std::size_t>(first_ff), -1);
    mappings.reserve(static_cast<std::size_t>(first_ff));
    for (int i = 1; i < first_ff; ++i) {
        if (TM_saved(i) == TM_SAVED_NO) continue;
        const std::string& ekl = TM_gfname(i);
        const std::string& name = TMmap(i);
        for (std::size_t k = 0; k < mappings.size(); ++k)
            if (FHsame_file(mappings[k].ekl_file, ekl) && mappings[k].name == name) mapping_of[i] = static_cast<int>(k);
        if (mapping_of[i] >= 0) continue;
        if (!FHaccess(ekl, "r")) ERfatal(ER_FATAL_FILE, 3803, ERformat("Can't access %s (EKL file)", ekl.c_str()));
        // The pass stores answers: the file is held for the whole run, so
        // that one held by another program is reported before any work.
        const bool read_only = platform::read_only(ekl);
        const int handle = BGopen(ekl, st.interactive && !read_only ? "r+" : "r");
        st.ekl_files.push_back(handle);
        const int number = BGmapnum(handle, name);
        if (number == 0) {
            ERreport(0, 0, ERformat("Mapping (%s) not found in EKL file: %s", name.c_str(), ekl.c_str()));
            missing = true;
            continue;
        }
        mappings.push_back({ekl, name, GLload(handle, number), handle, number, read_only});
        mapping_of[i] = static_cast<int>(mappings.size() - 1);
    }
    if (missing) ERfatal(ER_FATAL, 3804, "Text not glossed: a mapping its model names is missing");
    // The lexicons are in memory: their files are let go at once, unless
    // the pass is to store into them.
    while (!st.interactive && !st.ekl_files.empty()) {
        BGclose(st.ekl_files.back());
        st.ekl_files.pop_back();
    }
    for (int i = 1; i < first_ff; ++i) {
        ZNaligning a;
        a.marker = TM_marker(i);
        a.source = TM_fromf(i);
        a.separator = TM_morph(i);
        a.copy = TM_saved(i) == TM_SAVED_NO;
        if (!a.copy) a.glossary = &mappings[static_cast<std::size_t>(mapping_of[i])].glossary;
        model.aligning.push_back(std::move(a));
    }
    for (int i = first_ff; i < TM_count(); ++i) model.freeform.push_back(TM_marker(i));
    return model;
}

void report(const ZNmodel& model, const ZNglosser& glosser, const std::vector<Mapping>&) {
    const std::vector<ZNcount>& counts = glosser.counts();
    for (std::size_t f = 1; f <= model.aligning.size(); ++f) {
        const ZNaligning& a = model.aligning[f - 1];
        const ZNcount& c = counts[f];
        std::string line = "\\" + a.marker + ": ";
        if (a.copy)
            line += ERformat("%ld copied", c.copied);
        else
            line += ERformat("%ld glossed, %ld ambiguous, %ld unknown", c.glossed, c.ambiguous, c.unknown);
        if (c.kept > 0) line += ERformat(", %ld kept", c.kept);
        ERreport(0, 0, line);
    }
    if (!st.list) return;
    int field = 0;
    int ambiguous = -1;
    for (const ZNmiss& miss : glosser.misses()) {
        if (miss.field != field || static_cast<int>(miss.ambiguous) != ambiguous) {
            field = miss.field;
            ambiguous = miss.ambiguous;
            ERreport(0, 0, ERformat("%s in \\%s:", miss.ambiguous ? "Ambiguous" : "Unknown",
                                    model.aligning[static_cast<std::size_t>(field - 1)].marker.c_str()));
        }
        std::string line = ERformat("%7ld  %s  (line %ld)", miss.count, miss.piece.c_str(), miss.first_line);
        if (miss.ambiguous) line += "  " + miss.cell;
        ERreport(0, 0, line);
    }
}

// The old text under the backup's name: a second name for the same file
// where the file system has them, else a copy, complete before it is named.
void keep_backup(const std::string& backup) {
    if (platform::link_name(st.held, backup)) return;
    const int copy = platform::create_unnamed(backup);
    const int from = platform::reopen_file(st.held);
    if (copy < 0 || from < 0) io_failure(backup);
    std::vector<char> buffer(CHUNK);
    for (;;) {
        const long n = platform::read_file(from, buffer.data(), buffer.size());
        if (n < 0) io_failure(backup);
        if (n == 0) break;
        if (platform::write_file(copy, buffer.data(), static_cast<std::size_t>(n)) != n) io_failure(backup);
    }
    platform::close_file(from);
    if (!platform::put_in_place(copy)) io_failure(backup);
    platform::close_file(copy);
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"zindar", "0.1", USAGE,
                  "Glosses an interlinear text from the mappings its text model names.",
                  {{"-m model", "a text model to use instead of the text's own, with the same reference and text markers"},
                   {"-r", "fill every aligning field again from scratch (corrections are lost)"},
                   {"-l", "list every piece not glossed, most frequent first"},
                   {"-w width", "lines of at most width characters (20 to 126; 126 unless given)"},
                   {"-i", "then resolve the marked pieces one by one at the terminal, storing answers in the lexicons"},
                   {"textfile", "the interlinear text to gloss (default extension .ekx)"}}});
    std::fputs("\nzindar... version 0.1\nJanuary 2027\n", stderr);
    ERset_cleanup(cleanup);
    // Messages to a reader that has gone are lost, and the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
    parse(argc, argv);
    if (st.interactive && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)))
        ERfatal(ER_FATAL, 3812, "zindar -i needs a terminal");

    TXinit();
    SFinit();
    TMset_reader(TMreader::full);
    BIinit();
    BGinit();

    if (!st.text.empty()) FHdefext(st.text, ".ekx");
    if (st.text.empty() || !FHaccess(st.text, "r")) PRfilename(st.text, "text file", ".ekx", "r");
    // Refused before any work, as the changers refuse a read-only file.
    if (platform::read_only(st.text))
        ERfatal(ER_FATAL_FILE, 3802, ERformat("File is read-only: %s", st.text.c_str()));
    st.held = platform::open_held(st.text);
    if (st.held < 0) {
        if (platform::last_error() == platform::ERROR_LOCKED)
            ERfatal(ER_FATAL_FILE, 3810, ERformat("File is in use by another program: %s", st.text.c_str()));
        ERfatal(ER_FATAL_FILE, 3810, ERformat("Can't open %s", st.text.c_str()));
    }

    load_model();
    std::vector<Mapping> mappings;
    const ZNmodel model = build_model(mappings);

    if (!st.interactive) st.fresh = platform::create_unnamed(st.text);
    if (!st.interactive && st.fresh < 0)
        ERfatal(ER_FATAL_FILE, 3805, ERformat("Can't write a new text beside %s (%s)", st.text.c_str(),
                                              platform::last_reason().c_str()));

    ZNsplitter splitter;
    std::string out;
    std::unique_ptr<ZNglosser> glosser;
    auto take = [&](ZNfield f) {
        glosser->field(std::move(f), out);
        // The pass works on the whole text in memory.
        if (!st.interactive && out.size() >= CHUNK) write_all(st.fresh, out);
    };
    // The line end of new lines is the text's own: known after its first line.
    auto first = [&](ZNfield f) {
        if (!glosser)
            glosser = std::make_unique<ZNglosser>(model, splitter.eol().empty() ? "\r\n" : splitter.eol(),
                                                  [](const std::string& message, long line) {
                                                      ERreport(ER_WARNING, 0,
                                                               ERformat("Warning: %s: line %ld in %s (EKX file); "
                                                                        "its bundle is left as it is",
                                                                        message.c_str(), line, st.text.c_str()));
                                                  });
        take(std::move(f));
    };
    read_fields(first, splitter, false);
    if (!glosser) ERfatal(ER_FATAL_FILE, 3809, ERformat("Invalid EKX file: %s (EKX file)", st.text.c_str()));
    glosser->finish(out);
    if (!st.interactive) write_all(st.fresh, out);

    // The text is in place before the report, which may go to a reader
    // that stops early (a pager, head).
    // A text that bears the backup's name itself has no backup: it would
    // be the new text.
    std::string backup = st.text;
    FHsetext(backup, ".bak");
    const bool backed_up = glosser->changed() && !FHsame_filename(backup, st.text);
    if (glosser->changed()) {
        if (backed_up) keep_backup(backup);
        if (st.interactive) {
            // The glossed text is held in place of the old one.
            const int fresh = platform::replace_contents(st.text, st.held, out.data(), out.size(), true);
            if (fresh < 0) io_failure(st.text);
            platform::close_file(st.held);
            st.held = fresh;
        } else if (!platform::put_in_place(st.fresh)) {
            io_failure(st.text);
        }
    }
    if (st.interactive) {
        report(model, *glosser, mappings);
        ZPsetup setup;
        setup.model = &model;
        setup.text = st.text;
        setup.held = &st.held;
        setup.eol = splitter.eol().empty() ? "\r\n" : splitter.eol();
        setup.saved.assign(model.aligning.size() + 1, TM_SAVED_NO);
        setup.lexicon.assign(model.aligning.size() + 1, nullptr);
        for (std::size_t f = 1; f <= model.aligning.size(); ++f) {
            setup.saved[f] = TM_saved(static_cast<int>(f));
            for (Mapping& m : mappings)
                if (&m.glossary == model.aligning[f - 1].glossary) setup.lexicon[f] = &m;
        }
        glosser.reset();
        SCuse_terminal("zindar");
        const ZPsummary done = ZPrun(setup, std::move(out));
        cleanup();
        if (done.decisions == 0 && done.left == 0)
            ERreport(0, 0, "Nothing is left marked.");
        else
            ERreport(0, 0, ERformat("%ld answers, %ld pairs stored; %ld pieces still marked.", done.decisions,
                                    done.stored, done.left));
        ERreport(0, 0, "Done.");
        ERexit(0);
    }
    cleanup();
    report(model, *glosser, mappings);
    if (backed_up)
        ERreport(0, 0, ERformat("The text before glossing is kept as %s.", backup.c_str()));
    else if (glosser->changed())
        ERreport(0, 0, ERformat("No backup kept: the text itself is named %s.", backup.c_str()));
    else
        ERreport(0, 0, "Nothing to change: the text is as it was.");
    ERreport(0, 0, "Done.");
    ERexit(0);
}
