#include "StereoWidth.h"

#include "dsp/core/TimeConstants.h"

#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat widthType("%.0f", "%", 0.0f, 200.0f);
const xvParameterTypeSquared delayType("%.1f", "ms", 0.0f, 8.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypePan panType;

enum Index : std::int64_t
{
    width,
    low,
    mid,
    high,
    delay,
    levelTrim,
    panTrim,
    count
};

const ParameterRow rows[] = {
    {"Width", "Width", &widthType, nullptr, 0, 0, 0.5f, 0},
    {"Low", "Low", &widthType, nullptr, 1, 0, 0.5f, 0},
    {"Mid", "Mid", &widthType, nullptr, 2, 0, 0.5f, 0},
    {"High", "High", &widthType, nullptr, 3, 0, 0.5f, 0},
    {"Delay", "Delay", &delayType, nullptr, 4, 0, 0.0f, 0},
    {"LevelTrim", "Level Trim", &levelType, nullptr, 5, 0, 0.5f, 0},
    {"PanTrim", "Pan Trim", &panType, nullptr, 6, 0, 0.5f, 0},
};
} // namespace

StereoWidth::StereoWidth(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void StereoWidth::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case width:
        for (std::int64_t k = low; k <= high; ++k)
            setParameter(k, value(k));
        break;
    case low:
    case mid:
    case high: target[index - low] = 4.0f * value(width) * n; break;
    case delay:
        delayTarget = std::floor(framesOfMilliseconds(delayType.normalisedToValue(n), sampleRate));
        // The line holds 10 ms; 8 ms always fits, this only guards a stream without a rate.
        if (delayTarget > static_cast<float>(lineLength - 2))
            delayTarget = static_cast<float>(lineLength > 2 ? lineLength - 2 : 0);
        break;
    case levelTrim:
    case panTrim:
    {
        const float p = value(panTrim);
        const float g = 4.0f * value(levelTrim) * value(levelTrim) * (1.0f - 0.5858f * std::fabs(p - 0.5f));
        target[4] = p * g;
        target[3] = g - p * g;
        break;
    }
    default: break;
    }
    changePending = true;
}

bool StereoWidth::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    write = 0;
    const auto a = static_cast<std::int32_t>(0.01f * sampleRate);
    if (a != lineLength || !line)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(a) + 1);
        lineLength = a;
    }
    std::memset(line.get(), 0, (static_cast<std::size_t>(lineLength) + 1) * sizeof(float));
    s1 = s2 = 0.0f;
    c3600 = onePoleCoefficient(3600.0f * inverseSampleRate);
    c280 = onePoleCoefficient(280.0f * inverseSampleRate);
    reapplyParameters();
    delayCurrent = delayTarget;
    for (int k = 0; k < 5; ++k)
        current[k] = target[k];
    changePending = false; // gains and delay stand at their targets
    return true;
}

void StereoWidth::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (renderPendingPastTail(in, out, frames, flags, offset, changePending) || (silenceTail(flags, frames) && !changePending))
        return;
    if (lineLength < 2)
        return; // no stream information yet
    float step[5] = {};
    bool ramping = false;
    if (changePending)
    {
        changePending = false;
        if (std::fabs(delayCurrent - delayTarget) < 0.01f)
            delayCurrent = delayTarget;
        else
            changePending = true;
        for (int k = 0; k < 5; ++k)
        {
            // Landed as the frames' glides land them.
            step[k] = glideStep(current[k], target[k], smoothingFactor);
            if (step[k] != 0.0f)
                changePending = true;
        }
        ramping = changePending;
    }
    const std::int32_t a = lineLength;
    float* cells = line.get();
    const auto readPosition = [&](std::int32_t& r, float& f) {
        const auto whole = static_cast<std::int32_t>(delayCurrent);
        r = write + whole;
        if (r >= a)
            r -= a;
        f = delayCurrent - static_cast<float>(whole);
    };
    std::int32_t r = 0;
    float f = 0.0f;
    readPosition(r, f);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float delayStep = smoothingFactor * 0.3f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (ramping)
        {
            // Per frame, so the glides follow the frames whatever calls they come in.
            for (int k = 0; k < 5; ++k)
                glideFrame(current[k], target[k], smoothingFactor);
            delayCurrent += (delayTarget - delayCurrent) * delayStep;
            if (std::fabs(delayCurrent - delayTarget) < 0.01f)
                delayCurrent = delayTarget;
            readPosition(r, f);
        }
        const float l = inL[i], rt = inR[i];
        const float m = l + rt;
        const float s = l - rt;
        s1 += (s + 1e-8f - s1) * c3600;
        s2 += (s1 - s2) * c280;
        const float side = current[0] * s2 + current[1] * (s1 - s2) + current[2] * (s - s1);
        cells[write] = m - side;
        if (write <= 0)
        {
            cells[a] = cells[0];
            write = a;
        }
        const float y = cells[r] + (cells[r + 1] - cells[r]) * f;
        if (r <= 0)
            r = a;
        outL[i] = (m + side) * current[3];
        outR[i] = y * current[4];
        --write;
        --r;
    }
}
} // namespace Olvex::J5M
