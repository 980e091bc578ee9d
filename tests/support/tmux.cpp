/*
 * Drives a program through the tmux command line: each call starts a tmux client that talks to the
 * session's own server. The constructor starts a shell that runs the program, writes its exit
 * status to a file and then sleeps, so the screen can still be read afterwards. The waits capture
 * the screen or read that file again and again until a condition holds or the time is up.
 */
#include "tests/support/tmux.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The command's exit status is dropped; when popen fails the result is empty.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

// The condition is tested before the clock, so it is tried at least once even with a time of 0.
template <typename F>
bool poll_until(double seconds, F ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        pause_briefly();
    }
}

}  // namespace

// Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped with it: for "éa" and c =
// 1 the two bytes of é are passed and "a" is left. Characters are counted, not terminal cells. A
// row that is too short gives an empty string.
std::string columns_from(const std::string& row, int c) {
    std::size_t pos = 0;
    for (int i = 0; i < c && pos < row.size(); ++i) {
        ++pos;
        while (pos < row.size() && (static_cast<unsigned char>(row[pos]) & 0xC0) == 0x80) ++pos;
    }
    return row.substr(pos);
}

TmuxSession::TmuxSession(const std::string& command, const std::string& directory, int columns, int rows,
                         const std::string& locale) {
    // The process id keeps test processes apart, the serial number the sessions within one
    // process.
    static std::atomic<int> serial{0};
    socket_ = "lextest-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    status_file_ = directory + "/.exit-status";
    // A status left by an earlier session in the same directory would end wait_exit at once.
    std::filesystem::remove(status_file_);
    std::string script = "echo 'shell screen'; env LANG=" + locale + " LC_ALL=" + locale + " " + command +
                         "; echo $? > " + quote(status_file_) + "; exec sleep 600";
    // The script is quoted twice because two shells unpack it: the one popen starts and the one
    // tmux starts for the pane. The empty configuration keeps the user's own tmux settings out.
    tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " -c " + quote(directory) + " " + quote("sh -c " + quote(script)));
}

TmuxSession::~TmuxSession() {
    // The server leaves its socket behind; one per session would pile up in
    // the user's tmux directory run after run.
    const std::string socket_path = tmux("display-message -p '#{socket_path}'");
    // The socket's path had to be asked for first, while the server could still answer.
    tmux("kill-server");
    if (!socket_path.empty()) std::filesystem::remove(socket_path.substr(0, socket_path.find('\n')));
}

std::string TmuxSession::tmux(const std::string& args) {
    return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::keys(const std::vector<std::string>& names) {
    for (const auto& k : names) {
        tmux("send-keys " + quote(k));
        pause_briefly();
        // A lone Esc is told from the start of a key's sequence by a pause.
        if (k == "Escape") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TmuxSession::resize(int columns, int rows) {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    pause_briefly();
}

void TmuxSession::type(const std::string& text) {
    // With -l tmux takes the text literally; "Enter" is typed as five letters instead of pressing
    // the key.
    tmux("send-keys -l " + quote(text));
    pause_briefly();
}

std::vector<std::string> TmuxSession::screen() {
    std::vector<std::string> rows;
    std::istringstream in(tmux("capture-pane -p"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string TmuxSession::row(int r) {
    auto s = screen();
    // A row outside the captured screen reads as empty, so the waits may ask for it before it is
    // drawn.
    return r >= 0 && r < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(r)] : "";
}

bool TmuxSession::wait_for(const std::string& text, double seconds) {
    return poll_until(seconds, [&] {
        for (const auto& line : screen())
            if (line.find(text) != std::string::npos) return true;
        return false;
    });
}

bool TmuxSession::wait_at(int r, int c, const std::string& text, double seconds) {
    // Only the bytes of the text are compared, so the row may go on after it.
    return poll_until(seconds, [&] { return columns_from(row(r), c).compare(0, text.size(), text) == 0; });
}

bool TmuxSession::wait_row(int r, const std::string& text, double seconds) {
    return poll_until(seconds, [&] { return row(r) == text; });
}

bool TmuxSession::wait_gone(const std::string& text, double seconds) {
    return poll_until(seconds, [&] {
        for (const auto& line : screen())
            if (line.find(text) != std::string::npos) return false;
        return true;
    });
}

// The shell creates the file before echo writes to it. A missing or still empty file fails the
// read and leaves status at -1, and the poll goes on.
int TmuxSession::wait_exit(double seconds) {
    int status = -1;
    poll_until(seconds, [&] {
        std::ifstream in(status_file_);
        return static_cast<bool>(in >> status);
    });
    return status;
}

// Looks through /proc for a process whose parent is the pane's shell. Once the program has ended,
// that shell has become sleep under the same process id and has no child, so the result is 0.
int TmuxSession::program_pid() {
    std::string shell = tmux("display-message -p '#{pane_pid}'");
    int parent = std::atoi(shell.c_str());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // The name in parentheses may itself hold blanks or parentheses, hence the search for the
        // last one. From "77 (a) b) S 42" this leaves "S 42", and atoi below takes 77 from the
        // start of the line.
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        if (ppid == parent) return std::atoi(line.c_str());
    }
    return 0;
}

std::string TmuxSession::dump() {
    std::string out;
    int r = 0;
    for (const auto& line : screen()) {
        // Rows are numbered from 0, as row and wait_at count them.
        out += (r < 10 ? " " : "") + std::to_string(r) + "|" + line + "\n";
        ++r;
    }
    return out;
}

bool ScreenSteps::step(const std::vector<std::string>& keys, const std::string& expect) {
    t.keys(keys);
    return shows(expect);
}

bool ScreenSteps::type(const std::string& text, const std::string& expect) {
    t.type(text);
    return shows(expect);
}

bool ScreenSteps::shows(const std::string& expect) {
    if (t.wait_for(expect)) return true;
    // ADD_FAILURE does not end the test, so a caller that cannot go on must look at the returned
    // value.
    ADD_FAILURE() << "no \"" << expect << "\" on the screen:\n" << t.dump();
    return false;
}

}  // namespace testing_support
