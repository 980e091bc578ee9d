// BG files: the byte-exact format of a new file, the sizes, the hash, the
// overflow chains, opening, the directory of mappings, the repair of damaged
// headers and the block cache.
#include <map>
#include <random>
#include <set>

#include "lexdb/internal/file_hash.hpp"
#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

using EklFile = Engine;
using ::testing::ExitedWithCode;

// Sets the overflow flag of the given blocks of a file on disk.
void set_overflow(std::string& file, std::initializer_list<unsigned> blocks) {
    for (unsigned b : blocks) put16(file, b * 512, le16(file, b * 512) | 0x8000);
}

TEST_F(EklFile, NewFiveKFileByteForByte) {
    BGcreate("NEW.EKL", 5 * 1024);
    std::string f = read("NEW.EKL");
    ASSERT_EQ(f.size(), 5120u);
    std::string block0(512, '\0');
    block0[0] = 8;
    block0[508] = 7;
    block0[504] = 2;
    EXPECT_EQ(f.substr(0, 512), block0);
    EXPECT_EQ(f.substr(512), std::string(9 * 512, '\0'));
}

TEST_F(EklFile, SizesGiveHomeAndOverflowAreas) {
    struct Case {
        unsigned k, n, ov;
    };
    for (Case c : {Case{5, 7, 2}, Case{15, 23, 6}, Case{30, 47, 12}, Case{1024, 1637, 410}}) {
        BGcreate("S.EKL", c.k * 1024);
        std::string f = read("S.EKL");
        EXPECT_EQ(f.size(), (c.n + c.ov + 1) * 512) << c.k;
        EXPECT_EQ(le32(f, 508), c.n) << c.k;
        EXPECT_EQ(le32(f, 504), c.ov) << c.k;
    }
}

TEST_F(EklFile, HashOfAbcAndOfANegativeByte) {
    int small = make("SMALL.EKL", 5);
    int large = make("LARGE.EKL", 30);
    EXPECT_EQ(bg::hash(small, "abc"), 4u);
    EXPECT_EQ(bg::hash(large, "abc"), 30u);
    // 0x82 counts as -126: (126 * 126) >> 3 = 1984, 1984 mod 7 = 3, block 4
    // (130 * 130 would give block 6).
    EXPECT_EQ(bg::hash(small, "\x82"), 4u);
    // Letter case makes other strings.
    EXPECT_NE(bg::hash(small, "Abc"), bg::hash(small, "abc"));
}

// Every length, through whole sixteens and the pieces after them, with
// bytes of both signs: the sum of the squares a byte at a time.
TEST_F(EklFile, HashOfEveryLengthAgreesWithTheSumOfSquares) {
    std::string text;
    for (int i = 0; i < 70; ++i) text.push_back(static_cast<char>(i % 3 ? 0x41 + i : 0x80 + 5 * i));
    const int files[] = {make("SUMS5.EKL", 5), make("SUMS97.EKL", 97), make("SUMS.EKL", 1023)};
    for (int m : files) {
        for (std::size_t len = 0; len <= text.size(); ++len) {
            for (std::size_t from : {std::size_t{0}, text.size() - len}) {
                std::uint32_t sum = 0;
                for (std::size_t i = 0; i < len; ++i) {
                    const int v = static_cast<signed char>(text[from + i]);
                    sum += static_cast<std::uint32_t>(v * v);
                }
                // A copy of just those bytes: nothing may be read after them.
                const std::vector<char> piece(text.begin() + static_cast<std::ptrdiff_t>(from),
                                              text.begin() + static_cast<std::ptrdiff_t>(from + len));
                EXPECT_EQ(bg::hash(m, piece.data(), len),
                          (sum >> 3) % bg::engine().handles[m].n + 1)
                    << "n " << bg::engine().handles[m].n << " length " << len << " from " << from;
            }
        }
    }
}

