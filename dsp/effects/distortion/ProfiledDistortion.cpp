#include "ProfiledDistortion.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/GlideSnap.h"
#include "dsp/core/J5ExportFolder.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace Olvex::J5M
{
namespace
{
// Value types ----

const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypePercent percentFineType("%.2f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB stageVolumeType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypedB outGainType("%+.1f", "dB", -100.0f, 6.0f);
const xvParameterTypeExp exp100To2000("Hz", "%.0f", 100.0f, 2000.0f);
const xvParameterTypeExp exp1000To20000("Hz", "%.0f", 1000.0f, 20000.0f);
const xvParameterTypeExp exp20To20000("Hz", "%.0f", 20.0f, 20000.0f);
const xvParameterTypeExp exp5To100("Hz", "%.0f", 5.0f, 100.0f);
const xvParameterTypeExp exp5To20000("Hz", "%.0f", 5.0f, 20000.0f);
const xvParameterTypeExp exp500To10000("Hz", "%.0f", 500.0f, 10000.0f);
const xvParameterTypeFloat thresholdType("%.2f", nullptr, -24.0f, 0.0f);
const xvParameterTypeFloat shelfGainType("%.1f", "dB", -24.0f, 24.0f);
const xvParameterTypeFloat qType("%.2f", "Hz", 0.0f, 1.0f);
const xvParameterTypeFloat leakType("%.1f", "hz", 1.0f, 100.0f);
const xvParameterTypeFloat diffType("%.0f", "Hz", 10.0f, 200.0f);
const xvParameterTypeFloat addFreqType("%.2f", nullptr, 10.0f, 300.0f);
const xvParameterTypeString modelListType("Amp Classic|Amp Heavy|Tubes|Transformer|Vinyl|Speaker|Diodes|Synth|Digital");
const xvParameterTypeString modeListType("BiTube|Sine|Vinyl|Integrate|Differentiate|Uni-Tube+|Wrapped|Diodes");

const ParameterRow rows[ProfiledDistortion::rowCount] = {
    {"DistMasterDrive", "Distortion Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"DistVary", "Distortion Vary", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"DistModel", "Distortion Model", &modelListType, nullptr, 2, 0, 0.0f, 0},
    {"DistMix", "Distortion Mix", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"DistSplitHP", "Distortion Input HP", &exp5To20000, nullptr, 4, 0, 0.0f, 0},
    {"DistSplitLP", "Distortion Input LP", &exp5To20000, nullptr, 5, 0, 1.0f, 0},
    {"DistSmooth", "Distortion Smooth", &exp1000To20000, nullptr, 6, 0, 1.0f, 0},
    {"DistDepthOffset", "Distortion Depth Offset", &percentType, nullptr, 7, 0, 1.0f, 0},
    {"DistTube1On", "DistTube1On", &onOffType, nullptr, 8, 0, 0.0f, 0},
    {"DistTube1Drive", "DistTubeDrive", &percentType, nullptr, 9, 0, 0.0f, 0},
    {"DistTube1Soft", "DistTubePoint", &percentFineType, nullptr, 10, 0, 0.0f, 0},
    {"DistTube1Bias", "DistTubeDepth", &biPercentType, nullptr, 11, 0, 0.5f, 0},
    {"DistTube1VolComp", "DistTube1VolComp", &percentType, nullptr, 12, 0, 0.0f, 0},
    {"DistTube1OutLPFreq", "DistTube1OutLPFreq", &exp20To20000, nullptr, 13, 0, 1.0f, 0},
    {"DistTube1OutVol", "DistTube1OutVol", &stageVolumeType, nullptr, 14, 0, 1.0f, 0},
    {"DistTube1VolCompThresh", "DistTube1VolCompThresh", &thresholdType, nullptr, 15, 0, 0.0f, 0},
    {"DistTube1Unused", "DistTube1Unused", &percentType, nullptr, 16, 0, 1.0f, 0},
    {"DistTube2On", "DistTube2On", &onOffType, nullptr, 17, 0, 0.0f, 0},
    {"DistTube2Drive", "DistTubeDrive", &percentType, nullptr, 18, 0, 0.0f, 0},
    {"DistTube2Soft", "DistTubePoint", &percentFineType, nullptr, 19, 0, 0.0f, 0},
    {"DistTube2Bias", "DistTubeDepth", &biPercentType, nullptr, 20, 0, 0.5f, 0},
    {"DistTube2VolComp", "DistTube2VolComp", &percentType, nullptr, 21, 0, 0.0f, 0},
    {"DistTube2OutLPFreq", "DistTube2OutLPFreq", &exp20To20000, nullptr, 22, 0, 1.0f, 0},
    {"DistTube2OutVol", "DistTube2OutVol", &stageVolumeType, nullptr, 23, 0, 1.0f, 0},
    {"DistTube2VolCompThresh", "DistTube2VolCompThresh", &thresholdType, nullptr, 24, 0, 0.0f, 0},
    {"DistTube2Unused", "DistTube2Unused", &percentType, nullptr, 25, 0, 1.0f, 0},
    {"DistTube3On", "DistTube3On", &onOffType, nullptr, 26, 0, 1.0f, 0},
    {"DistTube3Drive", "DistTube3Drive", &percentType, nullptr, 27, 0, 0.0f, 0},
    {"DistTube3Soft", "DistTube3Soft", &percentFineType, nullptr, 28, 0, 0.0f, 0},
    {"DistTube3Bias", "DistTube3Bias", &biPercentType, nullptr, 29, 0, 0.5f, 0},
    {"DistTube3VolComp", "DistTube3VolComp", &percentType, nullptr, 30, 0, 0.0f, 0},
    {"DistTube3OutLPFreq", "DistTube3OutLPFreq", &exp20To20000, nullptr, 31, 0, 1.0f, 0},
    {"DistTube3OutVol", "DistTube3OutVol", &stageVolumeType, nullptr, 32, 0, 1.0f, 0},
    {"DistTube3PreLoShelfFreq", "DistTube3PreLoShelfFreq", &exp100To2000, nullptr, 33, 0, 0.5f, 0},
    {"DistTube3PreLoShelfGain", "DistTube3PreLoShelfGain", &shelfGainType, nullptr, 34, 0, 0.5f, 0},
    {"DistTube3PreLoShelfQ", "DistTube3PreLoShelfQ", &qType, nullptr, 35, 0, 0.5f, 0},
    {"DistTube3PreHiShelfFreq", "DistTube3PreHiShelfFreq", &exp500To10000, nullptr, 36, 0, 1.0f, 0},
    {"DistTube3PreHiShelfGain", "DistTube3PreHiShelfGain", &shelfGainType, nullptr, 37, 0, 0.5f, 0},
    {"DistTube3PreHiShelfQ", "DistTube3PreHiShelfQ", &qType, nullptr, 38, 0, 0.27f, 0},
    {"DistTube3PostLoShelfFreq", "DistTube3PostLoShelfFreq", &exp100To2000, nullptr, 39, 0, 1.0f, 0},
    {"DistTube3PostLoShelfGain", "DistTube3PostLoShelfGain", &shelfGainType, nullptr, 40, 0, 0.5f, 0},
    {"DistTube3PostLoShelfQ", "DistTube3PostLoShelfQ", &qType, nullptr, 41, 0, 0.27f, 0},
    {"DistTube3PostHiShelfFreq", "DistTube3PostHiShelfFreq", &exp500To10000, nullptr, 42, 0, 1.0f, 0},
    {"DistTube3PostHiShelfGain", "DistTube3PostHiShelfGain", &shelfGainType, nullptr, 43, 0, 0.5f, 0},
    {"DistTube3PostHiShelfQ", "DistTube3PostHiShelfQ", &qType, nullptr, 44, 0, 0.27f, 0},
    {"DistTube3VolCompThresh", "DistTube3VolCompThresh", &thresholdType, nullptr, 45, 0, 0.0f, 0},
    {"DistTube3Mode", "DistTube3Mode", &modeListType, nullptr, 46, 0, 0.0f, 0},
    {"DistTube3SineStereo", "DistTube3SineStereo", &onOffType, nullptr, 47, 0, 0.0f, 0},
    {"DistLowShelfMasterLink", "DistLowShelfMasterLink", &percentType, nullptr, 48, 0, 0.0f, 0},
    {"DistTube3DiffHPFreq", "DistTube3DiffHPFreq", &diffType, nullptr, 49, 0, 0.0f, 0},
    {"DistTube3Dummy6", "DistTube3Dummy6", &percentType, nullptr, 50, 0, 0.0f, 0},
    {"DistTube3Dummy7", "DistTube3Dummy7", &percentType, nullptr, 51, 0, 0.0f, 0},
    {"DistTube3Dummy8", "DistTube3Dummy8", &percentType, nullptr, 52, 0, 0.0f, 0},
    {"DistTube3Dummy9", "DistTube3Dummy9", &percentType, nullptr, 53, 0, 0.0f, 0},
    {"DistTube3Dummy10", "DistTube3Dummy10", &percentType, nullptr, 54, 0, 0.0f, 0},
    {"DistOutGain", "DistOutGain", &outGainType, nullptr, 55, 0, 0.708f, 0},
    {"DistDCFreq", "DistDCFreq", &exp5To100, nullptr, 56, 0, 0.0f, 0},
    {"DistOutLPQ", "DistOutLPQ", &qType, nullptr, 57, 0, 0.7f, 0},
    {"DistAddLPFreq", "DistAddLPFreq", &addFreqType, nullptr, 58, 0, 0.0f, 0},
    {"DistAddLPGain", "DistAddLPGain", &outGainType, nullptr, 59, 0, 0.0f, 0},
    {"DistIntegratorLeak", "DistIntegratorLeak", &leakType, nullptr, 60, 0, 0.0f, 0},
    {"DistOversample", "DistOversample", &onOffType, nullptr, 61, 0, 1.0f, 0},
    {"DistDummy6", "DistDummy6", &percentType, nullptr, 62, 0, 0.0f, 0},
    {"DistDummy7", "DistDummy7", &percentType, nullptr, 63, 0, 0.0f, 0},
    {"DistDummy8", "DistDummy8", &percentType, nullptr, 64, 0, 0.0f, 0},
    {"DistDummy9", "DistDummy9", &percentType, nullptr, 65, 0, 0.0f, 0},
    {"DistDummy10", "DistDummy10", &percentType, nullptr, 66, 0, 0.0f, 0},
    {"DistDummy11", "DistDummy11", &percentType, nullptr, 67, 0, 0.0f, 0},
    {"DistDummy12", "DistDummy12", &percentType, nullptr, 68, 0, 0.0f, 0},
    {"DistDummy13", "DistDummy13", &percentType, nullptr, 69, 0, 0.0f, 0},
    {"DistDummy14", "DistDummy14", &percentType, nullptr, 70, 0, 0.0f, 0},
    {"DistWriteAction", "DistWriteAction", &onOffType, nullptr, 71, 0, 0.0f, 0},
};

// Rows 8-60 of each model, in "DistModel" order.
const float profiles[ProfiledDistortion::modelCount][ProfiledDistortion::profileRows] = {
    {1.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.05f, 0.225001f, 0.25f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.4f, 0.245f, 0.5f, 0.764999f, 0.94f, 0.885f, 0.1355f, 0.312f, 0.3035f, 0.468f, 0.374f, 0.502001f, 0.135001f, 0.687004f, 0.2955f, 0.470499f, 0.625496f, 0.505f, 0.5f, 0.0f, 0.0f, 0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f, 0.0f, 0.0f, 0.1f},
    {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.02f, 0.5f, 0.7f, 0.941f, 1.0f, 0.525f, 0.246f, 0.5f, 0.695002f, 0.312501f, 0.598498f, 0.232f, 0.7075f, 0.404499f, 0.6445f, 0.668001f, 0.602f, 0.250001f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f, 0.0f, 0.0f, 0.1f},
    {1.0f, 0.115f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.71f, 0.5f, 0.0f, 0.865f, 0.612001f, 0.4905f, 0.5f, 0.3035f, 0.5245f, 0.542f, 0.501499f, 0.311f, 0.5f, 0.2955f, 0.564998f, 0.459f, 0.505f, 1.0f, 0.714286f, 0.0f, 0.19f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.69f, 0.7f, 0.0f, 0.0f, 0.1f},
    {0.0f, 0.74f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.5f, 0.0f, 0.420001f, 1.0f, 1.0f, 0.0f, 1.0f, 0.97f, 0.5f, 0.5f, 0.0f, 0.885f, 0.796499f, 0.4195f, 0.437f, 0.195f, 0.4f, 0.625499f, 0.502001f, 0.4215f, 0.584f, 0.195001f, 0.37f, 0.3545f, 0.505f, 0.5f, 0.428571f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f, 0.0345f, 0.499999f, 0.1f},
    {0.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.700498f, 0.600001f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.3745f, 0.3035f, 0.355f, 0.436499f, 0.502001f, 0.0f, 0.623999f, 0.2955f, 0.3555f, 0.562499f, 0.505f, 0.5f, 0.285714f, 0.0f, 0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f, 0.0f, 0.0f, 0.1f},
    {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.795f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.37f, 0.0f, 0.5f, 0.5f, 0.2315f, 0.5f, 0.355f, 0.2325f, 0.583333f, 0.327f, 0.0f, 0.571429f, 1.0f, 0.204001f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f, 0.0f, 0.0f, 0.0404999f},
    {0.0f, 0.1f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.63f, 0.0f, 0.0f, 0.92605f, 0.7065f, 0.367f, 0.0f, 0.8f, 0.555f, 0.5f, 0.502001f, 0.768622f, 0.5f, 0.2955f, 0.3555f, 0.5f, 0.505f, 0.5f, 1.0f, 0.0f, 0.205f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f, 0.0f, 0.0f, 0.1f},
    {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.3f, 0.0f, 0.5f, 0.1975f, 1.0f, 0.5005f, 0.525f, 0.5f, 0.5f, 0.695002f, 0.5f, 0.5f, 0.232001f, 0.583499f, 0.2495f, 0.6445f, 0.5f, 0.602f, 0.500001f, 0.2f, 1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.0f, 0.7f, 0.0f, 0.0f, 0.1f},
    {0.0f, 0.74f, 0.245f, 0.7485f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.5f, 0.0f, 0.420001f, 1.0f, 1.0f, 0.0f, 1.0f, 0.405f, 0.0f, 0.5f, 0.3f, 0.958354f, 0.817002f, 0.232f, 0.457499f, 0.195f, 0.462756f, 0.541497f, 0.502001f, 0.2315f, 0.5425f, 0.195001f, 0.462756f, 0.4585f, 0.505f, 0.5f, 0.857143f, 1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.708f, 0.245f, 0.7f, 0.0345f, 0.5015f, 0.0f},
};

/** Index of a list row: min((int)(steps x n + 0.5), steps). */
int listIndex(float n, int items) noexcept
{
    const int steps = items - 1;
    return std::min(static_cast<int>(static_cast<float>(steps) * n + 0.5f), steps);
}

float expValue(const ParameterRow& row, float n) noexcept { return row.type->normalisedToValue(n); }

/** The one-pole coefficient of b = frequency / fs, with b limited to 0..0.5: above half the
    rate (20 kHz rows at a low host rate) the polynomial exceeds 1 and the smoother diverges. */
float onePole(float b) noexcept { return J5Effect::onePoleCoefficient(std::clamp(b, 0.0f, Biquad::maxOnePoleFrequency)); }
} // namespace

const float* ProfiledDistortion::profile(int model) noexcept { return profiles[std::clamp(model, 0, modelCount - 1)]; }

ProfiledDistortion::ProfiledDistortion(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryRows, rowCount);
}

void ProfiledDistortion::applyProfile(int model) noexcept
{
    const float* p = profile(model);
    for (int i = 0; i < profileRows; ++i)
        setParameter(firstProfileRow + i, p[i]);
}

void ProfiledDistortion::designStageLowpass(Stage& s, bool clear) noexcept
{
    s.lowpass.setLowpass(clear, s.lpFreq, outputLowpassQ, 1.0f, rate());
}

void ProfiledDistortion::updateLowShelves(bool clear) noexcept
{
    lowShelvesDirty = false;
    const float fs = rate();
    preLowShelf.setBassShelf(clear, preLowFreq, gainOfDecibels(shelfLink * preLowGainDb), preLowQ, 1.0f, fs);
    postLowShelf.setBassShelf(clear, postLowFreq, gainOfDecibels(shelfLink * postLowGainDb), postLowQ, 1.0f, fs);
    if (stages[2].mode == 7 || clear)
        diodeHighpass.setHighpass(clear, preLowFreq, preLowQ, 1.0f, fs);
}

void ProfiledDistortion::updateHighShelves(bool clear) noexcept
{
    const float fs = rate();
    preHighShelf.setTrebleShelf(clear, preHighFreq, preHighGain, preHighQ, 1.0f, fs);
    postHighShelf.setTrebleShelf(clear, postHighFreq, postHighGain, postHighQ, 1.0f, fs);
    highShelvesDirty = false;
}

void ProfiledDistortion::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = rate();
    const ParameterRow& row = rows[index];
    const auto E = [&] { return expValue(row, n); };
    const auto F = [&] { return row.type->normalisedToValue(n); };
    // Stage rows: 8..15 stage 1, 17..24 stage 2, 26..32 and 45 stage 3.
    int si = -1;
    int field = -1;
    if (index >= 8 && index <= 15)
        si = 0, field = static_cast<int>(index - 8);
    else if (index >= 17 && index <= 24)
        si = 1, field = static_cast<int>(index - 17);
    else if (index >= 26 && index <= 32)
        si = 2, field = static_cast<int>(index - 26);
    else if (index == 45)
        si = 2, field = 7;
    if (si >= 0)
    {
        Stage& s = stages[static_cast<std::size_t>(si)];
        switch (field)
        {
        case 0: s.on = n > 0.5f; break;
        case 1: s.drive = n; driveDirty = true; break;
        case 2:
            s.soft = n;
            s.softOff = n < 0.01f;
            kneeDirty = true;
            if (si == 2)
            {
                envCoefficient[0] = coefficientOfRate(std::exp(12.0f - 12.0f * n), fs);
                envCoefficient[1] = coefficientOfRate(std::exp(12.0f - 12.0f * (n - 0.1f)), fs);
            }
            break;
        case 3: s.biasTarget = 2.0f * (n - 0.5f); break;
        case 4:
        {
            const float a = 1.0f - n;
            s.vcExp = a * a * a * 100.0f + 1.0f;
            driveDirty = true;
            break;
        }
        case 5:
            s.lpFreq = E();
            designStageLowpass(s, false);
            s.lpOn = n < 1.0f;
            break;
        case 6: s.outVol = n * n; driveDirty = true; break;
        case 7: s.vcThresh = gainOfDecibels(F()); driveDirty = true; break;
        default: break;
        }
        return;
    }
    switch (index)
    {
    case 0: depthTarget = n * depthOffset; break;
    case 1: varyAmount = 0.6f * n; break;
    case 2: requestedModel = listIndex(n, modelCount); break;
    case 3: mix = n; break;
    case 4:
        highpassTarget = std::max(30.0f, E());
        bypassTarget = n < 0.05f ? 1.0f - 20.0f * n : 0.0f;
        break;
    case 5: lowpassTarget = E(); break;
    case 6: smoothTarget = onePole(E() / fs); break;
    case 7:
        depthOffset = n;
        setParameter(0, value(0));
        break;
    case 33: preLowFreq = E(); lowShelvesDirty = true; break;
    case 34: preLowGainDb = F(); lowShelvesDirty = true; break;
    case 35: preLowQ = F(); lowShelvesDirty = true; break;
    case 36: preHighFreq = E(); highShelvesDirty = true; break;
    case 37: preHighGain = gainOfDecibels(F()); highShelvesDirty = true; break;
    case 38: preHighQ = F(); highShelvesDirty = true; break;
    case 39:
        postLowFreq = E();
        lowShelvesDirty = true;
        c3 = onePole(postLowFreq / fs);
        break;
    case 40: postLowGainDb = F(); lowShelvesDirty = true; break;
    case 41: postLowQ = F(); lowShelvesDirty = true; break;
    case 42: postHighFreq = E(); highShelvesDirty = true; break;
    case 43: postHighGain = gainOfDecibels(F()); highShelvesDirty = true; break;
    case 44: postHighQ = F(); highShelvesDirty = true; break;
    case 46: stages[2].mode = listIndex(n, 8); break;
    case 47: sineStereo = n > 0.5f; driveDirty = true; break;
    case 48: masterLink = n; break;
    case 49: cDiff = onePole(F() / fs); break;
    case 55: outputGain = 2.0f * n * n; break;
    case 56: cDC = onePole(E() / fs); break;
    case 57:
        outputLowpassQ = F();
        for (Stage& s : stages)
            designStageLowpass(s, false);
        break;
    case 58: cAdd = onePole(F() / fs); break;
    case 59: addGain = 2.0f * n * n; break;
    case 60: leak = 1.0f - onePole(F() / fs); break;
    case 61: oversampleSwitch = n > 0.5f; break;
    case 71:
        if (!writeLatch && n > 0.5f)
        {
            for (int i = 0; i < profileRows; ++i)
                capture[i] = value(firstProfileRow + i);
            capturePending.store(true, std::memory_order_release);
        }
        writeLatch = n > 0.5f;
        break;
    default: break; // 16, 25, 50-54 and 62-70 are stored only
    }
}

bool ProfiledDistortion::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = rate();
    writeLatch = true; // the re-application never captures
    reapplyParameters();
    for (Stage& s : stages)
    {
        s.bias = 0.0f;
        s.biasNorm = 1.0f;
    }
    appliedModel = requestedModel;
    applyProfile(appliedModel);
    oversampleAllowed = oversamplingAllowedFor(appliedModel);

    fadeUnit = 1.0f / (0.2f * fs);
    fadeStep = 4.0f * fadeUnit;
    switchState = 4;
    holdCountdown = 0;
    fadeGain = 0.0f;

    // Below 1370 Hz the control period would round to 0 frames; it is at least 1.
    controlPeriod = std::max(1, static_cast<int>(0.00073f * fs));
    controlCountdown = 1;
    varyCountdown = 1;
    cCtl = onePole(static_cast<float>(controlPeriod) / fs);
    cGain = onePole(5.0f / fs);

    varyTarget = depthTarget;
    varyMultiplier = 1.0f;
    depthSmoothed = 0.0f;
    depthRamped = 0.0f;

    updateHighShelves(true);
    updateLowShelves(true);
    for (Stage& s : stages)
        designStageLowpass(s, true);
    highpassCurrent = highpassTarget;
    lowpassCurrent = lowpassTarget;
    bypass = bypassTarget;
    smoothCoefficient = smoothTarget;
    inputHighpass.setHighpass(true, highpassCurrent, 0.5f, 1.0f, fs);
    inputLowpass.setLowpass(true, lowpassCurrent, 0.5f, 1.0f, fs);

    for (int c = 0; c < 2; ++c)
    {
        smoothState[c] = addState[c] = toneState[c] = diodeSmooth[c] = previousInput[c] = 0.0f;
        envelope[c] = 1e-8f;
        for (int k = 0; k < 3; ++k)
        {
            dcState[k][c] = 0.0f;
            channelStates[k][c] = ChannelState{};
        }
    }
    diodeSmoothCoefficient = 100.0f / fs;

    stages[0].mode = stages[1].mode = 0;
    for (Stage& s : stages)
    {
        updateSoftKnee(s);
        updateStageGains(s, 0.0f);
        s.runA = s.gA;
        s.runB = s.gB;
        s.runOut = s.gOut;
        s.glide = false;
    }
    highShelvesDirty = false;
    lowShelvesDirty = true;
    driveDirty = true;
    kneeDirty = false;
    return true;
}

