// End-to-end runs: a built program in a scratch directory with arguments,
// standard input and input files; hands back what it printed, its status and
// the files it left behind.
#pragma once

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    std::string out;   // standard output
    std::string err;   // standard error
    int status = -1;   // exit status (0 to 255), or 128 + signal when killed
    std::map<std::string, std::string> files;  // every file left in the directory
};

struct RunOptions {
    std::string stdin_data;
    bool close_stdin = false;  // run with standard input at its end from the start
    std::map<std::string, std::string> files;  // written into the directory before the run
    std::string directory;     // run here instead of in a fresh scratch directory
    int timeout_seconds = 120; // killed after this long (the test then fails)
    // When above 0: SIGKILL the program this many microseconds after it
    // starts (for tests that interrupt a program at some moment).
    long kill_after_us = 0;
    // The signal that kill_after_us sends.
    int kill_signal = SIGKILL;
    // Run as on a file system that makes no unnamed files (O_TMPFILE): such
    // an open fails with EOPNOTSUPP.  Where that cannot be arranged (no
    // seccomp filter for this machine), the program ends at once with
    // status NO_FILTER_STATUS.
    bool no_unnamed_files = false;
    // Extra environment settings, "NAME=value".
    std::vector<std::string> env;
    // When 0 or above: run as this user id (and the group of the same
    // number), for behaviour that depends on who runs the program; the
    // directory must let that user in.
    int uid = -1;
};

// The user id of nobody, for runs as an ordinary user.
constexpr int NOBODY = 65534;

// The status of a run with no_unnamed_files where no filter could be set.
constexpr int NO_FILTER_STATUS = 124;

// Options for a run in an existing directory with the given standard input
// (empty: the input is at its end from the start).
RunOptions in_directory(const std::string& directory, const std::string& input = "");

// The path of a built program by its name (from the build's bin directory).
std::string program_path(const std::string& name);

// Runs program_path(name) with the arguments.
RunResult run_program(const std::string& name, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs any executable path with the arguments.
RunResult run_executable(const std::string& path, const std::vector<std::string>& args,
                         const RunOptions& options = {});

}  // namespace testing_support
