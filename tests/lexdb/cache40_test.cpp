// The 40-slot build that kelvor and sarvel link: its slot function and the
// blocks its cache keeps.  (capacity_test.cpp runs against it as well.)
#include <set>

#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

using Cache40 = Engine;

TEST_F(Cache40, SlotFunction) {
    EXPECT_EQ(BGcache_slots(), 40);
    EXPECT_EQ(bg::slot_of(0, 39), 39);
    EXPECT_EQ(bg::slot_of(0, 40), 0);
    // 17 x 1 + 23 = 40, which wraps to slot 0; each handle shifts its blocks by 17 slots.
    EXPECT_EQ(bg::slot_of(1, 23), 0);
    EXPECT_EQ(bg::slot_of(7, 2047), (17 * 7 + 2047) % 40);
}

TEST_F(Cache40, SlotChosenInlineAgreesWithTheSlotFunction) {
    // Tests every block below 4096, then every 97th. As 97 and 40 share no factor, the coarse
    // steps still reach all 40 remainders.
    for (int m = 0; m < BG_HANDLES; ++m)
        for (unsigned b = 0; b < 65536; b += (b < 4096 ? 1 : 97))
            ASSERT_EQ(bg::slot_index(bg::engine(), m, static_cast<std::uint16_t>(b)),
                      bg::slot_of(m, b))
                << m << " " << b;
}

TEST_F(Cache40, ReadingAWholeFileLeavesFortyOfItsBlocksCached) {
    int m = make("W.EKL", 30);
    BGcapacity(m);  // reads blocks 1 to 59
    std::set<unsigned> cached;
    // Walks the whole array, not just the slots in use: those past the build's count must still be
    // marked empty with -1.
    for (int i = 0; i < bg::MAX_SLOTS; ++i) {
        const bg::Slot& s = bg::engine().cache[static_cast<std::size_t>(i)];
        if (i < bg::engine().slots && s.file >= 0) cached.insert(s.block);
        if (i >= bg::engine().slots) {
            EXPECT_EQ(s.file, -1);
        }
    }
    EXPECT_EQ(cached.size(), 40u);
    // The set is sorted, so this is the lowest cached block. Forty different blocks from 20 up, in
    // a file ending at 59, can only be 20 to 59.
    EXPECT_EQ(*cached.begin(), 20u);  // blocks 20..59 (block 0 evicted by 40)
}

TEST_F(Cache40, TwoFilesStayCorrect) {
    int a = make("A.EKL", 30);
    int b = make("B.EKL", 30);
    int wa = BGcreat_m(a, "words"), wb = BGcreat_m(b, "words");
    for (int i = 0; i < 400; ++i) {
        // Odd additions go to a and even ones to b. Since 90 is even, i % 90 keeps the parity, so
        // the two files share no word.
        BGadd_pair(i % 2 ? a : b, i % 2 ? wa : wb, "w" + std::to_string(i % 90),
                   "g" + std::to_string(i), 0, 0);
    }
    // Closing writes the changed blocks back, so the checks below depend on what reached the disk.
    BGclose(a);
    BGclose(b);
    a = BGopen("A.EKL", "r+");
    b = BGopen("B.EKL", "r+");
    for (int i = 0; i < 400; i += 2) {
        // A word collects several glosses: w0 in b gets g0, g90, g180 and so on, so the test
        // searches the list instead of comparing it whole.
        auto g = glosses(b, wb, "w" + std::to_string(i % 90));
        EXPECT_NE(std::find(g.begin(), g.end(), "g" + std::to_string(i)), g.end()) << i;
        g = glosses(a, wa, "w" + std::to_string((i + 1) % 90));
        EXPECT_NE(std::find(g.begin(), g.end(), "g" + std::to_string(i + 1)), g.end()) << i;
    }
}

}  // namespace
}  // namespace lexdb_test
