// Replays the inputs kept for a fuzz target (its seeds and what fuzzing
// found worth keeping): each must end through a report or come back, which
// the target itself checks in a child of its own.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzReplay, EveryKeptInputEndsThroughAReport) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& e : std::filesystem::directory_iterator(FUZZ_INPUTS))
        if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EXIT(
            {
                LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
