// The programs that change an EKL file (brastol, dromin, pontak -i, quorel),
// side by side: each refuses a read-only file and one that another program
// holds, leaves the old file whole on a full disk, and killed at any moment
// leaves under the name exactly the old file or exactly the new one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::Left;
using testing_support::NOBODY;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

using Files = std::map<std::string, std::string>;

const std::string EXAMPLE = std::string(LEX_SOURCE_DIR) + "/examples/rotokas/";
const std::string LEXICON = "ROTOKAS.EKL";

// One more entry in the layout of the Rotokas sample, for dromin to add.
const std::string MORE_SFL =
    "\\type glossary\r\n\\atmc yes\r\n\r\n"
    "\\mppg name gloss from lx to ge \r\n\\mppg name pos from lx to ps set pos\r\n\r\n"
    "\\lx zzvoriva\r\n\\ge newly found\r\n\\ps N\r\n";

// The sample lexicon imported into ROTOKAS.EKL, with what each changer reads.
const Files& start_files() {
    static const Files files = [] {
        Scratch dir;
        dir.write("rotokas.sfl", read_file(EXAMPLE + "rotokas.sfl"));
        dir.write("convert.ctl", read_file(EXAMPLE + "convert.ctl"));
        RunOptions o = testing_support::in_directory(dir.path());
        RunResult r = testing_support::run_program("dromin", {"rotokas"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        // Pairs added since the import, not yet carried in an SFL file: the
        // ones pontak -i exports and marks.
        {
            testing_support::InDirectory in(dir.path());
            BIinit();
            BGinit();
            int m = BGopen(LEXICON, "r+");
            int gloss = BGmapnum(m, "gloss");
            for (int i = 0; i < 300; ++i)
                BGadd_pair(m, gloss, "kavu" + std::to_string(i), "added " + std::to_string(i), 0, 0);
            BGclose(m);
        }
        Files out = dir.files();
        out.erase("rotokas.sfl");
        out["more.sfl"] = MORE_SFL;
        out["generate.ctl"] = "\\generate ekl_file rotokas mapping_name english\r\n";
        return out;
    }();
    return files;
}

struct Changer {
    const char* program;
    std::vector<std::string> args;
};
const std::vector<Changer> CHANGERS = {
    {"brastol", {}},
    {"dromin", {"more"}},
    {"pontak", {"-i", "out"}},
    {"quorel", {"rotokas"}},
};

void fill(const Scratch& dir, const Files& files = start_files()) {
    for (const auto& [name, content] : files) dir.write(name, content);
}

RunResult run(const Scratch& dir, const Changer& c, RunOptions o) {
    o.directory = dir.path();
    o.close_stdin = true;
    return testing_support::run_program(c.program, c.args, o);
}

// Runs the changer under a limit on the size of the files it writes, as a
// disk that fills up would.
RunResult run_limited(const Scratch& dir, const Changer& c, std::size_t bytes,
                      const std::string& input = "") {
    std::vector<std::string> args{std::to_string(bytes), testing_support::program_path(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions o = testing_support::in_directory(dir.path(), input);
    o.close_stdin = input.empty();
    return testing_support::run_executable(QUOREL_FSIZE, args, o);
}

TEST(Changers, EachChangesTheSampleLexicon) {
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        Scratch dir;
        fill(dir);
        RunResult r = run(dir, c, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.files[LEXICON] != start_files().at(LEXICON));
    }
}

// A lexicon kept elsewhere and reached through a symbolic link: the change
// goes into the file the link names, and the link stays a link.
TEST(Changers, LinkedFileIsChangedWhereItLies) {
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        Scratch dir;
        fill(dir);
        dir.write("shared/" + LEXICON, start_files().at(LEXICON));
        ASSERT_EQ(unlink(dir.file(LEXICON).c_str()), 0);
        ASSERT_EQ(symlink(("shared/" + LEXICON).c_str(), dir.file(LEXICON).c_str()), 0);
        RunResult r = run(dir, c, {});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat(dir.file(LEXICON).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        EXPECT_NE(dir.read("shared/" + LEXICON), start_files().at(LEXICON))
            << "the linked file did not get the change";
    }
}

// A second name of the file (a hard link) cannot follow a replacement: the
// user is told, the change is made under the name given, and the other name
// keeps the old contents whole.
TEST(Changers, HardLinkedFileIsChangedWithAWarning) {
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        Scratch dir;
        fill(dir);
        ASSERT_EQ(link(dir.file(LEXICON).c_str(), dir.file("other.ekl").c_str()), 0);
        RunResult r = run(dir, c, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("ROTOKAS.EKL has 1 other hard link; they will keep the old contents"),
                  std::string::npos) << r.err;
        EXPECT_TRUE(r.files[LEXICON] != start_files().at(LEXICON));
        EXPECT_TRUE(r.files["other.ekl"] == start_files().at(LEXICON));
    }
}

// A symbolic link that leads to no file, or into a loop, named as the EKL
// file: nothing is made in the link's place (nor where it leads), and the
// user is told what the name is.  quorel, which only rebuilds a file that is
// there, asks for another name.
TEST(Changers, BrokenLinkIsRefusedAndKept) {
    struct Case {
        const char* what;
        const char* target;
        const char* message;
    } cases[] = {
        {"dangling", "gone/NOWHERE.EKL", "Can't use ROTOKAS.EKL: it is a symbolic link to a file that does not exist\n"},
        {"loop", LEXICON.c_str(), "Can't use ROTOKAS.EKL: it is a loop of symbolic links\n"},
    };
    for (const Case& k : cases) {
        for (const Changer& c : CHANGERS) {
            SCOPED_TRACE(std::string(c.program) + ", " + k.what);
            Scratch dir;
            fill(dir);
            ASSERT_EQ(unlink(dir.file(LEXICON).c_str()), 0);
            ASSERT_EQ(symlink(k.target, dir.file(LEXICON).c_str()), 0);
            RunResult r = run(dir, c, {});
            EXPECT_NE(r.status, 0) << r.err;
            if (std::string(c.program) != "quorel") {
                EXPECT_EQ(r.status, 3609 % 256) << r.err;
                EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
            }
            EXPECT_EQ(r.err.find("Done."), std::string::npos) << r.err;
            char target[256] = {};
            ASSERT_GT(readlink(dir.file(LEXICON).c_str(), target, sizeof target - 1), 0) << "the link is gone";
            EXPECT_STREQ(target, k.target);
            EXPECT_FALSE(r.files.count(LEXICON)) << "a file in the link's place";
            EXPECT_FALSE(dir.exists("gone")) << "a file where the link leads";
        }
    }
}

// A directory the user may not write in: the file itself is writable, but
// its replacement cannot be made beside it.  The program says so before it
// does any work, and names the directory's file.
TEST(Changers, UnwritableDirectoryIsRefusedBeforeAnyWork) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        Scratch dir;
        fill(dir);
        ASSERT_EQ(chown(dir.file(LEXICON).c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        RunOptions o;
        o.uid = NOBODY;
        RunResult r = run(dir, c, o);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("Can't create a file in the directory of ROTOKAS.EKL"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find('+'), std::string::npos) << "work was done first: " << r.err;
        EXPECT_TRUE(r.files == start_files());
    }
}

// A sticky directory (as /tmp is) lets only a file's owner replace it: an
// ordinary user's change of root's writable file is refused before any work
// with the reason, and nothing is left (no backup, no second name); the
// user's own file there is changed as anywhere.
TEST(Changers, OtherUsersFileInAStickyDirectoryIsRefusedBeforeAnyWork) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the programs as another user";
    for (bool own : {false, true}) {
        for (const Changer& c : CHANGERS) {
            SCOPED_TRACE(std::string(c.program) + (own ? ", own file" : ", root's file"));
            Scratch dir;
            fill(dir);
            ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
            ASSERT_EQ(chmod(dir.file(LEXICON).c_str(), 0666), 0);
            if (own) { ASSERT_EQ(chown(dir.file(LEXICON).c_str(), NOBODY, NOBODY), 0); }
            RunOptions o;
            o.uid = NOBODY;
            RunResult r = run(dir, c, o);
            if (own) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(r.files[LEXICON] != start_files().at(LEXICON));
                continue;
            }
            EXPECT_EQ(r.status, 414 % 256) << r.err;
            EXPECT_NE(r.err.find("Can't change ROTOKAS.EKL: it belongs to another user, and its directory "
                                 "is sticky (only a file's owner may replace it there)\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find('+'), std::string::npos) << "work was done first: " << r.err;
            EXPECT_TRUE(r.files == start_files());
            struct stat st {};
            ASSERT_EQ(stat(dir.file(LEXICON).c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u) << "a second name of the file is left";
        }
    }
}

// A file system mounted read-only: each changer says so when it opens the
// file (the report and status of a file that cannot be opened, with the
// reason), and a reader still reads.
TEST(Changers, ReadOnlyFileSystemIsNamedAsTheReason) {
    Scratch dir;
    const std::string mounted = dir.file("ro");
    testing_support::SmallFileSystem fs(mounted, "4m");
    if (!fs.mounted()) GTEST_SKIP() << "this case needs a read-only mount: " << fs.reason();
    for (const auto& [name, content] : start_files()) testing_support::write_file(mounted + "/" + name, content);
    ASSERT_TRUE(fs.make_read_only()) << std::strerror(errno);
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        RunOptions o;
        o.directory = mounted;
        o.close_stdin = true;
        RunResult r = testing_support::run_program(c.program, c.args, o);
        EXPECT_EQ(r.status, 406 % 256) << r.err;
        EXPECT_NE(r.err.find("Can't open ROTOKAS.EKL (read-only file system)\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.files == start_files());
    }
    RunResult listed = testing_support::run_program("ambrel", {"rotokas"}, testing_support::in_directory(mounted));
    EXPECT_EQ(listed.status, 0) << listed.err;
}

// Read-only means no write bits, whoever runs the program: root too.
TEST(Changers, ReadOnlyFileIsRefusedAsRootAndAsAnOrdinaryUser) {
    for (const Changer& c : CHANGERS) {
        for (int uid : {-1, NOBODY}) {
            if (uid >= 0 && geteuid() != 0) continue;  // only root may become another user
            SCOPED_TRACE(std::string(c.program) + " as " + std::to_string(uid));
            Scratch dir;
            fill(dir);
            ASSERT_EQ(chmod(dir.file(LEXICON).c_str(), 0444), 0);
            ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
            RunOptions o;
            o.uid = uid;
            RunResult r = run(dir, c, o);
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("File is read-only: ROTOKAS.EKL\n"), std::string::npos) << r.err;
            EXPECT_TRUE(r.files == start_files());
        }
    }
}

// While one program changes the file, another is refused at once; readers
// go on reading.
TEST(Changers, FileHeldByAnotherProgramIsRefusedAtOnce) {
    Scratch dir;
    fill(dir);
    int held = platform::open_held(dir.file(LEXICON));
    ASSERT_GE(held, 0);
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        auto start = std::chrono::steady_clock::now();
        RunResult r = run(dir, c, {});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.status, 409 % 256) << r.err;
        EXPECT_NE(r.err.find("File is in use by another program: ROTOKAS.EKL\n"), std::string::npos)
            << r.err;
        EXPECT_TRUE(r.files == start_files());
    }
    RunResult listed = run(dir, {"ambrel", {"rotokas"}}, {});
    EXPECT_EQ(listed.status, 0) << listed.err;
    platform::close_file(held);
}

// A disk that fills up stops the program with a report naming the file it
// could not write, and the old file stays whole.
TEST(Changers, FullDiskLeavesTheOldFile) {
    const std::size_t limit = start_files().at(LEXICON).size() - 512;
    for (const Changer& c : CHANGERS) {
        SCOPED_TRACE(c.program);
        Scratch dir;
        fill(dir);
        RunResult r = run_limited(dir, c, limit);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("Insufficient disk space for ROTOKAS."), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Done."), std::string::npos) << r.err;
        EXPECT_TRUE(r.files[LEXICON] == start_files().at(LEXICON));
        // Nothing is left that a later run could take for something: quorel's
        // backup, made before the new file, is the old file itself.
        for (const auto& [name, content] : r.files)
            EXPECT_TRUE(start_files().count(name) || name == "OUT.SFL" ||
                        (name == "ROTOKAS.BAK" && content == start_files().at(LEXICON)))
                << name;
    }
}

// An export that cannot be finished keeps the user's previous SFL file and
// says which file did not fit.
TEST(Changers, ExportStoppedByAFullDiskKeepsThePreviousSflFile) {
    Scratch dir;
    fill(dir);
    const std::string previous = "\\lx precious\r\n\\ge keep me\r\n";
    dir.write("OUT.SFL", previous);
    RunResult r = run_limited(dir, {"pontak", {"out"}}, 20000, "y\n");
    EXPECT_EQ(r.status, 1803 & 0xFF) << r.err;
    EXPECT_NE(r.err.find("Insufficient disk space for OUT.SFL\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Done."), std::string::npos) << r.err;
    EXPECT_EQ(r.files["OUT.SFL"], previous);
    for (const auto& [name, content] : r.files)
        EXPECT_TRUE(start_files().count(name) || name == "OUT.SFL") << name << " left behind";
}

// pontak -i marks the pairs it exported only once the SFL file holding them
// is complete: on an output that fails, every pair stays new.
TEST(Changers, IncrementalExportToAFailingOutputMarksNothing) {
    Scratch dir;
    fill(dir);
    ASSERT_EQ(symlink("/dev/full", dir.file("FULL.SFL").c_str()), 0);
    RunResult r = run(dir, {"pontak", {"-i", "full"}}, {});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find("Done."), std::string::npos) << r.err;
    EXPECT_TRUE(dir.read(LEXICON) == start_files().at(LEXICON));
}

