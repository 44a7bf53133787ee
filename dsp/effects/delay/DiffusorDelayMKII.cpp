#include "DiffusorDelayMKII.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString divisionList("1/64|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|4/4T|3/4|4/4");
const xvParameterTypeSquared freeTimeType("%.0f", "ms", 1.0f, 1000.0f);
const xvParameterTypeOnOff onOffType;

const ParameterRow rows[DiffusorDelayMKII::count] = {
    {"Mix", "Mix", &percentType, nullptr, 0, 0, 0.4f, 0},
    {"Delay", "Delay", &divisionList, nullptr, 1, 0, 0.4f, 0},
    {"Fdbk", "Feedback", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"HiDamp", "High Damp", &percentType, nullptr, 3, 0, 0.35f, 0},
    {"Diffusion", "Diffusion", &percentType, nullptr, 4, 0, 0.4f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 5, 0, 1.0f, 0},
    {"LoCut", "Low Cut", &lowFreqType, nullptr, 6, 0, 0.0f, 0},
    {"Pan", "Pan", &biPercentType, nullptr, 7, 0, 0.5f, 0},
    {"Width", "Width", &percentType, nullptr, 8, 0, 1.0f, 0},
};
const ParameterRow freeTimeRow{"Delay", "Delay", &freeTimeType, nullptr, 1, 0, 0.4f, 0};
} // namespace

DiffusorDelayMKII::DiffusorDelayMKII(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : DiffuserDelayBase(parentNode, info, lineSecondsValue, true)
{
    initParameters(rows, count, count);
}

const xvParameterInfo* DiffusorDelayMKII::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == delay)
        return synced ? &rows[delay] : &freeTimeRow;
    return xvDSP::getParameterInfo(index);
}

void DiffusorDelayMKII::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case sync:
        synced = v >= 0.5f;
        setParameter(delay, value(delay));
        notifyRowChanged(delay);
        break;
    case loCut: lowCoef = onePoleCoefficient(lowFreqType.normalisedToValue(v) * invFs); break;
    case pan:
        if (v > 0.5f)
        {
            panRightTarget = 1.0f;
            panLeftTarget = 1.0f - (v - 0.5f) * 2.0f;
        }
        else
        {
            panLeftTarget = 1.0f;
            panRightTarget = 2.0f * v;
        }
        break;
    case widthRow: width = v; break;
    default: applyRow(index, v); break;
    }
}

bool DiffusorDelayMKII::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    prepareLine(100);
    reapplyParameters();
    write = 0;
    dampState = 0.0f;
    diffusion = diffusionTarget;
    longLength = longTarget;
    shortLength = shortTarget;
    changeCount = seenChange = 0;
    fadingIn = fadingOut = false;
    fadeGain = 0.0f;
    lowA = lowB = 0.0f;
    panLeft = panLeftTarget;
    panRight = panRightTarget;
    tailLength = static_cast<std::int64_t>(fs * 10.0f);
    return true;
}

void DiffusorDelayMKII::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames) || !line)
        return;
    if (!streamInfo || streamInfo->outputChannels < 2)
    {
        // Not rendered: the block passes unchanged.
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy_n(in[c] + offset, frames, out[c] + offset);
        return;
    }
    render<true>(in, out, frames, offset);
}
} // namespace Olvex::J5M
