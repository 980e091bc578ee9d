// The search behind Find: splitting and matching patterns, and the records
// a search finds in a mapping.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/search.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch.hpp"

namespace {

bool matches(std::string pattern, const char* text) {
    std::string prefix, middle, suffix;
    if (!split_pattern(pattern, prefix, middle, suffix)) return pattern == text;
    return match_pattern(text, prefix, middle, suffix) != 0;
}

TEST(Pattern, Split) {
    struct Case {
        std::string pattern, reduced, prefix, middle, suffix;
        int star;
    } cases[] = {
        {"cat", "cat", "cat", "", "", 0},
        {"ab*", "ab*", "ab", "", "", 1},
        {"*ing", "*ing", "", "", "ing", 1},
        {"a**b", "a*b", "a", "", "b", 1},
        {"un*ed*ly", "un*ed*ly", "un", "ed", "ly", 1},
        {"*a*b*", "*a*b*", "", "a*b", "", 1},
    };
    for (auto c : cases) {
        std::string prefix, middle, suffix;
        EXPECT_EQ(split_pattern(c.pattern, prefix, middle, suffix), c.star);
        EXPECT_EQ(c.pattern, c.reduced);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(middle, c.middle);
        EXPECT_EQ(suffix, c.suffix);
    }
}

TEST(Pattern, Match) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"ab*", "abc", true},        {"ab*", "xab", false},     {"*ing", "sing", true},
        {"*ing", "ingot", false},    {"ab*b", "ab", false},     {"ab*b", "abb", true},
        {"*x*", "axb", true},        {"*x*", "ab", false},      {"un*ed*ly", "unedly", true},
        {"un*ed*ly", "unlikely", false}, {"*a*b*", "xa*by", true}, {"*a*b*", "xaby", false},
        {"Ab*", "abc", false},       {"a**b", "axyb", true},    {"*", "", true},
        {"kó*", "kóvo", true},       {"*ó", "ko", false},
        // A middle whose first byte occurs before it does.
        {"*ab*", "aab", true},       {"*aab*", "aa", false},    {"x*ab*y", "xaaby", true},
        {"x*ab*y", "xaaby!", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = std::make_unique<testing_support::InDirectory>(dir_.path());
        BIinit();
        BGinit();
        BGcreate("S.EKL", 60 * 1024);
        m_ = BGopen("S.EKL", "r+");
        map_ = BGcreat_m(m_, "gloss");
        for (auto [base, annotation] : std::vector<std::pair<std::string, std::string>>{
                 {"avo", "I"}, {"avaroa", "bird"}, {"ab", "x"}, {"axb", "road"},
                 {"a*b", "star"}, {"ka*bo", "star"}, {"cat", "animal"}, {"!sEtS!", "PS"}}) {
            BGadd_pair(m_, map_, base, annotation, 0, 0);
        }
        BGadd_pair(m_, map_, "cat", "noun", 0, 0);
    }
    void TearDown() override { BGclose(m_); }

    std::vector<std::string> find(const std::string& base, const std::string& annotation, bool exact = false) {
        BL* found = find_records(m_, map_, base, annotation, exact);
        std::vector<std::string> out;
        BLrewind(found);
        for (const char* s = BLstr(found); s; s = BLstr(found)) out.emplace_back(s);
        std::sort(out.begin(), out.end());
        return out;
    }

    testing_support::Scratch dir_;
    std::unique_ptr<testing_support::InDirectory> in_;
    int m_ = -1, map_ = 0;
};

using V = std::vector<std::string>;

TEST_F(Search, PatternsOverAMapping) {
    EXPECT_EQ(find("a*b", "*"), (V{"a*b", "ab", "axb"}));
    EXPECT_EQ(find("*a*b*", "*"), (V{"a*b", "ka*bo"}));
    EXPECT_EQ(find("cat", ""), (V{"cat"}));
    EXPECT_EQ(find("ca", "*"), V{});
    // Every base form but the reserved ones; a reserved name only by its name.
    EXPECT_EQ(find("*", "*").size(), 7u);
    EXPECT_EQ(find("!sEtS!", "*"), (V{"!sEtS!"}));
    EXPECT_EQ(find("*", "star"), (V{"a*b", "ka*bo"}));
    EXPECT_EQ(find("*", "*o*"), (V{"axb", "cat"}));
    EXPECT_EQ(find("c*", "no*"), (V{"cat"}));
    EXPECT_EQ(find("*", "st*", true), V{});
}

TEST_F(Search, EachAnnotationIsTestedOnItsOwn) {
    BGadd_pair(m_, map_, "two", "ab", 0, 0);
    BGadd_pair(m_, map_, "two", "cd", 0, 0);
    struct Case {
        const char* annotation;
        V found;
    } cases[] = {
        {"*bc*", {}},  // across the end of one annotation and the start of the next
        {"*b*", {"two"}},     {"*d*", {"two"}},  {"c*", {"two"}}, {"*b", {"two"}},
        {"a*d", {}},          {"cd", {"two"}},   {"bc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find("t*", c.annotation), c.found) << c.annotation;
}

TEST_F(Search, MoreThanTheFoundListHoldsFindsNothing) {
    for (int i = 0; i < 700; ++i) BGadd_pair(m_, map_, ERformat("word%04d", i), "g", 0, 0);
    auto r = testing_support::run_in_child([&] {
        BL* found = find_records(m_, map_, "*", "*");
        std::printf("%d\n", BLlistlen(found));
    });
    EXPECT_EQ(r.out, "0\n");
    EXPECT_NE(r.err.find("Too many matches.  Try narrowing the search."), std::string::npos);
    // What fits is found.
    EXPECT_EQ(find("word00*", "*").size(), 100u);
}

}  // namespace
