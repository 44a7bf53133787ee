#include "MiniClone.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/sh101/Sh101ValueTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
using Point = xvParameterTypeCustomMeasurements::Point;

/** An envelope time: seconds between measured (position, seconds) pairs, read from a 101-point
    table. */
class MiniCloneTimeType : public xvParameterInterpolated<xvParameterTypeCustomMeasurements>
{
public:
    MiniCloneTimeType(const Point* points, std::size_t count) noexcept
        : xvParameterInterpolated<xvParameterTypeCustomMeasurements>("%.2f", points, count)
    {
        unit = "s";
    }
};

constexpr Point ampAttackPoints[] = {{0.0f, 0.001f}, {0.1f, 0.01f}, {0.15f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f},
                                     {0.5f, 0.5f},   {0.6f, 0.6f},  {0.7f, 3.0f},  {0.8f, 6.0f}, {0.9f, 8.0f}, {1.0f, 25.0f}};
constexpr Point ampDecayPoints[] = {{0.0f, 0.001f}, {0.05f, 0.1f}, {0.1f, 0.2f}, {0.2f, 0.6f},  {0.3f, 1.0f},  {0.4f, 1.5f},
                                    {0.5f, 2.0f},   {0.6f, 2.5f},  {0.7f, 10.0f}, {0.8f, 20.0f}, {0.9f, 25.0f}, {1.0f, 30.0f}};
constexpr Point ampReleasePoints[] = {{0.0f, 0.001f}, {0.05f, 0.1f}, {0.1f, 0.2f},  {0.2f, 0.6f},  {0.3f, 1.0f},
                                      {0.4f, 1.5f},   {0.5f, 2.0f},  {0.6f, 2.5f},  {0.7f, 10.0f}, {0.8f, 20.0f},
                                      {0.9f, 25.0f},  {0.99f, 30.0f}, {1.0f, 3600.0f}};
constexpr Point filterAttackPoints[] = {{0.0f, 0.001f}, {0.1f, 0.01f}, {0.15f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f},
                                        {0.5f, 0.5f},   {0.6f, 0.6f},  {0.7f, 3.0f},  {0.8f, 6.0f}, {0.9f, 8.0f}, {1.0f, 10.0f}};
constexpr Point filterDecayPoints[] = {{0.0f, 0.001f}, {0.05f, 0.01f}, {0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f},
                                       {0.5f, 0.5f},   {0.6f, 0.6f},   {0.7f, 3.0f}, {0.8f, 5.0f}, {0.9f, 7.0f}, {1.0f, 10.0f}};

