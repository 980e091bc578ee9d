#include "interlinear/scan.hpp"

#include "common/report.hpp"
#include "interlinear/cursor.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/text_model.hpp"

namespace {

// Moves the cursor forward in the text range onto the aligning field with
// the marker, or to none (always, for an empty marker).
void seek_aligning(const std::string& m) {
    if (ACT_cursor() == ACT_NONE) return;
    const int target = TM_find(m, ACT_cursor());
    if (target >= 0 && target < TM_first_ff())
        ACT_text(target);
    else
        ACT_text(ACT_NONE);
}

// While the cursor stands on a freeform field, moves it forward onto the
// freeform field with the marker, or to none.
void seek_freeform(const std::string& m) {
    if (ACT_cursor() == ACT_NONE || ACT_cursor() < TM_first_ff()) return;
    const int target = TM_find(m, ACT_cursor());
    if (target >= 0)
        ACT_free(target);
    else
        ACT_free(ACT_NONE);
}

void drain(int slot) {
    while (std::unique_ptr<FLD> record = EKpop(slot)) FLD_free(std::move(record));
}

bool ends_bundle(int event) {
    return event == 2 || event == 3 || event == 11 || event == 5 || event == 9 || event == 15;
}

void perform(int slot, int event, const std::string& m) {
    static const std::string none;
    switch (event) {
    case 0: return;  // a field in error: nothing moves
    case 2: seek_freeform(none); break;
    case 3: case 6: case 9: break;
    case 4: seek_freeform(m); ACT_free(ACT_NEXT); break;
    case 5: drain(slot); seek_freeform(none); break;
    case 7: drain(slot); break;
    case 8: drain(slot); ACT_text(ACT_FIRST); break;
    case 11: seek_aligning(none); ACT_free(ACT_FIRST); seek_freeform(none); break;
    case 12: seek_aligning(none); drain(slot); ACT_text(ACT_FIRST); break;
    case 13: seek_aligning(m); break;
    case 14:
        seek_aligning(none);
        ACT_free(ACT_FIRST);
        seek_freeform(m);
        ACT_free(ACT_NEXT);
        break;
    case 15: seek_aligning(none); ACT_free(ACT_FIRST); drain(slot); seek_freeform(none); break;
    default:
        ERreport(ER_FILE_ERROR, 1, ERformat("Internal error: Scan.perform %d", event));
        return;
    }
    if (ends_bundle(event)) {
        drain(slot);
        ACT_text(ACT_FIRST);
    }
}

}  // namespace

void EKscan(int slot, EKscan_fn on_field) {
    static const std::string none;
    std::string marker;
    int event = 0;
    bool first = true;
    for (;;) {
        // The scan looks at markers and events only: no record is made.
        const bool more = EKskip(slot, marker, event);
        if (on_field) on_field(more ? marker : none, event);
        // The first field of the text has nothing before it to move past.
        if (!first) perform(slot, event, marker);
        first = false;
        if (!more) break;
    }
    drain(slot);
}
