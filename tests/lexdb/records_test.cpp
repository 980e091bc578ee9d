// BG records: adding pairs, overflow of a full home block, listing order,
// duplicates, deletion, changing an annotation, aged filtering and paging.
#include <algorithm>
#include <set>

#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

class Records : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        m = make("REC.EKL", 5);
        // The order of these two calls fixes the numbers: sets becomes 1 and words 2. The entry
        // bits in PairEntryLayout and the refused numbers 0 and 3 in MappingNumberOutOfRange rely
        // on it.
        sets = BGcreat_m(m, "Sets");
        words = BGcreat_m(m, "words");
    }
    // Base forms that hash to the given home block, distinct from each other.
    std::vector<std::string> homed(unsigned home, int count, const std::string& stem = "b") {
        // Tries stem0, stem1 and so on, keeping those that hash to the wanted block. The search
        // has no upper bound, so home must be a block the hash can give. The hash also takes the
        // file handle, so a test that puts another file in m must do so before calling this.
        std::vector<std::string> out;
        for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
            std::string s = stem + std::to_string(i);
            if (bg::hash(m, s.c_str()) == home) out.push_back(s);
        }
        return out;
    }
    int m = -1, sets = 0, words = 0;
};

using ::testing::ExitedWithCode;

TEST_F(Records, AddAndListInOrderOfAddition) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    BGadd_pair(m, words, "kaa", "cooking banana", 0, 0);
    // Three pairs under one base form give one record, and its annotations come back in the order
    // they were added, not sorted.
    EXPECT_EQ(glosses(m, words, "kaa"),
              (std::vector<std::string>{"gag", "strangle", "cooking banana"}));
    EXPECT_TRUE(BGexists(m, words, "kaa"));
    // Base forms are matched by exact case, and each mapping has its own records: the same base
    // form is absent from sets.
    EXPECT_FALSE(BGexists(m, words, "Kaa"));
    EXPECT_FALSE(BGexists(m, sets, "kaa"));
    // The glosses helper gives the single string "<null>" when there is nothing to list, which
    // keeps that apart from an empty list.
    EXPECT_EQ(glosses(m, sets, "kaa"), (std::vector<std::string>{"<null>"}));
    EXPECT_EQ(glosses(m, words, "missing"), (std::vector<std::string>{"<null>"}));
}

TEST_F(Records, PairEntryLayout) {
    BGadd_pair(m, words, "abc", "abc", 1, 1);  // one string serves both
    bg::fetch(m, 4);                            // the home block of "abc"
    EXPECT_EQ(bg::nstr(), 1);
    EXPECT_EQ(bg::entry_bytes(bg::cur()), 4);
    bg::Entry e = bg::entry_at(bg::cur(), 126);
    // The low four bits are the mapping number, 2 for words; the block number 4 starts at bit 4;
    // the top bit is one of the two flags passed as 1.
    EXPECT_EQ(e.a, 2 | 4 << 4 | 0x8000);
    // The other flag is the 2. The base form's index starts at bit 2 and the annotation's at bit
    // 9, seven bits each; both are 1 because the block holds a single string.
    EXPECT_EQ(e.b, 2 | 1 << 2 | 1 << 9);
}

TEST_F(Records, MappingNumberOutOfRange) {
    // An exit status keeps only its low eight bits, so code 301 is seen as 45. The call runs in a
    // child process, which leaves the engine of this process as it was.
    EXPECT_EXIT(BGadd_pair(m, 3, "a", "b", 0, 0), ExitedWithCode(301 % 256),
                "^Internal error: BGadd_pair\n$");
    EXPECT_EXIT(BGadd_pair(m, 0, "a", "b", 0, 0), ExitedWithCode(301 % 256),
                "^Internal error: BGadd_pair\n$");
}

TEST_F(Records, DuplicatePairsAreStoredTwiceAndDeletedOneByOne) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"gag", "gag"}));
    // One call removes one matching entry, so two equal pairs need two calls before the base form
    // is gone.
    BGdel_pair(m, words, "kaa", "gag");
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"gag"}));
    BGdel_pair(m, words, "kaa", "gag");
    EXPECT_FALSE(BGexists(m, words, "kaa"));
    BGdel_pair(m, words, "kaa", "gag");  // none left: nothing
    BGdel_pair(m, words, "never", "seen");
}

