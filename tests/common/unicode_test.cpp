/*
 * Checks the UC text helpers on UTF-8 strings and on bytes that are not valid UTF-8. The same
 * letters with combining marks go through measuring, stepping and comparing, so that a base and
 * its marks count as one character throughout. Invalid bytes must pass through unchanged, one byte
 * and one cell at a time. The tests share only constant strings and can run in any order.
 */
#include "common/unicode.hpp"

#include <gtest/gtest.h>

namespace {

const std::string a_grave_composed = "\xC3\xA0";    // à
const std::string a_grave_decomposed = "a\xCC\x80";  // a + U+0300
const std::string open_o_acute = "\xC9\x94\xCC\x81";  // ɔ́ (no composed form)

// "k" with the accented open o is 5 bytes and 3 code points but only 2 cells, because a mark takes
// no cell of its own.
TEST(Unicode, WidthCountsCellsNotBytes) {
    struct Case { std::string text; std::size_t cells; } cases[] = {
        {"dog", 3},
        {a_grave_decomposed + "ba", 3},
        {"k" + open_o_acute, 2},
        {"\xE4\xB8\xAD", 2},        // a wide character
        {"\xE9t\xE9", 3},           // Latin-1 bytes: one cell each
        {"e\xCC\x81\xCC\x80", 1},   // two marks on one base
    };
    for (const auto& c : cases) EXPECT_EQ(UCwidth(c.text), c.cells) << c.text;
}

TEST(Unicode, CharactersCarryTheirMarks) {
    // Byte offsets: k at 0, the open o at 1, its mark at 3 and x at 5.
    const std::string text = "k" + open_o_acute + "x";
    EXPECT_EQ(UCnext_char(text, 0), 1u);
    EXPECT_EQ(UCnext_char(text, 1), 1u + open_o_acute.size());
    EXPECT_EQ(UCprevious_char(text, text.size() - 1), 1u);
    EXPECT_EQ(UCprevious_code_point(text, text.size() - 1), 3u);  // the mark alone
    EXPECT_EQ(UCprevious_char(text, 1), 0u);
    // A lone continuation byte moves one byte at a time.
    EXPECT_EQ(UCnext_char("\x80z", 0), 1u);
    // The stray byte is not joined to the z before it.
    EXPECT_EQ(UCprevious_char("z\x80", 2), 1u);
}

TEST(Unicode, CanonicalFormsCompareEqualAndLeaveOtherBytesAlone) {
    EXPECT_TRUE(UCsame("b" + a_grave_composed, "b" + a_grave_decomposed));
    EXPECT_FALSE(UCsame("ba", "b" + a_grave_composed));
    EXPECT_EQ(UCcanonical("b" + a_grave_decomposed), "b" + a_grave_composed);
    EXPECT_EQ(UCcanonical("\xE9t\xE9"), "\xE9t\xE9");  // not UTF-8: unchanged
    EXPECT_EQ(UCcanonical("plain"), "plain");
}

TEST(Unicode, LowerFirstLetterOfAnyScript) {
    EXPECT_EQ(UClower_first("Aioa"), "aioa");
    // The literal is split because "b" and "a" are hex digits and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(UClower_first("\xC6\x86" "ba"), "\xC9\x94" "ba");  // Ɔba -> ɔba
    EXPECT_EQ(UClower_first("-ia"), "-ia");
    EXPECT_EQ(UClower_first(""), "");
    EXPECT_EQ(UClower_first("\xC9t\xE9"), "\xC9t\xE9");  // Latin-1 bytes stay
}

TEST(Unicode, ClassesAndByteOrderMark) {
    EXPECT_TRUE(UCis_closing(U'\u201D'));
    EXPECT_TRUE(UCis_closing(U'\u00BB'));
    EXPECT_TRUE(UCis_closing(U'\uFF09'));
    EXPECT_TRUE(UCis_closing(U')'));
    EXPECT_FALSE(UCis_closing(U'\u201C'));
    EXPECT_TRUE(UCis_punctuation(U'\u2026'));
    EXPECT_TRUE(UCis_letter(U'\u0254'));
    EXPECT_FALSE(UCis_letter(U'\u0301'));
    EXPECT_TRUE(UCcombining(U'\u0301'));
    EXPECT_TRUE(UCis_space(U'\u00A0'));
    EXPECT_EQ(UCbom_length("\xEF\xBB\xBF\\c 1"), 3u);
    // An incomplete mark counts as none, so its bytes stay part of the text.
    EXPECT_EQ(UCbom_length("\xEF\xBB"), 0u);
    std::string out;
    // U+0254 needs two bytes: its bits split into 01001 and 010100, giving C9 and 94.
    UCencode(out, U'\u0254');
    EXPECT_EQ(out, "\xC9\x94");
}

}  // namespace
