#include "DattorroReverb.h"

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString octaveModeType("Once|Infinite");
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
    octaveMix,
    octaveMode,
    octaveFeedback,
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
    {"OctaveMix", "Octaves", &percentType, nullptr, 7, 0, 0.25f, 0},
    {"OctaveMode", "Octaves Mode", &octaveModeType, nullptr, 8, 0, 0.0f, 0},
    {"OctaveFeedback", "Octaves Feedback", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"ModulationSpeed", "Modulation Speed", &speedType, nullptr, 10, 0, 0.0f, 0},
    {"ModulationAmount", "Modulation Amount", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"StereoWidth", "Stereo Width", &percentType, nullptr, 12, 0, 0.5f, 0},
    {"Mix", "Dry/Wet Mix", &percentType, nullptr, 13, 0, 0.15f, 0},
};

/** The rows that drive the plate, in the order of DattorroPlate::Row. */
constexpr DattorroPlateEffect::PlateRows plateRows{
    {preDelay, preLowCut, preHighCut, diffusion, dampingLowCut, dampingHighCut, modulationSpeed, modulationAmount, mix}};
} // namespace

DattorroReverb::DattorroReverb(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : DattorroPlateEffect(parentNode, info, plateRows)
{
    initParameters(rows, count, count);
}

bool DattorroReverb::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("gain"))
        return false;
    wetGain = 0.25f;
    return true;
}

bool DattorroReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    plate.prepare(sampleRate);
    shifter.prepare(sampleRate);
    shifter.clear();
    reapplyParameters();
    plate.snapGlides();
    return true;
}

void DattorroReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (!beginPlateBlock(flags, frames))
        return;
    const float g = DattorroPlate::decayGain(value(decay));
    const float m = 0.75f * value(octaveMix);
    const float fb = value(octaveFeedback) - 0.5f;
    const float k = 1.0f - 2.0f * value(stereoWidth);
    const auto octave = [this, m, fb](float x) noexcept { return m * shifter.shift(x, fb) + (1.0f - m) * x; };
    const auto plain = [](float x) noexcept { return x; };
    const int n = static_cast<int>(frames);
    if (value(octaveMode) < 0.5f)
        plate.render(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, n, g, k, wetGain, octave, plain);
    else
        plate.render(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, n, g, k, wetGain, plain, octave);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
