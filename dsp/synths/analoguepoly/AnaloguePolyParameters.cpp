// AnaloguePoly's parameter table, value types and the mapping of each parameter into the
// settings the voices read.

#include "AnaloguePoly.h"

#include "dsp/core/xvParameterTypeStepped.h"

#include "dsp/synths/analoguepoly/AnaloguePolyConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
using namespace AnaloguePolyConstants;

namespace
{

// Value types shared by every instance's rows; they hold no per-instance state.
const xvParameterTypeOnOff onOff;
const xvParameterTypeInt bendRange("%d", nullptr, 0, 12);
const xvParameterTypeInt phaseDegrees("%d", "degrees", 0, 360);
const xvParameterTypePercent percent("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercent("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeBiSquared fineSemitones("%.2f", nullptr, -12.0f, 12.0f);
const xvParameterTypeFloat eqGainDb("%.f", "dB", -48.0f, 48.0f);
const xvParameterTypeExp eqFrequency("Hz", "%.0f", 25.0f, 10000.0f);
const xvParameterTypeFloat slopeDb("%.0f", "dB/oct", 0.0f, 24.0f);
const xvParameterTypeSquared env3Time("%.0f", "ms", 0.0f, 5000.0f);
const xvParameterTypedB ampLevel("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypeGlowvaneLFOFade lfoFade;
const AnaloguePolyWarpedExp warpedTime;
const AnaloguePolyWaveType waveTri("Tri");
const AnaloguePolyWaveType waveNoise("Noise");
const xvParameterTypeString polyphonyList("Legato|Retrigger|2 Voices|3 Voices|4 Voices");
const xvParameterTypeString tenVoiceList(
    "Legato|Retrigger|2 Voices|3 Voices|4 Voices|5 Voices|6 Voices|7 Voices|8 Voices|9 Voices|10 Voices");
const xvParameterTypeString osc1Range("Wide|32'|16'|8'|4'|2'");
const xvParameterTypeString osc2Range("LFO|32'|16'|8'|4'|2'");
const xvParameterTypeString quadOnOff("Off|On");
const xvParameterTypeString lfoSyncOnOff("Off|On");
const xvParameterTypeString env3Destinations(
    "Off|Pitch|Osc 2 Pitch|LFO 1 Rate|LFO 2 Rate|Quad Detune|Osc 1 Shape|Osc 2 Shape|Osc 1 Level|Osc 2 Level|Ring Level");
const xvParameterTypeString lfo1Destinations("Off|Pitch|Filter|Level|Pan");
const xvParameterTypeString lfoShapes("Sine|Square|Saw Up|Saw Down|Pump|S & H|Drift");
const xvParameterTypeString modDestinations(
    "Pitch|Osc 1 Shape|Osc 2 Shape|Osc 1 Pitch|Osc 2 Pitch|LPF|Quad Detune|Osc 2 EQ Freq|Osc 2 EQ Gain|Ring Level");
const xvParameterTypeString modSources("Filter Env|Amp Env|Osc 1|Osc 2");
const xvParameterTypeString velocityDestinations("Amp|Cutoff|Osc 1 Shape|Osc 2 Shape|Osc 1 & 2 Shape");
const xvParameterTypeString controllerDestinations("LFO 1 Depth|Cutoff|Osc 1 Shape|Osc 2 Shape|Osc 1 & 2 Shape");
const xvParameterTypeString syncRates(
    "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32");
// Switched in by getParameterInfo.
const xvParameterTypeSquared freeRate("%.2f", "Hz", 0.01f, 20.0f);
const xvParameterTypeSquared osc2LfoRate("%.2f", "Hz", 0.01f, 20.0f);
const xvParameterTypeFloat wideSemitones("%.2f", "semi", -70.0f, 70.0f);

// Beats per cycle of the sync list's items, in order.
constexpr float syncBeats[20] = {8.0f, 6.0f, 5.0f, 4.0f, 3.5f, 3.0f, 2.5f, 2.0f, 1.5f, 4.0f / 3.0f,
                                 1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f};

constexpr std::int32_t groupOf(int i) noexcept
{
    return i <= 5 ? 0 : i <= 28 ? 1 : i <= 34 ? 2 : i <= 47 ? 3 : i <= 62 ? 4 : i <= 65 ? 5 : 6;
}

struct Row
{
    const char* id;
    const char* label;
    const xvParameterType* type;
    float defaultValue;
};

const Row rowData[AnaloguePoly::parameterCount] = {
    {"Polyphony", "Polyphony", &polyphonyList, 1.0f},
    {"GlideAll", "Glide All", &onOff, 0.0f},
    {"PitchBendRange", "Bend Range", &bendRange, 0.2f},
    {"Doubling", "Doubling", &onOff, 1.0f},
    {"DoublingDetune", "Doubling Detune", &percent, 0.25f},
    {"GlideTime", "Glide Time", &warpedTime, 0.1f},
    {"Osc1Range", "Osc 1 Octave", &osc1Range, 0.6f},
    {"Osc1Fine", "Osc 1 Fine", &fineSemitones, 0.5f},
    {"Osc1Shape", "Osc 1 Shape", &waveTri, 0.334f},
    {"Osc1EnvShape", "Osc 1 F-Env to Shape", &biPercent, 0.5f},
    {"Osc1Quad", "Osc 1 Quad", &quadOnOff, 0.0f},
    {"Osc1QuadDetune", "Quad Detune", &percent, 0.25f},
    {"SubOscShape", "Sub Osc Shape", &waveTri, 0.334f},
    {"Osc2Range", "Osc 2 Octave", &osc2Range, 0.6f},
    {"Osc2Fine", "Osc 2 Fine", &fineSemitones, 0.5f},
    {"Osc2MicroDetune", "Osc 2 Micro Detune", &percent, 0.25f},
    {"Osc2Shape", "Osc 2 Shape", &waveNoise, 0.334f},
    {"Osc2EnvShape", "Osc 2 F-Env to Shape", &biPercent, 0.5f},
    {"Osc2Sync", "Osc 2 Sync", &onOff, 0.0f},
    {"Osc2Phase", "Osc 2 Phase", &phaseDegrees, 0.0f},
    {"VoiceEQGain", "Osc 2 EQ Gain", &eqGainDb, 0.5f},
    {"VoiceEQFreq", "Osc 2 EQ Freq", &eqFrequency, 0.6f},
    {"VoiceEQKeytrack", "Osc 2 EQ Keytrack", &percent, 0.0f},
    {"VoiceEQDrive", "Osc 2 EQ Drive", &percent, 0.0f},
    {"MixOsc1", "Osc 1 Level", &percent, 1.0f},
    {"MixOsc2", "Osc 2 Level", &percent, 1.0f},
    {"MixSubOsc", "Sub Osc Level", &percent, 0.0f},
    {"MixRing", "Ring Mod Level", &percent, 0.0f},
    {"MixDrive", "Mixer Drive", &percent, 0.0f},
    {"LpfCutoff", "LPF Cutoff", &percent, 1.0f},
    {"LpfReso", "LPF Reso", &percent, 0.0f},
    {"LpfSlope", "LPF Slope", &slopeDb, 1.0f},
    {"LpfDrive", "LPF Saturation", &percent, 0.0f},
    {"LpfEnv", "LPF Env", &biPercent, 0.5f},
    {"LpfKey", "LPF Keytrack", &percent, 1.0f},
    {"Env1Att", "Filter Attack", &warpedTime, 0.0f},
    {"Env1Dec", "Filter Decay", &warpedTime, 0.5f},
    {"Env1Sus", "Filter Sustain", &percent, 0.0f},
    {"Env1Rel", "Filter Release", &warpedTime, 0.25f},
    {"Env2Att", "Amp Attack", &warpedTime, 0.0f},
    {"Env2Dec", "Amp Decay", &warpedTime, 0.5f},
    {"Env2Sus", "Amp Sustain", &percent, 1.0f},
    {"Env2Rel", "Amp Release", &warpedTime, 0.0f},
    {"Env3StartLevel", "Env 3 Start Level", &biPercent, 0.5f},
    {"Env3AttackTime", "Env 3 Start Time", &env3Time, 0.0f},
    {"Env3Slope1", "Env 3 Slope Hold", &biPercent, 0.5f},
    {"Env3Slope2", "Env 3 Slope Release", &biPercent, 0.5f},
    {"Env3Dest", "Env 3 Destination", &env3Destinations, 0.0f},
    {"LFO1Dest", "LFO 1 Dest", &lfo1Destinations, 0.333f},
    {"LFO1Depth", "LFO 1 Depth", &percent, 0.0f},
    {"LFO1DepthFade", "LFO 1 Depth Fade", &lfoFade, 0.5f},
    {"ModLfoMode", "LFO 1 Sync", &lfoSyncOnOff, 0.0f},
    {"ModLfoRate", "LFO 1 Rate", &syncRates, 0.524f},
    {"ModLfoShape", "LFO 1 Shape", &lfoShapes, 0.0f},
    {"Mod1Dest", "Mod Dest", &modDestinations, 0.0f},
    {"Mod1Source", "Mod Source", &modSources, 0.0f},
    {"Mod1Depth", "Mod Depth", &biPercent, 0.5f},
    {"Mod2Dest", "LFO 2 Dest", &modDestinations, 1.0f},
    {"Mod2Depth", "LFO 2 Depth", &percent, 0.0f},
    {"LFO2DepthFade", "LFO 2 Depth Fade", &lfoFade, 0.5f},
    {"ModLfo2Mode", "LFO 2 Sync", &lfoSyncOnOff, 0.0f},
    {"ModLfo2Rate", "LFO  2 Rate", &syncRates, 0.524f},
    {"ModLfo2Shape", "LFO 2 Shape", &lfoShapes, 0.0f},
    {"AmpShape", "Amp Shape", &percent, 0.0f},
    {"AmpLevel", "Amp Level", &ampLevel, 0.5f},
    {"Width", "Stereo Width", &percent, 0.7f},
    {"VeloDest", "Velo 1 Dest", &velocityDestinations, 0.0f},
    {"VeloDepth", "Velo 1 Depth", &percent, 0.5f},
    {"VeloDest2", "Velo 2 Dest", &velocityDestinations, 0.0f},
    {"VeloDepth2", "Velo 2 Depth", &percent, 0.0f},
    {"MWDest", "MW Dest", &controllerDestinations, 0.0f},
    {"MWDepth", "MW Depth", &biPercent, 0.5f},
    {"ATDest", "AT Dest", &controllerDestinations, 0.0f},
    {"ATDepth", "AT Depth", &biPercent, 0.5f},
};

/** Per-tick envelope coefficient of a normalised time (1/44100 whatever the rate). */
float envelopeCoefficient(float v) noexcept
{
    const float s = 2.0f * v - 1.0f;
    const float k = std::exp(5.7564626f * (1.0f - s * std::fabs(s)));
    return 1.0f - std::exp(-k * 2.2675737e-5f);
}

/** The whole-cent fine offset of a bisquared value, in log-frequency units. */
float wholeCents(float v) noexcept
{
    const float s = 2.0f * v - 1.0f;
    const float c = 12.0f * s * std::fabs(s);
    const float cents = std::trunc(100.0f * c + (c < 0.0f ? -0.5f : 0.5f));
    return cents * 0.01f * semitone;
}
} // namespace

void AnaloguePoly::initRows() noexcept
{
    for (int i = 0; i < parameterCount; ++i)
        rows[i] = {rowData[i].id, rowData[i].label, rowData[i].type, nullptr, i, groupOf(i), rowData[i].defaultValue, 0};
}

// Keyed data and rows ----

bool AnaloguePoly::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != tenVoicesKey)
        return false;
    tenVoices = true;
    rows[0].type = &tenVoiceList;
    reapply(0);
    return true;
}

