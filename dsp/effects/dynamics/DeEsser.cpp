#include "DeEsser.h"

#include "CrossoverStep.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp tuneType("Hz", nullptr, 1000.0f, 16000.0f);
const xvParameterTypeFloat threshType("%.1f", "dB", -60.0f, 0.0f);
const xvParameterTypeFloat pressureType("%.1f", "dB", 0.0f, 20.0f);
const xvParameterTypeExp fixedAttackType("s", nullptr, 0.00001f, 0.1f);
const xvParameterTypeExp fixedReleaseType("s", nullptr, 0.001f, 1.0f);

const ParameterRow rows[] = {
    {"Mode", "Key Listen", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Freq", "Tune", &tuneType, nullptr, 1, 0, 0.5f, 0},
    {"Thresh", "Threshold", &threshType, nullptr, 2, 0, 0.5f, 0},
    {"Pressure", "Pressure", &pressureType, nullptr, 3, 0, 0.0f, 0},
};
} // namespace

DeEsser::DeEsser(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    splitL.init();
    splitR.init();
    initParameters(rows, count, count);
}

void DeEsser::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case mode: outputMode = onOffType.normalisedToIndex(n) + 1; break;
    case freq: splitTarget = tuneType.normalisedToValue(n) * 1.5f / fs; break;
    case thresh: thresholdFactor = std::exp((1.0f - n) * 6.9078f); break;
    case pressure: pressureGain = std::exp(n * 2.3026f); break;
    default: break;
    }
}

bool DeEsser::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    attackCoef = timeConstantCoefficient(fixedAttackType.normalisedToValue(0.25f), fs);
    releaseCoef = timeConstantCoefficient(fixedReleaseType.normalisedToValue(0.5f), fs);
    gain = 1.0f;
    meterValue = 1.0f;
    meterMin.store(2.0f, std::memory_order_relaxed);
    // The frame's preparation clears filter state: the crossovers start from rest too, so a
    // non-finite input once fed is gone after setStreamInfo.
    splitL.init();
    splitR.init();
    splitCurrent = -1.0f;
    return true;
}

void DeEsser::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        meterMin.store(1.0f, std::memory_order_relaxed);
        gain = 1.0f;
        return;
    }
    if (splitTarget != splitCurrent)
    {
        splitCurrent = splitTarget;
        splitL.setFrequency(splitCurrent);
        splitR.setFrequency(splitCurrent);
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float minGain = meterMin.load(std::memory_order_relaxed);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        double lowL, highL, lowR, highR;
        crossoverStep(splitL, 0.5 * (static_cast<double>(inL[i]) + 1e-8) + splitL.offset, lowL, highL);
        crossoverStep(splitR, 0.5 * (static_cast<double>(inR[i]) + 1e-8) + splitR.offset, lowR, highR);
        const float v = static_cast<float>(std::max(std::fabs(highL), std::fabs(highR))) * thresholdFactor * pressureGain;
        const float target = v < 1.0f ? 1.0f : 1.0f / v;
        gain += (target - gain) * (target < gain ? attackCoef : releaseCoef);
        minGain = std::min(minGain, gain);
        if (outputMode == 2)
        {
            // The high band decays toward 0 in double precision: below 1e-30 it is silence.
            outL[i] = std::fabs(highL) < 1e-30 ? 0.0f : static_cast<float>(highL);
            outR[i] = std::fabs(highR) < 1e-30 ? 0.0f : static_cast<float>(highR);
        }
        else
        {
            outL[i] = static_cast<float>(lowL + pressureGain * gain * highL);
            outR[i] = static_cast<float>(lowR + pressureGain * gain * highR);
        }
    }
    meterMin.store(minGain, std::memory_order_relaxed);
}

const void* DeEsser::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key != 5)
    {
        if (outSize)
            *outSize = 0;
        return nullptr;
    }
    const float m = meterMin.load(std::memory_order_relaxed);
    if (m < 2.0f)
    {
        meterValue = m;
        meterMin.store(2.0f, std::memory_order_relaxed);
    }
    if (outSize)
        *outSize = 4;
    return &meterValue;
}
} // namespace Olvex::J5M
