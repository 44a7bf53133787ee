#include "dsp/blocks/filters/EQFilter.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using Olvex::J5M::EQFilter;
using Olvex::J5M::EQGainStage;

namespace
{
/** Magnitude of a coefficient set (added feedback) at w, in double. */
double response(const EQFilter::Coefficients& k, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return std::abs((double(k.b0) + double(k.b1) * z1 + double(k.b2) * z2) / (1.0 - double(k.a1) * z1 - double(k.a2) * z2));
}

EQFilter immediate(int type, float f, float q, float gain, bool enabled = true)
{
    EQFilter band;
    band.smoothed = false;
    band.setup(type, enabled, f, q, gain);
    return band;
}
} // namespace

TEST(EQFilter, ConstructorAndSampleRateDefaults)
{
    EQFilter band;
    band.setup(EQFilter::bell, true, 0.3f, 1.0f, 6.0f);
    band.changeCounter = 9;
    band.state[0] = 1.0;
    band.setSampleRate(8000.0f);
    EXPECT_EQ(band.sampleRate, 32000.0f);
    EXPECT_FLOAT_EQ(band.crossfadeRate, 89.37601f / 32000.0f);
    EXPECT_EQ(band.type, EQFilter::none);
    EXPECT_EQ(band.current.b0, 1.0f);
    EXPECT_EQ(band.target.a1, 0.0f);
    EXPECT_FALSE(band.targetEnabled);
    EXPECT_EQ(band.changeCounter, 0);
    EXPECT_EQ(band.state[0], 0.0);
    EXPECT_TRUE(band.smoothed);
    float mags[2] = {7, 7};
    const float freqs[2] = {0.1f, 0.2f};
    EXPECT_FALSE(band.getMagnitudes(freqs, mags, 1)) << "none is not enabled";
    EXPECT_EQ(mags[0], 7.0f);
}

TEST(EQFilter, SetupClampsItsArguments)
{
    const struct
    {
        float f, q, gain;
        float storedF, storedQ, storedGain;
    } cases[] = {
        {1.0f, 10.0f, -60.0f, EQFilter::maxFrequency, 5.0f, -48.0f}, // the design limit, 0.499 of the rate
        {0.0f, 0.0f, 60.0f, 0.0001f, 0.0004f, 48.0f},
        {-1.0f, -3.0f, 0.05f, 0.0001f, 0.0004f, 0.0f},
        {0.5f, 1.0f, -0.09f, 0.5f, 1.0f, 0.0f},
        {NAN, NAN, NAN, 0.0001f, 0.0004f, -48.0f},
    };
    for (const auto& c : cases)
    {
        EQFilter band;
        band.setup(EQFilter::bell, true, c.f, c.q, c.gain);
        EXPECT_EQ(band.frequency, c.storedF) << c.f;
        EXPECT_EQ(band.q, c.storedQ) << c.q;
        EXPECT_EQ(band.gain, c.storedGain) << c.gain;
    }
}

