// Range sets (members added, and deleted with every use of the member in the
// mappings it constrains marked by "***") and the creation of mappings.
#include <vector>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

// Changes a range set both in the list kv.members and in the pairs stored under the set's name in
// the sets mapping. set_menu opens the file, loads the members, then sends each chosen command to
// add_member or delete_member and other keys to the pick list. A deletion first rewrites the
// annotation in the mappings bound to the set, at the places uses_of collects, and then drops the
// member's own pair. create_mapping settles the name, set and file in kv before it writes to the
// database.
constexpr unsigned PAGE_LIST = 4000;
constexpr unsigned ANNOTATION_LIST = 4000;

struct Use {
    std::string base;
    int count;  // entries of the pair
};

// Every record of the mapping that has the annotation, with how often.
std::vector<Use> uses_of(int mapping, const std::string& annotation) {
    std::vector<Use> uses;
    BL* page = BLnew(PAGE_LIST);
    BL* annotations = BLnew(ANNOTATION_LIST);
    // A null page restarts the walk over base forms, so the scan does not begin where an earlier,
    // unfinished walk stopped.
    BGbases(nullptr, kv.handle, mapping, 1);
    while (BGbases(page, kv.handle, mapping, 1)) {
        BLrewind(page);
        for (const char* base = BLstr(page); base; base = BLstr(page)) {
            if (BGreserved(base)) continue;
            BLrenew(annotations);
            BGglosses(annotations, kv.handle, mapping, base, 1);
            int count = 0;
            BLrewind(annotations);
            // Counts repeats too: with annotations "n", "v", "n" and the annotation "n" sought,
            // count is 2.
            for (const char* a = BLstr(annotations); a; a = BLstr(annotations)) count += annotation == a;
            if (count) uses.push_back({base, count});
        }
        BLrenew(page);
    }
    // The walk is left restarted because find_records begins its paging without a reset of its
    // own.
    BGbases(nullptr, kv.handle, mapping, 1);
    BLdel(annotations);
    BLdel(page);
    return uses;
}


}  // namespace

void set_menu() {
    if (!kv_file_ready()) return;
    // An empty name after param_set means that no set was chosen, so there is nothing to show and
    // the menu is left.
    if (kv.set_name.empty()) {
        param_set();
        if (kv.set_name.empty()) return;
    }
    kv_open();
    set_members();
    if (!kv.set_menu) {
        kv.set_menu = CMD_create("VIEW/EDIT RANGE SET", 2);
        CMDadd_option(kv.set_menu, 1, "Add", "Create or augment current range set by adding a member");
        CMDadd_option(kv.set_menu, 2, "Delete", "Delete current member of current range set");
    }
    CMD_show(kv.set_menu, 0);
    show_list(21);
    KBtext(KBmenu_line("VIEW/EDIT RANGE SET", 3));
    KBesc("main menu");
    for (;;) {
        int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC) return;
        int result = CMD_process(key);
        // Both commands write to the file, so permission is checked once here, before either of
        // them runs.
        if (result >= 1 && !kv_may_change()) continue;
        if (result == 1) add_member();
        else if (result == 2) delete_member();
        else if (result <= 0) PKmove(key);
    }
}

void add_member() {
    std::string value;
    int key = EDtext(value, KV_VALUE_MAX, ERformat("Enter value to add to %s set:", kv.set_name.c_str()), 0, 27);
    // Escape and a value already in the set both fall through to the redraw without a write, which
    // keeps members unique.
    if (key != 27 && !BLfind(value.c_str(), kv.members)) {
        BLadd(value.c_str(), kv.members);
        BGadd_pair(kv.handle, kv.set_mapping, kv.set_name, value, 0, 0);
        kv_flush();
    }
    show_list(21);
}