// The home taken without a division is the one taken with it, for every
// count of home blocks a file can have and sums up to the largest.
TEST(FileHash, HomeWithoutDivisionIsTheRemainder) {
    std::mt19937 random(7);
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        const auto blocks = static_cast<std::uint16_t>(n);
        const std::uint64_t reciprocal = bg::home_reciprocal(blocks);
        const std::uint32_t near = n * 8;  // sums about the first wrap
        for (std::uint32_t sum : {0u, 7u, 8u, near - 1, near, near + 7, near + 8, 0xFFFFFFF8u, 0xFFFFFFFFu,
                                  static_cast<std::uint32_t>(random())})
            ASSERT_EQ(bg::home_of_sum(sum, blocks, reciprocal), bg::home_of_sum(sum, blocks))
                << "n " << n << " sum " << sum;
    }
}

TEST_F(EklFile, OverflowChainsWalkTheOverflowAreaCyclically) {
    BGcreate("CHAIN.EKL", 5 * 1024);
    std::string f = read("CHAIN.EKL");
    set_overflow(f, {3, 4, 8, 9});
    write("CHAIN.EKL", f);
    int m = BGopen("CHAIN.EKL", "r+");
    auto chain = [&](unsigned home) {
        std::vector<unsigned> out{home};
        for (unsigned b = bg::next(m, home); b != 0; b = bg::next(m, b)) out.push_back(b);
        return out;
    };
    EXPECT_EQ(chain(4), (std::vector<unsigned>{4, 8, 9}));
    EXPECT_EQ(chain(3), (std::vector<unsigned>{3, 9, 8}));
    EXPECT_EQ(chain(5), (std::vector<unsigned>{5}));  // flag clear: no chain
}

TEST_F(EklFile, AChainEndsAtABlockWithoutTheFlag) {
    BGcreate("CHAIN.EKL", 5 * 1024);
    std::string f = read("CHAIN.EKL");
    set_overflow(f, {4});
    write("CHAIN.EKL", f);
    int m = BGopen("CHAIN.EKL", "r+");
    EXPECT_EQ(bg::next(m, 4), 8u);
    EXPECT_EQ(bg::next(m, 8), 0u);
}

TEST_F(EklFile, OpeningTwiceGivesTheSameHandle) {
    int a = make("ONE.EKL", 5);
    EXPECT_EQ(BGopen("ONE.EKL", "w+"), a);
    int b = make("TWO.EKL", 5);
    EXPECT_NE(a, b);
    BGclose(a);
    BGclose(a);  // a free handle: nothing
    EXPECT_EQ(BGname(a), "");
    EXPECT_EQ(BGname(b), "TWO.EKL");
}

// A file that is no EKL file is refused as it is, without a notice that
// its first block was corrected, and nothing is written into it.
TEST_F(EklFile, WrongSignatureIsNotAnEklFile) {
    const std::string text(600, 'a');  // lengths that add up to more than a block
    write("TEXT.EKL", text);
    EXPECT_EXIT(BGopen("TEXT.EKL", "r+"), ExitedWithCode(305 % 256), "^Invalid EKL file: TEXT.EKL\n$");
    EXPECT_EQ(read("TEXT.EKL"), text);
    BGcreate("ZERO.EKL", 5120);
    std::string f = read("ZERO.EKL");
    f[508] = 0;  // no home blocks
    write("ZERO.EKL", f);
    EXPECT_EXIT(BGopen("ZERO.EKL", "r+"), ExitedWithCode(305 % 256), "^Invalid EKL file: ZERO.EKL\n$");
    write("SHORT.EKL", std::string(100, '\x08'));
    EXPECT_EXIT(BGopen("SHORT.EKL", "r+"), ExitedWithCode(405 % 256), "^Invalid EKL file: SHORT.EKL\n$");
}

// A directory block whose entry count is damaged is still the directory:
// repaired as any block read, with its notice, it opens.
TEST_F(EklFile, DirectoryWithADamagedCountIsRepairedAndOpens) {
    BGcreate("DIR.EKL", 5120);
    int m = BGopen("DIR.EKL", "r+");
    BGcreat_m(m, "gloss");
    BGclose(m);
    std::string f = read("DIR.EKL");
    put16(f, 0, 504);  // entries and strings ("gloss") add up to more than the body
    write("DIR.EKL", f);
    ::testing::internal::CaptureStderr();
    m = BGopen("DIR.EKL", "r+");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Data error in DIR.EKL (EKL file) corrected.\n");
    EXPECT_EQ(BGmapnum(m, "gloss"), 1);
    BGclose(m);
    EXPECT_EQ(le16(read("DIR.EKL"), 0), 8);  // written back repaired
}