// A bell or shelf at (almost) 0 dB, or a disabled band, answers false and keeps its poles with a
// numerator that cancels them exactly.
TEST(EQFilter, ZeroGainAndDisabledBandsAreExactlyUnity)
{
    const auto noise = V3Test::whiteNoise(2000);
    const struct
    {
        int type;
        bool enabled;
        float gain;
    } cases[] = {{EQFilter::bell, true, 0.05f}, {EQFilter::lowShelf, true, 0.0f}, {EQFilter::highShelf, true, -0.05f},
                 {EQFilter::lowCut12, false, 0.0f}, {EQFilter::bell, false, 12.0f}};
    for (const auto& c : cases)
    {
        EQFilter band;
        band.smoothed = false;
        EXPECT_FALSE(band.setup(c.type, c.enabled, 0.2f, 1.0f, c.gain)) << c.type;
        EXPECT_EQ(band.target.b0, 1.0f);
        EXPECT_EQ(band.target.b1, -band.target.a1);
        EXPECT_EQ(band.target.b2, -band.target.a2);
        EXPECT_NE(band.target.a1, 0.0f) << "poles kept";
        // Run the section itself (enabled as a crossfade would) on noise: exact pass-through.
        band.currentEnabled = true;
        std::vector<float> x = noise;
        float* ch[1] = {x.data()};
        band.process(ch, 1, static_cast<std::int64_t>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(x[i], noise[i]) << c.type << " sample " << i;
    }
    EQFilter band;
    EXPECT_TRUE(band.setup(EQFilter::bell, true, 0.2f, 1.0f, 0.2f));
    EXPECT_FALSE(band.setup(7, true, 0.2f, 1.0f, 6.0f));
    EXPECT_FALSE(band.setup(42, true, 0.2f, 1.0f, 6.0f));
    EXPECT_EQ(band.type, EQFilter::none);
}

TEST(EQFilter, DesignResponses)
{
    constexpr double pi = 3.14159265358979;
    // Second-order low cut at a quarter of the rate with damping 1.414: unity at d.c., -3 dB at the cut-off.
    const EQFilter lc = immediate(EQFilter::lowCut12, 0.5f, 1.414f, 0.0f);
    EXPECT_NEAR(response(lc.current, 0.0), 1.0, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(response(lc.current, pi * 0.5)), -3.0, 0.02);
    const EQFilter hc = immediate(EQFilter::highCut12, 0.5f, 1.414f, 0.0f);
    EXPECT_NEAR(response(hc.current, pi), 1.0, 1e-6);
    EXPECT_NEAR(response(hc.current, 0.0), 0.0, 1e-6);

    const EQFilter lc6 = immediate(EQFilter::lowCut6, 0.25f, 1.0f, 0.0f);
    EXPECT_NEAR(response(lc6.current, 0.0), 1.0, 1e-6);
    EXPECT_NEAR(response(lc6.current, pi * 0.25), 1.0 / std::sqrt(2.0), 1e-4);
    const EQFilter hc6 = immediate(EQFilter::highCut6, 0.25f, 1.0f, 0.0f);
    EXPECT_NEAR(response(hc6.current, pi), 1.0, 1e-6);
    EXPECT_NEAR(response(hc6.current, pi * 0.25), 1.0 / std::sqrt(2.0), 1e-4);

    // Bell: unity at both ends, the gain at its centre, boost and cut alike.
    for (float g : {12.0f, -12.0f})
    {
        const EQFilter bell = immediate(EQFilter::bell, 0.1f, 1.0f, g);
        EXPECT_NEAR(response(bell.current, 0.0), 1.0, 1e-5);
        EXPECT_NEAR(response(bell.current, pi), 1.0, 1e-3);
        EXPECT_NEAR(20.0 * std::log10(response(bell.current, pi * 0.1)), g, 0.05) << g;
    }
    // Shelves reach the gain at their end and unity at the other.
    const EQFilter low = immediate(EQFilter::lowShelf, 0.05f, 1.414f, 9.0f);
    EXPECT_NEAR(20.0 * std::log10(response(low.current, 0.0)), 9.0, 0.01);
    EXPECT_NEAR(response(low.current, pi), 1.0, 1e-3);
    const EQFilter high = immediate(EQFilter::highShelf, 0.5f, 1.414f, -9.0f);
    EXPECT_NEAR(20.0 * std::log10(response(high.current, pi)), -9.0, 0.01);
    EXPECT_NEAR(response(high.current, 0.0), 1.0, 1e-3);
}

TEST(EQFilter, GetMagnitudesWritesLastPlusOneValues)
{
    EQFilter band;
    band.setSampleRate(192000.0f);
    band.setup(EQFilter::bell, true, 0.2f, 1.0f, 6.0f);
    const float freqs[5] = {0.0f, 0.1f, 0.2f, 0.5f, 0.9f};
    float mags[5] = {-1, -1, -1, -1, -1};
    EXPECT_TRUE(band.getMagnitudes(freqs, mags, 3));
    EXPECT_EQ(mags[4], -1.0f) << "last = 3 writes four values";
    EXPECT_NEAR(mags[0], 1.0f, 1e-4f);
    EXPECT_NEAR(20.0f * std::log10(mags[2]), 6.0f, 0.05f) << "above 96 kHz the design itself";
    float none[1] = {-1};
    EXPECT_TRUE(band.getMagnitudes(freqs, none, -1));
    EXPECT_EQ(none[0], -1.0f) << "last = -1 writes nothing";

    // At 96 kHz or less the curve is the design at twice the rate: the centre still shows the gain.
    EQFilter base;
    base.setSampleRate(48000.0f);
    base.setup(EQFilter::bell, true, 0.2f, 1.0f, 6.0f);
    EXPECT_TRUE(base.getMagnitudes(freqs, mags, 4));
    EXPECT_NEAR(20.0f * std::log10(mags[2]), 6.0f, 0.05f);
    EXPECT_NEAR(mags[0], 1.0f, 1e-4f);
}

// A smoothed setup only writes the target; the next block crossfades to it over about 20 ms.
TEST(EQFilter, SmoothedSetupCrossfadesInAbout20Ms)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        EQFilter band;
        band.setSampleRate(rate);
        EXPECT_TRUE(band.setup(EQFilter::bell, true, 0.1f, 1.0f, 12.0f));
        EXPECT_EQ(band.changeCounter, 1);
        EXPECT_FALSE(band.currentEnabled);
        EXPECT_EQ(band.current.b0, 1.0f);

        std::vector<float> block(64, 0.0f);
        float* ch[1] = {block.data()};
        int blocks = 0;
        band.process(ch, 1, 64);
        EXPECT_TRUE(band.isCrossfading());
        EXPECT_EQ(band.seenCounter, 1);
        while (band.isCrossfading() && blocks < 10000)
        {
            band.process(ch, 1, 64);
            ++blocks;
        }
        const double ms = (blocks + 1) * 64.0 / rate * 1000.0;
        EXPECT_NEAR(ms, 20.0, 1.5) << rate;
        EXPECT_TRUE(band.currentEnabled);
        EXPECT_EQ(band.current.b0, band.target.b0);
        EXPECT_EQ(band.current.a2, band.target.a2);
    }
}