bool AnaloguePoly::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == 7 || index == 14 || index == 52 || index == 61 || index == 67 || index == 69;
}

const xvParameterInfo* AnaloguePoly::getParameterInfo(std::int64_t index) const noexcept
{
    if (index < 0 || index >= parameterCount)
        return nullptr;
    xvParameterInfo& row = rows[index];
    switch (index)
    {
    case 0: row.type = tenVoices ? &tenVoiceList : &polyphonyList; break;
    case 7: row.type = E.osc1Offset != 0.0f ? static_cast<const xvParameterType*>(&fineSemitones) : &wideSemitones; break;
    case 14: row.type = E.osc2Offset != 0.0f ? static_cast<const xvParameterType*>(&fineSemitones) : &osc2LfoRate; break;
    case 52: row.type = getParameter(51) > 0.5f ? static_cast<const xvParameterType*>(&syncRates) : &freeRate; break;
    case 61: row.type = getParameter(60) > 0.5f ? static_cast<const xvParameterType*>(&syncRates) : &freeRate; break;
    case 67:
    case 69:
        row.type = velocityDestinations.normalisedToIndex(getParameter(index - 1)) < 2
                       ? static_cast<const xvParameterType*>(&percent)
                       : &biPercent;
        break;
    default: break;
    }
    return &row;
}

