#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"

namespace oscModelWaveshaperTest
{
using namespace oscModelTest;
using Olvex::J5M::WaveshaperOscModel;
constexpr int waveshaper = 0;

TEST(OscModelWaveshaper, CurveTablesHoldTheirListedEntries)
{
    const int listed[5][17] = {
        {-32767, -18875, -17537, -16877, -16384, -15890, -15230, -13892, 0, 13892, 15230, 15890, 16384, 16877, 17537,
         18875, 32767},
        {-32767, -25229, -21845, -19019, -16384, -13748, -10922, -7538, 0, 7538, 10922, 13748, 16384, 19019, 21845,
         25229, 32767},
        {-32767, -28671, -24575, -20479, -16384, -12288, -8192, -4096, 0, 4096, 8192, 12288, 16384, 20479, 24575, 28671,
         32767},
        {0, -11327, -28018, -28846, -24861, -17404, -8990, -2454, 0, 2454, 8990, 17404, 24861, 28846, 28018, 11327, 0},
        {32767, 27245, 12539, -6393, -23170, -32137, -30273, -18204, 0, 18204, 30273, 32137, 23170, 6393, -12539,
         -27245, -32767}};
    const auto& c = WaveshaperOscModel::shapeCurves();
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j <= 16; ++j)
            EXPECT_EQ(c[k][16 * j], listed[k][j]) << "curve " << k << " entry " << 16 * j;
    EXPECT_NEAR(c[0][129] / 32768.0, 0.37, 0.01) << "curve 0 jumps at the middle";
    EXPECT_EQ(c[2][100], -7168) << "curve 2 is the identity";
    for (int i = 0; i <= 256; ++i)
        for (int k : {0, 1, 3})
            ASSERT_EQ(c[k][i], -c[k][256 - i]) << "odd curve " << k << " entry " << i;
}

