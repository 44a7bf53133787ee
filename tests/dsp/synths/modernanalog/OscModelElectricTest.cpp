#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oscModelElectricTest
{
using namespace Olvex::J5M;
using namespace oscModelTestRig;

constexpr int electric = 6;

TEST(OscModelElectric, PitchFollowsTheNote)
{
    const struct
    {
        Controls c;
        const char* what;
    } cases[] = {
        {{{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}}, "middle settings, unmodulated"},
        {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}, "full drive, second pickup term only"},
        {{{0.7f, 1.0f, 0.3f, 0.6f, 0.0f, 0.5f}}, "first term only with an offset, modulator at the note"},
    };
    for (const auto& c : cases)
    {
        const Render r = renderNote(electric, 48000.0f, 220.0f, c.c, 24000);
        const double hz = measurePitch(r.mono, 4800, 24000, 48000.0f);
        EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << c.what << ": measured " << hz;
    }
}

TEST(OscModelElectric, NoDriveIsADcBlockedZero)
{
    // p1 = 0 silences the tine; the DC blocker starts at the resting output, so every sample is 0.
    for (const float p2 : {0.0f, 0.4f, 1.0f})
    {
        const Render r = renderNote(electric, 48000.0f, 220.0f, {{0.0f, p2, 0.3f, 0.8f, 0.5f, 1.0f}}, 4800);
        for (float v : r.mono)
            ASSERT_EQ(v, 0.0f) << "p2 " << p2;
    }
}

TEST(OscModelElectric, PickupMixAndModulatorSettings)
{
    auto bank = makeBank();
    startNote(*bank, electric, 48000.0f, 220.0f, {{0.5f, 1.0f, 0.5f, 0.5f, 0.25f, 0.5f}});
    const ElectricOscModel& m = bank->electricModel();
    EXPECT_EQ(m.mixB, 0.0f) << "p2 = 1 leaves only the first pickup term";
    EXPECT_FLOAT_EQ(m.mixA, 0.1f * 0.125f + 0.002f);
    EXPECT_FLOAT_EQ(m.modRatio, 2.0f) << "2^(4 p5)";
    EXPECT_FLOAT_EQ(m.index, 0.25f) << "p6^2 below 6 kHz";
    EXPECT_FLOAT_EQ(m.hpState, -m.mixA / (m.offset * m.offset + m.gap)) << "starts at the resting output";

    startNote(*bank, electric, 48000.0f, 220.0f, {{0.5f, 0.0f, 0.5f, 0.5f, 0.25f, 0.5f}});
    EXPECT_EQ(bank->electricModel().mixA, 0.0f) << "p2 = 0 leaves only the second pickup term";

    // The modulation fades from 6 kHz to 20 kHz of the modulator's start frequency.
    const struct
    {
        float p7;
        float index;
    } fades[] = {{375.0f, 1.0f}, {812.5f, 0.5f}, {1250.0f, 0.0f}, {5000.0f, 0.0f}};
    for (const auto& f : fades)
    {
        startNote(*bank, electric, 48000.0f, f.p7, {{0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f}});
        EXPECT_NEAR(bank->electricModel().index, f.index, 1e-5) << "modulator at 16 x " << f.p7 << " Hz";
    }
}

TEST(OscModelElectric, UnmodulatedWhenTheIndexIsZero)
{
    // p6 = 0, or a modulator starting at 20 kHz or above, sound exactly as no modulator at all.
    const Render plain = renderNote(electric, 48000.0f, 1250.0f, {{0.8f, 0.3f, 0.2f, 0.6f, 0.0f, 0.0f}}, 4800);
    const Render noDepth = renderNote(electric, 48000.0f, 1250.0f, {{0.8f, 0.3f, 0.2f, 0.6f, 1.0f, 0.0f}}, 4800);
    const Render tooHigh = renderNote(electric, 48000.0f, 1250.0f, {{0.8f, 0.3f, 0.2f, 0.6f, 1.0f, 1.0f}}, 4800);
    EXPECT_EQ(plain.mono, noDepth.mono);
    EXPECT_EQ(plain.mono, tooHigh.mono);
}

TEST(OscModelElectric, ModulatorFarAboveTheRateKeepsItsPhase)
{
    // Ratio 16 at 20 kHz steps the modulator by more than two half-ranges per sample; a single
    // wrap would let its phase run away until the polynomial overflows.
    auto bank = makeBank();
    startNote(*bank, electric, 48000.0f, 1000.0f, {{1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f}});
    const Render r = renderOn(*bank, 20000.0f, 48000);
    const ElectricOscModel& m = bank->electricModel();
    EXPECT_GT(m.index, 0.0f);
    EXPECT_GE(m.modPhase, -1.0f);
    EXPECT_LE(m.modPhase, 1.0f);
    for (float v : r.mono)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(OscModelElectric, GapChangeGlidesWithoutAStep)
{
    auto bank = makeBank();
    startNote(*bank, electric, 48000.0f, 110.0f, {{0.6f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}});
    const Render before = renderOn(*bank, 110.0f, 4800);
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < before.mono.size(); ++i)
        largestStep = std::fmax(largestStep, std::fabs(before.mono[i] - before.mono[i - 1]));
    bank->setControls(false, 0.6f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 110.0f);
    const float last = before.mono.back();
    const Render after = renderOn(*bank, 110.0f, 64);
    EXPECT_LT(std::fabs(after.mono[0] - last), 1.5f * largestStep) << "the first sample after the change";
    EXPECT_NE(bank->electricModel().gap, bank->electricModel().gapTarget) << "still gliding at 40 Hz";
}

TEST(OscModelElectric, ParameterCornersStayFiniteAndBounded)
{
    // The second pickup curve peaks near 4.75 (p2 = p3 = 0 with full drive, offset and
    // modulation): the pickup formula's own level, above the +-4 of the other models.
    expectCornersBounded(electric, 5.0f);
}

TEST(OscModelElectric, ModulatedControlsAreClamped)
{
    expectControlsClamped(electric, 220.0f);
}

TEST(OscModelElectric, RenderDoesNotAllocate)
{
    expectRenderAllocationFree(electric);
}
} // namespace oscModelElectricTest
