#include "Biquad.h"

#include "dsp/blocks/BlockLimits.h"

#include <cmath>
#include <complex>

namespace Olvex::J5M
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.28318531f;

/** w = 2 pi frequency / fs inside the design limits. With fs <= 0 the ratio is infinite or NaN
    and lands on a limit, so the section stays finite. */
float designAngle(float frequency, float fs) noexcept
{
    return twoPi * limitTo(frequency / fs, Biquad::minNormalisedFrequency, Biquad::maxNormalisedFrequency);
}

float designQ(float Q) noexcept { return limitTo(Q, Biquad::minQ, 1.0e9f); }
float designAmplitude(float A) noexcept { return limitTo(A, Biquad::minAmplitude, Biquad::maxAmplitude); }
} // namespace

float Biquad::onePole(float b) noexcept { return ((b * b - b) * 17.7f + twoPi) * b; }

float Biquad::glideRateFor(float fs) noexcept
{
    // Above b = 0.5 the polynomial leaves 0..1 (6.28 at b = 1), which would make the glide diverge.
    const float b = 10.0f / fs;
    return fs > 0.0f && b < 0.5f ? onePole(b) : 1.0f;
}

void Biquad::setSecondOrder(float nb0, float nb1, float nb2, float na1, float na2) noexcept
{
    b0 = nb0;
    b1 = nb1;
    b2 = nb2;
    a1 = na1;
    a2 = na2;
}

void Biquad::finishDesign(bool clear, float fs) noexcept
{
    glideRate = glideRateFor(fs);
    if (clear)
        reset();
}

void Biquad::setPeak(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    A = designAmplitude(A);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float alpha = s / (2.0f * designQ(Q));
    const float n = 1.0f / (1.0f + alpha / A);
    setSecondOrder((1.0f + alpha * A) * n * gain, -2.0f * c * n * gain, (1.0f - alpha * A) * n * gain, -2.0f * c * n, (1.0f - alpha / A) * n);
    finishDesign(clear, fs);
}

void Biquad::setLowpass(bool clear, float frequency, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float alpha = s / (2.0f * designQ(Q));
    const float n = 1.0f / (1.0f + alpha);
    const float edge = (1.0f - c) * 0.5f * n * gain;
    setSecondOrder(edge, (1.0f - c) * n * gain, edge, -2.0f * c * n, (1.0f - alpha) * n);
    finishDesign(clear, fs);
}

void Biquad::setHighpass(bool clear, float frequency, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float alpha = s / (2.0f * designQ(Q));
    const float n = 1.0f / (1.0f + alpha);
    const float edge = (1.0f + c) * 0.5f * n * gain;
    setSecondOrder(edge, -(1.0f + c) * n * gain, edge, -2.0f * c * n, (1.0f - alpha) * n);
    finishDesign(clear, fs);
}

void Biquad::setBandpass(bool clear, float frequency, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float alpha = s / (2.0f * designQ(Q));
    const float n = 1.0f / (1.0f + alpha);
    setSecondOrder(alpha * n * gain, 0.0f, -alpha * n * gain, -2.0f * c * n, (1.0f - alpha) * n);
    finishDesign(clear, fs);
}

void Biquad::setBassShelf(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    A = designAmplitude(A);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float beta = std::sqrt(A) * s / designQ(Q);
    const float n = 1.0f / ((A + 1.0f) + (A - 1.0f) * c + beta);
    setSecondOrder(A * ((A + 1.0f) - (A - 1.0f) * c + beta) * n * gain, 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) * n * gain,
                   A * ((A + 1.0f) - (A - 1.0f) * c - beta) * n * gain, -2.0f * ((A - 1.0f) + (A + 1.0f) * c) * n,
                   ((A + 1.0f) + (A - 1.0f) * c - beta) * n);
    finishDesign(clear, fs);
}

