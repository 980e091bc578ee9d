// BG capacity: the fullness percentage, the statistics report, and the
// "becoming full." warning with the additions counter.  Built against both
// cache sizes.
#include <algorithm>

#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

using Capacity = Engine;

const char* const FRESH_5K_REPORT =
    "SIZE of EKL file       :   5120 bytes  (10 blocks)\n"
    "\n"
    "REGULAR DATA BLOCKS:\n"
    "    Number of blocks   :     7\n"
    "    Number overflowed  :     0\n"
    "    Capacity           :     0% full\n"
    "    Number of strings  :     0\n"
    "    Fullest block has  :     4 bytes\n"
    "\n"
    "ALL DATA BLOCKS:\n"
    "    Number of blocks   :     9\n"
    "    Number overflowed  :     0\n"
    "    Capacity           :     0% full\n"
    "    Number of strings  :     1\n"
    "    Fullest block has  :     4 bytes\n"
    "\n";

TEST_F(Capacity, FreshFile) {
    int m = make("NEW.EKL", 5);
    BGcreat_m(m, "Sets");
    EXPECT_EQ(BGcapacity(m), 0);
    ::testing::internal::CaptureStdout();
    BGstats(m);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), FRESH_5K_REPORT);
}

TEST_F(Capacity, FiguresAreThoseOfTheFirstRequest) {
    int m = make("FIG.EKL", 5);
    int w = BGcreat_m(m, "words");
    for (int i = 0; i < 60; ++i) BGadd_pair(m, w, "kaa" + std::to_string(i), "gloss", 0, 0);
    const int first = BGcapacity(m);
    EXPECT_GT(first, 0);
    for (int i = 60; i < 120; ++i) BGadd_pair(m, w, "kaa" + std::to_string(i), "gloss", 0, 0);
    EXPECT_EQ(BGcapacity(m), first);
    BGclose(m);
    m = BGopen("FIG.EKL", "r+");
    EXPECT_GT(BGcapacity(m), first);
}

TEST_F(Capacity, ReportWithOverflowAndComposition) {
    int m = make("OVER.EKL", 5);
    int w = BGcreat_m(m, "words");
    for (int i = 0; i < 120; ++i) BGadd_pair(m, w, "abc", "g" + std::to_string(i), 0, 0);
    ::testing::internal::CaptureStdout();
    BGstats(m);
    std::string report = ::testing::internal::GetCapturedStdout();
    // Block 4 took "abc" and as many entries and strings as fit, then the
    // chain went on to block 8: the OVERFLOW section appears.
    EXPECT_NE(report.find("REGULAR DATA BLOCKS:\n    Number of blocks   :     7\n"
                          "    Number overflowed  :     1\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("OVERFLOW BLOCKS:\n    Number of blocks   :     2\n"), std::string::npos);
    EXPECT_NE(report.find("    Composition        :"), std::string::npos);
    EXPECT_NE(report.find("ALL DATA BLOCKS:\n    Number of blocks   :     9\n"
                          "    Number overflowed  :     1\n"),
              std::string::npos);
}

// The figures as fetching every block in turn and counting its strings
// with the engine's own walk make them, and what that leaves in the cache.
struct Fetched {
    bg::Stats home, over;
    std::vector<std::pair<int, int>> slots;  // file and block of each slot
    std::string notices;
};
std::vector<std::pair<int, int>> cache_tags() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < bg::engine().slots; ++i) out.emplace_back(bg::engine().cache[i].file, bg::engine().cache[i].block);
    return out;
}
Fetched fetch_every_block(int m) {
    Fetched f;
    const bg::Handle& h = bg::engine().handles[m];
    ::testing::internal::CaptureStderr();
    for (unsigned b = 1; b <= static_cast<unsigned>(h.n) + h.ov; ++b) {
        bg::fetch(m, b);
        bg::Stats& s = b <= h.n ? f.home : f.over;
        const bg::Block& blk = bg::view();
        s.string_bytes += static_cast<std::uint32_t>(bg::string_bytes(blk));
        s.entry_bytes += static_cast<std::uint32_t>(bg::entry_bytes(blk));
        s.strings += static_cast<std::uint32_t>(bg::nstr());
        s.overflowed = static_cast<std::uint16_t>(s.overflowed + bg::overflowed(blk));
        s.fullest = std::max<std::uint16_t>(s.fullest, static_cast<std::uint16_t>(bg::entry_bytes(blk) + bg::string_bytes(blk) + 4));
    }
    f.notices = ::testing::internal::GetCapturedStderr();
    f.slots = cache_tags();
    return f;
}

