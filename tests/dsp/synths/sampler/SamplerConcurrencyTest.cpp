// Maps replaced on the message thread while the audio thread plays them: every block stays
// finite and bounded, and every replaced map is handed back and released by the cache's idle.

#include "SamplerContent.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/synths/sampler/Sampler.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::Sampler;

TEST(SamplerConcurrency, MapsReplacedWhilePlayingAreReleasedOnceUnused)
{
    TestPatch patch{16};
    BlockDriver driver(patch, "Sampler", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    auto* sampler = static_cast<Sampler*>(driver.dsp());
    const std::string paths[3] = {SamplerContent::writeSineWav("cc-a.wav", 57), SamplerContent::writeSineWav("cc-b.wav", 60, 261.63),
                                  SamplerContent::writeSineWav("cc-c.wav", 45, 110.0)};
    auto load = [&](int i) {
        return sampler->setData(Sampler::contentKey, paths[i].c_str(), static_cast<std::int64_t>(paths[i].size() + 1));
    };
    ASSERT_TRUE(load(0));

    std::atomic<bool> stop{false};
    std::atomic<int> badBlocks{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        std::vector<TimedEvent> events;
        for (int i = 0; i < 2000; ++i)
        {
            events.push_back({i * 512, noteStart(40 + (i * 5) % 40, 100)});
            events.push_back({i * 512 + 400, noteStop(40 + (i * 5) % 40)});
        }
        std::size_t next = 0;
        for (int b = 0; b < 4000 && !stop.load(); ++b)
        {
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
            for (std::size_t i = 0; i < left.size(); ++i)
                if (!std::isfinite(left[i]) || std::fabs(left[i]) > 4.0f)
                {
                    ++badBlocks;
                    break;
                }
            blocks.fetch_add(1);
        }
    });
    // The message thread: replace the map, run the cache's housekeeping, within a deadline.
    int loads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (blocks.load() < 4000 && std::chrono::steady_clock::now() < deadline)
    {
        if (load(++loads % 3))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        patch.idleContent();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(badBlocks.load(), 0);
    EXPECT_GT(loads, 10);
    EXPECT_GT(blocks.load(), 100) << "the audio thread ran";
    // Quiet blocks let the last voices end; the retired maps then leave one per block.
    const xvEvent allOff = raw(0xB0, 120, 0);
    sampler->processEvent(&allOff);
    std::vector<float> left(256), right(256);
    for (int b = 0; b < 200 && sampler->retiredCount() > 0; ++b)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 256, nullptr, 0, none);
    }
    EXPECT_EQ(sampler->retiredCount(), 0);
    patch.idleContent();
}
} // namespace
