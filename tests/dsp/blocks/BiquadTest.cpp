#include "dsp/blocks/filters/Biquad.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using Olvex::J5M::Biquad;

namespace
{
constexpr float fs = 44100.0f;

struct Design
{
    const char* what;
    std::function<void(Biquad&, bool)> design;
    int order; ///< 2 second-order, 1 first-order, 0 one-pole
};

const Design designs[] = {
    {"peak", [](Biquad& b, bool c) { b.setPeak(c, 1000.0f, 1.5f, 2.0f, 0.8f, fs); }, 2},
    {"low-pass", [](Biquad& b, bool c) { b.setLowpass(c, 800.0f, 0.707f, 1.0f, fs); }, 2},
    {"high-pass", [](Biquad& b, bool c) { b.setHighpass(c, 3000.0f, 1.2f, 1.0f, fs); }, 2},
    {"band-pass", [](Biquad& b, bool c) { b.setBandpass(c, 2000.0f, 4.0f, 1.0f, fs); }, 2},
    {"treble shelf", [](Biquad& b, bool c) { b.setTrebleShelf(c, 5000.0f, 2.0f, 0.7f, 1.0f, fs); }, 2},
    {"bass shelf", [](Biquad& b, bool c) { b.setBassShelf(c, 200.0f, 0.5f, 0.7f, 1.0f, fs); }, 2},
    {"first-order low-pass", [](Biquad& b, bool c) { b.setFirstOrderLowpass(c, 500.0f, fs); }, 1},
    {"first-order high-pass", [](Biquad& b, bool c) { b.setFirstOrderHighpass(c, 500.0f, fs); }, 1},
    {"one-pole low-pass", [](Biquad& b, bool c) { b.setOnePoleLowpass(c, 300.0f, fs); }, 0},
    {"one-pole high-pass", [](Biquad& b, bool c) { b.setOnePoleHighpass(c, 300.0f, fs); }, 0},
};

float plain(Biquad& b, int order, float x)
{
    return order == 2 ? b.processSample(x) : order == 1 ? b.processFirstOrder(x) : b.processOnePole(x);
}

float smoothed(Biquad& b, int order, float x)
{
    return order == 2 ? b.processSmoothed(x) : order == 1 ? b.processFirstOrderSmoothed(x) : b.processOnePoleSmoothed(x);
}
} // namespace

// After a design with clear the current set equals the targets, so gliding changes nothing;
// the stereo forms run the two channels on separate states.
TEST(Biquad, ClearedDesignSmoothedEqualsPlainInMonoAndStereo)
{
    const auto noise = V3Test::whiteNoise(2000);
    for (const Design& d : designs)
    {
        Biquad a, b, s;
        d.design(a, true);
        d.design(b, true);
        d.design(s, true);
        for (std::size_t i = 0; i < noise.size(); ++i)
        {
            const float x = noise[i];
            const float expected = plain(a, d.order, x);
            ASSERT_EQ(smoothed(b, d.order, x), expected) << d.what << " sample " << i;
            float l = 0, r = 0;
            if (d.order == 2)
                s.processStereoSmoothed(&l, &r, x, 0.0f);
            else if (d.order == 1)
                s.processFirstOrderStereoSmoothed(&l, &r, x, 0.0f);
            else
                s.processOnePoleStereoSmoothed(&l, &r, x, 0.0f);
            ASSERT_EQ(l, expected) << d.what << " stereo left, sample " << i;
            ASSERT_EQ(r, 0.0f) << d.what << ": the right channel has its own, silent state";
        }
    }
}

TEST(Biquad, DesignWithoutClearGlidesAtTheTenHertzCoefficient)
{
    Biquad b;
    b.setLowpass(true, 500.0f, 0.707f, 1.0f, fs);
    const float old[5] = {b.cb0, b.cb1, b.cb2, b.ca1, b.ca2};
    b.setLowpass(false, 5000.0f, 0.707f, 1.0f, fs);
    const float g = Biquad::onePole(10.0f / fs);
    EXPECT_FLOAT_EQ(b.glideRate, g);
    EXPECT_NEAR(g, 1.0f - std::exp(-2.0f * 3.14159265f * 10.0f / fs), 1e-6f);

    // Plain processing uses the new targets at once; the current set has not moved.
    Biquad fresh;
    fresh.setLowpass(true, 5000.0f, 0.707f, 1.0f, fs);
    EXPECT_EQ(b.cb0, old[0]);

    b.processSmoothed(0.0f);
    const float target[5] = {b.b0, b.b1, b.b2, b.a1, b.a2};
    const float now[5] = {b.cb0, b.cb1, b.cb2, b.ca1, b.ca2};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(now[i], old[i] + g * (target[i] - old[i])) << "coefficient " << i;

    // After a second of glide the current set sits on the targets (within the float step that
    // a fraction of 0.0014 of the remaining distance can still make).
    for (int i = 0; i < 44100; ++i)
        b.glide();
    EXPECT_NEAR(b.cb0, b.b0, 2e-5f);
    EXPECT_NEAR(b.ca2, b.a2, 2e-5f);
}