// Killed at moments spread over the whole run: the file under the name is
// always exactly the old one or exactly the one an uninterrupted run makes;
// for pontak -i, a file with its pairs marked means that the SFL file that
// carries them is complete.
void kill_loop(const Changer& c) {
    Scratch ref;
    fill(ref);
    RunResult whole;
    const long took = testing_support::microseconds_of([&] { whole = run(ref, c, {}); });
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string& old = start_files().at(LEXICON);
    const std::string& changed = whole.files[LEXICON];
    testing_support::kill_sweep(took, 40, 0, [&](long us) {
        Scratch dir;
        fill(dir);
        RunOptions o;
        o.kill_after_us = us;
        RunResult r = run(dir, c, o);
        if (!r.files.count(LEXICON)) {
            ADD_FAILURE() << "nothing under the name";
            return Left::fault;
        }
        if (r.files[LEXICON] == old) return Left::old_state;
        if (r.files[LEXICON] != changed) {
            ADD_FAILURE() << "neither the old file nor the new one";
            return Left::fault;
        }
        if (whole.files.count("OUT.SFL")) {
            EXPECT_TRUE(r.files["OUT.SFL"] == whole.files["OUT.SFL"]) << "pairs marked, SFL file incomplete";
        }
        return Left::new_state;
    });
}