TEST(EQFilter, HoldDefersTheTargetAndANewTargetMidFadeStartsFromTheSetInUse)
{
    EQFilter band;
    band.setup(EQFilter::bell, true, 0.1f, 1.0f, 12.0f);
    band.hold = true;
    std::vector<float> block(64, 0.0f);
    float* ch[1] = {block.data()};
    band.process(ch, 1, 64);
    EXPECT_FALSE(band.isCrossfading());
    band.hold = false;
    band.process(ch, 1, 64);
    EXPECT_TRUE(band.isCrossfading());
    const EQFilter::Coefficients inUse = band.current;
    band.setup(EQFilter::bell, true, 0.3f, 1.0f, -12.0f);
    band.process(ch, 1, 1);
    EXPECT_NEAR(band.current.b0, inUse.b0, 0.01f) << "no jump back to the set of before the first fade";
}

// Fading a boost out and back in on a running sine never clicks: successive output samples move
// by less than the sine itself can.
TEST(EQFilter, CrossfadeIsClickFree)
{
    EQFilter band;
    band.setup(EQFilter::bell, true, 0.05f, 1.0f, 18.0f);
    const double w = 3.14159265358979 * 0.05;
    std::vector<float> x(64);
    float* ch[1] = {x.data()};
    float previous = 0.0f;
    double worst = 0.0;
    std::int64_t n = 0;
    for (int b = 0; b < 200; ++b)
    {
        if (b == 60)
            band.setup(EQFilter::bell, true, 0.05f, 1.0f, 0.0f);
        if (b == 120)
            band.setup(EQFilter::bell, true, 0.05f, 1.0f, -18.0f);
        for (float& v : x)
            v = static_cast<float>(0.1 * std::sin(w * static_cast<double>(n++)));
        band.process(ch, 1, 64);
        for (float v : x)
        {
            if (b > 10)
                worst = std::max(worst, static_cast<double>(std::fabs(v - previous)));
            previous = v;
        }
    }
    EXPECT_LT(worst, 0.1 * 8.0 * w * 1.1) << "at most the slope of the boosted sine";
}

TEST(EQGainStage, SetGainReachesTheTargetInAbout20Ms)
{
    EQGainStage stage;
    stage.setSampleRate(48000.0f);
    stage.setGain(6.0f);
    EXPECT_EQ(stage.current, 1.0f);
    EXPECT_EQ(stage.changeCounter, 1);
    EXPECT_TRUE(stage.targetEnabled);
    std::vector<float> ones(48, 1.0f);
    float* ch[1] = {ones.data()};
    int blocks = 0;
    for (; blocks < 100; ++blocks)
    {
        std::fill(ones.begin(), ones.end(), 1.0f);
        stage.process(ch, 1, 48);
        if (stage.current == stage.target && stage.crossfadeLevel == 0.0f)
            break;
    }
    EXPECT_NEAR((blocks + 1) * 1.0, 20.0, 1.5) << "blocks of 1 ms";
    EXPECT_FLOAT_EQ(stage.current, std::pow(10.0f, 6.0f / 20.0f));
    EXPECT_FLOAT_EQ(ones[47], std::pow(10.0f, 6.0f / 20.0f));

    stage.setGain(0.05f);
    EXPECT_FALSE(stage.targetEnabled);
    EXPECT_EQ(stage.target, 1.0f);
    stage.setGain(-100.0f);
    EXPECT_EQ(stage.gainDb, -48.0f);
}

TEST(EQHelpers, PolarRoundTrip)
{
    float m = 0;
    EXPECT_FLOAT_EQ(Olvex::J5M::toPolar(&m, 1.0f, 0.0f), 3.14159265f / 2.0f);
    EXPECT_EQ(m, 1.0f);
    EXPECT_FLOAT_EQ(Olvex::J5M::toPolar(&m, 0.0f, -1.0f), 3.14159265f);
    EXPECT_FLOAT_EQ(Olvex::J5M::toPolar(&m, -2.0f, 0.0f), -3.14159265f / 2.0f);
    EXPECT_EQ(m, 2.0f);
    EXPECT_EQ(Olvex::J5M::toPolar(&m, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(m, 0.0f);
    float im = 0, re = 0;
    const float angle = Olvex::J5M::toPolar(&m, 3.0f, -4.0f);
    EXPECT_FLOAT_EQ(m, 5.0f);
    Olvex::J5M::fromPolar(&im, &re, angle, m);
    EXPECT_NEAR(im, 3.0f, 1e-5f);
    EXPECT_NEAR(re, -4.0f, 1e-5f);
}
