// program_info: what it leaves alone and a standard output that cannot be
// written.
#include <cstdio>

#include <gtest/gtest.h>

#include "common/program_info.hpp"
#include "tests/support/child.hpp"

using testing_support::run_in_child;

namespace {

// Runs program_info in child processes against this one description, with call building the
// argument vector. "returned" in the output shows that the call came back; its absence shows that
// help or version ended the program.
const ProgramInfo INFO = {"demo", "2.5", "Usage: demo [ -x ]\n", "Does a demonstration.", {{"-x", "extra"}}};

// Lays the arguments out as main gets them: program name first and a null pointer last, which the
// count leaves out.
void call(std::vector<const char*> args) {
    args.insert(args.begin(), "demo");
    args.push_back(nullptr);
    program_info(int(args.size()) - 1, const_cast<char**>(args.data()), INFO);
}

TEST(ProgramInfo, ReturnsWithoutHelpOrVersion) {
    auto r = run_in_child([] {
        // None of these may count as help, not even "--helpful", which merely begins like it.
        call({"-x", "--", "-", "file", "--helpful"});
        std::printf("returned");
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "returned");
}

TEST(ProgramInfo, FirstOfHelpAndVersionDecides) {
    auto r = run_in_child([] { call({"file", "--version", "--help"}); std::printf("returned"); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "demo version 2.5\n");
    r = run_in_child([] { call({"--help", "--version"}); });
    EXPECT_EQ(r.out,
              "Usage: demo [ -x ]\nDoes a demonstration.\n\n"
              "  -x         extra\n"
              "  --help     show this help and end\n"
              "  --version  show the version and end\n\n"
              "The manual page demo(1) describes every prompt, file and exit status.\n");
}

TEST(ProgramInfo, UnwritableStandardOutputIsAFailure) {
    for (const char* option : {"--help", "--version"}) {
        auto r = run_in_child([option] {
            // Every write to /dev/full fails for lack of space. Status 99 keeps a failed
            // redirection apart from the expected 1.
            if (!std::freopen("/dev/full", "w", stdout)) std::_Exit(99);
            call({option});
        });
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "demo: can't write to standard output\n");
    }
}

}  // namespace
