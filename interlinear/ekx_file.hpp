// EK: interlinear text (EKX) files in two slots, with the bundle grammar.
//
// An EKX file is a standard-format text whose first field "\ekm" names its
// text model; bundles follow: a reference field, a text field, aligning
// fields in model order and freeform fields.  Reading checks the order of
// fields against the model; fields the model does not know are set aside
// (EKpop) instead of being handed out.  Structure errors are file errors of
// severity 179 naming the line where the offending field begins; whether the
// program goes on is up to its report form.
//
// FLD: one field in memory.  ACT: the cursor over the model's field table
// that the reader moves as the bundle goes on (interlinear/cursor.hpp).
#pragma once

#include <memory>
#include <string>

constexpr int EK_SLOTS = 2;

// Grammar states.
constexpr int EK_AFTER_FREE = 0;
constexpr int EK_AFTER_REF = 1;
constexpr int EK_IN_BUNDLE = 2;
constexpr int EK_START = 3;

// Field classes.
constexpr int EK_REFERENCE = 1;
constexpr int EK_TEXT = 2;
constexpr int EK_IN_ORDER = 4;        // aligning field after the cursor
constexpr int EK_OUT_OF_ORDER = 8;    // aligning field not after the cursor
constexpr int EK_FREE_IN_ORDER = 0x10;
constexpr int EK_FREE_OUT_OF_ORDER = 0x20;
constexpr int EK_EXTRANEOUS = 0x40;
constexpr int EK_END = 0x80;
constexpr int EK_EKM = 0x500;

struct FLD {
    std::string marker;   // at most 8 characters
    std::string display;  // the marker padded or cut to the display width
    std::string text;
    int count = 1;
};

// Display width for FLD_new, 0 to 8 ("FLD_init", 3501, outside).
void FLD_init(int width);
std::unique_ptr<FLD> FLD_new(const std::string& marker, std::string text);
void FLD_free(std::unique_ptr<FLD> record);

// Marks both slots free; once before any other EK operation.
void EKinit();

// Opens path (null: standard output for writing) and returns the slot.
// Writing: model holds the model name; the model is loaded and the "\ekm"
// field written.  A named file takes its name only when EKclose finds it
// complete; until then the name keeps its old file.  Reading: model holds
// the caller's model name (empty for none) and receives the name in use; the
// text's model is located beside the text and loaded, and a caller's model
// must agree with it in its reference and text markers.
int EKopen(const char* path, bool write, std::string& model);
// Closes the slot and frees it.
void EKclose(int slot);
// Closes every open slot and frees the model.
void EKclose_all();

// The next field the model knows, or null at the end of the file; marker
// receives its marker and event what the grammar made of it (0 after a
// structure error, which leaves the state as it was).
std::unique_ptr<FLD> EKget(int slot, std::string& marker, int& event);
// EKget for a reader that needs only the marker and the event: the same
// field, step and setting aside, without a record; false at the end.
bool EKskip(int slot, std::string& marker, int& event);
// The oldest field set aside by EKget or EKskip, or null.
std::unique_ptr<FLD> EKpop(int slot);
// Writes one field: a blank line before reference, text and freeform
// fields; a text beginning with a space, tab or backslash is escaped.
void EKput(const FLD& record, int slot);
// EKput for a writer that knows its record's class, TM_kind of its marker
// (as a writer that fills its own records does, once for each marker).
void EKput(const FLD& record, int slot, int kind);

// The grammar state of a reading slot (for the tests and the scan).
int EKstate(int slot);
