// View/edit: finding the records of the current mapping by base-form and
// annotation patterns, browsing them, and showing, respelling and deleting
// the current record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "common/unicode.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"
#include "programs/kelvor/search.hpp"

namespace {

// Respelling moves every annotation that BGdel_base removes, so it reads them
// into a list as large as the one the deletion uses.
constexpr unsigned RESPELL_LIST = 4000;

// kv.found may still be null before a search; a null list and an empty one both count as nothing
// found.
bool found_any() { return kv.found && BLlistlen(kv.found) > 0; }

// The found records in the order the list shows them.
std::vector<std::string> sorted_found() {
    std::vector<std::string> out;
    if (!kv.found) return out;
    // BLstr hands out one string per call and null at the end, so each walk starts with a rewind.
    // The strings are copied out, which lets delete_record compare the order before and after it
    // changes the list.
    BLrewind(kv.found);
    for (const char* s = BLstr(kv.found); s; s = BLstr(kv.found)) out.emplace_back(s);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    return out;
}

}  // namespace

// base must not be null, since it is assigned to a string. The annotation count is zeroed because
// it belonged to the record that was current before; load_annots sets it again.
void set_current(const char* base) {
    kv.current = base;
    kv.has_current = true;
    kv.annot_count = 0;
    STbase(kv.current);
}

void view_edit() {
    if (!kv_file_ready()) return;
    if (kv.mapping_name.empty()) {
        param_mapping("Name of mapping to view or edit:");
        // A mapping the file does not have leaves no file to open: back to
        // the main menu, where the status panel shows what is chosen.
        if (kv.mapping_name.empty() || kv.file.empty()) return;
    }
    // look_mapping works on kv.handle, so the file has to be open first. When the mapping is not
    // found it closes the handle itself, and this function can simply return.
    kv_open();
    if (!look_mapping()) return;
    // The menu is built on the first visit and kept in kv for later ones.
    if (!kv.view_menu) {
        kv.view_menu = CMD_create("VIEW/EDIT MAPPING", 6);
        CMDadd_option(kv.view_menu, 1, "Find", "Find base-annotation pairs matching a specified pattern");
        CMDadd_option(kv.view_menu, 2, "Show", "View list of annotations for current base form");
        CMDadd_option(kv.view_menu, 3, "Add", "Add a new base form and annotations to mapping");
        CMDadd_option(kv.view_menu, 4, "Change", "Change spelling of current base form");
        CMDadd_option(kv.view_menu, 5, "Delete", "Delete current base form and its annotations");
        CMDadd_option(kv.view_menu, 6, "Annotations", "View/edit annotations for current base form");
    }
    WAclear();
    CMD_show(kv.view_menu, 1);
    show_list(1);
    for (;;) {
        int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC) return;
        int result = CMD_process(key);
        if (result >= 1) {
            // Only Find (1) and Add (3) work without a current record. Refusing the others here
            // keeps show() from reaching its fatal report.
            if (!kv.has_current && result != 1 && result != 3) {
                ERreport(ER_WARNING, 1, "Find a record first");
                continue;
            }
            // A read-only file is viewed, found and listed; no change is made.
            if ((result >= 3 && result <= 5) && !kv_may_change()) continue;
            switch (result) {
                case 1: find_menu(); break;
                case 2: show(); break;
                case 3: add_record(); break;
                case 4: respell_record(); break;
                case 5: delete_record(); break;
                case 6: annots_menu(); break;
            }
        } else if (const char* item = PKmove(key)) {
            // A key that leaves the selection on the same record does not reset its annotation
            // count. The flag is tested as well, since the text alone does not tell whether a
            // record is current.
            if (kv.current != item || !kv.has_current) set_current(item);
        }
    }
}

// Returns 1 with kv.mapping set to a nonzero number, or 0 after closing the file and setting the
// handle to -1. A mapping without a range set is no failure: it only gets set_mapping 0.
int look_mapping() {
    kv.mapping = BGmapnum(kv.handle, kv.mapping_name);
    if (kv.mapping == 0) {
        BGclose(kv.handle);
        kv.handle = -1;
        ERreport(ER_NOTICE, 1, ERformat("Mapping not found in: %s", kv.file.c_str()));
        return 0;
    }
    std::string set;
    if (mapping_set(set, kv.handle, kv.mapping_name)) {
        kv.set_name = set;
        STset(kv.set_name);
        set_members();
    } else {
        kv.set_mapping = 0;
    }
    return 1;
}