const xvParameterTypePercent clonePercent("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff cloneOnOff;
const xvParameterTypeBiSquared cloneSeven("%+.2f", "semi", -7.0f, 7.0f);
const xvParameterTypeBiSquared cloneTwelve("%+.2f", "semi", -12.0f, 12.0f);
const xvParameterTypeInt cloneBendRange("%d", "", 0, 12);
const xvParameterInterpolated<xvParameterTypeExp> cloneLfoRate("Hz", "%.2f", 0.1f, 50.0f);
const xvParameterInterpolated<xvParameterTypeExp> cloneCutoff("Hz", "%.2f", 40.0f, 20000.0f);
const MiniCloneTimeType cloneAmpAttack(ampAttackPoints, std::size(ampAttackPoints));
const MiniCloneTimeType cloneAmpDecay(ampDecayPoints, std::size(ampDecayPoints));
const MiniCloneTimeType cloneAmpRelease(ampReleasePoints, std::size(ampReleasePoints));
const MiniCloneTimeType cloneFilterAttack(filterAttackPoints, std::size(filterAttackPoints));
const MiniCloneTimeType cloneFilterDecay(filterDecayPoints, std::size(filterDecayPoints));
const MiniCloneTimeType cloneFilterRelease(filterDecayPoints, std::size(filterDecayPoints));
const xvParameterTypeString clonePolyphony("Legato|Retrigger|2 Voices|3 Voices|4 Voices|Unison");
const xvParameterTypeString cloneGlideMode("Off|Legato|All");
const xvParameterTypeString cloneRange("LFO|32'|16'|8'|4'|2'");
const xvParameterTypeString cloneWave("Tri|FatTri|HalfSaw|Ramp|Saw|Square|Pulse25|Pulse75");
const xvParameterTypeString cloneNoise("White|Brown|Pink");
const xvParameterTypeString cloneLfoShape(
    "Ramp Up|Ramp Down|Triangle|Sine|Square|RND1|RND2|Steps1|Steps2|Steps3|Steps4|Steps5|Steps6|Steps7|Steps8|Steps9|Steps10|"
    "Steps11|Steps12");
const xvParameterTypeString cloneLfoDirection("Up|Down|Both");
const xvParameterTypeString cloneModSource("OSC1|OSC2|OSC3|LFO|NOISE|AMPG EG|FILTER EG|VELOCITY|PRESSURE|RANDOM");
const xvParameterTypeString clonePriority("Last|First|Low|High");
const xvParameterTypeString cloneFilterModel("Modern|Classic");
const xvParameterTypeString cloneSyncDivision("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16");

constexpr float rangeMultipliers[6] = {0.03125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
constexpr float syncRates[17] = {0.125f,      1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f,      1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
                                 0.75f,       1.0f,        4.0f / 3.0f, 1.5f,  2.0f,       8.0f / 3.0f, 3.0f,   4.0f};

const xvParameterInfo cloneRows[MiniClone::parameterCount] = {
    {"Polyphony", "Polyphony", &clonePolyphony, nullptr, 0, 0, 0.0f, 0},
    {"GlideMode", "Glide Mode", &cloneGlideMode, nullptr, 1, 0, 0.0f, 0},
    {"GlideTime", "Glide Time", &clonePercent, nullptr, 2, 0, 0.0f, 0},
    {"OutputVolume", "Gain", &clonePercent, nullptr, 3, 0, 0.5f, 0},
    {"ExternalInputVolume", "Feedback", &clonePercent, nullptr, 4, 0, 0.0f, 0},
    {"ExternalInputInvert", "External Input Invert", &cloneOnOff, nullptr, 5, 0, 0.0f, 0},
    {"Osc1Range", "Osc 1 Range", &cloneRange, nullptr, 6, 1, 0.6f, 0},
    {"Osc1Shape", "Osc 1 Shape", &cloneWave, nullptr, 7, 1, 0.57143f, 0},
    {"Osc1Volume", "Osc 1 Volume", &clonePercent, nullptr, 8, 1, 1.0f, 0},
    {"Osc1ToOutput", "Osc 1 Mixer On", &cloneOnOff, nullptr, 9, 1, 1.0f, 0},
    {"Osc2Pitch", "Osc 2 Pitch", &cloneSeven, nullptr, 10, 2, 0.5f, 0},
    {"Osc2Range", "Osc 2 Range", &cloneRange, nullptr, 11, 2, 0.6f, 0},
    {"Osc2Shape", "Osc 2 Shape", &cloneWave, nullptr, 12, 2, 0.57143f, 0},
    {"Osc2Volume", "Osc 2 Volume", &clonePercent, nullptr, 13, 2, 0.0f, 0},
    {"Osc2ToOutput", "Osc 2 Mixer On", &cloneOnOff, nullptr, 14, 2, 1.0f, 0},
    {"Osc3Pitch", "Osc 3 Pitch", &cloneSeven, nullptr, 15, 3, 0.5f, 0},
    {"Osc3Range", "Osc 3 Range", &cloneRange, nullptr, 16, 3, 0.6f, 0},
    {"Osc3Shape", "Osc 3 Shape", &cloneWave, nullptr, 17, 3, 0.57143f, 0},
    {"Osc3Volume", "Osc 3 Volume", &clonePercent, nullptr, 18, 3, 0.0f, 0},
    {"Osc3ToOutput", "Osc 3 Mixer On", &cloneOnOff, nullptr, 19, 3, 1.0f, 0},
    {"Osc3Control", "Osc 3 Keyboard Control", &cloneOnOff, nullptr, 20, 3, 1.0f, 0},
    {"NoiseVolume", "Noise Volume", &clonePercent, nullptr, 21, 4, 0.0f, 0},
    {"NoiseToOutput", "Noise Mixer On", &cloneOnOff, nullptr, 22, 4, 1.0f, 0},
    {"NoiseColor", "Noise Color", &cloneNoise, nullptr, 23, 4, 0.0f, 0},
    {"LpfCutoff", "LPF Cutoff", &cloneCutoff, nullptr, 24, 5, 1.0f, 0},
    {"LpfReso", "LPF Reso", &clonePercent, nullptr, 25, 5, 0.0f, 0},
    {"LpfContourAmount", "LPF Contour Amount", &clonePercent, nullptr, 26, 5, 1.0f, 0},
    {"LpfKeyboardControl1", "LPF Keyboard Control1", &cloneOnOff, nullptr, 27, 5, 0.0f, 0},
    {"LpfKeyboardControl2", "LPF Keyboard Control2", &cloneOnOff, nullptr, 28, 5, 0.0f, 0},
    {"Env1Attack", "Amp Attack", &cloneAmpAttack, nullptr, 29, 6, 0.1f, 0},
    {"Env1Decay", "Amp Decay", &cloneAmpDecay, nullptr, 30, 6, 0.5f, 0},
    {"Env1Sustain", "Amp Sustain", &clonePercent, nullptr, 31, 6, 1.0f, 0},
    {"Env1Release", "Amp Release", &cloneAmpRelease, nullptr, 32, 6, 0.25f, 0},
    {"FltAttack", "Flt Attack", &cloneFilterAttack, nullptr, 33, 6, 0.1f, 0},
    {"FltDecay", "Flt Decay", &cloneFilterDecay, nullptr, 34, 6, 0.5f, 0},
    {"FltSustain", "Flt Sustain", &clonePercent, nullptr, 35, 6, 0.5f, 0},
    {"FltRelease", "Flt Release", &cloneFilterRelease, nullptr, 36, 6, 0.25f, 0},
    {"LfoShape", "Lfo Shape", &cloneLfoShape, nullptr, 37, 7, 0.0f, 0},
    {"LfoSync", "Lfo Sync", &cloneOnOff, nullptr, 38, 7, 0.0f, 0},
    {"LfoSpeed", "Lfo Speed", &cloneLfoRate, nullptr, 39, 7, 0.0f, 0},
    {"ModSourceLeft", "Mod Source 1", &cloneModSource, nullptr, 40, 7, 0.0f, 0},
    {"ModSourceRight", "Mod Source 2", &cloneModSource, nullptr, 41, 7, 1.0f, 0},
    {"ModMix", "Mod Mix", &clonePercent, nullptr, 42, 7, 0.5f, 0},
    {"Oscillator1Modulation", "Osc1 Modulation", &cloneOnOff, nullptr, 43, 7, 0.0f, 0},
    {"FilterModulation", "Filter Modulation", &cloneOnOff, nullptr, 44, 7, 0.0f, 0},
    {"AnalogueNess", "Analog", &clonePercent, nullptr, 45, 0, 0.0f, 0},
    {"UnisonDetuneAmount", "Unison Detune", &clonePercent, nullptr, 46, 0, 0.0f, 0},
    {"ModWheelParameter", "Mod Wheel", &clonePercent, nullptr, 47, 0, 0.0f, 0},
    {"PatchVolumeParameter", "Volume", &clonePercent, nullptr, 48, 0, 0.5f, 0},
    {"LegatoPriority", "Note Priority", &clonePriority, nullptr, 49, 0, 0.0f, 0},
    {"FilterModel", "Filter Model", &cloneFilterModel, nullptr, 50, 5, 0.0f, 0},
    {"ExternalInputEnabled", "External Input On", &cloneOnOff, nullptr, 51, 0, 0.0f, 0},
    {"PitchBendUpRange", "Pitch Bend Up", &cloneBendRange, nullptr, 52, 0, 0.083333f, 0},
    {"PitchBendDownRange", "Pitch Bend Down", &cloneBendRange, nullptr, 53, 0, 0.083333f, 0},
    {"ModWheelTrim", "Mod Wheel Trim", &clonePercent, nullptr, 54, 0, 1.0f, 0},
    {"Oscillator2Modulation", "Osc2 Modulation", &cloneOnOff, nullptr, 55, 7, 0.0f, 0},
    {"Oscillator3Modulation", "Osc3 Modulation", &cloneOnOff, nullptr, 56, 7, 0.0f, 0},
    {"GlobalPitchTune", "Global Pitch", &cloneTwelve, nullptr, 57, 0, 0.5f, 0},
    {"LfoDirection", "Lfo Direction", &cloneLfoDirection, nullptr, 58, 7, 1.0f, 0},
    {"LfoLevel", "Lfo Range", &clonePercent, nullptr, 59, 7, 1.0f, 0},
    {"VcaModulation", "VCA Modulation", &cloneOnOff, nullptr, 60, 7, 0.0f, 0},
};

/** The list value of n for a list of steps + 1 items: min((int)(steps n + 0.5), steps). */
inline int listItem(float n, int steps) noexcept
{
    return std::clamp(static_cast<int>(static_cast<float>(steps) * n + 0.5f), 0, steps);
}

std::array<float, MiniClone::pitchTableSize> buildPitchTable() noexcept
{
    std::array<float, MiniClone::pitchTableSize> t{};
    for (int i = 0; i < MiniClone::pitchTableSize; ++i)
        t[static_cast<std::size_t>(i)] = ratioOfSemitones((2.0f * static_cast<float>(i) / 976.0f - 1.0f) * 17.0f);
    return t;
}
} // namespace

// Shared tables ----

const float* MiniClone::modulationPitchTable() noexcept
{
    static const std::array<float, pitchTableSize> table = buildPitchTable();
    return table.data();
}

float MiniClone::cutoffHz(float normalised) noexcept
{
    return cloneCutoff.xvParameterInterpolated<xvParameterTypeExp>::normalisedToValue(normalised);
}

const xvParameterType& MiniClone::cutoffValueType() noexcept { return cloneCutoff; }
const xvParameterType& MiniClone::lfoRateValueType() noexcept { return cloneLfoRate; }
float MiniClone::syncRate(int item) noexcept { return syncRates[std::clamp(item, 0, 16)]; }

// Construction and stream ----

MiniClone::MiniClone(xvDSP_Parent* parentNode, xvStreamInfo* info) : VESKVoiceManagedDSP(parentNode, info)
{
    std::copy(std::begin(cloneRows), std::end(cloneRows), rows);
    (void)modulationPitchTable(); // built here, on the constructing thread
    randomWarmUp();
    initParameters(rows, parameterCount, parameterCount);
    patchHost = J5PatchHost::get(parentNode);
    if (patchHost)
        attach(patchHost);
    const float fs = info && std::isfinite(info->sampleRate) && info->sampleRate > 0.0f ? info->sampleRate : 44100.0f;
    sampleRate = fs;
    pitchScale = 1.0f / fs;
    bend = 0.0f;
}

MiniClone::~MiniClone()
{
    // Give every voice back (each grant returned) while this object's overrides still exist.
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
}

void MiniClone::endAllVoices() noexcept
{
    while (J5Voice* v = voices)
        killVoice(v, nullptr);
    if (observer)
        observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
}

bool MiniClone::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    const float fs = info && std::isfinite(info->sampleRate) && info->sampleRate > 0.0f ? info->sampleRate : 44100.0f;
    sampleRate = fs;
    pitchScale = 1.0f / fs;
    bend = 0.0f;
    clearPendingStarts();
    endAllVoices();
    held.clear();
    sustainPedal = false;
    streamsSeeded = false;
    modulationAmount = stored(Param::modWheelParameter);
    const std::int32_t frames = info && info->blockSize > 0 ? info->blockSize : defaultScratchFrames;
    if (frames != scratchSize || !scratch)
    {
        scratch = std::make_unique<float[]>(4 * static_cast<std::size_t>(frames));
        scratchSize = frames;
    }
    std::fill(scratch.get(), scratch.get() + 4 * static_cast<std::size_t>(scratchSize), 0.0f);
    for (std::int64_t i = 0; i < parameterCount; ++i)
        setParameter(i, stored(static_cast<int>(i)));
    setVoiceLimit(voiceCountSetting);
    // The limit is in place: the first render must not end the notes that start before it.
    voiceCountDirty = false;
    return true;
}