TEST_F(Records, DeletionClosesTheGapAndReAddingGoesToTheEnd) {
    for (const char* g : {"one", "two", "three", "four"}) BGadd_pair(m, words, "kaa", g, 0, 0);
    BGdel_pair(m, words, "kaa", "two");
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"one", "three", "four"}));
    bg::fetch(m, bg::hash(m, "kaa"));
    // Three entries of 4 bytes remain, so the deleted one leaves no hole that a later walk would
    // have to skip.
    EXPECT_EQ(bg::entry_bytes(bg::cur()), 12);
    BGadd_pair(m, words, "kaa", "two", 0, 0);
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"one", "three", "four", "two"}));
}

TEST_F(Records, AFullHomeBlockContinuesInTheChainWithASecondCopy) {
    // Fill home block 4 with entries of one base form until it overflows.
    const std::string base = homed(4, 1)[0];
    std::vector<std::string> anns;
    // At 4 bytes an entry, 140 of them need 560 bytes, more than a whole 512-byte block, so the
    // overflow is certain however short the strings are.
    for (int i = 0; i < 140; ++i) {
        anns.push_back("a" + std::to_string(i));
        BGadd_pair(m, words, base, anns.back(), 0, 0);
    }
    bg::fetch(m, 4);
    EXPECT_TRUE(bg::overflowed(bg::cur()));
    const int in_home = bg::entry_bytes(bg::cur()) / 4;
    EXPECT_LT(in_home, 140);
    // The rest went to overflow block 8 (the chain of 4 is 4, 8, 9), beside
    // a second copy of the base form.
    bg::fetch(m, 8);
    EXPECT_NE(bg::find_str(base.c_str()), 0);
    EXPECT_EQ(glosses(m, words, base), anns);  // home-block annotations first
    EXPECT_EQ(bases(m, words), (std::vector<std::string>{base}));  // listed once
}

