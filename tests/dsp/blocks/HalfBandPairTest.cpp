#include "dsp/blocks/filters/HalfBandPair.h"

#include <gtest/gtest.h>

#include <cmath>

using Olvex::J5M::HalfBandPair;

namespace
{
/** Steady-state magnitude at f (cycles per sample) from a complex exponential in two real runs. */
double magnitude(HalfBandPair filter, double f)
{
    HalfBandPair re = filter, im = filter;
    re.offset = im.offset = 0.0;
    double power = 0.0;
    const int settle = 20000, measure = 20000;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double a = re.process(std::cos(2.0 * M_PI * f * n));
        const double b = im.process(std::sin(2.0 * M_PI * f * n));
        if (n >= settle)
            power += a * a + b * b;
    }
    return std::sqrt(power / measure);
}
} // namespace

TEST(HalfBandPair, InitTunesToAQuarterOfTheRate)
{
    HalfBandPair h;
    h.init();
    EXPECT_NEAR(h.c, -2.2e-8, 1e-9);
    EXPECT_NEAR(h.pathACoef1, -5.0e-8, 1e-9);
    EXPECT_NEAR(h.pathACoef2, -0.1489, 1e-9);
    EXPECT_NEAR(h.pathBCoef1, -7.0e-8, 1e-9);
    EXPECT_NEAR(h.pathBCoef2, -0.6017, 1e-9);
    EXPECT_NEAR(magnitude(h, 0.25), 1.0 / std::sqrt(2.0), 1e-6) << "the paths are in quadrature at fs/4";
    EXPECT_NEAR(magnitude(h, 0.0), 1.0, 1e-9);
    EXPECT_LT(magnitude(h, 0.45), 0.01) << "stop band";
    EXPECT_GT(magnitude(h, 0.1), 0.99) << "pass band";
}

TEST(HalfBandPair, ConstantInputPassesWithGainOneAndZeroSettlesToTwiceTheOffset)
{
    HalfBandPair h;
    h.init();
    double y = 0.0;
    for (int i = 0; i < 1000; ++i)
        y = h.process(0.0);
    EXPECT_NEAR(y, -2e-10, 1e-16);
    for (int i = 0; i < 1000; ++i)
        y = h.process(0.75);
    EXPECT_NEAR(y, 0.75 - 2e-10, 1e-12);

    h.init();
    EXPECT_EQ(h.in1, 0.0);
    EXPECT_EQ(h.shift1, 0.0);
    HalfBandPair fresh;
    fresh.init();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.process(0.0), fresh.process(0.0)) << "init silences at once, sample " << i;
}

TEST(HalfBandPair, FrequencyIsClampedAndMovesTheHalfPowerPoint)
{
    HalfBandPair a, b;
    a.init();
    b.init();
    a.setFrequency(0.0f);
    b.setFrequency(0.0004f);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.pathBCoef2, b.pathBCoef2);
    a.setFrequency(1.5f);
    b.setFrequency(0.9995f);
    EXPECT_EQ(a.c, b.c);
    EXPECT_TRUE(std::isfinite(a.pathACoef1));

    // Lower settings move the cut-off down: more attenuation above, full pass well below.
    HalfBandPair quarter;
    quarter.init();
    quarter.setFrequency(0.25f);
    EXPECT_NEAR(magnitude(quarter, 0.125), 1.0 / std::sqrt(2.0), 1e-5) << "the half-power point moves to fs/8";
    EXPECT_LT(magnitude(quarter, 0.25), 0.05);
    EXPECT_GT(magnitude(quarter, 0.02), 0.99);
    EXPECT_NEAR(magnitude(quarter, 0.0), 1.0, 1e-9);
}