void ProfiledDistortion::controlTick(float target, float link) noexcept
{
    if (depthSmoothed != target)
    {
        snapWhenClose(depthSmoothed, target);
        depthSmoothed += (target - depthSmoothed) * cCtl;
        shelfLink = link;
        updateLowShelves(false);
        driveDirty = true;
    }
    else if (lowShelvesDirty)
    {
        shelfLink = link;
        updateLowShelves(false);
        driveDirty = true;
    }
    const float fs = rate();
    if (driveDirty)
    {
        const float d2 = depthSmoothed * depthSmoothed;
        cTone = onePole((11500.0f * d2 * d2 + 500.0f) / fs);
        driveDirty = false;
        int on = 0;
        for (const Stage& s : stages)
            on += s.on ? 1 : 0;
        const float share = on > 1 ? std::pow(depthSmoothed, 1.0f / static_cast<float>(on)) : depthSmoothed;
        for (Stage& s : stages)
            updateStageGains(s, share);
    }
    if (highpassCurrent != highpassTarget)
    {
        snapWhenClose(highpassCurrent, highpassTarget);
        highpassCurrent += (highpassTarget - highpassCurrent) * cCtl;
        inputHighpass.setHighpass(false, highpassCurrent, 0.5f, 1.0f, fs);
    }
    if (lowpassCurrent != lowpassTarget)
    {
        snapWhenClose(lowpassCurrent, lowpassTarget);
        lowpassCurrent += (lowpassTarget - lowpassCurrent) * cCtl;
        inputLowpass.setLowpass(false, lowpassCurrent, 0.5f, 1.0f, fs);
    }
    for (Stage& s : stages)
    {
        s.glide = false;
        const auto snap = [&s](float& running, float targetValue) {
            if (std::fabs(targetValue - running) < glideSnapDistance)
                running = targetValue;
            else
                s.glide = true;
        };
        snap(s.runA, s.gA);
        snap(s.runB, s.gB);
        snap(s.runOut, s.gOut);
    }
}