void Biquad::setTrebleShelf(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept
{
    const float wAngle = designAngle(frequency, fs);
    A = designAmplitude(A);
    const float s = std::sin(wAngle), c = std::cos(wAngle);
    const float beta = std::sqrt(A) * s / designQ(Q);
    const float n = 1.0f / ((A + 1.0f) - (A - 1.0f) * c + beta);
    setSecondOrder(A * ((A + 1.0f) + (A - 1.0f) * c + beta) * n * gain, -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) * n * gain,
                   A * ((A + 1.0f) + (A - 1.0f) * c - beta) * n * gain, 2.0f * ((A - 1.0f) - (A + 1.0f) * c) * n,
                   ((A + 1.0f) - (A - 1.0f) * c - beta) * n);
    finishDesign(clear, fs);
}

void Biquad::setFirstOrderLowpass(bool clear, float frequency, float fs) noexcept
{
    const float t = 0.5f * designAngle(frequency, fs);
    const float k = -std::sin(pi * 0.25f - t) / std::sin(pi * 0.25f + t); // (K - 1) / (K + 1), K = tan t
    const float b = (1.0f + k) * 0.5f;
    setSecondOrder(b, b, 0.0f, k, 0.0f);
    finishDesign(clear, fs);
}

void Biquad::setFirstOrderHighpass(bool clear, float frequency, float fs) noexcept
{
    const float t = 0.5f * designAngle(frequency, fs);
    const float k = -std::sin(pi * 0.25f - t) / std::sin(pi * 0.25f + t);
    const float b = (1.0f - k) * 0.5f;
    setSecondOrder(b, -b, 0.0f, k, 0.0f);
    finishDesign(clear, fs);
}

void Biquad::setOnePoleLowpass(bool clear, float frequency, float fs) noexcept
{
    b1 = onePole(limitTo(frequency / fs, 0.0f, maxOnePoleFrequency));
    highPass = false;
    finishDesign(clear, fs);
}

void Biquad::setOnePoleHighpass(bool clear, float frequency, float fs) noexcept
{
    b1 = onePole(limitTo(frequency / fs, 0.0f, maxOnePoleFrequency));
    highPass = true;
    finishDesign(clear, fs);
}

void Biquad::setPeakCrossfaded(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept
{
    setPeak(clear, frequency, A, Q, gain, fs);
    if (clear)
    {
        crossfadePosition = 1.0f;
        crossfadeStep = 0.0f;
    }
    else if (crossfadePosition == 1.0f)
        crossfadeStep = -crossfadeStepSize; // fade to dry; the swap happens there
}

void Biquad::blendTowardFlat(float m) noexcept
{
    if (m >= 1.0f)
    {
        // Fully flat as b0 = 1, b1 = a1 = 0: the blend formula's b0 = b1 = a1 = 1 has the same
        // response but a pole on the unit circle at the Nyquist frequency, where the state would
        // grow without bound and the output lose its precision.
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        return;
    }
    m = limitTo(m, 0.0f, 1.0f);
    b0 = b0 * (1.0f - m) + m;
    b1 = b1 * (1.0f - m) + m;
    a1 = a1 * (1.0f - m) + m;
}

void Biquad::setSampleRate(float fs) noexcept
{
    setGlideRate(fs);
    reset();
}

void Biquad::setGlideRate(float fs) noexcept { glideRate = glideRateFor(fs); }

void Biquad::reset() noexcept
{
    w1L = w2L = w1R = w2R = 0.0f;
    cb0 = b0;
    cb1 = b1;
    cb2 = b2;
    ca1 = a1;
    ca2 = a2;
}

void Biquad::copyFrom(const Biquad& other, bool clear) noexcept
{
    setSecondOrder(other.b0, other.b1, other.b2, other.a1, other.a2);
    glideRate = other.glideRate;
    if (clear)
        reset();
}

float Biquad::magnitudeAt(float f) const noexcept
{
    const float wAngle = twoPi * f;
    return magnitudeAtPhasor(std::cos(wAngle), std::sin(wAngle));
}

float Biquad::magnitudeAtPhasor(float cosW, float sinW) const noexcept
{
    // e^-jw = cos w - j sin w; e^-2jw = cos 2w - j sin 2w
    const std::complex<float> z1(cosW, -sinW);
    const std::complex<float> z2 = z1 * z1;
    const std::complex<float> numerator = b0 + b1 * z1 + b2 * z2;
    const std::complex<float> denominator = 1.0f + a1 * z1 + a2 * z2;
    return std::abs(numerator / denominator);
}
} // namespace Olvex::J5M
