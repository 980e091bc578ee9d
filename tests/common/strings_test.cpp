// String utilities.
#include <gtest/gtest.h>

#include "common/strings.hpp"

// Checks the STR routines on short literals: edits that change their string in place, searches
// that return an index or STR_NONE, and moves from word to word. Counts beyond the string and
// counts of zero or less are included, as they must do no harm.
TEST(Strings, InPlaceEdits) {
    std::string s = "ab\xe9z";
    STRupper(s);
    EXPECT_EQ(s, "AB\xe9Z");  // bytes above 127 unchanged
    s = "abc";
    STRdelete(3, s);
    EXPECT_EQ(s, "");
    s = "abc";
    STRdelete(9, s);
    EXPECT_EQ(s, "");
    s = "abc";
    STRdelete(0, s);
    STRdelete(-2, s);
    EXPECT_EQ(s, "abc");
    STRdelete(1, s, 1);
    EXPECT_EQ(s, "ac");
    STRinsert('x', s);
    // Position 2 is counted after the first insertion: "xac" becomes "xayc".
    STRinsert('y', s, 2);
    EXPECT_EQ(s, "xayc");
    s = "end \t  ";
    STRtrim(s);
    EXPECT_EQ(s, "end \t");  // a trailing tab stays
    std::string d = "old";
    STRcopy(d, "source", 0);
    EXPECT_EQ(d, "");
    STRcopy(d, "source", 3);
    EXPECT_EQ(d, "sou");
    STRtoken(d, "key=value", "=;");
    EXPECT_EQ(d, "key");
    STRtoken(d, "nodelim", "=");
    EXPECT_EQ(d, "nodelim");
}

TEST(Strings, Search) {
    EXPECT_EQ(STRfind("abc", ""), 0u);
    EXPECT_EQ(STRfind("", "a"), STR_NONE);
    EXPECT_EQ(STRfind("xabab", "ab"), 1u);
    EXPECT_EQ(STRfindlast("aaa", "aa"), 1u);  // overlapping: the rightmost start
    EXPECT_EQ(STRfindlast("abc", ""), 3u);    // the terminator
    EXPECT_EQ(STRfindlast("abc", "x"), STR_NONE);
    EXPECT_EQ(STRany("hello, world", ",;"), 5u);
    EXPECT_EQ(STRany("hello", ""), STR_NONE);
    EXPECT_EQ(STRlastany("a,b,c", ","), 3u);
    EXPECT_EQ(STRsame("abc", "abd", 2), 1);
    EXPECT_EQ(STRsame("abc", "abd", 3), 0);
    EXPECT_EQ(STRsame("ab", "ab", 5), 1);
    // The end of a string counts in the comparison, so "ab" and "abc" differ within 5 characters.
    EXPECT_EQ(STRsame("ab", "abc", 5), 0);
    EXPECT_EQ(STRsame("x", "y", 0), 1);
}

TEST(Strings, WordMoves) {
    const std::string t = "one two";
    EXPECT_EQ(STRprevword(t, 7, " "), 4u);
    EXPECT_EQ(STRprevword(t, 4, " "), 0u);
    EXPECT_EQ(STRprevword(t, 0, " "), 0u);
    EXPECT_EQ(STRnextword(t, 0, " "), 4u);
    // With no further word the result is the length, 7.
    EXPECT_EQ(STRnextword(t, 4, " "), 7u);
    EXPECT_EQ(STRnextword(t, 7, " "), 7u);
    // A run of mixed delimiters is skipped as one.
    EXPECT_EQ(STRnextword("a  ,b", 0, " ,"), 4u);
}
