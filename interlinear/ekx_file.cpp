#include "interlinear/ekx_file.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "common/strings.hpp"
#include "interlinear/cursor.hpp"
#include "interlinear/text_model.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

constexpr std::size_t MARKER_SIZE = 8;
constexpr int LINE_LENGTH = 127;
constexpr int FREEFORM_LINE_LENGTH = 79;

struct Slot {
    int sf = -1;  // -1 while the slot is free
    std::string path;
    std::string model;
    int state = EK_START;
    int previous = EK_START;
    std::deque<std::unique_ptr<FLD>> set_aside;
    std::vector<std::string> values;  // room for the values of the field being read
};

struct Layer {
    std::array<Slot, EK_SLOTS> slots;
    int width = 0;
    // Records given back, kept with their room for the next ones.
    std::vector<std::unique_ptr<FLD>> spare;
};
constexpr std::size_t SPARE_RECORDS = 32;
Layer ek;

Slot& slot_at(int slot) {
    if (slot < 0 || slot >= EK_SLOTS || ek.slots[slot].sf < 0) ERfatal(ER_INTERNAL, 1101, "EK");
    return ek.slots[slot];
}

void check_name_length(const std::string& name) {
    if (name.size() > TM_PATH_MAX)
        ERfatal(ER_FATAL, 1104, ERformat("Text model name too long (%zu characters, %zu max): %s",
                                         name.size(), TM_PATH_MAX, name.c_str()));
}

// Finds the model a text names: as given when that is a path that can be
// read, else beside the text, else in the current directory, else asks.
std::string locate_model(std::string name, const std::string& text_path) {
    FHdefext(name, ".ekm");
    check_name_length(name);
    if (FHsame_filename(name, text_path)) ERfatal(ER_FATAL, 804, "EKM and EKX files are the same.");
    const bool path = FHhas_path(name);
    const bool readable = FHaccess(name, "r") != 0;
    if (path && readable) return name;
    const std::string beside = FHsibling(text_path, name);
    if (beside.size() <= TM_PATH_MAX && FHaccess(beside, "r")) return beside;
    if (!path && readable) return name;
    const std::string what = "text model named in " + text_path;
    FHcheck(name, "r", 0, what.c_str());
    return name;
}

// The caller's model replaces the text's own only when both agree on the
// reference and text markers.
void compare_models(const std::string& theirs, const std::string& mine) {
    if (FHsame_filename(theirs, mine)) return;
    const std::string refmark = TM_refmark();
    const std::string text = TM_count() > 0 ? TM_marker(0) : std::string();
    TMfree();
    TMload(mine);
    const std::string new_text = TM_count() > 0 ? TM_marker(0) : std::string();
    if (TM_refmark() != refmark || new_text != text)
        ERfatal(ER_FATAL, 1103,
                ERformat("New text model (%s) is incompatible with existing one.", mine.c_str()));
}

// A structure error of the text, naming the line where the field begins.
void structure_error(const Slot& s, long line, const char* message) {
    ERreport(ER_FILE_ERROR, 1807,
             ERformat("%s: line %ld in %s (EKX file)", message, line, s.path.c_str()));
}

int classify(const std::string& marker) {
    int index;
    const int kind = TM_kind_index(marker, index);
    switch (kind) {
    case TM_REFERENCE: return EK_REFERENCE;
    case TM_TEXT: return EK_TEXT;
    case TM_ALIGNING: {
        const int cursor = ACT_cursor();
        return cursor == ACT_NONE || index > cursor ? EK_IN_ORDER : EK_OUT_OF_ORDER;
    }
    case TM_FREEFORM: {
        const int cursor = ACT_cursor();
        return cursor != ACT_NONE && cursor <= index ? EK_FREE_IN_ORDER : EK_FREE_OUT_OF_ORDER;
    }
    case TM_EKM: return EK_EKM;
    default: return EK_EXTRANEOUS;
    }
}