TEST_F(Records, ABaseFormInTheChainKeepsItsEntriesThereANewOneTakesTheFirstRoom) {
    const std::vector<std::string> b = homed(4, 3);
    // Fills block 4 so that the next base form with the same home has to be placed further along
    // the chain.
    for (int i = 0; i < 140; ++i) BGadd_pair(m, words, b[0], "a" + std::to_string(i), 0, 0);
    BGadd_pair(m, words, b[1], "first", 0, 0);  // block 4 is full: further on
    bg::fetch(m, 4);
    // The rest of the test means nothing unless b[1] really landed outside its home block. Index 0
    // is "not found"; real indices start at 1.
    ASSERT_EQ(bg::find_str(b[1].c_str()), 0);
    // These are the oldest entries, which stand in block 4, so 80 bytes come free there and not
    // further down the chain.
    for (int i = 0; i < 20; ++i) BGdel_pair(m, words, b[0], "a" + std::to_string(i));
    // Block 4 has room again, but only for a base form the chain does not
    // hold yet; the other's entries stay behind its first copy.
    BGadd_pair(m, words, b[1], "second", 0, 0);
    BGadd_pair(m, words, b[2], "third", 0, 0);
    bg::fetch(m, 4);
    // Room in block 4 must not draw b[1] back: with copies in two blocks, "second" would be listed
    // before "first", since a listing reads the chain from the home block on.
    EXPECT_EQ(bg::find_str(b[1].c_str()), 0);
    EXPECT_NE(bg::find_str(b[2].c_str()), 0);
    EXPECT_EQ(glosses(m, words, b[1]), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(glosses(m, words, b[2]), (std::vector<std::string>{"third"}));
}

TEST_F(Records, AFullStringAreaOf127StringsMovesOn) {
    // 127 one-character strings with no entries fill the index space of
    // block 1 while leaving bytes free.
    int placed = 0;
    // Starts at 1 because a zero byte would end the C string and leave it empty.
    for (int c = 1; c < 256 && placed < 127; ++c) {
        std::string s(1, static_cast<char>(c));
        if (bg::hash(m, s.c_str()) != 1) continue;
        bg::intern(m, s.c_str());
        ++placed;
    }
    // Single characters that hash to block 1 may be too few, so pairs of printable ones make up
    // the number. 127 strings of at most two characters have at most 254 characters, so the
    // indices run out well before the 512 bytes do.
    for (int a = 33; a < 127 && placed < 127; ++a)
        for (int b = 33; b < 127 && placed < 127; ++b) {
            std::string s{static_cast<char>(a), static_cast<char>(b)};
            if (bg::hash(m, s.c_str()) != 1) continue;
            bg::intern(m, s.c_str());
            ++placed;
        }
    bg::fetch(m, 1);
    ASSERT_EQ(bg::nstr(), 127);
    // The stem makes this string at least three characters long, so it cannot be one of those
    // already stored, which would simply be found again.
    std::string next = homed(1, 1, "zz")[0];
    bg::Located at = bg::intern(m, next.c_str());
    EXPECT_NE(at.block, 1u);
    // It is the first string of the next block in the chain, while block 1, fetched again below,
    // is now marked as overflowed.
    EXPECT_EQ(at.index, 1);
    bg::fetch(m, 1);
    EXPECT_TRUE(bg::overflowed(bg::cur()));
}

TEST_F(Records, AStringJustAddedHasTheNumberAFreshWalkGivesIt) {
    // Strings of many lengths, so that they end on and across the 64-byte
    // words of a walk, into home block 2 and on along its chain.
    std::vector<std::pair<std::string, bg::Located>> added;
    // The padding of 0 to 22 characters varies the lengths, which is why homed() is not used here.
    // The running number keeps the strings distinct.
    for (int i = 0; added.size() < 40; ++i) {
        std::string s = "s" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 23), 'x');
        if (bg::hash(m, s.c_str()) != 2) continue;
        added.emplace_back(s, bg::intern(m, s.c_str()));
    }
    ASSERT_NE(added.back().second.block, 2u);  // the chain went on
    for (const auto& [s, at] : added) {
        // Adding a string that is already there must find it along the chain and hand back its old
        // place, not store a second copy.
        const bg::Located again = bg::intern(m, s.c_str());
        EXPECT_EQ(again.block, at.block) << s;
        EXPECT_EQ(again.index, at.index) << s;
        bg::fetch(m, at.block);
        // Discards what is remembered about this block's strings, so that find_str has to count
        // through the bytes again. Both ways must agree, since entries store these indices.
        bg::engine().current->strings->valid = false;
        EXPECT_EQ(bg::find_str(s.c_str()), at.index) << s;
    }
}

TEST_F(Records, ChangingAnAnnotationKeepsItsPlaceAndClearsAged) {
    BGadd_pair(m, words, "kaa", "gag", 0, 1);
    BGadd_pair(m, words, "kaa", "strangle", 1, 1);
    BGadd_pair(m, words, "kaa", "banana", 0, 1);
    BGchg_gloss(m, words, "kaa", "strangle", "choke");
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"gag", "choke", "banana"}));
    // The last argument 0 leaves out aged pairs. All three were added as aged, so "choke" shows up
    // alone because the change cleared its flag.
    EXPECT_EQ(glosses(m, words, "kaa", 0), (std::vector<std::string>{"choke"}));
    int automatic = 0;
    glosses(m, words, "kaa", 0, &automatic);
    EXPECT_EQ(automatic, 1);  // the automatic flag stays
    EXPECT_EXIT(BGchg_gloss(m, words, "kaa", "nothing", "x"), ExitedWithCode(301 % 256),
                "^Internal error: BGchg_gloss\n$");
}

