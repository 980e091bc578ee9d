// The parameters of the work state: the EKL file, the mapping and the range
// set being worked on, the creation of a missing EKL file, and the lists of
// mapping names, range sets and members the menus offer.
#include <cstdlib>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "common/unicode.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

constexpr unsigned SET_NAMES_LIST = 3000;
constexpr unsigned MEMBER_LIST = 1500;

// Gives 0 for an empty name, so the results of the param_ functions can be tested for whether a
// name is set at all.
char first_char(const std::string& s) { return s.empty() ? 0 : s[0]; }

void clear_patterns() {
    kv.pattern.clear();
    kv.apattern.clear();
    STapattern("");
    STpattern("");
}

void close_file() {
    if (kv.handle >= 0) BGclose(kv.handle);
    kv.handle = -1;
    kv.read_only = false;
    kv.mapping = 0;
    kv.set_mapping = 0;
}

// Edits a name in a copy: picked from the list when it has names, typed
// otherwise.  Returns the key that ended it (27 for Esc).
int choose_name(std::string& copy, BL* list, const char* prompt) {
    int key;
    // F8 from either way of entry starts the choice over with whatever copy then holds. Because
    // the text may have changed by the time Esc ends it, callers take copy over only when the
    // result is not 27.
    do {
        if (list && BLlistlen(list) > 0)
            key = PKchoose(copy, KV_NAME_MAX, list, prompt, 27, 1);
        else
            key = EDtext(copy, KV_NAME_MAX, prompt, 1, 27);
    } while (key == KEY_CODE_F8);
    return key;
}

}  // namespace

void kv_clear_current() {
    kv.has_current = false;
    kv.current.clear();
    kv.found = nullptr;
    kv.annot_count = 0;
}

const char* kv_find_same(const std::string& text, BL* list) {
    if (!list) return nullptr;
    if (const char* same = BLfind(text.c_str(), list)) return same;
    const std::string canonical = UCcanonical(text);
    BLrewind(list);
    for (const char* s = BLstr(list); s; s = BLstr(list))
        if (UCcanonical(s) == canonical) return s;
    return nullptr;
}

// A file that can be read: one that cannot be written is viewed, and every
// change of it refused.
bool readable(const std::string& name) { return !name.empty() && FHaccess(name, "fr"); }

bool kv_held_elsewhere(const std::string& name) {
    if (name.empty() || !FHaccess(name, "fe") || !FHaccess(name, "r+")) return false;
    if (kv.handle >= 0 && FHsame_file(name, kv.file)) return false;  // held here
    int h = platform::open_held(name);
    if (h >= 0) {
        platform::close_file(h);
        return false;
    }
    return platform::last_error() == platform::ERROR_LOCKED;
}

bool kv_file_ready() {
    if (kv.handle >= 0) return true;
    if (!readable(kv.file) || kv_held_elsewhere(kv.file)) {
        if (kv_held_elsewhere(kv.file))
            ERreport(ER_NOTICE, 1, ERformat("File is in use by another program: %s", kv.file.c_str()));
        param_file();
        if (!readable(kv.file) || kv_held_elsewhere(kv.file)) return false;
    }
    return true;
}

// Whether this process can change the file: it has write permission, the
// host lets it be opened for writing (not so on a read-only mount, or for
// another user's file) and a new file can be made beside it, as every
// change replaces the file whole.
bool changeable(const std::string& name) {
    if (!FHaccess(name, "r+")) return false;
    const int handle = platform::open_file(name, platform::Access::read_write);
    if (handle < 0) return false;
    platform::close_file(handle);
    return platform::can_replace(name);
}

void kv_open() {
    // A file of an empty name is never opened.
    if (kv.handle >= 0 || kv.file.empty()) return;
    // A file that can be read and not changed is viewed, found and listed.
    kv.read_only = readable(kv.file) && !changeable(kv.file);
    kv.handle = BGopen(kv.file, kv.read_only ? "r" : "r+");
}

bool kv_may_change() {
    if (!kv.read_only || kv.handle < 0) return true;
    ERreport(ER_NOTICE, 1, ERformat("File is read-only: %s", kv.file.c_str()));
    return false;
}

void kv_flush() {
    if (kv.handle >= 0 && !kv.read_only) BGflush(kv.handle);
}

void kv_close() {
    close_file();
    if (kv.annots) {
        BLdel(kv.annots);
        kv.annots = nullptr;
    }
}

