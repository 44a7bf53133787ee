#include "StereoReverbSimplified.h"

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString modeType("Hall|Stadium|Room|Abstract");
const xvParameterTypeString setupType("Synth|Drums|3|4|5|6|7|8|9|10");

// Rows 0..3 stand in for the inner reverb's rows; every lookup answers those instead.
const ParameterRow rows[] = {
    {"LowCut", "UNUSED", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"Time", "UNUSED", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"HiCut", "UNUSED", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Mix", "UNUSED", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"Mode", "Mode", &modeType, nullptr, 4, 0, 0.5f, 0},
    {"Setup", "Setup", &setupType, nullptr, 5, 0, 0.0f, 0},
};

/** The inner reverb's row behind each of the front's first four. */
constexpr std::int64_t innerRow[4] = {0, 4, 7, 8};

/** The inner rows a preset sets, in the order it sends them. */
constexpr std::int64_t presetColumns[14] = {1, 3, 10, 11, 9, 17, 12, 14, 13, 5, 6, 15, 16, 2};

/** [drums][mode][column], normalised values in the order of presetColumns. */
constexpr float presets[2][4][14] = {
    {{0.05f, 0.84f, 0.74333334f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.4f, 0.6f, 0.6f, 0.3f, 0.85f},
     {0.5f, 1.0f, 0.6766667f, 1.0f, 0.5f, 0.5f, 0.2f, 0.44f, 1.0f, 0.2f, 0.7f, 0.8f, 0.2f, 0.4f},
     {0.1f, 0.42f, 0.54333335f, 0.79f, 0.5f, 0.5f, 0.25f, 0.87f, 0.9f, 0.5f, 0.75f, 0.5f, 0.0f, 0.25f},
     {0.0f, 0.2f, 0.14333335f, 1.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0.5f, 0.75f, 0.5f, 0.0f, 0.25f}},
    {{0.1f, 1.0f, 0.54333335f, 1.0f, 0.5f, 0.5f, 0.0f, 0.2f, 1.0f, 0.0f, 0.3f, 0.6f, 0.5f, 0.6f},
     {0.1f, 1.0f, 0.54333335f, 1.0f, 0.5f, 0.5f, 0.2f, 0.78f, 0.8f, 0.25f, 0.45f, 0.5f, 0.5f, 0.28f},
     {0.06f, 0.5f, 0.54333335f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.2f, 0.4f, 0.5f, 0.5f, 0.37f},
     {0.0f, 0.35f, 0.54333335f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.77f, 0.3f, 0.33f, 0.5f, 0.66f, 0.18f}},
};
constexpr std::int32_t drumsSetup = 1;
} // namespace

StereoReverbSimplified::StereoReverbSimplified(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : EffectFrame(parentNode, info), reverb(parentNode, info)
{
    // Five rows offered, six parameters kept; the values start at the answered rows' defaults.
    initParameters(rows, 5, 6);
}

const xvParameterInfo* StereoReverbSimplified::getParameterInfo(std::int64_t index) const noexcept
{
    if (index >= 0 && index < 4)
        return reverb.getParameterInfo(innerRow[index]);
    if (index == 4 || index == 5)
        return xvDSP::getParameterInfo(index);
    return nullptr;
}

float StereoReverbSimplified::getParameter(std::int64_t index) const noexcept
{
    if (index >= 0 && index < 4)
        return reverb.getParameter(innerRow[index]);
    if (index == 4 || index == 5)
        return xvDSP::getParameter(index);
    return 0.0f;
}

void StereoReverbSimplified::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index >= 0 && index < 4)
        reverb.setParameter(innerRow[index], n);
    else if (index == 4)
    {
        const std::int32_t m = modeType.normalisedToIndex(n);
        if (m != appliedMode)
            applyPreset(m);
    }
    else if (index == 5)
    {
        const std::int32_t s = setupType.normalisedToIndex(n);
        if (s != appliedSetup)
        {
            appliedSetup = s;
            if (appliedMode >= 0)
                applyPreset(appliedMode);
        }
    }
}

void StereoReverbSimplified::applyPreset(std::int32_t mode) noexcept
{
    if (mode < 0 || mode > 3)
        return;
    appliedMode = mode;
    ++presetsApplied;
    const float* row = presets[appliedSetup == drumsSetup ? 1 : 0][mode];
    for (int c = 0; c < 14; ++c)
        reverb.setParameter(presetColumns[c], row[c]);
}

bool StereoReverbSimplified::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reverb.setStreamInfo(info);
    return true;
}

void StereoReverbSimplified::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    reverb.process(in, out, frames, flags, offset);
}
} // namespace Olvex::J5M
