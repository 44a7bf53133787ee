// idle on the main thread beside process on the audio thread: the damping flag and the feedback
// normalisation pass between them without a lock.

#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/AlgorithmicReverb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(AlgorithmicReverbConcurrency, IdleBesideProcessKeepsTheOutputFiniteAndBounded)
{
    PreparedEffect<AlgorithmicReverb> p;
    p.fx.setParameter(11, 0.9f);
    p.fx.setParameter(22, 1.0f);
    std::atomic<bool> done{false};
    std::atomic<int> idles{0};
    std::thread mainThread([&] {
        while (!done.load(std::memory_order_acquire) && idles.load(std::memory_order_relaxed) < 1000000)
        {
            p.fx.idle();
            idles.fetch_add(1, std::memory_order_relaxed);
        }
    });
    Stereo in(256), out(256);
    V3Test::Effects::fillSine(in, 330.0f, 48000.0f);
    bool finite = true;
    float largest = 0.0f;
    for (int b = 0; b < 400; ++b)
    {
        // Damping changes every block: each sets the flag that idle takes.
        p.fx.setParameter(16, (b % 10) * 0.1f);
        p.fx.setParameter(14, (b % 7) * 0.14f);
        renderBlocks(p.fx, in, out, 256);
        finite = finite && V3Test::Effects::allFinite(out);
        largest = std::max({largest, peak(out.left), peak(out.right)});
    }
    done.store(true, std::memory_order_release);
    mainThread.join();
    EXPECT_GT(idles.load(), 0) << "idle never ran";
    EXPECT_TRUE(finite);
    EXPECT_LT(largest, 20.0f) << "the normalised tail stays bounded";
    p.fx.idle();
    EXPECT_FALSE(p.fx.isDampingChanged());
    EXPECT_TRUE(std::isfinite(p.fx.getNormalisation()));
    EXPECT_GT(p.fx.getNormalisation(), 0.0f);
}