void delete_member() {
    if (BLlistlen(kv.members) == 0) {
        ERreport(ER_NOTICE, 1, "No members to delete!");
        show_list(21);
        return;
    }
    const char* item = PKmove(KEY_CODE_ENTER);
    // The item is copied because the name is still needed after the prompts and after set_members
    // reloads the list. No item at all becomes an empty string and is handled like a refusal.
    std::string old = item ? item : "";
    if (old.empty() || EDyesno(ERformat("Delete '%.24s'. Are you sure?", old.c_str()), 1, 27) != 1) {
        show_list(21);
        return;
    }
    WAmessage("Checking database for occurrences of deleted item...");
    BLrenew(kv.mapnames);
    BG_mapnames(kv.mapnames, kv.handle);
    // The names are copied out first, so the loop below does not depend on the reading position of
    // the shared list kv.mapnames.
    std::vector<std::string> names;
    BLrewind(kv.mapnames);
    for (const char* name = BLstr(kv.mapnames); name; name = BLstr(kv.mapnames)) names.emplace_back(name);
    // Deleting "verb" turns each use of it into "verb***", which keeps the record and shows where
    // a new value is needed.
    const std::string marked = old + "***";
    for (const auto& name : names) {
        std::string set;
        // Mappings without a set, or bound to a different one, may hold the same text as an
        // ordinary annotation and are left alone.
        if (!mapping_set(set, kv.handle, name) || set != kv.set_name) continue;
        int mapping = BGmapnum(kv.handle, name);
        // Every use is marked, however many records have it.
        for (const Use& use : uses_of(mapping, old))
            for (int i = 0; i < use.count; ++i) BGchg_gloss(kv.handle, mapping, use.base, old, marked);
    }
    BLrewind(kv.mapnames);
    BGdel_pair(kv.handle, kv.set_mapping, kv.set_name, old);
    kv_flush();
    // Reads the members again from the database, so that the list no longer shows the deleted one.
    set_members();
    show_list(21);
}

void create_mapping() {
    WAclear();
    KBtext("CREATE MAPPING");
    KBesc("cancel");
    std::string name = kv.mapping_name;
    if (EDtext(name, KV_NAME_MAX, "Enter name of mapping to create:", 0, 27) == 27) return;
    kv.mapping_name = name;
    STmapping(kv.mapping_name);
    kv.mapping = 0;
    kv.set_mapping = 0;
    kv_clear_current();
    std::string set;
    // Escape at the question leaves the function, while Escape at the set name returns to the
    // question. Answering no leaves set empty, and the mapping is then created without a
    // constraint.
    for (;;) {
        int answer = EDyesno("Does this mapping need a range set?", 0, 27);
        if (answer == 27) return;
        if (answer == 0) break;
        std::string copy = kv.set_name;
        std::string prompt = ERformat("Enter name of range set to constrain '%s' mapping:", kv.mapping_name.c_str());
        if (EDtext(copy, KV_NAME_MAX, prompt, 0, 27) == 27) continue;
        if (copy != kv.set_name) {
            kv.set_name = copy;
            // The listed members belong to the previous set name, so they are emptied when the
            // name changes.
            if (kv.members) BLrenew(kv.members);
            STset(kv.set_name);
        }
        set = kv.set_name;
        break;
    }
    std::string copy = kv.file;
    if (EDfile(copy, "EKL file", ".ekl", "w") == 27) return;
    if (copy != kv.file) {
        // The open handle belongs to the old file. Setting it to -1 makes the checks below run and
        // the new file be opened.
        if (kv.handle >= 0) BGclose(kv.handle);
        kv.handle = -1;
        kv.mapping = 0;
        kv.file = copy;
        STfile(kv.file);
    }
    if (!FHaccess(kv.file, "r") && !new_ekl()) return;
    if (kv.handle < 0) {
        if (FHaccess(kv.file, "fr") && !FHaccess(kv.file, "r+")) {
            ERreport(ER_NOTICE, 1, ERformat("File is read-only: %s", kv.file.c_str()));
            return;
        }
        if (!FHaccess(kv.file, "r+")) {
            ERreport(ER_NOTICE, 1, ERformat("Can't access %s file", kv.file.c_str()));
            return;
        }
        if (kv_held_elsewhere(kv.file)) {
            ERreport(ER_NOTICE, 1, ERformat("File is in use by another program: %s", kv.file.c_str()));
            return;
        }
        kv_open();
    }
    if (!kv_may_change()) return;
    if (!BGmapnum(kv.handle, BG_SETS_MAPPING)) BGcreat_m(kv.handle, BG_SETS_MAPPING);
    // A mapping number of 0 means that the name is not in the file yet, so an existing mapping is
    // reported and not created twice.
    if (!BGmapnum(kv.handle, kv.mapping_name)) {
        kv.mapping = BGcreat_m(kv.handle, kv.mapping_name);
        if (!set.empty()) BGadd_pair(kv.handle, kv.mapping, BG_SETS_BASE, set, 0, 1);
    } else {
        ERreport(ER_NOTICE, 1, ERformat("Mapping (%s) already exists in %s", kv.mapping_name.c_str(), kv.file.c_str()));
    }
    kv_flush();
    kv.pattern.clear();
    kv.apattern.clear();
    STapattern("");
    STpattern("");
}
