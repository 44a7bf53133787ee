#include "EQFilter.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/core/Decibels.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Olvex::J5M
{
namespace
{
/** With this rate the crossfade level, moving toward -0.2 and stopped at 0, falls from 1 to 0
    in ln 6 / rate samples: 20 ms at any sample rate. */
constexpr float crossfadeSpeed = 89.37601f;
constexpr double stateFloor = 1e-15;

float limitGain(float dB) noexcept
{
    const float g = limitTo(dB, -EQFilter::maxGainDb, EQFilter::maxGainDb);
    return g > -0.1f && g < 0.1f ? 0.0f : g;
}

float limitRate(float rate) noexcept { return limitTo(rate, EQFilter::minSampleRate, 1.0e7f); }

std::int64_t knownType(int type) noexcept { return type >= 0 && type < EQFilter::none ? type : static_cast<std::int64_t>(EQFilter::none); }
} // namespace

template <typename T>
void EQFilter::design(std::int64_t type, bool enabled, T f, T q, T gainDb, T& b0, T& b1, T& b2, T& a1, T& a2) noexcept
{
    const T w = T(3.14159265358979323846) * f;
    b0 = 1;
    b1 = b2 = a1 = a2 = 0;
    switch (type)
    {
    case lowCut6:
    case highCut6:
    {
        const T k = (std::cos(w / 2) - std::sin(w / 2)) / (std::cos(w / 2) + std::sin(w / 2));
        b0 = type == lowCut6 ? (1 - k) / 2 : (1 + k) / 2;
        b1 = type == lowCut6 ? b0 : -b0;
        a1 = k;
        break;
    }
    case lowCut12:
    case highCut12:
    {
        const T r = q * std::sin(w);
        a2 = (r - 2) / (r + 2);
        a1 = std::cos(w) * (1 - a2);
        b0 = b2 = type == lowCut12 ? (1 - a1 - a2) / 4 : (1 + a1 - a2) / 4;
        b1 = type == lowCut12 ? 2 * b0 : -2 * b0;
        break;
    }
    case bell:
    {
        const T A = std::pow(T(10), gainDb / 20);
        const T s = std::sin(w / 2);
        const T l = ((A > 1 ? T(-1) : -A) + q * s) / ((A > 1 ? T(1) : A) + q * s);
        a2 = l;
        a1 = std::cos(w) * (1 - l);
        const T m = (A - 1) * (l + 1) / 2;
        b0 = 1 + m;
        b1 = -a1;
        b2 = -(m + l);
        break;
    }
    case lowShelf:
    case highShelf:
    {
        // Audio EQ Cookbook shelves, normalised by a0, feedback negated for the added form.
        const T A = std::pow(T(10), gainDb / 40);
        const T c = std::cos(w);
        const T beta = 2 * std::sqrt(A) * (q * std::sin(w) / 2);
        const T sign = type == lowShelf ? T(1) : T(-1); // the high shelf mirrors the cosine terms
        const T a0 = (A + 1) + sign * (A - 1) * c + beta;
        b0 = A * ((A + 1) - sign * (A - 1) * c + beta) / a0;
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c) / a0;
        b2 = A * ((A + 1) - sign * (A - 1) * c - beta) / a0;
        a1 = sign * 2 * ((A - 1) + sign * (A + 1) * c) / a0;
        a2 = -((A + 1) + sign * (A - 1) * c - beta) / a0;
        break;
    }
    default: return; // none: b = (1, 0, 0), a = (0, 0)
    }
    if (!enabled || (type >= bell && gainDb == 0))
    {
        // Unity response on the same poles, so the crossfade to "off" stays smooth.
        b0 = 1;
        b1 = -a1;
        b2 = -a2;
    }
}

template void EQFilter::design<float>(std::int64_t, bool, float, float, float, float&, float&, float&, float&, float&) noexcept;
template void EQFilter::design<double>(std::int64_t, bool, double, double, double, double&, double&, double&, double&, double&) noexcept;

void EQFilter::setSampleRate(float rate) noexcept
{
    const float r = limitRate(rate);
    *this = EQFilter();
    sampleRate = r;
    crossfadeRate = crossfadeSpeed / r;
}

bool EQFilter::setup(int newType, bool enabled, float f, float newQ, float gainDb) noexcept
{
    type = knownType(newType);
    frequency = limitTo(f, minFrequency, maxFrequency);
    q = limitTo(newQ, minQ, maxQ);
    gain = limitGain(gainDb);
    const bool filters = enabled && type != none && !(type >= bell && gain == 0.0f);

    double b0, b1, b2, a1, a2;
    design<double>(type, enabled, frequency, q, gain, b0, b1, b2, a1, a2);
    const Coefficients designed{static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
                                static_cast<float>(a2)};
    target = designed;
    targetEnabled = filters;
    if (smoothed)
    {
        hold = false;
        ++changeCounter;
    }
    else
    {
        current = start = designed;
        currentEnabled = startEnabled = filters;
        crossfadeLevel = 0.0f;
        clearState();
    }
    return filters;
}

bool EQFilter::getMagnitudes(const float* frequencies, float* magnitudes, std::int64_t last) const noexcept
{
    if (!targetEnabled || !frequencies || !magnitudes)
        return false;
    // At 96 kHz or less the curve shows the design as it would behave at twice the rate, with
    // less warping near the Nyquist frequency.
    const bool doubled = sampleRate <= 96000.0f;
    float b0, b1, b2, a1, a2;
    design<float>(type, true, doubled ? frequency * 0.5f : frequency, q, gain, b0, b1, b2, a1, a2);
    const float scale = doubled ? 3.14159265f * 0.5f : 3.14159265f;
    for (std::int64_t i = 0; i <= last; ++i)
    {
        const float w = scale * frequencies[i];
        const std::complex<float> z1(std::cos(w), -std::sin(w));
        const std::complex<float> z2 = z1 * z1;
        const std::complex<float> n = b0 + b1 * z1 + b2 * z2;
        const std::complex<float> d = 1.0f - a1 * z1 - a2 * z2;
        magnitudes[i] = std::abs(n / d);
    }
    return true;
}

