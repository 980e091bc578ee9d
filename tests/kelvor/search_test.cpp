// The search behind Find: splitting and matching patterns, and the records
// a search finds in a mapping.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report.hpp"
#include "lexdb/lexdb.hpp"
#include "programs/kelvor/search.hpp"
#include "tests/kelvor/bambara_like.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch.hpp"

namespace {

// The pattern is taken by value because split_pattern rewrites it, as "a**b" to "a*b". Without a
// star split_pattern returns 0 and the pattern has to equal the whole text.
bool matches(std::string pattern, const char* text) {
    std::string prefix, middle, suffix;
    if (!split_pattern(pattern, prefix, middle, suffix)) return pattern == text;
    return match_pattern(text, prefix, middle, suffix) != 0;
}

// The prefix ends at the first star and the suffix starts after the last one. Stars between those
// two stay in the middle as ordinary characters, so "*a*b*" has the middle "a*b".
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
    // Each case is copied, since split_pattern changes the pattern it is given.
    for (auto c : cases) {
        std::string prefix, middle, suffix;
        EXPECT_EQ(split_pattern(c.pattern, prefix, middle, suffix), c.star);
        EXPECT_EQ(c.pattern, c.reduced);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(middle, c.middle);
        EXPECT_EQ(suffix, c.suffix);
    }
}

// Prefix and suffix may not share characters: "ab*b" needs at least "abb", so "ab" fails. Because
// an inner star is literal, "*a*b*" finds "xa*by" and not "xaby". Case counts, and a lone star
// matches even an empty text.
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

// A small mapping in a scratch directory, built anew for each test. in_ is made from the path of
// dir_ and declared after it, so it is destroyed first.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = std::make_unique<testing_support::InDirectory>(dir_.path());
        BIinit();
        BGinit();
        BGcreate("S.EKL", 60 * 1024);
        m_ = BGopen("S.EKL", "r+");
        map_ = BGcreat_m(m_, "gloss");
        // Seven ordinary base forms and one reserved name. Two of them contain a star as data, to
        // tell a literal star from the pattern character.
        for (auto [base, annotation] : std::vector<std::pair<std::string, std::string>>{
                 {"avo", "I"}, {"avaroa", "bird"}, {"ab", "x"}, {"axb", "road"},
                 {"a*b", "star"}, {"ka*bo", "star"}, {"cat", "animal"}, {"!sEtS!", "PS"}}) {
            BGadd_pair(m_, map_, base, annotation, 0, 0);
        }
        // A second annotation for "cat" shows that a base form is reported once, however many of
        // its annotations match.
        BGadd_pair(m_, map_, "cat", "noun", 0, 0);
    }
    void TearDown() override { BGclose(m_); }

    // The result is sorted, so these tests say nothing about the order of the records; SearchOrder
    // checks that.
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
    // Here the star stands for "*", nothing and "x" in turn; "ka*bo" fails on the prefix.
    EXPECT_EQ(find("a*b", "*"), (V{"a*b", "ab", "axb"}));
    EXPECT_EQ(find("*a*b*", "*"), (V{"a*b", "ka*bo"}));
    EXPECT_EQ(find("cat", ""), (V{"cat"}));
    // A pattern without a star must be the whole base form, so "ca" does not find "cat".
    EXPECT_EQ(find("ca", "*"), V{});
    // Every base form but the reserved ones; a reserved name only by its name.
    EXPECT_EQ(find("*", "*").size(), 7u);
    EXPECT_EQ(find("!sEtS!", "*"), (V{"!sEtS!"}));
    EXPECT_EQ(find("*", "star"), (V{"a*b", "ka*bo"}));
    // "road" belongs to "axb" and "noun" to "cat"; no other annotation has an o.
    EXPECT_EQ(find("*", "*o*"), (V{"axb", "cat"}));
    EXPECT_EQ(find("c*", "no*"), (V{"cat"}));
    // Without the exact flag "st*" would match the annotation "star" of two records.
    EXPECT_EQ(find("*", "st*", true), V{});
}