void MiniClone::seedStreams() noexcept
{
    if (streamsSeeded)
        return;
    streamsSeeded = true;
    const auto base = static_cast<std::uint64_t>(randomUnipolar() * 8388608.0f);
    voiceSeeds.seed(2 * base);
    lfoUnit.stream.seed(2 * base + 1);
}

std::uint64_t MiniClone::nextVoiceSeed() noexcept
{
    seedStreams();
    return voiceSeeds.next();
}

void MiniClone::tempoChanged(std::int32_t mask, double) noexcept
{
    if ((mask & 0x20) != 0 && stored(Param::lfoSync) >= 0.5f)
        updateLfoRate();
}

void MiniClone::updateLfoRate() noexcept
{
    float hz;
    if (stored(Param::lfoSync) >= 0.5f)
    {
        const double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
        hz = static_cast<float>(beatsPerSample) * syncRate(listItem(stored(Param::lfoSpeed), 16)) * sampleRate;
    }
    else
        hz = cloneLfoRate.normalisedToValue(stored(Param::lfoSpeed));
    lfoUnit.setRate(hz, sampleRate);
}

// Parameters ----

bool MiniClone::isTempoSyncable(std::int64_t index) const noexcept { return index == Param::modWheelParameter; }

const xvParameterInfo* MiniClone::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &rows[index] : nullptr;
}