void param_menu() {
    if (!kv.param_menu) {
        kv.param_menu = CMD_create("KELVOR PARAMETERS", 3);
        CMDadd_option(kv.param_menu, 1, "EKL", "Specify name of EKL file");
        CMDadd_option(kv.param_menu, 2, "Mapping", "Specify name of mapping to work on");
        CMDadd_option(kv.param_menu, 3, "Set", "Specify range set to work on");
    }
    const std::string bar = KBmenu_line("KELVOR PARAMETERS", 3);
    kv_menu_frame(kv.param_menu, 0, bar, "main menu");
    int key = WAwait("");
    for (;;) {
        if (key == KEY_CODE_ESC) return;
        int result = CMD_process(key);
        if (result >= 1) {
            if (result == 1) {
                if (param_file() && !kv.file.empty()) CMD_process(KEY_CODE_RIGHT);
            } else if (result == 2) {
                param_mapping("Enter mapping name:");
                if (kv.file.empty()) CMD_process(KEY_CODE_LEFT);
            } else {
                param_set();
            }
            WAclear();
            KBtext(bar);
            KBesc("main menu");
        }
        key = WAwait(nullptr);
    }
}

int param_file() {
    std::string copy = kv.file;
    KBesc("cancel");
    int key = EDfile(copy, "EKL file", ".ekl", "w", true);
    WAclear();
    if (key == KEY_CODE_ESC) return first_char(kv.file);
    // A file another program changes cannot be worked on now: the person
    // chooses another or waits, and the choice stays as it was.
    if (kv_held_elsewhere(copy)) {
        ERreport(ER_NOTICE, 1, ERformat("File is in use by another program: %s", copy.c_str()));
        return 0;
    }
    if (copy == kv.file) return first_char(kv.file);
    close_file();
    kv.file = copy;
    STfile(kv.file);
    if (!FHaccess(kv.file, "fe")) new_ekl();
    if (!readable(kv.file)) {
        kv.mapping_name.clear();
        kv.set_name.clear();
        STmapping("");
        STset("");
    }
    if (!kv.mapping_name.empty()) {
        kv_open();
        BLrenew(kv.mapnames);
        BG_mapnames(kv.mapnames, kv.handle);
        if (!BLfind(kv.mapping_name.c_str(), kv.mapnames)) {
            kv.mapping_name.clear();
            STmapping("");
        }
        kv.mapping = 0;
    }
    if (!kv.set_name.empty()) {
        kv.set_name.clear();
        STset("");
        if (kv.members) BLrenew(kv.members);
    }
    kv_clear_current();
    clear_patterns();
    return first_char(kv.file);
}

int param_mapping(const char* prompt) {
    if (readable(kv.file)) {
        kv_open();
        mapping_names(kv.mapnames);
    } else {
        BLrenew(kv.mapnames);  // names of a file that cannot be opened are not offered
    }
    KBtext("");
    KBesc("cancel");
    std::string copy = kv.mapping_name;
    int key = choose_name(copy, kv.mapnames, prompt);
    WAclear();
    if (key != KEY_CODE_ESC) {
        kv.mapping_name = copy;
        STmapping(kv.mapping_name);
        bool known = BLfind(kv.mapping_name.c_str(), kv.mapnames) != nullptr;
        if (kv.handle >= 0 && !known) {
            // A mapping the file does not have deselects the file.
            kv.file.clear();
            STfile("");
        }
        if (kv.set_name.empty() && known) {
            kv_open();
            std::string set;
            if (mapping_set(set, kv.handle, kv.mapping_name)) {
                kv.set_name = set;
                STset(kv.set_name);
                if (kv.members) BLrenew(kv.members);
            }
        }
        kv_clear_current();
        clear_patterns();
    }
    WAclear();
    close_file();
    return first_char(kv.mapping_name);
}

int param_set() {
    BL* list = nullptr;
    if (readable(kv.file)) {
        kv_open();
        list = BLnew(SET_NAMES_LIST);
        set_names(list, kv.handle);
    }
    std::string copy = kv.set_name;
    int key = choose_name(copy, list, "Enter name of set:");
    WAclear();
    if (key != KEY_CODE_ESC) {
        kv.set_name = copy;
        STset(kv.set_name);
    }
    if (kv.members) BLrenew(kv.members);
    if (list) BLdel(list);
    return first_char(kv.set_name);
}

