// What every delay of this folder keeps: rows at their ends, low and high host rates and
// unusable tempos leave every read inside its line and the output finite and bounded.

#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
const char* const delayClasses[] = {"Delay",         "DynamicDelay",  "DiffuserDelay",    "DiffusorDelayMKII", "FinalDelay",
                                    "GlowvaneDelay", "MultiTapDelay", "MultiTapSurround", "TapeDelay",         "ProDelay", "FilterTapDelay", "DJDelay", "DJReverb"};
} // namespace

TEST(DelayFamily, RowsAtTheirEndsStayFiniteAtEveryRateAndTempo)
{
    struct Case
    {
        float rate;
        double bpm;
        float rows;
        const char* what;
    } cases[] = {
        {8000.0f, 120.0, 0.0f, "8 kHz, rows at 0"},
        {8000.0f, 120.0, 1.0f, "8 kHz, rows at 1: cutoffs above the Nyquist frequency"},
        {96000.0f, 30.0, 1.0f, "96 kHz at 30 BPM, longest times"},
        {44100.0f, 0.0, 1.0f, "tempo 0"},
        {44100.0f, std::numeric_limits<double>::quiet_NaN(), 0.5f, "tempo NaN"},
    };
    for (const char* name : delayClasses)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            EffectRig rig(name, c.rate, 256);
            ASSERT_TRUE(rig.valid());
            for (std::int64_t i = 0; i < rig.fx().getCount(1); ++i)
                rig.fx().setParameter(i, c.rows);
            rig.info.tempo = c.bpm;
            rig.info.updateTempoDerived();
            rig.fx().setStreamInfo(&rig.info);
            Stereo in(static_cast<std::size_t>(c.rate)), out(in.left.size());
            std::uint32_t s = 7;
            for (std::size_t i = 0; i < in.left.size(); ++i)
            {
                s = s * 1664525u + 1013904223u;
                in.left[i] = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
                in.right[i] = 0.5f * in.left[i];
            }
            rig.render(in, out, 256);
            ASSERT_TRUE(allFinite(out));
            float largest = 0.0f;
            for (std::size_t i = 0; i < out.left.size(); ++i)
                largest = std::max({largest, std::fabs(out.left[i]), std::fabs(out.right[i])});
            EXPECT_LT(largest, 100.0f);
        }
}
