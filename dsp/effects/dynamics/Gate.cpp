#include "Gate.h"

#include "CrossoverStep.h"
#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat threshType("%.1f", "dB", -60.0f, 0.0f);
const xvParameterTypeExp attackType("s", nullptr, 0.00001f, 1.0f);
const xvParameterTypeExp holdReleaseType("s", nullptr, 0.001f, 10.0f);
const xvParameterTypeBiPercent rangeType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp highpassType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeExp lowpassType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeString keyType("Out|In|Listen");

const ParameterRow rows[] = {
    {"Thresh", "Threshold", &threshType, nullptr, 0, 0, 0.5f, 0},
    {"Attack", "Attack", &attackType, nullptr, 1, 0, 0.0f, 0},
    {"Hold", "Hold", &holdReleaseType, nullptr, 2, 0, 0.5f, 0},
    {"Release", "Release", &holdReleaseType, nullptr, 3, 0, 0.25f, 0},
    {"Range", "Range", &rangeType, nullptr, 4, 0, 1.0f, 0},
    {"Highpass", "Highpass", &highpassType, nullptr, 5, 0, 0.0f, 0},
    {"Lowpass", "Lowpass", &lowpassType, nullptr, 6, 0, 1.0f, 0},
    {"KeyFilter", "Key Filter", &keyType, nullptr, 7, 0, 0.0f, 0},
};
} // namespace

Gate::Gate(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    keyHighL.init();
    keyHighR.init();
    initParameters(rows, count, count);
}

void Gate::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case thresh: threshold = gainOfDecibels(threshType.normalisedToValue(n)); break;
    case attack: attackCoef = n < 0.001f ? 1.0f : timeConstantCoefficient(attackType.normalisedToValue(n), fs); break;
    case hold: holdSamples = static_cast<std::int32_t>(holdReleaseType.normalisedToValue(n) * fs); break;
    case release: releaseCoef = timeConstantCoefficient(holdReleaseType.normalisedToValue(n), fs); break;
    case range:
    {
        const float b = 2.0f * n - 1.0f;
        if (b > 0.0f)
        {
            openTarget = 1.0f;
            closedTarget = std::max((1.0f - b) * (1.0f - b), 1e-8f);
        }
        else
        {
            closedTarget = 1.0f;
            openTarget = std::max((b + 1.0f) * (b + 1.0f), 1e-8f);
        }
        break;
    }
    case highpass: keyHighTarget = highpassType.normalisedToValue(n) * 2.0f / fs; break;
    case lowpass: keyLowCoef = n > 0.999f ? 1.0f : onePoleCoefficient(lowpassType.normalisedToValue(n) / fs); break;
    case keyFilter: keyMode = keyType.normalisedToIndex(n); break;
    default: break;
    }
}

bool Gate::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    lowL1 = lowL2 = lowR1 = lowR2 = 0.0f;
    keyHighL.init();
    keyHighR.init();
    gain = 0.0f;
    openRamp.snap(openTarget);
    closedRamp.snap(closedTarget);
    keyHighCurrent = -1.0f;
    gateState.store(0, std::memory_order_relaxed);
    holdCounter = 0;
    return true;
}

float Gate::keyChannel(float x, float& s1, float& s2, HalfBandPair& pair) noexcept
{
    s1 += (x + 1e-8f - s1 - s2) * keyLowCoef;
    s2 += s1 * keyLowCoef;
    double low = 0.0, high = 0.0;
    crossoverStep(pair, 0.5 * static_cast<double>(s2) + pair.offset, low, high);
    // The high band of the conditioning offset decays toward 0 in double precision; below
    // single precision's normal range it is silence.
    return std::fabs(high) < 1e-30 ? 0.0f : static_cast<float>(high);
}

void Gate::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    holdCounter = std::min(holdCounter, holdSamples);
    if (silenceTail(flags, frames))
    {
        openRamp.snap(openTarget);
        closedRamp.snap(closedTarget);
        const float closed = closedRamp.current;
        if (holdCounter >= frames)
            holdCounter -= static_cast<std::int32_t>(frames);
        else
        {
            // The glide toward the closed gain steps frame by frame until it lands, as calls of
            // one frame step it (a power of the factor for the whole call rounded otherwise).
            const std::int64_t k = frames - holdCounter;
            holdCounter = 0;
            for (std::int64_t j = 0; j < k && gain != closed; ++j)
            {
                const float coef = gain >= closed ? releaseCoef : attackCoef;
                gain = closed + (gain - closed) * (1.0f - coef);
                if (gain - closed < 1e-8f)
                    gain = closed;
            }
        }
        return;
    }
    if (keyHighTarget != keyHighCurrent)
    {
        keyHighCurrent = keyHighTarget;
        keyHighL.setFrequency(keyHighCurrent);
        keyHighR.setFrequency(keyHighCurrent);
    }
    openRamp.begin(openTarget, smoothingFactor);
    closedRamp.begin(closedTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    bool triggered = false;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];
        float keyL = 0.0f, keyR = 0.0f, level;
        if (keyMode == 0)
            level = std::max(std::fabs(l), std::fabs(r));
        else
        {
            keyL = keyChannel(l, lowL1, lowL2, keyHighL);
            keyR = keyChannel(r, lowR1, lowR2, keyHighR);
            level = std::max(std::fabs(keyL), std::fabs(keyR));
        }
        if (level > threshold)
        {
            holdCounter = holdSamples;
            gain += (openRamp.current - gain) * attackCoef;
            triggered = true;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
            gain += (openRamp.current - gain) * attackCoef;
        }
        else
            gain += (closedRamp.current - gain) * releaseCoef;
        openRamp.advance();
        closedRamp.advance();
        if (keyMode == 2)
        {
            outL[i] = keyL;
            outR[i] = keyR;
        }
        else
        {
            outL[i] = l * gain;
            outR[i] = r * gain;
        }
    }
    gateState.store(triggered ? 2 : (holdSamples != 0 ? 1 : 0), std::memory_order_relaxed);
    if (keyMode == 0)
        lowL1 = lowL2 = lowR1 = lowR2 = 0.0f;
}

const void* Gate::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key != 9)
    {
        if (outSize)
            *outSize = 0;
        return nullptr;
    }
    stateValue = gateState.load(std::memory_order_relaxed);
    if (outSize)
        *outSize = 4;
    return &stateValue;
}
} // namespace Olvex::J5M
