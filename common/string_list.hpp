// String lists: strings packed one after another, each with its zero byte,
// in one buffer of fixed capacity.  A full list refuses further strings; the
// callers page through large sets with it.  Every operation but BLspace and
// BLmaxlen checks the list's tag and reports internal error (code 252) with
// its own name when it is wrong.
#pragma once

#include <cstdint>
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

BL* BLnew(unsigned capacity);
// A list that makes room for every string added instead of refusing it, for
// callers that must hold a whole record, however large.
BL* BLnew_growing(unsigned capacity);
void BLrenew(BL* list);
void BLdel(BL* list);
int BLadd(const char* string, BL* list);
int BLremove(const char* string, BL* list);
void BLrewind(BL* list);
const char* BLstr(BL* list);
const char* BLnth(BL* list, int n);
const char* BLfind(const char* string, BL* list);
int BLlistlen(BL* list);
int BLspace(BL* list);
void BLprint(BL* list);
int BLmaxlen(BL* list);
