// The FMBass parameter table and its value types.

#include "dsp/synths/fmbass/FMBassParameters.h"

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/fmbass/FMBass.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Olvex::J5M
{
float xvParameterTypeWarpedExp::warp(float n) noexcept
{
    const float x = 2.0f * n - 1.0f;
    return (x * std::fabs(x) + 1.0f) * 0.5f;
}

float xvParameterTypeWarpedExp::unwarp(float n) noexcept
{
    const float x = 2.0f * n - 1.0f;
    return (1.0f + (x < 0.0f ? -1.0f : 1.0f) * std::sqrt(std::fabs(x))) * 0.5f;
}

float xvParameterTypeWarpedExp::normalisedToValue(float n) const noexcept { return xvParameterTypeExp::normalisedToValue(warp(n)); }

float xvParameterTypeWarpedExp::textToNormalised(const char* text, float current) const noexcept
{
    const float warped = warp(current);
    const float parsed = xvParameterTypeExp::textToNormalised(text, warped);
    if (parsed == warped)
        return current; // not recognised: the value stays
    return unwarp(parsed);
}

void xvParameterTypeShapeDec::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n < 0.005f)
        std::snprintf(out, capacity, "Transient");
    else if (n > 0.995f)
        std::snprintf(out, capacity, "Inf");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}

void xvParameterTypeShapeDec::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n < 0.005f || n > 0.995f)
    {
        if (capacity > 0)
            out[0] = '\0';
    }
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}

