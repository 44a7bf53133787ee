// A state load ('opbs' / 'opas') on a control thread while the audio thread takes events,
// runs the release step and renders the demo engine: the output stays finite and bounded, the
// audio thread keeps rendering, and every load finishes with a reset.

#include "dsp/synths/J5VeskSynthDemo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace Olvex::J5M;

/** Grants every voice; counts what it hears with atomics (two threads report). */
class CountingObserver : public xvObserver
{
public:
    struct Counts
    {
        std::atomic<int> grants{0}, resets{0};
    };
    explicit CountingObserver(Counts& c) : counts(c) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void* data, std::int32_t size, float) override
    {
        if (kind == 4 && data && size >= 4)
            *static_cast<std::int32_t*>(const_cast<void*>(data)) = 1;
        else if (kind == 5)
            counts.grants.fetch_add(1);
        else if (kind == 7)
            counts.resets.fetch_add(1);
    }

private:
    Counts& counts;
};

xvEvent noteEvent(int kind, int key, int frame)
{
    xvEvent e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.data1 = static_cast<std::uint8_t>(key);
    e.data2 = 100;
    e.frameOffset = frame;
    e.setFloat(16, 1.0f);
    return e;
}

TEST(J5VeskSynthConcurrency, StateLoadsWhileRenderingStayFiniteAndFinish)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    CountingObserver::Counts counts;
    J5VeskSynthDemo demo(nullptr, &info);
    demo.setObserver(new CountingObserver(counts));
    demo.setStreamInfo(&info);
    demo.setParameter(1, 1.0f);
    const int resetsBefore = counts.resets.load();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* out[2] = {left.data(), right.data()};
        for (int b = 0; !stop.load(); ++b)
        {
            const xvEvent on = noteEvent(0x10, 40 + b % 40, 10);
            const xvEvent off = noteEvent(0x20, 40 + (b + 37) % 40, 100);
            demo.processEvent(&on);
            demo.processEvent(&off);
            demo.releaseFinishedVoices(256);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            std::uint64_t flags = 0;
            demo.process(out, out, 256, &flags, 0);
            for (float x : left)
                if (!std::isfinite(x) || std::fabs(x) > 4.0f)
                    badSamples.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    const int loads = 200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int done = 0;
    for (; done < loads && std::chrono::steady_clock::now() < deadline; ++done)
    {
        ASSERT_TRUE(demo.setData(fourCC("opbs"), nullptr, 0));
        demo.setParameter(0, (done % 10) / 10.0f); // into the snapshot
        ASSERT_TRUE(demo.setData(fourCC("opas"), nullptr, 0));
        std::this_thread::yield();
    }
    // Let the audio thread render a few blocks after the last load, bounded by a deadline.
    const int seen = blocks.load();
    while (blocks.load() < seen + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(done, loads) << "the loads did not finish within 20 s";
    EXPECT_EQ(counts.resets.load() - resetsBefore, loads) << "every 'opas' resets once";
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GE(blocks.load(), seen + 5) << "the audio thread stopped rendering";
    EXPECT_FLOAT_EQ(demo.getParameter(0), ((loads - 1) % 10) / 10.0f) << "the last snapshot was applied";
    EXPECT_FALSE(demo.isSuspended());
}
} // namespace
