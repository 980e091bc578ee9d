/*
 * Lays out a directory with input files, forks, turns the child into the program, and polls it
 * until it ends, is killed at the asked moment or runs out of time. The three standard streams are
 * temporary files that parent and child share, so the parent rewinds them before the child reads
 * and again before it reads them itself. Arguments and environment are built before the fork, and
 * the child makes system calls only. The files in the directory are collected last, before a
 * scratch directory made for the run is removed.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstddef>

#include <chrono>
#include <cstring>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

#ifndef LEX_BIN_DIR
#define LEX_BIN_DIR "."
#endif

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// Parent and child share one file offset, so after the run it stands behind what the program
// wrote; without the rewind nothing would be read. A read error ends the loop as the end of the
// file does.
std::string slurp_fd(int fd) {
    std::string s;
    char buf[65536];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// The name is removed at once, so the file disappears with its last open descriptor, however the
// test ends. The caller closes the descriptor.
int temp_fd() {
    char name[] = "/tmp/lexrun-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

// In the child, before the program starts: every openat that asks for an
// unnamed file fails as on a file system without them.  False where the
// filter cannot be made.
bool forbid_unnamed_files() {
#if defined(__x86_64__)
    constexpr unsigned ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned ARCH = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // O_TMPFILE contains the O_DIRECTORY bit, and the filter's JSET matches when any one bit is
    // shared. With that bit left in, opening a plain directory would fail too.
    constexpr unsigned UNNAMED = O_TMPFILE & ~O_DIRECTORY;
    // The last two numbers of a jump say how many instructions to skip when the test holds and
    // when it does not. A call other than openat skips 3 and lands on the final ALLOW. The
    // architecture is compared first because system call numbers mean different calls on different
    // machines.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, UNNAMED, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process. Both settings
    // outlast execve, so they hold for the program as well.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
#endif
}

}  // namespace

RunOptions in_directory(const std::string& directory, const std::string& input) {
    RunOptions o;
    o.directory = directory;
    o.stdin_data = input;
    // Empty input skips the write in run_executable; descriptor 0 is still open there, on an empty
    // file.
    o.close_stdin = input.empty();
    return o;
}

std::string program_path(const std::string& name) { return std::string(LEX_BIN_DIR) + "/" + name; }

RunResult run_program(const std::string& name, const std::vector<std::string>& args,
                      const RunOptions& options) {
    return run_executable(program_path(name), args, options);
}

RunResult run_executable(const std::string& path, const std::vector<std::string>& args,
                         const RunOptions& options) {
    // Destroyed on return, after the files have been read into the result.
    std::unique_ptr<Scratch> scratch;
    std::string dir = options.directory;
    if (dir.empty()) {
        scratch = std::make_unique<Scratch>();
        dir = scratch->path();
    }
    for (const auto& [name, content] : options.files) {
        fs::path p = fs::path(dir) / name;
        // A name may hold subdirectories: "a/b.txt" needs "a" made first.
        fs::create_directories(p.parent_path());
        write_file(p.string(), content);
    }

    // Files rather than pipes: no deadlock however much the program prints.
    int in_fd = temp_fd(), out_fd = temp_fd(), err_fd = temp_fd();
    if (!options.close_stdin) {
        if (write(in_fd, options.stdin_data.data(), options.stdin_data.size()) !=
            static_cast<ssize_t>(options.stdin_data.size()))
            throw std::runtime_error("cannot write standard input");
    }
    // The child takes over this offset; left behind the written data, the program would find its
    // input already at the end.
    lseek(in_fd, 0, SEEK_SET);

    // Another user may not reach the build tree: the program runs from a
    // copy in a directory of its own that everyone can read.
    std::unique_ptr<Scratch> bin;
    std::string program = path;
    if (options.uid >= 0) {
        bin = std::make_unique<Scratch>();
        program = bin->file(fs::path(path).filename().string());
        fs::copy_file(path, program);
        // mkdtemp makes a directory that only its owner may enter.
        fs::permissions(bin->path(), fs::perms(0755));
        fs::permissions(program, fs::perms(0755));
    }
    // argv holds pointers into these strings, so the vector must not change once they are taken.
    // The same goes for env_store and envp.
    std::vector<std::string> argv_store{program};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The whole environment is built here: between fork and exec the child
    // may not allocate, since another thread of the test may hold the
    // allocator's lock at the fork (the sanitizers' allocator shows it).
    std::vector<std::string> env_store = options.env;
    env_store.push_back("LC_ALL=C");
    // Tells whether a setting made here replaces an inherited one. The "=" is part of the
    // comparison: for "LANG=x", n is 4 and five characters are compared, so "LANGUAGE=y" does not
    // count as the same name.
    auto overridden = [&](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        std::size_t n = eq ? static_cast<std::size_t>(eq - entry) : std::strlen(entry);
        for (const std::string& e : env_store)
            if (e.compare(0, n + 1, std::string(entry, n) + "=") == 0) return true;
        return false;
    };
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) envp.push_back(*e);
    envp.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Groups go first and the user last, since after setuid the process may no longer change
        // its groups. The chdir below then runs with the new user's rights.
        if (options.uid >= 0) {
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.uid)) != 0 ||
                setuid(static_cast<uid_t>(options.uid)) != 0)
                _exit(126);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (options.no_unnamed_files && !forbid_unnamed_files()) _exit(NO_FILTER_STATUS);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed; 127 is also the status for a directory that cannot be
        // entered.
        _exit(127);
    }

    RunResult result;
    int wstatus = 0;
    bool killed_on_purpose = false;
    // A program that ended by itself is reaped before any signal is considered. The asked-for
    // signal is sent once; if the program survives it, the time limit still applies. After a
    // timeout the blocking waitpid collects the killed child, whose status becomes 128 + 9 = 137.
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        auto elapsed = std::chrono::steady_clock::now() - start;
        long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        if (options.kill_after_us > 0 && !killed_on_purpose && us >= options.kill_after_us) {
            kill(pid, options.kill_signal);
            killed_on_purpose = true;
        } else if (us > options.timeout_seconds * 1000000L) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << path << " timed out";
            break;
        }
        // While a kill is pending the poll is short, so that the signal lands close to the asked
        // microsecond.
        std::this_thread::sleep_for(std::chrono::microseconds(
            options.kill_after_us > 0 && !killed_on_purpose ? 50 : 1000));
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);

    result.out = slurp_fd(out_fd);
    result.err = slurp_fd(err_fd);
    close(in_fd);
    close(out_fd);
    close(err_fd);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::error_code ec;  // a link that leads nowhere, or into a loop, is no file
        if (!e.is_regular_file(ec)) continue;
        // Another program may still work in the directory: a file it
        // removed meanwhile is not there to report.
        try {
            result.files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
        } catch (const std::runtime_error&) {
            // A file that is still there could not be read for another reason, and that error goes
            // on to the caller.
            if (fs::exists(e.path())) throw;
        }
    }
    return result;
}

}  // namespace testing_support
