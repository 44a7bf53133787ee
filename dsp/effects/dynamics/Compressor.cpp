#include "Compressor.h"

#include "dsp/core/J5TextFormat.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const float kneeCurves[5][17] = {
    {-18, -15.5f, -13.1f, -11.1f, -9, -7.3f, -5.6f, -4.2f, -3, -2, -1.3f, -0.7f, -0.4f, -0.2f, 0, 0, 0},
    {-18, -15, -12, -9, -6.3f, -4.2f, -2.7f, -1.4f, -0.6f, -0.2f, 0, 0, 0, 0, 0, 0, 0},
    {-18, -15, -12, -9, -6, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-18, -15, -12, -9, -6, -3, 0, 2.2f, 3.2f, 3, 2.1f, 1.2f, 0.7f, 0.3f, 0.2f, 0, 0},
    {-18, -15, -12, -9, -6, -3, 0, 1.8f, 2.5f, 2.5f, 2.2f, 2.8f, 4.1f, 6.3f, 9, 12, 15},
};

const xvParameterTypeString modeType("Peak|RMS|Opto");
const xvParameterTypeBiPercent kneeType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat thresholdType("%.1f", "dB", -40.0f, 0.0f);
const Compressor::xvParameterTypeCompressorRatio ratioType;
const xvParameterTypeExp attackType("s", nullptr, 0.00001f, 0.1f);
const xvParameterTypeExp releaseType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypeCutBoost sensType("%+.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[] = {
    {"Mode", "Mode", &modeType, nullptr, 0, 0, 0.0f, 2},
    {"Knee", "Knee", &kneeType, nullptr, 1, 0, 0.5f, 0},
    {"Threshold", "Threshold", &thresholdType, nullptr, 2, 0, 0.5f, 0},
    {"Ratio", "Ratio", &ratioType, nullptr, 3, 0, 0.505f, 0},
    {"Attack", "Attack", &attackType, nullptr, 4, 0, 0.5f, 0},
    {"Release", "Release", &releaseType, nullptr, 5, 0, 0.5f, 0},
    {"LowSens", "Low Sens", &sensType, nullptr, 6, 0, 0.5f, 0},
    {"HighSens", "High Sens", &sensType, nullptr, 7, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 8, 0, 0.5f, 0},
    {"Punch", "Punch", &percentType, nullptr, 9, 0, 0.5f, 0},
    {"Adapt", "Adapt", &percentType, nullptr, 10, 0, 0.0f, 0},
    {"AdaptRate", "Adapt Rate", &percentType, nullptr, 11, 0, 0.33f, 0},
};
} // namespace

// Ratio type ----

Compressor::xvParameterTypeCompressorRatio::xvParameterTypeCompressorRatio() noexcept : xvParameterTypeFloat("%.1f:1", nullptr, 1.0f, 100.0f) {}

void Compressor::xvParameterTypeCompressorRatio::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double r = 1.0 / (1.0 - 0.99 * static_cast<double>(normalised));
    formatText(out, capacity, normalised > 0.906f ? "%.0f:1" : "%.1f:1", {r});
}

float Compressor::xvParameterTypeCompressorRatio::textToNormalised(const char* text, float current) const noexcept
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

// Compressor ----

Compressor::Compressor(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, count);
    setParameter(knee, rows[knee].defaultValue);
}

void Compressor::rebuildGainTable() noexcept
{
    const float k = value(knee) * 3.999f;
    const int row = std::clamp(static_cast<int>(k), 0, 3);
    const float frac = k - static_cast<float>(row);
    const float amount = value(ratio);
    for (int i = 0; i < 17; ++i)
    {
        const float m = -18.0f + 3.0f * static_cast<float>(i);
        const float c = kneeCurves[row][i] + (kneeCurves[row + 1][i] - kneeCurves[row][i]) * frac;
        const float t = m + (c - m) * amount;
        curveDb[i] = t;
        gainTable[i] = std::exp((t - m) * 0.1155245f);
    }
    const float q = gainTable[16] / gainTable[15];
    for (int j = 1; j <= 15; ++j)
        gainTable[16 + j] = gainTable[16 + j - 1] * q;
}

void Compressor::updateSensActive() noexcept { sensActive = std::fabs(lowSensFactor) + std::fabs(highSensFactor) > 0.05f; }

void Compressor::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case mode:
    {
        const int item = modeType.normalisedToIndex(n);
        optoMode = item == 2;
        if (item == 1)
        {
            setParameter(punch, 0.4f);
            setParameter(adapt, 0.0f);
            detCoef = 1000.0f / fs;
        }
        else
        {
            setParameter(punch, item == 2 ? 0.1f : 0.0f);
            setParameter(adapt, item == 2 ? 0.25f : 0.75f);
            detCoef = 1.0f;
        }
        parameterChanged(threshold, value(threshold));
        break;
    }
    case knee:
    case ratio: rebuildGainTable(); break;
    case threshold: thresholdScale = std::exp((1.45f - n) * 9.21034f) * (optoMode ? 4.0f : 2.0f); break;
    case attack: attackCoef = n < 0.01f ? 1.0f : coefficientOfRate(std::exp(12.0f - 10.0f * n), fs); break;
    case release: releaseCoef = coefficientOfRate(std::exp(4.5f - 6.7f * n), fs); break;
    case lowSens:
        lowSensFactor = 4.0f * n * n - 1.0f;
        lowCoef = onePoleCoefficient((n > 0.5f ? 100.0f : 250.0f) / fs);
        updateSensActive();
        break;
    case highSens:
        highSensFactor = 4.0f * n * n - 1.0f;
        highCoef = onePoleCoefficient((n > 0.5f ? 2500.0f : 800.0f) / fs);
        updateSensActive();
        break;
    case output:
        if (!fixedOutput)
            outputTarget = std::exp((n - 0.5f) * 4.60517f);
        break;
    case punch: punchCoef = coefficientOfRate(std::exp(8.0f - 8.0f * n), fs); break;
    case adapt: adaptAmount = n; break;
    case adaptRate: adaptCoef = coefficientOfRate(std::exp(10.0f - 12.0f * n), fs); break;
    default: break;
    }
}

