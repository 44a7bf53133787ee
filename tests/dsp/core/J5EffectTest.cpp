#include "dsp/core/J5Effect.h"
#include "dsp/core/J5NodeHost.h"
#include "dsp/core/J5TestEffect.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Olvex::J5M;

namespace
{
/** Two channels of frames samples, with the pointer arrays process takes. */
struct Stereo
{
    explicit Stereo(int frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    std::vector<float> left, right;
    std::array<float*, 2> pointers{left.data(), right.data()};
    float** channels() { return pointers.data(); }
};

/** Runs the test effect at 44100 Hz in 512-frame blocks through a host. */
struct Fixture
{
    Fixture() : host(effect) { host.prepare(44100.0f, 512); }
    std::uint64_t run(bool silentInput)
    {
        return host.processBlock(in.channels(), out.channels(), 512, 120.0, silentInput);
    }
    J5TestEffect effect{nullptr, nullptr};
    J5NodeHost host;
    Stereo in{512, 0.5f};
    Stereo out{512};
};
} // namespace

TEST(J5Effect, CachedStreamValues)
{
    const struct
    {
        float rate;
        int block;
        float factor;
        std::int64_t tail;
    } cases[] = {
        {44100.0f, 4096, 1.0f / 4096.0f, 8820}, // 32/44100 x 4096 > 1: settles within one block
        {48000.0f, 64, 32.0f / 48000.0f, 9600},
    };
    for (const auto& c : cases)
    {
        xvStreamInfo info;
        info.setSampleRate(c.rate);
        info.blockSize = c.block;
        J5TestEffect constructed(nullptr, &info);
        J5TestEffect prepared(nullptr, nullptr);
        prepared.setStreamInfo(&info);
        for (const J5Effect* effect : {static_cast<J5Effect*>(&constructed), static_cast<J5Effect*>(&prepared)})
        {
            EXPECT_FLOAT_EQ(effect->getSmoothingFactor(), c.factor) << c.rate;
            EXPECT_EQ(effect->getTailLength(), c.tail) << c.rate;
            EXPECT_FLOAT_EQ(effect->getInverseSampleRate(), 1.0f / c.rate);
            EXPECT_EQ(effect->getSilenceCountdown(), 0);
        }
    }
}

TEST(J5Effect, SilenceTailRendersEighteenBlocksThenReportsSilence)
{
    Fixture f;
    EXPECT_EQ(f.run(false) & xvProcessFlags::outputSilent, 0u);
    int rendered = 0;
    for (int block = 1; block <= 30; ++block)
    {
        f.out.left.assign(512, 7.0f);
        const std::uint64_t flags = f.run(true);
        if (flags & xvProcessFlags::outputSilent)
        {
            EXPECT_EQ(f.out.left[0], 7.0f) << "a silent report writes no output";
            break;
        }
        ++rendered;
    }
    EXPECT_EQ(rendered, 18) << "8820 frames counted down in steps of 512";

    f.run(false);
    f.host.clear();
    EXPECT_NE(f.run(true) & xvProcessFlags::outputSilent, 0u) << "after setStreamInfo the first silent block is silent";
}

TEST(J5Effect, IsSilentThreshold)
{
    Stereo block(64);
    block.left[10] = 1e-6f;
    block.right[20] = -1e-6f;
    EXPECT_TRUE(J5Effect::isSilent(block.channels(), 64, 0, 2)) << "exactly 1e-6 is silent";
    block.right[63] = 1.1e-6f;
    EXPECT_FALSE(J5Effect::isSilent(block.channels(), 64, 0, 2)) << "last channel's last frame";
    EXPECT_TRUE(J5Effect::isSilent(block.channels(), 63, 0, 2)) << "outside the range";
    EXPECT_TRUE(J5Effect::isSilent(block.channels(), 64, 0, 1)) << "only the first channel";
    EXPECT_TRUE(J5Effect::isSilent(block.channels(), 0, 0, 2)) << "no frames";
    block.left[63] = -2e-6f;
    EXPECT_FALSE(J5Effect::isSilent(block.channels(), 1, 63, 0)) << "channel count 0 reads one channel";
}

TEST(J5Effect, OnePoleCoefficientApproximatesTheExponential)
{
    EXPECT_NEAR(J5Effect::onePoleCoefficient(0.01f), 0.0611f, 1e-4f);
    EXPECT_NEAR(J5Effect::onePoleCoefficient(0.1f), 0.469f, 1e-3f);
    for (float f = 0.001f; f < 0.1f; f *= 1.5f)
        EXPECT_NEAR(J5Effect::onePoleCoefficient(f), 1.0f - std::exp(-6.2831853f * f), 0.01f) << f;
    EXPECT_FLOAT_EQ(semitoneLogFactor * 12.0f, std::log(2.0f));
}

TEST(J5Effect, OnePoleCoefficientStaysAStableStepForAnyRatio)
{
    // A 20 kHz corner at 16 kHz asks for 1.25, where the polynomial gives about 15 and the smoother
    // would ring and grow: ratios past the design limit take the limit's step.
    const float ratios[] = {0.49f, 0.5f, 0.625f, 1.25f, 2.5f, 1e6f, std::numeric_limits<float>::infinity(), -0.1f,
                            std::numeric_limits<float>::quiet_NaN()};
    for (float f : ratios)
    {
        const float c = J5Effect::onePoleCoefficient(f);
        EXPECT_GE(c, 0.0f) << f;
        EXPECT_LE(c, maxOnePoleCoefficient) << f;
    }
    EXPECT_FLOAT_EQ(J5Effect::onePoleCoefficient(0.625f), maxOnePoleCoefficient);
}

TEST(J5Effect, DelayRatioAndLfoRateTypes)
{
    char text[parameterTextCapacity];
    const struct
    {
        float n;
        const char* text;
    } texts[] = {{0.0f, "50:100"}, {0.5f, "100:100"}, {1.0f, "100:50"}};
    for (const auto& c : texts)
    {
        delayRatioType.getValueText(text, sizeof text, c.n);
        EXPECT_STREQ(text, c.text);
    }
    const struct
    {
        const char* text;
        float expected;
    } ratios[] = {{"100:50", 1.0f}, {"50:100", 0.0f}, {"100", 0.5f}, {"50", 0.0f}, {"80:100", 0.3f}, {"0.05:0.05", 0.05f}, {"0.05", 0.0f}};
    for (const auto& c : ratios)
        EXPECT_NEAR(delayRatioType.textToNormalised(c.text, 0.7f), c.expected, 1e-6f) << c.text;
    EXPECT_EQ(delayRatioType.textToNormalised("ratio", 0.7f), 0.7f) << "nothing read keeps the current value";
    EXPECT_FLOAT_EQ(delayRatioType.normalisedToValue(0.25f), 25.0f);

    EXPECT_NEAR(lfoRateType.normalisedToValue(0.0f), 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(lfoRateType.normalisedToValue(0.5f), 1.0f);
    EXPECT_NEAR(lfoRateType.normalisedToValue(1.0f), 10.0f, 1e-5f);
    EXPECT_NEAR(lfoRateType.textToNormalised("0.5", 0.0f), (0.5f - 1.0f) / 1.98f + 0.5f, 1e-6f);
    EXPECT_EQ(lfoRateType.textToNormalised("20", 0.0f), 1.0f);
    EXPECT_EQ(lfoRateType.textToNormalised("0.001", 0.6f), 0.0f) << "limited at 0 from below";
    EXPECT_EQ(lfoRateType.textToNormalised("fast", 0.6f), 0.6f);
    EXPECT_NEAR(lfoRateType.normalisedToValue(lfoRateType.textToNormalised("5", 0.0f)), 5.0f, 5e-6f * 5.0f) << "Newton solve";
    lfoRateType.getDisplayText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "10.0 Hz");
    lfoRateType.getDisplayText(text, sizeof text, 0.5f);
    EXPECT_STREQ(text, "1.00 Hz");
}

TEST(J5Effect, SharedInstances)
{
    EXPECT_EQ(gainTableType.getFlag(), 0) << "built as constant data";
    EXPECT_EQ(boostGainTableType.getFlag(), 0);
    EXPECT_EQ(lowFreqType.getFlag(), 1);
    char text[parameterTextCapacity];
    gainTableType.getDisplayText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "0.0 dB");
    boostGainTableType.getDisplayText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "+12.0 dB");
    gainTableType.getDisplayText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "-Inf dB");
    highFreqTableType.getDisplayText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "1.00 kHz");
    outInType.getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "In");
    EXPECT_NEAR(highFreqTableType.normalisedToValue(0.5f), highFreqType.normalisedToValue(0.5f), 1.0f);
    EXPECT_NEAR(lowFreqTableType.normalisedToValue(0.37f), lowFreqType.normalisedToValue(0.37f), 0.1f);
    EXPECT_NEAR(gainTableType.normalisedToValue(0.5f), -12.0412f, 0.01f) << "20 log10(n^2)";
}

