/*
 * Runs a function in a forked child and returns its exit status and output, so that a test can
 * watch code that ends the process. One way connects the standard streams to temporary files, the
 * other to a pseudo-terminal on which a list of steps is typed. Both flush stdio before forking,
 * because text still buffered would otherwise be written by parent and child alike.
 */
#include "tests/support/child.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

// The name is removed at once; the open descriptor keeps the file alive, and it disappears when
// the last copy is closed.
int temp_fd() {
    char name[] = "/tmp/lexchild-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

// Rewinds first, as the child's writes moved the offset that both processes share. Closes the
// descriptor, so it can be used once only.
std::string slurp(int fd) {
    std::string s;
    char buf[8192];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_data) {
    int in = temp_fd(), out = temp_fd(), err = temp_fd();
    if (write(in, stdin_data.data(), stdin_data.size()) != static_cast<ssize_t>(stdin_data.size()))
        throw std::runtime_error("cannot write standard input");
    // The child reads from this shared offset, so it has to be back at the start.
    lseek(in, 0, SEEK_SET);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        alarm(60);  // a body that hangs fails instead of stopping the run
        body();
        std::fflush(nullptr);
        // Reached when the body returns, which therefore counts as status 0.
        _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(in);
    ChildResult r;
    // A child ended by a signal gives 128 plus its number: the alarm, SIGALRM (14), gives 142.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

ChildResult run_on_terminal(const std::function<void()>& body, const std::vector<TerminalStep>& steps) {
    std::fflush(nullptr);
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        alarm(60);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    std::string seen;
    // Where the next search starts, so that text matched for one step cannot satisfy a later one.
    std::size_t from = 0;
    // False once the child is gone (the terminal then reads as closed).
    auto read_until = [&](const std::string& text) {
        char buffer[256];
        for (;;) {
            // Empty text matches nothing and reads on until the terminal closes.
            if (!text.empty()) {
                std::size_t at = seen.find(text, from);
                if (at != std::string::npos) {
                    from = at + text.size();
                    return true;
                }
            }
            ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    };
    for (const auto& [wait_for, typed] : steps) {
        if (!read_until(wait_for)) break;
        if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
    }
    // Drains the remaining output before waiting, since a child blocked on a full terminal would
    // not exit.
    read_until("");
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(terminal);
    ChildResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // A terminal carries both output streams as one, so everything is returned here and out stays
    // empty.
    r.err = seen;
    return r;
}

}  // namespace testing_support
