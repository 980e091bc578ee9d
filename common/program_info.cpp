/*
 * Answers --help or --version and then ends the program; without either it returns and prints
 * nothing. Arguments are scanned in order and others are skipped, so the request is met wherever
 * it stands.
 */
#include "common/program_info.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/report.hpp"

namespace {

void print_help(const ProgramInfo& info) {
    std::string usage = info.usage;
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    std::printf("%s\n%s\n\n", usage.c_str(), info.purpose);

    std::vector<ProgramOption> options = info.options;
    options.push_back({"--help", "show this help and end"});
    options.push_back({"--version", "show the version and end"});
    int width = 0;
    // The longest flag sets the column, the two added ones included, so it is at least 9 wide
    // ("--version").
    for (const ProgramOption& o : options) width = std::max(width, int(std::strlen(o.flag)));
    for (const ProgramOption& o : options) std::printf("  %-*s  %s\n", width, o.flag, o.text);
    std::printf("\nThe manual page %s(1) describes every prompt, file and exit status.\n",
                info.name);
}

}  // namespace

void program_info(int argc, char** argv, const ProgramInfo& info) {
    for (int i = 1; i < argc; ++i) {
        bool help = std::strcmp(argv[i], "--help") == 0;
        if (!help && std::strcmp(argv[i], "--version") != 0) continue;
        if (help)
            print_help(info);
        else
            std::printf("%s version %s\n", info.name, info.version);
        // A help text that never reached its reader is not a success.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            ERfatal(ER_FATAL, 1, ERformat("%s: can't write to standard output", info.name));
        // ERexit flushes too but ignores the result, so the check above must come first for a
        // failed write to give a failing status.
        ERexit(0);
    }
}
