#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"

namespace oscModelTunedNoiseTest
{
using namespace oscModelTest;
using Olvex::J5M::TunedNoiseOscModel;
constexpr int tunedNoise = 10;

TEST(OscModelTunedNoise, P1SplitsTheTwoPaths)
{
    const struct
    {
        float p1, toneGain, ladderGain, toneHz, resonanceBase;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 16000.0f, 0.8f},  {0.25f, 0.525625f, 0.6875f, 16000.0f, 0.8f},
        {0.625f, 0.0976563f, 1.71875f, 4000.0f, 0.8f}, {0.9f, 0.000100f, 2.475f, 1447.31f, 0.975f},
        {0.95f, 0.0f, 2.5f, 1203.0f, 0.996875f}, {1.0f, 0.0f, 2.5f, 1000.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(tunedNoise, 48000.0f, 0.0f);
        bank.setControls(true, c.p1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 220.0f);
        const TunedNoiseOscModel& m = bank.tunedNoiseModel();
        EXPECT_NEAR(m.toneGain, c.toneGain, 1e-5f) << "p1 " << c.p1;
        EXPECT_NEAR(m.ladderGain, c.ladderGain, 1e-5f) << "p1 " << c.p1;
        EXPECT_NEAR(m.tone.target, Olvex::J5M::smoothingCoefficient(c.toneHz, 48000.0f), 2e-4f) << "p1 " << c.p1;
        EXPECT_EQ(m.tone.coefficient, m.tone.target) << "reset jumps the tone coefficient";
        EXPECT_NEAR(m.resonanceBase, c.resonanceBase, 1e-3f) << "p1 " << c.p1;
    }
}

TEST(OscModelTunedNoise, LadderFollowsTheNoteUpToAFifthOfTheRate)
{
    const struct
    {
        float rate, noteHz, g;
    } cases[] = {
        {48000.0f, 220.0f, static_cast<float>(std::sin(M_PI * 220.0 / 48000.0))},
        {48000.0f, 5000.0f, static_cast<float>(std::sin(M_PI * 5000.0 / 48000.0))},
        {48000.0f, 9600.0f, static_cast<float>(std::sin(M_PI * 0.2))},
        {44100.0f, 20000.0f, static_cast<float>(std::sin(M_PI * 0.2))},
    };
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(tunedNoise, c.rate, 0.0f);
        bank.setControls(true, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.noteHz);
        float l, r;
        bank.render(c.noteHz, &l, &r);
        EXPECT_NEAR(bank.tunedNoiseModel().ladderG, c.g, 1e-6f) << c.noteHz << " Hz at " << c.rate;
    }
}

TEST(OscModelTunedNoise, FullResonanceStaysStableAtTheTopNote)
{
    // At full resonance the ladder's delayed feedback loop diverges once 2 f / rate passes about
    // 0.44: a 20 kHz note at 44.1 kHz without oversampling must still give finite, bounded noise.
    OscillatorModelBank bank;
    const Params p{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const Rendered r = renderModel(bank, tunedNoise, 44100.0f, p, 20000.0f, 44100);
    float peak = 0.0f;
    for (float y : r.left)
    {
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_GT(peak, 0.01f) << "still sounds";
    // The output bound would hide a growing ladder: its states themselves stay small.
    for (const auto* ladder : {&bank.tunedNoiseModel().ladderLeft, &bank.tunedNoiseModel().ladderRight})
        for (float s : {ladder->s1, ladder->s2, ladder->s3, ladder->s4})
            EXPECT_LT(std::fabs(s), 100.0f);
}

TEST(OscModelTunedNoise, SourcesSwitchOffAndCracklesAreHeldToTheLimit)
{
    const Rendered quiet = renderModel(tunedNoise, 48000.0f, Params{0.5f, 0.0f, 0.0f, 0.0f, 0.7f, 0.7f}, 220.0f, 9600);
    for (std::size_t i = 0; i < quiet.mono.size(); ++i)
        ASSERT_EQ(quiet.left[i] + quiet.right[i], 0.0f) << "no noise, clicks or crackles: silence, sample " << i;

    OscillatorModelBank bank;
    bank.start(tunedNoise, 48000.0f, 0.0f);
    bank.setControls(true, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 220.0f);
    EXPECT_EQ(bank.tunedNoiseModel().clickToLadder, 0.0f) << "p3 = 0 removes the clicks";
    EXPECT_EQ(bank.tunedNoiseModel().clickToTone, 0.0f);

    // Full crackles on the bright tone path reach about 120 before the output bound.
    const Rendered loud = renderModel(tunedNoise, 44100.0f, Params{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 220.0f, 44100);
    float peak = 0.0f;
    for (std::size_t i = 0; i < loud.mono.size(); ++i)
        peak = std::max({peak, std::fabs(loud.left[i]), std::fabs(loud.right[i])});
    EXPECT_EQ(peak, TunedNoiseOscModel::outputLimit);
}

TEST(OscModelTunedNoise, ACrackleIsDrawnAtTheFirstSample)
{
    OscillatorModelBank bank;
    bank.start(tunedNoise, 48000.0f, 0.0f);
    bank.setControls(true, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 220.0f);
    const TunedNoiseOscModel& m = bank.tunedNoiseModel();
    EXPECT_EQ(m.crackleCountdown, 0);
    EXPECT_NEAR(m.crackleInterval, std::exp(-4.69f * 0.4f + 1.69f) * 48000.0f, 1.0f) << "about 0.83 s at p6 = 0";
    float l, r;
    bank.render(220.0f, &l, &r);
    EXPECT_GT(m.crackleValue, 0.0f);
    EXPECT_LE(m.burstLeft, 1) << "a burst of one or two samples at 48 kHz";
    EXPECT_NE(l, 0.0f);
}

TEST(OscModelTunedNoise, ResonantLadderSoundsThePitch)
{
    for (const Params& p : {Params{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, Params{0.95f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}})
        EXPECT_NEAR(cents(pitchAt220(tunedNoise, p), 220.0), 0.0, 5.0) << "p1 " << p[0];
}

TEST(OscModelTunedNoise, BoundedClampedAndAllocationFree)
{
    expectBoundedAtEveryCorner(tunedNoise);
    expectControlsClamped(tunedNoise);
    expectRenderAllocationFree(tunedNoise);
}
} // namespace oscModelTunedNoiseTest