// The figures are gathered without a fetch of every block, and must be the
// same, with the same repairs and their notices and the same blocks left in
// the cache: on a file larger than the cache, with damaged blocks (lengths
// past the body, strings without their zero byte, empty strings) and blocks
// changed in the cache and not yet written.
TEST_F(Capacity, GatheredAsFetchingEveryBlock) {
    BGcreate("BIG.EKL", 60 * 1024);
    int m = BGopen("BIG.EKL", "r+");
    const int w = BGcreat_m(m, "words");
    for (int i = 0; i < 900; ++i) BGadd_pair(m, w, "w" + std::to_string(i * 7), "g" + std::to_string(i % 13), 0, 0);
    BGclose(m);
    std::string f = read("BIG.EKL");
    put16(f, 3 * 512, 0x0100);      // entries and strings past the body
    put16(f, 3 * 512 + 2, 0x01F0);
    put16(f, 9 * 512 + 2, 0x0700);  // a string area longer than the body
    const std::size_t body = 20 * 512 + 4;
    f[body + 1] = 0;  // an empty string inside the area
    f[body + 2] = 0;
    put16(f, 21 * 512 + 2, static_cast<std::uint16_t>(le16(f, 21 * 512 + 2) + 3));  // a last string without its zero
    for (const char* mode : {"r", "r+"}) {
        SCOPED_TRACE(mode);
        // The same file in the same state twice over, in two runs of the
        // engine: fetched block by block, then gathered.
        const auto open = [&] {
            write("BIG.EKL", f);
            BIinit();
            BGinit();
            const int a = BGopen("BIG.EKL", mode);
            if (std::string(mode) == "r+")  // blocks changed in the cache
                for (int i = 0; i < 30; ++i) BGadd_pair(a, w, "late" + std::to_string(i), "g1", 0, 0);
            return a;
        };
        int a = open();
        const Fetched want = fetch_every_block(a);
        BGclose(a);
        a = open();
        ::testing::internal::CaptureStderr();
        BGcapacity(a);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), want.notices);
        const bg::Handle& h = bg::engine().handles[a];
        for (const auto& [got, expected] : {std::pair{h.home, want.home}, std::pair{h.over, want.over}}) {
            EXPECT_EQ(got.string_bytes, expected.string_bytes);
            EXPECT_EQ(got.entry_bytes, expected.entry_bytes);
            EXPECT_EQ(got.strings, expected.strings);
            EXPECT_EQ(got.overflowed, expected.overflowed);
            EXPECT_EQ(got.fullest, expected.fullest);
        }
        EXPECT_GT(want.home.strings, 900u);
        EXPECT_EQ(std::count(want.notices.begin(), want.notices.end(), '\n'), 2) << want.notices;
        EXPECT_EQ(cache_tags(), want.slots);
        BGclose(a);
    }
}

// Warnings among the next `count` additions: the 1-based numbers of the
// additions that printed "becoming full.".
std::vector<int> warnings(int m, int mapping, int count, const std::vector<std::string>& bases) {
    std::vector<int> at;
    for (int i = 1; i <= count; ++i) {
        ::testing::internal::CaptureStderr();
        BGadd_pair(m, mapping, bases[static_cast<std::size_t>(i) % bases.size()], bases[0], 0, 0);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (!err.empty()) {
            EXPECT_EQ(err, "EKL file (CAD.EKL) is becoming full.  Run quorel.\n");
            at.push_back(i);
        }
    }
    return at;
}

class Cadence : public Engine {
protected:
    // A 5K file whose blocks in `flagged` have the overflow flag on disk,
    // opened, with base forms that hash to block 1.
    void open_with_flags(std::initializer_list<unsigned> flagged) {
        BGcreate("CAD.EKL", 5 * 1024);
        std::string f = read("CAD.EKL");
        for (unsigned b : flagged) put16(f, b * 512, 0x8000);
        write("CAD.EKL", f);
        m = BGopen("CAD.EKL", "r+");
        words = BGcreat_m(m, "words");
        for (int i = 0; bases.size() < 4; ++i) {
            std::string s = "k" + std::to_string(i);
            if (bg::hash(m, s.c_str()) == 1) bases.push_back(s);
        }
    }
    int m = -1, words = 0;
    std::vector<std::string> bases;
};

TEST_F(Cadence, NoWarningWhileFewCachedBlocksOverflowed) {
    open_with_flags({});
    EXPECT_EQ(warnings(m, words, 60, bases), std::vector<int>{});
}

TEST_F(Cadence, EveryFourthAdditionWhenOverflowedBlocksOutnumberTheOthersTwice) {
    // Cached: block 0 (regular), blocks 1, 9 and 8 of the chain of 1 (all
    // overflowed): 3 > 2 and 2 x 1 < 3.
    open_with_flags({1, 8, 9});
    EXPECT_EQ(warnings(m, words, 20, bases), (std::vector<int>{6, 10, 14, 18}));
}

TEST_F(Cadence, ElevenAdditionsLaterOtherwise) {
    // One more regular block in the cache: 3 overflowed against 2.
    open_with_flags({1, 8, 9});
    bg::fetch(m, 4);
    EXPECT_EQ(warnings(m, words, 40, bases), (std::vector<int>{6, 17, 28, 39}));
}

TEST_F(Cadence, TheCheckCountsOnlyTheCachedBlocksOfTheFile) {
    // Another file's overflowed blocks do not count.
    open_with_flags({});
    BGcreate("OTHER.EKL", 5 * 1024);
    std::string f = read("OTHER.EKL");
    for (unsigned b = 1; b <= 9; ++b) put16(f, b * 512, 0x8000);
    write("OTHER.EKL", f);
    int other = BGopen("OTHER.EKL", "r+");
    for (unsigned b = 1; b <= 9; ++b) bg::fetch(other, b);
    EXPECT_EQ(warnings(m, words, 30, bases), std::vector<int>{});
}

}  // namespace
}  // namespace lexdb_test