// Named, so a unity build can join this file with other engines' tables.
namespace fmBassRows
{
const xvParameterTypePercent pct("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat lvl200("%.0f", "%", 0.0f, 200.0f);
const xvParameterTypeBiPercent bipct("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeOnOff onoff;
const xvParameterTypedB db("%+.1f", "dB", -100.0f, 6.0f, "-Inf");
const xvParameterTypeSquared ms2000("%.0f", "ms", 0.1f, 2000.0f);
const xvParameterTypeInt bend("%d", nullptr, 0, 24);
const xvParameterTypeInt semis("%+d", nullptr, -24, 24);
const xvParameterTypeExp freq("Hz", nullptr, 10.0f, 16000.0f);
const xvParameterTypeExp kickfreq("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeExp cutoffType("Hz", nullptr, 20.0f, 40000.0f);
const xvParameterTypeExp att200m("s", nullptr, 0.0001f, 0.2f);
const xvParameterTypeExp att1("s", nullptr, 0.001f, 1.0f);
const xvParameterTypeExp kicklen("s", nullptr, 0.0005f, 0.05f);
const xvParameterTypeExp slopeHz("Hz", nullptr, 10.0f, 2000.0f);
const xvParameterTypeWarpedExp warped("s", nullptr, 0.001f, 100.0f);
const xvParameterTypeShapeDec amdec("s", nullptr, 0.001f, 4.0f);
const J5EnvelopeTime glide(100.0f);
const xvParameterTypeGlowvaneLFOFade fade;
const xvParameterTypeString dest("Harm 1|Harm 2");
const xvParameterTypeString amShape("Saw|Sine|Tri");
const xvParameterTypeString noiseColour("Pink|White|Blue|Violet");
const xvParameterTypeString filterMode("LP24|LP18|LP12|LP6|HP24|HP12|BP24|BP12");
const xvParameterTypeString polyphony("Legato|Retrigger|2|3|4|5|6");
const xvParameterTypeString glideMode("Off|Legato|On");
const xvParameterTypeString unisonVoices("2|4|6");
const xvParameterTypeString lfoTrigger("Free|Beat-Sync|First Note|Note");
const xvParameterTypeString lfoShape("Sine|Triangle|Square|Ramp Up|Ramp Down");
const xvParameterTypeString randMode("Time|Sync|Beat-Sync|Note");
const xvParameterTypeString division(
    "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|1/64D|1/32T|1/64");

const char* const empty = "";

#define ROW(i, id, label, type, def) {id, label, &type, nullptr, i, 0, def, 0}
#define ROWD(i, id, label, type, def) {id, label, &type, empty, i, 0, def, 0}
const xvParameterInfo table[FMBass::parameterCount] = {
    ROW(0, "Harm1", "Freq 1", freq, 0.4f),
    ROW(1, "Harm2", "Freq 2", freq, 0.15f),
    ROW(2, "HarmSlope", "Freq Slope", pct, 0.45f),
    ROW(3, "HarmKeytrack", "Freq Keytrack", pct, 0.0f),
    ROW(4, "HarmWave", "AM Shape", amShape, 1.0f),
    ROW(5, "HarmShape", "AM Soft/Hard", pct, 0.0f),
    ROW(6, "HarmShapeEnvDec", "AM S/H Env Dec", amdec, 0.5f),
    ROW(7, "HarmShapeEnvDep", "AM S/H Env Dep", pct, 0.3f),
    ROW(8, "HarmDist", "Distortion", pct, 0.0f),
    ROW(9, "DistAtt", "Dist Attack", att1, 0.0f),
    ROW(10, "DistDec", "Dist Decay", warped, 0.5f),
    ROW(11, "DistSus", "Dist Sustain", pct, 0.0f),
    ROW(12, "HSpikeDist", "Dist Kick-In", onoff, 0.0f),
    ROW(13, "NoiseLev", "Noise Lev", pct, 0.0f),
    ROW(14, "NoiseAtt", "Noise Att", att1, 0.0f),
    ROW(15, "NoiseDec", "Noise Dec", warped, 0.5f),
    ROW(16, "NoiseCol", "Noise Colour", noiseColour, 0.0f),
    ROW(17, "NoiseStereo", "Noise Stereo", onoff, 1.0f),
    ROW(18, "SubLevel", "Sub Vol", pct, 0.0f),
    ROW(19, "FundVol", "Fund Vol", pct, 0.5f),
    ROW(20, "OctVol", "Octave Vol", pct, 0.0f),
    ROW(21, "SpikeOn", "Kick-In On", onoff, 1.0f),
    ROW(22, "HSpikeLen", "Kick-In Length", kicklen, 0.5f),
    ROW(23, "HSpikeFreq", "Kick-In Freq", kickfreq, 0.5f),
    ROW(24, "HSpikeLev", "Kick-In Level", lvl200, 0.5f),
    ROW(25, "HSpikeKeyT", "Kick-In KeyT", pct, 0.0f),
    ROW(26, "FMode", "Filter Mode", filterMode, 0.0f),
    ROW(27, "FCutoff", "Filter Cutoff", cutoffType, 1.0f),
    ROW(28, "FReso", "Filter Reso", pct, 0.0f),
    ROW(29, "FEnv", "Filter Env", bipct, 0.5f),
    ROW(30, "FKeyT", "Filter KeyT", pct, 0.0f),
    ROW(31, "HarmEnvOn", "FM Env On", onoff, 1.0f),
    ROW(32, "HAtt", "FM Env Att", att1, 0.0f),
    ROW(33, "HDec", "FM Env Dec", warped, 0.4f),
    ROW(34, "HSus", "FM Env Sus", pct, 0.0f),
    ROW(35, "HRel", "FM Env Rel", warped, 0.1f),
    ROW(36, "HEnvDepth", "FM Env Depth", bipct, 0.5f),
    ROW(37, "HModDest", "Env FM Mod Dest", dest, 0.0f),
    ROW(38, "AAtt", "Amp Att", att200m, 0.0f),
    ROW(39, "ADec", "Amp Dec", warped, 0.6f),
    ROW(40, "ASus", "Amp Sus", pct, 1.0f),
    ROW(41, "ARel", "Amp Rel", warped, 0.1f),
    ROW(42, "FAtt", "Filter Att", att200m, 0.0f),
    ROW(43, "FDec", "Filter Dec", warped, 0.4f),
    ROW(44, "FSus", "Filter Sus", pct, 0.0f),
    ROW(45, "FRel", "FIlter Rel", warped, 0.1f),
    ROW(46, "PitchEnvInitLev", "Pitch Env Init-Lev", bipct, 0.5f),
    ROW(47, "PitchEnvInitTime", "Pitch Env Init-Time", ms2000, 0.0f),
    ROW(48, "PitchEnvSlope", "Pitch Env Slope", bipct, 0.5f),
    ROW(49, "PitchEnvSlopeRel", "Pitch Env Slope Rel", bipct, 0.5f),
    ROW(50, "LFOVibDep", "LFO Vib Depth", pct, 0.25f),
    ROW(51, "LFOHarmDep", "LFO FM Depth", pct, 0.0f),
    ROW(52, "LFOFiltDep", "LFO Filt Depth", pct, 0.0f),
    ROW(53, "LFOSync", "LFO Sync", onoff, 0.0f),
    ROW(54, "LFORate", "LFO Rate", division, 0.8f),
    ROW(55, "LFOShape", "LFO Shape", lfoShape, 0.0f),
    ROW(56, "LFOTriggerMode", "LFO Trigger Mode", lfoTrigger, 1.0f),
    ROW(57, "LFOFade", "LFO Fade", fade, 0.5f),
    ROW(58, "HLFOModDest", "LFO FM Mod Dest", dest, 0.0f),
    ROW(59, "LFOMW", "LFO MW", onoff, 1.0f),
    ROW(60, "Velo2Amp", "Velo to Amp", pct, 1.0f),
    ROW(61, "Velo2Harm", "Velo to FM", pct, 0.0f),
    ROW(62, "Velo2Filter", "Velo to Filter", pct, 0.0f),
    ROW(63, "Velo2Spike", "Kick-In Velocity", pct, 0.0f),
    ROW(64, "HVeloModDest", "FM Velo Mod Dest", dest, 1.0f),
    ROW(65, "RandMode", "Rand Mode", randMode, 0.0f),
    ROW(66, "RandRate", "Rand Rate", division, 0.5f),
    ROW(67, "RandFade", "Rand Fade", fade, 0.5f),
    ROW(68, "RandSmooth", "Rand Smooth", pct, 0.0f),
    ROW(69, "RandDrift", "Rand Drift", pct, 0.0f),
    ROW(70, "RandFiltDep", "Rand Filt Depth", pct, 0.0f),
    ROW(71, "RandHarmDep", "Rand FM Depth", pct, 0.0f),
    ROW(72, "HRandModDest", "Rand FM Mod Dest", dest, 0.0f),
    ROW(73, "GlideTime", "Glide Time", glide, 0.3f),
    ROW(74, "GlideMode", "Glide Mode", glideMode, 0.5f),
    ROWD(75, "BendRangeDown", "PW Range Down", bend, 0.5f),
    ROWD(76, "BendRangeUp", "PW Range Up", bend, 0.5f),
    ROW(77, "Transpose", "Transpose", semis, 0.5f),
    ROW(78, "Polyphony", "Polyphony", polyphony, 1.0f),
    ROWD(79, "Unison", "Unison", onoff, 0.0f),
    ROWD(80, "UnisonVoices", "Unison Voices", unisonVoices, 0.0f),
    ROWD(81, "UnisonDetune", "Unison Detune", pct, 0.25f),
    ROWD(82, "UnisonSpread", "Unison Spread", pct, 1.0f),
    ROW(83, "MasterVol", "Master Vol", db, 0.7071f),
    ROW(84, "Reserv1", "Reserv1", pct, 0.0f),
    ROW(85, "Reserv2", "Reserv2", pct, 0.0f),
    ROW(86, "Reserv3", "Reserv3", pct, 0.0f),
    ROW(87, "Reserv4", "Reserv4", pct, 0.0f),
    ROW(88, "Reserv5", "Reserv5", pct, 0.0f),
    ROW(89, "Reserv6", "Reserv6", pct, 0.0f),
    ROW(90, "Reserv7", "Reserv7", pct, 0.0f),
    ROW(91, "Reserv8", "Reserv8", pct, 0.0f),
    ROW(92, "Reserv9", "Reserv9", pct, 0.0f),
    ROW(93, "Reserv10", "Reserv10", pct, 0.0f),
};
#undef ROW
#undef ROWD
} // namespace fmBassRows

namespace FMBassParameters
{
const xvParameterInfo* rows() noexcept { return fmBassRows::table; }
float harmSlopeHz(float n) noexcept { return fmBassRows::slopeHz.normalisedToValue(n); }
float harmonicHz(float n) noexcept { return fmBassRows::freq.normalisedToValue(std::clamp(n, 0.0f, 1.0f)); }
} // namespace FMBassParameters
} // namespace Olvex::J5M
