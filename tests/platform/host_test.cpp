// DOS names onto the host file system.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/host.hpp"
#include "tests/support/scratch.hpp"

using testing_support::InDirectory;
using testing_support::Scratch;

TEST(Host, NamesFoundWithoutRegardToCase) {
    Scratch dir;
    dir.write("Lex/Words.ekl", "data");
    InDirectory here(dir.path());
    EXPECT_EQ(platform::host_path("LEX\\WORDS.EKL"), "Lex/Words.ekl");
    EXPECT_EQ(platform::host_path("C:lex/words.EKL"), "Lex/Words.ekl");
    EXPECT_EQ(platform::host_path("lex\\NEW.EKL"), "Lex/NEW.EKL");  // new file keeps its spelling
    EXPECT_EQ(platform::host_path("nodir\\X"), "nodir/X");
    EXPECT_EQ(platform::host_path(dir.path() + "/LEX"), dir.path() + "/Lex");
    // Each component as the user spelled it, then as held, then in any
    // case; a missing one keeps the held spelling.
    dir.write("Lex/nk/a.ekl", "lower");
    dir.write("Lex/NK/A.EKL", "upper");
    platform::remember_spelling("C:LEX\\NK\\A.EKL", "c:lex\\nk\\a.ekl");
    EXPECT_EQ(platform::host_path("C:LEX\\NK\\A.EKL"), "Lex/nk/a.ekl");
    platform::remember_spelling("LEX\\NK\\NEW.EKL", "Lex\\nK\\new.ekl");
    EXPECT_EQ(platform::host_path("LEX\\NK\\NEW.EKL"), "Lex/NK/NEW.EKL");
    EXPECT_EQ(platform::host_path("LEX/NK/A.EKL"), "Lex/NK/A.EKL");  // another held name: as held
    platform::DirEntry e;
    ASSERT_TRUE(platform::find_entry("lex\\words.ekl", e));
    EXPECT_EQ(e.size, 4u);
    EXPECT_EQ(e.attributes, 0u);
    ASSERT_TRUE(platform::find_entry("LEX", e));
    EXPECT_EQ(e.attributes, platform::ATTR_DIRECTORY);
    EXPECT_FALSE(platform::find_entry("absent", e));
    EXPECT_EQ(platform::last_error(), platform::ERROR_FILE_NOT_FOUND);
}

