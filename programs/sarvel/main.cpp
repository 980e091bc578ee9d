// sarvel: checks an interlinear text against its text model and the EKL
// files the model names.
//
// The model is read with the full reader; its errors are listed and the
// check goes on.  Then the model's limits, the mapping of every aligning
// field in its EKL file, and the order of the fields of every bundle.  Each
// problem in the text is reported with the line where its field begins, and
// the scan goes on to the end, so that one run lists them all.  Neither the
// text nor any EKL file is written: both are opened for reading only.
//
// A run that lists problems still ends with status 0, unless -s asks for
// status 37 then, so that a script or a build can stop at a text that needs
// work.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "interlinear/cursor.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/scan.hpp"
#include "interlinear/text_model.hpp"
#include "lexdb/lexdb.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr const char* USAGE = "Usage: sarvel [-m model] [textfile]";
// The usage line of --help, with the option a usage error does not name.
constexpr const char* HELP_USAGE = "Usage: sarvel [-s] [-m model] [textfile]";
// The end of a run under -s that reported problems (status 37).
constexpr int PROBLEMS_FOUND = 805;
constexpr int MAX_ALIGNING = 14;
constexpr int MAX_FREEFORM = 8;

// Start-up stages: what the end steps must close.
constexpr int STAGE_ARGUMENTS = 1;
constexpr int STAGE_EKX = 3;
constexpr int STAGE_TEXT = 4;
constexpr int STAGE_DISPLAY = 5;
constexpr int STAGE_ENGINE = 6;
constexpr int STAGE_READY = 7;

struct State {
    std::string text;
    std::string model;
    int slot = -1;
    int stage = 0;
    std::vector<int> ekl_files;
    bool strict = false;  // -s: problems end the run with PROBLEMS_FOUND
    int problems = 0;     // reports about the text, its model or its EKL files
};
State st;

volatile std::sig_atomic_t broken = 0;

void cleanup() {
    if (st.stage >= STAGE_TEXT && st.slot >= 0) {
        const int slot = st.slot;
        st.slot = -1;
        EKclose(slot);
    }
    if (st.stage >= STAGE_ENGINE) {
        while (!st.ekl_files.empty()) {
            const int handle = st.ekl_files.back();
            st.ekl_files.pop_back();
            BGclose(handle);
        }
    }
    if (st.stage >= STAGE_EKX) {
        st.stage = 0;
        EKclose_all();
    }
    st.stage = 0;
}

// A report about what is checked: everything shown but a refused answer at
// a prompt (a notice of code 1) and the model's error total, whose errors
// were counted one by one.
bool is_problem(int severity, int code) {
    return code != 108 && !(severity == ER_NOTICE && code == 1) && severity < ER_INTERNAL;
}

// The checker's report form: file errors (179) are printed and the run goes
// on; the model's error total (code 108) is shown as an empty line.
void show(int severity, int code, const char* message) {
    if (is_problem(severity, code)) ++st.problems;
    if (severity == ER_INTERNAL) std::fputs("Internal error: ", stderr);
    std::fputs(code == 108 ? "" : message, stderr);
    std::fputc('\n', stderr);
}

int ask_exit() { return PRyesno("Exit now?", 1); }

// Ctrl-C: during the scan the break is taken after the field being read;
// before it nothing is open that the end of the process does not close.
void on_break(int) {
    if (st.stage < STAGE_READY) _exit(1);
    broken = 1;
}

void usage() { ERfatal(ER_FATAL, 801, USAGE); }

void parse(int argc, char** argv) {
    bool text_given = false;
    for (int i = 1; i < argc; ++i) {
        if (text_given) usage();  // the text must come last
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 's' || arg[k] == 'S') {
                    st.strict = true;
                    continue;
                }
                if (arg[k] != 'm' && arg[k] != 'M') usage();
                if (i + 1 < argc) st.model = argv[++i];
            }
        } else {
            st.text = arg;
            text_given = true;
        }
    }
}

void find_model() {
    FHdefext(st.model, ".ekm");
    if (FHsame_filename(st.model, st.text)) ERfatal(ER_FATAL, 1, "EKM and EKX files are the same");
    FHfind_beside(st.model, st.text, "text model file", ".ekm");
}

