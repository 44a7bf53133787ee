#pragma once

#include <cmath>

namespace Olvex::J5M
{
/** Direct-form-II biquad of the drum models. */
struct DrumBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, w1 = 0.0f, w2 = 0.0f;

    /** type 0 peaking, 1 low-pass, 2 high-pass, 3 first-order high-pass; clears the state. */
    void design(int type, float frequency, float gain, float q, float invSampleRate) noexcept;
    float process(float x) noexcept
    {
        const float w = x - a1 * w1 - a2 * w2;
        const float y = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }
};

/** Sharpens the peaks of a wave (symmetric) or bends it (asymmetric); drive 0 is the identity,
    clamped to -1..1. */
struct PeakShaper
{
    float scale = 1.5f;
    bool asymmetric = false;

    void init(bool isAsymmetric, float s) noexcept
    {
        asymmetric = isAsymmetric;
        scale = s != 0.0f ? s : 1.5f;
    }
    float process(float x, float drive) const noexcept
    {
        if (!asymmetric)
        {
            float s = scale;
            return processSymmetric(s, x, drive);
        }
        const float y = scale * x;
        const float d = drive * drive;
        const float v = y > 0.0f ? (1.0f + d) * y - 1.177f * d : 4.708f * d * y * y + (1.0f + d) * y - 1.177f * d;
        return clamp(v / scale);
    }
    static float processSymmetric(float& s, float x, float drive) noexcept
    {
        const float y = s * x;
        const float d = drive * drive;
        const float v = y * (1.0f + 6.6667f * d * (std::fabs(y) - 1.0f));
        return clamp(v / s);
    }

private:
    static float clamp(float v) noexcept { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f)); }
};

/** A clipper with separate gains for the two half-waves and a quadratic knee around 1. */
struct SoftKneeClipper
{
    float c2 = -0.5f, c1 = 1.5f, c0 = -0.125f;
    float inversePositiveGain = 1.0f, positiveGain = 1.0f, inverseNegativeGain = 1.0f, negativeGain = 1.0f;
    float knee = 0.5f;

    /** knee: half-width of the bend around 1, above 0 (smaller values count as 1e-6). */
    void init(float posGain, float negGain, float kneeWidth) noexcept
    {
        knee = kneeWidth > 1e-6f ? kneeWidth : 1e-6f;
        c2 = -0.25f / knee;
        c1 = 0.5f * (1.0f + 1.0f / knee);
        c0 = 0.25f * (2.0f - knee - 1.0f / knee);
        positiveGain = posGain;
        negativeGain = negGain;
        inversePositiveGain = posGain != 0.0f ? 1.0f / posGain : 0.0f;
        inverseNegativeGain = negGain != 0.0f ? 1.0f / negGain : 0.0f;
    }
    float process(float x) const noexcept
    {
        const bool positive = x >= 0.0f; // NaN counts as negative
        const float y = (positive ? positiveGain : negativeGain) * x;
        const float s = positive ? 1.0f : -1.0f;
        const float a = std::fabs(y);
        if (a > 1.0f + knee)
            return s;
        if (a > 1.0f - knee)
            return s * ((c2 * a + c1) * a + c0);
        return y == y ? y : 0.0f;
    }
};
} // namespace Olvex::J5M
