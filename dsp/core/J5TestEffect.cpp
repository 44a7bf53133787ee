#include "J5TestEffect.h"

#include "Decibels.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterInterpolated<xvParameterTypeExp> cutoffRange("Hz", nullptr, 20.0f, 20000.0f);

const xvParameterInfo parameterTable[J5TestEffect::count] = {
    {"Gain", "Gain", &boostGainTableType, "Output level", J5TestEffect::gain, 0, 0.501187f /* 0 dB */, 0},
    {"Cutoff", "Cutoff", &cutoffRange, "Low-pass cutoff frequency", J5TestEffect::cutoff, 0, 0.7f, 0},
    {"Filter", "Filter", &outInType, "Low-pass in or out", J5TestEffect::filter, 0, 1.0f, 3},
};

/** States below this are set to 0, so the low-pass never decays into denormals. */
constexpr float stateFloor = 1e-15f;
} // namespace

const xvParameterType& J5TestEffect::cutoffType() noexcept { return cutoffRange; }

J5TestEffect::J5TestEffect(xvDSP_Parent* parentNode, xvStreamInfo* info) : J5Effect(parentNode, info)
{
    initParameters(parameterTable, primaryCount, count);
    for (int i = 0; i < count; ++i)
        setParameter(i, getParameter(i));
    currentGain = targetGain;
}

bool J5TestEffect::setStreamInfo(xvStreamInfo* info)
{
    J5Effect::setStreamInfo(info);
    updateCoefficients();
    clearState();
    return true;
}

void J5TestEffect::setParameter(std::int64_t index, float normalised) noexcept
{
    J5Effect::setParameter(index, normalised);
    switch (index)
    {
    case gain:
        targetGain = gainOfDecibelsByProduct(boostGainTableType.normalisedToValue(getParameter(gain)));
        break;
    case cutoff: updateCoefficients(); break;
    case filter: filterOn = outInType.normalisedToIndex(getParameter(filter)) == 1; break;
    default: break;
    }
}

void J5TestEffect::updateCoefficients() noexcept
{
    // Above 0.45 x fs the polynomial stops approximating the exponential; the low-pass is open there.
    const float f = std::min(cutoffRange.normalisedToValue(getParameter(cutoff)) * inverseSampleRate, 0.45f);
    coefficient = inverseSampleRate > 0.0f ? onePoleCoefficient(f) : 1.0f;
}

void J5TestEffect::clearState() noexcept
{
    std::fill(std::begin(lowPass), std::end(lowPass), 0.0f);
    currentGain = targetGain;
}

void J5TestEffect::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!in || !out || frames <= 0)
        return;
    if (silenceTail(flags, frames))
    {
        clearState();
        return;
    }
    const int inputs = std::clamp(streamInfo ? streamInfo->inputChannels : 2, 1, maxChannels);
    const int outputs = std::clamp(streamInfo ? streamInfo->outputChannels : 2, 1, maxChannels);
    const float factor = smoothingFactor;
    float endGain = currentGain;
    for (int c = 0; c < outputs; ++c)
    {
        const float* x = in[std::min(c, inputs - 1)] + offset;
        float* y = out[c] + offset;
        float g = currentGain;
        float state = lowPass[c];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            g += (targetGain - g) * factor;
            const float v = x[i] * g;
            if (filterOn)
            {
                state += (v - state) * coefficient;
                y[i] = state;
            }
            else
                y[i] = v;
        }
        lowPass[c] = std::fabs(state) < stateFloor ? 0.0f : state;
        endGain = g;
    }
    currentGain = endGain;
}
} // namespace Olvex::J5M
