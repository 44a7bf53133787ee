// The patch-state fuzz target, built into the normal test run over its seed corpus (the fuzz
// build itself needs clang and runs separately): every seed loads, renders and saves a text
// that loads back to the same text.

#include "tests/fuzz/fuzz_patch_state.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(J5PatchFuzzSeeds, EverySeedRoundTrips)
{
    const char* root = std::getenv("V3_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    const std::filesystem::path corpus = std::filesystem::path(root) / "tests/fuzz/corpus/patch_state";
    int seeds = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus))
    {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 4);
    J5Debug::setOutputCallback(nullptr);
}