bool Compressor::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    lowStateL = lowStateR = highStateL = highStateR = 0.0f;
    setParameter(mode, value(mode));
    reapplyParameters(threshold);
    slowAverage = 0.0f;
    gain = 1.0f;
    envelope = 0.0f;
    detAverage = 0.0f;
    reduction.reset();
    blockHold = 1.0f;
    outputSmoothed = outputTarget;
    return true;
}

float Compressor::lookupGain(float level) const noexcept
{
    if (level <= 2.0f)
        return 1.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(level);
    const int e = std::min(static_cast<int>((bits >> 23) & 0xFF), 158);
    const int j = e - 128;
    const float mu = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const float v = 2.0f - mu;
    const float w = (v * v + v) * 0.5f;
    return gainTable[j + 1] + (gainTable[j] - gainTable[j + 1]) * w;
}

float Compressor::detect(float p) noexcept
{
    detAverage += (p - detAverage) * detCoef;
    if (detAverage < 1e-20f)
        detAverage = 0.0f; // the RMS average decays geometrically in silence; flushed per frame, not per call
    slowAverage += (adaptAmount * detAverage + 1e-8f - slowAverage) * adaptCoef;
    if (detAverage > envelope)
        envelope = detAverage;
    else
        envelope += (slowAverage - envelope) * punchCoef;
    float level = envelope * thresholdScale;
    if (optoMode)
        level *= gain;
    const float target = lookupGain(level);
    // A glide whose step rounds away has stalled short of its target (in silence up to 1.6e-5
    // below unity, for good): it goes on a unit of the last place a frame, so the next note meets
    // the gain a fresh start has. (Landing on the target at once made the glide follow every small
    // move of the target where its steps round away, more of them the higher the rate: a held tone
    // at 192 kHz came out 1.45 dB louder than at 44.1 kHz.)
    const float next = gain + (target - gain) * (gain > target ? attackCoef : releaseCoef);
    gain = next == gain ? std::nextafter(gain, target) : next;
    if (std::fabs(1.0f - gain) > std::fabs(1.0f - blockHold))
        blockHold = gain;
    return gain;
}

void Compressor::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        slowAverage = envelope = detAverage = 0.0f;
        reduction.reset();
        blockHold = 1.0f;
        return;
    }
    blockHold = reduction.get();
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float step = smoothingFactor;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];
        float dL = l, dR = r;
        if (sensActive)
        {
            const float xl = l + 1e-8f;
            const float xr = r + 1e-8f;
            lowStateL += (xl - lowStateL) * lowCoef;
            highStateL += (xl - highStateL) * highCoef;
            lowStateR += (xr - lowStateR) * lowCoef;
            highStateR += (xr - highStateR) * highCoef;
            dL = xl + lowSensFactor * lowStateL + highSensFactor * (xl - highStateL);
            dR = xr + lowSensFactor * lowStateR + highSensFactor * (xr - highStateR);
        }
        const float g = detect(std::max(dL * dL, dR * dR));
        outputSmoothed += (outputTarget - outputSmoothed) * step;
        const float total = outputSmoothed * g;
        outL[i] = l * total;
        outR[i] = r * total;
    }
    if (!sensActive)
        lowStateL = lowStateR = highStateL = highStateR = 1e-8f;
    reduction.set(blockHold);
}

void Compressor::processFrame(float* left, float* right) noexcept
{
    blockHold = reduction.get();
    const float g = detect(std::max(*left * *left, *right * *right));
    reduction.set(blockHold);
    *left *= outputTarget * g;
    *right *= outputTarget * g;
}

void Compressor::processFrameKeyed(float* left, float* right, float keyLeft, float keyRight) noexcept
{
    blockHold = reduction.get();
    const float g = detect(std::max(keyLeft * keyLeft, keyRight * keyRight));
    reduction.set(blockHold);
    outputSmoothed += (outputTarget - outputSmoothed) * smoothingFactor;
    *left *= g * outputSmoothed;
    *right *= g * outputSmoothed;
}

float Compressor::processSample(float x) noexcept
{
    blockHold = reduction.get();
    const float g = detect(x * x);
    reduction.set(blockHold);
    return x * outputTarget * g;
}

void Compressor::setFixedOutputGain(float g) noexcept
{
    fixedOutput = true;
    outputTarget = g;
}

const void* Compressor::getData(std::int32_t key, std::int64_t* outSize)
{
    std::int64_t size = 0;
    const void* result = nullptr;
    if (key == 13 || key == fourCC("KNEE"))
    {
        result = curveDb;
        size = sizeof(curveDb);
    }
    else if (key == fourCC("rmet"))
    {
        meterValue = reduction.read(true);
        result = &meterValue;
        size = sizeof(float);
    }
    if (outSize)
        *outSize = size;
    return result;
}
} // namespace Olvex::J5M
