// The silence protocol of the reverbs around a pending change: once the tail has run out a
// silent block is skipped, but a change still on its way (a fade, a ramp, a rebuild) is
// rendered through, and the block then says it wrote output.

#include "ReverbTestSupport.h"

#include "dsp/effects/EffectRegistry.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(ReverbSilence, PendingChangeIsRenderedThroughAndNotReportedSilent)
{
    struct Case
    {
        const char* className;
        const char* row;
        float value;
        const char* what;
    } cases[] = {{"StereoReverb", "RoomSize", 0.3f, "tank size fade"},
                 {"SurroundReverb", "RoomSize", 0.3f, "tank size fade"},
                 {"DattorroReverb", "Mix", 0.9f, "mix ramp"},
                 {"ModReverb", "ModulationAmount", 0.7f, "modulation ramp"},
                 {"EconomyReverb", "Size", 0.3f, "positions rebuilt after the wet fade"},
                 {"NonLinearReverb", "Shape", 1.0f, "reverb rebuilt after the wet fade"},
                 {"NonLinearReverb", "DryDelay", 0.0f, "dry delay re-set, even unchanged"},
                 {"SpringReverb", "PreDelay", 0.5f, "pre-delay switched after the wet fade"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.className) + ": " + c.what);
        xvStreamInfo info = streamInfo();
        auto fx = createEffect(c.className, nullptr, nullptr);
        ASSERT_TRUE(fx);
        fx->setStreamInfo(&info);
        Stereo silent(512), out(512, 3.0f);
        std::uint64_t flags = xvProcessFlags::inputSilent;
        fx->process(silent.channels(), out.channels(), 512, &flags, 0);
        EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "skipped right after setStreamInfo";
        EXPECT_EQ(out.left[0], 3.0f);
        fx->setParameter(fx->findParameter(c.row, 0), c.value);
        flags = xvProcessFlags::inputSilent;
        fx->process(silent.channels(), out.channels(), 512, &flags, 0);
        EXPECT_FALSE(flags & xvProcessFlags::outputSilent) << "a pending change renders and says so";
        EXPECT_NE(out.left[0], 3.0f) << "the output was written";
        int blocks = 0;
        while (blocks < 2000 && !(flags & xvProcessFlags::outputSilent))
        {
            flags = xvProcessFlags::inputSilent;
            fx->process(silent.channels(), out.channels(), 512, &flags, 0);
            ++blocks;
        }
        EXPECT_LT(blocks, 2000) << "skipping again once the change is done";
    }
}
