// How changes reach an EKL file: as one whole new file put under the name
// (at BGclose and BGflush), held against other programs while open for
// change, never written when opened "r".
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include "common/report.hpp"

#include "lexdb/block_file.hpp"
#include "tests/lexdb/ekl_fixture.hpp"

namespace lexdb_test {
namespace {

using Replacement = Engine;
using ::testing::ExitedWithCode;

struct Tags {
    int file;
    unsigned block;
    bool operator==(const Tags&) const = default;
};

std::vector<Tags> cache_tags() {
    std::vector<Tags> out;
    for (const bg::Slot& s : bg::engine().cache) out.push_back({s.file, s.block});
    return out;
}

bool any_dirty() {
    for (const bg::Slot& s : bg::engine().cache)
        if (s.dirty) return true;
    return false;
}

std::string base(int i) { return "word" + std::to_string(i * 7919 % 1000); }
std::string gloss(int i) { return "gloss " + std::to_string(i); }

// The glosses of every base form 0..count-1 of mapping 1, as a file opened
// afresh under another name reads them.
void expect_pairs_in(const std::string& name, int count) {
    int m = BGopen(name, "r");
    for (int i = 0; i < count; ++i) {
        auto g = glosses(m, 1, base(i));
        EXPECT_NE(std::find(g.begin(), g.end(), gloss(i)), g.end()) << name << " " << i;
    }
    BGclose(m);
}

TEST_F(Replacement, FlushPutsEveryChangeInTheFileAndKeepsItOpenAndCached) {
    int m = make("LEX.EKL", 30);
    int mapping = BGcreat_m(m, "gloss");
    for (int i = 0; i < 400; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    std::string before = read("LEX.EKL");
    auto tags = cache_tags();
    ASSERT_TRUE(any_dirty());

    BGflush(m);
    EXPECT_EQ(cache_tags(), tags);  // the same blocks stay cached
    EXPECT_FALSE(any_dirty());
    std::string flushed = read("LEX.EKL");
    EXPECT_NE(flushed, before);
    EXPECT_EQ(flushed.size(), before.size());
    write("COPY.EKL", flushed);
    expect_pairs_in("COPY.EKL", 400);

    // The handle goes on; a second flush with nothing new writes nothing new.
    BGflush(m);
    EXPECT_EQ(read("LEX.EKL"), flushed);
    for (int i = 400; i < 600; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    BGflush(m);
    write("COPY2.EKL", read("LEX.EKL"));
    expect_pairs_in("COPY2.EKL", 600);
    BGclose(m);
    expect_pairs_in("LEX.EKL", 600);
    // Nothing but the files named here is left in the directory.
    EXPECT_EQ(dir_.files().size(), 3u);
}

TEST_F(Replacement, AbandonDropsEveryChangeSinceTheLastFlush) {
    int m = make("LEX.EKL", 30);
    int mapping = BGcreat_m(m, "gloss");
    for (int i = 0; i < 400; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    BGflush(m);
    const std::string flushed = read("LEX.EKL");
    // Enough more to evict changed blocks into the file's bytes, and some
    // changed in their slots.
    for (int i = 400; i < 700; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    BGdel_base(m, mapping, base(3));
    BGabandon(m);
    EXPECT_EQ(read("LEX.EKL"), flushed);
    EXPECT_EQ(dir_.files().size(), 1u);
    // The file is free again and reads as it was flushed.
    int again = BGopen("LEX.EKL", "r+");
    EXPECT_EQ(glosses(again, mapping, base(3)), std::vector<std::string>{gloss(3)});
    EXPECT_EQ(glosses(again, mapping, base(650)), std::vector<std::string>{"<null>"});
    BGadd_pair(again, mapping, "new", "one", 0, 0);
    BGclose(again);
    expect_pairs_in("LEX.EKL", 400);
}

// A program that refuses the change during which the file filled up: the
// full report ends the change (here by an exception of the report's form),
// the handle is abandoned, and the file is the one of the last flush.
TEST_F(Replacement, AbandonAfterAFullFileKeepsTheFileOfTheLastFlush) {
    struct Full {};
    ERset_form(ERform{ER_QUESTION, [](int severity, int, const char* message) {
                          if (severity > ER_QUESTION && std::strstr(message, "FULL!!")) throw Full{};
                      }, nullptr});
    int m = make("SMALL.EKL", 5);
    int mapping = BGcreat_m(m, "gloss");
    BGflush(m);
    std::string flushed = read("SMALL.EKL");
    int added = 0;
    bool full = false;
    try {
        for (; added < 2000; ++added) {
            BGadd_pair(m, mapping, base(added) + "-with-a-longer-spelling", gloss(added), 0, 0);
            BGflush(m);
            flushed = read("SMALL.EKL");
        }
    } catch (const Full&) {
        full = true;
    }
    ERset_form(ERform{});
    ASSERT_TRUE(full);
    BGabandon(m);
    EXPECT_EQ(read("SMALL.EKL"), flushed);
    int again = BGopen("SMALL.EKL", "r");
    for (int i = 0; i < added; ++i)
        EXPECT_EQ(glosses(again, mapping, base(i) + "-with-a-longer-spelling"), std::vector<std::string>{gloss(i)});
    EXPECT_EQ(glosses(again, mapping, base(added) + "-with-a-longer-spelling"), std::vector<std::string>{"<null>"});
    EXPECT_GT(added, 20);
    BGclose(again);
}

TEST_F(Replacement, FileOpenForChangeIsHeldAgainstOtherChangersOnly) {
    int m = make("LEX.EKL", 5);
    BGflush(m);
    BGcreat_m(m, "gloss");
    BGflush(m);  // the hold passes to the new file
    auto another_process_opens = [](const char* mode) {
        BIinit();
        BGinit();
        int other = BGopen("LEX.EKL", mode);
        std::fprintf(stderr, "mappings %d\n", BGmapcount(other));
        std::exit(0);
    };
    EXPECT_EXIT(another_process_opens("r+"), ExitedWithCode(409 % 256),
                "^File is in use by another program: LEX.EKL\n$");
    EXPECT_EXIT(another_process_opens("r"), ExitedWithCode(0), "^mappings 1\n$");
    BGclose(m);
    EXPECT_EXIT(another_process_opens("r+"), ExitedWithCode(0), "^mappings 1\n$");
}

TEST_F(Replacement, ReadOnlyFileIsRefusedForChangeAndNeverWrittenWhenRead) {
    BGcreate("RO.EKL", 5 * 1024);
    std::string f = read("RO.EKL");
    put16(f, 3 * 512 + 2, 600);  // block 3's string length is impossible: repaired on reading
    write("RO.EKL", f);
    ASSERT_EQ(chmod(dir_.file("RO.EKL").c_str(), 0444), 0);
    for (const char* mode : {"r+", "w+"})
        EXPECT_EXIT(BGopen("RO.EKL", mode), ExitedWithCode(407 % 256), "^File is read-only: RO.EKL\n$")
            << mode;

    // Read, the repaired block is kept for the run and the file left alone,
    // also when the repaired block is evicted and read again.
    testing::internal::CaptureStderr();
    int m = BGopen("RO.EKL", "r");
    bg::fetch(m, 3);
    int other = make("OTHER.EKL", 30);
    for (unsigned b = 0; b < 60; ++b) bg::fetch(other, b);  // every slot taken
    bg::fetch(m, 3);
    EXPECT_EQ(bg::string_bytes(bg::view()), 0);
    BGclose(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Data error in RO.EKL (EKL file) corrected.\n");
    EXPECT_EQ(read("RO.EKL"), f);
}

TEST_F(Replacement, MoreBlocksThanElevenBitsReachIsNotAnEklFile) {
    BGcreate("BIG.EKL", 1024 * 1024);
    std::string f = read("BIG.EKL");
    put16(f, 508, 1638);  // 1 + 1638 + 410 = 2049 blocks
    write("BIG.EKL", f);
    EXPECT_EXIT(BGopen("BIG.EKL", "r"), ExitedWithCode(305 % 256), "^Invalid EKL file: BIG.EKL\n$");
}

TEST_F(Replacement, FullDiskAtCloseLeavesTheOldFileAndNothingElse) {
    int m = make("LEX.EKL", 30);
    std::string old = read("LEX.EKL");
    int mapping = BGcreat_m(m, "gloss");
    for (int i = 0; i < 100; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    auto close_on_a_full_disk = [m] {
        struct rlimit limit {16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        BGclose(m);
        std::exit(0);
    };
    EXPECT_EXIT(close_on_a_full_disk(), ExitedWithCode(408 % 256),
                "^Insufficient disk space for LEX.EKL\n$");
    EXPECT_EQ(read("LEX.EKL"), old);
    EXPECT_EQ(dir_.files().size(), 1u);
}

TEST_F(Replacement, NewFileKeepsAnOldOnesPermissions) {
    BGcreate("LEX.EKL", 5 * 1024);
    ASSERT_EQ(chmod(dir_.file("LEX.EKL").c_str(), 0640), 0);
    int m = BGopen("LEX.EKL", "r+");
    BGcreat_m(m, "gloss");
    BGclose(m);
    struct stat st;
    ASSERT_EQ(stat(dir_.file("LEX.EKL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file this run creates lives in memory until it is marked whole: a flush
// or a close before shows nothing under the name, the close after puts it
// there, and from then on it is an ordinary file, held while open.
TEST_F(Replacement, ClaimedNewFileTakesItsNameOnlyWhenWhole) {
    ASSERT_TRUE(BGclaim("NEW.EKL"));
    EXPECT_TRUE(BGclaim("NEW.EKL"));  // this run's own claim
    BGcreate("NEW.EKL", 10 * 1024);
    int m = BGopen("NEW.EKL", "w+");
    int mapping = BGcreat_m(m, "gloss");
    for (int i = 0; i < 50; ++i) BGadd_pair(m, mapping, base(i), gloss(i), 0, 0);
    BGflush(m);
    EXPECT_FALSE(dir_.exists("NEW.EKL"));
    // Another process sets out to create it meanwhile: refused.
    EXPECT_EXIT(
        {
            BIinit();
            BGinit();
            BGclaim("NEW.EKL");
            std::exit(0);
        },
        ExitedWithCode(409 % 256), "^File is in use by another program: NEW.EKL\n$");
    BGcomplete(m);
    BGclose(m);
    EXPECT_TRUE(dir_.exists("NEW.EKL"));
    EXPECT_FALSE(BGclaim("NEW.EKL"));  // there now: changed as any file
    expect_pairs_in("NEW.EKL", 50);
    m = BGopen("NEW.EKL", "r+");
    BGadd_pair(m, mapping, "later", "added", 0, 0);
    BGclose(m);
    m = BGopen("NEW.EKL", "r");
    EXPECT_EQ(glosses(m, mapping, "later"), std::vector<std::string>{"added"});
    BGclose(m);
    EXPECT_EQ(dir_.files().size(), 1u);
}

// Not marked whole: whatever ends the run, nothing appears; and a name that
// something took before the new file could have it keeps what is there.
TEST_F(Replacement, NewFileNotWholeOrWhoseNameWasTakenLeavesTheNameAlone) {
    ASSERT_TRUE(BGclaim("DROP.EKL"));
    BGcreate("DROP.EKL", 5 * 1024);
    int m = BGopen("DROP.EKL", "w+");
    BGcreat_m(m, "gloss");
    BGclose(m);
    EXPECT_FALSE(dir_.exists("DROP.EKL"));

    auto create_while_another_does = [this] {
        BGclaim("RACE.EKL");
        BGcreate("RACE.EKL", 5 * 1024);
        int h = BGopen("RACE.EKL", "w+");
        BGcreat_m(h, "gloss");
        BGcomplete(h);
        write("RACE.EKL", "someone else's");
        BGclose(h);
        std::exit(0);
    };
    EXPECT_EXIT(create_while_another_does(), ExitedWithCode(403 % 256),
                "^Can't open \\(can't create\\) RACE.EKL: a file of that name appeared meanwhile\n$");
    EXPECT_EQ(read("RACE.EKL"), "someone else's");
}

}  // namespace
}  // namespace lexdb_test