// A file cut short of the blocks its directory gives is not an EKL file
// either: it is refused when it is opened, not with an I/O error at the
// first block it lacks.  One block short is enough; one more is fine.
TEST_F(EklFile, FileCutShortOfItsBlocksIsNotAnEklFile) {
    BGcreate("WHOLE.EKL", 5120);
    const std::string whole = read("WHOLE.EKL");
    for (std::size_t length : {std::size_t{512}, whole.size() - 512, whole.size() - 1}) {
        SCOPED_TRACE(length);
        write("CUT.EKL", whole.substr(0, length));
        for (const char* mode : {"r", "r+"})
            EXPECT_EXIT(BGopen("CUT.EKL", mode), ExitedWithCode(305 % 256), "^Invalid EKL file: CUT.EKL\n$");
    }
    write("LONGER.EKL", whole + std::string(512, '\0'));
    BGclose(BGopen("LONGER.EKL", "r"));
}

TEST_F(EklFile, NinthFileIsTheBlockLayersInternalError) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 9; ++i) make("F" + std::to_string(i) + ".EKL", 5);
        },
        ExitedWithCode(404 % 256), "^Internal error: BIopen\n$");
}

TEST_F(EklFile, DirectoryOfMappings) {
    int m = make("DIR.EKL", 5);
    EXPECT_EQ(BGcreat_m(m, "Sets"), 1);
    EXPECT_EQ(BGcreat_m(m, "words"), 2);
    EXPECT_EQ(BGcreat_m(m, "Words"), 3);
    EXPECT_EQ(BGmapnum(m, "words"), 2);
    EXPECT_EQ(BGmapnum(m, "WORDS"), 0);
    EXPECT_EQ(BGmapcount(m), 3);
    List names = new_list(BG_MAPNAMES_LIST);
    BG_mapnames(names.get(), m);
    EXPECT_EQ(strings(names.get()), (std::vector<std::string>{"Sets", "words", "Words"}));
    BGclose(m);
    m = BGopen("DIR.EKL", "r+");
    EXPECT_EQ(BGmapcount(m), 3);
    EXPECT_EQ(BGmapnum(m, "Words"), 3);
    EXPECT_EXIT(BGcreat_m(m, "words"), ExitedWithCode(301 % 256), "^Internal error: BGcreat_m\n$");
    List tiny = new_list(10);
    EXPECT_EXIT(BG_mapnames(tiny.get(), m), ExitedWithCode(301 % 256),
                "^Internal error: BG_mapnames\n$");
}

TEST_F(EklFile, SixteenthMappingFillsTheDirectory) {
    EXPECT_EXIT(
        {
            static int m;
            m = make("FULL.EKL", 5);
            ERset_cleanup([] { BGclose(m); });
            for (int i = 1; i <= 15; ++i) BGcreat_m(m, "map" + std::to_string(i));
            BGcreat_m(m, "map16");
        },
        ExitedWithCode(301 % 256),
        "^Directory full in FULL.EKL: Can't add \"map16\" mapping.\n$");
    int m = BGopen("FULL.EKL", "r+");
    EXPECT_EQ(BGmapcount(m), 15);
    EXPECT_EQ(BGmapnum(m, "map15"), 15);
    EXPECT_EQ(BGmapnum(m, "map16"), 0);
}

TEST_F(EklFile, DirectorySpaceIsFiveHundredBytes) {
    int m = make("LONG.EKL", 5);
    BGcreat_m(m, std::string(249, 'a'));  // 250 bytes
    BGcreat_m(m, std::string(249, 'b'));  // 500: full
    EXPECT_EXIT(BGcreat_m(m, "c"), ExitedWithCode(301 % 256), "Directory full in LONG.EKL");
}

