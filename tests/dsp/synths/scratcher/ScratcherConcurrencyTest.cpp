// Curves and samples replaced on the main thread while the audio thread scratches: every render
// stays finite and bounded, and idle frees every replaced object once the renders let it.

#include "dsp/synths/scratcher/Scratcher.h"

#include "dsp/core/J5WavWriter.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

TEST(ScratcherConcurrency, CurvesAndSamplesReplacedWhileRenderingAreFreedSafely)
{
    const fs::path dir = V3Test::testTemp() / ("v3scratch-conc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string paths[2];
    for (int k = 0; k < 2; ++k)
    {
        paths[k] = (dir / ("s" + std::to_string(k) + ".wav")).string();
        std::vector<std::int16_t> data(24000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(0.03 * (k + 1) * static_cast<double>(i))));
        Olvex::J5M::J5WavWriter w;
        ASSERT_TRUE(w.open(paths[k].c_str(), 48000, 16, 1) && w.writeData16(data.data(), 24000) && w.finish());
    }

    TestPatch patch;
    xvDSP* node = createDSP("Scratcher", &patch, &patch.info);
    ASSERT_NE(node, nullptr);
    node->setStreamInfo(&patch.info);
    ASSERT_TRUE(node->setData(5, paths[0].c_str(), static_cast<std::int64_t>(paths[0].size() + 1)));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* out[2] = {left.data(), right.data()};
        for (int b = 0; !stop.load(); ++b)
        {
            if (b % 40 == 0)
            {
                const xvEvent on = noteStart(60 + 2 * ((b / 40) % 3), 100);
                node->processEvent(&on);
            }
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            std::uint64_t flags = 0;
            node->process(out, out, 128, &flags, 0);
            for (float v : left)
                if (!std::isfinite(v) || std::fabs(v) > 4.0f)
                    badSamples.fetch_add(1);
            blocks.fetch_add(1);
        }
    });

    const char* motions[2] = {"3\n0, 0, 0\n0.5, 0.4, 0.1\n2, 0, 0", "4\n0, 0.1, 0\n0.3, 0.3, 0\n0.6, 0, 0.05\n2, 0.2, 0"};
    int replaced = 0;
    for (int i = 0; i < 300; ++i)
    {
        const int note = 60 + 2 * (i % 3);
        const std::string motion = motions[i % 2];
        ASSERT_TRUE(node->setData(6 + 3 * note, motion.c_str(), static_cast<std::int64_t>(motion.size() + 1)));
        ASSERT_TRUE(node->setData(7 + 3 * note, "2\n0, 1, 0\n2, 0.5, 0", 0));
        if (i % 50 == 0)
            node->setData(5, paths[(i / 50) % 2].c_str(), static_cast<std::int64_t>(paths[(i / 50) % 2].size() + 1));
        ++replaced;
        node->idle();
        if (i % 30 == 0)
        {
            const int seen = blocks.load();
            ASSERT_TRUE(V3Test::waitUntil([&] { return blocks.load() > seen; })) << "the audio thread stopped rendering";
        }
    }
    stop = true;
    audio.join();
    node->idle();
    EXPECT_EQ(static_cast<Scratcher*>(node)->retiredCount(), 0) << "every replaced curve and sample freed";
    EXPECT_EQ(replaced, 300);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(badSamples.load(), 0);
    node->release();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
} // namespace