TEST(J5TestEffect, GainAndLowPass)
{
    Fixture f;
    const int gainIndex = f.effect.findParameter("Gain", 0);
    ASSERT_EQ(gainIndex, J5TestEffect::gain);
    EXPECT_EQ(f.effect.getCount(0), 2);
    EXPECT_EQ(f.effect.getCount(1), 3);

    // Filter out, -6 dB: the output settles at half the input.
    f.effect.setParameter(J5TestEffect::filter, 0.0f);
    f.effect.setParameter(gainIndex, boostGainTableType.valueToNormalised(-6.0206f));
    f.run(false);
    EXPECT_GT(f.out.left[511], 0.3f) << "the gain glides from 0 dB at 32 / fs per sample";
    for (int i = 0; i < 20; ++i)
        f.run(false);
    EXPECT_NEAR(f.out.left[511], 0.25f, 1e-3f);
    EXPECT_NEAR(f.out.right[511], 0.25f, 1e-3f);

    // Filter in at 100 Hz: a step rises as 1 - (1 - a)^n.
    f.effect.setParameter(J5TestEffect::cutoff, J5TestEffect::cutoffType().textToNormalised("100", 0.0f));
    f.effect.setParameter(J5TestEffect::filter, outInType.textToNormalised("in", 0.0f));
    f.host.clear();
    f.run(false);
    const float a = J5Effect::onePoleCoefficient(100.0f / 44100.0f);
    // The table-interpolated cutoff is within 0.05 % of 100 Hz.
    EXPECT_NEAR(f.out.left[99], 0.25f * (1.0f - std::pow(1.0f - a, 100.0f)), 2e-4f);
    EXPECT_LT(f.out.left[0], 0.01f);
}

