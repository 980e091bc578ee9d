// Reports, assertions, the yes/no question and the memory blocks.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "common/memory.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "tests/support/child.hpp"

using testing_support::run_in_child;
using testing_support::run_on_terminal;

namespace {

int cleanup_runs = 0;
void counting_cleanup() {
    ++cleanup_runs;
    std::fprintf(stderr, "cleanup %d\n", cleanup_runs);
}

// A clean-up that raises a fatal report itself on its first step: the second
// pass must go on from the next step and not run the first again.
int stage = 0;
void staged_cleanup() {
    while (stage < 2) {
        ++stage;
        std::fprintf(stderr, "stage %d\n", stage);
        if (stage == 1) ERreport(ER_FATAL, 7, "inside cleanup");
    }
}

}  // namespace

TEST(Report, FatalSeveritiesPrintRunCleanupAndExitWithLowBits) {
    struct Case {
        int severity, code;
        const char* message;
        const char* err;
        int status;
    } cases[] = {
        {ER_FATAL, 1302, "Out of memory!", "Out of memory!\ncleanup 1\n", 22},
        {ER_FATAL_FILE, 410, "I/O error on: X", "I/O error on: X\ncleanup 1\n", 410 % 256},
        {ER_INTERNAL, 252, "BLnth 2", "Internal error: BLnth 2\ncleanup 1\n", 252},
        {ER_INTERNAL, 401, nullptr, "cleanup 1\n", 401 % 256},  // null message prints nothing
        {ER_FATAL, 3602, "", "\ncleanup 1\n", 3602 % 256},     // empty message: an empty line
    };
    for (const auto& c : cases) {
        auto r = run_in_child([&] {
            ERset_cleanup(counting_cleanup);
            ERreport(c.severity, c.code, c.message);
            std::fputs("went on\n", stderr);
        });
        EXPECT_EQ(r.err, c.err) << c.code;
        EXPECT_EQ(r.status, c.status) << c.code;
    }
}

