#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"

namespace oscModelFormantTest
{
using namespace oscModelTest;
using Olvex::J5M::FormantOscModel;
constexpr int formant = 2;

// Largest sample-to-sample step of the samples whose note phase lies in [from, to).
float largestStep(const std::vector<float>& y, double noteInc, double from, double to)
{
    float step = 0.0f;
    for (std::size_t i = 2000; i < y.size(); ++i)
    {
        const double ph = static_cast<double>(i) * noteInc; // output is one sample late
        const double n = ph - std::floor(ph);
        if (n >= from && n < to)
            step = std::max(step, std::fabs(y[i] - y[i - 1]));
    }
    return step;
}

TEST(OscModelFormant, AlternateGrainShaping)
{
    // 100 Hz note, fixed 1600 Hz formant, no sweep, no modulation.
    const double noteInc = 100.0 / 48000.0;
    const Rendered silent = renderModel(formant, 48000.0f, Params{0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 100.0f, 9600);
    EXPECT_GT(largestStep(silent.mono, noteInc, 0.05, 0.45), 0.1f) << "the first grain of the period sounds";
    EXPECT_LT(largestStep(silent.mono, noteInc, 0.47, 0.98), 0.002f) << "p4 = 0 silences the second grain from its start";

    const Rendered both = renderModel(formant, 48000.0f, Params{0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f}, 100.0f, 9600);
    EXPECT_GT(largestStep(both.mono, noteInc, 0.52, 0.98), 0.1f) << "p4 = 0.5: both grains sound";
}

TEST(OscModelFormant, ContinuousWhereTheShapingBranchesMeet)
{
    for (float n : {0.0f, 0.3f, 0.5f, 0.8f})
        for (float q : {0.0f, 0.4f, 0.9f})
            for (float d : {0.1f, 0.5f, 0.9f})
                EXPECT_NEAR(FormantOscModel::grainValue(n, q, 0.37f, 0.4999f, d, 1.0f),
                            FormantOscModel::grainValue(n, q, 0.37f, 0.5f, d, 1.0f), 2e-3f)
                    << "n " << n << " q " << q << " d " << d;
    // At p4 = 0.5 both branches give the note-phase cosine.
    EXPECT_NEAR(FormantOscModel::grainValue(0.25f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f), 0.0f, 1e-5f);
}

TEST(OscModelFormant, FormantFixedOrTrackingAndLimited)
{
    const struct
    {
        float p1, p3, noteHz, formantHz;
        const char* what;
    } cases[] = {
        {0.0f, 0.0f, 200.0f, 100.0f, "fixed 100 Hz x ratio 1"},
        {0.0f, 0.0f, 300.0f, 100.0f, "fixed: the note does not matter"},
        {0.125f, 0.0f, 300.0f, 200.0f, "fixed, one octave up"},
        {0.125f, 1.0f, 300.0f, 600.0f, "tracking: ratio x note"},
        {1.0f, 1.0f, 300.0f, 12000.0f, "the formant increment stops at a quarter of the rate"},
    };
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(formant, 48000.0f, 0.0f);
        bank.setControls(true, c.p1, 0.0f, c.p3, 0.5f, 0.5f, 0.0f, c.noteHz);
        float l, r;
        for (int i = 0; i < 1000; ++i)
        {
            bank.render(c.noteHz, &l, &r);
            ASSERT_NEAR(bank.formantModel().formantInc, c.formantHz / 48000.0f, 1e-6f) << c.what << ", sample " << i;
        }
    }

    // The note increment stops at 1/8: two grains every eight samples at most.
    OscillatorModelBank bank;
    bank.start(formant, 48000.0f, 0.0f);
    bank.setControls(true, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 20000.0f);
    float l, r;
    bank.render(20000.0f, &l, &r);
    const float before = bank.formantModel().grainPhase;
    bank.render(20000.0f, &l, &r);
    const float after = bank.formantModel().grainPhase;
    EXPECT_NEAR(after - before + (after < before ? 1.0f : 0.0f), 0.25f, 1e-6f);
}

TEST(OscModelFormant, SweepGlidesDownWithinEachGrain)
{
    OscillatorModelBank bank;
    bank.start(formant, 48000.0f, 0.0f);
    bank.setControls(true, 0.5f, 0.8f, 0.0f, 0.5f, 0.5f, 0.0f, 100.0f);
    auto& m = bank.formantModel();
    float l, r;
    bank.render(100.0f, &l, &r);
    const float grainStart = m.formantInc;
    for (int i = 0; i < 100; ++i)
        bank.render(100.0f, &l, &r);
    EXPECT_LT(m.formantInc, 0.5f * grainStart) << "p2 = 0.8 glides the formant down";
    for (int i = 0; i < 140; ++i) // past the next grain start (every 240 samples)
        bank.render(100.0f, &l, &r);
    EXPECT_GT(m.formantInc, 0.8f * grainStart) << "each grain starts at the full formant";
}

TEST(OscModelFormant, PitchedAt220AndFreeOfDc)
{
    for (const Params& p : {Params{0.25f, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f}, Params{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                            Params{0.7f, 0.2f, 0.0f, 0.8f, 0.9f, 1.0f}, Params{0.3f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f}})
    {
        EXPECT_NEAR(cents(pitchAt220(formant, p), 220.0), 0.0, 5.0) << "p1 " << p[0];
        // The silenced grain holds -B; the DC blocker takes it out.
        const Rendered r = renderModel(formant, 48000.0f, p, 220.0f, 96000);
        double sum = 0.0;
        for (std::size_t i = 48000; i < r.mono.size(); ++i)
            sum += r.mono[i];
        EXPECT_NEAR(sum / 48000.0, 0.0, 0.005) << "p1 " << p[0];
    }
}

TEST(OscModelFormant, BoundedClampedAndAllocationFree)
{
    expectBoundedAtEveryCorner(formant);
    expectControlsClamped(formant);
    expectRenderAllocationFree(formant);
}
} // namespace oscModelFormantTest
