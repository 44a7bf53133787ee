// The audio thread writes the visualizer ring while the main thread ticks and reads it: no
// data race, every published frame is at most a ring, and every value read is one the
// writer wrote.
#include "kernel/TwoDVisualizerCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST(TwoDVisualizerCaptureConcurrency, TheMainThreadReadsWhileTheAudioThreadWrites)
{
    Tolvane::TwoDVisualizerCapture capture;
    constexpr long blocks = 4000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(64, 0.5f), right(64, -0.5f);
        for (long b = 0; b < blocks; ++b)
            capture.write(left.data(), right.data(), 64);
        done.store(true);
    });
    long seen = 0;
    long frames = 0;
    // Bounded by the writer's finite work: once it is done, one last tick takes the rest.
    for (bool last = false; !last; ++frames)
    {
        last = done.load();
        void* none = nullptr;
        capture.tick(none);
        ASSERT_LE(capture.getNumPublishedPairs(), Tolvane::TwoDVisualizerCapture::ringSize / 2);
        capture.forEachPublishedPair([&](float l, float r) {
            ++seen;
            ASSERT_TRUE(l == 0.5f && r == -0.5f) << "a value the writer never wrote: " << l << ", " << r;
        });
    }
    audio.join();
    EXPECT_GT(frames, 0);
    EXPECT_GT(seen, 0);
    EXPECT_LE(seen, blocks * 64) << "never more pairs than were written";
}