int new_ekl() {
    if (EDyesno(ERformat("File not found (%s)  Ok to create it?", kv.file.c_str()), 0, 0) != 1) return 0;
    long free_k = static_cast<long>(FHfree_space(kv.file) / 1024u);
    std::string answer = "30";
    long n;
    for (;;) {
        if (EDtext(answer, 8, "How large should the new EKL file be (in K bytes)?", 0, 27) == 27) return 0;
        n = std::strtol(answer.c_str(), nullptr, 10);
        bool ok = true;
        if (n < 5 || n > 1024) {
            ERreport(ER_NOTICE, 1, "Must be between 5K and 1024K bytes.");
            ok = false;
        }
        if (n > free_k) {
            ERreport(ER_NOTICE, 1, ERformat("Remaining disk space is only %ldK bytes!", free_k));
            ok = false;
        }
        if (ok) break;
    }
    if (!FHaccess(kv.file, "w+")) {
        ERreport(ER_NOTICE, 1, "Can't create the file");
        return 0;
    }
    // Named only where nothing is there: a file that another program made
    // meanwhile is the one to work on.
    if (!BGclaim(kv.file)) return 1;
    WAmessage(ERformat("Creating %s", kv.file.c_str()));
    BGcreate(kv.file, static_cast<std::uint32_t>(n) * 1024u);
    int h = BGopen(kv.file, "r+");
    BGcomplete(h);
    BGclose(h);
    return 1;
}

void kv_refusable(void (*action)()) {
    const int depth = kv.refusable++;
    try {
        action();
        kv.refusable = depth;
    } catch (const KvRefused& refused) {
        kv.refusable = depth;
        if (refused.full) {
            // Flushed before the change began, the file drops all of it.
            BGabandon(kv.handle);
            kv.handle = -1;
            kv.read_only = false;
            kv.mapping = 0;
            kv.set_mapping = 0;
            kv_clear_current();
            if (kv.members) BLrenew(kv.members);
            STbase("");
            ERreport(ER_NOTICE, 1, ERformat("The change was not made: %s is as it was before it.", kv.file.c_str()));
        } else {
            kv.handle = -1;
        }
    }
}

void mapping_names(BL* list) {
    BLrenew(list);
    BG_mapnames(list, kv.handle);
    BLremove(BG_SETS_MAPPING, list);
}

void set_names(BL* list, int handle) {
    BLrenew(list);
    // Names come from two places: the records of the sets mapping, then the set each mapping names
    // for itself, which may have no record of its own. BLfind keeps the second kind from repeating
    // a name. The calls without a list bracket the read because BGbases keeps its place between
    // calls.
    if (int sets = BGmapnum(handle, BG_SETS_MAPPING)) {
        BGbases(nullptr, handle, sets, 1);
        BGbases(list, handle, sets, 1);
        BGbases(nullptr, handle, sets, 1);
    }
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, handle);
    BLrewind(names);
    for (const char* name = BLstr(names); name; name = BLstr(names)) {
        std::string set;
        if (mapping_set(set, handle, name) && !BLfind(set.c_str(), list)) BLadd(set.c_str(), list);
    }
    BLdel(names);
}

// On false the buffer is left as it was: no open file, an empty name, an unknown mapping or a
// mapping without a stored set.
bool mapping_set(std::string& buffer, int handle, const std::string& mapping_name) {
    if (handle < 0 || mapping_name.empty()) return false;
    int mapping = BGmapnum(handle, mapping_name);
    if (mapping == 0) return false;
    std::string set = BGfirst_annotation(handle, mapping, BG_SETS_BASE, 100);
    if (set.empty()) return false;
    buffer = set;
    return true;
}

void set_members() {
    if (!kv.members) kv.members = BLnew(MEMBER_LIST);
    BLrenew(kv.members);
    kv.set_mapping = BGmapnum(kv.handle, BG_SETS_MAPPING);
    if (kv.set_mapping == 0 && kv.read_only) return;  // no members, and none to add
    if (kv.set_mapping == 0) {
        BGcreat_m(kv.handle, BG_SETS_MAPPING);
        kv_flush();
        kv.set_mapping = BGmapnum(kv.handle, BG_SETS_MAPPING);
    }
    BGglosses(kv.members, kv.handle, kv.set_mapping, kv.set_name, 1);
}
