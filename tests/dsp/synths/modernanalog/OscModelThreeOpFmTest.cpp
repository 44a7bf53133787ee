#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"

namespace oscModelThreeOpFmTest
{
using namespace oscModelTest;
using Olvex::J5M::ThreeOpFmOscModel;
constexpr int fm = 1;

TEST(OscModelThreeOpFm, RatioTablePlateausAndRamps)
{
    const struct
    {
        int entry;
        float semitones;
        const char* what;
    } cases[] = {
        {0, -12.0f, "first plateau"},       {2, -12.0f, "plateaus are three entries"},
        {3, -11.84f, "no ramp between adjacent plateaus"},
        {6, -11.11f, "ramp"},               {7, -10.38f, "ramp"},
        {12, -6.73f, "ramp end"},           {13, -6.0f, "plateau after a ramp"},
        {30, 0.0f, "unison"},               {61, 12.0f, "octave"},
        {88, 20.6639f, "ramp midpoint"},    {96, 24.0f, "two octaves"},
        {128, 36.0f, "last entry"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ThreeOpFmOscModel::fmRatio(static_cast<float>(c.entry) / 128.0f), c.semitones, 1e-4f)
            << "entry " << c.entry << ": " << c.what;
    EXPECT_NEAR(ThreeOpFmOscModel::fmRatio(6.5f / 128.0f), -10.745f, 1e-4f) << "linear between entries";
}

TEST(OscModelThreeOpFm, WithoutIndicesIsAPureSineWhateverTheFeedback)
{
    for (const Params& p : {Params{0.3f, 0.0f, 0.8f, 0.0f, 1.0f, 1.0f}, Params{0.9f, 0.0f, 0.1f, 0.0f, 0.5f, 0.0f}})
    {
        const Rendered r = renderModel(fm, 48000.0f, p, 220.0f, 4800);
        const double inc = 220.0 / 48000.0;
        for (std::size_t i = 0; i < r.mono.size(); ++i)
        {
            const double ph = static_cast<double>(i + 1) * inc;
            ASSERT_NEAR(r.mono[i], 0.7 * std::sin(2.0 * M_PI * (ph - std::floor(ph))), 1e-4) << "sample " << i;
        }
    }
}

TEST(OscModelThreeOpFm, HighNoteScaleIsFixedAtTheNoteStart)
{
    const struct
    {
        float noteHz;
        float scale;
    } cases[] = {{100.0f, 1.0f}, {500.0f, 1.0f}, {1000.0f, 0.49f}, {5040.0f, 0.0f}, {12000.0f, 0.0f}, {NAN, 1.0f}};
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(fm, 48000.0f, 0.0f);
        bank.setControls(true, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, c.noteHz);
        auto& m = bank.threeOpFmModel();
        EXPECT_NEAR(m.highNoteScale, c.scale, 1e-5f) << c.noteHz << " Hz";
        EXPECT_NEAR(m.index1, 2.0f * c.scale, 1e-5f) << c.noteHz << " Hz";
        bank.setControls(false, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 100.0f);
        EXPECT_NEAR(m.highNoteScale, c.scale, 1e-5f) << "only the reset call reads the note, " << c.noteHz << " Hz";
    }

    // A note from 5040 Hz on sounds as a pure sine at full indices.
    const Rendered r = renderModel(fm, 48000.0f, Params{0.5f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f}, 6000.0f, 480);
    for (std::size_t i = 0; i < r.mono.size(); ++i)
    {
        const double ph = static_cast<double>(i + 1) * 6000.0 / 48000.0;
        ASSERT_NEAR(r.mono[i], 0.7 * std::sin(2.0 * M_PI * (ph - std::floor(ph))), 1e-4) << "sample " << i;
    }
}

TEST(OscModelThreeOpFm, ModulatorsHeldAtHalfTheRateAndTracking)
{
    OscillatorModelBank bank;
    // p1 = 1: fixed1 = 16000 Hz, above half of 24 kHz; p6 = 0: the fixed frequency alone.
    bank.start(fm, 24000.0f, 0.0f);
    bank.setControls(true, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 220.0f);
    auto& m = bank.threeOpFmModel();
    std::uint32_t before = m.mod1Phase;
    float l, r;
    bank.render(220.0f, &l, &r);
    EXPECT_EQ(m.mod1Phase - before, 0x80000000u);

    // p6 = 1: modulator 1 runs at ratio x note (p1 on the unison plateau).
    bank.start(fm, 48000.0f, 0.0f);
    bank.setControls(true, 30.0f / 128.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 480.0f);
    before = m.mod1Phase;
    const std::uint32_t carrier = m.carrierPhase;
    bank.render(480.0f, &l, &r);
    EXPECT_EQ(m.mod1Phase - before, m.carrierPhase - carrier);
}

TEST(OscModelThreeOpFm, HarmonicSettingsKeepThePitch)
{
    // Unison and x4 ratios, tracking: the spectrum stays harmonic on 220 Hz.
    for (const Params& p : {Params{30.0f / 128.0f, 0.6f, 30.0f / 128.0f, 0.4f, 0.5f, 1.0f},
                            Params{61.0f / 128.0f, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f}})
        EXPECT_NEAR(cents(pitchAt220(fm, p), 220.0), 0.0, 5.0);
}

TEST(OscModelThreeOpFm, BoundedClampedAndAllocationFree)
{
    expectBoundedAtEveryCorner(fm);
    expectControlsClamped(fm);
    expectRenderAllocationFree(fm);
}
} // namespace oscModelThreeOpFmTest
