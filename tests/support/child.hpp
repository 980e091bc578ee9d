// Runs a piece of code in a forked child with the given standard input and
// hands back what it wrote and how it ended: for reports, prompts and fatal
// paths, which end the process.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

// The body runs in the child; when it returns, the child exits with 0.
ChildResult run_in_child(const std::function<void()>& body, const std::string& stdin_data = "");

}  // namespace testing_support