// Interrupted by a signal a program can catch (hangup, Ctrl-C, a plain
// kill) at moments spread over the run, on a file system that makes no
// unnamed files, where the new file has a hidden spare name beside the old
// one while it is written: the program ends by the signal and leaves no
// spare name, and the file is the old one or the new one.
TEST(ChangersInterrupted, LeaveNoSpareName) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    // quorel with its size given: the whole run is the one process signalled.
    std::vector<Changer> changers = CHANGERS;
    changers.back().args = {"-k", "100", "rotokas"};
    for (const Changer& c : changers) {
        SCOPED_TRACE(c.program);
        RunOptions plain;
        plain.no_unnamed_files = true;
        Scratch ref;
        fill(ref);
        auto start = std::chrono::steady_clock::now();
        RunResult whole = run(ref, c, plain);
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start).count());
        if (whole.status == testing_support::NO_FILTER_STATUS) GTEST_SKIP() << "no seccomp filter here";
        ASSERT_EQ(whole.status, 0) << whole.err;
        constexpr int MOMENTS = 36;
        int ended_by_signal = 0;
        for (int i = 0; i < MOMENTS; ++i) {
            RunOptions o = plain;
            o.kill_after_us = 1 + took * (i + 4) / MOMENTS;  // the last third of the run, and past it
            o.kill_signal = signals[i % 3];
            SCOPED_TRACE("signal " + std::to_string(o.kill_signal) + " after " + std::to_string(o.kill_after_us) + " us");
            Scratch dir;
            fill(dir);
            RunResult r = run(dir, c, o);
            if (r.status == 128 + o.kill_signal) ++ended_by_signal;
            else EXPECT_EQ(r.status, 0) << r.err;
            for (const auto& [name, content] : r.files)
                EXPECT_FALSE(name[0] == '.' && name.find('~') != std::string::npos) << name << " left behind";
            EXPECT_TRUE(r.files[LEXICON] == start_files().at(LEXICON) || r.files[LEXICON] == whole.files[LEXICON])
                << "neither the old file nor the new one";
        }
        EXPECT_GT(ended_by_signal, 0);
    }
}

