// The annotations of the current record: adding, making automatic,
// changing and deleting them, the range set check every new value passes,
// and the creation of a new record.
#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/kelvor.hpp"
#include "programs/kelvor/search.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

constexpr unsigned KV_EXISTING_LIST = 4000;

// The selection hint appears only from two annotations up. An action can move the count across
// that limit, so annots_menu calls this again after each one.
void annots_bar() {
    if (kv.annot_count > 1)
        KBtext(KBmenu_line("ANNOTATIONS", 2, SC_TEXT_UPDOWN "-select annotation  "));
    else
        KBtext(KBmenu_line("ANNOTATIONS", 6));
    KBesc("back out");
}

// The highlighted annotation; "" when none is shown.
std::string highlighted() {
    // The text is copied into a string, so change_annot and delete_annot can still use it after
    // load_annots has refilled the list.
    const char* item = PKmove(KEY_CODE_ENTER);
    return item ? item : "";
}

}  // namespace

void annots_menu() {
    if (!kv.annots_menu) {
        kv.annots_menu = CMD_create("ANNOTATIONS", 4);
        CMDadd_option(kv.annots_menu, 1, "Add", "Add an annotation to the list of annotations for current base form");
        CMDadd_option(kv.annots_menu, 2, "MakeAuto", "Make annotation automatic or nonautomatic");
        CMDadd_option(kv.annots_menu, 3, "Change", "Change one of the annotations for current base form");
        CMDadd_option(kv.annots_menu, 4, "Delete", "Delete one of the annotations of the current base form");
    }
    CMD_show(kv.annots_menu, 0);
    // Loaded before the bar is drawn, because annots_bar reads kv.annot_count.
    load_annots();
    show_list(11);
    annots_bar();
    for (;;) {
        int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC) break;
        int result = CMD_process(key);
        if (result >= 1) {
            // The read-only test stands here and not in the four operations, so any other caller
            // of them has to make it first.
            if (!kv_may_change()) {
                annots_bar();
                continue;
            }
            switch (result) {
                case 1: addannt(); break;
                case 2: makeauto(); break;
                case 3: change_annot(); break;
                case 4: delete_annot(); break;
            }
            annots_bar();
        } else {
            // A key that chooses no menu option goes to the pick list, where it can move the
            // highlight.
            PKmove(key);
        }
    }
    WAclear();
    show_list(1);
    CMD_show(kv.view_menu, 0);
}

void addannt() {
    if (!kv.has_current) ERfatal(ER_INTERNAL, 1, "addannt");
    std::string value;
    std::string prompt = ERformat("Enter new %.24s for '%.24s':", kv.mapping_name.c_str(), kv.current.c_str());
    // The order matters: set_check may replace value with the set's own spelling, and the
    // duplicate test has to see that final text.
    if (EDtext(value, KV_VALUE_MAX, prompt, 0, 27) != 27 && set_check(value) &&
        !kv_find_same(value, kv.annots)) {
        // A record with more than one annotation is never automatic.
        if (kv.automatic) {
            BGauto(kv.handle, kv.mapping, kv.current, 0);
            kv.automatic = 0;
        }
        BLadd(value.c_str(), kv.annots);
        BGadd_pair(kv.handle, kv.mapping, kv.current, value, 0, 0);
        // One flush covers both the cleared automatic flag and the new pair, so a change refused
        // because the file is full loses both together.
        kv_flush();
        ++kv.annot_count;
        STannots(kv.annot_count, 0);
    }
    show_list(11);
}

void makeauto() {
    if (!kv.has_current) ERfatal(ER_INTERNAL, 1, "makeauto");
    if (kv.annot_count == 1) {
        BLrewind(kv.annots);
        ask_auto(BLstr(kv.annots));
    } else {
        ERreport(ER_WARNING, 1, "Can only be automatic if there is exactly one annotation");
    }
    show_list(11);
}

// Yes gives 1 and No gives 0, and both are written, so No also clears a flag that was set. Only
// Esc (27) leaves the record as it is.
void ask_auto(const std::string& annotation) {
    WAclear();
    int answer = EDyesno(ERformat("Make '%s' automatic?", annotation.c_str()), 1, 27);
    if (answer == 27) return;
    BGauto(kv.handle, kv.mapping, kv.current, answer);
    kv_flush();
    STannots(kv.annot_count, answer);
    // Set after the flush: if the write is refused, KvRefused leaves the function before this
    // line.
    kv.automatic = answer;
}

