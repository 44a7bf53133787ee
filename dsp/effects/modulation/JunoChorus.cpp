#include "JunoChorus.h"

#include "dsp/core/J5Random.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    mode1,
    mode2,
    noiseRow,
    dryWet,
    count
};

const ParameterRow rows[] = {
    {"Mode1Param", "Chorus I", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Mode2Param", "Chorus II", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"NoiseOnOffParam", "Chorus Noise", &onOffType, nullptr, 2, 0, 0.0f, 0},
    {"DryWetMixParam", "Chorus Dry/Wet Mix", &percentType, nullptr, 3, 0, 0.5f, 0},
};
} // namespace

JunoChorus::JunoChorus(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void JunoChorus::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case mode1:
    case mode2:
    {
        const int mode = (getParameter(mode2) > 0.5f ? 2 : 0) + (getParameter(mode1) > 0.5f ? 1 : 0);
        core.setMode(mode);
        noiseLevel = mode != 0 && getParameter(noiseRow) > 0.5f ? noiseOnLevel : 0.0f;
        break;
    }
    case noiseRow: noiseLevel = n > 0.5f && core.getMode() != 0 ? noiseOnLevel : 0.0f; break;
    case dryWet: core.setMix(n); break;
    default: break;
    }
}

bool JunoChorus::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const bool haveRate = streamInfo && sampleRate > 0.0f;
    core.prepare(haveRate ? sampleRate : 44100.0f, haveRate ? inverseSampleRate : 1.0f / 44100.0f);
    const std::int64_t block = streamInfo && streamInfo->blockSize > 0 ? streamInfo->blockSize : 512;
    noise.assign(static_cast<std::size_t>(std::max(block, chunkLimit())), 0.0f);
    reapplyParameters();
    return true;
}

void JunoChorus::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
        return;
    frames = std::min(frames, static_cast<std::int64_t>(noise.size()));
    if (noiseLevel != 0.0f)
        fillRandom(noise.data(), frames);
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    const bool inputSilent = (*flags & xvProcessFlags::inputSilent) != 0;
    if (inputSilent && noiseLevel != 0.0f)
    {
        core.renderNoiseOnly(left, right, frames, noise.data(), noiseLevel);
        return;
    }
    if (inputSilent || core.getMode() == 0)
    {
        // The core reads the left output as its input. Separate buffers get the input first, so
        // they give what processing in place gives (the output is otherwise never written).
        if (left != inL)
            std::copy_n(inL, frames, left);
        if (right != inR)
            std::copy_n(inR, frames, right);
    }
    if (inputSilent)
    {
        core.writeSilence(frames);
        restartTailIfSounding(xvProcessFlags::inputSilent, out, frames, offset);
        return;
    }
    if (core.getMode() != 0)
        for (std::int64_t i = 0; i < frames; ++i)
            left[i] = 0.5f * (inL[i] + inR[i]);
    if (noiseLevel != 0.0f)
        core.renderWithNoise(left, left, right, frames, noise.data(), noiseLevel);
    else
        core.render(left, left, right, frames);
}
} // namespace Olvex::J5M
