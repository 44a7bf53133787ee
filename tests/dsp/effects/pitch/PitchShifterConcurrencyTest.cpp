// The pitch shifter's mode-change hand-off: process on the audio thread fades out and waits,
// idle on a second thread counts down, reconfigures the rings and hands them back.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/pitch/PitchShifter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(PitchShifterConcurrency, IdleOnAnotherThreadCompletesEveryModeChange)
{
    EffectRig rig("PitchShifter", 48000.0f, 256);
    auto& fx = static_cast<PitchShifter&>(rig.fx());
    fx.setParameter(PitchShifter::shift, 0.7f);
    fx.setStreamInfo(&rig.info);
    std::atomic<bool> done{false};
    std::thread main([&] {
        while (!done.load())
        {
            fx.idle();
            std::this_thread::yield();
        }
    });
    Stereo in(256), out(256);
    fillSine(in, 300.0f, 48000.0f);
    const std::int32_t expected[] = {480, 1920, 3840, 5760, 1920, 480}; // Beats, Bass, Chords, Textures, Vocal, Beats
    const float modes[] = {0.5f, 0.25f, 0.75f, 1.0f, 0.0f, 0.5f};
    bool finite = true, bounded = true;
    int completed = 0;
    for (int change = 0; change < 6; ++change)
    {
        fx.setParameter(PitchShifter::mode, modes[change]);
        rig.render(in, out, 256); // the fade-out starts
        const bool settled = V3Test::waitUntil([&] {
            rig.render(in, out, 256);
            for (std::size_t i = 0; i < out.left.size(); ++i)
            {
                finite = finite && std::isfinite(out.left[i]) && std::isfinite(out.right[i]);
                bounded = bounded && std::fabs(out.left[i]) < 4.0f;
            }
            return fx.getFadeState() == PitchShifter::running;
        });
        EXPECT_TRUE(settled) << "mode change " << change << " stuck in fade state " << fx.getFadeState();
        if (settled && fx.getRingLength() == expected[change])
            ++completed;
    }
    done = true;
    main.join();
    EXPECT_EQ(completed, 6) << "every change ends with the ring of its mode";
    EXPECT_TRUE(finite);
    EXPECT_TRUE(bounded);
}
