#include "TuningReference.h"

#include "dsp/core/xvParameterTypeStepped.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeInt referenceType("%d", "Hz", 400, 480);
const xvParameterTypeNote noteType("%s%d", 0, 127);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeOnOff onOffType;

enum Index : std::int64_t
{
    reference,
    note,
    levelIndex,
    on,
    count
};

const ParameterRow rows[] = {
    {"Reference", "Reference", &referenceType, nullptr, 0, 0, 0.5f, 0},
    {"Note", "Note", &noteType, nullptr, 1, 0, 0.5433f, 0},
    {"Level", "Level", &levelType, nullptr, 2, 0, 0.5f, 0},
    {"On", "Tone", &onOffType, nullptr, 3, 0, 0.0f, 0},
};
} // namespace

TuningReference::TuningReference(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void TuningReference::parameterChanged(std::int64_t index, float) noexcept
{
    if (index == reference || index == note)
    {
        const auto hz = static_cast<float>(referenceType.normalisedToIndex(value(reference)));
        const auto number = static_cast<float>(noteType.normalisedToIndex(value(note)));
        increment = 2.0f * inverseSampleRate * hz * std::exp((number - 69.0f) * semitoneLogFactor);
        // A tone past Nyquist (high notes at low rates) is held at it, so one wrap per frame keeps
        // the phase in -1..1.
        if (increment > 1.0f)
            increment = 1.0f;
    }
    else if (index == levelIndex || index == on)
        levelTarget = value(on) >= 0.5f ? 1.3f * value(levelIndex) * value(levelIndex) : 0.0f;
}

bool TuningReference::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    level = 0.0f;
    phase = 0.0f;
    return true;
}

bool TuningReference::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("J5zz"))
        return false;
    setParameter(on, 0.0f);
    return true;
}

void TuningReference::renderBlock(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (levelTarget + level < 1e-8f)
    {
        if (!(*flags & xvProcessFlags::inputSilent))
            *flags &= ~xvProcessFlags::outputSilent;
        level = 0.0f;
        return;
    }
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float inc = increment;
    // Above 1 % of fs the cubic blends into a sine of the same peak (0.385 = 2 / (3 sqrt 3)).
    float blend = 0.0f;
    if (inc >= 0.02f)
    {
        const float x = inc > 0.12f ? 1.0f : (inc - 0.02f) * 10.0f;
        blend = (2.0f - x) * x;
    }
    for (std::int64_t i = 0; i < frames; ++i)
    {
        phase += inc;
        if (phase > 1.0f)
            phase -= 2.0f;
        const float g = level;
        level += (levelTarget - level) * smoothingFactor;
        const float c = phase - phase * phase * phase;
        float v = c;
        if (inc >= 0.02f)
            v = (0.385f * std::sin(3.14159265f * phase) - c) * blend + c;
        outL[i] += v * g;
        outR[i] += v * g;
    }
    *flags &= ~xvProcessFlags::outputSilent;
}
} // namespace Olvex::J5M
