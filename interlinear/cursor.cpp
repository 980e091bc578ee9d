/*
 * Keeps one process-wide position in the model's field table and moves it by command within a
 * range of field indexes. ACT_text and ACT_free pass different ranges to the same stepping code,
 * so both move the one cursor. A step out of the range leaves no position, and stepping on from
 * there does nothing until a first, last or field index command places it again. ACT_init needs
 * the model loaded, since it sizes the handle table from it.
 */
#include "interlinear/cursor.hpp"

#include <vector>

#include "common/report.hpp"
#include "interlinear/text_model.hpp"

namespace {

struct Cursor {
    int at = ACT_NONE;
    std::vector<int> handles;
};
Cursor act;

// One switch over every command: the scan moves the cursor several times
// for each field of a text.  Field indexes (below TM_MAX_FIELDS) never
// collide with the commands.
void set(int command, int low, int high) {
    int& c = act.at;
    switch (command) {
    case ACT_NONE: c = ACT_NONE; return;
    case ACT_FIRST: c = low <= high ? low : ACT_NONE; return;
    case ACT_LAST: c = low <= high ? high : ACT_NONE; return;
    case ACT_NEXT:
        if (c == ACT_NONE) return;
        ++c;
        if (c < low || c > high) c = ACT_NONE;
        return;
    case ACT_PREV:
        if (c == ACT_NONE) return;
        // With a range of 3 to 5, 4 steps back to 3, and 3 steps to none.
        c = c > low && c <= high ? c - 1 : ACT_NONE;
        return;
    case ACT_PARENT:
        if (c == ACT_NONE) return;
        c = c >= low ? TM_fromf(c) : ACT_NONE;
        return;
    case ACT_TEST:
        if (c == ACT_NONE) return;
        if (c < low || c > high) c = ACT_NONE;
        return;
    default:
        // A field index is checked against the whole table, not against low and high.
        if (command < 0 || command >= TM_count()) ERfatal(ER_INTERNAL, 202, "ACT.set");
        c = command;
    }
}

}  // namespace

void ACT_init(ACTopen_fn open_mapping) {
    act.at = 0;
    // Entry 0, the text field, keeps handle 0 because the loop opens mappings from index 1 on.
    act.handles.assign(TM_count(), 0);
    const int first_ff = TM_first_ff();
    for (int i = 1; i < TM_count(); ++i) {
        const int handle =
            open_mapping(TM_gfname(i), TMmap(i), i < first_ff ? TM_ALIGNING : TM_FREEFORM);
        if (handle < 0) ERfatal(ER_INTERNAL, 201, "ACT_init");
        act.handles[i] = handle;
    }
}

int ACT_cursor() { return act.at; }

void ACT_text(int command) { set(command, 0, TM_first_ff() - 1); }

void ACT_free(int command) { set(command, TM_first_ff(), TM_count() - 1); }

int ACT_handle(int i) {
    if (i < 0 || i >= static_cast<int>(act.handles.size())) ERfatal(ER_INTERNAL, 202, "ACT_handle");
    return act.handles[i];
}
