#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oscillatorModelBankTest
{
using namespace Olvex::J5M;

TEST(OscillatorModelBank, SemitoneRatioTable)
{
    const struct
    {
        float s;
        float expected;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, "unison is exactly 1"},
        {12.0f, 2.0f, "an octave up"},
        {-12.0f, 0.5f, "an octave down"},
        {0.003f, 1.0f, "below 1/256 of a semitone is ignored"},
        {1000.0f, semitoneRatio(127.999f), "far above clamps below 128"},
        {-1000.0f, semitoneRatio(-128.0f), "far below clamps to -128"},
        {NAN, semitoneRatio(-128.0f), "NaN reads as the lowest entry"},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(semitoneRatio(c.s), c.expected) << c.what;
    EXPECT_NEAR(semitoneRatio(7.0f), std::pow(2.0, 7.0 / 12.0), 1e-6);
    EXPECT_NEAR(semitoneRatio(-127.5f), std::pow(2.0, -127.5 / 12.0), 1e-9);
    EXPECT_TRUE(std::isfinite(semitoneRatio(127.99999f)));
}

TEST(OscillatorModelBank, SineTables)
{
    const auto& t = sineTable1024();
    EXPECT_EQ(t[1024], t[0]);
    EXPECT_FLOAT_EQ(t[256], 1.0f);
    EXPECT_NEAR(readSine1024(0.125f + 0.5f / 1024.0f), std::sin(2.0 * M_PI * (0.125 + 0.5 / 1024.0)), 2e-5);
    EXPECT_NEAR(readSine1024(0.9999f), std::sin(2.0 * M_PI * 0.9999), 2e-5);

    const auto& s = sineTable10000();
    EXPECT_FLOAT_EQ(s[0], 0.0f);
    EXPECT_FLOAT_EQ(s[2500], -1.0f);
    EXPECT_NEAR(s[5000], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(s[7500], 1.0f);
    EXPECT_NEAR(readSine10000(1.75f), 1.0f, 1e-6) << "reads wrap";
    EXPECT_NEAR(readSine10000(0.99995f), 0.5f * s[9999], 1e-6) << "the last interval interpolates toward entry 0";
}

TEST(OscillatorModelBank, SmoothingCoefficientIsTheOnePoleOne)
{
    const float b = 1000.0f / 48000.0f;
    EXPECT_FLOAT_EQ(smoothingCoefficient(1000.0f, 48000.0f), ((b * b - b) * 17.7f + 6.2831855f) * b);
    EXPECT_EQ(smoothingCoefficient(0.0f, 48000.0f), 0.0f);
}

TEST(OscillatorModelBank, BlampTriangleSequenceAndPeaks)
{
    BlampTriangle tri;
    tri.start(0.0f);
    EXPECT_FLOAT_EQ(tri.step(0.25f), -1.0f) << "first output is the pending value 0";
    const float expected[] = {0.0f, 0.625f, 0.0f, -0.625f, 0.0f, 0.625f, 0.0f, -0.625f};
    for (float e : expected)
        EXPECT_NEAR(tri.step(0.25f), e, 1e-6);

    for (const auto& [inc, peak] : {std::pair{0.1f, 0.85f}, std::pair{0.01f, 0.985f}})
    {
        tri.start(0.0f);
        float hi = -2.0f, lo = 2.0f;
        for (int i = 0; i < 2000; ++i)
        {
            const float y = tri.step(inc);
            if (i > 1)
            {
                hi = std::max(hi, y);
                lo = std::min(lo, y);
            }
        }
        EXPECT_NEAR(hi, peak, 1e-4) << "inc " << inc;
        EXPECT_NEAR(lo, -peak, 1e-4) << "inc " << inc;
    }
}

TEST(OscillatorModelBank, SlopedTriangleAtHalfIsTheSymmetricOne)
{
    BlampTriangle a;
    BlampSlopedTriangle b;
    a.start(0.1f);
    b.start(0.1f, 0.5f);
    for (int i = 0; i < 500; ++i)
        ASSERT_NEAR(a.step(0.013f), b.step(0.013f, 0.5f), 1e-5) << "sample " << i;

    b.start(0.0f, 0.2f);
    for (int i = 0; i < 5000; ++i)
    {
        const float y = b.step(0.003f, 0.2f);
        ASSERT_TRUE(y >= -1.01f && y <= 1.01f) << "sample " << i << " " << y;
    }
}

TEST(OscillatorModelBank, ModelSelection)
{
    OscillatorModelBank bank;
    bank.start(3, 192000.0f, 0.0f);
    const auto routine = bank.getRenderRoutine();
    EXPECT_EQ(bank.getModel(), 3);

    bank.start(11, 48000.0f, 0.5f);
    EXPECT_EQ(bank.getModel(), 11) << "the index is stored";
    EXPECT_EQ(bank.getRenderRoutine(), routine) << "the previous routine stays";
    EXPECT_EQ(bank.getRate(), 192000.0f) << "nothing else changes";
    bank.setControls(true, 1, 1, 1, 1, 1, 1, 440);
    EXPECT_EQ(bank.record(3).controls[6], 0.0f) << "controls are ignored above 10";

    bank.start(5, 48000.0f, 0.0f);
    EXPECT_NE(bank.getRenderRoutine(), routine);
    bank.setControls(true, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 220.0f);
    EXPECT_EQ(bank.record(5).controls[6], 220.0f);
    float l = 7.0f, r = 7.0f;
    EXPECT_TRUE(std::isfinite(bank.render(220.0f, &l, &r)));
    EXPECT_EQ(&bank.record(3), &bank.record(4)) << "Poly-Saw and Poly-Square share a record";
    EXPECT_NE(&bank.record(0), &bank.record(5));
}
} // namespace oscillatorModelBankTest