// Block 1 with the strings "abc" and "de" and a broken header.
std::string damaged_file(Scratch& dir, std::uint16_t entries_word, std::uint16_t strings_word) {
    InDirectory in(dir.path());
    BGcreate("BAD.EKL", 5 * 1024);
    std::string f = dir.read("BAD.EKL");
    put16(f, 512, entries_word);
    put16(f, 514, strings_word);
    std::memcpy(&f[516], "abc\0de\0", 7);
    for (int slot = 126; slot >= 124; --slot) put16(f, 512 + 4 + 4 * slot, 0x0011);
    dir.write("BAD.EKL", f);
    return f;
}

TEST_F(EklFile, RepairRecountsStringsOncePerReadFromDisk) {
    damaged_file(dir_, 0, 600);
    int m = BGopen("BAD.EKL", "r+");
    ::testing::internal::CaptureStderr();
    bg::fetch(m, 1);
    bg::fetch(m, 1);  // a hit: not read, not tested
    EXPECT_EQ(bg::nstr(), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Data error in BAD.EKL (EKL file) corrected.\n");
    BGclose(m);
    std::string f = read("BAD.EKL");
    EXPECT_EQ(le16(f, 514), 7);  // written back repaired
    m = BGopen("BAD.EKL", "r+");
    ::testing::internal::CaptureStderr();
    bg::fetch(m, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EklFile, RepairKeepsTheEntriesThatFit) {
    damaged_file(dir_, 0x8000 | 504, 7);  // overflow flag kept
    int m = BGopen("BAD.EKL", "r+");
    ::testing::internal::CaptureStderr();
    bg::fetch(m, 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bg::entry_bytes(bg::cur()), 12);
    EXPECT_TRUE(bg::overflowed(bg::cur()));
}

TEST_F(EklFile, RepairOfAStringRunningToTheEndOfTheBody) {
    BGcreate("RUN.EKL", 5 * 1024);
    std::string f = read("RUN.EKL");
    put16(f, 514, 4000);
    std::memset(&f[516], 'x', 508);
    write("RUN.EKL", f);
    int m = BGopen("RUN.EKL", "r+");
    ::testing::internal::CaptureStderr();
    bg::fetch(m, 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bg::string_bytes(bg::cur()), 508);
    EXPECT_EQ(bg::nstr(), 1);
    EXPECT_EQ(bg::find_str(std::string(508, 'x').c_str()), 1);
}

TEST_F(EklFile, StringsBeyondIndex127CannotBeFound) {
    // Block 1 with 130 strings of two letters: only the first 127 can be
    // named by an entry, so lookups do not see the others.
    BGcreate("MANY.EKL", 5 * 1024);
    std::string f = read("MANY.EKL");
    std::vector<std::string> names;
    std::string area;
    for (int i = 0; i < 130; ++i) {
        names.push_back({static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)});
        area += names.back() + '\0';
    }
    put16(f, 514, static_cast<std::uint16_t>(area.size()));
    f.replace(516, area.size(), area);
    write("MANY.EKL", f);
    int m = BGopen("MANY.EKL", "r+");
    bg::fetch(m, 1);
    EXPECT_EQ(bg::nstr(), 130);
    EXPECT_EQ(bg::find_str(names[4].c_str()), 5);
    EXPECT_EQ(bg::find_str(names[126].c_str()), 127);
    EXPECT_EQ(bg::find_str(names[127].c_str()), 0);
    int at = 0;
    std::size_t len = 0;
    ASSERT_TRUE(bg::nth_str(129, at, len));
    EXPECT_EQ(std::string(bg::body(bg::cur()) + at, len), names[128]);
    EXPECT_FALSE(bg::nth_str(131, at, len));
}

TEST_F(EklFile, AStringAddedAfterACutStringJoinsIt) {
    // A damaged block whose string area ends inside its last string: what is
    // added there continues that string, as the bytes say.
    BGcreate("CUT.EKL", 5 * 1024);
    std::string f = read("CUT.EKL");
    put16(f, 514, 6);  // "abc\0" and the first two bytes of "defgh"
    std::memcpy(&f[516], "abc\0defgh\0", 10);
    write("CUT.EKL", f);
    int m = BGopen("CUT.EKL", "r+");
    bg::fetch(m, 1);
    EXPECT_EQ(bg::nstr(), 2);
    EXPECT_EQ(bg::find_str("defgh"), 2);
    bg::add_bgstr("xy", 2);
    EXPECT_EQ(bg::nstr(), 2);
    EXPECT_EQ(bg::find_str("xy"), 0);
    EXPECT_EQ(bg::find_str("dexy"), 2);
    EXPECT_EQ(bg::string_bytes(bg::cur()), 9);
}

TEST_F(EklFile, TwoFilesEvictEachOtherAndStayCorrect) {
    // 30K files: block b of handle 0 and block b - 25 of handle 1 share a slot.
    int a = make("A.EKL", 30);
    int b = make("B.EKL", 30);
    int ma = BGcreat_m(a, "words");
    int mb = BGcreat_m(b, "words");
    bg::fetch(a, 26);
    bg::Slot* shared = bg::engine().current;
    bg::fetch(b, 1);  // (25 x 1 + 1) mod 56 = 26: evicts block 26 of A
    EXPECT_EQ(bg::engine().current, shared);
    EXPECT_EQ(shared->block, 1u);
    std::map<std::string, std::vector<std::string>> want_a, want_b;
    std::mt19937 rng(7);
    for (int i = 0; i < 600; ++i) {
        std::string base = "w" + std::to_string(rng() % 150);
        std::string ann = "g" + std::to_string(i);
        if (i % 2) {
            BGadd_pair(a, ma, base, ann, 0, 0);
            want_a[base].push_back(ann);
        } else {
            BGadd_pair(b, mb, base, ann, 0, 0);
            want_b[base].push_back(ann);
        }
    }
    auto check = [&](int m, int mapping, const std::map<std::string, std::vector<std::string>>& want) {
        for (const auto& [base, anns] : want) EXPECT_EQ(glosses(m, mapping, base), anns) << base;
        std::set<std::string> listed;
        for (auto& s : bases(m, mapping)) listed.insert(s);
        EXPECT_EQ(listed.size(), want.size());
    };
    check(a, ma, want_a);
    check(b, mb, want_b);
    BGclose(a);
    BGclose(b);
    a = BGopen("A.EKL", "r+");
    b = BGopen("B.EKL", "r+");
    check(a, ma, want_a);
    check(b, mb, want_b);
}

TEST_F(EklFile, SlotFunctionOfThe56SlotBuild) {
    EXPECT_EQ(BGcache_slots(), 56);
    EXPECT_EQ(bg::slot_of(0, 0), 0);
    EXPECT_EQ(bg::slot_of(1, 31), 0);
    EXPECT_EQ(bg::slot_of(7, 2047), (25 * 7 + 2047) % 56);
}

TEST_F(EklFile, SlotChosenInlineAgreesWithTheSlotFunction) {
    for (int m = 0; m < BG_HANDLES; ++m)
        for (unsigned b = 0; b < 65536; b += (b < 4096 ? 1 : 97))
            ASSERT_EQ(bg::slot_index(bg::engine(), m, static_cast<std::uint16_t>(b)),
                      bg::slot_of(m, b))
                << m << " " << b;
}

// One file open under two names: each handle's cached blocks stay as it read
// them until it reads them again, and what it learnt of a block's strings
// gives way to what the other handle wrote there.
TEST_F(EklFile, AFileOpenUnderTwoNamesSeesTheOtherHandsWritesOnlyOnRereading) {
    BGcreate("TWICE.EKL", 30 * 1024);
    int a = BGopen("TWICE.EKL", "r+");
    bg::fetch(a, 3);
    bg::add_bgstr("abc", 3);
    bg::fetch(a, 3 + 56);  // same slot: block 3 goes back to the file
    bg::fetch(a, 3);
    EXPECT_EQ(bg::find_str("abc"), 1);  // indexed, and held as read
    int b = BGopen("./TWICE.EKL", "r+");
    ASSERT_NE(a, b);
    bg::fetch(b, 3);
    bg::cur()[4 + 2] = 'd';  // "abc" becomes "abd"
    bg::mark_dirty();
    bg::fetch(b, 3 + 56);  // written back: the file now holds "abd"
    bg::fetch(a, 3);      // still cached by handle a
    EXPECT_EQ(bg::find_str("abc"), 1);
    EXPECT_EQ(bg::find_str("abd"), 0);
    bg::fetch(a, 3 + 56);
    bg::fetch(a, 3);  // read again
    EXPECT_EQ(bg::find_str("abc"), 0);
    EXPECT_EQ(bg::find_str("abd"), 1);
}

// A block changed where the file's bytes are held in memory counts as
// written only when its slot is given up: a second name opening the file,
// and a closing of everything after a failure, still see it as it was.
TEST_F(EklFile, AChangeStillInItsSlotIsNotSeenByASecondName) {
    BGcreate("ONCE.EKL", 30 * 1024);
    int a = BGopen("ONCE.EKL", "r+");
    bg::fetch(a, 3);
    bg::add_bgstr("abc", 3);
    int b = BGopen("./ONCE.EKL", "r+");
    bg::fetch(b, 4);  // another slot: handle a still holds block 3
    bg::fetch(b, 3);
    EXPECT_EQ(bg::find_str("abc"), 0);
    bg::fetch(a, 3);
    EXPECT_EQ(bg::find_str("abc"), 1);
    bg::fetch(a, 3 + 56);  // written back now
    bg::fetch(b, 3 + 56);
    bg::fetch(b, 3);
    EXPECT_EQ(bg::find_str("abc"), 1);
}

TEST_F(EklFile, ClosingEverythingWritesOnlyWhatLeftTheCache) {
    int m = make("HALF.EKL", 64);
    const std::string before = read("HALF.EKL");
    const auto change = [&](unsigned block, const char* s, bool evict) {
        bg::fetch(m, block);
        bg::add_bgstr(s, 4);
        if (evict) bg::fetch(m, block + 56);
    };
    change(3, "gone", true);
    change(4, "kept", false);  // still in its slot at the end
    bg::fetch(m, 5);
    bg::cur()[4] = 'x';  // taken for a change that is never marked
    bg::fetch(m, 5 + 56);
    bg::fetch(m, 5);
    EXPECT_EQ(bg::view()[4], 0);
    change(6, "went", true);
    BIcloseall();
    BIinit();
    BGinit();
    const std::string after = read("HALF.EKL");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(3 * 512 + 4, 5), std::string("gone\0", 5));
    EXPECT_EQ(after.compare(4 * 512, 512, before, 4 * 512, 512), 0);
    EXPECT_EQ(after.compare(5 * 512, 512, before, 5 * 512, 512), 0);
    EXPECT_EQ(after.substr(6 * 512 + 4, 5), std::string("went\0", 5));
}

