#include "dsp/synths/modernanalog/ModernAnalogV2Filters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modernAnalogV2FiltersTest
{
using namespace Olvex::J5M::ModernAnalogV2Stages;

TEST(ModernAnalogV2Filters, PanLaw)
{
    const struct
    {
        float pan, mix, left, right;
    } cases[] = {{0.0f, 1.0f, 1.0f, 0.0f}, {0.25f, 1.0f, 1.0f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.5f},
                 {0.75f, 1.0f, 0.25f, 1.0f}, {1.0f, 2.0f, 0.0f, 2.0f}};
    for (const auto& c : cases)
    {
        float l = -1.0f, r = -1.0f;
        panGains(c.pan, c.mix, l, r);
        EXPECT_FLOAT_EQ(l, c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(r, c.right) << "pan " << c.pan;
    }
}

TEST(ModernAnalogV2Filters, SoftClipperKneeAndCeiling)
{
    SoftClipper clip;
    clip.setFeedbackSettings();
    EXPECT_NEAR(clip.shape(0.9f), 0.9f, 1e-6f) << "the knee joins the line";
    EXPECT_NEAR(clip.shape(1.1f), 1.0f, 1e-6f) << "and reaches 1 at T + k";
    EXPECT_NEAR(clip.shape(-1.0f), -(-2.5f + 5.5f - 2.025f), 1e-6f);
    clip.previous = 0.0f;
    EXPECT_FLOAT_EQ(clip.process(50.0f), 0.1f) << "far above the knee: output gain x 1";
    EXPECT_FLOAT_EQ(clip.process(-50.0f), 0.5f * 0.1f * (0.0f - 1.0f)) << "the half-sample point sits at 0";
    clip.previous = 0.0f;
    EXPECT_NEAR(clip.process(0.02f), 0.1f * (0.1f + 0.2f) * 0.5f, 1e-7f) << "linear below the knee";

    clip.setFilterSettings(0.5f, 0.4f);
    EXPECT_FLOAT_EQ(clip.outputGain, 2.0f);
    EXPECT_NEAR(clip.shape(0.6f), 0.6f, 1e-6f);
    EXPECT_NEAR(clip.shape(1.4f), 1.0f, 1e-6f);
}

TEST(ModernAnalogV2Filters, DriveAtZeroChangesNothing)
{
    for (bool post : {false, true})
    {
        Drive d;
        for (int i = 0; i < 1000; ++i)
        {
            const float x = std::sin(0.05f * static_cast<float>(i));
            ASSERT_EQ(d.process(x, 0.0f, 48000.0f, post), x) << "post " << post;
        }
    }
    Drive d;
    float peak = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const float y = d.process(0.8f * std::sin(0.05f * static_cast<float>(i)), 1.0f, 48000.0f, false);
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_GT(peak, 0.8f);
    EXPECT_LT(peak, 4.0f);
}

TEST(ModernAnalogV2Filters, CombDelayAndFeedback)
{
    Comb comb;
    comb.start(48000.0f);
    comb.setCoefficients(0.0001f, 1.0f);
    EXPECT_EQ(comb.delay, 3999.0f) << "the longest delay";
    comb.setCoefficients(0.01f, 0.5f);
    EXPECT_FLOAT_EQ(comb.delay, 100.0f);

    comb.start(48000.0f);
    comb.setCoefficients(0.01f, 1.0f);
    float y[300];
    for (int i = 0; i < 300; ++i)
        y[i] = comb.process(i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(y[0], 1.0f);
    EXPECT_NEAR(y[100], 0.97f, 0.01f) << "the echo returns after the delay, times 0.97 reso";
    EXPECT_NEAR(y[50], 0.0f, 0.01f);
    EXPECT_NEAR(y[200], 0.97f * 0.97f, 0.02f);

    comb.start(48000.0f);
    comb.setCoefficients(0.01f, 0.0f);
    for (int i = 0; i < 500; ++i)
        ASSERT_NEAR(comb.process(std::sin(0.1f * static_cast<float>(i))), std::sin(0.1f * static_cast<float>(i)), 1e-6f);
}

TEST(ModernAnalogV2Filters, PhaserKeepsTheLevelWithoutFeedback)
{
    Phaser ph;
    ph.start(48000.0f);
    ph.setCoefficients(std::log(1000.0f), 0.0f, 48000.0f);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = std::sin(2.0f * static_cast<float>(M_PI) * 500.0f * static_cast<float>(i) / 48000.0f);
        const float y = ph.process(x);
        if (i > 4800)
            in += x * x, out += y * y;
    }
    EXPECT_NEAR(std::sqrt(out / in), 1.0, 0.01) << "allpasses change the phase only";

    ph.setCoefficients(std::log(1000.0f), 1.0f, 48000.0f);
    for (int i = 0; i < 48000; ++i)
    {
        const float y = ph.process(i % 97 == 0 ? 1.0f : 0.0f);
        ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 20.0f) << "sample " << i;
    }
}

TEST(ModernAnalogV2Filters, StateVariableFilterModes)
{
    const struct
    {
        float mode, bpx, expected;
        const char* what;
    } cases[] = {{0.0f, 0.0f, 1.0f, "low-pass passes DC"},
                 {1.0f, 0.0f, 0.0f, "high-pass blocks DC"},
                 {0.0f, 1.0f, 0.0f, "band-pass blocks DC"}};
    for (const auto& c : cases)
    {
        StateVariableFilter svf;
        svf.setCoefficients(0.02f, 0.3f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = svf.process(0.5f, c.mode, c.bpx);
        EXPECT_NEAR(y, 0.5f * c.expected, 1e-3f) << c.what;
    }
    StateVariableFilter svf;
    svf.setCoefficients(0.3f, 1.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const float y = svf.process(i < 10 ? 1.0f : 0.0f, 0.5f, 0.0f);
        ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 50.0f) << "full resonance stays bounded, sample " << i;
    }
}
} // namespace modernAnalogV2FiltersTest
