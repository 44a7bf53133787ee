#include "NoiseGate.h"

#include "dsp/core/Decibels.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float pi = 3.14159265f;
const xvParameterTypeFloat threshType("%.1f", "dB", -120.0f, 0.0f);
const xvParameterTypeExp msType("ms", "%.2f", 0.01f, 1000.0f);
const xvParameterTypeFloat holdType("%.0f", "ms", 0.0f, 1000.0f);
const xvParameterTypeExp releaseType("ms", "%.2f", 1.0f, 3000.0f);
const xvParameterTypeFloat depthType("%.0f", "dB", 0.0f, -120.0f);
const xvParameterTypeOnOff onOffType;

const ParameterRow rows[] = {
    {"Thresh", "Threshold", &threshType, nullptr, 0, 0, 0.6f, 0},
    {"Attack", "Attack", &msType, nullptr, 1, 0, 0.25f, 0},
    {"Hold", "Hold", &holdType, nullptr, 2, 0, 0.25f, 0},
    {"Release", "Release", &releaseType, nullptr, 3, 0, 0.25f, 0},
    {"Depth", "Depth", &depthType, nullptr, 4, 0, 1.0f, 0},
    {"DenoiseFilter", "Denoise Filter", &onOffType, nullptr, 5, 0, 0.0f, 0},
    {"DenoiseFilterThresh", "Denoise Threshold", &threshType, nullptr, 6, 0, 0.5f, 0},
};

const float riseMs[6] = {0.1f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
const float fallMs[6] = {20.0f, 30.0f, 50.0f, 70.0f, 80.0f, 120.0f};
const float choices[7] = {22000.0f, 10000.0f, 5000.0f, 2500.0f, 1250.0f, 625.0f, 362.0f};
} // namespace

NoiseGate::NoiseGate(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void NoiseGate::parameterChanged(std::int64_t index, float n) noexcept
{
    const float perMs = 0.001f * (sampleRate > 0.0f ? sampleRate : 44100.0f);
    switch (index)
    {
    case thresh:
    {
        const float t = threshType.normalisedToValue(n);
        openThreshold = gainOfDecibels(t);
        closeThreshold = gainOfDecibels(t - 6.0f);
        break;
    }
    case attack:
    {
        const float e = msType.normalisedToValue(n) * perMs;
        attackStep = e < 1.0f ? 1.0f : 1.0f / e;
        break;
    }
    case hold: holdSamples = static_cast<std::int32_t>(holdType.normalisedToValue(n) * perMs); break;
    case release:
    {
        const float e = releaseType.normalisedToValue(n) * perMs;
        releaseFactor = e <= 0.0f ? 0.0f : std::pow(0.1f, 1.0f / e);
        break;
    }
    case depth: depthFloor = gainOfDecibels(depthType.normalisedToValue(n)); break;
    case denoiseFilter: denoiseOn = n > 0.5f; break;
    case denoiseFilterThresh: denoiseThreshold = denoiseActiveThreshold = gainOfDecibels(threshType.normalisedToValue(n)); break;
    default: break;
    }
}

void NoiseGate::clearDenoise() noexcept
{
    for (int k = 0; k < 6; ++k)
    {
        bands[k].s1 = bands[k].s2 = 0.0f;
        bandEnvelope[k] = 0.0f;
    }
    lowpassL = lowpassR = 0.0f;
}

void NoiseGate::resetDynamicState() noexcept
{
    cutoffCoef = cutoffCloseCoef;
    cutoffTarget = cutoff = 22000.0f;
    holdCounter = 0;
    gain = 1.0f;
    denoiseActiveThreshold = denoiseThreshold;
    activeThreshold = closeThreshold;
    meters.clear();
    gainHold.reset();
}

float NoiseGate::denoiseCoefficient(float cutoffHz, float fs) noexcept
{
    const float t = designFrequency(cutoffHz, fs) * pi / fs;
    return -std::sin(pi / 4.0f - t) / std::sin(pi / 4.0f + t);
}

bool NoiseGate::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float perMs = 0.001f * fs;
    for (int k = 0; k < 6; ++k)
    {
        const float w = 2.0f * pi * designFrequency(8000.0f / static_cast<float>(1 << k), fs) / fs;
        const float alpha = std::sin(w) / 2.0f;
        const float a0 = 1.0f + alpha;
        const float cw = std::cos(w);
        bands[k].b0 = bands[k].b2 = (1.0f + cw) / 2.0f / a0;
        bands[k].b1 = -(1.0f + cw) / a0;
        bands[k].a1 = -2.0f * cw / a0;
        bands[k].a2 = (1.0f - alpha) / a0;
        bandRise[k] = std::pow(0.1f, 1.0f / (riseMs[k] * perMs));
        bandFall[k] = std::pow(0.1f, 1.0f / (fallMs[k] * perMs));
    }
    clearDenoise();
    cutoffOpenCoef = std::pow(0.02f, 44100.0f / fs);
    cutoffCloseCoef = std::pow(0.0005f, 44100.0f / fs);
    resetDynamicState();
    denoiseWasOn = denoiseOn;
    return true;
}