// 11 shows the annotations loaded by load_annots and 21 the set members; any other value shows the
// found records and rewrites the key help.
void show_list(int which) {
    WAclear();
    if (which == 11) {
        BLrewind(kv.annots);
        PKshow(kv.annots, nullptr, 0, nullptr);
        return;
    }
    if (which == 21) {
        if (kv.members) PKshow(kv.members, nullptr, 1, nullptr);
        return;
    }
    if (found_any()) {
        PKshow(kv.found, nullptr, 1, kv.has_current ? kv.current.c_str() : nullptr);
        // With no current record, the one that the Home key selects in the list just shown becomes
        // current, so a nonempty result leaves the user with a record to work on.
        if (!kv.has_current) set_current(PKmove(KEY_CODE_HOME));
        kv.annot_count = 0;
    }
    // The hint about selecting is given only when there are at least two records to move between.
    if (found_any() && BLlistlen(kv.found) > 1)
        KBtext(KBmenu_line("VIEW/EDIT", 5, SC_TEXT_UPDOWN "-select record     "));
    else
        KBtext(KBmenu_line("VIEW/EDIT", 8));
    KBesc("main menu");
}

void ask_pattern() {
    KBtext("*-matches any string of characters");
    KBesc("cancel");
    EDtext(kv.pattern, KV_PATTERN_MAX, "Find base forms which match this:", 1, 27);
    // An empty pattern is turned into "*", so a search after this call has a pattern that matches
    // every base form.
    if (kv.pattern.empty()) kv.pattern = "*";
    STpattern(kv.pattern);
}

void ask_apattern() {
    KBtext("*-matches any string of characters");
    KBesc("cancel");
    EDtext(kv.apattern, KV_PATTERN_MAX, "Find base forms having annotations which match this:", 1, 27);
    if (kv.apattern.empty()) kv.apattern = "*";
    STapattern(kv.apattern);
}

void find_menu() {
    if (!kv.find_menu) {
        kv.find_menu = CMD_create("FIND RECORDS", 3);
        CMDadd_option(kv.find_menu, 1, "Base", "Specify base form(s) to search for");
        CMDadd_option(kv.find_menu, 2, "Annotations", "Specify a search pattern for annotations");
        CMDadd_option(kv.find_menu, 3, "Search", "Search the mapping for all matching records");
    }
    const std::string bar = KBmenu_line("FIND RECORDS", 10);
    CMD_show(kv.find_menu, 1);
    KBtext(bar);
    KBesc("back out");
    WAclear();
    STbase("");
    int key = WAwait(nullptr);
    for (;;) {
        if (key == KEY_CODE_ESC) break;
        int result = CMD_process(key);
        if (result >= 1) {
            WAclear();
            if (result == 1) {
                ask_pattern();
                // The result is dropped, so the letter sent to the menu does not run an option
                // from here. An annotation pattern of "*" sends 's', one such as "ab*" sends 'a',
                // and an empty one sends nothing.
                if (!kv.apattern.empty()) CMD_process(kv.apattern == "*" ? 's' : 'a');
            } else if (result == 2) {
                ask_apattern();
                CMD_process('s');
            } else {
                kv_clear_current();
                // The user is asked only if neither pattern was given. With only an annotation
                // pattern, say "ab*", the base pattern becomes "*" below, and the other way round.
                if (kv.pattern.empty() && kv.apattern.empty()) ask_pattern();
                if (kv.pattern.empty()) {
                    kv.pattern = "*";
                    STpattern(kv.pattern);
                }
                if (kv.apattern.empty()) {
                    kv.apattern = "*";
                    STapattern(kv.apattern);
                }
                WAmessage("Please wait...");
                kv.found = find_records(kv.handle, kv.mapping, kv.pattern, kv.apattern);
                // Leaves the menu only with a result; after an empty one the loop goes on, so that
                // the patterns can be changed and the search repeated.
                if (found_any()) break;
                ERreport(ER_NOTICE, 1, "No matching records!");
            }
            // ask_pattern and ask_apattern put their own help and Esc text on the screen, so the
            // menu's are set again.
            KBtext(bar);
            KBesc("back out");
            key = WAwait("");
            continue;
        }
        key = WAwait(nullptr);
    }
    WAclear();
    show_list(1);
    // Puts the caller's menu back, since view_edit goes on passing its keys to CMD_process. This
    // is reached after Esc as well as after a search.
    CMD_show(kv.view_menu, 2);
}