// A name the model leaves empty (a model cut short, say), in the messages
// about the field's mapping: the field and the model, so that the user
// knows where to look.
std::string named_or(const std::string& name, int field, bool with_model) {
    if (!name.empty()) return name;
    const std::string& marker = TM_marker(field);
    std::string what = "none named for ";
    what += marker.empty() ? ERformat("%s field %d", field < TM_first_ff() ? "aligning" : "freeform",
                                      field < TM_first_ff() ? field : field - TM_first_ff() + 1)
                           : "\\" + marker;
    if (with_model) what += " in " + TM_path();
    return what;
}

// 0, or -1 when the aligning field's mapping is not in its EKL file.
int open_mapping(const std::string& ekl_file, const std::string& mapping, int kind, int saved, int field) {
    if (kind != TM_ALIGNING && kind != TM_FREEFORM) {
        ERreport(ER_FILE_ERROR, 1, "Internal error: open_mapping 1");
        return 0;
    }
    if (kind == TM_FREEFORM || saved == TM_SAVED_NO) return 0;
    int number = 0;
    // A file that cannot be read was named while the model was read; its
    // mapping counts as missing and the check goes on.
    if (FHaccess(ekl_file, "r")) {
        const int handle = BGopen(ekl_file, "r");
        st.ekl_files.push_back(handle);
        number = BGmapnum(handle, mapping);
    }
    if (number == 0) {
        ERreport(0, 0, ERformat("Mapping (%s) not found in EKL file: %s",
                                named_or(mapping, field, !ekl_file.empty()).c_str(),
                                named_or(ekl_file, field, true).c_str()));
        return -1;
    }
    return 0;
}

int no_handle(const std::string&, const std::string&, int) { return 0; }

void check_text() {
    EKscan(st.slot, [](const std::string&, int) {
        if (broken) {
            cleanup();
            ERexit(1);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"sarvel", "0.1", HELP_USAGE,
                  "Checks an interlinear text against its text model and the EKL files the model names.",
                  {{"-s", "end with status 37 when any problem was reported (otherwise 0 after every check)"},
                   {"-m model", "a text model to use instead of the text's own, with the same reference and text markers"},
                   {"textfile", "the interlinear text to check (default extension .ekx)"}}});
    std::fputs("\nsarvel... version 0.1\nJune 1988\n", stderr);
    ERset_cleanup(cleanup);
    ERform form;
    form.fatal_above = ER_FILE_ERROR;
    form.show = show;
    form.ask_exit = ask_exit;
    ERset_form(form);
    struct sigaction action {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    parse(argc, argv);
    st.stage = STAGE_ARGUMENTS;

    TXinit();
    SFinit();
    SFset_initial_severity(ER_FILE_ERROR);
    CFset_summary_severity(ER_FILE_ERROR);
    TMset_reader(TMreader::full);
    EKinit();
    st.stage = STAGE_EKX;

    if (!st.text.empty()) FHdefext(st.text, ".ekx");
    if (st.text.empty() || !FHaccess(st.text, "r")) PRfilename(st.text, "text file", ".ekx", "r");
    if (!st.model.empty()) find_model();

    std::string model = st.model;
    st.slot = EKopen(st.text.c_str(), false, model);
    st.stage = STAGE_TEXT;
    FLD_init(TM_width());
    st.stage = STAGE_DISPLAY;
    BIinit();
    BGinit();
    st.stage = STAGE_ENGINE;

    if (TM_first_ff() > MAX_ALIGNING + 1) ERfatal(ER_FATAL, 802, "Too many aligning fields (14 max)");
    if (TM_count() - TM_first_ff() > MAX_FREEFORM)
        ERfatal(ER_FATAL, 803, ERformat("Too many freeform fields (%d max)", MAX_FREEFORM));
    for (int i = 1; i < TM_count(); ++i) {
        // The kind is the field's place in the model: a field whose marker
        // the model lacks is still an aligning or a freeform field.
        const int kind = i < TM_first_ff() ? TM_ALIGNING : TM_FREEFORM;
        if (open_mapping(TM_gfname(i), TMmap(i), kind, TM_saved(i), i) < 0)
            ERreport(0, 0, ERformat("Mapping (%s) not found in EKL file",
                                    named_or(TMmap(i), i, true).c_str()));
    }
    ACT_init(no_handle);
    st.stage = STAGE_READY;

    check_text();
    if (st.strict && st.problems > 0)
        ERfatal(ER_FATAL, PROBLEMS_FOUND, ERformat("Problems found checking %s", st.text.c_str()));
    cleanup();
    ERexit(0);
}
