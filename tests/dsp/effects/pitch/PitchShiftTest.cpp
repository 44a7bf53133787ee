// The phase-vocoder pitch shift: ratios, the dropped upper half at +12, the left-only input and
// the framing delay.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/pitch/PitchShift.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
double risingCrossingsPerSecond(const std::vector<float>& x, std::size_t from, float fs)
{
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings > 1 ? (crossings - 1) * fs / static_cast<double>(last - first) : 0.0;
}

double energy(const std::vector<float>& x, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += x[i] * x[i];
    return e;
}
} // namespace

TEST(PitchShift, ShiftMultipliesTheFrequency)
{
    struct Case
    {
        float shift; ///< normalised
        float ratio;
    };
    for (const Case c : {Case{1.0f, 2.0f}, Case{0.5f, 1.0f}, Case{0.0f, 0.5f}, Case{0.75f, std::sqrt(2.0f)}})
    {
        SCOPED_TRACE(c.shift);
        EffectRig rig("PitchShift");
        rig.fx().setParameter(PitchShift::shift, c.shift);
        rig.fx().setStreamInfo(&rig.info);
        EXPECT_NEAR(static_cast<PitchShift&>(rig.fx()).getTargetRatio(), c.ratio, 1e-5f);
        Stereo in(48000), out(48000);
        fillSine(in, 440.0f, 48000.0f);
        rig.render(in, out, 512);
        EXPECT_NEAR(risingCrossingsPerSecond(out.left, 24000, 48000.0f), 440.0 * c.ratio, 440.0 * c.ratio * 0.01);
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(PitchShift, OctaveUpDropsBinsAboveTheQuarterRate)
{
    EffectRig rig("PitchShift");
    rig.fx().setParameter(PitchShift::shift, 1.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(24000), out(24000);
    fillSine(in, 15000.0f, 48000.0f); // bin 640: twice that lies beyond the half spectrum
    rig.render(in, out, 512);
    EXPECT_LT(energy(out.left, 4096), 1e-6 * energy(in.left, 4096));
}

TEST(PitchShift, ReadsOnlyTheLeftInputAndNothingLeavesBeforeAFrameCompletes)
{
    EffectRig rig("PitchShift");
    Stereo in(24000), out(24000, 1.0f);
    fillSine(in, 300.0f, 48000.0f);
    in.left.assign(24000, 0.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(energy(out.left, 0), 0.0);
    EXPECT_EQ(energy(out.right, 0), 0.0);

    EffectRig live("PitchShift");
    Stereo sine(4096), result(4096);
    fillSine(sine, 300.0f, 48000.0f);
    live.render(sine, result, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(result.left[i], 0.0f) << "frame " << i;
    EXPECT_GT(energy(result.left, 2048), 0.0);
}
