// idle on the main thread beside process on the audio thread: the reverb forwards idle to its
// pitch shifters, whose mode changes hand the rings to idle and back without a lock; the meters
// are read on the main thread meanwhile.

#include "ReverbTestSupport.h"

#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/reverb/AnimatedReverb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(AnimatedReverbConcurrency, IdleAndMeterReadsBesideProcessKeepTheOutputFinite)
{
    PreparedEffect<AnimatedReverb> p(48000.0f, 256);
    p.fx.setParameter(AnimatedReverb::pitchDepth, 0.5f);
    std::atomic<bool> done{false};
    std::atomic<int> idles{0};
    std::atomic<bool> readsInRange{true};
    std::thread mainThread([&] {
        while (!done.load(std::memory_order_acquire) && idles.load(std::memory_order_relaxed) < 1000000)
        {
            p.fx.idle();
            std::int64_t size = 0;
            for (const std::int32_t key : {fourCC("omtl"), fourCC("omtr"), fourCC("plck"), fourCC("trig")})
            {
                const auto* v = static_cast<const float*>(p.fx.getData(key, &size));
                if (!v || !std::isfinite(*v) || *v < 0.0f)
                    readsInRange.store(false, std::memory_order_relaxed);
            }
            idles.fetch_add(1, std::memory_order_relaxed);
        }
    });
    Stereo in(256), out(256);
    V3Test::Effects::fillSine(in, 330.0f, 48000.0f);
    bool finite = true;
    for (int b = 0; b < 600; ++b)
    {
        // The algorithm switches between the hidden reverb mode and "Notes" .. "Textures": each
        // switch fades the shifters out and waits for idle to resize their rings.
        if (b % 40 == 0)
            p.fx.setParameter(AnimatedReverb::pitchAlgo, static_cast<float>((b / 40) % 6) / 5.0f);
        renderBlocks(p.fx, in, out, 256);
        finite = finite && V3Test::Effects::allFinite(out);
    }
    done.store(true, std::memory_order_release);
    mainThread.join();
    EXPECT_GT(idles.load(), 0) << "idle never ran";
    EXPECT_TRUE(finite) << "non-finite output while idle ran beside process";
    EXPECT_TRUE(readsInRange.load()) << "a meter read was null, negative or not finite";
    // Settled: every mode change went through idle and the shifters run again.
    for (int b = 0; b < 20; ++b)
    {
        p.fx.idle();
        renderBlocks(p.fx, in, out, 256);
    }
    EXPECT_EQ(p.fx.getShifter(0).getFadeState(), PitchShifter::running);
    EXPECT_EQ(p.fx.getShifter(1).getFadeState(), PitchShifter::running);
}
