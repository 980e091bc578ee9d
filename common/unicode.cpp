/*
 * Reads byte text as characters and measures, steps through, compares and classifies them with
 * utf8proc's tables. Nearly everything rests on UCdecode, which turns a byte that starts no valid
 * sequence into a code point of the same value and length 1, so loops that add the length always
 * advance. Width and cursor steps then ask UCcombining which code points belong to the one before.
 * Comparison goes another way: the whole text must be valid UTF-8 before it is composed. No state
 * is kept between calls.
 */
#include "common/unicode.hpp"

#include <utf8proc.h>

#include <cstdlib>

namespace {

const utf8proc_property_t* property(char32_t cp) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
}

// True when every byte of text is part of a valid UTF-8 sequence.
bool valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        if (n <= 0) return false;
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// `pos` must be below text.size(), since the fallback reads the byte there. Length 1 with a result
// of 0x80 or more marks an undecodable byte, as valid one-byte sequences stay below 0x80.
char32_t UCdecode(std::string_view text, std::size_t pos, int& length) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) {
        length = 1;
        return static_cast<unsigned char>(text[pos]);
    }
    length = static_cast<int>(n);
    return static_cast<char32_t>(cp);
}

void UCencode(std::string& out, char32_t cp) {
    utf8proc_uint8_t bytes[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

bool UCcombining(char32_t cp) {
    // Also keeps undecodable bytes, which arrive as 0x80 to 0xFF, from ever joining their
    // neighbour.
    if (cp < 0x300) return false;
    const auto category = property(cp)->category;
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME ||
           category == UTF8PROC_CATEGORY_MC || (utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)) == 0 &&
                                                category == UTF8PROC_CATEGORY_CF);
}

int UCchar_width(char32_t cp) {
    if (cp < 0x300) return 1;
    if (UCcombining(cp)) return 0;
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)) >= 2 ? 2 : 1;
}

std::size_t UCwidth(std::string_view text) {
    // ASCII first, one cell a byte: most of the text of most languages.
    std::size_t pos = 0;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    std::size_t cells = pos;
    while (pos < text.size()) {
        int length;
        // For 65 CC 81 the ASCII run gives 1 cell and the mark U+0301 adds 0, so the width is 1.
        cells += static_cast<std::size_t>(UCchar_width(UCdecode(text, pos, length)));
        pos += static_cast<std::size_t>(length);
    }
    return cells;
}

std::size_t UCnext_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    int length;
    // The first code point is taken untested, so a text that starts with a mark still moves on.
    UCdecode(text, pos, length);
    pos += static_cast<std::size_t>(length);
    while (pos < text.size()) {
        char32_t cp = UCdecode(text, pos, length);
        if (!UCcombining(cp)) break;
        pos += static_cast<std::size_t>(length);
    }
    return pos;
}

std::size_t UCprevious_code_point(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    // A sequence is at most four bytes: try the longest that ends at pos.
    for (std::size_t back = pos < 4 ? pos : 4; back > 1; --back) {
        int length;
        UCdecode(text, pos - back, length);
        // Decoding may read beyond pos, so only an exact length proves that the sequence ends
        // there. With 61 C3 A9 and pos 3, back 3 decodes one byte and fails, back 2 fits, and the
        // result is 1.
        if (static_cast<std::size_t>(length) == back) return pos - back;
    }
    return pos - 1;
}

std::size_t UCprevious_char(std::string_view text, std::size_t pos) {
    std::size_t start = UCprevious_code_point(text, pos);
    while (start > 0) {
        int length;
        if (!UCcombining(UCdecode(text, start, length))) break;
        start = UCprevious_code_point(text, start);
    }
    return start;
}

std::string UCcanonical(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii || !valid_utf8(text)) return std::string(text);
    utf8proc_uint8_t* composed = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                          static_cast<utf8proc_ssize_t>(text.size()), &composed,
                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) return std::string(text);
    std::string result(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(n));
    // utf8proc_map allocates the result with malloc and leaves its release to the caller.
    std::free(composed);
    return result;
}

// Invalid text comes back unchanged from UCcanonical, so it equals only the same bytes.
bool UCsame(std::string_view a, std::string_view b) { return a == b || UCcanonical(a) == UCcanonical(b); }

std::string UClower_first(std::string_view text) {
    if (text.empty()) return std::string(text);
    int length;
    char32_t cp = UCdecode(text, 0, length);
    // Without this a lone byte C9 would be lowered as U+00C9 and written back as two bytes.
    if (length == 1 && cp >= 0x80) return std::string(text);  // not UTF-8
    char32_t lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    if (lower == cp) return std::string(text);
    std::string out;
    UCencode(out, lower);
    out.append(text.substr(static_cast<std::size_t>(length)));
    return out;
}

bool UCis_letter(char32_t cp) {
    const auto category = property(cp)->category;
    // Relies on utf8proc numbering the letter categories consecutively from LU to LO.
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

bool UCis_punctuation(char32_t cp) {
    const auto category = property(cp)->category;
    return category >= UTF8PROC_CATEGORY_PC && category <= UTF8PROC_CATEGORY_PO;
}

bool UCis_closing(char32_t cp) {
    const auto category = property(cp)->category;
    return category == UTF8PROC_CATEGORY_PE || category == UTF8PROC_CATEGORY_PF;
}

bool UCis_space(char32_t cp) {
    return cp == ' ' || cp == '\t' || (cp >= 0x80 && property(cp)->category == UTF8PROC_CATEGORY_ZS);
}

std::size_t UCbom_length(std::string_view text) {
    // substr shortens itself to the text, so fewer than three bytes simply compare unequal.
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}
