// BI: the open-file table, the size test of opening, block addressing and the
// failure reports with their codes.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "lexdb/internal/block_file_internal.hpp"
#include "tests/lexdb/ekl_fixture.hpp"
#include "tests/support/child.hpp"

namespace lexdb_test {
namespace {

using BlockFile = Engine;
using ::testing::ExitedWithCode;

// Gives a whole block of one repeated byte, so a single comparison checks all 512 bytes.
std::array<unsigned char, 512> filled(unsigned char c) {
    std::array<unsigned char, 512> b;
    b.fill(c);
    return b;
}

TEST_F(BlockFile, SameNameGivesSameIndexOtherSpellingANewEntry) {
    write("DATA.EKL", std::string(1024, 'x'));
    int a = BIopen("DATA.EKL", "EKL", "r+", 512);
    // The name alone picks the entry: asking again with another mode and block size still returns
    // the first index.
    EXPECT_EQ(BIopen("DATA.EKL", "EKL", "r", 64), a);
    int b = BIopen("data.ekl", "EKL", "r+", 512);
    int c = BIopen("./DATA.EKL", "EKL", "r+", 512);
    EXPECT_NE(b, a);
    EXPECT_NE(c, b);
    // The spellings name one file: what one entry writes, the others read.
    auto ones = filled(1);
    // Block 1 starts at byte 512, so the first half of the file keeps its 'x' bytes and the last
    // check looks only at what follows.
    BIwrite(ones.data(), a, 1);
    std::array<unsigned char, 512> got{};
    BIread(got.data(), b, 1);
    EXPECT_EQ(got, ones);
    BIread(got.data(), c, 1);
    EXPECT_EQ(got, ones);
    BIclose(a);
    BIclose(b);
    BIclose(c);
    EXPECT_EQ(read("DATA.EKL").substr(512), std::string(512, '\1'));
}

// A change parts the file from its other names, which keep the old
// contents: the warning counts them, in the singular for one.
TEST_F(BlockFile, OtherHardLinksAreCountedInTheWarning) {
    write("LINKED.EKL", std::string(1024, 'x'));
    for (const char* more : {"ONE.EKL", "TWO.EKL"}) {
        ASSERT_EQ(link("LINKED.EKL", more), 0);
        const bool two = std::strcmp(more, "TWO.EKL") == 0;
        auto r = testing_support::run_in_child([] { BIclose(BIopen("LINKED.EKL", "EKL", "r+", 512)); });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, two ? "Warning: LINKED.EKL has 2 other hard links; they will keep the old contents\n"
                             : "Warning: LINKED.EKL has 1 other hard link; they will keep the old contents\n");
    }
}

TEST_F(BlockFile, NinthOpenIsAnInternalError) {
    // The block runs in a child process, so the entries it fills do not count in the parent. F0 to
    // F7 take eight entries and F8 finds none left. An exit status keeps only eight bits, hence
    // the remainder: 404 arrives as 148.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 9; ++i) {
                std::string name = "F" + std::to_string(i) + ".EKL";
                write(name, std::string(512, 0));
                BIopen(name, "EKL", "r+", 512);
            }
        },
        ExitedWithCode(404 % 256), "^Internal error: BIopen\n$");
}

TEST_F(BlockFile, ShortOrMissingFilesAreInvalidUnlessWriteOnly) {
    write("EMPTY.EKL", "");
    write("SHORT.EKL", std::string(511, 'a'));
    for (const char* name : {"EMPTY.EKL", "SHORT.EKL", "MISSING.EKL"}) {
        EXPECT_EXIT(BIopen(name, "EKL", "r+", 512), ExitedWithCode(405 % 256),
                    std::string("^Invalid EKL file: ") + name + "\n$")
            << name;
        EXPECT_EXIT(BIopen(name, "EKL", "r", 512), ExitedWithCode(405 % 256), "Invalid EKL file");
    }
    int w = BIopen("SHORT.EKL", "EKL", "w", 512);
    EXPECT_GE(w, 0);
    // "w" opens but never creates.
    EXPECT_EXIT(BIopen("MISSING.EKL", "EKL", "w", 512), ExitedWithCode(406 % 256),
                "^Can't open MISSING.EKL \\(no such file\\)\n$");
}

