// Test helper: runs a program with its files limited to a number of bytes,
// as a disk that fills up would, and as `ulimit -f` in a shell does: the
// signal a write beyond the limit raises keeps its default action, so a
// program that does not ignore it itself dies of it without a word.
// Usage: quorel_fsize BYTES PROGRAM ARGS...
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: quorel_fsize BYTES PROGRAM ARGS...\n", stderr);
        return 2;
    }
    rlim_t bytes = std::strtoull(argv[1], nullptr, 10);
    struct rlimit limit {bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    std::signal(SIGXFSZ, SIG_DFL);
    execv(argv[2], argv + 2);
    return 127;
}