// One step of the bundle grammar: the event, or 0 after a reported error.
int step(Slot& s, int cls, long line) {
    s.previous = s.state;
    const char* error = nullptr;
    int event = 0;
    int selector = 4;
    switch (s.state) {
    case EK_START:
    case EK_AFTER_FREE:
        selector = 1;
        switch (cls) {
        case EK_REFERENCE:
            event = s.state == EK_START ? 3 : 2;
            s.state = EK_AFTER_REF;
            break;
        case EK_TEXT: case EK_IN_ORDER: case EK_OUT_OF_ORDER: error = "Reference field missing"; break;
        case EK_FREE_IN_ORDER: event = 4; break;
        case EK_FREE_OUT_OF_ORDER: error = "Field out of order"; break;
        case EK_END: event = s.state == EK_START ? 6 : 5; break;
        }
        break;
    case EK_AFTER_REF:
        selector = 2;
        switch (cls) {
        case EK_REFERENCE: event = 7; break;
        case EK_TEXT: event = 8; s.state = EK_IN_BUNDLE; break;
        case EK_IN_ORDER: case EK_OUT_OF_ORDER: case EK_FREE_IN_ORDER: case EK_FREE_OUT_OF_ORDER:
            error = "Text marker missing";
            break;
        case EK_END: event = 9; break;
        }
        break;
    case EK_IN_BUNDLE:
        selector = 3;
        switch (cls) {
        case EK_REFERENCE: event = 11; s.state = EK_AFTER_REF; break;
        case EK_TEXT: event = 12; break;
        case EK_IN_ORDER:
            if (s.set_aside.empty())
                event = 13;
            else
                error = "Extraneous field in bundle";
            break;
        case EK_OUT_OF_ORDER: error = "Field out of order"; break;
        case EK_FREE_IN_ORDER: event = 14; s.state = EK_AFTER_FREE; break;
        case EK_END: event = 15; break;
        }
        break;
    }
    if (error) {
        structure_error(s, line, error);
        s.state = s.previous;
        return 0;
    }
    if (event == 0) {
        // The checker prints this and goes on with the next field.
        ERreport(ER_FILE_ERROR, 1102, ERformat("Internal error: EKX-%d,%d", selector, cls));
        s.state = s.previous;
    }
    return event;
}

// A reader's field text: trailing spaces dropped, and the backslash that
// protects a leading space, tab or backslash taken off again.
void unescape(std::string& text) {
    STRtrim(text);
    if (!text.empty() && text[0] == '\\' &&
        (text.size() == 1 || text[1] == ' ' || text[1] == '\t' || text[1] == '\\'))
        text.erase(0, 1);
}

}  // namespace

void FLD_init(int width) {
    if (width < 0 || width > static_cast<int>(MARKER_SIZE)) ERfatal(ER_INTERNAL, 3501, "FLD_init");
    ek.width = width;
}

namespace {

// Sets s to n characters from p followed by pad spaces, at most 8 in all.
// Every record made passes here twice: the bytes are put in place one by
// one, which costs less than the general assignment for texts this short.
void set_short(std::string& s, const char* p, std::size_t n, std::size_t pad) {
    s.resize(n + pad);
    char* d = s.data();
    for (std::size_t i = 0; i < n; ++i) d[i] = p[i];
    for (std::size_t i = 0; i < pad; ++i) d[n + i] = ' ';
}

std::unique_ptr<FLD> new_record(const std::string& marker) {
    std::unique_ptr<FLD> record;
    if (ek.spare.empty()) {
        record = std::make_unique<FLD>();
    } else {
        record = std::move(ek.spare.back());
        ek.spare.pop_back();
        record->count = 1;
    }
    const std::size_t n = std::min(marker.size(), MARKER_SIZE);
    set_short(record->marker, marker.data(), n, 0);
    // The display form: the marker cut or padded to the width.
    const std::size_t shown = std::min(n, static_cast<std::size_t>(ek.width));
    set_short(record->display, marker.data(), shown, ek.width - shown);
    return record;
}

}  // namespace

std::unique_ptr<FLD> FLD_new(const std::string& marker, std::string text) {
    std::unique_ptr<FLD> record = new_record(marker);
    record->text = std::move(text);
    return record;
}

void FLD_free(std::unique_ptr<FLD> record) {
    if (record && ek.spare.size() < SPARE_RECORDS) ek.spare.push_back(std::move(record));
}

void EKinit() {
    for (Slot& s : ek.slots) s = Slot{};
}