void EQFilter::startCrossfade() noexcept
{
    seenCounter = changeCounter;
    crossfadeLevel = 1.0f;
    start = target;
    deltas = {current.b0 - target.b0, current.b1 - target.b1, current.b2 - target.b2, current.a1 - target.a1, current.a2 - target.a2};
    startEnabled = targetEnabled;
}

void EQFilter::clearState() noexcept { std::fill(std::begin(state), std::end(state), 0.0); }

void EQFilter::process(float* const* channels, int channelCount, std::int64_t frames) noexcept
{
    if (!channels || frames <= 0)
        return;
    const int count = std::clamp(channelCount, 0, maxChannels);
    if (changeCounter != seenCounter && !hold)
        startCrossfade();

    // The states are flushed below the floor at every frame, so a decaying tail reaches zero at
    // the same frame whatever the calls.
    const auto flush = [](double& v) {
        if (std::fabs(v) < stateFloor)
            v = 0.0;
    };
    std::int64_t first = 0;
    if (crossfadeLevel > 0.0f)
    {
        float level = crossfadeLevel;
        for (; first < frames && level > 0.0f; ++first)
        {
            level = std::max(0.0f, level + (crossfadeGoal - level) * crossfadeRate);
            // The set in use follows the fade, so a new target taken mid-fade starts from it.
            current = {start.b0 + level * deltas.b0, start.b1 + level * deltas.b1, start.b2 + level * deltas.b2,
                       start.a1 + level * deltas.a1, start.a2 + level * deltas.a2};
            for (int c = 0; c < count; ++c)
            {
                float* x = channels[c];
                double& s1 = state[2 * c];
                double& s2 = state[2 * c + 1];
                const double in = x[first];
                const double y = current.b0 * in + s1;
                s1 = current.b1 * in + current.a1 * y + s2;
                s2 = current.b2 * in + current.a2 * y;
                flush(s1);
                flush(s2);
                x[first] = static_cast<float>(y);
            }
        }
        crossfadeLevel = level;
        // A fade that ends inside the call hands its remaining frames to the settled set.
        if (level <= 0.0f)
        {
            current = start;
            currentEnabled = startEnabled;
        }
    }
    if (first < frames && crossfadeLevel <= 0.0f && currentEnabled)
    {
        const Coefficients k = current;
        for (int c = 0; c < count; ++c)
        {
            float* x = channels[c];
            double s1 = state[2 * c];
            double s2 = state[2 * c + 1];
            for (std::int64_t i = first; i < frames; ++i)
            {
                const double in = x[i];
                const double y = k.b0 * in + s1;
                s1 = k.b1 * in + k.a1 * y + s2;
                s2 = k.b2 * in + k.a2 * y;
                flush(s1);
                flush(s2);
                x[i] = static_cast<float>(y);
            }
            state[2 * c] = s1;
            state[2 * c + 1] = s2;
        }
    }
}

// Gain stage ----

EQGainStage::EQGainStage() noexcept { setSampleRate(44100.0f); }

void EQGainStage::setSampleRate(float rate) noexcept
{
    crossfadeRate = crossfadeSpeed / limitRate(rate);
    smoothed = false;
    setGain(0.0f);
    changeCounter = seenCounter = 0;
    crossfadeLevel = 0.0f;
    hold = false;
    smoothed = true;
}

void EQGainStage::setGain(float dB) noexcept
{
    const float g = limitGain(dB);
    gainDb = g;
    const bool enabled = g != 0.0f;
    target = gainOfDecibels(g);
    targetEnabled = enabled;
    if (smoothed)
    {
        hold = false;
        ++changeCounter;
    }
    else
    {
        current = start = target;
        currentEnabled = startEnabled = enabled;
        crossfadeLevel = 0.0f;
    }
}

void EQGainStage::process(float* const* channels, int channelCount, std::int64_t frames) noexcept
{
    if (!channels || frames <= 0)
        return;
    const int count = std::max(channelCount, 0);
    if (changeCounter != seenCounter && !hold)
    {
        seenCounter = changeCounter;
        crossfadeLevel = 1.0f;
        start = target;
        delta = current - target;
        startEnabled = targetEnabled;
    }
    if (crossfadeLevel > 0.0f)
    {
        float level = crossfadeLevel;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            level = std::max(0.0f, level + (crossfadeGoal - level) * crossfadeRate);
            current = start + level * delta;
            for (int c = 0; c < count; ++c)
                channels[c][i] *= current;
        }
        crossfadeLevel = level;
        if (level <= 0.0f)
        {
            current = start;
            currentEnabled = startEnabled;
        }
    }
    else if (currentEnabled)
    {
        for (int c = 0; c < count; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                channels[c][i] *= current;
    }
}

float toPolar(float* magnitude, float im, float re) noexcept
{
    *magnitude = std::sqrt(im * im + re * re);
    return std::atan2(im, re);
}

void fromPolar(float* im, float* re, float angle, float magnitude) noexcept
{
    *im = magnitude * std::sin(angle);
    *re = magnitude * std::cos(angle);
}
} // namespace Olvex::J5M
