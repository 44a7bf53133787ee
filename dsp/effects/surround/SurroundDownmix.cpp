#include "SurroundDownmix.h"

#include "dsp/core/GlideSnap.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeFloat widthType("%.0f", "%", 0.0f, 200.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);

enum Index : std::int64_t
{
    levelL,
    levelR,
    widthLR,
    levelLs,
    levelRs,
    widthLsRs,
    downmixLsRs,
    levelC,
    downmixC,
    levelLFE,
    downmixLFE,
    output,
    count
};

const ParameterRow rows[] = {
    {"LevelL", "Front Left Level", &levelType, nullptr, 0, 0, 1.0f, 0},
    {"LevelR", "Front Right Level", &levelType, nullptr, 1, 0, 1.0f, 0},
    {"WidthLR", "Front Width", &widthType, nullptr, 2, 0, 0.5f, 0},
    {"LevelLs", "Rear Left Level", &levelType, nullptr, 3, 0, 1.0f, 0},
    {"LevelRs", "Rear Right Level", &levelType, nullptr, 4, 0, 1.0f, 0},
    {"WidthLsRs", "Rear Width", &widthType, nullptr, 5, 0, 0.5f, 0},
    {"DownmixLsRs", "Rear Downmix", &onOffType, "Mix Ls,Rs into L,R", 6, 0, 1.0f, 0},
    {"LevelC", "Center Level", &levelType, nullptr, 7, 0, 0.708f, 0},
    {"DownmixC", "Center Downmix ", &onOffType, "Mix C into L,R", 8, 0, 1.0f, 0},
    {"LevelLFE", "LFE Level", &levelType, nullptr, 9, 0, 0.316f, 0},
    {"DownmixLFE", "LFE Downmix", &onOffType, "Mix LFE into L,R", 10, 0, 1.0f, 0},
    {"Output", "Output", &outputType, nullptr, 11, 0, 0.5f, 0},
};

/** The gain a row drives, or -1. */
int gainOf(std::int64_t index) noexcept
{
    switch (index)
    {
    case levelL: return 0;
    case levelR: return 1;
    case widthLR: return 2;
    case levelLs: return 3;
    case levelRs: return 4;
    case widthLsRs: return 5;
    case levelC: return 6;
    case levelLFE: return 7;
    default: return -1;
    }
}
} // namespace

SurroundDownmix::SurroundDownmix(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void SurroundDownmix::updateLevel(std::int64_t index) noexcept
{
    const float n = value(index);
    target[gainOf(index)] = outputGain * n * n;
}

void SurroundDownmix::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case widthLR:
    case widthLsRs: target[gainOf(index)] = 0.5f - n; break;
    case downmixLsRs: foldRear = n >= 0.5f; break;
    case downmixC: foldCentre = n >= 0.5f; break;
    case downmixLFE: foldLfe = n >= 0.5f; break;
    case output:
        outputGain = std::exp((n - 0.5f) * 4.605f);
        for (std::int64_t k : {levelL, levelR, levelLs, levelRs, levelC, levelLFE})
            updateLevel(k);
        break;
    default:
        if (gainOf(index) >= 0)
            updateLevel(index);
        break;
    }
    changed = true;
}

bool SurroundDownmix::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    for (int k = 0; k < 8; ++k)
        current[k] = target[k];
    changed = false; // every gain stands at its target
    return true;
}

void SurroundDownmix::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames) && !changed)
        return;
    for (int c = 0; c < 6; ++c)
        if (!in[c] || !out[c])
            return;
    float step[8] = {};
    if (changed)
    {
        changed = false;
        for (int k = 0; k < 8; ++k)
        {
            step[k] = glideStepToward(current[k], target[k], smoothingFactor);
            if (step[k] != 0.0f)
                changed = true;
        }
    }
    const bool gliding = changed;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        // Per frame, so the gains follow the frames whatever calls they come in.
        if (gliding)
            for (int k = 0; k < 8; ++k)
                glideFrame(current[k], target[k], smoothingFactor);
        const float l = in[0][i], r = in[1][i], ls = in[2][i], rs = in[3][i], c = in[4][i], lfe = in[5][i];
        const float gL = current[0], gR = current[1], wF = current[2], gLs = current[3], gRs = current[4], wR = current[5],
                    gC = current[6], gLfe = current[7];
        const float fold = (foldCentre ? c * gC : 0.0f) + (foldLfe ? lfe * gLfe : 0.0f);
        const float d = (r - l) * wF;
        float outL = (l + d) * gL + fold;
        float outR = (r - d) * gR + fold;
        const float e = (rs - ls) * wR;
        const float lsOut = (ls + e) * gLs;
        const float rsOut = (rs - e) * gRs;
        if (foldRear)
        {
            outL += lsOut;
            outR += rsOut;
            out[2][i] = 0.0f;
            out[3][i] = 0.0f;
        }
        else
        {
            out[2][i] = lsOut;
            out[3][i] = rsOut;
        }
        out[0][i] = outL;
        out[1][i] = outR;
        out[4][i] = foldCentre ? 0.0f : c * gC;
        out[5][i] = foldLfe ? 0.0f : lfe * gLfe;
    }
    if (foldLfe)
        *flags &= ~xvProcessFlags::channel6;
    if (foldCentre)
        *flags &= ~xvProcessFlags::channel5;
    if (foldRear)
        *flags &= ~xvProcessFlags::channels3And4;
}
} // namespace Olvex::J5M