TEST(OscModelWaveshaper, FoldingCurvesHoldTheirExtremaAndCrossings)
{
    // Stored tables carry one leading entry: entry j sits at index j + 1.
    const struct
    {
        const float (*table)[WaveshaperOscModel::foldSize];
        float first, last;
        std::vector<std::pair<int, float>> extrema;
        std::vector<int> crossings;
        const char* name;
    } folds[] = {
        {&WaveshaperOscModel::foldA(), -0.998f, 0.998f,
         {{96, -0.826f}, {107, -0.831f}, {150, -0.364f}, {176, -0.692f}, {210, 0.516f}, {240, -0.779f}},
         {195, 223, 255, 288, 316}, "foldA"},
        {&WaveshaperOscModel::foldB(), 0.999f, -1.0f,
         {{121, -0.568f}, {155, 0.693f}, {182, -0.611f}, {211, 0.665f}, {241, -0.640f}},
         {110, 133, 170, 195, 227, 255, 284, 316, 341, 378, 401}, "foldB"},
    };
    for (const auto& f : folds)
    {
        const float* t = *f.table + 1;
        EXPECT_FLOAT_EQ(t[0], f.first) << f.name;
        EXPECT_FLOAT_EQ(t[512], f.last) << f.name;
        EXPECT_FLOAT_EQ((*f.table)[0], f.first) << f.name << " leading entry";
        for (const auto& [e, v] : f.extrema)
        {
            EXPECT_FLOAT_EQ(t[e], v) << f.name << " extremum " << e;
            EXPECT_FLOAT_EQ(t[512 - e], -v) << f.name << " mirrored extremum " << 512 - e;
            const bool isMax = t[e] >= t[e - 1] && t[e] >= t[e + 1];
            const bool isMin = t[e] <= t[e - 1] && t[e] <= t[e + 1];
            EXPECT_TRUE(isMax || isMin) << f.name << " entry " << e << " is a local extremum";
        }
        int signChanges = 0;
        for (int j = 0; j < 512; ++j)
            if ((t[j] < 0.0f) != (t[j + 1] < 0.0f) && t[j + 1] != 0.0f)
                ++signChanges;
        for (int e : f.crossings)
            EXPECT_TRUE(t[e] * t[e + 1] <= 0.0f || t[e + 1] * t[e + 2] <= 0.0f) << f.name << " crossing " << e;
        EXPECT_EQ(signChanges + 1, static_cast<int>(f.crossings.size())) << f.name << " (the middle one is at 0)";
    }
    EXPECT_FLOAT_EQ(WaveshaperOscModel::fold(WaveshaperOscModel::foldA(), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(WaveshaperOscModel::fold(WaveshaperOscModel::foldA(), -0.5f), -0.998f);
}

TEST(OscModelWaveshaper, WithoutMixIsThePureSineOfTheSymmetricCore)
{
    for (float startPhase : {0.0f, 0.7f})
    {
        const Rendered r = renderModel(waveshaper, 48000.0f, Params{1.0f, 1.0f, 1.0f, 0.3f, 1.0f, 0.0f}, 330.0f, 4800,
                                       0.0f, startPhase);
        Olvex::J5M::BlampTriangle reference;
        reference.start(startPhase);
        for (std::size_t i = 0; i < r.mono.size(); ++i)
        {
            const float t = reference.step(330.0f / 48000.0f);
            const float s = Olvex::J5M::readSine1024(0.25f * t + 0.5f);
            ASSERT_FLOAT_EQ(r.mono[i], 0.7f * s) << "start " << startPhase << " sample " << i;
        }
    }
}

TEST(OscModelWaveshaper, ControlTargets)
{
    const struct
    {
        float p2, noteHz, turn, shape, drive;
        const char* what;
    } cases[] = {
        {0.5f, 100.0f, 0.745f, 3.9999f, 0.49f, "low note: full curve amount and drive"},
        {0.0f, 100.0f, 0.5f, 3.9999f, 0.49f, "p2 = 0: symmetric core"},
        {1.0f, 100.0f, 0.99f, 3.9999f, 0.49f, "p2 = 1: nearly a rising ramp"},
        {0.5f, 9000.0f, 0.745f, 1.99995f, 0.03f, "high note: middle curve, least drive"},
    };
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(waveshaper, 48000.0f, 0.0f);
        bank.setControls(true, 1.0f, c.p2, 1.0f, 0.0f, 1.0f, 1.0f, c.noteHz);
        const WaveshaperOscModel& m = bank.waveshaperModel();
        EXPECT_NEAR(m.turn, c.turn, 1e-5f) << c.what;
        EXPECT_NEAR(m.shape, c.shape, 1e-4f) << c.what;
        EXPECT_NEAR(m.drive1, c.drive, 1e-4f) << c.what;
        EXPECT_NEAR(m.drive2, c.drive, 1e-4f) << c.what;
        EXPECT_NEAR(m.lpCoef, Olvex::J5M::smoothingCoefficient(100.0f, 48000.0f), 1e-6f) << c.what;
    }
}

TEST(OscModelWaveshaper, TurningPointPinnedAtTheTopPitch)
{
    for (float p2 : {0.0f, 1.0f})
    {
        OscillatorModelBank bank;
        bank.start(waveshaper, 48000.0f, 0.0f);
        bank.setControls(true, 0.5f, p2, 0.5f, 0.5f, 0.5f, 1.0f, 12000.0f);
        float l, r;
        for (int i = 0; i < 100; ++i)
        {
            const float y = bank.render(12000.0f, &l, &r);
            ASSERT_EQ(bank.waveshaperModel().turn, 0.5f) << "p2 " << p2 << " sample " << i;
            ASSERT_TRUE(std::isfinite(y));
        }
    }
}

TEST(OscModelWaveshaper, FirstSampleAfterNewControlsRunsTheControlStep)
{
    OscillatorModelBank bank;
    bank.start(waveshaper, 48000.0f, 0.0f);
    bank.setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 220.0f);
    float l, r;
    bank.render(220.0f, &l, &r); // control step; the next three samples do not run one
    bank.render(220.0f, &l, &r);
    bank.setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 220.0f);
    EXPECT_EQ(bank.waveshaperModel().mix, 0.0f) << "without reset the value glides";
    bank.render(220.0f, &l, &r);
    const float first = bank.waveshaperModel().mix;
    EXPECT_GT(first, 0.0f) << "mid-period, the first sample after new controls steps the smoothing";
    bank.render(220.0f, &l, &r);
    EXPECT_EQ(bank.waveshaperModel().mix, first) << "then the period of 4 runs again";
}

TEST(OscModelWaveshaper, PitchedAt220)
{
    for (const Params& p : {Params{0.7f, 0.3f, 0.8f, 0.5f, 0.6f, 1.0f}, Params{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                            Params{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}})
        EXPECT_NEAR(cents(pitchAt220(waveshaper, p), 220.0), 0.0, 5.0);
}

TEST(OscModelWaveshaper, BoundedClampedAndAllocationFree)
{
    expectBoundedAtEveryCorner(waveshaper);
    expectControlsClamped(waveshaper);
    expectRenderAllocationFree(waveshaper);
}
} // namespace oscModelWaveshaperTest
