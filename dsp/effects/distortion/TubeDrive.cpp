#include "TubeDrive.h"

#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat headroomType("%+.1f", "dB", -30.0f, 0.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);

const ParameterRow rows[] = {
    {"Drive", "Drive", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"Headroom", "Headroom", &headroomType, nullptr, 1, 0, 0.5f, 0},
    {"Saturation", "Saturation", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 3, 0, 0.5f, 0},
};
} // namespace

TubeDrive::TubeDrive(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 4, 4); }

float TubeDrive::clampByBits(float a) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t>(a);
    if (bits & 0x40000000u)
        return std::bit_cast<float>(bits & 0xC0000000u);
    return a;
}

float TubeDrive::saturate(float a) noexcept
{
    a = clampByBits(a);
    return a + a * a * a * (0.002914f * a * a - 0.1025f);
}

void TubeDrive::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float n = std::clamp(normalised, 0.0f, 1.0f);
    if (n != value(index))
        xvDSP::setParameter(index, n);
    parameterChanged(index, n);
}

void TubeDrive::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case drive:
    {
        const float q = (n * n + 0.5f) * n + 0.072f;
        const float f = q < 0.1f ? 0.15f / q : 0.5f - std::log10(q);
        gainTarget = std::exp((value(output) - 0.5f) * 4.6f) * headroomGain * f;
        driveTarget = ((q - 0.072f) * 2.0f * value(headroom) + 0.072f) * headroomFactor;
        break;
    }
    case headroom:
        headroomFactor = 24.0f * std::exp(2.0f - 4.0f * n);
        headroomGain = 6.66667f / headroomFactor;
        setParameter(drive, value(drive));
        break;
    case saturation:
    {
        const float c = onePoleCoefficient(std::exp(9.9f - 4.38f * n) * inverseSampleRate);
        emphasisTarget = c;
        deEmphasisTarget = c * (0.25f + 0.1599f * c + 0.4452f * c * c - 0.862f * c * c * c + c * c * c * c);
        break;
    }
    case output:
        setParameter(drive, value(drive));
        break;
    default:
        break;
    }
}

void TubeDrive::snapRunning() noexcept
{
    driveGain = driveTarget;
    outputGain = gainTarget;
    emphasis = emphasisTarget;
    deEmphasis = deEmphasisTarget;
}

bool TubeDrive::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    for (int c = 0; c < 2; ++c)
    {
        lp[c] = z[c] = 0.0f;
        dc[c] = restingDc;
    }
    cDC = 250.0f * inverseSampleRate;
    for (std::int64_t i = 0; i < 4; ++i)
        setParameter(i, value(i));
    snapRunning();
    return true;
}

void TubeDrive::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        dc[0] = dc[1] = restingDc;
        snapRunning();
        return;
    }
    // Each glide takes its step per frame from where it stands, so its course follows the frames
    // since a setting moved, whatever calls they come in.
    const auto increment = [this](float target, float& running) {
        return glideStepToward(running, target, smoothingFactor);
    };
    // Drive and output gain move in opposite directions when Headroom moves (one is the other's
    // compensation), so they glide by equal ratios per frame: their product, the small-signal
    // gain, then moves between its two settled values. Gliding both by equal steps took it far
    // above both in between (Headroom 0 to 100 % burst a 0.3 tone to 3).
    const auto ratio = [this](float target, float& running) {
        if (running == target)
            return 1.0f;
        if (!(running > 0.0f) || !(target > 0.0f) || std::fabs((target - running) * smoothingFactor) < 1e-6f)
        {
            running = target;
            return 1.0f;
        }
        return std::exp(std::log(target / running) * smoothingFactor);
    };

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float rD = ratio(driveTarget, driveGain);
        const float rG = ratio(gainTarget, outputGain);
        const float iE = increment(emphasisTarget, emphasis);
        const float iT = increment(deEmphasisTarget, deEmphasis);
        const float input[2] = {inL[i], inR[i]};
        float result[2];
        for (int c = 0; c < 2; ++c)
        {
            const float x = input[c] + 1e-8f; // denormal guard
            lp[c] += (x - lp[c]) * emphasis;
            const float a = ((x - lp[c]) * 3.0f + x) * driveGain - 0.22f;
            const float s = saturate(a);
            dc[c] += (s - dc[c]) * cDC;
            const float y = (s - dc[c]) * outputGain;
            z[c] += (y - z[c]) * deEmphasis;
            result[c] = y - (y - z[c]) * 0.75f;
        }
        outL[i] = result[0];
        outR[i] = result[1];
        driveGain *= rD;
        outputGain *= rG;
        emphasis += iE;
        deEmphasis += iT;
    }
}
} // namespace Olvex::J5M