int EKopen(const char* path, bool write, std::string& model) {
    int index = -1;
    for (int i = 0; i < EK_SLOTS && index < 0; ++i)
        if (ek.slots[i].sf < 0) index = i;
    if (index < 0) ERfatal(ER_INTERNAL, 1101, "EKopen");
    Slot& s = ek.slots[index];
    s = Slot{};
    s.path = path ? path : "";
    if (write) {
        check_name_length(model);
        s.sf = SFopen(path, "EKX file", "wc", 0);
        TMload(model);
        s.model = model;
        SFput_fld(s.sf, "ekm", 0, model, ' ', LINE_LENGTH);
        return index;
    }
    s.sf = SFopen(path, "EKX file", "r", 0);
    std::string marker;
    std::string name;
    if (TextNode* values = SFget(s.sf, marker)) {
        if (marker == "ekm") STRtoken(name, values->value, " \t");
        free_nodes(values);
    }
    if (name.empty()) {
        SFerror(ER_FATAL, s.sf, "Invalid EKX file", 0);
        ERfatal(ER_FATAL, 1807, nullptr);
    }
    s.model = locate_model(name, s.path);
    TMload(s.model);
    if (!model.empty()) {
        compare_models(s.model, model);
        s.model = model;
    } else {
        model = s.model;
    }
    return index;
}

void EKclose(int slot) {
    Slot& s = slot_at(slot);
    const int sf = s.sf;
    s = Slot{};
    SFclose(sf);
}

void EKclose_all() {
    for (int i = 0; i < EK_SLOTS; ++i)
        if (ek.slots[i].sf >= 0) EKclose(i);
    TMfree();
}

namespace {

// A record of the field just read, with its text (left in s.values[0]) as
// a reader gets it.
std::unique_ptr<FLD> take_record(Slot& s, const std::string& marker) {
    std::unique_ptr<FLD> record = new_record(marker);
    record->text.swap(s.values[0]);
    unescape(record->text);
    return record;
}

// Reads up to the next field the model knows, setting aside the others, and
// takes its step of the grammar; false at the end of the file.  With text
// set, its text is left in s.values[0]; otherwise (a scan that looks at
// markers only) its lines are read and dropped.
bool next_known(Slot& s, std::string& marker, int& event, bool text) {
    for (;;) {
        // The marker is looked at before the field is read: a field the
        // model knows is then read without its text where none is wanted.
        if (!SFnext_marker(s.sf, marker)) {
            event = step(s, EK_END, SFline(s.sf));
            return false;
        }
        // A record keeps 8 characters of a marker: the class is that of the
        // marker cut alike.
        const int cls = marker.size() <= MARKER_SIZE ? classify(marker)
                                                     : classify(marker.substr(0, MARKER_SIZE));
        if (cls == EK_EXTRANEOUS) {
            SFget_values(s.sf, marker, s.values);
            s.set_aside.push_back(take_record(s, marker));
            continue;
        }
        if (text)
            SFget_values(s.sf, marker, s.values);
        else
            SFskip(s.sf);
        event = step(s, cls, SFline(s.sf));
        return true;
    }
}

}  // namespace

std::unique_ptr<FLD> EKget(int slot, std::string& marker, int& event) {
    Slot& s = slot_at(slot);
    if (!next_known(s, marker, event, true)) return nullptr;
    return take_record(s, marker);
}

bool EKskip(int slot, std::string& marker, int& event) {
    return next_known(slot_at(slot), marker, event, false);
}

std::unique_ptr<FLD> EKpop(int slot) {
    Slot& s = slot_at(slot);
    if (s.set_aside.empty()) return nullptr;
    std::unique_ptr<FLD> record = std::move(s.set_aside.front());
    s.set_aside.pop_front();
    return record;
}

namespace {

// Writes a field's value as the layout wants it: set apart by an empty line
// for a reference, text or freeform field.
[[gnu::always_inline]] inline void put_value(const Slot& s, const FLD& record, int kind,
                                             const std::string& value) {
    const std::string& marker = kind == TM_OTHER ? record.marker : record.display;
    const int width = kind == TM_FREEFORM ? FREEFORM_LINE_LENGTH : LINE_LENGTH;
    if (kind == TM_REFERENCE || kind == TM_TEXT || kind == TM_FREEFORM)
        SFput_fld_after_blank(s.sf, marker, value, ' ', width);
    else
        SFput_fld(s.sf, marker, 0, value, ' ', width);
}

[[gnu::noinline]] void put_escaped(const Slot& s, const FLD& record, int kind) {
    put_value(s, record, kind, "\\" + record.text);
}

}  // namespace

void EKput(const FLD& record, int slot) { EKput(record, slot, TM_kind(record.marker)); }

void EKput(const FLD& record, int slot, int kind) {
    const Slot& s = slot_at(slot);
    const std::string& text = record.text;
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\\'))
        put_escaped(s, record, kind);
    else
        put_value(s, record, kind, text);
}

int EKstate(int slot) { return slot_at(slot).state; }