void NoiseGate::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        resetDynamicState();
        denoiseWasOn = !denoiseOn;
        return;
    }
    if (denoiseOn != denoiseWasOn)
    {
        denoiseWasOn = denoiseOn;
        clearDenoise();
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float minGain = gainHold.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];
        pil = std::max(pil, std::fabs(l));
        pir = std::max(pir, std::fabs(r));
        if ((std::fabs(l) + std::fabs(r)) * 0.5f > activeThreshold)
            holdCounter = holdSamples;
        if (holdCounter >= 0)
        {
            gain += attackStep;
            activeThreshold = closeThreshold;
        }
        else
        {
            gain *= releaseFactor;
            activeThreshold = openThreshold;
        }
        if (depthFloor > gain || std::max(depthFloor, gain) > 1.0f)
            gain = std::min(1.0f, std::max(depthFloor, gain));
        float ol, orr;
        if (!denoiseOn)
        {
            ol = l * gain;
            orr = r * gain;
        }
        else
        {
            const float x = (l + r) * 0.5f;
            int choice = 6;
            for (int k = 0; k < 6; ++k)
            {
                const float y = std::fabs(bands[k].run(x));
                float& env = bandEnvelope[k];
                env = y + (env - y) * (y > env ? bandRise[k] : bandFall[k]);
                if (env > denoiseActiveThreshold)
                {
                    choice = k;
                    break;
                }
            }
            const float chosen = choices[choice];
            if (chosen != cutoffTarget)
            {
                const bool higher = chosen > cutoffTarget;
                cutoffCoef = higher ? cutoffOpenCoef : cutoffCloseCoef;
                denoiseActiveThreshold = denoiseThreshold * (higher ? 0.5f : 2.0f);
                cutoffTarget = chosen;
            }
            cutoff += (cutoffTarget - cutoff) * cutoffCoef;
            const float c = denoiseCoefficient(cutoff, fs);
            const float g = (c + 1.0f) * 0.5f;
            // 1e-15 keeps the one-pole state off denormal numbers in silence.
            float v = gain * l - c * lowpassL + 1e-15f;
            ol = g * v + g * lowpassL;
            lowpassL = v;
            v = gain * r - c * lowpassR + 1e-15f;
            orr = g * v + g * lowpassR;
            lowpassR = v;
        }
        outL[i] = ol;
        outR[i] = orr;
        minGain = std::min(minGain, gain);
        pol = std::max(pol, std::fabs(ol));
        por = std::max(por, std::fabs(orr));
        // Saturates at -1 (closed): an unbounded count would wrap after about 13.5 h and reopen.
        if (holdCounter > -1)
            --holdCounter;
    }
    for (int k = 0; k < 6; ++k)
    {
        Band& b = bands[k];
        if (std::fabs(b.s1) < 1e-15f && std::fabs(b.s2) < 1e-15f)
            b.s1 = b.s2 = 0.0f;
        if (bandEnvelope[k] < 1e-15f)
            bandEnvelope[k] = 0.0f;
    }
    meters.raise(pil, pir, pol, por);
    gainHold.set(minGain);
}

const void* NoiseGate::getData(std::int32_t key, std::int64_t* outSize)
{
    bool known = meters.read(key, meterValue);
    if (!known && key == fourCC("gmet"))
    {
        meterValue = gainHold.read(false);
        known = true;
    }
    if (outSize)
        *outSize = known ? 4 : 0;
    return known ? &meterValue : nullptr;
}
} // namespace Olvex::J5M
