#include "dsp/synths/modernanalog/ModernAnalogV2Waveforms.h"

#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
using W = ModernAnalogV2Waveforms;
constexpr float rowSum = 0.97512f;

// Hann-windowed sinc with its cut-off at 0.448 of the sample rate, centred between points 511
// and 512, each sub-sample row scaled to the same sum (rows j and 63 - j mirror each other, so
// the scaling keeps the table symmetric).
std::array<float, W::impulsePoints> buildImpulseTable() noexcept
{
    std::array<double, 1024> h{};
    for (int n = 0; n < 1024; ++n)
    {
        const double t = (n - 511.5) / 64.0;
        const double x = 2.0 * 0.448 * t;
        const double sinc = std::sin(M_PI * x) / (M_PI * x);
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / 1023.0);
        h[static_cast<std::size_t>(n)] = sinc * window;
    }
    std::array<float, W::impulsePoints> table{};
    for (int j = 0; j < 64; ++j)
    {
        double sum = 0.0;
        for (int i = 0; i < 16; ++i)
            sum += h[static_cast<std::size_t>(j + 64 * i)];
        for (int i = 0; i < 16; ++i)
            table[static_cast<std::size_t>(j + 64 * i)] = static_cast<float>(h[static_cast<std::size_t>(j + 64 * i)] * rowSum / sum);
    }
    table[0] = table[1023] = table[1024] = 0.0f;
    return table;
}
const std::array<float, W::impulsePoints> impulseTable = buildImpulseTable();

inline float finish(W::WaveState& s, float p) noexcept
{
    s.lastPhase = p;
    const float out = s.ring[s.ringIndex];
    s.ring[s.ringIndex] = 0.0f;
    s.ringIndex = (s.ringIndex + 1) & 15;
    s.sum += out;
    return s.sum;
}

inline void naiveChange(W::WaveState& s, float v) noexcept
{
    s.ring[(s.ringIndex + 8) & 15] += v - s.level;
    s.level = v;
}

// An edge that moves the level by what the taps carry (all routines but the squares).
inline void edge(W::WaveState& s, float t, float inc, float target) noexcept
{
    s.level += W::writeEdge(s, t, inc, target);
}
} // namespace

const std::array<float, W::impulsePoints>& ModernAnalogV2Waveforms::bandLimitedImpulseTable() noexcept
{
    return impulseTable;
}

void ModernAnalogV2Waveforms::WaveState::reset() noexcept
{
    ringIndex = 0;
    for (float& r : ring)
        r = 0.0f;
    lastPhase = 1.0f;
    level = 0.0f;
    sum = 0.0f;
    pulseLevel = 0.0f;
    pulsePhase = 1.0f;
}

// Coefficients ----

void ModernAnalogV2Waveforms::Coefficients::setCurve(float p1) noexcept
{
    const float a = 1.0f - p1;
    k = 100.0f * a * a * a + 1.0f;
}

void ModernAnalogV2Waveforms::Coefficients::setStretch(float s) noexcept
{
    const float h = 1.0f / s;
    const float l = 1.0f / (h / (-2.0f * (1.0f - h) - h) + 1.0f);
    curve[0] = l;
    curve[1] = h;
    curve[2] = l * h;
    curve[3] = 1.0f - h;
}

void ModernAnalogV2Waveforms::Coefficients::setClip(float c, float kn) noexcept
{
    const float cp = 1.0f - (1.0f - c) * (1.0f - c);
    const float a = 1.0f - 1.95f * cp;
    clipOffset = (1.0f - a) * 0.5f;
    clipScale = 2.0f / (a + 1.0f);
    clipKnee = kn * cp;
    clipGain = 2.0f / (2.0f - 1.95f * cp);
}

void ModernAnalogV2Waveforms::Coefficients::setQuantise(float p6) noexcept
{
    const float a = 1.0f - p6;
    q = 24.0f * a * a + 1.0f;
    r = static_cast<float>(static_cast<int>(q + 0.5f));
}

