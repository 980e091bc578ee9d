// The README's walk through the workflow, done as a reader does it: every
// command shown after "$ " in its blocks runs, in order, in one shell that
// starts at the top of the source tree with HOME in a scratch directory and
// the built programs on PATH, and what it prints (both streams, as a
// terminal shows them together) must be the lines shown under it.
//
// In a shown output a line "..." stands for any number of lines.  Steps a
// reader does by hand, and lines that legitimately differ from run to run,
// are told to this test in HTML comments, which the rendered README hides:
//
//   <!-- walk: run COMMAND -->    run COMMAND (it may span lines), unchecked
//   <!-- walk: insert FILE -->    the next block, as typed into FILE in an
//                                 editor: its first line is found in FILE and
//                                 the other lines are put after it
//   <!-- walk: vary REGEX -->     in the next block, a shown line that REGEX
//                                 matches stands for any line REGEX matches
//   <!-- walk: skip -->           the next block is not checked
//   <!-- walk: terminal COMMAND -->  COMMAND starts in an 80x25 terminal
//   <!-- walk: keys KEY... -->    keys typed there (tmux names: Enter,
//                                 Escape, Left, Space; other words as text)
//   <!-- walk: wait TEXT -->      until the terminal shows TEXT
//   <!-- walk: screen -->         the next block is the terminal's screen
//   <!-- walk: exit -->           the terminal's program ends with status 0
//
// Blocks whose first line does not begin with "$ " are text, not commands.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"
#include "tests/support/tmux.hpp"

