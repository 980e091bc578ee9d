// The damaged EKL files kept from fuzzing (tests/lexdb/damaged/), each run
// through the fuzz target's scenario in a child: whatever the bytes, the
// engine must end normally or through one of its own reports.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Exit codes the engine and the block layer end with (low 8 bits).
bool engine_code(int status) {
    for (int code : {0, 301, 302, 304, 305, 401, 403, 404, 405, 406, 408, 410, 411})
        if (status == code % 256) return true;
    return false;
}

std::vector<std::filesystem::path> damaged_files() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(LEXDB_REGRESS_DIR))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DamagedFiles, EachEndsThroughTheEngine) {
    auto files = damaged_files();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // The fuzz scenario catches the engine's fatal reports itself, so it
        // returns; a child keeps a crash from taking the test down with it.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << path << " ended by signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_TRUE(engine_code(WEXITSTATUS(status))) << path;
        }
    }
}

}  // namespace
