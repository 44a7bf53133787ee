#include "Expander.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/J5TextFormat.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat thresholdType("%.1f", "dB", -40.0f, 0.0f);
const Expander::xvParameterTypeExpanderRatio ratioType;
const xvParameterTypeFloat rangeType("%.1f", "dB", 0.0f, 40.0f);
const xvParameterTypeExp attackType("s", nullptr, 0.00001f, 0.1f);
const xvParameterTypeExp releaseType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);

const ParameterRow rows[] = {
    {"Threshold", "Threshold", &thresholdType, nullptr, 0, 0, 0.5f, 0},
    {"Ratio", "Ratio", &ratioType, nullptr, 1, 0, 0.505f, 0},
    {"Range", "Range", &rangeType, nullptr, 2, 0, 0.5f, 0},
    {"Attack", "Attack", &attackType, nullptr, 3, 0, 0.25f, 0},
    {"Release", "Release", &releaseType, nullptr, 4, 0, 0.25f, 0},
    {"Output", "Output", &outputType, nullptr, 5, 0, 0.5f, 0},
};
} // namespace

Expander::xvParameterTypeExpanderRatio::xvParameterTypeExpanderRatio() noexcept : xvParameterTypeFloat("1:%.1f", nullptr, 1.0f, 100.0f) {}

void Expander::xvParameterTypeExpanderRatio::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    formatText(out, capacity, normalised > 0.906f ? "1:%.0f" : "1:%.1f", {1.0 / (1.0 - 0.99 * static_cast<double>(normalised))});
}

float Expander::xvParameterTypeExpanderRatio::textToNormalised(const char* text, float current) const noexcept
{
    if (!text)
        return current;
    if (std::strncmp(text, "1:", 2) == 0)
        text += 2;
    float v = 0.0f;
    if (!scanFloat(text, v))
        return current;
    if (v < 1.0f)
        return 0.0f;
    if (v > 100.0f)
        return 1.0f;
    return (1.0f - 1.0f / v) * 1.010101f;
}

Expander::Expander(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void Expander::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case threshold: thresholdTarget = gainOfDecibelsByProduct(thresholdType.normalisedToValue(n)); break;
    case ratio: exponentTarget = 10.0f * n * n; break;
    case range: floorTarget = gainOfDecibelsByProduct(-rangeType.normalisedToValue(n)); break;
    case attack: attackCoef = n < 0.01f ? 1.0f : coefficientOfRate(std::exp(12.0f - 10.0f * n), fs); break;
    case release: releaseCoef = coefficientOfRate(std::exp(4.5f - 6.7f * n), fs); break;
    case output: outputTarget = std::exp((n - 0.5f) * 4.60517f); break;
    default: break;
    }
}

bool Expander::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    envelope = 1e-8f;
    outputSmoothed = outputTarget;
    meters.clear();
    reduction.reset();
    thresholdRamp.snap(thresholdTarget);
    exponentRamp.snap(exponentTarget);
    floorRamp.snap(floorTarget);
    return true;
}

void Expander::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        envelope = 1e-8f;
        meters.clear();
        reduction.reset();
        thresholdRamp.snap(thresholdTarget);
        exponentRamp.snap(exponentTarget);
        floorRamp.snap(floorTarget);
        return;
    }
    thresholdRamp.begin(thresholdTarget, smoothingFactor);
    exponentRamp.begin(exponentTarget, smoothingFactor);
    floorRamp.begin(floorTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float hold = reduction.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float t = thresholdRamp.advance();
        const float fl = floorRamp.advance();
        const float ex = exponentRamp.advance();
        const float l = inL[i];
        const float r = inR[i];
        pil = std::max(pil, std::fabs(l));
        pir = std::max(pir, std::fabs(r));
        const float x = std::max(std::fabs(r), std::fabs(l) + 1e-8f);
        envelope += (x - envelope) * (x > envelope ? attackCoef : releaseCoef);
        float g;
        if (envelope <= 0.0f)
            g = fl;
        else if (envelope >= t)
            g = 1.0f;
        else
            g = std::max(fl, std::exp(std::log(envelope / t) * ex));
        hold = std::min(hold, g);
        outputSmoothed += (outputTarget - outputSmoothed) * smoothingFactor;
        const float ol = l * (g * outputSmoothed);
        const float orr = r * (g * outputSmoothed);
        outL[i] = ol;
        outR[i] = orr;
        pol = std::max(pol, std::fabs(ol));
        por = std::max(por, std::fabs(orr));
    }
    meters.raise(pil, pir, pol, por);
    reduction.set(hold);
}

const void* Expander::getData(std::int32_t key, std::int64_t* outSize)
{
    bool known = meters.read(key, meterValue);
    if (!known && key == fourCC("rmet"))
    {
        meterValue = reduction.read(false);
        known = true;
    }
    if (outSize)
        *outSize = known ? 4 : 0;
    return known ? &meterValue : nullptr;
}
} // namespace Olvex::J5M
