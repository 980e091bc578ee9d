// Shows kelvor's screen pieces in a real terminal for the tests that drive
// it through tmux: the status panel, a menu, a line editor, a yes/no
// question and a pick list.  What the user chose is written to "result.txt"
// after the screen is put back.
//
//   screen_driver menu
//   screen_driver edit MAX TEXT      (field of width 79 behind a prompt)
//   screen_driver field COLUMN WIDTH MAX TEXT
//   screen_driver pick COUNT         (items "item 00" ...)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/report.hpp"
#include "common/string_list.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/menu.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

std::string result;

void cleanup() { SCexit(); }

void finish() {
    SCexit();
    if (FILE* f = std::fopen("result.txt", "w")) {
        std::fputs(result.c_str(), f);
        std::fclose(f);
    }
    ERexit(0);
}

void layout() {
    WAinit(6, 19);
    KBinit(24, "ESC-", 9);
    SCclear(1);
    STdraw(0, 5);
    CMD_area(20, 23);
    STfile("LEXICON.EKL");
    STmapping("gloss");
}

void menu() {
    CMDmenu* m = CMD_create("VIEW/EDIT MAPPING", 6);
    const char* names[] = {"Find", "Show", "Add", "Change", "Delete", "Annotations"};
    for (int i = 0; i < 6; ++i) CMDadd_option(m, i + 1, names[i], names[i]);
    CMD_show(m, 1);
    KBtext(KBmenu_line("VIEW/EDIT", 8));
    KBesc("main menu");
    for (;;) {
        int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC) break;
        int r = CMD_process(key);
        WAmessage(ERformat("result %d", r));
        result += std::to_string(r) + "\n";
    }
    finish();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "menu";
    ERset_cleanup(cleanup);
    SCuse_terminal();
    SCinit(0);
    layout();
    if (mode == "menu") menu();
    if (mode == "edit" && argc > 3) {
        std::string text = argv[3];
        int key = EDtext(text, std::atoi(argv[2]), "Enter text:", 1, 27);
        result = std::to_string(key) + ":" + text;
    } else if (mode == "field" && argc > 5) {
        std::string text = argv[5];
        int key = EDline(WAbottom(), std::atoi(argv[2]), text, std::atoi(argv[4]), std::atoi(argv[3]), {}, 0);
        result = std::to_string(key) + ":" + text;
    } else if (mode == "yesno") {
        result = std::to_string(EDyesno("Delete it?", 0, 27));
    } else if (mode == "pick" && argc > 2) {
        BL* list = BLnew(5000);
        for (int i = std::atoi(argv[2]) - 1; i >= 0; --i) BLadd(ERformat("item %02d", i).c_str(), list);
        std::string text;
        int key = PKchoose(text, 23, list, "Choose:", 27, 1);
        result = std::to_string(key) + ":" + text;
    }
    finish();
}
