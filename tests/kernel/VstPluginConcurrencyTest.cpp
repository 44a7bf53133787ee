#include "tests/kernel/VstPluginFixture.h"

#include <atomic>
#include <thread>

namespace
{
using namespace V3Test;

class VstPluginConcurrencyTest : public VstPluginFixture
{
};

// Writers park states from several threads while the main thread applies them in its idle
// call and the audio thread renders: every applied state is one that was parked, each writer's
// states arrive in order, and the last parked state is never lost.
TEST_F(VstPluginConcurrencyTest, ParkedStatesFromManyThreadsWhileRendering)
{
    auto d = describe(R"("numDecimators":1)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(256);

    constexpr int kWriters = 4;
    constexpr int kStates = 300;
    std::atomic<int> writersDone{0};
    std::atomic<bool> stopAudio{false};

    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
            fx.processReplacing(nullptr, outputs, 256);
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kStates; ++i)
            {
                std::string text = "{\"w\":" + std::to_string(w) + ",\"i\":" + std::to_string(i) + "}";
                fx.setChunk(text.data(), static_cast<VstInt32>(text.size()));
            }
            writersDone.fetch_add(1);
        });

    while (writersDone.load() < kWriters)
    {
        fx.onIdle();
        fx.setSampleRate(fx.getSampleRate() == 44100.0f ? 48000.0f : 44100.0f);
    }
    for (auto& t : writers)
        t.join();
    fx.onIdle();
    stopAudio.store(true);
    audio.join();

    ASSERT_FALSE(plugin.appliedStates.empty());
    std::vector<int> lastIndex(kWriters, -1);
    for (const auto& text : plugin.appliedStates)
    {
        const int w = text[5] - '0';
        const int i = std::stoi(text.substr(text.find("\"i\":") + 4));
        ASSERT_GE(w, 0);
        ASSERT_LT(w, kWriters);
        EXPECT_GT(i, lastIndex[static_cast<std::size_t>(w)]) << text;
        lastIndex[static_cast<std::size_t>(w)] = i;
    }
    const std::string& last = plugin.appliedStates.back();
    EXPECT_NE(last.find("\"i\":" + std::to_string(kStates - 1)), std::string::npos)
        << "the state parked last was applied: " << last;
    const auto applied = plugin.appliedStates.size();
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates.size(), applied) << "nothing left parked";
}

// The host changes the oversampling between blocks of a running audio thread with inputs: every
// block sees one consistent factor (no sanitizer report, no write past the buffers).
TEST_F(VstPluginConcurrencyTest, OversamplingChangesWhileRenderingInputs)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(128);
    std::atomic<bool> stopAudio{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> inL(128, 0.5f), inR(128, -0.5f), l(128), r(128);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
        {
            fx.processReplacing(inputs, outputs, 128);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 400 || blocks.load() < 50; ++i)
        fx.setNumDecimators(i % 5);
    stopAudio.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 50);
}

// The editor changes the level scaling while the host renders blocks longer than the announced
// size, and the engine asks for a display update from the audio thread: each block keeps one
// scaling throughout (so a block never copies more than the buffers hold), and nothing races.
TEST_F(VstPluginConcurrencyTest, LevelScalingAndDisplayRequestsWhileRendering)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(64);
    std::atomic<bool> stopAudio{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> inL(1024, 0.5f), inR(1024, 0.5f), l(1024), r(1024);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
        {
            fx.processReplacing(inputs, outputs, 1024);
            fx.setNeedsDisplayUpdate();
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000 || blocks.load() < 100; ++i)
    {
        fx.setInputLevelScaling(i % 2 == 0 ? 1.0f : 0.5f);
        fx.setOutputLevelScaling(i % 3 == 0 ? 1.0f : 2.0f);
        if (i % 50 == 0)
            fx.onIdle();
    }
    stopAudio.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 100);
}
} // namespace