TEST_F(BlockFile, ReadingAtOrPastTheEndIsAnIoError) {
    write("TWO.EKL", std::string(1024, 'z'));
    int f = BIopen("TWO.EKL", "EKL", "r+", 512);
    std::array<unsigned char, 512> b{};
    BIread(b.data(), f, 1);
    EXPECT_EQ(b, filled('z'));
    // 1024 bytes make blocks 0 and 1, so block 2 starts exactly at the end of the file; block
    // 65535 lies far beyond it.
    EXPECT_EXIT(BIread(b.data(), f, 2), ExitedWithCode(410 % 256), "^I/O error on: TWO.EKL\n$");
    EXPECT_EXIT(BIread(b.data(), f, 65535), ExitedWithCode(410 % 256), "^I/O error on: TWO.EKL\n$");
}

TEST_F(BlockFile, BlockOffsetsAreThirtyTwoBitsAndWritesExtendTheFile) {
    write("BIG.EKL", std::string(512, 0));
    int f = BIopen("BIG.EKL", "EKL", "r+", 512);
    auto sevens = filled(7);
    // The offset is 2047 x 512 = 1048064. Cut to 16 bits it would be 65024, and the file would end
    // at 65536 bytes instead of 1048576.
    BIwrite(sevens.data(), f, 2047);
    std::array<unsigned char, 512> b{};
    BIread(b.data(), f, 2047);
    EXPECT_EQ(b, sevens);
    BIread(b.data(), f, 1000);  // inside the extended file: zeros
    EXPECT_EQ(b, filled(0));
    BIclose(f);
    std::string bytes = read("BIG.EKL");
    // An assertion that stops the test, because substr throws when its start lies past the end of
    // a shorter file.
    ASSERT_EQ(bytes.size(), 2048u * 512u);
    EXPECT_EQ(bytes.substr(2047u * 512u), std::string(512, '\7'));
}

// Blocks of the given count, block i filled with 'A' + i % 26.
std::string lettered_blocks(unsigned count) {
    std::string s;
    for (unsigned i = 0; i < count; ++i) s += std::string(512, static_cast<char>('A' + i % 26));
    return s;
}

TEST_F(BlockFile, AReadOnlyFileKeepsRepairsToItselfAndTakesChangesOfAnotherEntry) {
    const std::string bytes = lettered_blocks(200);  // past three chunks, the last one part
    write("R.EKL", bytes);
    int r = BIopen("R.EKL", "EKL", "r", 512);
    std::array<unsigned char, 512> b{};
    BIread(b.data(), r, 199);
    EXPECT_EQ(b, filled('A' + 199 % 26));
    auto kept = filled(9);
    BIkeep(kept.data(), r, 3);  // in memory only
    BIread(b.data(), r, 3);
    EXPECT_EQ(b, kept);
    BIclose(r);
    EXPECT_EQ(read("R.EKL"), bytes);

    // Another spelling opened for change shares the bytes and puts them back.
    r = BIopen("R.EKL", "EKL", "r", 512);
    BIread(b.data(), r, 150);
    int w = BIopen("r.ekl", "EKL", "r+", 512);
    auto ones = filled(1);
    BIwrite(ones.data(), w, 150);
    BIwrite(ones.data(), w, 200);  // extends the file
    BIread(b.data(), r, 150);
    EXPECT_EQ(b, ones);
    BIread(b.data(), r, 200);
    EXPECT_EQ(b, ones);
    BIclose(w);
    BIclose(r);
    std::string expected = bytes;
    expected.replace(150 * 512, 512, std::string(512, '\1'));
    expected += std::string(512, '\1');
    EXPECT_EQ(read("R.EKL"), expected);
}

TEST_F(BlockFile, AFileShortenedUnderAReaderReadsAsZerosWhereItWasCut) {
    const std::string bytes = lettered_blocks(256);
    write("CUT.EKL", bytes);
    int r = BIopen("CUT.EKL", "EKL", "r", 512);
    std::array<unsigned char, 512> b{};
    BIread(b.data(), r, 1);
    EXPECT_EQ(b, filled('B'));
    ASSERT_EQ(::truncate("CUT.EKL", 512 * 70), 0);
    for (unsigned block : {70u, 130u, 255u}) {
        BIread(b.data(), r, block);
        EXPECT_EQ(b, filled(0)) << block;
    }
    BIread(b.data(), r, 69);
    EXPECT_EQ(b, filled('A' + 69 % 26));
    BIclose(r);
}

