// The stereo one-pole: low- and high-pass modes, the clear flag, and the 10 Hz glide of the
// smoothed forms toward a new cutoff.

#include "dsp/blocks/filters/OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Olvex::J5M;

TEST(OnePole, ClearJumpsAndKeepGlides)
{
    OnePole f;
    f.setLowpass(true, 1000.0f, 48000.0f);
    const float w1000 = J5Effect::onePoleCoefficient(1000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(f.coefficient, w1000);
    EXPECT_FLOAT_EQ(f.target, w1000);
    // A DC input settles on the low-pass output.
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = f.processSmoothed(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    // Without clear the state stays and the working coefficient glides at 10 Hz.
    f.setLowpass(false, 4000.0f, 48000.0f);
    EXPECT_FLOAT_EQ(f.coefficient, w1000);
    EXPECT_NEAR(f.state[0], 1.0f, 1e-5f);
    f.processSmoothed(1.0f);
    const float w10 = J5Effect::onePoleCoefficient(10.0f / 48000.0f);
    EXPECT_NEAR(f.coefficient, w1000 + (f.target - w1000) * w10, 1e-7f);
    for (int i = 0; i < 48000; ++i)
        f.processSmoothed(0.0f);
    EXPECT_NEAR(f.coefficient, f.target, 1e-4f); // float steps stall within a few ulps of the target
}

TEST(OnePole, HighPassAndStereoUseTheirModes)
{
    OnePole f;
    f.setHighpass(true, 20.0f, 44100.0f);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 44100; ++i)
        f.processStereo(&l, &r, 0.5f, -0.5f);
    EXPECT_NEAR(l, 0.0f, 1e-4f); // DC removed
    EXPECT_NEAR(r, 0.0f, 1e-4f);
    f.setHighpass(true, 20.0f, 44100.0f);
    EXPECT_FLOAT_EQ(f.state[0], 0.0f);
    f.processStereoSmoothed(&l, &r, 1.0f, 1.0f);
    EXPECT_NEAR(l, 1.0f - f.coefficient, 1e-7f);
    // A rate of 0 gives coefficient 0: the filter holds its state.
    f.setLowpass(true, 100.0f, 0.0f);
    EXPECT_FLOAT_EQ(f.processSmoothed(1.0f), 0.0f);
}
} // namespace
