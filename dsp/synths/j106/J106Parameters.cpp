// The J106's parameter table and what each parameter sets in the engine.

#include "dsp/core/TempoTime.h"
#include "dsp/synths/j106/J106Parameters.h"

#include "dsp/core/NotePitch.h"
#include "dsp/synths/j106/J106.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Olvex::J5M
{
// Named, so a unity build can join this file with other engines' tables.
namespace j106Rows
{
const xvParameterTypePercent pctType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeInt semiType("%d", "semi", 0, 127);
const xvParameterTypeSquared glideType("%.2f", "s", 0.01f, 5.0f);
const xvParameterTypeFloat hpfType("%.2f", "Hz", 50.0f, 3000.0f);
const xvParameterTypeInt bendType("%d", nullptr, 0, 12);
const xvParameterTypeInt octavesType("%d", "Oct", 1, 3);
const xvParameterInterpolated<xvParameterTypeVariableExp> attackType("s", nullptr, 0.001f, 12.0f, 5.0f);
const xvParameterInterpolated<xvParameterTypeVariableExp> decayType("s", nullptr, 0.001f, 12.0f, 5.0f);
const xvParameterInterpolated<xvParameterTypeVariableExp> releaseType("s", nullptr, 0.001f, 12.0f, 5.0f);
const xvParameterInterpolated<xvParameterTypeExp> rateCurve("Hz", "%.2f", 0.1f, 30.0f);
const xvParameterInterpolated<xvParameterTypeVariableExp> lfoTime("s", "%.3f", 0.0f, 3.0f, 5.8f);
const xvParameterInterpolated<xvParameterTypeExp> cutoffCurve("Hz", "%.2f", 40.0f, 90000.0f);
const xvParameterTypeString tempoList("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32");

const xvParameterTypeString polyphonyList("Legato|Retrigger|2|3|4|5|6|7|Poly");
const xvParameterTypeString glideModeList("Off|Legato|All");
const xvParameterTypeString voiceModeList("SINGLE|UNISON|CHORD");
const xvParameterTypeString pwmSourceList("Lfo|Manual|Env1|Env2");
const xvParameterTypeString envDirectionList("Normal|Invert");
const xvParameterTypeString vcaModeList("Env1|Env2|Gate");
const xvParameterTypeString lfoShapeList("Ramp Up|Ramp Down|Triangle|Sine|Square|Positive Square|RND1|RND2");
const xvParameterTypeString lfoTriggerList("Auto|Manual");
const xvParameterTypeString arpModeList(
    "As Played|Up|Down|Up & Down|Up & Down Repeat|Down & Up|Down & Up Repeat|Random");
const xvParameterTypeString noiseModelList("Modern|Vintage");

// Groups: 0 global, 1 oscillator, 2 filter, 3 amplifier, 4 envelope 1, 5 envelope 2, 6 LFO,
// 7 controllers, 8 arpeggiator, 9 chorus.
const xvParameterInfo table[J106::parameterCount] = {
    {"OutputVolume", "Volume", &pctType, nullptr, 0, 0, 0.5f, 0},
    {"Polyphony", "Polyphony", &polyphonyList, nullptr, 1, 0, 0.5f, 0},
    {"AnalogueNess", "Analog", &pctType, nullptr, 2, 0, 0.0f, 0},
    {"GlideMode", "Glide Mode", &glideModeList, nullptr, 3, 0, 0.0f, 0},
    {"GlideTime", "Glide Time", &glideType, nullptr, 4, 0, 0.0f, 0},
    {"OscVoiceMode", "Voice Mode", &voiceModeList, nullptr, 5, 1, 0.0f, 0},
    {"UnisonDetuneAmount", "Unison Detune", &pctType, nullptr, 6, 1, 0.0f, 0},
    {"Osc1Saw", "Saw", &onOffType, nullptr, 7, 1, 1.0f, 0},
    {"Osc1Pulse", "Pulse", &onOffType, nullptr, 8, 1, 0.0f, 0},
    {"SubOn", "Sub", &onOffType, nullptr, 9, 1, 0.0f, 0},
    {"SubLevel", "Sub Level", &pctType, nullptr, 10, 1, 0.0f, 0},
    {"NoiseLevel", "Noise Level", &pctType, nullptr, 11, 1, 0.0f, 0},
    {"PulseWidthModulation", "PWM", &pctType, nullptr, 12, 1, 0.0f, 0},
    {"LfoPitchModulationAmount", "LFO Pitch Modulation", &pctType, nullptr, 13, 1, 0.0f, 0},
    {"PulseWidthModulationSource", "PWM Source", &pwmSourceList, nullptr, 14, 1, 0.5f, 0},
    {"ChordModeRecord", "Chord Record", &onOffType, nullptr, 15, 1, 0.0f, 0},
    {"ChordModeShift1", "Chord Note 1", &semiType, nullptr, 16, 1, 0.0f, 0},
    {"ChordModeShift2", "Chord Note 2", &semiType, nullptr, 17, 1, 0.0f, 0},
    {"ChordModeShift3", "Chord Note 3", &semiType, nullptr, 18, 1, 0.0f, 0},
    {"VcfCutoff", "VCF Cutoff", &cutoffCurve, nullptr, 19, 2, 1.0f, 0},
    {"VcfReso", "VCF Reso", &pctType, nullptr, 20, 2, 0.0f, 0},
    {"VcfKeyboardAmount", "VCF Kbd Amount", &pctType, nullptr, 21, 2, 0.0f, 0},
    {"VcfEnvAmount", "VCF Env Amount", &pctType, nullptr, 22, 2, 0.0f, 0},
    {"VcfLfoAmount", "VCF Lfo Amount", &pctType, nullptr, 23, 2, 0.0f, 0},
    {"VcfEnvInvert", "VCF Env Direction", &envDirectionList, nullptr, 24, 2, 0.0f, 0},
    {"VcfVelocity", "VCF Velocity", &pctType, nullptr, 25, 2, 0.0f, 0},
    {"HpfFrequency", "HPF Cutoff", &hpfType, nullptr, 26, 2, 0.0f, 0},
    {"VcaMode", "VCA Mode", &vcaModeList, nullptr, 27, 3, 0.0f, 0},
    {"VcaVelocity", "VCA Velocity", &pctType, nullptr, 28, 3, 0.0f, 0},
    {"EnvAttack", "Env1 Attack", &attackType, nullptr, 29, 4, 0.1f, 0},
    {"EnvDecay", "Env1 Decay", &decayType, nullptr, 30, 4, 0.5f, 0},
    {"EnvSustain", "Env1 Sustain", &pctType, nullptr, 31, 4, 1.0f, 0},
    {"EnvRelease", "Env1 Release", &releaseType, nullptr, 32, 4, 0.25f, 0},
    {"Env2Attack", "Env2 Attack", &attackType, nullptr, 33, 5, 0.1f, 0},
    {"Env2Decay", "Env2 Decay", &decayType, nullptr, 34, 5, 0.5f, 0},
    {"Env2Sustain", "Env2 Sustain", &pctType, nullptr, 35, 5, 1.0f, 0},
    {"Env2Release", "Env2 Release", &releaseType, nullptr, 36, 5, 0.25f, 0},
    {"LfoShape", "Lfo Shape", &lfoShapeList, nullptr, 37, 6, 0.0f, 0},
    {"LfoSync", "Lfo Sync", &onOffType, nullptr, 38, 6, 0.0f, 0},
    {"LfoResync", "Lfo Resync", &onOffType, nullptr, 39, 6, 0.0f, 0},
    {"LfoSpeed", "Lfo Speed", &rateCurve, nullptr, 40, 6, 0.0f, 0},
    {"LfoDelay", "Lfo Delay", &lfoTime, nullptr, 41, 6, 0.0f, 0},
    {"LfoRamp", "Lfo Ramp", &lfoTime, nullptr, 42, 6, 0.0f, 0},
    {"LfoTriggerMode", "Lfo Trigger Mode", &lfoTriggerList, nullptr, 43, 6, 0.0f, 0},
    {"LfoTrigger", "Lfo Trigger", &onOffType, nullptr, 44, 6, 0.0f, 0},
    {"ModWheelParameter", "ModWheel", &pctType, nullptr, 45, 7, 0.0f, 0},
    {"PitchBendUpRange", "Pitch Bend Up", &bendType, nullptr, 46, 7, 0.0833333f, 0},
    {"PitchBendDownRange", "Pitch Bend Down", &bendType, nullptr, 47, 7, 0.0833333f, 0},
    {"ModWheelLfoDco", "Lfo ModWheel DCO", &pctType, nullptr, 48, 7, 0.0f, 0},
    {"ModWheelLfoVcf", "Lfo ModWheel VCF", &pctType, nullptr, 49, 7, 0.0f, 0},
    {"PitchBendVcf", "Pitch Bend VCF", &pctType, nullptr, 50, 7, 0.0f, 0},
    {"ChorusMode1", "Chorus I", &onOffType, nullptr, 51, 9, 0.0f, 0},
    {"ChorusMode2", "Chorus II", &onOffType, nullptr, 52, 9, 0.0f, 0},
    {"ChorusNoiseOnOff", "Chorus Noise", &onOffType, nullptr, 53, 9, 0.0f, 0},
    {"ChorusDryWetMix", "Chorus Dry/Wet Mix", &pctType, nullptr, 54, 9, 0.5f, 0},
    {"ArpeggiatorOnOff", "Arpeggiator On", &onOffType, nullptr, 55, 8, 0.0f, 0},
    {"ArpeggiatorSync", "Arpeggiator Sync", &onOffType, nullptr, 56, 8, 1.0f, 0},
    // Synchronised by default, so the row starts with the tempo list.
    {"ArpeggiatorSpeed", "Arpeggiator Speed", &tempoList, nullptr, 57, 8, 0.764706f, 0},
    {"ArpeggiatorRange", "Arpeggiator Range", &octavesType, nullptr, 58, 8, 0.0f, 0},
    {"ArpeggiatorHold", "Arpeggiator Hold", &onOffType, nullptr, 59, 8, 0.0f, 0},
    {"ArpeggiatorGate", "Arpeggiator Gate", &pctType, nullptr, 60, 8, 0.5f, 0},
    {"ArpeggiatorMode", "Arpeggiator Mode", &arpModeList, nullptr, 61, 8, 0.5f, 0},
    {"FilterSaturation", "VCF Saturation", &pctType, nullptr, 62, 2, 0.5f, 0},
    {"FilterDrive", "VCF Drive", &pctType, nullptr, 63, 2, 0.2f, 0},
    {"NoiseModel", "Noise Type", &noiseModelList, nullptr, 64, 1, 0.0f, 0},
};

std::int32_t indexOf(const xvParameterType& type, float n) noexcept { return type.normalisedToIndex(n); }
} // namespace j106Rows

namespace J106Parameters
{
const xvParameterInfo* rows() noexcept { return j106Rows::table; }
const xvParameterType& rateType() noexcept { return j106Rows::rateCurve; }
const xvParameterType& tempoType() noexcept { return j106Rows::tempoList; }
const xvParameterInterpolated<xvParameterTypeExp>& cutoffType() noexcept { return j106Rows::cutoffCurve; }
const xvParameterType& lfoTimeType() noexcept { return j106Rows::lfoTime; }
const xvParameterType& envelopeTimeType(int which) noexcept
{
    return which == 0 ? static_cast<const xvParameterType&>(j106Rows::attackType)
                      : (which == 1 ? static_cast<const xvParameterType&>(j106Rows::decayType) : j106Rows::releaseType);
}
} // namespace J106Parameters

// Mapping ----

float J106::syncedRate(float n, bool synced) const noexcept
{
    if (synced)
    {
        const std::int32_t d = std::clamp(j106Rows::indexOf(j106Rows::tempoList, n), 0, 17);
        const double beatsPerSample =
            streamCopy.beatsPerSample > 0.0 ? streamCopy.beatsPerSample : beatsPerFrameOfTempo(120.0, sampleRate);
        return static_cast<float>(beatsPerSample * static_cast<double>(J106Parameters::tempoFactors[d]) * sampleRate);
    }
    return j106Rows::rateCurve.normalisedToValue(n);
}

void J106::updateLfoRate() noexcept
{
    const float f = syncedRate(getParameter(J106Parameters::lfoSpeed), getParameter(J106Parameters::lfoSync) > 0.5f);
    lfoIncrement = 2.0f * std::min(f * inverseSampleRate, 0.5f);
}

void J106::updateArpStep() noexcept
{
    const float f =
        syncedRate(getParameter(J106Parameters::arpeggiatorSpeed), getParameter(J106Parameters::arpeggiatorSync) > 0.5f);
    // A rate of 0 (no tempo known) keeps the last step length rather than dividing by it.
    if (f > 0.0f)
        arp.stepFrames = std::max<std::int32_t>(1, static_cast<std::int32_t>(sampleRate / f));
}

void J106::switchRowType(int row, bool synced) noexcept
{
    const xvParameterType* wanted = synced ? static_cast<const xvParameterType*>(&j106Rows::tempoList) : &j106Rows::rateCurve;
    if (parameterTable[row].type == wanted)
        return;
    parameterTable[row].type = wanted;
    notifyObserver(xvObserver::descriptionChanged, row, nullptr, 0);
}

void J106::applyVoiceMode() noexcept
{
    switch (voiceMode)
    {
    case 1:
        for (int j = 0; j < 4; ++j)
        {
            laneGains[j] = 0.75f;
            laneRatios[j] = unisonRatios[j];
        }
        sameNoteMode = 1;
        break;
    case 2:
        for (int j = 0; j < 4; ++j)
        {
            laneGains[j] = 0.5f;
            laneRatios[j] = chordRatios[j];
        }
        sameNoteMode = 2;
        break;
    default:
        for (int j = 0; j < 4; ++j)
        {
            laneGains[j] = j == 0 ? 1.0f : 0.0f;
            laneRatios[j] = 1.0f;
        }
        sameNoteMode = 2;
        break;
    }
}

void J106::applyChorusMode() noexcept
{
    const int m = (getParameter(51) > 0.5f ? 1 : 0) + (getParameter(52) > 0.5f ? 2 : 0);
    chorus.setMode(m);
    chorusNoiseLevel = (m != 0 && getParameter(J106Parameters::chorusNoiseOnOff) > 0.5f) ? 0.0005f : 0.0f;
}

void J106::recordChord() noexcept
{
    const int count = std::min(arp.heldCount(), 4);
    // No key held: nothing to capture (a stuck record button must not wipe the chord).
    if (count == 0)
        return;
    int notes[4] = {128, 128, 128, 128};
    for (int k = 0; k < count; ++k)
        notes[k] = arp.held(k).note;
    for (int a = 1; a < 4; ++a) // four places: an insertion sort
        for (int b = a; b > 0 && notes[b - 1] > notes[b]; --b)
            std::swap(notes[b - 1], notes[b]);
    for (int k = count; k < 4; ++k)
        notes[k] = notes[0];
    for (int k = 1; k < 4; ++k)
    {
        const float n = static_cast<float>(notes[k] - notes[0]) / 127.0f;
        xvDSP::setParameter(15 + k, n);
        parameterChanged(15 + k, n);
    }
}

void J106::hardStopVoices() noexcept
{
    for (std::uint64_t i = 0; i < activePool->count; ++i)
    {
        J5VeskSynthVoiceBase* v = activePool->voices[i];
        if (v->killing)
            continue;
        v->killing = true;
        v->finished = true;
        v->controllerChanged();
    }
}

void J106::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate;
    switch (index)
    {
    case 1:
    {
        const std::int32_t i = j106Rows::indexOf(j106Rows::polyphonyList, n);
        const std::int64_t limit = i <= 1 ? 1 : (i == 8 ? 32 : i);
        polyphony = limit;
        const auto active = static_cast<std::int64_t>(activePool->count);
        for (std::int64_t k = 0; k < active - limit; ++k)
        {
            J5VeskSynthVoiceBase* v = findQuietestVoice(false);
            if (!v)
                break;
            v->killing = true;
            v->kill();
        }
        monoLegato = i == 0;
        monoFallback = limit == 1;
        break;
    }
    case 2:
    case 11:
    case 20:
    {
        // The oscillator mix always carries a little noise, more with resonance and analog-ness.
        const float x = 0.001f * getParameter(20) + 0.02f * getParameter(2);
        noiseLevel = x + (1.0f - x) * getParameter(11);
        if (index == 20)
            controlTargets[1] = 0.735f * n;
        break;
    }
    case 3: glideMode = static_cast<std::int32_t>(2.0f * n + 0.5f); break;
    case 4: glideTime = 0.01f + 4.99f * n * n; break;
    case 5:
        voiceMode = j106Rows::indexOf(j106Rows::voiceModeList, n);
        applyVoiceMode();
        break;
    case 6:
    {
        static constexpr float spread[4] = {0.0f, 0.02f, -0.0225f, 0.014166667f};
        const float amount = 0.936f * n * n + 0.064f;
        for (int j = 0; j < 4; ++j)
            unisonRatios[j] = 1.0f + amount * spread[j];
        if (voiceMode == 1)
            applyVoiceMode();
        break;
    }
    case 7: sawLevel = n > 0.5f ? 1.0f : 0.0f; break;
    case 8: pulseLevel = n > 0.5f ? 1.0f : 0.0f; break;
    case 9:
    case 10:
    {
        const float level = getParameter(10);
        subLevel = getParameter(9) > 0.5f ? 2.0f * level * level : 0.0f;
        break;
    }
    case 12:
    case 14:
    {
        pwmSource = j106Rows::indexOf(j106Rows::pwmSourceList, getParameter(14));
        static constexpr int lane[4] = {1, 0, 2, 3}; // Lfo, Manual, Env1, Env2
        for (float& d : pwmDepths)
            d = 0.0f;
        pwmDepths[lane[std::clamp(pwmSource, 0, 3)]] = getParameter(12);
        break;
    }
    case 13: lfoPitchDepth = n * n * n; break;
    case 15:
        if (n > 0.5f)
            recordChord();
        break;
    case 16:
    case 17:
    case 18:
        chordRatios[index - 15] = ratioOfSemitones(static_cast<float>(j106Rows::indexOf(j106Rows::semiType, n)));
        if (voiceMode == 2)
            applyVoiceMode();
        break;
    case 19: controlTargets[0] = n; break;
    case 21: vcfKeyboard = n; break;
    case 22:
    case 24:
    {
        const float amount = getParameter(22);
        vcfEnvDepth = getParameter(24) > 0.5f ? -amount * amount : amount * amount;
        break;
    }
    case 23: vcfLfoDepth = n; break;
    case 26:
    {
        const float x = (50.0f + 2950.0f * n) * inverseSampleRate;
        hpfCoefficient = x * (2.897f + x * (-3.482f + 1.448f * x));
        break;
    }
    case 27:
    {
        const std::int32_t i = j106Rows::indexOf(j106Rows::vcaModeList, n);
        for (int k = 0; k < 3; ++k)
            vcaSources[k] = k == i ? 1.0f : 0.0f;
        break;
    }
    case 29:
    case 30:
    case 32:
    case 33:
    case 34:
    case 36:
    {
        const bool second = index >= 33;
        const int which = static_cast<int>(index - (second ? 33 : 29)); // 0 attack, 1 decay, 3 release
        const float t = J106Parameters::envelopeTimeType(which == 3 ? 2 : which).normalisedToValue(n);
        J106EnvelopeSettings& s = second ? envelopeSettings2 : envelopeSettings1;
        (which == 0 ? s.attack : (which == 1 ? s.decay : s.release)) = t;
        const auto frames = static_cast<std::int64_t>(t * fs);
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            (second ? inUse(i)->envelope2 : inUse(i)->envelope1).setStageTime(which, frames);
        break;
    }
    case 31:
    case 35:
    {
        const bool second = index == 35;
        (second ? envelopeSettings2 : envelopeSettings1).sustain = n;
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            (second ? inUse(i)->envelope2 : inUse(i)->envelope1).setSustainLevel(n);
        break;
    }
    case 37:
    {
        const std::int32_t i = j106Rows::indexOf(j106Rows::lfoShapeList, n);
        if (i != lfoShape)
        {
            lfoShape = i;
            if (i >= 6)
            {
                lfoPreviousRandom = lfoRandom;
                lfoRandom = static_cast<float>(std::rand()) * 4.656612873e-10f;
            }
        }
        break;
    }
    case 38:
        switchRowType(J106Parameters::lfoSpeed, n > 0.5f);
        updateLfoRate();
        break;
    case 40: updateLfoRate(); break;
    case 41:
    {
        lfoDelayFrames = static_cast<std::int32_t>(j106Rows::lfoTime.normalisedToValue(n) * fs);
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            Voice* v = inUse(i);
            if (v->lfoDelayCountdown > 0)
                v->lfoDelayCountdown = std::max(0, v->lfoDelayCountdown + lfoDelayFrames - v->lfoDelay);
            v->lfoDelay = lfoDelayFrames;
        }
        break;
    }
    case 42:
    {
        lfoRampFrames = static_cast<std::int32_t>(j106Rows::lfoTime.normalisedToValue(n) * fs);
        for (std::uint64_t i = 0; i < activePool->count; ++i)
        {
            Voice* v = inUse(i);
            v->lfoRamp = lfoRampFrames;
            if (lfoRampFrames == 0)
            {
                v->lfoRampLevel = 1.0f;
                v->lfoRampStep = 0.0f;
            }
            else
                v->lfoRampStep = 1.0f / static_cast<float>(lfoRampFrames);
        }
        break;
    }
    case 43:
        lfoManual = n > 0.5f;
        if (!lfoManual)
            lfoGate = true;
        parameterChanged(J106Parameters::lfoTrigger, getParameter(J106Parameters::lfoTrigger));
        break;
    case 44:
        if (lfoManual)
        {
            if (getParameter(J106Parameters::lfoResync) > 0.5f)
                lfoPhase = lfoStartPhase(lfoShape);
            lfoGate = n > 0.5f;
        }
        break;
    case 45: modWheel = n; break;
    case 46:
    case 47:
        if (patchHost)
            patchHost->setPatchParameter(index == 46 ? J5PatchHost::bendRangeUpParameter : J5PatchHost::bendRangeDownParameter,
                                         static_cast<float>(j106Rows::indexOf(j106Rows::bendType, n)) / 24.0f);
        break;
    case 51:
    case 52: applyChorusMode(); break;
    case 53:
        chorusNoiseLevel = (chorus.getMode() != 0 && n > 0.5f) ? 0.0005f : 0.0f;
        break;
    case 54: chorus.setMix(n); break;
    case 55:
    {
        const bool was = arp.on;
        arp.on = n > 0.5f;
        if (!was && arp.on)
            arp.startPosition();
        if (arp.on)
        {
            heldNotes.clear();
            hardStopVoices();
        }
        break;
    }
    case 56:
        switchRowType(J106Parameters::arpeggiatorSpeed, n > 0.5f);
        updateArpStep();
        break;
    case 57: updateArpStep(); break;
    case 58: arp.octaveRange = j106Rows::indexOf(j106Rows::octavesType, n); break;
    case 59:
    {
        arp.setHold(n > 0.5f);
        sustain = n > 0.5f;
        const bool s = getSustain();
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            activePool->voices[i]->setSustain(s);
        break;
    }
    case 60: arp.gate = 0.01f + 0.98f * n; break;
    case 61: arp.mode = j106Rows::indexOf(j106Rows::arpModeList, n); break;
    case 62:
        filterSaturation = 1.0f - 0.9f * n;
        filterSaturationInverse = 1.0f / filterSaturation;
        break;
    case 63: filterDrive = std::exp2(2.0f - 4.0f * n); break;
    default: break; // read where used
    }
}
} // namespace Olvex::J5M
