// --help and --version of every program: answered on standard output with
// status 0 before anything else happens, while every other option keeps its
// usage error and code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.hpp"

using testing_support::RunOptions;
using testing_support::run_program;

namespace {

struct Program {
    std::string name;
    std::string usage;     // the usage line as --help prints it first
    std::vector<std::string> flags;  // options the summary must name
    int usage_status;      // status of a wrong option (low 8 bits of its code)
};

const std::vector<Program> PROGRAMS = {
    {"ambrel", "Usage: ambrel  [ -l ]  [ -m ]  [ ekl-name ]", {"-l", "-m"}, 2402 & 0xFF},
    {"brastol", "Usage: brastol  [ -f control-file ]", {"-f control-file"}, 1},
    {"quorel", "Usage: quorel [ -k size ]  [ ekl-file ]", {"-k size"}, 2002 & 0xFF},
    {"dromin", "Usage: dromin [-f control-file] [-r | -s] [sfl-file]", {"-f control-file", "-r", "-s"}, 1},
    {"pontak", "Usage: pontak [-d] [-i] [-f ctrl-file] [sfl-file]", {"-d", "-i", "-f ctrl-file"}, 2101 & 0xFF},
};

// Files that would make each program do real work if it got that far: a
// control file that creates an EKL file, an SFL file to import.
RunOptions work_to_do() {
    RunOptions o;
    o.close_stdin = true;
    o.files["generate.ctl"] = "\\generate ekl_file made mapping_name gloss\n";
    o.files["convert.ctl"] = "\\convert mapping_name gloss ekl_file made\n";
    o.files["xxxxx.sfl"] = "\\type glossary\n\\atmc yes\n\n\\mppg name gloss from lx to ge \n\n\\lx a\n\\ge b\n";
    return o;
}

TEST(HelpAndVersion, HelpPrintsUsageAndOptionsAndTouchesNothing) {
    for (const Program& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        RunOptions o = work_to_do();
        // Also after another option: --help wins wherever it stands.
        for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-d", "--help"}}) {
            auto r = run_program(p.name, args, o);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");  // no banner, no prompt
            EXPECT_EQ(r.out.rfind(p.usage + "\n", 0), 0u) << r.out;
            for (const std::string& flag : p.flags) EXPECT_NE(r.out.find("  " + flag + " "), std::string::npos) << flag;
            EXPECT_NE(r.out.find("  --version "), std::string::npos);
            EXPECT_EQ(r.files, o.files);
        }
    }
}

TEST(HelpAndVersion, VersionPrintsNameAndVersion) {
    for (const Program& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        RunOptions o = work_to_do();
        auto r = run_program(p.name, {"--version"}, o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, p.name + " version 1.1\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.files, o.files);
    }
}

TEST(HelpAndVersion, OtherOptionsKeepTheirUsageError) {
    for (const Program& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        for (const char* wrong : {"-x", "--helpx", "--HELP", "-version"}) {
            SCOPED_TRACE(wrong);
            auto r = run_program(p.name, {wrong}, work_to_do());
            EXPECT_EQ(r.status, p.usage_status);
            EXPECT_NE(r.err.find(p.usage), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