TEST_F(EklFile, ChangesReachTheDiskAtClose) {
    int m = make("LATE.EKL", 5);
    std::string before = read("LATE.EKL");
    int w = BGcreat_m(m, "words");
    BGadd_pair(m, w, "kaa", "gag", 0, 0);
    EXPECT_EQ(read("LATE.EKL"), before);
    BGclose(m);
    EXPECT_NE(read("LATE.EKL"), before);
}

TEST_F(EklFile, AFatalReportStillWritesTheCachedBlocksThroughTheCleanUp) {
    EXPECT_EXIT(
        {
            static int m;
            m = make("KEEP.EKL", 5);
            ERset_cleanup([] { BGclose(m); });
            int w = BGcreat_m(m, "words");
            BGadd_pair(m, w, "kaa", "gag", 0, 0);
            BGadd_pair(m, w, "kaa", "strangle", 0, 0);
            BGadd_pair(m, 9, "kaa", "x", 0, 0);  // no mapping 9: internal error
        },
        ExitedWithCode(301 % 256), "^Internal error: BGadd_pair\n$");
    int m = BGopen("KEEP.EKL", "r+");
    EXPECT_EQ(glosses(m, BGmapnum(m, "words"), "kaa"),
              (std::vector<std::string>{"gag", "strangle"}));
}

}  // namespace
}  // namespace lexdb_test
