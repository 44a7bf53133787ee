#include "ModReverb.h"

#include "dsp/core/J5TextFormat.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeOctavesMix octavesMixType;
const xvParameterTypeString granularModeType("Once|Infinite");
const xvParameterTypeSquared speedType("%.2f", "Hz", 0.01f, 10.0f);
const xvParameterTypeFloat grainLengthType("%.2f", "ms", 10.0f, 100.0f);
const xvParameterTypeInt grainPitchType("%+d", "semis", -24, 24);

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
    grainLength,
    grainPitch,
    grainShape,
    grainSkew,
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
    {"OctaveMix", "Base/Granular Mix", &octavesMixType, nullptr, 7, 0, 0.25f, 0},
    {"OctaveMode", "Granular Mode", &granularModeType, nullptr, 8, 0, 0.0f, 0},
    {"OctaveFeedback", "Granular Feedback", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"ModulationSpeed", "Modulation Speed", &speedType, nullptr, 10, 0, 0.0f, 0},
    {"ModulationAmount", "Modulation Amount", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"StereoWidth", "Stereo Width", &percentType, nullptr, 12, 0, 0.5f, 0},
    {"Mix", "Dry/Wet Mix", &percentType, nullptr, 13, 0, 0.15f, 0},
    {"GrainLength", "Grain Length", &grainLengthType, nullptr, 14, 0, 0.1111f, 0},
    {"GrainPitch", "Grain Pitch", &grainPitchType, nullptr, 15, 0, 0.75f, 0},
    {"GrainShape", "Grain Shape", &percentType, nullptr, 16, 0, 0.28f, 0},
    {"GrainSkew", "Grain Skew", &biPercentType, nullptr, 17, 0, 0.5f, 0},
};

/** The rows that drive the plate, in the order of DattorroPlate::Row. */
constexpr DattorroPlateEffect::PlateRows plateRows{
    {preDelay, preLowCut, preHighCut, diffusion, dampingLowCut, dampingHighCut, modulationSpeed, modulationAmount, mix}};

/** 2^(k/12) for k = -24 .. 24. */
struct RatioTable
{
    float ratio[49];
    RatioTable() noexcept
    {
        for (int k = 0; k < 49; ++k)
            ratio[k] = static_cast<float>(std::exp2(static_cast<double>(k - 24) / 12.0));
    }
};
const RatioTable ratios;
} // namespace

void xvParameterTypeOctavesMix::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const int a = static_cast<int>(100.0f * n);
    formatText(out, capacity, "%03d/%03d", {100 - a, a});
}

ModReverb::ModReverb(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : DattorroPlateEffect(parentNode, info, plateRows)
{
    initParameters(rows, count, count);
}

void ModReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    DattorroPlateEffect::parameterChanged(index, n);
    switch (index)
    {
    case grainLength:
        shifterA.setGrainLength(10.0f + 90.0f * n, sampleRate);
        shifterB.setGrainLength(10.0f + 90.0f * n, sampleRate);
        break;
    case grainPitch:
    {
        const float r = ratios.ratio[grainPitchType.normalisedToIndex(n) + 24];
        shifterA.setRatio(r);
        shifterB.setRatio(r);
        break;
    }
    case grainShape:
        shifterA.setShape(n);
        shifterB.setShape(n);
        break;
    case grainSkew:
        shifterA.setSkew(n);
        shifterB.setSkew(n);
        break;
    default: break; // read at the start of each block
    }
}

bool ModReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    plate.prepare(sampleRate);
    shifterA.prepare(sampleRate);
    shifterB.prepare(sampleRate);
    shifterA.clear();
    shifterB.clear();
    reapplyParameters();
    shifterA.restartGrains();
    shifterB.restartGrains();
    plate.snapGlides();
    return true;
}

void ModReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (!beginPlateBlock(flags, frames))
        return;
    const float g = DattorroPlate::decayGain(value(decay));
    const float m = value(octaveMix);
    const float fb = value(octaveFeedback) - 0.5f;
    const float k = 1.0f - value(stereoWidth);
    const auto onInput = [this, m, fb](float x) noexcept { return m * shifterA.process(x, fb) + (1.0f - m) * x; };
    const auto inLoop = [this, m, fb](float x) noexcept { return m * shifterB.process(x, fb) + (1.0f - m) * x; };
    const auto plain = [](float x) noexcept { return x; };
    const int n = static_cast<int>(frames);
    if (value(octaveMode) < 0.5f)
        plate.render(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, n, g, k, 0.25f, onInput, plain);
    else
        plate.render(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, n, g, k, 0.25f, onInput, inLoop);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
