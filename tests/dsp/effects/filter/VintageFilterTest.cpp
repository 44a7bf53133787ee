// VintageFilter: the coefficient ceiling, the mode walk, the self-oscillation offset, the tail
// that follows a ringing output, and the per-instance LFO rate row.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/filter/VintageFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
VintageFilter& vintage(EffectRig& rig) { return static_cast<VintageFilter&>(rig.fx()); }

struct KindObserver : xvObserver
{
    explicit KindObserver(std::vector<std::pair<int, int>>& log) : seen(log) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override { seen.emplace_back(kind, index); }
    std::vector<std::pair<int, int>>& seen;
};
} // namespace

TEST(VintageFilter, CoefficientNeverExceedsItsCeiling)
{
    EffectRig rig("VintageFilter");
    for (auto [row, v] : {std::pair{VintageFilter::cutoff, 1.0f}, {VintageFilter::envDepth, 1.0f}, {VintageFilter::lfoDepth, 1.0f},
                          {VintageFilter::lfoRate, 1.0f}, {VintageFilter::attack, 0.0f}})
        rig.fx().setParameter(row, v);
    Stereo in(480), out(480);
    float highest = 0.0f;
    for (int b = 0; b < 400; ++b)
    {
        fillSine(in, 200.0f, 48000.0f, 1.0f, static_cast<std::size_t>(b) * 480);
        rig.render(in, out, 480);
        highest = std::max(highest, vintage(rig).coefficient());
    }
    EXPECT_LE(highest, VintageFilter::maxCoefficient + 1e-6f);
    EXPECT_GT(highest, 0.4f);
    EXPECT_TRUE(allFinite(out));
}

TEST(VintageFilter, ModeWalksOneOutputAtATime)
{
    EffectRig rig("VintageFilter");
    rig.fx().setParameter(VintageFilter::mode, 1.0f); // LP24 to HP
    Stereo in(480, 0.1f), out(480);
    std::vector<int> walk{vintage(rig).currentMode()};
    for (int b = 0; b < 200 && vintage(rig).currentMode() != 4; ++b)
    {
        rig.render(in, out, 480);
        if (vintage(rig).currentMode() != walk.back())
            walk.push_back(vintage(rig).currentMode());
    }
    EXPECT_EQ(walk, (std::vector<int>{0, 1, 2, 3, 4})) << "four crossfade steps";
}

TEST(VintageFilter, HighResonanceAddsTheOffsetAndOscillatesFromSilence)
{
    EffectRig rig("VintageFilter");
    EXPECT_FLOAT_EQ(vintage(rig).inputOffset(), 1e-8f);
    rig.fx().setParameter(VintageFilter::resonance, 1.0f); // r = 0.95
    EXPECT_FLOAT_EQ(vintage(rig).inputOffset(), 1e-8f + 1e-4f * 0.95f);
    Stereo silent(48000), out(48000);
    rig.render(silent, out, 480);
    float peak = 0.0f;
    for (std::size_t i = 24000; i < 48000; ++i)
        peak = std::max(peak, std::fabs(out.left[i]));
    EXPECT_GT(peak, 0.01f) << "self-oscillation starts from the offset";
}

TEST(VintageFilter, RingingOutputKeepsTheTailRunningUntilItFallsSilent)
{
    EffectRig rig("VintageFilter", 48000.0f, 480);
    rig.fx().setParameter(VintageFilter::resonance, 0.85f); // rings, below self-oscillation
    rig.fx().setParameter(VintageFilter::cutoff, 0.3f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo hit(480), silent(480), out(480);
    hit.left[0] = hit.right[0] = 1.0f;
    rig.processOnce(hit, out, 480, false);
    int rendered = 0;
    float last = 0.0f;
    while (rendered < 2000 && !(rig.processOnce(silent, out, 480, true) & xvProcessFlags::outputSilent))
    {
        ++rendered;
        last = 0.0f;
        for (float v : out.left)
            last = std::max(last, std::fabs(v));
    }
    EXPECT_LT(rendered, 2000) << "the ring dies away";
    EXPECT_GE(rendered, 20) << "at least the 0.2 s tail";
    EXPECT_LE(last, 1e-6f) << "stops only once the output is below 1e-6";
}

TEST(VintageFilter, SyncSwitchesTheRateRowAndReportsIt)
{
    EffectRig rig("VintageFilter");
    std::vector<std::pair<int, int>> seen;
    rig.fx().setObserver(new KindObserver(seen));
    EXPECT_EQ(rig.fx().getParameterInfo(VintageFilter::lfoRate)->type, &lfoRateType);
    rig.fx().setParameter(VintageFilter::lfoSync, 1.0f);
    EXPECT_EQ(rig.fx().getParameterInfo(VintageFilter::lfoRate)->type, &syncListType);
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<int, int>{xvObserver::descriptionChanged, 8}), seen.end());
    EXPECT_TRUE(rig.fx().isTempoSyncable(VintageFilter::lfoRate));
    EXPECT_FALSE(rig.fx().isTempoSyncable(VintageFilter::cutoff));
    char text[16] = {};
    rig.fx().getParameterInfo(VintageFilter::lfoRate)->type->getValueText(text, sizeof text, 5.0f / 15.0f);
    EXPECT_STREQ(text, "1T");
}
