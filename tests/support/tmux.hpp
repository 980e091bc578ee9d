// A program run in a terminal of its own: a private tmux server (its own
// socket name), a detached session of the given size, keys sent as a user
// types them and the screen read back.  Waits poll the screen with a
// timeout, so a loaded machine only makes them slower.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TmuxSession {
public:
    // Runs the command line (already quoted for sh) in directory, with a
    // UTF-8 locale unless locale names another.  The pane first shows the
    // line "shell screen" so that a test can see it come back.
    TmuxSession(const std::string& command, const std::string& directory, int columns = 80,
                int rows = 25, const std::string& locale = "C.UTF-8");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("Enter", "Escape", "Up", "BSpace", "C-c", ...).
    void keys(const std::vector<std::string>& names);
    // Changes the terminal's size as a window manager does.
    void resize(int columns, int rows);
    // Literal text, typed character by character.
    void type(const std::string& text);

    std::vector<std::string> screen();
    std::string row(int r);
    // Waits until some row holds the text; false after the timeout.
    bool wait_for(const std::string& text, double seconds = 20);
    // Waits until row r holds the text from column c (characters).
    bool wait_at(int r, int c, const std::string& text, double seconds = 20);
    // Waits until row r is the text, no more and no less.
    bool wait_row(int r, const std::string& text, double seconds = 20);
    // Waits until the text is on no row.
    bool wait_gone(const std::string& text, double seconds = 20);
    // The program's exit status once it ended, -1 after the timeout.
    int wait_exit(double seconds = 30);
    // The process id of the program (the child of the pane's shell), 0 when gone.
    int program_pid();
    // The whole screen as one text, for failure messages.
    std::string dump();

private:
    std::string tmux(const std::string& args);
    std::string socket_;
    std::string status_file_;
};

// A program at the terminal driven step by step: keys or text, then a wait
// for what they lead to.  A step whose screen does not come fails the test,
// with the screen shown, and returns false.
struct ScreenSteps {
    TmuxSession t;
    ScreenSteps(const std::string& command, const std::string& directory) : t(command, directory) {}
    bool step(const std::vector<std::string>& keys, const std::string& expect);
    bool type(const std::string& text, const std::string& expect);
    bool shows(const std::string& expect);
};

// The characters of a UTF-8 row from character column c.
std::string columns_from(const std::string& row, int c);

}  // namespace testing_support