TEST_F(BlockFile, CreateTruncatesAndTakesNoEntry) {
    write("OLD.EKL", std::string(4096, 'q'));
    BIcreate("OLD.EKL");
    EXPECT_EQ(read("OLD.EKL"), "");
    // The parent directory does not exist, so creation itself fails. The parentheses are escaped
    // because the expected text is a regular expression.
    EXPECT_EXIT(BIcreate("NO/SUCH/DIR.EKL"), ExitedWithCode(403 % 256),
                "^Can't open \\(can't create\\) NO/SUCH/DIR.EKL\n$");
}

TEST_F(BlockFile, ModesKeepTheHostsAccessRules) {
    write("RO.EKL", std::string(1024, 'r'));
    int r = BIopen("RO.EKL", "EKL", "r", 512);
    auto b = filled(1);
    // The failure happens in the child process, so entry r is still open here and can be closed
    // normally.
    EXPECT_EXIT(BIwrite(b.data(), r, 0), ExitedWithCode(410 % 256), "^I/O error on: RO.EKL\n$");
    BIclose(r);
    int w = BIopen("RO.EKL", "EKL", "w", 512);
    // Block 0 lies inside the file, so it is the mode that makes this read fail, not the position.
    EXPECT_EXIT(BIread(b.data(), w, 0), ExitedWithCode(410 % 256), "^I/O error on: RO.EKL\n$");
    BIwrite(b.data(), w, 1);  // a write-only entry writes straight through
    BIclose(w);
    EXPECT_EQ(read("RO.EKL"), std::string(512, 'r') + std::string(512, '\1'));
}

TEST_F(BlockFile, BadIndexAndTheQuietEndAfterCloseAll) {
    std::array<unsigned char, 512> b{};
    // No file has been opened yet, so index 3 is within the table but unused, while -1 lies
    // outside it. Both give code 411 and name the index.
    EXPECT_EXIT(BIread(b.data(), 3, 0), ExitedWithCode(411 % 256), "^Internal error: BI 3\n$");
    EXPECT_EXIT(BIclose(-1), ExitedWithCode(411 % 256), "^Internal error: BI -1\n$");
    write("A.EKL", std::string(512, 0));
    int f = BIopen("A.EKL", "EKL", "r+", 512);
    BIcloseall();
    // The index was valid before BIcloseall, yet the write ends with 401 instead of 411, and "^$"
    // demands that nothing is printed.
    EXPECT_EXIT(BIwrite(b.data(), f, 0), ExitedWithCode(401 % 256), "^$");
}

// Kept at namespace scope because the clean-up lambda captures nothing and runs at exit, after the
// locals of the function that registers it.
int other_file = -1;

// Opens A.EKL (one block) through BI and B.EKL through the engine with a
// dirty block 0, registers B's closing as the clean-up and reads past the
// end of A.
void io_error_with_dirty_cache(const Scratch& dir) {
    dir.write("A.EKL", std::string(512, 0));
    int a = BIopen("A.EKL", "EKL", "r+", 512);
    BGcreate("B.EKL", 5120);
    other_file = BGopen("B.EKL", "r+");
    BGcreat_m(other_file, "words");
    ERset_cleanup([] { BGclose(other_file); });
    std::array<unsigned char, 512> b{};
    // A.EKL holds only block 0, so reading block 5 fails and starts the exit while B's change is
    // still in the cache.
    BIread(b.data(), a, 5);
}

TEST_F(BlockFile, AnIoErrorEndsQuietlyInTheCleanUp) {
    // After the report of an I/O error, the exit clean-up's flush of the
    // other file meets a closed table and ends with code 401, saying nothing.
    EXPECT_EXIT(io_error_with_dirty_cache(dir_), ExitedWithCode(401 % 256),
                "^I/O error on: A.EKL\n$");
}

TEST_F(BlockFile, WritesOfAClosedFileReachTheDisk) {
    write("D.EKL", std::string(2048, 0));
    int f = BIopen("D.EKL", "EKL", "r+", 512);
    for (unsigned i = 0; i < 4; ++i) {
        auto b = filled(static_cast<unsigned char>('a' + i));
        // Blocks are written from last to first: 'a' goes to block 3 and 'd' to block 0, so the
        // file reads d, c, b, a. Placement must follow the block number, not the order of the
        // calls.
        BIwrite(b.data(), f, 3 - i);
    }
    BIclose(f);
    EXPECT_EQ(read("D.EKL"), std::string(512, 'd') + std::string(512, 'c') +
                                 std::string(512, 'b') + std::string(512, 'a'));
}

}  // namespace
}  // namespace lexdb_test