// Mapping ----

void AnaloguePoly::setParameter(std::int64_t index, float normalised) noexcept
{
    // A host's value is bounded before the mapping sees it: outside 0..1 limited, not a number
    // the row's default.
    if (!(normalised >= 0.0f))
        normalised = std::isnan(normalised) && index >= 0 && index < parameterCount ? rows[index].defaultValue : 0.0f;
    else if (normalised > 1.0f)
        normalised = 1.0f;
    VESKVoiceManagedDSP::setParameter(index, normalised);
    if (index < 0 || index >= parameterCount)
        return;
    applyParameter(static_cast<int>(index), getParameter(index));
}

float AnaloguePoly::modulationScale(std::int32_t code, float d) const noexcept
{
    switch (code)
    {
    case 1:
    case 4:
    case 5: return d * ln1000;
    case 2: return 3.0f * d;
    case 6: return 2.0f * ln1000 * d;
    default: return d;
    }
}

void AnaloguePoly::recomputeLfoRate(int lfo) noexcept
{
    const float r = getParameter(lfo == 0 ? 52 : 61);
    E.lfoRate[lfo] = r;
    if (!E.lfoSync[lfo])
    {
        E.lfoBeats[lfo] = 1.0f;
        E.lfoIncrement[lfo] = 2.0f * (19.99f * r * r + 0.01f) * E.inverseFs;
    }
    else
    {
        const int k = std::min(static_cast<int>(19.0f * r + 0.5f), 19);
        E.lfoBeats[lfo] = syncBeats[std::max(k, 0)];
        E.lfoIncrement[lfo] = (E.tempoOver960 / E.lfoBeats[lfo]) * 0.001f;
    }
    const float w = r < 0.6f ? 1.15f * r : (r - 0.6f) * 0.775f + 0.69f;
    const float u = 1.0f - w;
    E.lfoDriftStep[lfo] = static_cast<std::int32_t>(E.driftScale * u * u * u + 20.0f);
    E.lfoRecompute[lfo] = true;
}