void ProfiledDistortion::varyFrame(float fs) noexcept
{
    if (--varyCountdown <= 0)
    {
        const float r1 = randomUnipolar();
        const float r2 = randomUnipolar();
        varyMultiplier = 1.0f - r1 * varyAmount;
        varyCountdown = std::max(1, static_cast<int>((0.8f * r2 + 0.4f) * fs));
    }
    varyTarget = depthTarget * varyMultiplier;

    for (Stage& s : stages)
        if (s.glide)
        {
            s.runA += (s.gA - s.runA) * cGain;
            s.runB += (s.gB - s.runB) * cGain;
            s.runOut += (s.gOut - s.runOut) * cGain;
        }
}

void ProfiledDistortion::silentBlock(std::int64_t frames, float linkDivisor) noexcept
{
    // The control ticks (with the bias's glide), the variation's draws and the stages' gain
    // glides run through every silent frame as through the rendered ones, so after a pause they
    // stand where the frames since the reset put them whatever calls they came in.
    const float fs = rate();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float link = depthSmoothed > linkDivisor ? 1.0f : depthSmoothed / linkDivisor;
        if (--controlCountdown <= 0)
        {
            controlCountdown = controlPeriod;
            for (Stage& s : stages)
            {
                s.bias += (s.biasTarget - s.bias) * cCtl;
                s.biasNorm = 1.0f / (std::fabs(s.bias) + 1.0f);
            }
            controlTick(varyTarget, link);
        }
        varyFrame(fs);
    }
    depthRamped = depthTarget;
    bypass = bypassTarget;
    smoothCoefficient = smoothTarget;
}

