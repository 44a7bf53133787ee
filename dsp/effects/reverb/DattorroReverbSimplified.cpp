#include "DattorroReverbSimplified.h"

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeSquared speedType("%.2f", "Hz", 0.01f, 10.0f);

enum Index : std::int64_t
{
    preDelay,
    preLowCut,
    preHighCut,
    diffusion,
    decay,
    dampingLowCut,
    dampingHighCut,
    modulationSpeed,
    modulationAmount,
    stereoWidth,
    mix,
    count
};

const ParameterRow rows[] = {
    {"PreDelay", "Pre-Delay", &preDelayType, nullptr, 0, 0, 0.25f, 0},
    {"PreLowCut", "Pre-Low Cut", &lowFreqType, nullptr, 1, 0, 0.5f, 0},
    {"PreHighCut", "Pre-High Cut", &highFreqType, nullptr, 2, 0, 0.5f, 0},
    {"Diffusion", "Diffusion", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Decay", "Decay", &percentType, nullptr, 4, 0, 0.75f, 0},
    {"DampingLowCut", "Damping (Low)", &lowFreqType, nullptr, 5, 0, 0.5f, 0},
    {"DampingHighCut", "Damping (High)", &highFreqType, nullptr, 6, 0, 0.5f, 0},
    {"ModulationSpeed", "Modulation Speed", &speedType, nullptr, 7, 0, 0.0f, 0},
    {"ModulationAmount", "Modulation Amount", &percentType, nullptr, 8, 0, 0.0f, 0},
    {"StereoWidth", "Stereo Width", &percentType, nullptr, 9, 0, 0.5f, 0},
    {"Mix", "Dry/Wet Mix", &percentType, nullptr, 10, 0, 0.15f, 0},
};

/** The rows that drive the plate, in the order of DattorroPlate::Row. */
constexpr DattorroPlateEffect::PlateRows plateRows{
    {preDelay, preLowCut, preHighCut, diffusion, dampingLowCut, dampingHighCut, modulationSpeed, modulationAmount, mix}};
} // namespace

DattorroReverbSimplified::DattorroReverbSimplified(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : DattorroPlateEffect(parentNode, info, plateRows)
{
    initParameters(rows, count, count);
}

bool DattorroReverbSimplified::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    plate.prepare(sampleRate);
    reapplyParameters();
    plate.snapGlides();
    return true;
}

void DattorroReverbSimplified::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (!beginPlateBlock(flags, frames))
        return;
    const float g = DattorroPlate::decayGain(value(decay));
    const float k = 1.0f - 2.0f * value(stereoWidth);
    const auto plain = [](float x) noexcept { return x; };
    plate.render(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, static_cast<int>(frames), g, k, 0.25f, plain, plain);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