float AnaloguePoly::syncBeatsOf(float r) noexcept
{
    const int k = std::min(static_cast<int>(19.0f * r + 0.5f), 19);
    return syncBeats[std::max(k, 0)];
}

void AnaloguePoly::applyVelocityRouting(int which) noexcept
{
    const int dest = which == 0 ? 66 : 68;
    const float d = getParameter(dest + 1);
    E.velocityAmp[which] = E.velocityCutoff[which] = E.velocityShape1[which] = E.velocityShape2[which] = 0.0f;
    const float shape = 3.0f * (2.0f * d - 1.0f);
    switch (velocityDestinations.normalisedToIndex(getParameter(dest)))
    {
    case 0: E.velocityAmp[which] = d; break;
    case 1: E.velocityCutoff[which] = d; break;
    case 2: E.velocityShape1[which] = shape; break;
    case 3: E.velocityShape2[which] = shape; break;
    default: E.velocityShape1[which] = E.velocityShape2[which] = shape; break;
    }
}

void AnaloguePoly::applyControllerRouting(bool pressure) noexcept
{
    const int dest = pressure ? 72 : 70;
    const float d = 2.0f * getParameter(dest + 1) - 1.0f;
    float& depth = pressure ? E.pressureLfoDepth : E.wheelLfoDepth;
    float& cut = pressure ? E.pressureCutoff : E.wheelCutoff;
    float& s1 = pressure ? E.pressureShape1 : E.wheelShape1;
    float& s2 = pressure ? E.pressureShape2 : E.wheelShape2;
    depth = cut = s1 = s2 = 0.0f;
    switch (controllerDestinations.normalisedToIndex(getParameter(dest)))
    {
    case 0: depth = d; break;
    case 1: cut = d; break;
    case 2: s1 = 3.0f * d; break;
    case 3: s2 = 3.0f * d; break;
    default: s1 = s2 = 3.0f * d; break;
    }
}

