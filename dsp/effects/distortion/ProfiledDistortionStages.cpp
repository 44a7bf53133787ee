// The shaper stages of ProfiledDistortion: the sine table, the eight shaper modes, the knee and
// gain preparation and the (optionally oversampled) stage-3 pair.

#include "ProfiledDistortion.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
std::array<float, ProfiledDistortion::sineTableSize> buildSineTable() noexcept
{
    std::array<float, ProfiledDistortion::sineTableSize> t{};
    for (int k = 0; k < ProfiledDistortion::sineTableSize; ++k)
    {
        const float x = static_cast<float>(k) / 2500.0f - 2.0f;
        t[static_cast<std::size_t>(k)] = (32.0f * x - 12.0f * x * x * x + x * x * x * x * x) / 21.0f;
    }
    return t;
}

const std::array<float, ProfiledDistortion::sineTableSize> sineValues = buildSineTable();

inline float sgn(float v) noexcept { return v >= 0.0f ? 1.0f : -1.0f; }
} // namespace

const std::array<float, ProfiledDistortion::sineTableSize>& ProfiledDistortion::sineTable() noexcept { return sineValues; }

float ProfiledDistortion::tableLookup(float u) noexcept
{
    constexpr float size = static_cast<float>(sineTableSize);
    float p = (u * 0.25f + 0.5f) * size;
    // A non-finite argument reads as u = 0; a position beyond the exact integer range of a float
    // (or below 0) is folded into one period first, so the conversion and the index stay defined.
    if (!std::isfinite(p))
        p = 0.5f * size;
    else if (p < 0.0f || p >= 16777216.0f)
    {
        p = std::fmod(p, size);
        if (p < 0.0f)
            p += size;
    }
    const auto i = static_cast<std::int32_t>(p);
    const float f = p - static_cast<float>(i);
    const std::int32_t a = i % sineTableSize;
    const std::int32_t b = (a + 1) % sineTableSize;
    return (1.0f - f) * sineValues[static_cast<std::size_t>(a)] + f * sineValues[static_cast<std::size_t>(b)];
}

void ProfiledDistortion::updateSoftKnee(Stage& s) noexcept
{
    const float kw = s.soft * s.soft;
    if (!s.softOff && kw > 0.0f)
    {
        s.kw = kw;
        s.k1 = -0.25f / kw;
        s.k2 = (1.0f / kw + 1.0f) * 0.5f;
        s.k3 = (2.0f - kw - 1.0f / kw) * 0.25f;
        s.kScale = 1.0f + 2.0f * kw;
    }
    else
    {
        s.kw = 0.0f;
        s.kScale = 1.0f;
    }
}

void ProfiledDistortion::updateStageGains(Stage& s, float share) noexcept
{
    const float g = s.drive * share;
    if (s.mode == 6)
        s.gA = s.gB = 50.0f * g + 1.0f;
    else
    {
        const float gb = 1.05f * g;
        s.gA = 1200.0f * g * g * g + 1.0f;
        s.gB = 1200.0f * gb * gb * gb + 1.0f;
    }
    float c = 1.0f / s.gA;
    if (s.vcThresh > c)
        c = s.vcThresh * std::pow(c / s.vcThresh, 1.0f / s.vcExp);
    s.gOut = c * s.outVol;
}

