// Tonewheel content replaced on the main thread while the organ plays: every render stays
// finite and bounded, and every replaced set is freed at idle.

#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

/** A small tonewheel file: group g loops over `frames` frames of a ramp of period frames / (k + 1). */
std::string writeWheels(const fs::path& dir, int k)
{
    std::vector<std::int16_t> units(56, 0);
    std::int32_t words[28] = {};
    for (int g = 0; g < 12; ++g)
    {
        const int frames = 300 + 17 * g + 50 * k;
        words[4 + g] = static_cast<std::int32_t>(units.size());
        words[16 + g] = frames * 8;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 8; ++c)
                units.push_back(static_cast<std::int16_t>(((i * (c + 1) * 97) % 20000) - 10000));
    }
    std::memcpy(units.data(), words, sizeof(words));
    const std::string path = (dir / ("w" + std::to_string(k) + ".tw")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f)
    {
        std::fwrite(units.data(), 2, units.size(), f);
        std::fclose(f);
    }
    return path;
}

TEST(TonewheelOrganConcurrency, ContentReplacedWhilePlayingIsFreedAtIdle)
{
    const fs::path dir = V3Test::testTemp() / ("v3organ-conc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string paths[3] = {writeWheels(dir, 0), writeWheels(dir, 1), writeWheels(dir, 2)};

    TestPatch patch;
    auto* organ = static_cast<TonewheelOrgan*>(createDSP("TonewheelOrgan", &patch, &patch.info));
    ASSERT_NE(organ, nullptr);
    organ->setStreamInfo(&patch.info);
    ASSERT_TRUE(organ->setData(TonewheelOrgan::contentKey, paths[0].c_str(), static_cast<std::int64_t>(paths[0].size() + 1)));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* out[2] = {left.data(), right.data()};
        for (int b = 0; !stop.load(); ++b)
        {
            const xvEvent on = noteStart(36 + (b * 7) % 60, 100);
            const xvEvent off = noteStop(36 + ((b - 3) * 7 + 420) % 60);
            organ->processEvent(&on);
            organ->processEvent(&off);
            std::fill(left.begin(), left.end(), 0.0f);
            std::uint64_t flags = 0;
            organ->process(out, out, 256, &flags, 0);
            for (float v : left)
                if (!std::isfinite(v) || std::fabs(v) > 4.0f)
                    badSamples.fetch_add(1);
            blocks.fetch_add(1);
            V3Test::pauseBetweenBlocks();
        }
    });
    for (int i = 0; i < 150; ++i)
    {
        const std::string& path = paths[(i + 1) % 3];
        ASSERT_TRUE(organ->setData(TonewheelOrgan::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1)));
        if (i % 3 == 0)
            organ->idle();
        const int seen = blocks.load();
        ASSERT_TRUE(V3Test::waitUntil([&] { return blocks.load() > seen; })) << "the audio thread stopped rendering";
    }
    stop = true;
    audio.join();
    organ->idle();
    EXPECT_EQ(organ->retiredCount(), 0);
    EXPECT_EQ(badSamples.load(), 0);
    // each replacement waited for a block of its own (the last may be the last block)
    EXPECT_GE(blocks.load(), 150);
    organ->release();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
} // namespace