namespace {

using testing_support::Scratch;
using testing_support::TmuxSession;

constexpr const char* WALK_HEADING = "## A walk through the workflow";
constexpr int COMMAND_SECONDS = 120;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A line as a terminal shows it: a bell rings rather than shows, and blanks
// at the end cannot be seen (nor kept by the editors the README is written in).
std::string as_seen(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != '\a' && c != '\r') out += c;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

std::vector<std::string> as_seen(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(as_seen(l));
    return out;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// ---- the walk as the README gives it ----

struct Step {
    enum Kind { Command, Run, Insert, Terminal, Keys, Wait, Screen, Exit } kind;
    int line;                              // where the README gives it
    std::string text;                      // the command, file, keys or text
    std::vector<std::string> shown;        // the lines shown (Command, Insert, Screen)
    std::vector<std::string> vary;         // patterns of lines that may differ
};

struct Walk {
    std::vector<Step> steps;
    std::vector<std::string> errors;  // what the README gets wrong as a walk
};

Walk parse_walk(const std::vector<std::string>& readme) {
    Walk walk;
    std::size_t i = 0;
    while (i < readme.size() && readme[i] != WALK_HEADING) ++i;
    if (i == readme.size()) {
        walk.errors.push_back(std::string("no section \"") + WALK_HEADING + "\"");
        return walk;
    }
    // Directives that apply to the next block.
    bool skip = false, screen = false;
    std::string insert_into;
    std::vector<std::string> vary;
    for (++i; i < readme.size() && readme[i].rfind("## ", 0) != 0; ++i) {
        const std::string& line = readme[i];
        const int line_no = static_cast<int>(i) + 1;
        if (line.rfind("<!-- walk:", 0) == 0) {
            std::string body = line.substr(10);
            while (body.find("-->") == std::string::npos && i + 1 < readme.size()) body += "\n" + readme[++i];
            body = trim(body.substr(0, body.find("-->")));
            const std::size_t blank = body.find_first_of(" \t\n");
            const std::string verb = body.substr(0, blank);
            const std::string rest = blank == std::string::npos ? "" : trim(body.substr(blank));
            if (verb == "run") walk.steps.push_back({Step::Run, line_no, rest, {}, {}});
            else if (verb == "terminal") walk.steps.push_back({Step::Terminal, line_no, rest, {}, {}});
            else if (verb == "keys") walk.steps.push_back({Step::Keys, line_no, rest, {}, {}});
            else if (verb == "wait") walk.steps.push_back({Step::Wait, line_no, rest, {}, {}});
            else if (verb == "exit") walk.steps.push_back({Step::Exit, line_no, "", {}, {}});
            else if (verb == "skip") skip = true;
            else if (verb == "screen") screen = true;
            else if (verb == "insert") insert_into = rest;
            else if (verb == "vary") vary.push_back(rest);
            else walk.errors.push_back("line " + std::to_string(line_no) + ": unknown walk directive \"" + verb + "\"");
            continue;
        }
        if (line.rfind("```", 0) != 0) continue;
        const int block_line = line_no + 1;
        std::vector<std::string> block;
        for (++i; i < readme.size() && readme[i].rfind("```", 0) != 0; ++i) block.push_back(readme[i]);
        if (skip) {
        } else if (screen) {
            walk.steps.push_back({Step::Screen, block_line, "", block, vary});
        } else if (!insert_into.empty()) {
            walk.steps.push_back({Step::Insert, block_line, insert_into, block, {}});
        } else if (!block.empty() && block[0].rfind("$ ", 0) == 0) {
            for (std::size_t k = 0; k < block.size(); ++k) {
                if (block[k].rfind("$ ", 0) == 0)
                    walk.steps.push_back({Step::Command, block_line + static_cast<int>(k), block[k].substr(2), {}, vary});
                else
                    walk.steps.back().shown.push_back(block[k]);
            }
        }
        skip = screen = false;
        insert_into.clear();
        vary.clear();
    }
    return walk;
}

// ---- comparing what is shown with what was printed ----

class Shown {
public:
    Shown(const std::vector<std::string>& shown, const std::vector<std::string>& vary) : shown_(shown) {
        for (const auto& v : vary) vary_.emplace_back(v, std::regex::extended);
    }

    bool matches(const std::vector<std::string>& actual) {
        actual_ = &actual;
        memo_.assign((shown_.size() + 1) * (actual.size() + 1), 0);
        return from(0, 0);
    }

private:
    bool same(const std::string& shown, const std::string& actual) const {
        if (shown == actual) return true;
        for (const auto& v : vary_)
            if (std::regex_match(shown, v) && std::regex_match(actual, v)) return true;
        return false;
    }

    // Does shown_[i..] match actual[j..]?  "..." takes any number of lines.
    bool from(std::size_t i, std::size_t j) {
        const auto& actual = *actual_;
        char& m = memo_[i * (actual.size() + 1) + j];
        if (m) return m == 1;
        bool ok;
        if (i == shown_.size())
            ok = j == actual.size();
        else if (shown_[i] == "...")
            ok = from(i + 1, j) || (j < actual.size() && from(i, j + 1));
        else
            ok = j < actual.size() && same(shown_[i], actual[j]) && from(i + 1, j + 1);
        m = ok ? 1 : 2;
        return ok;
    }

    const std::vector<std::string>& shown_;
    std::vector<std::regex> vary_;
    const std::vector<std::string>* actual_ = nullptr;
    std::vector<char> memo_;
};

std::string listing(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "    |" + l + "\n";
    return out;
}

// ---- one shell for the whole walk ----

// A shell that reads the walk's commands one at a time, so that a `cd` or a
// variable set in one block holds in the next.  Each command's standard input
// is at its end, so a question it asks takes no answer from the walk.
class Shell {
public:
    Shell(const std::string& directory, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);  // so that a hung command goes with its shell
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            if (chdir(directory.c_str()) != 0) _exit(127);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            execl("/bin/sh", "sh", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~Shell() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    struct Result {
        std::string output;
        int status = -1;  // -1: the shell went away or the command timed out
    };

    Result run(const std::string& command) {
        // A mark that no program prints ends the command's output; the line
        // end before it is the shell's, so that a last line without one
        // still counts as a line.
        const std::string script = "{ " + command + "\n} </dev/null 2>&1; printf '\\n\\036 %d\\n' \"$?\"\n";
        Result r;
        if (pid_ <= 0 || write(to_, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return r;
        std::string got;
        for (;;) {
            const auto mark = got.rfind("\n\036 ");
            if (mark != std::string::npos && got.back() == '\n' && mark + 3 < got.size()) {
                r.output = got.substr(0, mark);
                r.status = std::atoi(got.c_str() + mark + 3);
                return r;
            }
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, COMMAND_SECONDS * 1000) <= 0) break;
            char buf[4096];
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        r.output = got;
        return r;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The file as typed into in an editor: `shown`'s other lines after its first,
// with the file's own line ends.  False when the first line is not there.
bool insert_lines(const std::string& path, const std::vector<std::string>& shown) {
    const std::string text = testing_support::read_file(path);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) line.pop_back();
        if (line == shown[0]) {
            std::string added;
            for (std::size_t k = 1; k < shown.size(); ++k) added += shown[k] + (crlf ? "\r\n" : "\n");
            const std::size_t after = end < text.size() ? end + 1 : end;
            testing_support::write_file(path, text.substr(0, after) + added + text.substr(after));
            return true;
        }
        at = end + 1;
    }
    return false;
}

TEST(ReadmeWalk, EveryCommandPrintsWhatTheReadmeShows) {
    const std::string readme_path = std::string(LEX_SOURCE_DIR) + "/README.md";
    const Walk walk = parse_walk(split_lines(testing_support::read_file(readme_path)));
    for (const auto& e : walk.errors) ADD_FAILURE() << "README.md: " << e;
    ASSERT_TRUE(walk.errors.empty());
    ASSERT_FALSE(walk.steps.empty()) << "the walk shows no command";

    Scratch home;
    const char* path = std::getenv("PATH");
    const std::string bin_path = std::string(LEX_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin");
    Shell shell(LEX_SOURCE_DIR,
                {"HOME=" + home.path(), "PATH=" + bin_path, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    std::unique_ptr<TmuxSession> terminal;
    auto where = [](const Step& s) { return "README.md line " + std::to_string(s.line) + ": "; };
    auto cwd = [&] {
        auto r = shell.run("pwd");
        return r.output.empty() ? std::string(".") : split_lines(r.output)[0];
    };

    int commands = 0;
    for (const Step& s : walk.steps) {
        switch (s.kind) {
        case Step::Command: {
            ++commands;
            const Shell::Result r = shell.run(s.text);
            ASSERT_NE(r.status, -1) << where(s) << "$ " << s.text << "\nthe shell ended or the command hung:\n"
                                    << r.output;
            const std::vector<std::string> actual = as_seen(split_lines(r.output));
            const std::vector<std::string> lines = as_seen(s.shown);
            Shown shown(lines, s.vary);
            EXPECT_TRUE(shown.matches(actual)) << where(s) << "$ " << s.text << "\nshown:\n"
                                               << listing(lines) << "printed (status " << r.status << "):\n"
                                               << listing(actual);
            break;
        }
        case Step::Run: {
            const Shell::Result r = shell.run(s.text);
            ASSERT_EQ(r.status, 0) << where(s) << s.text << "\n" << r.output;
            break;
        }
        case Step::Insert:
            ASSERT_FALSE(s.shown.empty()) << where(s) << "nothing to insert";
            ASSERT_TRUE(insert_lines(cwd() + "/" + s.text, s.shown))
                << where(s) << "\"" << s.shown[0] << "\" is not a line of " << s.text;
            break;
        case Step::Terminal:
            terminal = std::make_unique<TmuxSession>("env PATH='" + bin_path + "' " + s.text, cwd());
            break;
        case Step::Keys:
            ASSERT_TRUE(terminal) << where(s) << "keys with no terminal";
            terminal->keys(words(s.text));
            break;
        case Step::Wait:
            ASSERT_TRUE(terminal) << where(s) << "wait with no terminal";
            ASSERT_TRUE(terminal->wait_for(s.text)) << where(s) << "the screen never showed \"" << s.text
                                                    << "\":\n" << terminal->dump();
            break;
        case Step::Screen: {
            ASSERT_TRUE(terminal) << where(s) << "screen with no terminal";
            // The screen catches up with the keys in its own time: look
            // again until it shows the block or the time is up.
            std::vector<std::string> shown, actual;
            for (const auto& l : s.shown) shown.push_back(as_seen(l));
            while (!shown.empty() && shown.back().empty()) shown.pop_back();
            Shown match(shown, s.vary);
            bool same = false;
            for (int tries = 0; tries < 100 && !same; ++tries) {
                if (tries) usleep(100000);
                actual.clear();
                for (const auto& l : terminal->screen()) actual.push_back(as_seen(l));
                while (!actual.empty() && actual.back().empty()) actual.pop_back();
                same = match.matches(actual);
            }
            EXPECT_TRUE(same) << where(s) << "screen shown:\n" << listing(shown) << "on the terminal:\n"
                              << listing(actual);
            break;
        }
        case Step::Exit:
            ASSERT_TRUE(terminal) << where(s) << "exit with no terminal";
            EXPECT_EQ(terminal->wait_exit(), 0) << where(s) << terminal->dump();
            terminal.reset();
            break;
        }
    }
    EXPECT_GT(commands, 0);
}

// The matcher itself, on the cases a README block meets.
TEST(ReadmeWalk, ShownLinesMatchWithElisionAndVaryingLines) {
    struct Case {
        std::vector<std::string> shown, actual, vary;
        bool matches;
    } cases[] = {
        {{"a", "b"}, {"a", "b"}, {}, true},
        {{"a", "b"}, {"a", "b", "c"}, {}, false},  // an extra line is drift
        {{"a", "", "b"}, {"a", "b"}, {}, false},   // so is a missing empty line
        {{"...", "z"}, {"a", "b", "z"}, {}, true},
        {{"a", "...", "z"}, {"a", "z"}, {}, true},  // "..." may stand for nothing
        {{"a", "...", "z"}, {"a", "b", "y"}, {}, false},
        {{"a", "..."}, {"a"}, {}, true},
        {{"Took 1 s"}, {"Took 17 s"}, {"Took [0-9]+ s"}, true},
        {{"Took 1 s"}, {"Took 1 min"}, {"Took [0-9]+ s"}, false},
        {{"Please wait..."}, {"Please wait"}, {}, false},  // dots within a line are text
    };
    for (const auto& c : cases) {
        Shown shown(c.shown, c.vary);
        EXPECT_EQ(shown.matches(c.actual), c.matches) << listing(c.shown) << "against\n" << listing(c.actual);
    }
}

TEST(ReadmeWalk, DirectivesAndBlocksBecomeSteps) {
    const std::vector<std::string> readme = {
        "# Title",
        "```",
        "$ not in the walk",
        "```",
        WALK_HEADING,
        "```",
        "$ one",
        "out 1",
        "$ two",
        "```",
        "<!-- walk: run sed -i 's/a/b/' \\",
        "  FILE -->",
        "<!-- walk: vary x+ -->",
        "```",
        "$ three",
        "xx",
        "```",
        "<!-- walk: skip -->",
        "```",
        "$ skipped",
        "```",
        "```",
        "text, not a command",
        "```",
        "## Next section",
        "```",
        "$ after the walk",
        "```",
    };
    const Walk walk = parse_walk(readme);
    ASSERT_TRUE(walk.errors.empty());
    ASSERT_EQ(walk.steps.size(), 4u);
    EXPECT_EQ(walk.steps[0].text, "one");
    EXPECT_EQ(walk.steps[0].shown, std::vector<std::string>{"out 1"});
    EXPECT_EQ(walk.steps[0].line, 7);
    EXPECT_TRUE(walk.steps[1].shown.empty());
    EXPECT_EQ(walk.steps[2].kind, Step::Run);
    EXPECT_EQ(walk.steps[2].text, "sed -i 's/a/b/' \\\n  FILE");
    EXPECT_EQ(walk.steps[3].text, "three");
    EXPECT_EQ(walk.steps[3].vary, std::vector<std::string>{"x+"});

    EXPECT_FALSE(parse_walk({WALK_HEADING, "<!-- walk: frobnicate -->"}).errors.empty());
    EXPECT_FALSE(parse_walk({"# no walk here"}).errors.empty());
}

}  // namespace