TEST_F(Records, AgedPairsAreSkippedUnlessIncluded) {
    BGadd_pair(m, words, "old", "carried", 0, 1);
    BGadd_pair(m, words, "mixed", "carried", 0, 1);
    BGadd_pair(m, words, "mixed", "new", 0, 0);
    EXPECT_EQ(glosses(m, words, "old", 0), (std::vector<std::string>{"<null>"}));
    // Existence counts aged pairs too: "old" exists although a listing without aged pairs finds
    // nothing for it.
    EXPECT_TRUE(BGexists(m, words, "old"));
    EXPECT_EQ(glosses(m, words, "mixed", 0), (std::vector<std::string>{"new"}));
    std::vector<std::string> fresh = bases(m, words, 0);
    EXPECT_EQ(fresh, (std::vector<std::string>{"mixed"}));
    std::vector<std::string> all = bases(m, words, 1);
    // Base forms come in the order of their home blocks, not of addition, so they are sorted
    // before comparing.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"mixed", "old"}));
}

TEST_F(Records, AgedVariantHandsBackTheFlags) {
    BGadd_pair(m, words, "kaa", "gag", 0, 1);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    List l = new_list(500);
    std::vector<int> aged;
    // Starts at a value the call does not give, so the 0 checked below must have been written by
    // it.
    int automatic = -1;
    ASSERT_TRUE(BGglosses_aged(l.get(), aged, m, words, "kaa", automatic));
    EXPECT_EQ(strings(l.get()), (std::vector<std::string>{"gag", "strangle"}));
    // The flags run parallel to the list: aged[i] belongs to the i-th annotation.
    EXPECT_EQ(aged, (std::vector<int>{1, 0}));
    EXPECT_EQ(automatic, 0);
}

TEST_F(Records, DeletingARecordRemovesEveryEntry) {
    // Odd numbers are added as aged. BGexists counts aged pairs, so its answer after the deletion
    // shows that both sorts went, while the record of the same base form in sets stays.
    for (int i = 0; i < 5; ++i) BGadd_pair(m, words, "kaa", "g" + std::to_string(i), 0, i % 2);
    BGadd_pair(m, sets, "kaa", "member", 0, 0);
    BGdel_base(m, words, "kaa");
    EXPECT_FALSE(BGexists(m, words, "kaa"));
    EXPECT_EQ(glosses(m, sets, "kaa"), (std::vector<std::string>{"member"}));
    BGdel_base(m, words, "kaa");  // nothing left
}

TEST_F(Records, TooManyAnnotationsWarnsAndListsWhatFits) {
    for (int i = 0; i < 6; ++i) BGadd_pair(m, words, "kaa", "gloss" + std::to_string(i), 0, 0);
    // Each string takes its six characters and an end byte. Two fill 14 of the 20 bytes and a
    // third would need 21, so the listing stops there, yet still returns the list and not null.
    List l = new_list(20);  // two 7-byte strings
    int automatic = 0;
    ::testing::internal::CaptureStderr();
    BL* r = BGglosses(l.get(), m, words, "kaa", 1, automatic);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Too many annotations\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(strings(r), (std::vector<std::string>{"gloss0", "gloss1"}));
}

TEST_F(Records, DamagedEntriesAreRemovedWhileListing) {
    BGadd_pair(m, words, "kaa", "gag", 0, 0);
    BGadd_pair(m, words, "kaa", "strangle", 0, 0);
    BGadd_pair(m, words, "kaa", "banana", 0, 0);
    // Point the middle entry at annotation index 0 and the first beyond the
    // strings of its block.
    bg::fetch(m, bg::hash(m, "kaa"));
    bg::Entry first = bg::entry_at(bg::cur(), 126), middle = bg::entry_at(bg::cur(), 125);
    // The low nine bits hold the flags and the base form's index and must stay, or the entry would
    // no longer belong to "kaa". Only the seven bits of the annotation index are replaced.
    first.b = static_cast<std::uint16_t>((first.b & 0x01FF) | 100 << 9);
    middle.b = static_cast<std::uint16_t>(middle.b & 0x01FF);
    bg::put_entry(bg::cur(), 126, first);
    bg::put_entry(bg::cur(), 125, middle);
    // The block was changed in the cache behind the engine's back, so it has to be marked as
    // changed by hand.
    bg::mark_dirty();
    ::testing::internal::CaptureStderr();
    // One warning comes for each bad entry. The two stand side by side, so removing one must not
    // make the listing pass over the other.
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"banana"}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Data error in REC.EKL (EKL file) corrected.\n"
              "Warning: Data error in REC.EKL (EKL file) corrected.\n");
    EXPECT_EQ(glosses(m, words, "kaa"), (std::vector<std::string>{"banana"}));
}

