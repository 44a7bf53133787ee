#include "engine/oscillators/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using Tolvane::Dsp::FFT;

namespace
{
std::vector<std::complex<double>> naiveDft(const std::vector<float>& re, const std::vector<float>& im)
{
    const std::size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
        {
            const double a = -2.0 * 3.14159265358979323846 * static_cast<double>((k * j) % n) / static_cast<double>(n);
            out[k] += std::complex<double>(re[j], im[j]) * std::polar(1.0, a);
        }
    return out;
}
} // namespace

TEST(Fft, ForwardMatchesNaiveDftForEverySize)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::uint32_t n = 8; n <= 2048; n *= 2)
    {
        std::vector<float> re(n), im(n), outRe(n), outIm(n);
        for (std::uint32_t j = 0; j < n; ++j)
        {
            re[j] = u(rng);
            im[j] = u(rng);
        }
        FFT(n).transform(re.data(), im.data(), outRe.data(), outIm.data(), false);
        const auto expected = naiveDft(re, im);
        const double tolerance = 2e-5 * n;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            ASSERT_NEAR(outRe[k], expected[k].real(), tolerance) << "n " << n << " bin " << k;
            ASSERT_NEAR(outIm[k], expected[k].imag(), tolerance) << "n " << n << " bin " << k;
        }
    }
}

TEST(Fft, RealInputWithoutImaginaryArrayEqualsZeroImaginaryInput)
{
    const std::uint32_t n = 64;
    std::vector<float> re(n), zeros(n, 0.0f), a(n), b(n), c(n), d(n);
    for (std::uint32_t j = 0; j < n; ++j)
        re[j] = std::sin(0.37f * static_cast<float>(j * j));
    FFT(n).transform(re.data(), nullptr, a.data(), b.data(), false);
    FFT(n).transform(re.data(), zeros.data(), c.data(), d.data(), false);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

TEST(Fft, InverseOfBinZeroIsConstantOne)
{
    const std::uint32_t n = 256;
    std::vector<float> re(n, 0.0f), im(n, 0.0f), outRe(n), outIm(n);
    re[0] = 1.0f;
    FFT(n).transform(re.data(), im.data(), outRe.data(), outIm.data(), true);
    for (float v : outRe)
        ASSERT_EQ(v, 1.0f);
}

TEST(Fft, RoundTripReturnsTheSignalNormalisedToPeakOne)
{
    const std::uint32_t n = 2048;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n), re(n), im(n), backRe(n), backIm(n);
    for (auto& v : x)
        v = u(rng);
    x[100] = 0.8f; // the peak
    FFT fft(n);
    fft.transform(x.data(), nullptr, re.data(), im.data(), false);
    fft.transform(re.data(), im.data(), backRe.data(), backIm.data(), true);
    float peak = 0.0f;
    for (std::uint32_t j = 0; j < n; ++j)
    {
        EXPECT_NEAR(backRe[j], x[j] / 0.8f, 1e-5f) << j;
        EXPECT_NEAR(backIm[j], 0.0f, 1e-5f) << j;
        peak = std::max(peak, std::fabs(backRe[j]));
    }
    EXPECT_EQ(peak, 1.0f);
}

TEST(Fft, InverseOfSilenceStaysSilent)
{
    const std::uint32_t n = 16;
    std::vector<float> zeros(n, 0.0f), outRe(n, 5.0f), outIm(n, 5.0f);
    FFT(n).transform(zeros.data(), zeros.data(), outRe.data(), outIm.data(), true);
    for (std::uint32_t j = 0; j < n; ++j)
    {
        EXPECT_EQ(outRe[j], 0.0f);
        EXPECT_EQ(outIm[j], 0.0f);
    }
}

// The planned transform (the wavetables' table builder) against the DFT in double precision, both
// directions, every size from 1 (its small sizes take their own paths); its error stays within
// float rounding of the largest value, far inside what the tables need (-100 dB).
TEST(Fft, PlannedTransformMatchesNaiveDftInBothDirections)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::uint32_t n = 1; n <= 2048; n *= 2)
        for (const bool inverse : {false, true})
        {
            SCOPED_TRACE("n " + std::to_string(n) + (inverse ? " inverse" : " forward"));
            std::vector<float> re(n), im(n);
            for (std::uint32_t j = 0; j < n; ++j)
            {
                re[j] = u(rng);
                im[j] = u(rng);
            }
            // The inverse kernel is the forward one of the conjugated input, conjugated.
            std::vector<float> conjugated(im);
            for (float& v : conjugated)
                v = -v;
            auto expected = naiveDft(re, inverse ? conjugated : im);
            if (inverse)
                for (auto& v : expected)
                    v = std::conj(v);
            Tolvane::Dsp::PlannedFFT::forSize(n).transform(re.data(), im.data(), inverse);
            const double tolerance = 1e-6 * n;
            for (std::uint32_t k = 0; k < n; ++k)
            {
                ASSERT_NEAR(re[k], expected[k].real(), tolerance) << "bin " << k;
                ASSERT_NEAR(im[k], expected[k].imag(), tolerance) << "bin " << k;
            }
        }
}
