// Fuzz scenarios that end the process through their reports run in a
// forked child, one per input.  The child tells the parent that it ended
// through a report (the exit clean-up) or by coming back; a child that
// ends any other way (a crash, a sanitizer finding) makes the parent abort,
// which libFuzzer records.  Standard input is empty, so that questions take
// their defaults, and the reports go nowhere.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/report.hpp"

namespace fuzz_support {

inline int& done_pipe() {
    static int fd = -1;
    return fd;
}

inline void tell_parent() {
    if (done_pipe() >= 0) {
        const char c = 'x';
        (void)!write(done_pipe(), &c, 1);
    }
}

// A directory of the process's own for the files of one input.
inline std::string work_directory(const char* name) {
    const std::string dir = std::string("/tmp/") + name + "_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_bytes(const std::string& path, const void* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Runs the scenario in the directory in a child and aborts when the child
// ends neither through a report nor by coming back.
template <typename Scenario>
void run_forked(const std::string& directory, Scenario scenario) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        close(fds[0]);
        done_pipe() = fds[1];
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(directory.c_str()) != 0) _exit(0);
        ERset_cleanup(tell_parent);
        scenario();
        tell_parent();
        _exit(0);
    }
    close(fds[1]);
    char c = 0;
    const bool told = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!told || !WIFEXITED(status)) std::abort();
}

}  // namespace fuzz_support
