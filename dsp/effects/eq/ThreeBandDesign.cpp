#include "ThreeBandDesign.h"

#include "dsp/core/DesignLimits.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M::ThreeBandDesign
{
const xvParameterTypeCutBoost bandGainType("%+.1f", "dB", -15.0f, 15.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);
const xvParameterTypeExp lowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp midFreqType("Hz", nullptr, 40.0f, 16000.0f);
const xvParameterTypeExp highFreqType("Hz", nullptr, 2000.0f, 20000.0f);
const xvParameterTypeQ qType;

float svfCoefficient(float x, float d) noexcept
{
    const float c = std::cos(6.2831855f * x);
    const float h = 0.5f * (1.0f - c) * d;
    return std::sqrt(h * h + 2.0f * (1.0f - c)) - h;
}

Shelf low(float gain, float freq, float inverseRate) noexcept
{
    const float g = std::exp(0.115f * range * (gain - 0.5f));
    const float f = lowFreqType.normalisedToValue(freq);
    // 13 f / (fs g) is the step of a one-pole whose corner rises to 2 f / g: held at the design
    // limit's step, which it passes only below about 34 kHz.
    return {std::min(13.0f * designRatio(f, inverseRate) / g, maxOnePoleCoefficient), (g * g - 1.0f) * 0.5f};
}

Mid mid(float gain, float freq, float q, float inverseRate) noexcept
{
    const float A = std::exp(0.23f * range * (gain - 0.5f));
    const float mg = (A - 1.0f) * 0.5f;
    const float d = (1.75f - 1.7f * q) * (mg < 0.0f ? 2.0f : 1.0f);
    const float f = midFreqType.normalisedToValue(freq);
    return {svfCoefficient(designRatio(f, inverseRate), d), mg, d};
}

Shelf high(float gain, float freq, float inverseRate) noexcept
{
    const float gh = std::exp(0.115f * range * (gain - 0.5f));
    const float t = designRatio(highFreqType.normalisedToValue(freq), inverseRate);
    const float u = 3.14f * t - 2.0f * t * t;
    return {std::min(1.0f, ((1.0f - gh) * 0.7f * u + gh) * u), (gh * gh - 1.0f) * 0.5f};
}

float output(float n) noexcept { return std::exp(4.6052f * n - 2.3026f); }

void addMidBump(float* points, int n, float gain, float freq, float q) noexcept
{
    const float mg = (std::exp(0.23f * range * (gain - 0.5f)) - 1.0f) * 0.5f;
    if (!(std::fabs(mg) > 0.01f) || n < 1)
        return;
    const float lp = static_cast<float>(n - 1);
    const float gM = (2.0f * gain - 1.0f) * range;
    const float cM = (0.867f * freq + 0.1f) * lp;
    const float w = std::exp(6.0f * q - 9.0f);
    for (int i = 0; i < n; ++i)
    {
        const float di = static_cast<float>(i) - cM;
        points[i] += gM / (w * di * di + 1.0f);
    }
}

void addShelves(float* points, int n, float lowGain, float lowFreq, float highGain, float highFreq) noexcept
{
    if (n < 2)
        return;
    const int last = n - 1;
    const float lp = static_cast<float>(last);
    const auto add = [points, last](int i, float v) {
        if (i >= 0 && i <= last)
            points[i] += v;
    };
    const int iL = static_cast<int>((0.5663f * lowFreq + 0.1f) * lp);
    const int iH = static_cast<int>((0.3333f * highFreq + 0.5667f) * lp);
    const float hL = (lowGain - 0.5f) * range;
    const float hH = (highGain - 0.5f) * range;
    add(iL, hL);
    add(iH, hH);
    const float sigma = 3.0f / lp;
    int j = 0;
    for (float mu = 1.0f - sigma; mu > 0.0f; ++j, mu = 1.0f - static_cast<float>(j + 1) * sigma)
    {
        const float w = mu * mu;
        add(iL + 1 + j, hL * w);
        if (iL - j > 0)
            add(iL - 1 - j, hL * (2.0f - w));
        add(iH - 1 - j, hH * w);
        if (iH + j < last)
            add(iH + 1 + j, hH * (2.0f - w));
    }
    for (int i = 0; i < iL - j; ++i)
        add(i, 2.0f * hL);
    for (int i = iH + j + 1; i <= last; ++i)
        add(i, 2.0f * hH);
}
} // namespace Olvex::J5M::ThreeBandDesign
