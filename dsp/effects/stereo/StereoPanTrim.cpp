#include "StereoPanTrim.h"

#include "dsp/core/GlideSnap.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString signType("+|-");
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypePercent panType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[] = {
    {"LevelL", "Left Level", &levelType, nullptr, 0, 0, 0.5f, 0},   {"PanL", "Left Pan", &panType, nullptr, 1, 0, 0.0f, 0},
    {"PhaseLL", "L>L Phase", &signType, nullptr, 2, 0, 0.0f, 0},    {"PhaseLR", "L>R Phase", &signType, nullptr, 3, 0, 0.0f, 0},
    {"LevelR", "Right Level", &levelType, nullptr, 4, 0, 0.5f, 0},  {"PanR", "Right Pan", &panType, nullptr, 5, 0, 1.0f, 0},
    {"PhaseRL", "R>L Phase", &signType, nullptr, 6, 0, 0.0f, 0},    {"PhaseRR", "R>R Phase", &signType, nullptr, 7, 0, 0.0f, 0},
};
constexpr std::int64_t count = 8;
} // namespace

StereoPanTrim::StereoPanTrim(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void StereoPanTrim::parameterChanged(std::int64_t index, float) noexcept
{
    const auto sign = [](float v) { return v < 0.5f ? 1.0f : -1.0f; };
    if (index >= 0 && index <= 3)
    {
        const float g = 4.0f * value(0) * value(0);
        target[0] = (1.0f - value(1)) * g * sign(value(2));
        target[1] = value(1) * g * sign(value(3));
    }
    else if (index >= 4 && index <= 7)
    {
        const float g = 4.0f * value(4) * value(4);
        target[2] = (1.0f - value(5)) * g * sign(value(6));
        target[3] = value(5) * g * sign(value(7));
    }
    changePending = true;
}

bool StereoPanTrim::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    for (int k = 0; k < 4; ++k)
        current[k] = target[k];
    changePending = false; // the gains stand at their targets
    return true;
}

void StereoPanTrim::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // A block after the tail still renders while gains are ramping, so a change made in silence
    // arrives; bit 1 stays set.
    if (silenceTail(flags, frames) && !changePending)
        return;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (!changePending)
    {
        const float ll = current[0], lr = current[1], rl = current[2], rr = current[3];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float l = inL[i], r = inR[i];
            outL[i] = l * ll + r * rl;
            outR[i] = l * lr + r * rr;
        }
        return;
    }
    changePending = false;
    float step[4];
    for (int k = 0; k < 4; ++k)
    {
        step[k] = glideStepToward(current[k], target[k], smoothingFactor);
        if (step[k] != 0.0f)
            changePending = true;
    }
    // Each frame steps from where the last one left the gains, whatever calls the frames come in.
    for (std::int64_t i = 0; i < frames; ++i)
    {
        for (int k = 0; k < 4; ++k)
            glideFrame(current[k], target[k], smoothingFactor);
        const float l = inL[i], r = inR[i];
        outL[i] = l * current[0] + r * current[2];
        outR[i] = l * current[1] + r * current[3];
    }
}
} // namespace Olvex::J5M
