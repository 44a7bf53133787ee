#include "dsp/blocks/SteppedCrossfadeDelay.h"
#include "dsp/blocks/analysis/Chromagram.h"
#include "dsp/blocks/analysis/FftInPlace.h"
#include "dsp/blocks/analysis/OverlapFFT.h"

#include "BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace Olvex::J5M;

// FFT ----

TEST(FftInPlace, ImpulseRoundTripAndAgreementWithTheDefinition)
{
    for (int n : {1, 2, 8, 64, 1024})
    {
        std::vector<float> d(2 * static_cast<std::size_t>(n), 0.0f);
        d[0] = 1.0f;
        fftInPlace(d.data(), n, false);
        for (int k = 0; k < n; ++k)
        {
            ASSERT_NEAR(d[2 * k], 1.0f, 1e-6f) << "n " << n << " bin " << k;
            ASSERT_NEAR(d[2 * k + 1], 0.0f, 1e-6f);
        }
    }

    const int n = 64;
    const auto x = V3Test::whiteNoise(2 * n, 7);
    std::vector<float> d = x;
    fftInPlace(d.data(), n, false);
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += std::complex<double>(x[2 * j], x[2 * j + 1]) * std::polar(1.0, -2.0 * M_PI * j * k / n);
        ASSERT_NEAR(d[2 * k], sum.real(), 1e-4) << "bin " << k;
        ASSERT_NEAR(d[2 * k + 1], sum.imag(), 1e-4) << "bin " << k;
    }
    fftInPlace(d.data(), n, true);
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(d[i], n * x[i], 1e-3) << "forward then inverse gives n times the input";
}

TEST(FftInPlace, InverseRotationTurnsBinsAboveTheStart)
{
    const int n = 8;
    std::vector<float> d(2 * n, 0.0f), increments(n, 0.0f);
    for (int k = 0; k < n; ++k)
        d[2 * k] = 1.0f; // spectrum of an impulse
    increments[3] = 1.5707963f;
    std::vector<float> rotated = d;
    fftInPlace(rotated.data(), n, true, increments.data(), 2, 1.0f);
    // Bin 3 turned by 90 degrees: the result is 8 x impulse plus (i - 1) x e^{i 2 pi 3 t / 8}.
    for (int t = 0; t < n; ++t)
    {
        const std::complex<double> extra = std::complex<double>(-1.0, 1.0) * std::polar(1.0, 2.0 * M_PI * 3 * t / n);
        EXPECT_NEAR(rotated[2 * t], (t == 0 ? 8.0 : 0.0) + extra.real(), 1e-5);
        EXPECT_NEAR(rotated[2 * t + 1], extra.imag(), 1e-5);
    }
}

namespace
{
class PassThrough : public OverlapFFT
{
    void processFrame(float*, std::int32_t) noexcept override {}
};
} // namespace

TEST(OverlapFFT, UnchangedFramesGiveASteadyGainAfterTheFirstFrame)
{
    PassThrough p;
    ASSERT_TRUE(p.setup(256, 4));
    EXPECT_FALSE(p.setup(100, 4));
    ASSERT_TRUE(p.setup(256, 4));
    std::vector<float> in(2048, 1.0f), l(2048), r(2048);
    const float* ins[1] = {in.data()};
    float* outs[2] = {l.data(), r.data()};
    p.process(ins, outs, 2048, 0);
    for (int i = 300; i < 2048; ++i)
    {
        ASSERT_NEAR(l[i], l[300], 1e-4f * std::fabs(l[300])) << "sample " << i;
        ASSERT_EQ(l[i], r[i]);
    }
    EXPECT_GT(l[300], 0.1f);
}

// Chromagram ----

TEST(Chromagram, NamesMajorAndMinorTriadsFromASpectrum)
{
    struct Case
    {
        double third;
        bool minor;
    } cases[] = {{329.6, false}, {311.1, true}};
    for (const Case& c : cases)
    {
        const double width = 0.1;
        std::vector<float> spectrum(5000, 0.0f);
        for (double f : {261.6, c.third, 392.0})
            spectrum[static_cast<std::size_t>(std::lround(f / width))] = 1.0f;
        Chromagram chroma;
        chroma.accumulate(spectrum.data(), 80, 4999, width);
        EXPECT_FLOAT_EQ(chroma.normalize(), 1.0f);
        bool minor = !c.minor;
        EXPECT_EQ(chroma.detectChord(&minor), 0);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(chroma.detectChord(nullptr), 3); // counted from A
    }
}

TEST(Chromagram, StrongestThirdUsesTheSecondTemplateAndPeaksAreKept)
{
    Chromagram chroma;
    chroma.bins[4] = 1.0f;
    chroma.bins[0] = chroma.bins[7] = 0.8f;
    bool minor = true;
    EXPECT_EQ(chroma.detectChord(&minor), 0);
    EXPECT_FALSE(minor);

    chroma.clear();
    chroma.bins[5] = 2.0f;
    chroma.keepPeaks();
    int nonZero = 0;
    for (int i = 0; i < 12; ++i)
        nonZero += chroma.getBin(i) != 0.0f ? 1 : 0;
    EXPECT_EQ(nonZero, 1);
    EXPECT_EQ(chroma.getBin(12), 0.0f);
}

// Stepped crossfade delay ----

TEST(SteppedCrossfadeDelay, ReachesANewDelayWithinTwoStepsAndNeverJumps)
{
    SteppedCrossfadeDelay d;
    d.setup(1000.0f, 0.1f); // 100 samples, 20 ms = 20 samples per step
    EXPECT_EQ(d.length, 100);
    float last = 0.0f;
    for (int n = 0; n < 400; ++n)
    {
        const float delay = n < 200 ? 10.0f : 30.0f;
        const float y = d.process(static_cast<float>(n), delay);
        if (n > 60)
        {
            EXPECT_LE(std::fabs(y - last), 2.0f) << "sample " << n; // a ramp moves 1 per sample; the fade adds at most 1
            if (n < 200)
                EXPECT_FLOAT_EQ(y, static_cast<float>(n - 10));
            else if (n >= 241)
                EXPECT_FLOAT_EQ(y, static_cast<float>(n - 30)) << "sample " << n;
        }
        last = y;
    }
}

TEST(SteppedCrossfadeDelay, OutOfRangeDelaysAndAnEmptyLineReadNothingOutside)
{
    SteppedCrossfadeDelay d;
    EXPECT_EQ(d.process(1.0f, 5.0f), 0.0f); // never set up
    d.setup(1000.0f, 0.05f);
    for (float delay : {1e9f, -40.0f, NAN, 49.0f, 50.0f})
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(std::isfinite(d.process(1.0f, delay))) << delay;
    d.setup(1000.0f, 0.0f); // keeps the old buffer
    EXPECT_TRUE(std::isfinite(d.process(1.0f, 3.0f)));
}
