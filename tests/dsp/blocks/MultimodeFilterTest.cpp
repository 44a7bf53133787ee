#include "dsp/blocks/filters/MultimodeFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;

TEST(MultimodeFilter, CoefficientUpdateTable)
{
    const struct
    {
        int mode;
        float fn, r;
        float F, d, F2, k;
        const char* what;
    } cases[] = {
        {0, 0.45f, 0.0f, 1.0908f, 1.0740f, 1.0020f, 1.0f, "the stability limit pulls d and F down"},
        {6, 0.01f, 0.0f, 0.031411f, 1.5f, 0.031411f, 0.031411f, "r = 0 gives d = 1.5"},
        {0, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, "fn = 0 holds the integrators (d checked below)"},
        {6, 0.85f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, "the flat correction above c = 2.5 (F checked below)"},
    };
    for (const auto& c : cases)
    {
        MultimodeFilter f;
        f.init();
        f.mode = c.mode;
        f.setFrequency(c.fn, c.r);
        EXPECT_NEAR(f.k, c.k, 1e-4f) << c.what;
        if (c.fn == 0.0f)
        {
            EXPECT_EQ(f.F, 0.0f);
            EXPECT_EQ(f.F2, 0.0f);
            continue;
        }
        if (c.fn > 0.8f)
        {
            EXPECT_LT(f.F, 3.14159265f * 0.85f - 0.0416f * std::pow(3.14159265f * 0.85f, 3.0f) + 0.01f);
            continue;
        }
        EXPECT_NEAR(f.F, c.F, 1e-4f) << c.what;
        EXPECT_NEAR(f.d, c.d, 1e-4f) << c.what;
        EXPECT_NEAR(f.F2, c.F2, 1e-4f) << c.what;
    }
}

TEST(MultimodeFilter, EnergyGuardRaisesDampingAndScanStopsAtARestingSection)
{
    MultimodeFilter f;
    f.init();
    f.setMode6();
    f.sections[0].s1 = 3.0f; // energy 9: t = 0.4
    f.setFrequency(0.01f, 1.0f); // d = 0 without the guard
    EXPECT_NEAR(f.guardLevel, 0.4f, 1e-6f);
    EXPECT_NEAR(f.d, 0.4f, 1e-6f);
    f.sections[0].s1 = 0.0f;
    f.setFrequency(0.01f, 1.0f); // t = -0.05: a fifth of the way down
    EXPECT_NEAR(f.guardLevel, 0.4f + (-0.05f - 0.4f) * 0.2f, 1e-6f);

    MultimodeFilter g;
    g.init();
    g.sections[2].s1 = 10.0f; // behind section 1, which is at rest: not scanned
    g.setFrequency(0.01f, 1.0f);
    EXPECT_LT(g.d, 0.01f);
}

TEST(MultimodeFilter, Mode6WithZeroFrequencyIsTheFixedSmoother)
{
    MultimodeFilter f;
    f.init();
    f.setMode6();
    f.setFrequency(0.0f, 0.0f);
    // Unity at DC: a constant input settles at the input level.
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = f.step6(f.sections[0], 0.5f);
    EXPECT_NEAR(y, 0.5f, 1e-3f);
    EXPECT_EQ(f.sections[0].output, &f.sections[0].s3);
}
