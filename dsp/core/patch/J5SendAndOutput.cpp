#include "dsp/core/patch/J5SendAndOutput.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/J5TextFormat.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Olvex::J5M
{
namespace
{
std::string outputList(const char* first)
{
    std::string items = first;
    for (int i = 1; i <= 32; ++i)
        items += "|Out " + std::to_string(i);
    return items;
}

/** Which of left (0), main (1) or right (2) drives each channel. */
constexpr std::size_t channelGain[8] = {0, 2, 0, 2, 1, 1, 0, 2};
constexpr float snapDistance = 0.0001f;
} // namespace

float xvParameterTypeLin_dB::textToNormalised(const char* text, float current) const noexcept
{
    float dB = normalisedToValue(current);
    scanFloat(text, dB);
    if (!(dB >= min))
        return 0.0f;
    dB = std::min(dB, max);
    return gainOfDecibelsByProduct(dB - max);
}

float xvParameterTypeLin_dB::normalisedToValue(float normalised) const noexcept
{
    if (!(normalised >= 1e-20f))
        return -200.0f;
    return decibelsOfGain(normalised) + max;
}

xvParameterTypeString& J5SendAndOutput::outputTypeNone() noexcept
{
    static xvParameterTypeString type(outputList("None").c_str());
    return type;
}

xvParameterTypeString& J5SendAndOutput::outputTypePatch() noexcept
{
    static xvParameterTypeString type(outputList("Patch").c_str());
    return type;
}

xvParameterTypeLin_dB& J5SendAndOutput::linearDecibelType() noexcept
{
    static xvParameterTypeLin_dB type;
    return type;
}

J5SendAndOutput::J5SendAndOutput()
{
    updateGains();
}

void J5SendAndOutput::attach(J5StreamManager* manager, std::uint8_t* activity, float ramp) noexcept
{
    streamManager = manager;
    activityFlag = activity;
    rampFactor = std::isfinite(ramp) ? std::clamp(ramp, 0.0f, 1.0f) : 1.0f;
    mainRouteDirect = manager && manager->isCaptureMain() ? 0 : 1;
    updateGains();
    currentGains = targetGains;
}

void J5SendAndOutput::setParameter(int which, float value) noexcept
{
    if (!std::isfinite(value))
        return;
    const std::uint8_t on = value >= 0.5f ? 1 : 0;
    if (which >= 3 && which <= 14)
    {
        const int send = (which - 3) / 3;
        switch ((which - 3) % 3)
        {
            case 0: sendOn[static_cast<std::size_t>(send)] = on; break;
            case 1: sendPreFader[static_cast<std::size_t>(send)] = on; break;
            default: sendLevel[static_cast<std::size_t>(send)] = value; break;
        }
        recomputeSend(send);
        return;
    }
    switch (which)
    {
        case 0: volume = value; updateGains(); break;
        case 1: pan = std::clamp(value, 0.0f, 1.0f); updateGains(); break;
        case 2:
            if (outputIndex == -1)
                break;
            outputIndex = std::clamp(outputTypePatch().normalisedToIndex(value), 0, 32);
            updateGains();
            currentGains[left] = targetGains[left];
            currentGains[main] = targetGains[main];
            currentGains[right] = targetGains[right];
            break;
        case 15:
            sendsEnabled = on;
            for (int s = 0; s < sendCount; ++s)
                recomputeSend(s);
            break;
        case 16: outputEnabled = on; updateGains(); break;
        case 17: masterGain = value; updateGains(); break;
        case 18: auxGain = value; updateGains(); break;
        default: break;
    }
}

float J5SendAndOutput::sendGainFor(int send) const noexcept
{
    const auto s = static_cast<std::size_t>(send);
    if (!sendOn[s] || !sendsEnabled)
        return 0.0f;
    float gain = sendLevel[s];
    if (!sendPreFader[s])
        gain *= activityFlag ? volume * masterGain : volume;
    return gain;
}

void J5SendAndOutput::updateGains() noexcept
{
    if (!outputEnabled)
    {
        targetGains[left] = targetGains[main] = targetGains[right] = 0.0f;
        return;
    }
    const float v = volume;
    float e;
    if (activityFlag)
        e = outputIndex == 0 ? v : outputIndex == 1 ? masterGain * v : masterGain * auxGain * v;
    else
        e = outputIndex == 0 || (outputIndex == 1 && mainRouteDirect == 0) ? v : masterGain * auxGain * v;
    const float p = pan;
    const float f = (p - p * p) * 0.8284f;
    targetGains[left] = (1.0f - p + f) * 1.4142137f * e;
    targetGains[right] = 1.4142137f * e * (p + f);
    targetGains[main] = e;
    for (int s = 0; s < sendCount; ++s)
        if (!sendPreFader[static_cast<std::size_t>(s)])
            recomputeSend(s);
}

void J5SendAndOutput::updatePeak(const float* samples, int frames, float& peak) noexcept
{
    if (!samples || frames < 3)
        return;
    for (int i = 2; i < frames; i *= 2)
        peak = std::max(peak, std::fabs(samples[i]));
}

float J5SendAndOutput::mix(float* const* input, float* const* bus, int channels, int frames, int offset, float current,
                           float target) const noexcept
{
    if (current == target)
    {
        for (int c = 0; c < channels; ++c)
            if (input[c] && bus[c])
                for (int i = offset; i < offset + frames; ++i)
                    bus[c][i] += input[c][i] * target;
        return target;
    }
    const float step = (target - current) * rampFactor;
    for (int c = 0; c < channels; ++c)
    {
        if (!input[c] || !bus[c])
            continue;
        float g = current;
        for (int i = offset; i < offset + frames; ++i)
        {
            bus[c][i] += input[c][i] * g;
            g += step;
        }
    }
    const float reached = current + step * static_cast<float>(frames);
    return std::fabs(reached - target) < snapDistance ? target : reached;
}

void J5SendAndOutput::process(float* const* input, int frames, int offset, int channels, float* const* destination) noexcept
{
    channels = std::clamp(channels, 0, 8);
    if (channels == 0 || !input || frames <= 0)
    {
        if (channels == 0)
            currentGains = targetGains;
        return;
    }
    for (int s = 0; s < sendCount; ++s)
    {
        float& current = currentGains[firstSend + static_cast<std::size_t>(s)];
        const float target = targetGains[firstSend + static_cast<std::size_t>(s)];
        if (target == 0.0f && current == 0.0f)
            continue;
        float* const* bus = streamManager ? streamManager->sendBus(s, channels) : nullptr;
        if (bus)
            current = mix(input, bus, channels, frames, offset, current, target);
    }

    float* const* out = nullptr;
    if (outputIndex == 0)
    {
        if (!activityFlag)
            return;
        out = destination ? destination : streamManager ? streamManager->mainBus(0) : nullptr;
    }
    else if (streamManager)
        out = streamManager->outputRoute(outputIndex - 1, channels);
    if (!out)
        return;
    if (activityFlag)
        *activityFlag = 1;

    const bool ramping = targetGains[left] != currentGains[left] || targetGains[main] != currentGains[main] ||
                         targetGains[right] != currentGains[right];
    if (ramping)
    {
        float steps[3];
        for (std::size_t g = 0; g < 3; ++g)
            steps[g] = (targetGains[g] - currentGains[g]) * rampFactor;
        for (int c = 0; c < channels; ++c)
        {
            if (!input[c] || !out[c])
                continue;
            const std::size_t which = channelGain[c];
            float g = currentGains[which];
            for (int i = offset; i < offset + frames; ++i)
            {
                out[c][i] += input[c][i] * g;
                g += steps[which];
            }
        }
        for (std::size_t g = 0; g < 3; ++g)
        {
            currentGains[g] += steps[g] * static_cast<float>(frames);
            if (std::fabs(currentGains[g] - targetGains[g]) < snapDistance)
                currentGains[g] = targetGains[g];
        }
        return;
    }
    if (currentGains[left] + currentGains[right] == 0.0f)
        return;
    for (int c = 0; c < channels; ++c)
    {
        if (!input[c] || !out[c])
            continue;
        const float g = currentGains[channelGain[c]];
        for (int i = offset; i < offset + frames; ++i)
            out[c][i] += input[c][i] * g;
    }
}
} // namespace Olvex::J5M
