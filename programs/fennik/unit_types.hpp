// UT: the unit types of the preparer, one per unit-level marker and one for
// the default unit type, each with its current number and sub-number.
// Numbers are decimal texts that grow without bound; a sub-number counts the
// pieces of a unit that breaks divide ("12.1", "12.2").
#pragma once

#include <string>
#include <string_view>

// The reasons a unit starts.
constexpr int UT_START = 1;
constexpr int UT_AFTER_FIELD = 3;
constexpr int UT_AFTER_LEVEL = 5;
constexpr int UT_NUMBERED = 9;
constexpr int UT_AFTER_BREAK = 10;

// Number texts given in the input keep at most this many characters.
constexpr std::size_t UT_NUMBER_SIZE = 19;

// Registers a type; a code whose first 8 characters another type has is
// fatal ("Code (%s) is not unique in first %d characters.", 2802).
void UT_add(const std::string& code, bool is_default, bool prenumbered);
// The type whose code agrees with `code` in its first 8 characters, as
// the operations below take it (looked up once, not for every unit), or -1
// when there is none.  The operations report a type that is not there as
// internal error "UT 1" (UT_set), "UT 2" (UT_ref) or "UT 3" (UT_next).
int UT_find(std::string_view code);
// Sets the type's number (cut to 19 characters) and clears its sub-number.
void UT_set(int type, std::string_view number);
// Advances the type for a new unit started for the reason.
void UT_next(int type, int reason);
// Appends the type's current unit number to buffer: "number.sub" when the
// sub-number is not 0.
void UT_ref(std::string& buffer, int type);
// Every number back to "0".
void UT_reset();
// Forgets every type.
void UT_clear();