TEST(Biquad, SampleRateZeroMakesCoefficientsJump)
{
    Biquad b;
    b.setPeak(true, 1000.0f, 2.0f, 1.0f, 1.0f, fs);
    b.setSampleRate(0.0f);
    EXPECT_EQ(b.glideRate, 1.0f);
    b.setPeak(false, 3000.0f, 0.5f, 1.0f, 1.0f, 48000.0f);
    b.setGlideRate(0.0f);
    b.processSmoothed(0.0f);
    EXPECT_EQ(b.cb0, b.b0);
    EXPECT_EQ(b.ca1, b.a1);
    EXPECT_EQ(b.ca2, b.a2);
    // Rates too low for a 10 Hz glide jump too, instead of a rate above 1 that diverges.
    EXPECT_EQ(Biquad::glideRateFor(15.0f), 1.0f);
    EXPECT_EQ(Biquad::glideRateFor(-44100.0f), 1.0f);
}

TEST(Biquad, BlendTowardFlatAfterFirstOrderLowpass)
{
    const auto noise = V3Test::whiteNoise(1000);
    Biquad flat, kept, reference;
    flat.setFirstOrderLowpass(true, 200.0f, fs);
    flat.blendTowardFlat(1.0f);
    EXPECT_EQ(flat.b2, 0.0f);
    EXPECT_EQ(flat.a2, 0.0f);
    kept.setFirstOrderLowpass(true, 200.0f, fs);
    kept.blendTowardFlat(0.0f);
    reference.setFirstOrderLowpass(true, 200.0f, fs);
    for (float x : noise)
    {
        ASSERT_EQ(flat.processFirstOrder(x), x);
        ASSERT_EQ(kept.processFirstOrder(x), reference.processFirstOrder(x));
    }
    Biquad half;
    half.setFirstOrderLowpass(true, 200.0f, fs);
    const float k = half.a1, b = half.b0;
    half.blendTowardFlat(0.5f);
    EXPECT_FLOAT_EQ(half.b0, b * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(half.b1, b * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(half.a1, k * 0.5f + 0.5f);
}

// The flat section must stay exact for a tone at the Nyquist frequency, where the blend
// formula's b0 = b1 = a1 = 1 would let the state grow by one every sample.
TEST(Biquad, FlatSectionStateStaysBoundedAtNyquist)
{
    Biquad flat;
    flat.setFirstOrderLowpass(true, 200.0f, fs);
    flat.blendTowardFlat(1.0f);
    flat.reset();
    float worst = 0.0f;
    for (int n = 0; n < 2000000; ++n)
    {
        const float x = n % 2 ? -0.5f : 0.5f;
        worst = std::max(worst, std::fabs(flat.processFirstOrderSmoothed(x) - x));
    }
    EXPECT_EQ(worst, 0.0f);
    EXPECT_LE(std::fabs(flat.w1L), 1.0f);
}

// Shelves scale one end by A^2 and leave the other at the output gain.
TEST(Biquad, ShelvesReachASquaredAtTheirEnd)
{
    const struct
    {
        bool treble;
        float A, gain;
    } cases[] = {{true, 2.0f, 1.0f}, {true, 0.5f, 1.0f}, {false, 2.0f, 1.0f}, {false, 1.41f, 0.5f}};
    for (const auto& c : cases)
    {
        Biquad b;
        if (c.treble)
            b.setTrebleShelf(true, 2000.0f, c.A, 0.707f, c.gain, fs);
        else
            b.setBassShelf(true, 2000.0f, c.A, 0.707f, c.gain, fs);
        const float low = b.magnitudeAt(0.0f), high = b.magnitudeAt(0.4999f);
        const float boosted = c.A * c.A * c.gain;
        EXPECT_NEAR(c.treble ? high : low, boosted, 2e-3f * boosted) << (c.treble ? "treble" : "bass") << " A " << c.A;
        EXPECT_NEAR(c.treble ? low : high, c.gain, 2e-3f) << (c.treble ? "treble" : "bass") << " A " << c.A;
    }
}

TEST(Biquad, MagnitudeAtMatchesTheProcessedResponse)
{
    Biquad lp;
    lp.setLowpass(true, 1000.0f, 0.707f, 1.0f, fs);
    EXPECT_NEAR(lp.magnitudeAt(0.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(lp.magnitudeAt(0.5f), 0.0f, 1e-5f);
    EXPECT_NEAR(lp.magnitudeAt(1000.0f / fs), 0.7071f, 1e-3f) << "Butterworth Q: -3 dB at the cut-off";

    const float probes[] = {100.0f, 1000.0f, 2500.0f, 8000.0f};
    Biquad peak;
    peak.setPeak(true, 2500.0f, 2.0f, 1.5f, 1.0f, fs);
    EXPECT_NEAR(peak.magnitudeAt(2500.0f / fs), 4.0f, 1e-3f) << "the peak's centre gain is A^2";
    for (float f : probes)
    {
        Biquad run = peak;
        const double measured = V3Test::sineGain([&](float x) { return run.processSample(x); }, f, fs);
        EXPECT_NEAR(measured, peak.magnitudeAt(f / fs), 0.01 * measured) << f << " Hz";
        const float w = 2.0f * 3.14159265f * f / fs;
        EXPECT_NEAR(peak.magnitudeAtPhasor(std::cos(w), std::sin(w)), peak.magnitudeAt(f / fs), 1e-5f);
    }
}

TEST(Biquad, OnePoleLowAndHighPassOfAConstant)
{
    Biquad lp, hp;
    lp.setOnePoleLowpass(true, 100.0f, fs);
    hp.setOnePoleHighpass(true, 100.0f, fs);
    EXPECT_FLOAT_EQ(lp.b1, Biquad::onePole(100.0f / fs));
    float l = 0, h = 0;
    const float first = hp.processOnePole(1.0f);
    EXPECT_FLOAT_EQ(first, 1.0f - hp.b1) << "high-pass is x - s";
    for (int i = 0; i < 20000; ++i)
    {
        l = lp.processOnePole(1.0f);
        h = hp.processOnePole(1.0f);
    }
    EXPECT_NEAR(l, 1.0f, 1e-5f);
    EXPECT_NEAR(h, 0.0f, 1e-5f);
}

// A crossfaded change fades to dry, swaps the coefficients there and fades back in; a change
// during a running fade only moves the targets that the swap picks up.
TEST(Biquad, CrossfadeSwapsCoefficientsAtTheDryPoint)
{
    Biquad b;
    b.crossfadeStepSize = 0.01f;
    b.setPeakCrossfaded(true, 1000.0f, 2.0f, 1.0f, 1.0f, fs);
    EXPECT_EQ(b.crossfadePosition, 1.0f);
    EXPECT_EQ(b.crossfadeStep, 0.0f);
    const auto noise = V3Test::whiteNoise(400);
    for (int i = 0; i < 50; ++i)
        b.processCrossfaded(noise[i]);

    b.setPeakCrossfaded(false, 4000.0f, 0.5f, 1.0f, 1.0f, fs);
    EXPECT_EQ(b.crossfadeStep, -0.01f);
    const float newA1 = b.a1;
    b.processCrossfaded(noise[50]);
    EXPECT_NE(b.ca1, newA1) << "the old set plays until the dry point";
    b.setPeakCrossfaded(false, 6000.0f, 0.5f, 1.0f, 1.0f, fs); // during the fade: targets only
    EXPECT_LT(b.crossfadeStep, 0.0f);
    const float latestA1 = b.a1;

    int swaps = 0;
    for (int i = 51; i < 400; ++i)
    {
        const float y = b.processCrossfaded(noise[i]);
        if (b.crossfadePosition == 0.0f)
        {
            ++swaps;
            EXPECT_EQ(y, noise[i]) << "the output at the swap sample is the dry input";
            EXPECT_EQ(b.ca1, latestA1);
        }
    }
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(b.crossfadePosition, 1.0f);
    EXPECT_EQ(b.crossfadeStep, 0.0f);
}

TEST(Biquad, AllpassStepIsAnAllpassMinusAFractionOfTheInput)
{
    for (float c : {0.2f, 0.5f, 0.9f})
    {
        Biquad b;
        double energy = 0.0;
        for (int n = 0; n < 4000; ++n)
        {
            const float x = n == 0 ? 1.0f : 0.0f;
            const double allpass = b.processAllpassStep(x, c) + 0.05 * x;
            energy += allpass * allpass;
        }
        EXPECT_NEAR(energy, 1.0, 1e-4) << "c " << c;
    }
}

TEST(Biquad, CopyFromTakesTargetsAndGlideRate)
{
    Biquad source, copy;
    source.setBandpass(true, 700.0f, 3.0f, 2.0f, 96000.0f);
    copy.setLowpass(true, 100.0f, 1.0f, 1.0f, fs);
    copy.processSample(1.0f);
    copy.copyFrom(source, false);
    EXPECT_EQ(copy.b0, source.b0);
    EXPECT_EQ(copy.a2, source.a2);
    EXPECT_EQ(copy.glideRate, source.glideRate);
    EXPECT_NE(copy.w1L, 0.0f) << "state kept without clear";
    copy.copyFrom(source, true);
    EXPECT_EQ(copy.w1L, 0.0f);
    EXPECT_EQ(copy.cb0, source.b0);
}

TEST(Biquad, ZeroRecordIsSilent)
{
    Biquad b;
    float l = 1, r = 1;
    b.processStereoSmoothed(&l, &r, 1.0f, -1.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(b.processSample(1.0f), 0.0f);
}