void ProfiledDistortion::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const float fs = rate();
    // A master link of 0 (possible before a profile is written) would make the link 0 / 0.
    const float linkDivisor = masterLink > 0.0f ? masterLink : 1.0f;
    const auto linkNow = [this, linkDivisor] { return depthSmoothed > linkDivisor ? 1.0f : depthSmoothed / linkDivisor; };

    // The tail counts the silent frames that start idle or fading in, frame by frame below: a
    // fade-out and its hold never count, so a switch that starts while the tail runs leaves the
    // same tail behind whatever calls its frames come in.
    const bool silentInput = (*flags & xvProcessFlags::inputSilent) != 0;
    if (switchState == 0 || switchState == 4)
    {
        if (!silentInput)
            silenceCountdown = tailLength;
        else if (silenceCountdown <= 0)
        {
            *flags |= xvProcessFlags::outputSilent;
            // Nothing sounds that a fade-in could shape: it completes at once.
            if (switchState == 4)
            {
                switchState = 0;
                fadeStep = 0.0f;
                fadeGain = 1.0f;
            }
            silentBlock(frames, linkDivisor);
            return;
        }
    }
    *flags &= ~xvProcessFlags::outputSilent;

    const auto settleShapes = [this] {
        if (highShelvesDirty)
            updateHighShelves(false);
        if (kneeDirty)
        {
            for (Stage& s : stages)
                updateSoftKnee(s);
            kneeDirty = false;
        }
    };
    settleShapes();

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    Stage& s3 = stages[2];

    // The model switch (fade out, hold dry, write the profile, fade in), the hold's count and
    // the ramps run per frame, so a switch and a ramp follow the frames whatever calls they
    // come in.
    std::int64_t i = 0;
    bool fadingIn = false; // the hold ended on this frame: the frames after it meet the silence rule again
    for (; i < frames && !fadingIn; ++i)
    {
        if (silentInput && (switchState == 0 || switchState == 4))
        {
            if (silenceCountdown <= 0)
                break; // past the tail: the rest of the call is skipped below
            --silenceCountdown;
        }
        const float link = linkNow();
        if (holdCountdown != 0 && --holdCountdown == 0)
        {
            fadingIn = true;
            applyProfile(appliedModel);
            lowShelvesDirty = true;
            controlCountdown = 1;
            oversampleAllowed = oversamplingAllowedFor(appliedModel);
            switchState = 4;
            fadeStep = fadeUnit;
            fadeGain = 0.0f;
            settleShapes();
        }
        if (switchState == 0 && appliedModel != requestedModel)
        {
            fadeStep = -fadeUnit;
            fadeGain = 1.0f;
            switchState = 1;
            appliedModel = requestedModel;
        }
        oversampleActive = oversampleSwitch && oversampleAllowed;

        float iD = (depthTarget - depthRamped) * 4.0f / fs;
        if (std::fabs(iD) < 1e-8f)
        {
            depthRamped = depthTarget;
            iD = 0.0f;
        }
        float iH = (bypassTarget - bypass) * smoothingFactor;
        if (std::fabs(iH) < 1e-6f)
        {
            bypass = bypassTarget;
            iH = 0.0f;
        }
        float iS = (smoothTarget - smoothCoefficient) * smoothingFactor;
        if (std::fabs(iS) < 1e-8f)
        {
            smoothCoefficient = smoothTarget;
            iS = 0.0f;
        }
        const float wetA = depthSmoothed > 0.2f ? 1.0f : 5.0f * depthSmoothed;
        const float wetB = depthSmoothed > 0.5f ? 1.0f : 2.0f * depthSmoothed;

        depthRamped += iD;
        bypass += iH;
        smoothCoefficient += iS;

        if (switchState == 2)
        {
            outL[i] = inL[i];
            outR[i] = inR[i];
            continue;
        }
        fadeGain += fadeStep;
        if (switchState == 4 && fadeGain >= 1.0f)
        {
            switchState = 0;
            fadeStep = 0.0f;
            fadeGain = 1.0f;
        }
        else if (switchState == 1 && fadeGain <= 0.0f)
        {
            switchState = 2;
            holdCountdown = holdFrames + 1;
            fadeStep = 0.0f;
            fadeGain = 0.0f;
        }

        if (--controlCountdown <= 0)
        {
            controlCountdown = controlPeriod;
            controlTick(varyTarget, link);
        }
        varyFrame(fs);

        const float xL = inL[i];
        const float xR = inR[i];
        addState[0] += (xL - addState[0]) * cAdd;
        addState[1] += (xR - addState[1]) * cAdd;

        float hL, hR, fL, fR;
        inputHighpass.processStereo(&hL, &hR, xL, xR);
        inputLowpass.processStereo(&fL, &fR, hL * (1.0f - bypass) + xL * bypass, hR * (1.0f - bypass) + xR * bypass);
        float L = fL, R = fR;

        for (int k = 0; k < 2; ++k)
        {
            Stage& s = stages[static_cast<std::size_t>(k)];
            if (!s.on)
                continue;
            L = shapeStage(s, channelStates[k][0], 0, L);
            R = shapeStage(s, channelStates[k][1], 1, R);
            dcState[k][0] += (L - dcState[k][0]) * cDC;
            dcState[k][1] += (R - dcState[k][1]) * cDC;
            L -= dcState[k][0];
            R -= dcState[k][1];
            if (s.lpOn)
                s.lowpass.processStereo(&L, &R, L, R);
        }

        if (s3.on)
        {
            const auto dcStage3 = [this, &L, &R] {
                dcState[2][0] += (L - dcState[2][0]) * c3;
                dcState[2][1] += (R - dcState[2][1]) * c3;
                L -= dcState[2][0];
                R -= dcState[2][1];
            };
            const auto postChain = [this, &s3, &L, &R] {
                postHighShelf.processStereo(&L, &R, L, R);
                postLowShelf.processStereo(&L, &R, L, R);
                if (s3.lpOn)
                    s3.lowpass.processStereo(&L, &R, L, R);
            };
            switch (s3.mode)
            {
            case 7:
            {
                const float pL = L, pR = R;
                float eL, eR;
                diodeHighpass.processStereo(&eL, &eR, L, R);
                envelope[0] += (std::fabs(eL) + 1e-8f - envelope[0]) * envCoefficient[0];
                envelope[1] += (std::fabs(eR) + 1e-8f - envelope[1]) * envCoefficient[1];
                diodeSmooth[0] += (eL - diodeSmooth[0]) * diodeSmoothCoefficient;
                diodeSmooth[1] += (eR - diodeSmooth[1]) * diodeSmoothCoefficient;
                s3.v[0] = envelope[0];
                s3.v[1] = envelope[1];
                L = diodeSmooth[0];
                R = diodeSmooth[1];
                processStage3(L, R);
                dcStage3();
                toneState[0] += (L - toneState[0]) * cTone;
                toneState[1] += (R - toneState[1]) * cTone;
                const float k = 6.0f * s3.outVol * s3.drive * wetA;
                L = pL + k * toneState[0];
                R = pR + k * toneState[1];
                break;
            }
            case 2:
            {
                preLowShelf.processStereo(&L, &R, L, R);
                preHighShelf.processStereo(&L, &R, L, R);
                float mid = (L + R) * 0.5f;
                float side = (L - R) * 0.5f + std::fabs(mid) * mid * 2.0f * s3.bias * s3.drive * depthRamped;
                processStage3(mid, side);
                L = mid + side;
                R = mid - side;
                dcStage3();
                postChain();
                break;
            }
            case 4:
            {
                preLowShelf.processStereo(&L, &R, L, R);
                preHighShelf.processStereo(&L, &R, L, R);
                const float pL = L, pR = R;
                processStage3(L, R);
                dcStage3();
                postChain();
                L = L * wetB + pL * (1.0f - wetB);
                R = R * wetB + pR * (1.0f - wetB);
                break;
            }
            default:
                preLowShelf.processStereo(&L, &R, L, R);
                preHighShelf.processStereo(&L, &R, L, R);
                processStage3(L, R);
                dcStage3();
                postChain();
                break;
            }
        }

        smoothState[0] += (L - smoothState[0]) * smoothCoefficient;
        smoothState[1] += (R - smoothState[1]) * smoothCoefficient;
        L = smoothState[0] * outputGain + addState[0] * addGain;
        R = smoothState[1] * outputGain + addState[1] * addGain;

        const float wet = depthRamped > 0.1f ? 1.0f : 10.0f * depthRamped;
        const float g = wet * fadeGain * mix;
        outL[i] = xL + g * (L - fL);
        outR[i] = xR + g * (R - fR);
    }
    // The rest of the call renders as calls of its frames would: in pieces that end where the
    // silence tail does, a piece skipped as silent written as zeros.
    *flags &= ~xvProcessFlags::outputSilent;
    while (i < frames)
    {
        std::int64_t n = frames - i;
        if ((*flags & xvProcessFlags::inputSilent) && silenceCountdown > 0)
            n = std::min(n, silenceCountdown);
        std::uint64_t piece = *flags;
        renderBlock(in, out, n, &piece, offset + i);
        if (piece & xvProcessFlags::outputSilent)
        {
            std::fill_n(outL + i, n, 0.0f);
            std::fill_n(outR + i, n, 0.0f);
        }
        i += n;
    }
}
// Profile capture ----

std::string ProfiledDistortion::profileText(const float* values)
{
    std::string text;
    for (int i = 0; i < profileRows; ++i)
    {
        std::ostringstream number; // six significant digits, '.' whatever the host's locale
        number.imbue(std::locale::classic());
        number << values[i];
        text += number.str();
        text += values[i] == 0.0f || values[i] == 1.0f ? ".f, " : "f, ";
        if ((i + 1) % 10 == 0)
            text += '\n';
    }
    return text;
}

void ProfiledDistortion::idle()
{
    EffectFrame::idle();
    if (!capturePending.exchange(false, std::memory_order_acquire))
        return;
    if (J5ExportFolder* folder = J5ExportFolder::of(getParent()))
    {
        std::string error;
        (void)folder->writeFile(profileFileName, profileText(capture), error);
    }
}
} // namespace Olvex::J5M
