#include "dsp/synths/modernanalog/ModernAnalogV2Filters.h"

#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cmath>

namespace Olvex::J5M::ModernAnalogV2Stages
{
void panGains(float pan, float mix, float& left, float& right) noexcept
{
    const float l = 2.0f - 2.0f * pan, r = 2.0f * pan;
    left = (pan <= 0.5f ? 1.0f : l * l) * mix;
    right = (pan >= 0.5f ? 1.0f : r * r) * mix;
}

// Soft clipper ----

void SoftClipper::setFeedbackSettings() noexcept
{
    g = 10.0f, T = 1.0f, k = 0.1f, a = -2.5f, b = 5.5f, c = -2.025f, outputGain = 0.1f;
}

void SoftClipper::setFilterSettings(float gain, float knee) noexcept
{
    g = gain;
    T = 1.0f;
    k = knee;
    a = -0.25f / knee;
    b = (1.0f / knee + 1.0f) * 0.5f;
    c = (2.0f - knee - 1.0f / knee) * 0.25f;
    outputGain = gain < 1.0f ? 1.0f / gain : 1.0f;
}

float SoftClipper::shape(float u) const noexcept
{
    const float m = std::fabs(u);
    if (m <= T - k)
        return u;
    const float s = u < 0.0f ? -1.0f : 1.0f;
    if (m <= T + k)
        return s * (a * m * m + b * m + c);
    return s;
}

float SoftClipper::process(float x) noexcept
{
    const float y = outputGain * (shape(g * (x + previous) * 0.5f) + shape(g * x)) * 0.5f;
    previous = x;
    return y;
}

// Drive ----

float Drive::process(float in, float v, float fs, bool post) noexcept
{
    const float D = 4.0f * v * v;
    const float B = v > 0.5f ? (v - 0.5f) * 0.8f : 0.0f;
    const float M = v > 0.05f ? 1.0f : 20.0f * v;
    const float G = post ? 0.5f : 1.6f;
    s += (3000.0f / fs) * (G * in - s);
    const float y = D * (s + 10.0f * (s * s + B * s));
    if (sigma * y < 0.0f)
    {
        sigma = -sigma;
        p = -p;
        p = p < -0.5f ? -0.5f : p;
    }
    const float z = sigma * y;
    float c;
    if (p < 0.5f && z < 0.5f)
        c = (p + z) * 0.5f;
    else if (p >= 0.5f && z >= 0.5f)
        c = 0.5f;
    else
    {
        const float lo = p < z ? p : z, hi = p < z ? z : p;
        c = 0.5f - 0.5f * (0.5f - lo) * (0.5f - lo) / (hi - lo);
    }
    p = z;
    return post ? in + sigma * c - B * s : in + M * (sigma * c - B * s);
}

// Comb and phaser ----

float LevelGain::apply(float e) noexcept
{
    const float m = std::fabs(e);
    const float target = m > 1.0f ? 1.0f / m : 1.0f;
    gain += (target - gain) * (gain > target ? fast : slow);
    return e * gain;
}

void Comb::start(float fs) noexcept
{
    for (float& v : line)
        v = 0.0f;
    write = 0;
    lp = 0.0f;
    lpCoefficient = smoothingCoefficient(20.0f, fs);
    level.gain = 1.0f;
    level.fast = smoothingCoefficient(50.0f, fs);
    level.slow = smoothingCoefficient(5.0f, fs);
}

void Comb::setCoefficients(float G, float reso) noexcept
{
    delay = G > 1.0f / 3999.0f ? 1.0f / G : 3999.0f;
    feedback = 0.97f * reso;
}

float Comb::process(float x) noexcept
{
    float pos = static_cast<float>(write) - delay;
    pos += pos < 0.0f ? static_cast<float>(length) : 0.0f;
    int i = static_cast<int>(pos);
    i = i >= length ? length - 1 : i;
    const float f = pos - static_cast<float>(i);
    const int n = i + 1 == length ? 0 : i + 1;
    const float read = line[i] + (line[n] - line[i]) * f;
    float e = read * feedback - lp;
    lp += lpCoefficient * e;
    e = level.apply(e);
    line[write] = x + e;
    write = write + 1 == length ? 0 : write + 1;
    return x + e;
}

void Phaser::start(float fs) noexcept
{
    for (int i = 0; i < 8; ++i)
        inPrev[i] = outPrev[i] = 0.0f;
    q = hp = 0.0f;
    hpCoefficient = smoothingCoefficient(20.0f, fs);
    level.gain = 1.0f;
    level.fast = smoothingCoefficient(50.0f, fs);
    level.slow = smoothingCoefficient(5.0f, fs);
}

void Phaser::setCoefficients(float lnCutoff, float reso, float fs) noexcept
{
    float n = (lnCutoff - std::log(20.0f)) / 7.6009f;
    n = n < 0.0f ? 0.0f : (n > 1.0f ? 1.0f : n);
    const float f = std::exp(4.605f * (1.0f + n));
    a = 1.0f - 2.0f * static_cast<float>(M_PI) * f / fs;
    feedback = 0.97f * reso;
}

float Phaser::process(float x) noexcept
{
    float in = x;
    for (int i = 0; i < 8; ++i)
    {
        if (i == 4)
            in += feedback * q;
        const float y = (outPrev[i] - in) * a + inPrev[i];
        inPrev[i] = in;
        outPrev[i] = y;
        in = y;
    }
    hp += (in - hp) * hpCoefficient;
    q = level.apply(in - hp);
    return in;
}

// State-variable filter ----

void StateVariableFilter::setCoefficients(float G, float reso) noexcept
{
    const float c = 4.0f * G * G;
    const float gs = G * (static_cast<float>(M_PI) - 1.2831855f * c + 0.14159274f * c * c);
    const float gc = 1.0f - 1.2146018f * c + 0.21460181f * c * c;
    const float c1 = 2.0f * gs * gc;
    R = 2.0f - 2.0f * reso;
    const float c2 = 1.0f / (c1 * R + 2.0f);
    A = c1 * c2;
    Bc = (-2.0f * gs * gs - c1 * R) * c2;
    C = 2.0f * gs * gs * c2;
}

float StateVariableFilter::process(float x, float mode, float bpx) noexcept
{
    const float K = Bc * s1 + A * (x - s2);
    const float E = A * s1 + C * (x - s2);
    const float bp = s1 + K;
    const float lp = s2 + E;
    const float u = 2.0f * K + s1;
    const float u2 = u * u, u4 = u2 * u2;
    s1 = u * (u4 + 70.0f * u2 + 600.0f) / (u4 * u2 / 24.0f + 11.0f * u4 + 270.0f * u2 + 600.0f);
    s2 = 2.0f * E + s2;
    const float hp = x - R * bp - 2.0f * lp;
    const float y = (lp + mode * hp) * (2.0f - std::fabs(2.0f * mode - 1.0f));
    return y + bpx * (bp - y);
}
} // namespace Olvex::J5M::ModernAnalogV2Stages
