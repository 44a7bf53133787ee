#include "Dyn3Compressor.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/J5TextFormat.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float ln2 = 0.6931472f;
constexpr float levelEpsilon = 1e-10f;

const xvParameterTypeFloat thresholdType("%.1f", "dB", -60.0f, 0.0f);
const Dyn3Compressor::xvParameterTypeRatioDyn3 ratioType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp attackType("s", nullptr, 0.0001f, 0.3f);
const xvParameterTypeExp releaseType("s", nullptr, 0.01f, 4.0f);
const xvParameterTypeFloat outputType("%.1f", "dB", 0.0f, 30.0f);

const ParameterRow rows[] = {
    {"Threshold", "Threshold", &thresholdType, nullptr, 0, 0, 0.8f, 0},
    {"Ratio", "Ratio", &ratioType, nullptr, 1, 0, 0.75f, 0},
    {"Knee", "Knee", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Attack", "Attack", &attackType, nullptr, 3, 0, 0.5f, 0},
    {"Release", "Release", &releaseType, nullptr, 4, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 5, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 6, 0, 1.0f, 0},
};
} // namespace

Dyn3Compressor::xvParameterTypeRatioDyn3::xvParameterTypeRatioDyn3() noexcept : xvParameterTypeFloat("%.1f:1", nullptr, 1.0f, 100.0f) {}

void Dyn3Compressor::xvParameterTypeRatioDyn3::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    formatText(out, capacity, "%.1f:1", {1.0 / (1.0 - 0.99 * static_cast<double>(normalised))});
}

float Dyn3Compressor::xvParameterTypeRatioDyn3::textToNormalised(const char* text, float current) const noexcept
{
    float v = 0.0f;
    if (!text || !scanFloat(text, v))
        return current;
    if (v < 1.0f)
        return 0.0f;
    if (v > 100.0f)
        return 1.0f;
    return (1.0f - 1.0f / v) * 1.010101f;
}

Dyn3Compressor::Dyn3Compressor(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    logTable[0] = -10.0f;
    for (int k = 1; k <= 4096; ++k)
        logTable[k] = std::log2(static_cast<float>(k) / 4096.0f);
    initParameters(rows, count, count);
}

void Dyn3Compressor::computeSegments() noexcept
{
    const double t = thresholdLog2;
    const double w = kneeWidthLog2;
    const double d = 1.0 / ratioValue;
    const double e = w != 0.0 ? (1.0 - d) / (2.0 * w) : 0.0;
    const double low = t - w / 2.0;
    const double high = t + w / 2.0;
    const double seg[9] = {0.0, 0.0, 0.0, -e, (low - high) * 2.0 * e, (2.0 * low * high - high * high - low * low) * e,
                           0.0, d - 1.0, (1.0 - d) * t + (d - 1.0) * high};
    for (int i = 0; i < 9; ++i)
        targets[wSegments + i] = static_cast<float>(seg[i]) + 1e-14f;
    targets[wKneeLow] = static_cast<float>(low) + 1e-14f;
    targets[wKneeSpan] = static_cast<float>(high - low) + 1e-14f;
}

void Dyn3Compressor::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case threshold: thresholdLog2 = (1.0f - n) * -60.0f / 6.0206f; break;
    case ratio: ratioValue = 1.0f / (1.0f - 0.99f * n); break;
    case knee: kneeWidthLog2 = n * 1.5f / 0.30103f; break;
    case attack: attackCoef = 2.3025851f / (2.3025851f + attackType.normalisedToValue(n) * fs); break;
    case release: releaseCoef = 2.3025851f / (2.3025851f + releaseType.normalisedToValue(n) * fs); break;
    case mix: mixTarget = n; break;
    default: break;
    }
    if (index == threshold || index == ratio || index == output)
    {
        makeupTarget = gainOfDecibelsByProduct(outputType.normalisedToValue(value(output)));
        targets[wMakeup] = makeupTarget;
    }
    if (index == threshold || index == ratio || index == knee)
        computeSegments();
}

bool Dyn3Compressor::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    glideGrid.reset();
    glideCoef = sampleRate > 0.0f ? 265.0f / sampleRate : 1.0f;
    detector = 0.1f;
    reapplyParameters();
    std::copy_n(targets, workingCount, working);
    mixGlide.snap(mixTarget);
    reduction.reset();
    meters.clear();
    rmsMeters.clear();
    const auto window = static_cast<std::int32_t>(0.7f * std::max(0.0f, sampleRate));
    inputWindow.resize(window);
    outputWindow.resize(window);
    tailLength = window;
    return true;
}

void Dyn3Compressor::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        detector = 0.0f;
        rmsMeters.clear();
        meters.clear();
        working[wMakeup] = targets[wMakeup];
        working[wKneeLow] = targets[wKneeLow];
        working[wKneeSpan] = targets[wKneeSpan];
        return;
    }
    mixGlide.begin(mixTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float inMax = rmsMeters.input.load(std::memory_order_relaxed);
    float outMax = rmsMeters.output.load(std::memory_order_relaxed);
    float hold = reduction.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (glideGrid.frameStartsCell())
            for (int k = 0; k < workingCount; ++k)
                working[k] -= (working[k] - targets[k]) * glideCoef;
        const float l = inL[i];
        const float r = inR[i];
        pil = std::max(pil, std::fabs(l));
        pir = std::max(pir, std::fabs(r));
        inMax = std::max(inMax, inputWindow.push((l + r) * 0.5f));

        const float x = std::max(std::fabs(l), std::fabs(r)) + levelEpsilon - detector;
        if (x >= 0.0f)
            detector += x * attackCoef;
        else
            detector -= releaseCoef * detector;

        const float z = detector * 4095.999f;
        // NaN-safe: anything not below 4095 (or not a number) uses the last segment.
        const int k = z >= 0.0f ? (z < 4095.0f ? static_cast<int>(z) : 4095) : 0;
        const float level = logTable[k] + (logTable[k + 1] - logTable[k]) * (z - static_cast<float>(k));

        float dd = level - working[wKneeLow];
        const float* seg = working + wSegments;
        if (dd >= 0.0f)
        {
            dd -= working[wKneeSpan];
            seg += dd < 0.0f ? 3 : 6;
        }
        const float g = std::exp(((seg[0] * dd + seg[1]) * dd + seg[2]) * ln2);
        if (std::fabs(1.0f - g) > std::fabs(1.0f - hold))
            hold = g;
        const float total = working[wMakeup] * g;
        const float m = mixGlide.advance();
        const float ol = l * (1.0f - m) + l * m * total;
        const float orr = r * (1.0f - m) + r * m * total;
        outL[i] = ol;
        outR[i] = orr;
        pol = std::max(pol, std::fabs(ol));
        por = std::max(por, std::fabs(orr));
        outMax = std::max(outMax, outputWindow.push((ol + orr) * 0.5f));
    }
    meters.raise(pil, pir, pol, por);
    rmsMeters.input.store(inMax, std::memory_order_relaxed);
    rmsMeters.output.store(outMax, std::memory_order_relaxed);
    reduction.set(hold);
}

const void* Dyn3Compressor::getData(std::int32_t key, std::int64_t* outSize)
{
    bool known = meters.read(key, meterValue) || rmsMeters.read(key, meterValue);
    if (!known && key == fourCC("rmet"))
    {
        meterValue = reduction.read(true);
        known = true;
    }
    if (outSize)
        *outSize = known ? 4 : 0;
    return known ? &meterValue : nullptr;
}
} // namespace Olvex::J5M