// Canonically equal spellings find each other, whichever way the letters
// were typed or stored; what is found is the spelling stored.
TEST(CanonicalSearch, SpellingsOfTheSameLetters) {
    testing_support::Scratch dir;
    testing_support::InDirectory in(dir.path());
    BIinit();
    BGinit();
    BGcreate("B.EKL", 30 * 1024);
    int m = BGopen("B.EKL", "r+");
    int map = BGcreat_m(m, "gloss");
    for (const auto& [base, gloss] : bambara_like::records()) BGadd_pair(m, map, base, gloss, 0, 0);
    auto find = [&](const std::string& base, const std::string& annotation) {
        BL* found = find_records(m, map, base, annotation);
        V out;
        BLrewind(found);
        for (const char* s = BLstr(found); s; s = BLstr(found)) out.emplace_back(s);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string ba_d = "ba\u0300", ba_p = "b\u00e0", bana = "ba\u0300na";
    struct Case {
        std::string base, annotation;
        V found;
    } cases[] = {
        {"b\u00e0*", "*", {ba_d, bana, ba_p}},          // typed precomposed
        {"ba\u0300*", "*", {ba_d, bana, ba_p}},         // typed decomposed
        {"b\u00e0", "*", {ba_d, ba_p}},                 // no star: both twins
        {"b\u00e0na", "*", {bana}},
        {"*k\u0254\u0301", "*", {"ku\u0300rumank\u0254\u0301"}},
        {"*\u00f9*", "*", {"ku\u0300rumank\u0254\u0301"}},
        {"s\u1eb9\u0300", "*", {"se\u0323\u0300"}},  // two marks, the first composed
        {"*", "b\u00e0", {"cat"}},                      // annotations likewise
        {"b\u00e0*", "tw*", {ba_p}},
        {"cat", "*", {"cat"}},
        {"c\u00e0t", "*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find(c.base, c.annotation), c.found) << c.base << " " << c.annotation;
    // A typed base form resolves to the spelling stored: the same bytes
    // first, else the first canonically equal one, else itself.
    EXPECT_EQ(stored_spelling(m, map, ba_p), ba_p);
    EXPECT_EQ(stored_spelling(m, map, "b\u00e0na"), bana);
    EXPECT_EQ(stored_spelling(m, map, "\u014b\u0254\u0301"), "\u014b\u0254\u0301");
    EXPECT_EQ(stored_spelling(m, map, "x\u00e0"), "x\u00e0");
    BGclose(m);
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
    // Only "two" begins with t, so the annotation pattern alone decides each case. If the
    // annotations were tested as one run of text, "a*d" and "*bc*" would match "abcd".
    for (const auto& c : cases) EXPECT_EQ(find("t*", c.annotation), c.found) << c.annotation;
}

TEST_F(Search, MoreThanTheFoundListHoldsFindsNothing) {
    for (int i = 0; i < 700; ++i) BGadd_pair(m_, map_, ERformat("word%04d", i), "g", 0, 0);
    // The search runs in a child process so that its message on stderr can be read along with what
    // it prints. The list comes back empty, not cut short.
    auto r = testing_support::run_in_child([&] {
        BL* found = find_records(m_, map_, "*", "*");
        std::printf("%d\n", BLlistlen(found));
    });
    EXPECT_EQ(r.out, "0\n");
    // The names word0000 to word0099 match.
    EXPECT_NE(r.err.find("Too many matches.  Try narrowing the search."), std::string::npos);
    // What fits is found.
    EXPECT_EQ(find("word00*", "*").size(), 100u);
}

// A search finds what listing the mapping and reading each record's
// annotations finds, in the order the mapping lists its base forms: over
// overflow chains, a second mapping sharing base forms, aged and automatic
// pairs, and changes still in the cache or put back.
class SearchOrder : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = std::make_unique<testing_support::InDirectory>(dir_.path());
        BIinit();
        BGinit();
        BGcreate("O.EKL", 8 * 1024);  // few home blocks: long chains
        m_ = BGopen("O.EKL", "r+");
        a_ = BGcreat_m(m_, "a");
        b_ = BGcreat_m(m_, "b");
        const char* stems[] = {"ka", "vo", "ro", "pa", "ta", "si", "ku", "ve"};
        const char* glosses[] = {"bird", "tree", "small house", "water", "sun", "man", "go"};
        // 97 base forms, most of them in both mappings, with up to three
        // annotations in each.
        for (int i = 0; i < 240; ++i) {
            // The 240 rounds give j from 0 to 45 three times and from 46 to 96 twice. From j = 64
            // the two stems repeat, and the final digit keeps the names apart: 1 gives "voka1", 65
            // gives "voka0".
            const int j = i % 97;
            const std::string base = std::string(stems[j % 8]) + stems[(j / 8) % 8] + std::to_string(j % 5);
            const std::string gloss = std::string(glosses[i % 7]) + " " + std::to_string(i % 11);
            // Every third pair goes to b_. As 97 leaves 1 when divided by 3, the repeats of a base
            // form fall on different remainders, so each form has at least one pair in a_.
            BGadd_pair(m_, i % 3 ? a_ : b_, base, gloss, i % 5 == 0, i % 4 == 0);
        }
        BGadd_pair(m_, a_, "!sEtS!", "PS", 0, 0);
    }
    void TearDown() override { BGclose(m_); }

    // The records of the mapping one by one, as listed, without the search.
    std::vector<std::string> listed(int mapping, const std::string& base, const std::string& annotation) {
        std::string bp = base, ap = annotation, b1, b2, b3, a1, a2, a3;
        // Matching below uses the split parts alone, which is right only for patterns with a star;
        // the check at the end catches a base pattern without one.
        const bool base_star = split_pattern(bp, b1, b2, b3) != 0;
        split_pattern(ap, a1, a2, a3);
        std::vector<std::string> out;
        BL* page = BLnew(4000);
        BL* glosses = BLnew(700);
        // BGbases takes no position, so it keeps its place between calls. The calls with a null
        // list stand before and after the loop, and the calls in the loop fill the page until one
        // returns 0.
        BGbases(nullptr, m_, mapping, 1);
        while (BGbases(page, m_, mapping, 1)) {
            BLrewind(page);
            for (const char* s = BLstr(page); s; s = BLstr(page)) {
                if (!match_pattern(s, b1, b2, b3) || is_reserved(s)) continue;
                BLrenew(glosses);
                BGglosses(glosses, m_, mapping, s, 1);
                BLrewind(glosses);
                // A lone star accepts the record without looking at its annotations.
                bool any = ap == "*";
                for (const char* g = BLstr(glosses); g && !any; g = BLstr(glosses)) any = match_pattern(g, a1, a2, a3);
                if (any) out.emplace_back(s);
            }
            BLrenew(page);
        }
        BGbases(nullptr, m_, mapping, 1);
        BLdel(page);
        BLdel(glosses);
        EXPECT_TRUE(base_star);
        return out;
    }
    // The list is left unsorted, so that comparing it with listed() compares the order too.
    std::vector<std::string> found(int mapping, const std::string& base, const std::string& annotation) {
        BL* list = find_records(m_, mapping, base, annotation);
        std::vector<std::string> out;
        BLrewind(list);
        for (const char* s = BLstr(list); s; s = BLstr(list)) out.emplace_back(s);
        return out;
    }
    // Runs ten pattern pairs over both mappings. "*a*e*" looks for a literal "a*e", which no
    // annotation holds, so like "nothing*" it checks that both ways find nothing. The text in when
    // names the step that failed.
    void expect_same(const char* when) {
        const std::pair<const char*, const char*> patterns[] = {
            {"*", "*"},       {"ka*", "*"},     {"*a1*", "*"},   {"*", "*house*"}, {"*", "bird*"},
            {"v*", "*3"},     {"*0", "*a*e*"}, {"*", "go*"},    {"*o*", "*n*"},   {"*", "nothing*"},
        };
        for (int mapping : {a_, b_})
            for (const auto& [base, annotation] : patterns) {
                const auto want = listed(mapping, base, annotation);
                EXPECT_EQ(found(mapping, base, annotation), want)
                    << when << ": mapping " << mapping << ", " << base << " / " << annotation;
            }
    }

    testing_support::Scratch dir_;
    std::unique_ptr<testing_support::InDirectory> in_;
    int m_ = -1, a_ = 0, b_ = 0;
};

TEST_F(SearchOrder, FindsWhatTheListedRecordsHoldInTheirOrder) {
    // All 97 base forms are in a_; this guards against a comparison of two empty lists.
    ASSERT_GT(found(a_, "*", "*").size(), 80u);
    expect_same("as added, in the cache");
    BGflush(m_);
    expect_same("put back");
    // Edits of a session, found before and after they are put back.
    BGdel_base(m_, a_, "voka1");
    BGadd_pair(m_, a_, "kaka0", "small house 99", 0, 0);
    BGadd_pair(m_, a_, "newword", "bird of the night", 1, 0);
    BGchg_gloss(m_, a_, "vovo4", "bird 5", "sunbird");
    BGage(m_, b_, "kaka0", "bird 0", 0);
    BGage(m_, a_, "kaka0", "go 9", 1);
    // These three look at the edits directly, since expect_same would also pass if the search and
    // the listing both missed one.
    EXPECT_EQ(found(a_, "new*", "*"), std::vector<std::string>{"newword"});
    EXPECT_TRUE(found(a_, "voka1", "*").empty());
    EXPECT_EQ(found(a_, "*", "sunbird"), std::vector<std::string>{"vovo4"});
    expect_same("edited, in the cache");
    BGflush(m_);
    expect_same("edited, put back");
}

// A record with more annotations than the 700-byte scratch list holds is
// tested on those that fitted, with "Too many annotations", as it is shown.
TEST_F(Search, ARecordLongerThanTheScratchListIsTestedOnWhatFits) {
    // Each annotation has 15 characters, so 60 of them take at least 900 bytes. Number 3 fits in
    // the list and number 59 does not.
    for (int i = 0; i < 60; ++i) BGadd_pair(m_, map_, "many", ERformat("annotation %04d", i), 0, 0);
    struct Case {
        const char* base;
        const char* annotation;
        const char* out;
    } cases[] = {
        {"m*", "*0003", "1\n"},
        {"m*", "*0059", "0\n"},
        {"many", "*0003", "1\n"},
        {"many", "*0059", "0\n"},
    };
    // The base form is given once as a pattern and once in full, and both ways must stop at the
    // same annotations.
    for (const auto& c : cases) {
        auto r = testing_support::run_in_child([&] {
            std::printf("%d\n", BLlistlen(find_records(m_, map_, c.base, c.annotation)));
        });
        EXPECT_EQ(r.out, c.out) << c.base << " / " << c.annotation;
        EXPECT_NE(r.err.find("Too many annotations"), std::string::npos) << c.base << " / " << c.annotation;
    }
    EXPECT_EQ(find("m*", "*"), (V{"many"}));
}

}  // namespace
