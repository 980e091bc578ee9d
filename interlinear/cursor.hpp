// ACT: the field cursor, a position in the model's field table or none.
//
// The text range runs from the text field (0) to the last aligning field,
// the freeform range from the first freeform field to the last field.  The
// cursor also keeps one mapping handle per model field, asked for at
// ACT_init through the program's own callback.
#pragma once

#include <string>

constexpr int ACT_NONE = -1;
constexpr int ACT_FIRST = 0x25;
constexpr int ACT_PARENT = 0x26;
constexpr int ACT_PREV = 0x27;
constexpr int ACT_TEST = 0x28;
constexpr int ACT_NEXT = 0x29;
constexpr int ACT_LAST = 0x2A;

// Opens the mapping of one field: EKL file, mapping name, field kind
// (TM_ALIGNING or TM_FREEFORM); a negative handle is an internal error.
using ACTopen_fn = int (*)(const std::string& ekl_file, const std::string& mapping, int kind);

// Cursor to the text field, then one handle per field from index 1 on.
void ACT_init(ACTopen_fn open_mapping);

// The position, ACT_NONE when none.
int ACT_cursor();
// A command (or a field index) applied in the text range or the freeform range.
void ACT_text(int command);
void ACT_free(int command);
// The mapping handle ACT_init kept for field i.
int ACT_handle(int i);
