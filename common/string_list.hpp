// String lists: strings packed one after another, each with its zero byte,
// in one buffer of fixed capacity.  A full list refuses further strings; the
// callers page through large sets with it.  Every operation but BLspace and
// BLmaxlen checks the list's tag and reports internal error (code 252) with
// its own name when it is wrong.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

constexpr std::uint16_t BL_TAG = 0xFF64;

struct BL {
    std::uint16_t tag = BL_TAG;
    bool grows = false;  // made by BLnew_growing
    std::uint32_t capacity = 0;
    std::uint32_t free = 0;
    int count = 0;
    std::vector<char> buffer;  // capacity bytes, plus one so an empty list of capacity 0 still has its zero byte
    std::size_t cursor = 0;    // read position of BLstr
    std::size_t last = 0;      // start of the last string
};

// A new empty list of `capacity` bytes (at most 65535), owned by the caller
// until BLdel.
BL* BLnew(unsigned capacity);
// A list that makes room for every string added instead of refusing it, for
// callers that must hold a whole record, however large.
BL* BLnew_growing(unsigned capacity);
// Empties the list, keeping its capacity; nothing for a null list.
void BLrenew(BL* list);
// Releases the list; nothing for a null list.
void BLdel(BL* list);
// Appends a copy of the string and returns 1; 1 without storing anything for
// an empty string; 0, the list unchanged, when the string and its zero byte
// exceed the free bytes (a growing list makes room instead).
int BLadd(const char* string, BL* list);
// BLadd for a string given by its bytes (it need not be zero-terminated);
// internal error "BLadd_view" for a list with a wrong tag.
int BLadd_view(std::string_view string, BL* list);
// Removes the first string equal to `string`, closing the gap, and returns
// 1; 0 when there is none.  The read position goes back to the start.
int BLremove(const char* string, BL* list);
// Sets the read position of BLstr back to the first string.
void BLrewind(BL* list);
// The string at the read position, moving the position past it; null at the
// end (and for a null list).  The pointer is valid until the list changes.
const char* BLstr(BL* list);
// The n-th string (1-based); the first for an empty list.  Internal error
// "BLnth 1" for a null list or n < 1, "BLnth 2" when n passes the last
// string.
const char* BLnth(BL* list, int n);
// The first string equal to `string` (a byte comparison), or null; null for
// a null list.
const char* BLfind(const char* string, BL* list);
// Appends to `views` a view of each string of the list in order, without
// moving the read position; nothing for a null list.  The views are valid
// until the list changes.
void BLviews(BL* list, std::vector<std::string_view>& views);
// The number of strings; 0 for a null list.
int BLlistlen(BL* list);
// The free bytes; 0 for a null list.
int BLspace(BL* list);
// Writes each string on standard output, indented by two blanks.
void BLprint(BL* list);
// The length of the longest string from the read position on; 0 for a null
// or empty list.
int BLmaxlen(BL* list);