void MiniClone::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float n = unitClamped(normalised);
    xvDSP::setParameter(index, n);
    applyParameter(static_cast<int>(index), n);
}

void MiniClone::recomputeLane1() noexcept
{
    oscPitch[1] = ratioOfSemitones(cloneSeven.normalisedToValue(stored(Param::osc2Pitch))) * globalPitch;
}

void MiniClone::recomputeLane2() noexcept
{
    const float n = stored(Param::osc3Pitch);
    if (stored(Param::osc3Control) < 0.5f && oscRange[2] == rangeMultipliers[0])
        oscPitch[2] = cloneLfoRate.normalisedToValue(n) / 8.175938f; // Hz against 261.63 Hz x 1/32
    else
        oscPitch[2] = ratioOfSemitones(cloneSeven.normalisedToValue(n)) * globalPitch;
}

void MiniClone::applyParameter(int index, float n) noexcept
{
    const bool on = n >= 0.5f;
    const auto mixer = [this](int lane, int volume, int enabled) noexcept {
        mixerTargets[lane] = stored(enabled) >= 0.5f ? 0.25f * stored(volume) : 0.0f;
    };
    const auto eachVoice = [this](auto&& f) noexcept {
        for (J5Voice* v = voices; v; v = v->nextOfUser)
            f(*static_cast<MiniCloneVoice*>(v));
    };
    switch (index)
    {
    case Param::polyphony:
    {
        const int i = listItem(n, 5);
        unison = i == 5;
        const std::int32_t count = i == 5 ? 3 : (i == 0 ? 1 : i);
        retrigger = i == 1;
        if (count != voiceCountSetting)
        {
            // With no voice to end the new limit holds at once: a note that arrives before the
            // next render is not ended by the change.
            if (voices)
                voiceCountDirty = true;
            else
                setVoiceLimit(count);
        }
        voiceCountSetting = count;
        break;
    }
    case Param::glideMode: glideMode = static_cast<std::int32_t>(2.0f * n + 0.5f); break;
    case Param::glideTime: glideTime = 0.99f * n * n + 0.01f; break;
    case Param::outputVolume: outputTargets[1] = 4.0f * n * n; break;
    case Param::externalInputVolume:
    case Param::externalInputInvert:
    case Param::externalInputEnabled:
    {
        const float v = stored(Param::externalInputVolume);
        float gain = stored(Param::externalInputEnabled) < 0.5f ? 0.0f : 4.0f * v * v;
        if (stored(Param::externalInputInvert) >= 0.5f)
            gain = -gain;
        outputTargets[0] = gain;
        outputTargets[3] = v * v;
        break;
    }
    case Param::osc1Range: oscRange[0] = rangeMultipliers[listItem(n, 5)]; break;
    case Param::osc2Range: oscRange[1] = rangeMultipliers[listItem(n, 5)]; break;
    case Param::osc3Range:
        oscRange[2] = rangeMultipliers[listItem(n, 5)];
        recomputeLane2();
        break;
    case Param::osc1Shape: oscWave[0] = listItem(n, 7); break;
    case Param::osc2Shape: oscWave[1] = listItem(n, 7); break;
    case Param::osc3Shape: oscWave[2] = listItem(n, 7); break;
    case Param::osc1Volume:
    case Param::osc1ToOutput: mixer(0, Param::osc1Volume, Param::osc1ToOutput); break;
    case Param::osc2Volume:
    case Param::osc2ToOutput: mixer(1, Param::osc2Volume, Param::osc2ToOutput); break;
    case Param::osc3Volume:
    case Param::osc3ToOutput: mixer(2, Param::osc3Volume, Param::osc3ToOutput); break;
    case Param::noiseVolume:
    case Param::noiseToOutput: mixer(3, Param::noiseVolume, Param::noiseToOutput); break;
    case Param::osc2Pitch: recomputeLane1(); break;
    case Param::osc3Pitch:
    case Param::osc3Control: recomputeLane2(); break;
    case Param::lpfCutoff: filterTargets[0] = n; break;
    case Param::lpfReso: filterTargets[1] = n; break;
    case Param::lpfKeyboardControl1:
    case Param::lpfKeyboardControl2:
        keyTracking = ((stored(Param::lpfKeyboardControl1) > 0.5f ? 1.0f : 0.0f) +
                       (stored(Param::lpfKeyboardControl2) > 0.5f ? 2.0f : 0.0f)) /
                      3.0f;
        break;
    case Param::env1Attack:
    case Param::env1Decay:
    case Param::env1Release:
    case Param::fltAttack:
    case Param::fltDecay:
    case Param::fltRelease:
    {
        const bool amp = index <= Param::env1Release;
        const float seconds = rows[index].type->normalisedToValue(n);
        MiniCloneEnvelopeSettings& s = amp ? ampSettings : filterSettings;
        const int stage = index == Param::env1Attack || index == Param::fltAttack  ? MiniCloneEnvelope::attackStage
                          : index == Param::env1Decay || index == Param::fltDecay ? MiniCloneEnvelope::decayStage
                                                                                   : MiniCloneEnvelope::releaseStage;
        (stage == MiniCloneEnvelope::attackStage ? s.attack : stage == MiniCloneEnvelope::decayStage ? s.decay : s.release) = seconds;
        const auto length = static_cast<std::int64_t>(seconds * sampleRate);
        eachVoice([&](MiniCloneVoice& v) { (amp ? v.ampEnv : v.filterEnv).setSegmentLength(stage, length); });
        break;
    }
    case Param::env1Sustain:
        ampSettings.sustain = n;
        eachVoice([n](MiniCloneVoice& v) { v.ampEnv.setSustain(n); });
        break;
    case Param::fltSustain:
        filterSettings.sustain = n;
        eachVoice([n](MiniCloneVoice& v) { v.filterEnv.setSustain(n); });
        break;
    case Param::lfoShape: lfoUnit.setShape(listItem(n, 18)); break;
    case Param::lfoSync:
        rows[Param::lfoSpeed].type = on ? static_cast<const xvParameterType*>(&cloneSyncDivision) : &cloneLfoRate;
        updateLfoRate();
        if (observer)
            observer->notify(this, xvObserver::descriptionChanged, Param::lfoSpeed, nullptr, 0, 0.0f);
        break;
    case Param::lfoSpeed: updateLfoRate(); break;
    case Param::modSourceLeft: modSource[0] = listItem(n, 9); break;
    case Param::modSourceRight: modSource[1] = listItem(n, 9); break;
    case Param::oscillator1Modulation: pitchModBypass[0] = on ? 0.0f : 1.0f; break;
    case Param::oscillator2Modulation: pitchModBypass[1] = on ? 0.0f : 1.0f; break;
    case Param::oscillator3Modulation: pitchModBypass[2] = on ? 0.0f : 1.0f; break;
    case Param::filterModulation: filterModulation = on ? 1.0f : 0.0f; break;
    case Param::unisonDetuneAmount:
        unisonDetune = 0.999f * n * n + 0.001f;
        eachVoice([this](MiniCloneVoice& v) {
            v.pitch = v.detuneOffset * unisonDetune + static_cast<float>(v.note);
            v.frequency = frequencyOfNote(v.pitch);
        });
        break;
    case Param::modWheelParameter: modulationAmount = stored(Param::modWheelTrim) * n; break;
    case Param::modWheelTrim: modulationAmount = stored(Param::modWheelParameter) * n; break;
    case Param::patchVolumeParameter: outputTargets[2] = n * n; break;
    case Param::legatoPriority: held.setMode(listItem(n, 3)); break;
    case Param::pitchBendUpRange:
    case Param::pitchBendDownRange:
        if (patchHost)
            patchHost->setPatchParameter(index == Param::pitchBendUpRange ? J5PatchHost::bendRangeUpParameter
                                                                           : J5PatchHost::bendRangeDownParameter,
                                         static_cast<float>(cloneBendRange.normalisedToIndex(n)) / 24.0f);
        break;
    case Param::globalPitchTune:
        globalPitch = ratioOfSemitones(cloneTwelve.normalisedToValue(n));
        oscPitch[0] = globalPitch;
        recomputeLane1();
        recomputeLane2();
        break;
    case Param::lfoDirection:
        switch (listItem(n, 2))
        {
        case 0: lfoScale = 1.0f, lfoOffset = 0.0f; break;
        case 1: lfoScale = -1.0f, lfoOffset = 0.0f; break;
        default: lfoScale = 2.0f, lfoOffset = -1.0f; break;
        }
        break;
    case Param::lfoLevel: lfoUnit.level = n; break;
    case Param::vcaModulation: vcaModulation = on ? 1.0f : 0.0f; break;
    default: break; // 23, 26, 42, 45, 50: the voices read the stored values while rendering
    }
}

