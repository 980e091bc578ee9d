// The SFL reader's fuzz scenario over its seeds and over damaged files that
// end the reader through each kind of report, each in a child: whatever the
// bytes, the reader ends normally or through its own reports, never by a
// crash (the sanitizer build catches a use after free on the way).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The exit status of the scenario run over the bytes in a child.
int run_scenario(const std::string& bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(SflReaderFuzz, SeedsAndDamagedFilesEndThroughTheReader) {
    std::vector<std::pair<std::string, std::string>> inputs;
    const std::string seeds = std::string(LEX_SOURCE_DIR) + "/fuzz/seeds/sfl_reader_fuzz";
    for (const auto& e : std::filesystem::directory_iterator(seeds))
        inputs.emplace_back(e.path().filename().string(), testing_support::read_file(e.path().string()));
    ASSERT_GE(inputs.size(), 3u);
    const std::string G = "\\type g\n\\atmc y\n\\mppg name g from lx to ge set S\n";
    inputs.insert(inputs.end(), {
        {"control character in a marker", G + "\\lx a\n\\g\x01e b\n\\lx c\n"},
        {"line of 304 bytes", G + "\\lx a\n\\ge " + std::string(300, 'b') + "\n\\lx c\n"},
        {"NUL in a base form", G + "\\lx a" + std::string(1, '\0') + "b\n\\ge c\n"},
        {"value too long for a block", G + "\\lx a\n\\ge " + std::string(600, 'x') + "\n"},
        {"bad header", "\\type q\n\\mppg name g\n"},
        {"undefined set", "\\type d\n\\atmc y\n\\mppg name g from lx to ge set S\n\\lx a\n"},
        {"text before the first marker", "junk\n\\lx a\n"},
        {"cut in the middle", G.substr(0, G.size() - 9)},
        {"empty", ""},
    });
    for (const auto& [what, bytes] : inputs) {
        int status = run_scenario(bytes);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
    }
}

}  // namespace