// The audio path (process, per-block calls, setters between blocks) never allocates.
TEST(J5TestEffect, AudioPathDoesNotAllocate)
{
    Fixture f;
    f.run(false);
    std::uint64_t allocations = 0;
    float sink = 0.0f;
    {
        V3Test::AllocationCounter counter;
        for (int block = 0; block < 64; ++block)
        {
            f.effect.setParameter(J5TestEffect::gain, 0.3f + 0.01f * static_cast<float>(block % 10));
            f.effect.setParameter(J5TestEffect::cutoff, 0.01f * static_cast<float>(block));
            f.effect.setParameter(J5TestEffect::filter, static_cast<float>(block % 2));
            f.host.processBlock(f.in.channels(), f.out.channels(), 512, block < 32 ? 120.0 : 128.0, block % 7 == 6);
            sink += J5Effect::isSilent(f.out.channels(), 512, 0, 2) ? 1.0f : 0.0f;
            sink += gainTableType.normalisedToValue(0.3f) + highFreqTableType.normalisedToValue(0.4f) +
                    lowFreqType.normalisedToValue(0.2f) + lfoRateType.normalisedToValue(0.7f);
            sink += static_cast<float>(f.effect.findParameter("Filter", 2));
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(std::isfinite(sink));
    for (float x : f.out.left)
        ASSERT_TRUE(std::isfinite(x));
}
