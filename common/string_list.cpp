/*
 * Keeps a sequence of strings packed end to end in one byte buffer with no index, so that reaching
 * a string means walking from the start with strlen. Both ways of adding share one routine that
 * works out the write position from the free count; removal shifts the later strings down over the
 * gap. The free count, the string count and the start of the last string must change together, or
 * later walks and additions land in the wrong place. Sequential reading has a cursor of its own.
 */
#include "common/string_list.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/report.hpp"

namespace {

constexpr int BL_CODE = 252;

void check(const BL* list, const char* name) {
    if (list && list->tag != BL_TAG) ERfatal(ER_INTERNAL, BL_CODE, name);
}

char* at(BL* list, std::size_t pos) { return list->buffer.data() + pos; }

// Room for `need` more bytes in a growing list: at least double.
[[gnu::noinline]] void grow(BL* list, std::size_t need) {
    const std::size_t used = list->capacity - list->free;
    // The second term covers a string that doubling would not make room for. Capacity 10 with 2
    // free and 5 needed has 8 used and becomes max(20, 13) = 20, leaving 12 free; capacity 0
    // becomes exactly the need.
    std::size_t capacity = std::max<std::size_t>(2 * std::size_t{list->capacity}, used + need);
    if (capacity > 0xFFFFFFF0u) capacity = 0xFFFFFFF0u;
    if (used + need > capacity) ERfatal(ER_FATAL, 1302, "Out of memory!");
    // The resize may move the buffer, which ends the life of pointers handed out earlier; cursor
    // and last stay right because they are offsets.
    list->buffer.resize(capacity + 1, 0);
    list->free = static_cast<std::uint32_t>(capacity - used);
    list->capacity = static_cast<std::uint32_t>(capacity);
}

// Appends a string of n bytes and its zero byte, as BLadd says.
int add_bytes(BL* list, const char* string, std::size_t n) {
    if (n == 0) return 1;
    // The zero byte counts too: a 4-byte string needs 5 free bytes, and an exact fit is accepted.
    if (n + 1 > list->free) {
        if (!list->grows) return 0;
        grow(list, n + 1);
    }
    // Strings are packed from the start without gaps, so the used bytes end
    // right after the last string's zero byte.
    std::size_t pos = static_cast<std::size_t>(list->capacity - list->free);
    char* to = at(list, pos);
    std::memcpy(to, string, n);
    to[n] = '\0';
    list->last = pos;
    list->free -= static_cast<std::uint32_t>(n + 1);
    ++list->count;
    return 1;
}

}  // namespace

BL* BLnew(unsigned capacity) {
    if (capacity > 0xFFFF) capacity = 0xFFFF;
    BL* list = new BL;
    list->capacity = capacity;
    list->buffer.assign(static_cast<std::size_t>(capacity) + 1, 0);
    BLrenew(list);
    return list;
}

BL* BLnew_growing(unsigned capacity) {
    BL* list = BLnew(capacity);
    list->grows = true;
    return list;
}

void BLrenew(BL* list) {
    check(list, "BLrenew");
    if (!list) return;
    // Clearing one byte is enough for BLstr and BLnth to see an empty list; the bytes of older
    // strings stay behind it.
    list->buffer[0] = 0;
    list->free = list->capacity;
    list->count = 0;
    list->cursor = 0;
    list->last = 0;
}

void BLdel(BL* list) {
    if (!list) return;
    check(list, "BLdel");
    list->tag = 0;
    delete list;
}

int BLadd(const char* string, BL* list) {
    check(list, "BLadd");
    return add_bytes(list, string, std::strlen(string));
}

// The bytes must not include a zero byte: the walks would take the string for two while count
// rises by one.
int BLadd_view(std::string_view string, BL* list) {
    check(list, "BLadd_view");
    return add_bytes(list, string.data(), string.size());
}

int BLremove(const char* string, BL* list) {
    const char* found = BLfind(string, list);
    if (!found) return 0;
    if (list->count == 1) {
        BLrenew(list);
        return 1;
    }
    std::size_t pos = static_cast<std::size_t>(found - list->buffer.data());
    std::size_t n = std::strlen(found) + 1;
    if (pos == list->last) {
        // BLnth walks to the string before the removed one, which becomes the last.
        list->last = static_cast<std::size_t>(BLnth(list, list->count - 1) - list->buffer.data());
    } else {
        // With "a", "bb", "c" at 0, 2 and 5, removing "bb" gives n = 3 and end = 7; the 2 bytes
        // from 5 move to 2, and last goes from 5 to 2.
        std::size_t end = list->last + std::strlen(at(list, list->last)) + 1;
        std::memmove(at(list, pos), at(list, pos + n), end - (pos + n));
        list->last -= n;
    }
    --list->count;
    list->free += static_cast<std::uint32_t>(n);
    list->cursor = 0;
    return 1;
}

void BLrewind(BL* list) {
    if (list) list->cursor = 0;
}

const char* BLstr(BL* list) {
    if (!list) return nullptr;
    check(list, "BLstr");
    const char* s = at(list, list->cursor);
    if (*s == 0) return nullptr;
    // Waiting on the zero byte makes further calls return null until the cursor is reset, even if
    // a string is added meanwhile. Beyond it may lie bytes of removed strings.
    if (list->cursor == list->last)
        list->cursor += std::strlen(s);  // stays on the last zero byte
    else
        list->cursor += std::strlen(s) + 1;
    return s;
}

const char* BLnth(BL* list, int n) {
    if (!list || n < 1) ERfatal(ER_INTERNAL, BL_CODE, "BLnth 1");
    if (list->tag != BL_TAG) ERfatal(ER_INTERNAL, BL_CODE, "BLnth 3");
    std::size_t pos = 0;
    for (int i = 1; i < n; ++i) {
        if (list->buffer[pos] == 0) break;  // empty buffer
        if (pos == list->last) ERfatal(ER_INTERNAL, BL_CODE, "BLnth 2");
        pos += std::strlen(at(list, pos)) + 1;
    }
    return at(list, pos);
}

const char* BLfind(const char* string, BL* list) {
    if (!list) return nullptr;
    check(list, "BLfind");
    if (list->count == 0) return nullptr;
    std::size_t pos = 0;
    for (int i = 0; i < list->count; ++i) {
        const char* s = at(list, pos);
        if (std::strcmp(s, string) == 0) return s;
        pos += std::strlen(s) + 1;
    }
    return nullptr;
}

void BLviews(BL* list, std::vector<std::string_view>& views) {
    if (!list) return;
    check(list, "BLviews");
    const char* p = list->buffer.data();
    for (int k = 0; k < list->count; ++k) {
        views.emplace_back(p);
        p += views.back().size() + 1;
    }
}

int BLlistlen(BL* list) {
    if (!list) return 0;
    check(list, "BLlistlen");
    return list->count;
}

int BLspace(BL* list) { return list ? list->free : 0; }

void BLprint(BL* list) {
    check(list, "BLprint");
    if (!list) return;
    std::size_t pos = 0;
    for (int i = 0; i < list->count; ++i) {
        const char* s = at(list, pos);
        std::printf("  %s\n", s);
        pos += std::strlen(s) + 1;
    }
}

int BLmaxlen(BL* list) {
    if (!list) return 0;
    std::size_t pos = list->cursor;
    int longest = 0;
    if (list->count == 0) return 0;
    while (list->buffer[pos] != 0) {
        int n = static_cast<int>(std::strlen(at(list, pos)));
        if (n > longest) longest = n;
        if (pos == list->last) break;
        pos += static_cast<std::size_t>(n) + 1;
    }
    return longest;
}
