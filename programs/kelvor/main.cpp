// kelvor: the full-screen editor of EKL files.  One menu loop over one work
// state; reports are shown on the screen once it is set up; every way out
// (Esc in the main menu, a fatal report, Ctrl-C, an interrupt or a closed
// terminal) runs the staged clean-up, which writes the file and puts the
// terminal back.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/screen.hpp"

Work kv;

namespace {

constexpr const char* USAGE = "Usage: kelvor [ -c ]  [ ekl-file ]";
constexpr int USAGE_CODE = 2002;
constexpr std::size_t REPORT_LINE = 160;

struct Frame {
    bool screen_active = false;  // reports go to the screen
};
// The signal that asked for the end (0: Ctrl-Break or the terminal gone).
volatile std::sig_atomic_t ending_signal = 0;
Frame fr;

// A fatal report that one menu action can be given up for, the program
// going on: the file filled up during a change, or could not be opened for
// change after all (another program took it, or it was made read-only).
bool refusable(int severity, int code, const char* message) {
    if (kv.refusable == 0 || severity <= ER_QUESTION || !message) return false;
    return (code == 301 && std::strstr(message, "FULL!!")) || code == 409 || code == 407;
}

void show_report(int severity, int code, const char* message) {
    if (fr.screen_active && refusable(severity, code, message)) {
        // Shown as a notice; the action is given up where it stands.
        show_report(ER_NOTICE, code, message);
        throw KvRefused{code == 301};
    }
    std::string line = severity == ER_INTERNAL ? ERformat("Internal error: %s", message) : message;
    if (line.size() > REPORT_LINE) line.resize(REPORT_LINE);
    if (!fr.screen_active) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    if (line.empty()) return;
    WAclear();
    std::string saved;
    KBsave(saved);
    bool ends = severity > ER_QUESTION;
    KBtext(ends ? "Press any key to exit" : "Press space bar to continue");
    line.resize(SCchar_offset(line.c_str(), 79));
    int key = WAwait(line);
    while (!ends && key != KEY_CODE_SPACE && key != KEY_CODE_EOF) key = WAwait(nullptr);
    WAline("", WAbottom());
    if (severity < ER_QUESTION) KBtext(saved);
}

// Without a screen the answer is to exit. On the screen, Enter or end of input takes the
// highlighted answer, at first yes, and Esc is ignored because its value is 0. The key bar is
// restored only when the user stays.
int ask_exit() {
    if (!fr.screen_active) return 1;
    std::string saved;
    KBsave(saved);
    WAclear();
    int yes = EDyesno("Exit now?", 1, 0);
    if (!yes) KBtext(saved);
    return yes;
}

// Said at start where the locale cannot show letters beyond ASCII, and
// again at each such key typed.
std::string locale_name() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name && *name ? name : "C";
}

void tell_foreign() {
    ERreport(ER_NOTICE, 1, "Letters beyond ASCII cannot be typed in this locale; use LC_ALL=C.UTF-8 kelvor");
}

void on_signal(int signal) {
    if (signal == SIGQUIT) ending_signal = signal;
    SCsignal_break();
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
    SCset_break_handler(kv_break);
    SCset_foreign_handler(tell_foreign);
}

void usage() { ERfatal(ER_FATAL, USAGE_CODE, USAGE); }

void kv_args(int argc, char** argv, int& colour, std::string& file) {
    for (int i = 1; i < argc; ++i) {
        // An empty file means no name has been seen yet, so "-c words" is accepted and "words -c"
        // is not.
        if (!file.empty()) usage();  // the file name comes last
        const char* arg = argv[i];
        if (arg[0] == '-') {
            for (const char* p = arg + 1; *p; ++p) {
                if (*p == 'c' || *p == 'C') colour = 1;
                else usage();
            }
        } else {
            file = arg;
            if (file.empty()) usage();
        }
    }
}

void kv_banner(int) {
    SCclear(0);
    SCputs("kelvor... version 1.1c  June 1988", 79);
    if (!SCutf8()) {
        SCgoto(2, 0);
        SCputs(ERformat("Letters beyond ASCII cannot be typed or shown in this locale (%s).", locale_name().c_str()),
               79);
        SCgoto(3, 0);
        SCputs("To use them, start kelvor in a UTF-8 locale, for example: LC_ALL=C.UTF-8 kelvor", 79);
    }
}

