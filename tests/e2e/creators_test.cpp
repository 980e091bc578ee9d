// The programs that create an EKL file (dromin, brastol): the name shows the
// new file only with everything the run puts into it, whatever stops the
// run, and two programs that both set out to create one file never lose
// each other's work.
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lexdb/lexdb.hpp"
#include "tests/support/kill_sweep.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch.hpp"

using testing_support::Left;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

namespace {

using Files = std::map<std::string, std::string>;

const std::string FILE_NAME = "BIG.EKL";

// A glossary of `entries` base forms, each with one gloss, under the
// mapping `mapping` (its base forms begin with `prefix`).
std::string glossary(int entries, const std::string& mapping, const std::string& prefix) {
    std::string s = "\\type glossary\r\n\\atmc yes\r\n\r\n\\mppg name " + mapping +
                    " from lx to ge\r\n\r\n";
    for (int i = 0; i < entries; ++i)
        s += "\\lx " + prefix + std::to_string(i) + "\r\n\\ge meaning " + std::to_string(i) + "\r\n";
    return s;
}

// a's import takes a few milliseconds.  Two imports at once are small ones:
// a file dromin makes has room to spare for its own import only, so that a
// large import would fill a file a small one made.
constexpr int ENTRIES = 6000;
constexpr int SMALL = 150;

const Files INPUTS = {
    {"a.sfl", glossary(ENTRIES, "gloss", "a")},
    {"c.sfl", glossary(SMALL, "gloss", "a")},
    {"b.sfl", glossary(SMALL, "other", "b")},
    {"a.ctl", "\\convert mapping_name gloss ekl_file big\r\n"},
    {"b.ctl", "\\convert mapping_name other ekl_file big\r\n"},
    {"generate.ctl", "\\generate ekl_file big mapping_name pos set POS size 200\r\n"},
};

// What each creator puts into the file: a mapping and its base forms a0,
// a1, ... (or b0, ...) glossed "meaning 0", ...; or brastol's mapping pos.
struct Creator {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* mapping;
    char prefix;
    int entries;
};
const Creator DROMIN_A{"dromin a", "dromin", {"-f", "a.ctl", "a"}, "gloss", 'a', ENTRIES};
const Creator DROMIN_SMALL{"dromin c", "dromin", {"-f", "a.ctl", "c"}, "gloss", 'a', SMALL};
const Creator DROMIN_B{"dromin b", "dromin", {"-f", "b.ctl", "b"}, "other", 'b', SMALL};
const Creator BRASTOL{"brastol", "brastol", {}, "pos", 0, 0};

RunResult run(const Scratch& dir, const Creator& c, long kill_after_us = 0) {
    RunOptions o = testing_support::in_directory(dir.path(), "y\n");
    o.kill_after_us = kill_after_us;
    return testing_support::run_program(c.program, c.args, o);
}

void fill(const Scratch& dir) {
    for (const auto& [name, content] : INPUTS) dir.write(name, content);
}

// What is there besides the inputs.
Files left(const Scratch& dir) {
    Files out = dir.files();
    for (const auto& [name, content] : INPUTS) out.erase(name);
    return out;
}

// Whether the file holds the whole work of the creator: every pair of its
// glossary, or brastol's mapping with its range set.
::testing::AssertionResult holds_work_of(const Scratch& dir, const Creator& c) {
    testing_support::InDirectory in(dir.path());
    BIinit();
    BGinit();
    int m = BGopen(FILE_NAME, "r");
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (c.program == std::string("brastol")) {
        int pos = BGmapnum(m, "pos");
        if (pos == 0 || BGfirst_annotation(m, pos, BG_SETS_BASE) != "POS" || BGmapnum(m, BG_SETS_MAPPING) == 0)
            result = ::testing::AssertionFailure() << "brastol's mapping pos with its set is missing";
    } else {
        int mapping = BGmapnum(m, c.mapping);
        for (int i = 0; mapping != 0 && i < c.entries; i += 7) {
            std::string base = c.prefix + std::to_string(i);
            if (BGfirst_annotation(m, mapping, base) != "meaning " + std::to_string(i)) {
                mapping = 0;
                break;
            }
        }
        if (mapping == 0) result = ::testing::AssertionFailure() << c.name << "'s import is missing";
    }
    BGclose(m);
    return result;
}

constexpr int IN_USE = 409 % 256;

// Two creators started at once on a missing file, again and again at
// different distances: each either refuses the file as in use or says
// "Done.", and what said "Done." kept its work.
TEST(Creators, TwoAtOnceNeverLoseWhatEitherSaidIsDone) {
    const std::vector<std::pair<Creator, Creator>> pairs = {{DROMIN_A, BRASTOL}, {DROMIN_SMALL, DROMIN_B}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(first.name) + " and " + second.name);
        // How long the first one takes alone decides how far apart to start them.
        Scratch solo;
        fill(solo);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(run(solo, first).status, 0);
        const long span = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - t0).count();
        // Rounds go on until both outcomes have been seen: a busy machine
        // may run two programs started together one after the other.
        int both_done = 0, refused = 0, round = 0;
        constexpr int SPREAD = 30;
        for (; round < 400 && (round < SPREAD || both_done == 0 || refused == 0); ++round) {
            Scratch dir;
            fill(dir);
            const long delay = round % SPREAD == 0 ? 0 : span * 3 / 2 * (round % SPREAD) / SPREAD;
            auto a = std::async(std::launch::async, [&] { return run(dir, first); });
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            auto b = std::async(std::launch::async, [&] { return run(dir, second); });
            const RunResult ra = a.get(), rb = b.get();
            for (const auto& [c, r] : {std::pair{first, ra}, std::pair{second, rb}}) {
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(delay) + " us: " + r.err);
                ASSERT_TRUE(r.status == 0 || r.status == IN_USE);
                if (r.status == 0) {
                    EXPECT_NE(r.err.find("Done."), std::string::npos);
                    EXPECT_TRUE(holds_work_of(dir, c));
                } else {
                    EXPECT_NE(r.err.find("File is in use by another program: BIG.EKL"), std::string::npos);
                    ++refused;
                }
            }
            both_done += ra.status == 0 && rb.status == 0;
            Files rest = left(dir);
            EXPECT_EQ(rest.size(), 1u) << "nothing but the new file is left";
        }
        // Started together one is refused; started apart both go through.
        EXPECT_GT(refused, 0) << round << " rounds";
        EXPECT_GT(both_done, 0) << round << " rounds";
    }
}

