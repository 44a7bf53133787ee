#include "DiffuserDelay.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString divisionList("1/64|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|4/4T|3/4|4/4");

const ParameterRow rows[DiffuserDelay::count] = {
    {"Mix", "Mix", &percentType, nullptr, 0, 0, 0.4f, 0},
    {"Delay", "Time", &divisionList, nullptr, 1, 0, 0.4f, 0},
    {"Fdbk", "Feedback", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"HiDamp", "High Damp", &percentType, nullptr, 3, 0, 0.35f, 0},
    {"Diffusion", "Diffusion", &percentType, nullptr, 4, 0, 0.4f, 0},
};
} // namespace

DiffuserDelay::DiffuserDelay(xvDSP_Parent* parentNode, xvStreamInfo* info) : DiffuserDelayBase(parentNode, info, lineSecondsValue, false)
{
    initParameters(rows, count, count);
}

void DiffuserDelay::parameterChanged(std::int64_t index, float v) noexcept { applyRow(index, v); }

bool DiffuserDelay::setStreamInfo(xvStreamInfo* info)
{
    if (!info)
        return true;
    const std::int64_t countdown = silenceCountdown;
    EffectFrame::setStreamInfo(info);
    silenceCountdown = countdown;
    prepareLine(0);
    reapplyParameters();
    diffusion = diffusionTarget;
    longLength = longTarget;
    shortLength = shortTarget;
    changeCount = seenChange = 0;
    fadingIn = fadingOut = false;
    fadeGain = 0.0f;
    tailLength = static_cast<std::int64_t>(fs * 10.0f);
    return true;
}

void DiffuserDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
        return;
    // The delay works in place on the output channels; separate buffers get the input first.
    for (int c = 0; c < 2; ++c)
        if (in[c] != out[c])
            std::copy_n(in[c] + offset, frames, out[c] + offset);
    if (!line || !streamInfo || streamInfo->outputChannels < 2)
        return;
    render<false>(out, out, frames, offset);
}
} // namespace Olvex::J5M
