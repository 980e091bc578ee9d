// Runs a piece of code in a forked child with the given standard input and
// hands back what it wrote and how it ended: for reports, prompts and fatal
// paths, which end the process.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ChildResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

// The body runs in the child; when it returns, the child exits with 0.
ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_data = "");

// The body runs in a child whose standard streams are a terminal, as when a
// person answers.  Each step waits for its text in what the terminal shows
// (after what the step before waited for), then types its answer.  `err`
// holds everything the terminal showed, echo included ("\r\n" line ends).
using TerminalStep = std::pair<std::string, std::string>;  // wait for, then type
ChildResult run_on_terminal(const std::function<void()>& body, const std::vector<TerminalStep>& steps);

}  // namespace testing_support