// Edges ----

float ModernAnalogV2Waveforms::writeEdge(WaveState& s, float t, float inc, float target) noexcept
{
    float ratio = inc > 0.0f ? t / inc : 1.0f;
    ratio = ratio < 1.0f ? (ratio > 0.0f ? ratio : 0.0f) : 1.0f;
    const float f = ratio * 64.0f;
    int j = static_cast<int>(f);
    float g = f - static_cast<float>(j);
    if (j >= 64) // a full sample old: the same taps, read without stepping past the table
    {
        j = 63;
        g = 1.0f;
    }
    const float jump = target - s.level;
    float total = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float a = impulseTable[static_cast<std::size_t>(j + 64 * i)];
        const float b = impulseTable[static_cast<std::size_t>(j + 64 * i + 1)];
        const float d = (a + (b - a) * g) * jump;
        s.ring[(s.ringIndex + i) & 15] += d;
        total += d;
    }
    return total;
}

// Waveform routines ----

float ModernAnalogV2Waveforms::plainSaw(WaveState& s, const Coefficients&, float p, float inc) noexcept
{
    if (p < s.lastPhase)
        edge(s, p, inc, -1.0f);
    else
        naiveChange(s, 2.0f * p - 1.0f);
    return finish(s, p);
}

float ModernAnalogV2Waveforms::curvedSaw(WaveState& s, const Coefficients& c, float p, float inc) noexcept
{
    if (p < s.lastPhase)
        edge(s, p, inc, -1.0f);
    else if (p < 0.5f)
        naiveChange(s, std::fmin(2.0f * c.k * p - 1.0f, 0.0f));
    else
        naiveChange(s, std::fmax(1.0f - 2.0f * c.k * (1.0f - p), 0.0f));
    return finish(s, p);
}

float ModernAnalogV2Waveforms::plainSquare(WaveState& s, const Coefficients&, float p, float inc) noexcept
{
    if (p >= 0.5f && s.lastPhase < 0.5f)
    {
        writeEdge(s, p - 0.5f, inc, 1.0f);
        s.level = 1.0f;
    }
    else if (p < 0.5f && s.lastPhase >= 0.5f)
    {
        writeEdge(s, p, inc, -1.0f);
        s.level = -1.0f;
    }
    return finish(s, p);
}

float ModernAnalogV2Waveforms::widthSquare(WaveState& s, const Coefficients& c, float p, float inc) noexcept
{
    const float w = c.w;
    float target = s.level, t = 0.0f;
    bool jump = false;
    if (p < w)
    {
        if (s.level > -1.0f)
            jump = true, target = -1.0f, t = p;
    }
    else if (p < 0.5f)
    {
        if (s.level < 0.0f)
            jump = true, target = 0.0f, t = p - w;
    }
    else if (p < 0.5f + w)
    {
        if (s.level < 1.0f)
            jump = true, target = 1.0f, t = p - 0.5f;
    }
    else if (s.level > 0.0f)
        jump = true, target = 0.0f, t = p - 0.5f - w;
    if (jump)
    {
        writeEdge(s, t, inc, target);
        s.level = target;
    }
    return finish(s, p);
}

float ModernAnalogV2Waveforms::pulse(WaveState& s, const Coefficients& c, float p, float inc) noexcept
{
    if (c.w > 0.001f)
    {
        if (p < s.lastPhase)
            edge(s, p, inc, -1.0f);
        else if (p > c.w && s.level < 1.0f)
            edge(s, p - c.w, inc, 1.0f);
    }
    return finish(s, p);
}