// Rendering ----

void MiniClone::renderVoices(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (hasPendingStarts)
        startPendingVoices();
    if (voiceCountDirty)
    {
        clearPendingStarts();
        endAllVoices();
        setVoiceLimit(voiceCountSetting);
        voiceCountDirty = false;
    }
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0 || scratchSize <= 0)
        return;
    // The scratch buffers hold one block of the last stream information: longer spans go in parts.
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min<std::int64_t>(scratchSize, frames - done);
        renderChunk(out[0] + offset + done, out[1] + offset + done, n, flags);
        done += n;
    }
}

void MiniClone::renderChunk(float* left, float* right, std::int64_t frames, std::uint64_t* flags) noexcept
{
    seedStreams();
    float* lfoOut = lfoBuffer();
    for (std::int64_t i = 0; i < frames; ++i)
        lfoOut[i] = lfoUnit.next() * lfoScale + lfoOffset;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    for (J5Voice** link = &voices; *link;)
    {
        auto* v = static_cast<MiniCloneVoice*>(*link);
        if (!v->render(left, right, frames))
        {
            *link = v->nextOfUser;
            v->nextOfUser = nullptr;
            returnVoice(v);
            reportVoiceEnded(v);
            continue;
        }
        link = &v->nextOfUser;
    }
    addDeclickOffset(left, right, frames, declickFactor);
}
} // namespace Olvex::J5M