// Runs after STdraw, because it writes the file name into the panel. The file is not opened here,
// and handle stays -1 until that happens.
void kv_begin(const std::string& name) {
    kv.file = name;
    if (!kv.file.empty()) {
        FHdefext(kv.file, ".ekl");
        STfile(kv.file);
    }
    kv.handle = -1;
    kv.set_name.clear();
    kv.mapping_name.clear();
    kv.apattern.clear();
    kv.pattern.clear();
    kv_clear_current();
    kv.members = nullptr;
    kv.annots = BLnew(400);
    kv.mapnames = BLnew(BG_MAPNAMES_LIST);
    // The option numbers are what CMD_process returns, so they must match the cases in Main_menu.
    kv.main_menu = CMD_create("KELVOR MAIN MENU", 5);
    CMDadd_option(kv.main_menu, 1, "Parameters", "Set active file, mapping, and set names");
    CMDadd_option(kv.main_menu, 2, "Create", "Initialize a new mapping");
    CMDadd_option(kv.main_menu, 3, "View/edit", "View the contents of a mapping and make changes");
    CMDadd_option(kv.main_menu, 4, "Sets", "Create, view, and augment range set");
    CMDadd_option(kv.main_menu, 5, "Utilities", "Convert, backup, list directory of lexical database files");
}

}  // namespace

// Reports and clean-up are registered before the arguments are read, so a usage error already goes
// through them. stage rises as each part becomes ready and tells kv_stop what to undo.
void kv_start(int argc, char** argv) {
    kv.stage = 0;
    install_signals();
    ERset_form(ERform{ER_QUESTION, show_report, ask_exit});
    ERset_cleanup(kv_stop);
    std::string file;
    int colour = 0;
    kv_args(argc, argv, colour, file);
    int rows = SCinit(colour);
    // Set at once, so that kv_stop gives the terminal back even while stage is still 0.
    fr.screen_active = true;
    kv_banner(rows);
    // With 25 rows the panel takes rows 0 to 5, the work area 6 to 19, the menu 20 to 23 and the
    // key bar 24. With 12 rows they are 0 to 3, 4 to 8, 9 to 10 and 11.
    int panel = rows < 9 ? 2 : rows > 15 ? 5 : 3;
    WAinit(panel + 1, rows > 15 ? rows - 6 : rows - 4);
    KBinit(rows - 1, "ESC-", 9);
    kv.stage = 1;
    WAwait("Press any key to continue");
    SCclear(1);
    kv.stage = 2;
    STdraw(0, panel);
    CMD_area(rows > 15 ? rows - 5 : rows - 3, rows - 2);
    BIinit();
    BGinit();
    kv.stage = 3;
    kv_begin(file);
    kv.stage = 4;
}

// stage drops before each step, so a fatal report inside kv_close that leads back here skips the
// close and still restores the terminal. Once everything is undone, a further call does nothing.
void kv_stop() {
    if (kv.stage >= 4) {
        kv.stage = 3;
        kv_close();
    }
    if (kv.stage >= 3) {
        kv.stage = 2;
        SCclear(0);
    }
    // The terminal is put back from every stage at which it was taken.
    if (kv.stage >= 1 || fr.screen_active) {
        kv.stage = 0;
        fr.screen_active = false;
        SCexit();
    }
}

void kv_break() {
    kv_stop();
    if (ending_signal == SIGQUIT) {
        // The terminal is back as it was; the end is the one the signal asks.
        std::fflush(nullptr);
        std::signal(SIGQUIT, SIG_DFL);
        std::raise(SIGQUIT);
    }
    ERexit(3);
}

void kv_menu_frame(CMDmenu* menu, int initial, const std::string& bar, const char* esc) {
    WAclear();
    CMD_show(menu, initial);
    KBtext(bar);
    KBesc(esc);
}

void Main_menu() {
    const std::string bar = KBmenu_line("KELVOR MAIN MENU", 4);
    int initial = 0;
    for (;;) {
        kv_menu_frame(kv.main_menu, initial, bar, "exit");
        int key = WAwait("");
        int result;
        for (;;) {
            if (key == KEY_CODE_ESC) return;
            result = CMD_process(key);
            if (result >= 1) break;
            key = WAwait(nullptr);
        }
        switch (result) {
            case 1: kv_refusable(param_menu); break;
            case 2: kv_refusable(create_mapping); break;
            case 3: kv_refusable(view_edit); break;
            case 4: kv_refusable(set_menu); break;
            case 5: kv_refusable(util_menu); break;
            default: ERfatal(ER_INTERNAL, 103, "Main_menu");
        }
        initial = kv.mapping_name.empty() ? 0 : 3;
    }
}

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"kelvor", "1.1c", USAGE, "Edits EKL files on a full screen of menus.",
                  {{"-c", "the colour graphics display (not on a terminal)"},
                   {"ekl-file", "the EKL file to work on (default extension .ekl)"}}});
    SCuse_terminal();
    kv_start(argc, argv);
    Main_menu();
    kv_stop();
    ERexit(0);
}
