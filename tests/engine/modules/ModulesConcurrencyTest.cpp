#include "engine/modules/ZntPluginRack.h"
#include "kernel/Executionner.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using V3Test::TestModule;

struct ConcurrencyFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        V3Test::registerTestModules();
    }
    void TearDown() override
    {
        rack.clearPlugins();
        Tolvane::IExecutionner::releaseAll();
    }
    V3Test::TestInstrument host;
    V3Test::TestStack rack{&host, nullptr};
};

TEST_F(ConcurrencyFixture, AnEditReturnsOnlyAfterTheTraversalItOverlaps)
{
    rack.addPlugin("tBoth", "a");
    rack.addPlugin("tBoth", "b");
    std::atomic<bool> inside{false};
    std::atomic<bool> traversalEnded{false};
    std::vector<std::size_t> seen;
    std::thread reader([&] {
        auto list = rack.read();
        seen.push_back(list->size());
        inside.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        seen.push_back(list->size());
        traversalEnded.store(true);
    });
    while (!inside.load())
        std::this_thread::yield();
    rack.addPlugin("tBoth", "c");
    EXPECT_TRUE(traversalEnded.load()) << "the writer waited for the reader";
    reader.join();
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(rack.size(), 3u);
}

TEST_F(ConcurrencyFixture, SwapsUnderAReaderNeverExposeAFreedList)
{
    std::atomic<bool> stop{false};
    std::atomic<long> walks{0};
    std::thread reader([&] {
        float sink = 0.0f;
        while (!stop.load())
        {
            rack.forEach([&](TestModule* m) { sink += m->getParameterValue(TestModule::kLevel); });
            walks.fetch_add(1);
        }
        EXPECT_GE(sink, 0.0f);
    });
    while (walks.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
    {
        const std::string uid = "m" + std::to_string(i % 5);
        rack.addPlugin("tBoth", uid); // appends, or replaces (and destroys) the holder of uid
        if (i % 7 == 0)
            if (TestModule* m = rack.detachPlugin(uid))
                m->destroy();
        if (i % 50 == 49)
        {
            picojson::value state;
            rack.getState(state);
            ASSERT_TRUE(rack.setState(state));
        }
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(walks.load(), 0);
}

TEST_F(ConcurrencyFixture, VoiceManagerIsRecreatedWhileAnotherThreadRenders)
{
    TestModule* m = V3Test::makeModule(&host, "tBoth", "m", 0);
    // A test voice adds the module's level (0..1) to every sample, so a block holds at most one
    // unit per voice the manager can run.
    constexpr float maxSample = 64.0f;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> badSamples{0};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outs[] = {left.data(), right.data()};
        std::uint8_t key = 40;
        while (!stop.load())
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            m->noteOn(0, key, 100);
            m->beginBlock();
            m->renderAdding(nullptr, outs, 0, 64);
            m->noteOff(0, key, 0);
            for (float* channel : outs)
                for (int i = 0; i < 64; ++i)
                    if (!std::isfinite(channel[i]) || channel[i] < 0.0f || channel[i] > maxSample)
                        badSamples.fetch_add(1);
            key = static_cast<std::uint8_t>(40 + (key + 7) % 40);
            blocks.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const bool rendering = blocks.load() > 0;
    float lastLevel = 0.0f;
    for (int i = 0; rendering && i < 200; ++i)
    {
        m->recreateVoiceManager();
        if (i % 20 == 0)
        {
            lastLevel = 0.01f * static_cast<float>(i % 100 + 5);
            m->setParameterValue(TestModule::kLevel, lastLevel);
        }
    }
    stop.store(true);
    audio.join();
    ASSERT_TRUE(rendering) << "the render thread did not render a block within 10 s";
    EXPECT_EQ(badSamples.load(), 0) << "samples not finite or outside 0.." << maxSample << " over " << blocks.load() << " blocks";

    // After the edits the module plays a new note at the level last set, from its last manager.
    ASSERT_TRUE(m->readVoiceManager());
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    float* outs[] = {left.data(), right.data()};
    m->killAllVoices(false);
    m->noteOn(0, 60, 100);
    m->beginBlock();
    m->renderAdding(nullptr, outs, 0, 64);
    EXPECT_FLOAT_EQ(m->getParameterValue(TestModule::kLevel), lastLevel);
    EXPECT_FLOAT_EQ(left[0], lastLevel);
    EXPECT_FLOAT_EQ(right[63], lastLevel);
    m->destroy();
}

TEST_F(ConcurrencyFixture, GlobalVoiceRestartsUnderTheRenderSuspension)
{
    TestModule* m = V3Test::makeModule(&host, "tGlobal", "g", 1);
    std::atomic<bool> stop{false};
    std::atomic<long> rendered{0};
    std::thread audio([&] {
        std::vector<float> left(32), right(32);
        float* outs[] = {left.data(), right.data()};
        while (!stop.load())
        {
            if (!host.enterRender())
                continue;
            m->beginBlock();
            m->renderAdding(nullptr, outs, 0, 32);
            host.exitRender();
            rendered.fetch_add(1);
        }
    });
    for (int i = 0; i < 200 || rendered.load() == 0; ++i)
        m->rebuildVoices(false, true);
    stop.store(true);
    audio.join();
    EXPECT_EQ(m->activeVoiceCount(), 1);
    EXPECT_EQ(host.suspensionDepth, 0);
    m->destroy();
}
} // namespace
