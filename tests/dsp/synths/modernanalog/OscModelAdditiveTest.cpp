#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oscModelAdditiveTest
{
using namespace Olvex::J5M;
using namespace oscModelTestRig;

constexpr int additive = 8;

/** After the first control step: each partial's increment over the note's. */
std::vector<float> ratiosAfterStart(const Controls& c, float hz = 220.0f)
{
    auto bank = makeBank();
    startNote(*bank, additive, 48000.0f, hz, c);
    renderOn(*bank, hz, 1);
    std::vector<float> ratios;
    for (float inc : bank->additiveModel().partials.increment)
        ratios.push_back(inc / (hz / 48000.0f));
    return ratios;
}

TEST(OscModelAdditive, PartialSeries)
{
    const struct
    {
        Controls c;
        float expected[8];
        const char* what;
    } cases[] = {
        {{{0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}}, {1, 2, 3, 4, 5, 6, 7, 8}, "harmonics 1..8"},
        {{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}}, {1, 1, 1, 1, 1, 1, 1, 1}, "spacing 0: all on the fundamental"},
        {{{0.25f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}}, {5, 6, 7, 8, 9, 10, 11, 12}, "first member 4"},
        {{{0.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f}}, {1, 2.32f, 3.64f, 4.96f, 6.28f, 7.6f, 8.92f, 10.24f}, "stretched 1.32"},
        {{{0.0f, 0.6f, 1.0f, 0.0f, 0.0f, 0.0f}}, {1, 2, 3, 4, 5, 6, 7, 8}, "p3 = 1: the nearest whole spacing"},
        {{{0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f}}, {1, 1.8f, 3.3f, 3.708f, 5.4365f, 5.754f, 7.259f, 7.912f}, "detune pattern at 0.1"},
    };
    for (const auto& c : cases)
    {
        const std::vector<float> ratios = ratiosAfterStart(c.c);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(ratios[static_cast<std::size_t>(k)], c.expected[k], 2e-4f * c.expected[k]) << c.what << ", partial " << k;
    }
}

TEST(OscModelAdditive, LevelsRollOffAndStopBelowHalfTheRate)
{
    auto bank = makeBank();
    // p4 = 0.25: roll-off 0.5; first member 8 with harmonic spacing: ratios 9..16 at 2 kHz put
    // partials from 12 kHz (0.25 of the rate) upward; at 3 kHz ratio 8 and up reach 0.49.
    startNote(*bank, additive, 48000.0f, 1500.0f, {{0.5f, 0.5f, 0.0f, 0.25f, 0.0f, 0.0f}});
    const Render r = renderOn(*bank, 1500.0f, 9);
    const AdditiveOscModel& m = bank->additiveModel();
    for (int k = 0; k < 8; ++k)
    {
        const float inc = m.partials.increment[k];
        const float expected = inc >= 0.49f ? 0.0f : 1.0f / (1.0f + 0.5f * static_cast<float>(k));
        EXPECT_FLOAT_EQ(m.partials.level[k], expected) << "partial " << k << " at " << inc;
    }
    EXPECT_EQ(m.partials.level[7], 0.0f) << "ratio 16 at 1500 Hz is exactly 0.5 of the rate";
    EXPECT_GT(m.partials.phase[7], 0.0f) << "a silent partial keeps running";
    for (float v : r.mono)
        ASSERT_TRUE(std::isfinite(v));

    // First member 16 at spacing 9: ratios up to 208, several cycles per sample. Silent, and
    // their phases stay within one cycle instead of growing without end.
    startNote(*bank, additive, 48000.0f, 2000.0f, {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}});
    renderOn(*bank, 2000.0f, 4800);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_GT(m.partials.increment[k], 1.0f);
        EXPECT_EQ(m.partials.level[k], 0.0f);
        EXPECT_GE(m.partials.phase[k], 0.0f);
        EXPECT_LE(m.partials.phase[k], 1.0f);
    }
}

TEST(OscModelAdditive, GlideByP6)
{
    const struct
    {
        float p6;
        float hz; ///< the glide frequency, 0 for a jump
    } cases[] = {{0.0f, 0.0f}, {0.005f, 0.0f}, {0.01f, 0.25f * std::pow(80.0f, 0.99f)}, {1.0f, 0.25f}};
    for (const auto& c : cases)
    {
        auto bank = makeBank();
        startNote(*bank, additive, 48000.0f, 220.0f, {{0.0f, 0.5f, 0.0f, 0.0f, 0.0f, c.p6}});
        const AdditiveOscModel& m = bank->additiveModel();
        EXPECT_FLOAT_EQ(m.glideK, c.hz == 0.0f ? 1.0f : smoothingCoefficient(c.hz, 6000.0f)) << "p6 " << c.p6;
        renderOn(*bank, 220.0f, 8);
        const float before = m.partials.increment[1];
        renderOn(*bank, 440.0f, 8); // one control step at the new note
        const float target = 2.0f * 440.0f / 48000.0f;
        EXPECT_NEAR(m.partials.increment[1], before + (target - before) * m.glideK, 1e-7f) << "p6 " << c.p6;
    }
}

TEST(OscModelAdditive, StereoSplitAndPitch)
{
    const Render r = renderNote(additive, 48000.0f, 220.0f, {{0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}}, 24000);
    EXPECT_NEAR(cents(measurePitch(r.mono, 4800, 24000, 48000.0f), 220.0), 0.0, 5.0);
    EXPECT_NEAR(cents(measurePitch(r.left, 4800, 24000, 48000.0f), 220.0), 0.0, 5.0);
    EXPECT_NEAR(cents(measurePitch(r.right, 4800, 24000, 48000.0f), 220.0), 0.0, 5.0);
    // Partials 0, 2, 3, 6, 7 left and 0, 1, 4, 5 right: mono is half the sum less the shared one.
    auto bank = makeBank();
    startNote(*bank, additive, 48000.0f, 220.0f, {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}});
    const Render same = renderOn(*bank, 220.0f, 480);
    for (std::size_t i = 0; i < same.mono.size(); ++i)
    {
        ASSERT_NEAR(same.left[i], 0.7f * 5.0f / 8.0f * same.mono[i] / 0.35f, 1e-5f);
        ASSERT_NEAR(same.right[i], 0.7f * 4.0f / 8.0f * same.mono[i] / 0.35f, 1e-5f);
    }
}

TEST(OscModelAdditive, PartialReadMatchesTheSharedSineReader)
{
    SinePartials partials;
    partials.level[0] = 0.75f;
    for (int i = 0; i <= 20000; ++i)
    {
        partials.phase[0] = static_cast<float>(i) / 20000.0f + (i % 3 == 0 ? 0.0f : 0.3f / 20000.0f);
        if (partials.phase[0] > 1.0f)
            partials.phase[0] = 1.0f;
        ASSERT_EQ(partials.value(0), 0.75f * readSine10000(partials.phase[0])) << "phase " << partials.phase[0];
    }
}

TEST(OscModelAdditive, ParameterCornersStayFiniteAndBounded)
{
    expectCornersBounded(additive, 4.0f);
}

TEST(OscModelAdditive, ModulatedControlsAreClamped)
{
    expectControlsClamped(additive, 220.0f);
}

TEST(OscModelAdditive, RenderDoesNotAllocate)
{
    expectRenderAllocationFree(additive);
}
} // namespace oscModelAdditiveTest