void AnaloguePoly::applyParameter(int index, float v) noexcept
{
    const float s = 2.0f * v - 1.0f;
    const float sAbs = s * std::fabs(s);
    const xvParameterInfo& row = rows[index];
    const std::int32_t item = row.type ? row.type->normalisedToIndex(v) : 0;
    switch (index)
    {
    case 0:
    {
        const std::int32_t limit = std::max(item, 1);
        if (limit != E.voiceLimit)
            reconfigure = true;
        E.voiceLimit = limit;
        E.retrigger = item == 1;
        break;
    }
    case 1: E.glideAll = v > 0.5f; break;
    case 2:
        if (patch)
        {
            const float r = static_cast<float>(bendRange.normalisedToIndex(v)) / 24.0f;
            patch->setPatchParameter(J5PatchHost::bendRangeUpParameter, r);
            patch->setPatchParameter(J5PatchHost::bendRangeDownParameter, r);
        }
        break;
    case 3:
    case 10:
        (index == 3 ? E.doubling : E.quad) = v > 0.5f;
        voiceCost = (E.quad ? 141 : 116) + (E.doubling ? 25 : 0);
        break;
    case 4: E.doublingRatio = static_cast<float>(std::pow(1.0594630943592953, -0.5 * v)); break;
    case 5: E.glide = envelopeCoefficient(v); break;
    case 6:
    case 13:
    {
        const bool second = index == 13;
        const int i = std::min(static_cast<int>(5.0f * v + 0.5f), 5);
        float& offset = second ? E.osc2Offset : E.osc1Offset;
        if (i == 0)
            offset = 0.0f; // "Wide" or "LFO"
        else
            offset = (static_cast<float>(i - 3) + (second ? 0.0051f * E.osc2Micro : 0.0f)) * ln2 + E.logMiddleC;
        if (offset == 0.0f && i != 0)
            offset = 1e-30f; // an octave position never reads as "Wide" or "LFO", whatever the rate
        // Entering or leaving the 0 position switches the fine row's meaning; either way the
        // pitch is recomputed from the stored fine value.
        reapply(second ? 14 : 7);
        break;
    }
    case 7:
        E.osc1Pitch = E.osc1Offset == 0.0f ? E.logMiddleC + 70.0f * s * semitone : E.osc1Offset + wholeCents(v);
        break;
    case 14:
        if (E.osc2Offset == 0.0f)
            E.osc2Pitch = std::log((19.99f * v * v + 0.01f) * 0.05f) + E.logTwentyOverFs;
        else
            E.osc2Pitch = E.osc2Offset + wholeCents(v);
        break;
    case 8: E.osc1Shape = 2.99f * v - 0.9986f; break;
    case 9: E.osc1EnvShape = 3.0f * sAbs; break;
    case 11: E.quadDetune = v; break;
    case 12: E.subShape = 2.99f * v - 0.9986f; break;
    case 15:
        E.osc2Micro = v;
        reapply(13);
        break;
    case 16: E.osc2Shape = 2.99f * v - 0.9986f; break;
    case 17: E.osc2EnvShape = 3.0f * sAbs; break;
    case 18: E.sync = v > 0.5f; break;
    case 19: E.osc2Phase = v; break;
    case 20: E.eqGain = v; break;
    case 21: E.eqFrequency = v; break;
    case 22: E.eqKeytrack = v; break;
    case 23: E.eqDrive = 6.5f * v * v + 1.5f; break;
    case 24: E.level1 = v * v + 1e-8f; break;
    case 25: E.level2 = v * v + 1e-8f; break;
    case 26: E.levelSub = v * v + 1e-8f; break;
    case 27: E.levelRing = 2.0f * v * v; break;
    case 28:
        E.mixDrive = 4.0f * v * v;
        E.mixAsymmetry = v > 0.5f ? 0.8f * (v - 0.5f) : 0.0f;
        break;
    case 29: E.cutoff = v * ln2000 + E.logTenOverFs + ln2pi; break;
    case 30: E.damping = (1.0f - v) * (1.0f - v); break;
    case 31: E.slope = 3.999999f * v; break;
    case 32:
        E.saturationGain = 5.0f * v + 1.021f;
        E.saturationCoefficient = (2.0f * v + 4.0f) / 6.2831855f;
        break;
    case 33:
    {
        const float amount = sAbs * ln1000;
        const bool changed = amount != E.filterEnvAmount;
        E.filterEnvAmount = amount;
        if (changed)
            reapply(29);
        break;
    }
    case 34: E.keytrack = v; break;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    {
        AnaloguePolySettings::Envelope& env = E.env[index >= 39 ? 1 : 0];
        switch ((index - 35) % 4)
        {
        case 0: env.attack = envelopeCoefficient(v) * 0.5f; break;
        case 1: env.decay = envelopeCoefficient(v); break;
        case 2:
            env.sustain = v * v + 1e-8f;
            if (index == 37)
                reapply(29);
            break;
        default: env.release = envelopeCoefficient(v); break;
        }
        break;
    }
    case 43: E.env3Start = s; break;
    case 44: E.env3Time = 5000.0f * v * v; break;
    case 45:
    case 46:
    {
        const float w = std::fabs(v - 0.5f) < 0.01f ? 0.5f : v;
        const float t = w >= 0.5f ? 1.0f - 2.0f * (w - 0.5f) : 1.0f - 2.0f * (0.5f - w);
        const std::int32_t direction = w >= 0.5f ? 0 : 1;
        if (index == 45)
        {
            E.env3HoldTime = 30000.0f * t * t + 100.0f;
            E.env3HoldDirection = direction;
        }
        else
        {
            E.env3ReleaseTime = 10000.0f * t * t + 20.0f;
            E.env3ReleaseDirection = direction;
        }
        break;
    }
    case 47: E.env3Destination = std::clamp(item, 0, 10); break;
    case 48:
    {
        static constexpr std::int32_t codes[5] = {0, 1, 6, 11, 12};
        static constexpr float scales[5] = {0.0f, ln2, ln1000, 1.0f, 1.0f};
        const int i = std::clamp(std::min(static_cast<int>(4.0f * v + 0.5f), 4), 0, 4);
        E.lfo1Code = codes[i];
        E.lfo1Scale = scales[i];
        break;
    }
    case 49: E.lfo1Depth = v * v + 1e-8f; break;
    case 50: E.lfoFade[0] = v; break;
    case 51:
    case 60:
    {
        const int lfo = index == 51 ? 0 : 1;
        const bool on = v > 0.5f;
        const bool changed = on != E.lfoSync[lfo];
        E.lfoSync[lfo] = on;
        if (changed)
            reapply(lfo == 0 ? 52 : 61);
        break;
    }
    case 52: recomputeLfoRate(0); break;
    case 61: recomputeLfoRate(1); break;
    case 53:
    case 62: E.lfoShape[index == 53 ? 0 : 1] = std::clamp(std::min(static_cast<int>(6.0f * v + 0.5f), 6), 0, 6); break;
    case 54:
        E.modDestination = std::clamp(item, 0, 9) + 1;
        reapply(56);
        break;
    case 55: E.modSource = std::clamp(item, 0, 3) + 1; break;
    case 56: E.modAmount = modulationScale(E.modDestination, sAbs); break;
    case 57:
        E.lfo2Destination = std::clamp(item, 0, 9) + 1;
        reapply(58);
        break;
    case 58: E.lfo2Amount = modulationScale(E.lfo2Destination, v * v); break;
    case 59: E.lfoFade[1] = v; break;
    case 63: E.ampShape = v; break;
    case 64:
        E.ampLevel = v * v;
        E.volumeAmp = E.ampLevel * channelVolume;
        break;
    case 65: E.width = v; break;
    case 66:
    case 67: applyVelocityRouting(0); break;
    case 68:
    case 69: applyVelocityRouting(1); break;
    case 70:
    case 71: applyControllerRouting(false); break;
    case 72:
    case 73: applyControllerRouting(true); break;
    default: break;
    }
}
} // namespace Olvex::J5M