TEST(ChangersKilled, IncrementalExport) { kill_loop({"pontak", {"-i", "out"}}); }
TEST(ChangersKilled, Generator) { kill_loop({"brastol", {}}); }

// Two imports into one file at the same time: one of them may be refused,
// but none is lost, and a refused one run again adds its part.
TEST(Changers, TwoImportsAtOnceLoseNothing) {
    Files files = start_files();
    files["other.sfl"] = std::string(MORE_SFL).replace(MORE_SFL.find("zzvoriva"), 8, "zzkaupa");
    // What the two imports give one after the other, in either order.
    Scratch ref;
    fill(ref, files);
    ASSERT_EQ(run(ref, {"dromin", {"more"}}, {}).status, 0);
    ASSERT_EQ(run(ref, {"dromin", {"other"}}, {}).status, 0);
    const std::string both = ref.read(LEXICON);
    Scratch ref2;
    fill(ref2, files);
    ASSERT_EQ(run(ref2, {"dromin", {"other"}}, {}).status, 0);
    ASSERT_EQ(run(ref2, {"dromin", {"more"}}, {}).status, 0);
    const std::string both_other_way = ref2.read(LEXICON);

    int refused = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Scratch dir;
        fill(dir, files);
        RunResult a, b;
        std::thread first([&] { a = run(dir, {"dromin", {"more"}}, {}); });
        std::thread second([&] { b = run(dir, {"dromin", {"other"}}, {}); });
        first.join();
        second.join();
        for (auto* r : {&a, &b}) {
            if (r->status == 0) continue;
            ++refused;
            EXPECT_EQ(r->status, 409 % 256) << r->err;
            EXPECT_NE(r->err.find("File is in use by another program: ROTOKAS.EKL"), std::string::npos);
            EXPECT_EQ(r->err.find("Done."), std::string::npos);
            RunResult again = run(dir, {"dromin", {r == &a ? "more" : "other"}}, {});
            EXPECT_EQ(again.status, 0) << again.err;
        }
        std::string now = dir.read(LEXICON);
        EXPECT_TRUE(now == both || now == both_other_way);
    }
    RecordProperty("refused", refused);
}

// A journal that an earlier version left beside the file is never put back.
TEST(Changers, LeftoverJournalIsNotApplied) {
    Scratch dir;
    fill(dir);
    const std::string stale(5120, 'J');
    dir.write("ROTOKAS.EKL.JNL", stale);
    Scratch ref;
    fill(ref);
    ASSERT_EQ(run(ref, {"dromin", {"more"}}, {}).status, 0);
    RunResult r = run(dir, {"dromin", {"more"}}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.files[LEXICON] == ref.read(LEXICON));
    EXPECT_TRUE(r.files["ROTOKAS.EKL.JNL"] == stale);
}

}  // namespace

namespace {

// A new file in a directory that is not there: the file the user named is
// what the report is about.
TEST(Changers, NewFileInAMissingDirectoryCannotBeCreated) {
    Scratch dir;
    dir.write("more.sfl", MORE_SFL);
    dir.write("convert.ctl", "\\convert mapping_name gloss ekl_file nodir/words\r\n");
    RunResult r = run(dir, {"dromin", {"more"}}, {});
    EXPECT_EQ(r.status, 403 % 256);
    EXPECT_NE(r.err.find("Can't open (can't create) NODIR/WORDS.EKL\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.files.size(), 2u);
}

}  // namespace