TEST_F(Records, PagingOverAnEmptyMapping) {
    List l = new_list(3000);
    // A null list starts the paging afresh. An empty mapping then gives one empty page, and after
    // it null on every call until the next reset.
    BGbases(nullptr, m, words, 1);
    BL* r = BGbases(l.get(), m, words, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(BLlistlen(r), 0);
    EXPECT_EQ(BGbases(l.get(), m, words, 1), nullptr);
    EXPECT_EQ(BGbases(l.get(), m, words, 1), nullptr);
    BGbases(nullptr, m, words, 1);  // reset: the mapping can be paged again
    EXPECT_TRUE(BGbases(l.get(), m, words, 1));
}

TEST_F(Records, PagingOverALargeMapping) {
    // 1500 base forms need far more room than the fixture's file has, so a larger one takes its
    // place.
    BGclose(m);
    m = make("LARGE.EKL", 200);
    words = BGcreat_m(m, "words");
    std::set<std::string> want;
    for (int i = 0; i < 1500; ++i) {
        std::string b = "headword" + std::to_string(i);
        want.insert(b);
        BGadd_pair(m, words, b, "g" + std::to_string(i % 40), 0, 0);
    }
    int pages = 0;
    std::vector<std::string> got = bases(m, words, 1, 3000, &pages);
    // With their end bytes the names take 18,390 bytes, more than six lists of 3000 bytes can
    // hold, so at least seven pages are needed.
    EXPECT_GT(pages, 5);
    // The sizes are compared as well because a set would hide a base form that was listed twice,
    // for example across a page boundary.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    // Home-block order.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(bg::hash(m, got[i - 1].c_str()), bg::hash(m, got[i].c_str()));
}

TEST_F(Records, PagingStopsAt1600BytesFree) {
    for (int i = 0; i < 150; ++i) BGadd_pair(m, words, "base" + std::to_string(i), "g", 0, 0);
    // All 150 names take only 1090 bytes with their end bytes and would fit in this list, so a
    // shorter page can only come from the threshold.
    List l = new_list(2000);  // 400 bytes before the 1600-byte threshold
    BGbases(nullptr, m, words, 1);
    BL* r = BGbases(l.get(), m, words, 1);
    ASSERT_TRUE(r);
    EXPECT_LE(BLspace(r), 1600);
    EXPECT_LT(BLlistlen(r), 150);
}

TEST_F(Records, ABaseFormListThatCannotTakeAChain) {
    BGclose(m);
    m = make("BIG.EKL", 30);
    words = BGcreat_m(m, "words");
    ::testing::internal::CaptureStderr();  // the chain overflows: "becoming full."
    // Every name has at least 97 characters and an end byte, so the 40 of them need at least 3920
    // bytes, all in the chain of block 2.
    for (const std::string& b : homed(2, 40, std::string(95, 'x') + "-"))
        BGadd_pair(m, words, b, "g", 0, 0);
    ::testing::internal::GetCapturedStderr();
    // 1700 free bytes are above the 1600-byte threshold, so the chain is begun. Two names would
    // already bring the list below it, but paging does not stop inside a chain, and the list runs
    // out.
    List l = new_list(1700);
    BGbases(nullptr, m, words, 1);
    EXPECT_EXIT(BGbases(l.get(), m, words, 1), ExitedWithCode(301 % 256),
                "^Internal error: BG.wib\n$");
}

TEST_F(Records, AFullFileStopsTheProgram) {
    // Only the exit ends the loop, and it runs in a child, so the file here stays as it was. The
    // pattern is not tied to the start of the output because warnings may come before the final
    // message.
    EXPECT_EXIT(
        {
            for (int i = 0;; ++i)
                BGadd_pair(m, words, "base" + std::to_string(i), "gloss" + std::to_string(i), 0, 0);
        },
        ExitedWithCode(301 % 256), "EKL file \\(REC.EKL\\) is FULL!!  Run quorel.\n$");
}

}  // namespace
}  // namespace lexdb_test