TEST(Report, NoticesAndWarningsGoOn) {
    auto r = run_in_child([] {
        ERreport(ER_NOTICE, 1, "a notice");
        ERreport(ER_WARNING, 1, "a warning");
        ERreport(ER_NOTICE, 1301, nullptr);
        std::fputs("went on\n", stderr);
    });
    EXPECT_EQ(r.err, "a notice\na warning\nwent on\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Report, QuestionAsksExitNow) {
    struct Case {
        const char* answer;
        const char* err_tail;
        int status;
    } cases[] = {
        {"\n", "Exit now? [Y]\n", 3608 % 256},           // default yes
        {"", "Exit now? [Y]\n", 3608 % 256},             // end of input takes the default
        {"n\n", "Exit now? [Y]\nwent on\n", 0},
        // From a pipe an answer that is no answer ends the input: the default.
        {"x\nNo\n", "Exit now? [Y]\n", 3608 % 256},
        {"\x1b\nn\n", "Exit now? [Y]\n", 3608 % 256},  // escape is no answer
    };
    for (const auto& c : cases) {
        auto r = run_in_child([] {
            ERreport(ER_QUESTION, 3608, "You might run out of disk space (5 bytes remaining)");
            std::fputs("went on\n", stderr);
        }, c.answer);
        EXPECT_EQ(r.err, std::string("You might run out of disk space (5 bytes remaining)\n") + c.err_tail)
            << c.answer;
        EXPECT_EQ(r.status, c.status) << c.answer;
    }
}

TEST(Report, StagedCleanupRunsEachStepOnce) {
    auto r = run_in_child([] {
        ERset_cleanup(staged_cleanup);
        ERreport(ER_FATAL, 5, "first");
    });
    EXPECT_EQ(r.err, "first\nstage 1\ninside cleanup\nstage 2\n");
    EXPECT_EQ(r.status, 7);  // the report that finally ended it
}

TEST(Report, OwnFormDecidesThreshold) {
    auto r = run_in_child([] {
        ERform form;
        form.fatal_above = ER_FILE_ERROR;
        form.show = [](int, int, const char* m) { std::fprintf(stderr, "[%s]\n", m); };
        ERset_form(form);
        ERreport(ER_FILE_ERROR, 108, "goes on");
        ERreport(ER_INTERNAL, 9, "ends");
    });
    EXPECT_EQ(r.err, "[goes on]\n[ends]\n");
    EXPECT_EQ(r.status, 9);
}

TEST(Report, AssertionNamesRoutineRightAligned) {
    auto quiet = run_in_child([] { ERassert("open_mapping", 1); });
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
    auto r = run_in_child([] { ERassert("avail_sets", 0); });
    EXPECT_EQ(r.err, "Internal error: Assertion failed in         avail_sets\n");
    EXPECT_EQ(r.status, 2);
    auto longer = run_in_child([] { ERassert("a_rather_long_routine", 0); });
    EXPECT_EQ(longer.err, "Internal error: Assertion failed in a_rather_long_routine\n");
}

TEST(YesNo, AnswersAndDefault) {
    struct Case {
        const char* input;
        int default_yes;
        int result;
        const char* err;
    } cases[] = {
        {"y\n", 0, 1, "Go? [N]\n"},
        {"Yes please\n", 0, 1, "Go? [N]\n"},
        {"n\n", 1, 0, "Go? [Y]\n"},
        {"\n", 1, 1, "Go? [Y]\n"},
        {"\r\n", 0, 0, "Go? [N]\n"},           // a carriage return is dropped: empty line
        {"", 0, 0, "Go? [N]\n"},               // end of input: the default, no loop
        {"\x1a" "y\n", 1, 1, "Go? [Y]\n"},      // Ctrl-Z ends the input
        // From a pipe the first answer refused ends the input: the default,
        // and the answers after it are not read.
        {"maybe\nN\n", 1, 1, "Go? [Y]\n"},
        {"q\ny\n", 0, 0, "Go? [N]\n"},
    };
    for (const auto& c : cases) {
        auto r = run_in_child([&] { std::exit(PRyesno("Go?", c.default_yes) + 10); }, c.input);
        EXPECT_EQ(r.status, c.result + 10) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
}

// At a terminal the answer's echo ends the prompt's line: nothing is added
// (the pipes above get the line end instead).
TEST(YesNo, AnswerTypedAtATerminalEndsTheLineItself) {
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int yes = PRyesno("Go?", 0);
        std::fputs("<end>", stderr);
        std::fflush(stderr);
        _exit(yes);
    }
    std::string seen;
    auto read_until = [&](const char* text) {
        char buffer[256];
        while (seen.find(text) == std::string::npos) {
            ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    };
    read_until("[N]");  // typed once the question is there, as a user would
    ASSERT_EQ(write(terminal, "y\n", 2), 2);
    read_until("<end>");
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(seen, "Go? [N]y\r\n<end>");
}

// A default that would destroy data is taken only from a person: from a
// pipe an empty line, an unusable one or the end of the input is no answer.
TEST(YesNo, DefaultOnlyFromAPerson) {
    struct Case {
        const char* input;
        int result;
        const char* err;
    } cases[] = {
        {"y\n", 1, "Replace? [Y]\n"},
        {"n\n", 0, "Replace? [Y]\n"},
        {"\n", PR_NO_ANSWER, "Replace? [Y]\n"},
        {"", PR_NO_ANSWER, "Replace? [Y]\n"},
        {"maybe\ny\n", PR_NO_ANSWER, "Replace? [Y]\n"},
    };
    for (const auto& c : cases) {
        auto r = run_in_child([] { std::exit(PRyesno_answered("Replace?", 1) + 10); }, c.input);
        EXPECT_EQ(r.status, c.result + 10) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
    }
    // At the terminal an answer that is none asks again, and an empty line
    // is the person's own choice of the default.
    auto typed = run_on_terminal([] { std::exit(PRyesno_answered("Replace?", 1) + 10); },
                                 {{"[Y]", "maybe\n"}, {"[Y]", "\n"}});
    EXPECT_EQ(typed.status, 11) << typed.err;
    EXPECT_EQ(typed.err, "Replace? [Y]maybe\r\nReplace? [Y]\r\n");
    auto ended = run_on_terminal([] { std::exit(PRyesno_answered("Replace?", 1) + 10); },
                                 {{"[Y]", "\x04"}});  // Ctrl-D: the input ends
    EXPECT_EQ(ended.status, PR_NO_ANSWER + 10) << ended.err;
}

TEST(Memory, AllocationAndRelease) {
    void* a = MEalloc(1);
    void* b = MEalloc(3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    MEfree(a);
    MEfree(b);
    auto twice = run_in_child([] {
        void* p = MEalloc(10);
        MEfree(p);
        MEfree(p);
    });
    EXPECT_EQ(twice.err, "Internal error: MEfree\n");
    EXPECT_EQ(twice.status, 1305 % 256);
    auto exhausted = run_in_child([] { MEalloc(static_cast<std::size_t>(-1) / 2); });
    // A sanitizer's allocator may warn first; the report is the last line.
    EXPECT_TRUE(exhausted.err.ends_with("Out of memory!\n")) << exhausted.err;
    EXPECT_EQ(exhausted.status, 1302 % 256);
}