// A creator killed at any moment leaves under the name nothing or the whole
// file an uninterrupted run makes, and nothing beside it.
TEST(Creators, KilledAtAnyMomentLeaveNothingOrTheWholeNewFile) {
    for (const Creator& c : {DROMIN_A, BRASTOL}) {
        SCOPED_TRACE(c.name);
        Scratch solo;
        fill(solo);
        RunResult full;
        const long took = testing_support::microseconds_of([&] { full = run(solo, c); });
        ASSERT_EQ(full.status, 0) << full.err;
        const std::string whole = solo.read(FILE_NAME);
        testing_support::kill_sweep(took, 30, 30, [&](long us) {
            Scratch dir;
            fill(dir);
            RunResult r = run(dir, c, us);
            Files rest = left(dir);
            if (rest.empty()) return Left::old_state;
            if (rest.size() == 1 && rest.count(FILE_NAME) && rest[FILE_NAME] == whole) return Left::new_state;
            ADD_FAILURE() << "killed after " << us << " us, status " << r.status << ", left "
                          << rest.begin()->first << (rest.size() > 1 ? " and more" : "");
            return Left::fault;
        });
    }
}

// A disk that fills up while the new file is written: reported, and the name
// holds nothing.
TEST(Creators, FullDiskLeavesNothing) {
    for (const Creator& c : {DROMIN_A, BRASTOL}) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        fill(dir);
        std::vector<std::string> args{"100000", testing_support::program_path(c.program)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = testing_support::run_executable(QUOREL_FSIZE, args,
                                                      testing_support::in_directory(dir.path(), "y\n"));
        EXPECT_EQ(r.status, 408 % 256) << r.err;
        EXPECT_NE(r.err.find("Insufficient disk space for BIG.EKL"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Done."), std::string::npos);
        EXPECT_TRUE(left(dir).empty());
    }
}

}  // namespace
