// BG flags and range sets: where the automatic flag lives, the aged flag of
// one pair, reserved names and the range-set lookup.
#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

using ::testing::ExitedWithCode;

// Each test starts with an empty 5K file holding two mappings; the base fixture's TearDown closes
// the handle, so none is needed here.
class Flags : public Engine {
protected:
    void SetUp() override {
        // Must come first: it enters the scratch directory and initialises the engine, both of
        // which make() relies on.
        Engine::SetUp();
        m = make("FLAGS.EKL", 5);
        sets = BGcreat_m(m, BG_SETS_MAPPING);
        words = BGcreat_m(m, "words");
    }
    int m = -1, sets = 0, words = 0;
};

TEST_F(Flags, AutomaticFlagLivesOnTheOldestEntry) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    // The flag goes to "gag", the pair added first, while the listing reports the flag of the
    // entry it lists last, here "strangle".
    BGauto(m, words, "kaa", 1);
    int automatic = -1;
    glosses(m, words, "kaa", 1, &automatic);
    EXPECT_EQ(automatic, 0);  // the last listed (newer) annotation is not flagged
    BGdel_pair(m, words, "kaa", "strangle");
    // With "strangle" gone, "gag" is both oldest and last listed, so its flag shows.
    glosses(m, words, "kaa", 1, &automatic);
    EXPECT_EQ(automatic, 1);
    BGauto(m, words, "kaa", 0);
    glosses(m, words, "kaa", 1, &automatic);
    EXPECT_EQ(automatic, 0);
}

TEST_F(Flags, DeletingTheFirstAnnotationDropsTheFlag) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    BGauto(m, words, "kaa", 1);
    // The flag goes with its entry: "strangle" becomes the oldest but does not inherit it.
    BGdel_pair(m, words, "kaa", "gag");
    int automatic = -1;
    EXPECT_EQ(glosses(m, words, "kaa", 1, &automatic), (std::vector<std::string>{"strangle"}));
    EXPECT_EQ(automatic, 0);
}

TEST_F(Flags, AddPairTakesTheFlagsDirectly) {
    BGadd_pair(m, words, "kaa", "gag", 1, 0);
    int automatic = 0;
    glosses(m, words, "kaa", 0, &automatic);
    EXPECT_EQ(automatic, 1);
}

TEST_F(Flags, AgedFlagOfOnePair) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    BGage(m, words, "kaa", "gag", 1);
    // Passing 0 for aged leaves aged pairs out; once both are aged, BGglosses returns null, which
    // the helper turns into "<null>".
    EXPECT_EQ(glosses(m, words, "kaa", 0), (std::vector<std::string>{"strangle"}));
    BGage(m, words, "kaa", "strangle", 1);
    EXPECT_EQ(glosses(m, words, "kaa", 0), (std::vector<std::string>{"<null>"}));
    BGage(m, words, "kaa", "gag", 0);
    EXPECT_EQ(glosses(m, words, "kaa", 0), (std::vector<std::string>{"gag"}));
}

TEST_F(Flags, FlagsOfMissingRecordsAreInternalErrors) {
    // An exit status keeps only its low eight bits, so 301 arrives as 45. The statement runs in a
    // child process, leaving this one's engine usable for the next check.
    EXPECT_EXIT(BGauto(m, words, "none", 1), ExitedWithCode(301 % 256), "^Internal error: BGauto\n$");
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    EXPECT_EXIT(BGage(m, words, "kaa", "other", 1), ExitedWithCode(301 % 256),
                "^Internal error: BGage\n$");
}

TEST_F(Flags, RangeSetOfAMapping) {
    int tones = BGcreat_m(m, "tones");
    EXPECT_EQ(BGfirst_annotation(m, tones, BG_SETS_BASE), "");
    BGadd_pair(m, tones, BG_SETS_BASE, "pos", 0, 1);  // aged: still found
    BGadd_pair(m, sets, "pos", "N", 0, 1);
    BGadd_pair(m, sets, "pos", "V", 0, 1);
    // The lookup takes two steps: the mapping's reserved base form gives the set's name, "pos",
    // which is then a base form in the sets mapping listing the allowed values.
    EXPECT_EQ(BGfirst_annotation(m, tones, BG_SETS_BASE), "pos");
    EXPECT_EQ(glosses(m, sets, "pos"), (std::vector<std::string>{"N", "V"}));
    // Mapping 0 and an absent base form both give an empty string, not an error exit.
    EXPECT_EQ(BGfirst_annotation(m, 0, BG_SETS_BASE), "");
    EXPECT_EQ(BGfirst_annotation(m, words, BG_FROM_BASE), "");
}

TEST_F(Flags, ReservedNamesAreExact) {
    EXPECT_TRUE(BGreserved("!sEtS!"));
    EXPECT_TRUE(BGreserved("!fRoM!"));
    EXPECT_TRUE(BGreserved("!tO!"));
    EXPECT_FALSE(BGreserved("!sets!"));
    EXPECT_FALSE(BGreserved("!SETS!"));
    EXPECT_FALSE(BGreserved("sEtS"));
    // A spelling that differs in case is an ordinary base form.
    BGadd_pair(m, words, "!SETS!", "x", 0, 0);
    // A lookup that ignored case would find "x" here.
    EXPECT_EQ(BGfirst_annotation(m, words, BG_SETS_BASE), "");
}

}  // namespace
}  // namespace lexdb_test
