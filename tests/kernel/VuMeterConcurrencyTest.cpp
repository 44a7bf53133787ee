#include "kernel/VuMeterProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tolvane;

// The audio thread writes levels while a display reads and marks them: no data race, and
// every level read is one the audio thread could have produced.
TEST(VuMeterConcurrency, DisplayReadsWhileAudioProcesses)
{
    VuMeterProvider meter(2);
    meter.addListener();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(256, 0.5f), right(256, 0.25f);
        const float* channels[2] = {left.data(), right.data()};
        while (!stop.load())
            meter.process(channels, 0, 256);
    });
    for (int i = 0; i < 20000; ++i)
    {
        const float l = meter.getLevel(0);
        const float r = meter.getLevel(1);
        ASSERT_LE(l, 0.5f);
        ASSERT_LE(r, 0.25f);
        meter.markRead(i % 2);
        if (i % 1000 == 0)
            meter.reset(true);
    }
    stop.store(true);
    audio.join();
}
