// The saturation filter's change hand-off: process on the audio thread moves a change to
// "waiting", idle on the main thread reconfigures the cores and hands them back.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/filter/SaturationFilter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(SaturationFilterConcurrency, IdleOnAnotherThreadCompletesEveryChange)
{
    EffectRig rig("SaturationFilter", 48000.0f, 480);
    auto& fx = static_cast<SaturationFilter&>(rig.fx());
    fx.setParameter(SaturationFilter::drive, 0.3f);
    fx.setStreamInfo(&rig.info);
    std::atomic<bool> done{false};
    std::thread main([&] {
        while (!done.load())
        {
            fx.idle();
            std::this_thread::yield();
        }
    });
    Stereo in(480), out(480);
    fillSine(in, 300.0f, 48000.0f);
    bool finite = true;
    int completed = 0;
    for (int change = 0; change < 6; ++change)
    {
        fx.setParameter(SaturationFilter::saturationType, static_cast<float>(change % 6) / 5.0f);
        fx.setParameter(SaturationFilter::filterType, static_cast<float>(change) / 22.0f);
        const bool settled = V3Test::waitUntil([&] {
            rig.render(in, out, 480);
            finite = finite && allFinite(out);
            return fx.changeState() == SaturationFilter::settled;
        });
        completed += settled ? 1 : 0;
    }
    done.store(true);
    main.join();
    EXPECT_EQ(completed, 6) << "every change came back from idle and faded in";
    EXPECT_TRUE(finite);
    EXPECT_EQ(fx.digitalCore(0).saturationType, 5);
}