// Returns 1 when the annotation was changed, and 0 when nothing was there to change or the user
// backed out.
int change_annot() {
    if (!kv.has_current) {
        ERreport(ER_WARNING, 1, "No record selected");
        return 0;
    }
    // A count of 0 can also mean "not loaded yet", so the list is loaded once before 0 is taken to
    // mean none.
    if (kv.annot_count == 0) load_annots();
    if (kv.annot_count == 0) {
        ERreport(ER_NOTICE, 1, "No glosses to delete!");
        return 0;
    }
    std::string old = highlighted();
    WAclear();
    std::string prompt = ERformat("Enter correct %s for '%s':", kv.mapping_name.c_str(), kv.current.c_str());
    std::string value = old;
    int done = 0;
    // The comparison with old comes last because set_check may turn a retyped spelling back into
    // the old text, which then needs no write.
    if (!old.empty() && EDtext(value, KV_VALUE_MAX, prompt, 0, 27) != 27 && set_check(value) && value != old) {
        BGchg_gloss(kv.handle, kv.mapping, kv.current, old, value);
        kv_flush();
        // Only a lone annotation can be automatic, so the question is left out for longer lists.
        if (kv.annot_count == 1) ask_auto(value);
        load_annots();
        done = 1;
    }
    show_list(11);
    return done;
}

int delete_annot() {
    if (!kv.has_current) {
        ERreport(ER_WARNING, 1, "No record selected");
        return 0;
    }
    WAclear();
    if (kv.annot_count == 0) load_annots();
    int done = 0;
    if (kv.annot_count == 0) {
        ERreport(ER_NOTICE, 1, "No glosses to delete!");
    } else {
        std::string old = highlighted();
        // Only an explicit Yes deletes; No (0) and Esc (27) both keep the annotation.
        if (!old.empty() && EDyesno(ERformat("Delete '%.24s'.  Are you sure?", old.c_str()), 1, 27) == 1) {
            BGdel_pair(kv.handle, kv.mapping, kv.current, old);
            kv_flush();
            load_annots();
            done = 1;
        }
    }
    show_list(11);
    return done;
}

// Returns 1 when value may be stored and 0 when it is turned down. It can rewrite value, so
// callers must store what it leaves there, not what was typed.
int set_check(std::string& value) {
    // With no range set looked up, every value passes.
    if (kv.set_mapping == 0) return 1;
    // A member typed in another spelling of the same letters is that member,
    // as the set stores it.
    if (const char* member = kv_find_same(value, kv.members)) {
        value = member;
        return 1;
    }
    int answer = EDyesno(ERformat("'%s' is not in %s set. Add it to set?", value.c_str(), kv.set_name.c_str()), 0, 27);
    if (answer == 1) {
        // A set is a record of the "Sets" mapping with its members as annotations. The member is
        // flushed on its own, so it stays in the set even if the caller then gives up the
        // annotation.
        BGadd_pair(kv.handle, kv.set_mapping, kv.set_name, value, 0, 0);
        kv_flush();
        // The loaded list is kept in step with the file, so the next check finds the new member
        // without asking again.
        if (kv.members) BLadd(value.c_str(), kv.members);
        return 1;
    }
    // No (0) leads to picking an existing member, provided there are some; Esc (27) skips this and
    // turns the value down.
    if (answer == 0 && kv.members && BLlistlen(kv.members) > 0) {
        WAclear();
        // Picking works on a copy, so value is unchanged unless Enter (13) ends the choice.
        std::string picked = value;
        std::string prompt = ERformat("Select appropriate %s from set", kv.mapping_name.c_str());
        if (PKchoose(picked, KV_VALUE_MAX, kv.members, prompt.c_str(), 27, 1) == 13) {
            value = picked;
            return 1;
        }
    }
    return 0;
}

void add_record() {
    std::string base;
    if (EDtext(base, KV_VALUE_MAX, "Enter new base form:", 0, 27) == KEY_CODE_ENTER) {
        // A base form the mapping has in another spelling of the same
        // letters is that record.
        base = stored_spelling(kv.handle, kv.mapping, base);
        std::string prompt = ERformat("Enter %.24s for %.24s:", kv.mapping_name.c_str(), base.c_str());
        // The base form is the starting text, ready to be accepted or edited.
        std::string annotation = base;
        if (EDtext(annotation, KV_VALUE_MAX, prompt, 0, 27) == KEY_CODE_ENTER && set_check(annotation)) {
            // The last argument is 0 here, not 27 as in ask_auto, since the answer goes on as the
            // flag without a test for 27.
            int automatic = EDyesno(ERformat("Make '%s' automatic?", annotation.c_str()), 0, 0);
            // An existing record takes the annotation as one more, never twice.
            BL* existing = BLnew(KV_EXISTING_LIST);
            BGglosses(existing, kv.handle, kv.mapping, base, 1);
            if (!kv_find_same(annotation, existing)) {
                // The automatic answer counts only for a record without annotations: with 2
                // already there, 0 is passed even after a Yes.
                BGadd_pair(kv.handle, kv.mapping, base, annotation, BLlistlen(existing) ? 0 : automatic, 0);
                kv_flush();
            }
            BLdel(existing);
        }
    }
    show_list(1);
}