void load_annots() {
    BLrenew(kv.annots);
    int automatic = 0;
    // The 1 asks for aged pairs too, so the count covers annotations that were already exported.
    BGglosses(kv.annots, kv.handle, kv.mapping, kv.current, 1, automatic);
    kv.annot_count = BLlistlen(kv.annots);
    kv.automatic = automatic;
    STannots(kv.annot_count, kv.automatic);
}

void show() {
    if (!kv.has_current) ERfatal(ER_INTERNAL, 1, "show");
    load_annots();
    show_list(11);
    KBtext("VIEW/EDIT    " SC_TEXT_UPDOWN ",etc-browse  other keys-return");
    KBesc("return");
    for (;;) {
        int key = WAwait(nullptr);
        // Keys that PKmove accepts keep the browsing going; Enter or a key it does not take ends
        // it.
        if (!PKmove(key) || key == KEY_CODE_ENTER) break;
    }
    show_list(1);
}

void respell_record() {
    if (!kv.has_current) {
        ERreport(ER_WARNING, 1, "No record selected");
        return;
    }
    // The edit works on a copy, because kv.current must keep the old spelling for reading and
    // deleting the old record.
    std::string copy = kv.current;
    load_annots();
    int key = EDtext(copy, KV_VALUE_MAX, ERformat("Enter new spelling for '%.30s':", kv.current.c_str()), 0, 27);
    // A spelling canonically equal to the old one is the same base form;
    // one equal to another record's joins that record as it is stored.
    if (key != 27 && !UCsame(copy, kv.current)) copy = stored_spelling(kv.handle, kv.mapping, copy);
    // Tested again because stored_spelling may have changed the copy; if it now equals the current
    // base form, nothing may be deleted.
    if (key != 27 && !UCsame(copy, kv.current)) {
        BL* annotations = BLnew(RESPELL_LIST);
        // The annotations must be read before BGdel_base removes them. Aged pairs are included, as
        // they would otherwise be lost with the old base form.
        BGglosses(annotations, kv.handle, kv.mapping, kv.current, 1);
        BGdel_base(kv.handle, kv.mapping, kv.current);
        BLrewind(annotations);
        for (const char* a = BLstr(annotations); a; a = BLstr(annotations))
            BGadd_pair(kv.handle, kv.mapping, copy, a, 0, 0);
        BLdel(annotations);
        kv_flush();
        // The found list is cut down to the respelled record alone, so the old spelling cannot be
        // selected any more.
        BLrenew(kv.found);
        BLadd(copy.c_str(), kv.found);
        set_current(copy.c_str());
    }
    show_list(1);
}

void delete_record() {
    if (!kv.has_current) {
        ERreport(ER_WARNING, 1, "No record selected");
        return;
    }
    KBesc("cancel");
    if (EDyesno(ERformat("Delete %.30s and its annotations?", kv.current.c_str()), 0, 27) == 1) {
        // The position has to be taken while the record is still in the list.
        std::vector<std::string> before = sorted_found();
        std::size_t at = static_cast<std::size_t>(
            std::find(before.begin(), before.end(), kv.current) - before.begin());
        BGdel_base(kv.handle, kv.mapping, kv.current);
        kv_flush();
        BLremove(kv.current.c_str(), kv.found);
        // The record that now stands where the deleted one stood becomes
        // current (the last one when the deleted one was last).
        std::vector<std::string> after = sorted_found();
        if (after.empty()) {
            kv.has_current = false;
            kv.current.clear();
            STbase("");
        } else {
            // With a, b, c found, deleting b (at 1) makes c current; deleting c (at 2) is limited
            // to index 1 and makes b current. The empty case is handled above, so size() - 1
            // cannot wrap around.
            set_current(after[std::min(at, after.size() - 1)].c_str());
        }
    }
    show_list(1);
}