TEST(Host, FileOperations) {
    Scratch dir;
    InDirectory here(dir.path());
    int h = platform::create_file("NEW.DAT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(platform::write_file(h, "abcdef", 6), 6);
    ASSERT_TRUE(platform::seek_file(h, 2));
    char buf[8] = {};
    EXPECT_EQ(platform::read_file(h, buf, 8), 4);  // a short read at the end
    EXPECT_STREQ(buf, "cdef");
    EXPECT_TRUE(platform::close_file(h));
    EXPECT_EQ(platform::open_file("missing", platform::Access::read), -1);
    EXPECT_EQ(platform::last_error(), platform::ERROR_FILE_NOT_FOUND);
    chmod(dir.file("NEW.DAT").c_str(), 0444);
    platform::DirEntry e;
    ASSERT_TRUE(platform::find_entry("new.dat", e));
    EXPECT_EQ(e.attributes, platform::ATTR_READONLY);
    EXPECT_TRUE(platform::rename_file("new.dat", "Other.dat"));
    EXPECT_TRUE(dir.exists("Other.dat"));
    EXPECT_TRUE(platform::delete_file("OTHER.DAT"));
    EXPECT_FALSE(dir.exists("Other.dat"));
    EXPECT_EQ(platform::open_file(".", platform::Access::read), -1);  // a directory is no file
    EXPECT_EQ(platform::last_reason(), "a directory");
}

// What is known of an open file comes from the file, whatever its name
// leads to by now; another handle on it reads the same file with a position
// of its own.
TEST(Host, AnOpenFileIsAskedNotItsName) {
    Scratch dir;
    InDirectory here(dir.path());
    dir.write("LEX.EKL", "first file");
    int h = platform::open_file("lex.ekl", platform::Access::read_write);
    ASSERT_GE(h, 0);
    dir.write("next", "the second, longer file");
    ASSERT_TRUE(platform::rename_file("next", "LEX.EKL"));
    platform::DirEntry e;
    ASSERT_TRUE(platform::entry_of(h, e));
    EXPECT_EQ(e.size, 10u);
    char buf[16] = {};
    EXPECT_EQ(platform::read_file(h, buf, 5), 5);
    int again = platform::reopen_file(h);
    ASSERT_GE(again, 0);
    EXPECT_EQ(platform::read_file(again, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "first file");
    EXPECT_FALSE(platform::names_file("LEX.EKL", again));
    EXPECT_TRUE(platform::close_file(again));
    EXPECT_TRUE(platform::close_file(h));
}

// Symbolic links that lead nowhere, or into a loop, and ones that work.
TEST(Host, BrokenLinksAreTold) {
    Scratch dir;
    InDirectory here(dir.path());
    dir.write("REAL.EKL", "x");
    ASSERT_EQ(symlink("REAL.EKL", "good.ekl"), 0);
    ASSERT_EQ(symlink("gone/NOWHERE.EKL", "dangling.ekl"), 0);
    ASSERT_EQ(symlink("loop.ekl", "loop.ekl"), 0);
    struct Case {
        const char* name;
        bool broken, loop;
    } cases[] = {{"GOOD.EKL", false, false}, {"REAL.EKL", false, false}, {"ABSENT.EKL", false, false},
                 {"DANGLING.EKL", true, false}, {"LOOP.EKL", true, true}, {"loop.ekl/X.EKL", true, true}};
    for (const Case& c : cases) {
        bool loop = !c.loop;
        EXPECT_EQ(platform::broken_link(c.name, &loop), c.broken) << c.name;
        EXPECT_EQ(loop, c.loop) << c.name;
    }
}

TEST(Host, DirectorySearch) {
    Scratch dir;
    for (const char* n : {"a.ekl", "B.EKL", "c.sfl", "noext"}) dir.write(n, "");
    InDirectory here(dir.path());
    auto search = [](const std::string& pattern) {
        std::set<std::string> found;
        platform::DirSearch s;
        platform::DirEntry e;
        for (bool ok = platform::find_first(pattern, s, e); ok; ok = platform::find_next(s, e))
            found.insert(e.name);
        return found;
    };
    EXPECT_EQ(search("*.EKL"), (std::set<std::string>{"a.ekl", "B.EKL"}));
    EXPECT_EQ(search(".\\?.sfl"), (std::set<std::string>{"c.sfl"}));
    EXPECT_EQ(search("*.*").size(), 4u);
    EXPECT_TRUE(search("x*").empty());
    EXPECT_TRUE(platform::wildcard_match("w*s.e?l", "WORDS.EKL"));
    EXPECT_FALSE(platform::wildcard_match("w*s.e?l", "WORDS.EK"));
}

// Pieces that do not fall on page boundaries, with whole pages of zeros
// among bytes that are not: the new file holds exactly their bytes, whatever
// pages the writer leaves to the reserved range.
TEST(Host, ReplacementHoldsEveryByteOfItsPieces) {
    Scratch dir;
    InDirectory here(dir.path());
    std::string a(10000, '\0'), b(3 * 4096 + 7, '\0'), c(5, 'z');
    a[0] = 'a';
    a[9999] = 'A';
    b[4096 + 100] = 'b';  // one page of b written, the ones around it zeros
    std::vector<platform::Piece> pieces{{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
    int fd = platform::replace_contents("OUT.DAT", -1, pieces, false);
    ASSERT_GE(fd, 0);
    platform::close_file(fd);
    EXPECT_EQ(dir.read("OUT.DAT"), a + b + c);
    std::string zeros(8192, '\0');
    fd = platform::replace_contents("OUT.DAT", -1, zeros.data(), zeros.size(), false);
    ASSERT_GE(fd, 0);
    platform::close_file(fd);
    EXPECT_EQ(dir.read("OUT.DAT"), zeros);
}

// A file-size limit below the new length is a full disk: the old contents
// stay under the name, and no other file is left.
TEST(Host, ReplacementBeyondTheSizeLimitLeavesTheOldFile) {
    Scratch dir;
    dir.write("OUT.DAT", "old");
    InDirectory here(dir.path());
    auto replace_over_the_limit = [] {
        struct rlimit limit {16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string zeros(64 * 1024, '\0');
        int fd = platform::replace_contents("OUT.DAT", -1, zeros.data(), zeros.size(), false);
        std::exit(fd < 0 && platform::last_error() == platform::ERROR_DISK_FULL ? 0 : 1);
    };
    EXPECT_EXIT(replace_over_the_limit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read("OUT.DAT"), "old");
    EXPECT_EQ(dir.files().size(), 1u);
}

// A file that is to be created takes its name only where nothing is there,
// and one claim on a name at a time: a second creator is refused until the
// first lets go, and nothing of a claim is left in the directory.
TEST(Host, NewFileTakesOnlyAFreeNameUnderOneClaim) {
    Scratch dir;
    InDirectory here(dir.path());
    int claim = -1;
    ASSERT_TRUE(platform::claim_name("NEW.DAT", claim));
    ASSERT_GE(claim, 0);
    int again = -1;
    EXPECT_FALSE(platform::claim_name("NEW.DAT", again));
    EXPECT_EQ(platform::last_error(), platform::ERROR_LOCKED);
    int other = -1;
    EXPECT_TRUE(platform::claim_name("OTHER.DAT", other));  // another name is free
    platform::release_claim(other);

    const std::string bytes = "new";
    std::vector<platform::Piece> pieces{{bytes.data(), bytes.size()}};
    int fd = platform::replace_contents("NEW.DAT", -1, pieces, true, true, {}, true);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::close_file(fd));
    EXPECT_EQ(dir.read("NEW.DAT"), "new");
    // Something there already: left as it is, for any kind of name.
    ASSERT_EQ(symlink("nowhere", dir.file("LINK.DAT").c_str()), 0);
    for (const char* name : {"NEW.DAT", "LINK.DAT"}) {
        EXPECT_TRUE(platform::name_taken(name));
        EXPECT_EQ(platform::replace_contents(name, -1, pieces, true, true, {}, true), -1) << name;
        EXPECT_EQ(platform::last_error(), platform::ERROR_FILE_EXISTS);
    }
    EXPECT_EQ(dir.read("NEW.DAT"), "new");
    EXPECT_FALSE(platform::name_taken("NONE.DAT"));
    platform::release_claim(claim);
    ASSERT_TRUE(platform::claim_name("NEW.DAT", again));
    platform::release_claim(again);
    EXPECT_EQ(dir.files().size(), 1u);
}
