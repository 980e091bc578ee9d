// Utilities: the directory of the current EKL file (its mappings or range
// sets) and how full it is; the other entries name the program to run.
#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

// Runs the utilities menu and the two functions that work on the current file, the directory and
// the capacity display. util_menu loops over keys until Escape and redraws its frame after each
// command, because commands write over the work area. dir_menu and show_capacity both make sure
// that a file is ready and open before they read it through kv.handle.
constexpr unsigned DIRECTORY_LIST = 3000;


}  // namespace

void util_menu() {
    // The menu is built on the first visit and kept in kv for later ones.
    if (!kv.util_menu) {
        kv.util_menu = CMD_create("LEXICAL D.B. UTILITIES", 6);
        CMDadd_option(kv.util_menu, 1, "EKL->SFL", "Extract lexical data from EKL files into ASCII file");
        CMDadd_option(kv.util_menu, 2, "SFL->EKL", "Add lexical data in ASCII file to EKL files");
        CMDadd_option(kv.util_menu, 3, "Backup", "Backup, resize, and reoptimize EKL file");
        CMDadd_option(kv.util_menu, 4, "Resize", "Backup, resize, and reoptimize EKL file");
        CMDadd_option(kv.util_menu, 5, "Directory", "List names of mappings/sets stored in EKL file");
        CMDadd_option(kv.util_menu, 6, "Capacity", "See how full EKL file is");
    }
    const std::string bar = KBmenu_line("LEXICAL DB UTILITIES", 2);
    kv_menu_frame(kv.util_menu, 5, bar, "main menu");
    int key = WAwait("");
    for (;;) {
        if (key == KEY_CODE_ESC) return;
        int result = CMD_process(key);
        if (result >= 1) {
            switch (result) {
                case 1: not_yet("pontak"); break;
                case 2: not_yet("dromin"); break;
                // Backup and resize are two entries for the same program.
                case 3: case 4: not_yet("quorel"); break;
                case 5: dir_menu(); break;
                case 6: show_capacity(); break;
            }
            kv_menu_frame(kv.util_menu, 5, bar, "main menu");
        }
        key = WAwait(nullptr);
    }
}

void not_yet(const char* program) {
    ERreport(ER_NOTICE, 1, ERformat("Sorry, this function is not implemented yet.  Run %s.", program));
}

void dir_menu() {
    if (!kv_file_ready()) return;
    kv_open();
    if (!kv.dir_menu) {
        kv.dir_menu = CMD_create("EKL-FILE DIRECTORY", 2);
        CMDadd_option(kv.dir_menu, 1, "Mappings", "List names of mappings in current EKL file");
        CMDadd_option(kv.dir_menu, 2, "Sets", "List names of sets in current EKL file");
    }
    WAclear();
    CMD_show(kv.dir_menu, 0);
    KBtext(KBmenu_line("EKL-FILE DIRECTORY", 4));
    KBesc("util menu");
    // The list is made at the first choice, emptied and reused for later ones, and freed on
    // leaving.
    BL* list = nullptr;
    bool shown = false;
    for (;;) {
        int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC) break;
        int result = CMD_process(key);
        if (result == 1 || result == 2) {
            if (!list) list = BLnew(DIRECTORY_LIST);
            BLrenew(list);
            if (result == 1) mapping_names(list);
            else set_names(list, kv.handle);
            WAclear();
            // Remembers whether a pick list is on the screen. After an empty result, movement keys
            // are not passed to PKmove, which would have nothing to move in.
            shown = BLlistlen(list) > 0;
            // The plural s comes from the format, so an empty result reads "No mappings in this
            // file" or "No range sets in this file".
            if (shown)
                PKshow(list, nullptr, 1, nullptr);
            else
                ERreport(ER_NOTICE, 1, ERformat("No %ss in this file", result == 1 ? "mapping" : "range set"));
        } else if (result <= 0 && shown) {
            PKmove(key);
        }
    }
    if (list) BLdel(list);
}

void show_capacity() {
    if (!kv_file_ready()) return;
    WAmessage("Please wait...");
    // The engine counts a file's figures once per opening; reopening makes
    // them include the changes of this session.
    if (kv.handle >= 0) BGclose(kv.handle);
    // The closed handle must not be used again; -1 marks that no file is open, as in
    // create_mapping, before kv_open gets a new one.
    kv.handle = -1;
    kv_open();
    int percentage = BGcapacity(kv.handle);
    STcapacity(percentage);
    // The doubled percent sign prints one, so a result of 42 ends in "is 42% full."
    ERreport(ER_NOTICE, 1, ERformat("%s is %d%% full.", kv.file.c_str(), percentage));
}