float ProfiledDistortion::shapeStage(Stage& s, ChannelState& st, int ch, float x) noexcept
{
    const float d = depthRamped;
    const float w = d > 0.2f ? 1.0f : 5.0f * d;
    switch (s.mode)
    {
    case 1: // "Sine"
    {
        const float g = (ch != 0 && sineStereo) ? s.runB : s.runA;
        const float m = g > 2.0f ? 1.0f : g - 1.0f;
        return (1.0f - m) * x + m * sgn(x) * s.runOut * tableLookup(std::fabs(g * x));
    }
    case 2: // "Vinyl"
    {
        const float a = std::fabs(x);
        const float l = std::clamp((4.0f * a * a - a) * (1.0f - s.soft * s.soft) + a, -1.0f, 1.0f);
        const float k = s.drive * d;
        return (1.0f - k) * x + k * s.outVol * l;
    }
    case 3: // "Integrate"
    {
        st.s[0] = (st.s[0] + x) * leak;
        const float g = s.drive * d;
        const float h = 1.0f - g;
        const float lim = 200.0f - 198.0f * (1.0f - h * h * h * h);
        const float r = std::fabs(st.s[0]) / lim;
        float q = 1.0f;
        if (!(r > 1.0f))
        {
            const float t = tableLookup(r);
            q = s.soft * tableLookup(t) + (1.0f - s.soft) * t;
        }
        const float v = sgn(st.s[0]) * lim * q;
        const float delta = v - st.s[1];
        st.s[1] = v;
        const float scale = g > 0.5f ? 2.0f * (g - 0.5f) + 1.0f : 1.0f;
        return (1.0f - w) * x + w * scale * delta * s.outVol;
    }
    case 4: // "Differentiate"
    {
        st.s[3] += (x - st.s[3]) * cDiff;
        const float h = x - st.s[3];
        const float delta = h - st.s[0];
        st.s[0] = h;
        const float g = s.drive * d;
        const float f = 1.0f - 0.999f * (1.0f - (1.0f - g) * (1.0f - g));
        const float r = std::fabs(delta) / f;
        const float q = r > 1.0f ? 1.0f : tableLookup(r) * (1.0f - s.soft) + r * s.soft;
        const float i = f * sgn(delta) * q + st.s[1];
        st.s[2] += (i - st.s[2]) * cDiff;
        st.s[1] = i * leak;
        return (st.s[3] + i - st.s[2]) * s.outVol;
    }
    case 5: // "Uni-Tube+"
    {
        const float g = s.drive * d;
        const float f = 3.9f * g * g + 0.1f;
        const float u = 0.5f * f * x + 0.5f;
        const float t = u > 1.0f ? 1.0f : (u < 0.0f ? u : tableLookup(u));
        return (1.0f - w) * x + w * (2.0f * s.outVol * t / f - 1.0f);
    }
    case 6: // "Wrapped"
    {
        const float a = std::fabs(s.runA * x);
        const float period = (sineStereo && ch != 0 && a > 1.0f) ? 1.95f : 2.0f;
        return (1.0f - w) * x + w * sgn(x) * (std::fmod(a + 1.0f, period) - 1.0f) * s.runOut;
    }
    case 7: // "Diodes"
        return x < 0.0f ? -s.v[ch] : s.v[ch];
    default: // 0 "BiTube"
    {
        const float u = (s.bias + x) * s.biasNorm;
        const float a = std::fabs(u * s.runA) * s.kScale;
        float c;
        if (a > 1.0f + s.kw)
            c = sgn(u);
        else if (a > 1.0f - s.kw && !s.softOff)
            c = sgn(u) * ((s.k1 * a + s.k2) * a + s.k3);
        else
            c = sgn(u) * a;
        return (1.0f - w) * x + w * c * s.runOut;
    }
    }
}

void ProfiledDistortion::processStage3(float& left, float& right) noexcept
{
    Stage& s = stages[2];
    if (oversampleActive)
    {
        const float l = left, r = right;
        left = 0.5f * (shapeStage(s, channelStates[2][0], 0, 0.5f * (l + previousInput[0])) + shapeStage(s, channelStates[2][0], 0, l));
        right = 0.5f * (shapeStage(s, channelStates[2][1], 1, 0.5f * (r + previousInput[1])) + shapeStage(s, channelStates[2][1], 1, r));
        previousInput[0] = l;
        previousInput[1] = r;
    }
    else
    {
        left = shapeStage(s, channelStates[2][0], 0, left);
        right = shapeStage(s, channelStates[2][1], 1, right);
    }
}
} // namespace Olvex::J5M