float ModernAnalogV2Waveforms::sawPlusPulse(WaveState& s, const Coefficients& c, float p, float inc) noexcept
{
    if (p < s.lastPhase)
    {
        edge(s, p, inc, -2.0f);
        s.pulseLevel = -1.0f;
    }
    else if (s.pulseLevel < 1.0f && p > c.w)
    {
        edge(s, p - c.w, inc, 2.0f * p);
        s.pulseLevel = 1.0f;
    }
    else
    {
        s.pulseLevel = p > c.w ? 1.0f : -1.0f;
        naiveChange(s, 2.0f * p - 1.0f + s.pulseLevel);
    }
    s.pulsePhase = p;
    return 0.5f * finish(s, p);
}

float ModernAnalogV2Waveforms::sawTimesPulse(WaveState& s, const Coefficients& c, float p, float inc) noexcept
{
    const float mp = s.multiplier * p;
    const float sub = mp - std::floor(mp);
    const float subInc = s.multiplier * inc;
    if (p < s.lastPhase)
    {
        edge(s, p, inc, 0.0f);
        s.pulseLevel = 0.0f;
    }
    else if (s.pulsePhase > sub)
    {
        edge(s, sub, subInc, 0.0f);
        s.pulseLevel = 0.0f;
    }
    else if (s.pulseLevel < 1.0f && sub > c.w)
    {
        edge(s, sub - c.w, subInc, 2.0f * p - 1.0f);
        s.pulseLevel = 1.0f;
    }
    else
    {
        s.pulseLevel = sub > c.w ? 1.0f : 0.0f;
        naiveChange(s, (2.0f * p - 1.0f) * s.pulseLevel);
    }
    s.pulsePhase = sub;
    return finish(s, p);
}

float ModernAnalogV2Waveforms::plainTriangle(WaveState& s, const Coefficients&, float p, float) noexcept
{
    naiveChange(s, p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p);
    return finish(s, p);
}

float ModernAnalogV2Waveforms::curvedTriangle(WaveState& s, const Coefficients& c, float p, float) noexcept
{
    const float k4 = 4.0f * c.k;
    float v;
    if (p < 0.25f)
        v = std::fmin(k4 * p - 1.0f, 0.0f);
    else if (p < 0.5f)
        v = std::fmax(1.0f - k4 * (0.5f - p), 0.0f);
    else if (p < 0.75f)
        v = std::fmax(1.0f - k4 * (p - 0.5f), 0.0f);
    else
        v = std::fmin(k4 * (1.0f - p) - 1.0f, 0.0f);
    naiveChange(s, v);
    return finish(s, p);
}

namespace
{
inline float tableSine(float p) noexcept
{
    int i = static_cast<int>(10000.0f * p);
    i = i < 0 ? 0 : (i > 9999 ? 9999 : i);
    return sineTable10000()[static_cast<std::size_t>(i)];
}
} // namespace

float ModernAnalogV2Waveforms::plainSine(WaveState& s, const Coefficients&, float p, float) noexcept
{
    naiveChange(s, tableSine(p));
    return finish(s, p);
}

float ModernAnalogV2Waveforms::stretchedSine(WaveState& s, const Coefficients& c, float p, float) noexcept
{
    const float v = tableSine(p);
    const float a = std::fabs(v);
    const float shaped = 1.0f - curve(c, 1.0f - a);
    naiveChange(s, v < 0.0f ? -shaped : (v > 0.0f ? shaped : 0.0f));
    return finish(s, p);
}

// Sample stages ----

void ModernAnalogV2Waveforms::softClip(float& x, const Coefficients& c) noexcept
{
    float u = (x + 1.0f) * 0.5f;
    const float d = c.clipGain * u;
    const float b = c.clipKnee;
    if (d > 1.0f + b)
        u = 1.0f / c.clipGain;
    else if (d > 1.0f - b)
    {
        const float q = -d * d / (4.0f * b) + d * (1.0f + 1.0f / b) * 0.5f + (2.0f - b - 1.0f / b) * 0.25f;
        u = q / c.clipGain;
    }
    x = ((u - 0.5f) * 2.0f + c.clipOffset) * c.clipScale;
}
} // namespace Olvex::J5M
