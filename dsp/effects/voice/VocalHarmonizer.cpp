#include "VocalHarmonizer.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvEvent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString rangeType("Very Low|Low|Mid|High|Very High");
const xvParameterTypeString keyType("A|A#|B|C|C#|D|D#|E|F|F#|G|G#");
const xvParameterTypeString scaleType("Major|Minor|Harm Min|Melo Min|Dorian|Phrygian|Lydian|Mixo|Locrian|Chromatic|Penta|Maj Triad|Min Triad|Root");
const xvParameterTypeString modeType("Scale|Chroma|Fixed");
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp smoothType("ms", "%.0f", 5.0f, 200.0f);
const xvParameterTypeFloat referenceType("%.1f", "Hz", 420.0f, 460.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB volumeType("%+.1f", "dB", -100.0f, 0.0f, "-Inf", 0);
const xvParameterTypePan panType;
const xvParameterTypeFloat formantType("%.1f", "", -7.0f, 7.0f);
const xvParameterTypeFloat eqGainType("%.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeFloat eqHighFType("%.0f", "Hz", 1000.0f, 20000.0f);
const xvParameterTypeFloat eqMidFType("%.0f", "Hz", 200.0f, 4000.0f);
const xvParameterTypeFloat eqLowFType("%.0f", "Hz", 20.0f, 800.0f);

// The Note row's list by the voice's mode.
const xvParameterTypeString scaleNoteType("Oct+|7th+|6th+|5th+|4th+|3rd+|2nd+|Unison|7th-|6th-|5th-|4th-|3rd-|2nd-|Oct-");
const xvParameterTypeString chromaNoteType("+24|+23|+22|+21|+20|+19|+18|+17|+16|+15|+14|+13|+12|+11|+10|+9|+8|+7|+6|+5|+4|+3|+2|+1|0|"
                                           "-1|-2|-3|-4|-5|-6|-7|-8|-9|-10|-11|-12|-13|-14|-15|-16|-17|-18|-19|-20|-21|-22|-23|-24");
const xvParameterTypeString fixedNoteType("G#6|G6|F#6|F6|E6|D#6|D6|C#6|C6|B5|A#5|A5|G#5|G5|F#5|F5|E5|D#5|D5|C#5|C5|B4|A#4|A4|"
                                          "G#4|G4|F#4|F4|E4|D#4|D4|C#4|C4|B3|A#3|A3|G#3|G3|F#3|F3|E3|D#3|D3|C#3|C3|B2|A#2|A2|"
                                          "G#2|G2|F#2|F2|E2|D#2|D2|C#2|C2|B1|A#1|A1|G#1|G1");
constexpr int scaleIntervals[15] = {12, 10, 8, 7, 5, 3, 1, 0, -2, -4, -5, -7, -9, -11, -12};

// The Delay row: free milliseconds or a tempo division.
const xvParameterTypeSquared freeDelayType("%.1f", "ms", 0.0f, 1000.0f);
const xvParameterTypeString syncedDelayType("0|1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|5/8|3/4|7/8|4/4");
constexpr float delayBeats[21] = {0.0f,        1.0f / 16.0f, 1.0f / 12.0f, 3.0f / 32.0f, 1.0f / 8.0f, 1.0f / 6.0f, 3.0f / 16.0f,
                                  1.0f / 4.0f, 1.0f / 3.0f,  3.0f / 8.0f,  1.0f / 2.0f,  2.0f / 3.0f, 3.0f / 4.0f, 1.0f,
                                  4.0f / 3.0f, 3.0f / 2.0f,  2.0f,         5.0f / 2.0f,  3.0f,        7.0f / 2.0f, 4.0f};

using Row = ParameterRow;
const Row rows[VocalHarmonizer::parameterCount] = {
    {"Range", "Voice Range", &rangeType, nullptr, 0, 0, 0.5f, 0},
    {"Key", "Key", &keyType, nullptr, 1, 0, 0.64f, 0},
    {"Scale", "Scale", &scaleType, nullptr, 2, 0, 0.08f, 0},
    {"TimeHumanize", "Timing Humanize", &percentType, nullptr, 3, 0, 0.4f, 0},
    {"TuneHumanize", "Tuning Humanize", &percentType, nullptr, 4, 0, 0.2f, 0},
    {"Smooth", "Smooth", &smoothType, nullptr, 5, 0, 0.5f, 0},
    {"Reference", "Reference", &referenceType, nullptr, 6, 0, 0.5f, 0},
    {"Sync", "Delay Sync", &onOffType, nullptr, 7, 0, 1.0f, 0},
    {"RootOctSplit", "Root Mode Split", &keyType, nullptr, 8, 0, 0.64f, 0},
    {"LeadVol", "LeadVol", &volumeType, nullptr, 9, 0, 1.0f, 0},
    {"HarmVol", "HarmVol", &volumeType, nullptr, 10, 0, 0.7f, 0},
    {"On1", "On 1", &onOffType, nullptr, 11, 0, 1.0f, 0},
    {"On2", "On 2", &onOffType, nullptr, 12, 0, 1.0f, 0},
    {"On3", "On 3", &onOffType, nullptr, 13, 0, 1.0f, 0},
    {"On4", "On 4", &onOffType, nullptr, 14, 0, 1.0f, 0},
    {"Mode1", "Mode 1", &modeType, nullptr, 15, 0, 0.0f, 0},
    {"Mode2", "Mode 2", &modeType, nullptr, 16, 0, 0.0f, 0},
    {"Mode3", "Mode 3", &modeType, nullptr, 17, 0, 0.0f, 0},
    {"Mode4", "Mode 4", &modeType, nullptr, 18, 0, 0.0f, 0},
    {"Note1", "Note 1", &scaleNoteType, nullptr, 19, 0, 0.36f, 0},
    {"Note2", "Note 2", &scaleNoteType, nullptr, 20, 0, 0.36f, 0},
    {"Note3", "Note 3", &scaleNoteType, nullptr, 21, 0, 0.72f, 0},
    {"Note4", "Note 4", &scaleNoteType, nullptr, 22, 0, 0.72f, 0},
    {"Vol1", "Vol 1", &volumeType, nullptr, 23, 0, 1.0f, 0},
    {"Vol2", "Vol 2", &volumeType, nullptr, 24, 0, 1.0f, 0},
    {"Vol3", "Vol 3", &volumeType, nullptr, 25, 0, 1.0f, 0},
    {"Vol4", "Vol 4", &volumeType, nullptr, 26, 0, 1.0f, 0},
    {"Pan1", "Pan 1", &panType, nullptr, 27, 0, 0.0f, 0},
    {"Pan2", "Pan 2", &panType, nullptr, 28, 0, 1.0f, 0},
    {"Pan3", "Pan 3", &panType, nullptr, 29, 0, 0.0f, 0},
    {"Pan4", "Pan 4", &panType, nullptr, 30, 0, 1.0f, 0},
    {"Formant1", "Formant 1", &formantType, nullptr, 31, 0, 0.5f, 0},
    {"Formant2", "Formant 2", &formantType, nullptr, 32, 0, 0.5f, 0},
    {"Formant3", "Formant 3", &formantType, nullptr, 33, 0, 0.5f, 0},
    {"Formant4", "Formant 4", &formantType, nullptr, 34, 0, 0.5f, 0},
    {"Delay1", "Delay 1", &syncedDelayType, nullptr, 35, 0, 0.0f, 0},
    {"Delay2", "Delay 2", &syncedDelayType, nullptr, 36, 0, 0.0f, 0},
    {"Delay3", "Delay 3", &syncedDelayType, nullptr, 37, 0, 0.0f, 0},
    {"Delay4", "Delay 4", &syncedDelayType, nullptr, 38, 0, 0.0f, 0},
    {"EQOn", "EQ On", &onOffType, nullptr, 39, 0, 0.0f, 0},
    {"EQHigh", "EQ High", &eqGainType, nullptr, 40, 0, 0.5f, 0},
    {"EQHighF", "EQ High F", &eqHighFType, nullptr, 41, 0, 0.5f, 0},
    {"EQMid", "EQ Mid", &eqGainType, nullptr, 42, 0, 0.5f, 0},
    {"EQMidF", "EQ Mid Freq", &eqMidFType, nullptr, 43, 0, 0.5f, 0},
    {"EQLow", "EQ Low", &eqGainType, nullptr, 44, 0, 0.5f, 0},
    {"EQLowF", "EQ Low Freq", &eqLowFType, nullptr, 45, 0, 0.5f, 0},
};

/** The Note rows under each mode's list, and the Delay rows free and synced: the rows whose
    value type changes, one static copy per type, chosen per instance. */
struct RowSet
{
    Row note[3][VocalHarmonizer::voiceCount];
    Row freeDelay[VocalHarmonizer::voiceCount];

    RowSet()
    {
        const xvParameterType* noteTypes[3] = {&scaleNoteType, &chromaNoteType, &fixedNoteType};
        for (int v = 0; v < VocalHarmonizer::voiceCount; ++v)
        {
            for (int m = 0; m < 3; ++m)
            {
                note[m][v] = rows[VocalHarmonizer::note1 + v];
                note[m][v].type = noteTypes[m];
            }
            freeDelay[v] = rows[VocalHarmonizer::delay1 + v];
            freeDelay[v].type = &freeDelayType;
        }
    }
};
const RowSet rowSet;

const xvParameterTypeString& noteList(int mode) noexcept
{
    return mode == VocalHarmonizer::chromaMode ? chromaNoteType : mode == VocalHarmonizer::fixedMode ? fixedNoteType : scaleNoteType;
}

constexpr float rangeLow[] = {55.0f, 72.0f, 108.0f, 144.0f, 205.0f};
constexpr float rangeHigh[] = {300.0f, 400.0f, 600.0f, 800.0f, 1100.0f};
constexpr float humanizePeriods[VocalHarmonizer::voiceCount] = {2.0f, 3.0f, 4.0f, 1.5f};

/** Scale membership by semitone above the key, one bit per pitch class. */
constexpr std::uint16_t bits(std::initializer_list<int> classes)
{
    std::uint16_t b = 0;
    for (int c : classes)
        b = static_cast<std::uint16_t>(b | (1u << c));
    return b;
}
constexpr std::uint16_t scaleMembers[14] = {
    bits({0, 2, 4, 5, 7, 9, 11}), bits({0, 2, 3, 5, 7, 8, 10}), bits({0, 2, 3, 5, 7, 8, 11}), bits({0, 2, 3, 5, 7, 9, 11}),
    bits({0, 2, 3, 5, 7, 9, 10}), bits({0, 1, 3, 5, 7, 8, 10}), bits({0, 2, 4, 6, 7, 9, 11}), bits({0, 2, 4, 5, 7, 9, 10}),
    bits({0, 1, 3, 5, 6, 8, 10}), 0x0FFF,                        bits({0, 3, 5, 7, 10}),          bits({0, 4, 7}),
    bits({0, 3, 7}),              bits({0}),
};

constexpr float semitone = 1.0594631f;
constexpr float semitoneLog = 0.05776231f; ///< ln 2 / 12 as the harmoniser rounds it

inline int wrap12(int x) noexcept { return ((x % 12) + 12) % 12; }
} // namespace

VocalHarmonizer::VocalHarmonizer(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

// Parameters ----

bool VocalHarmonizer::isTempoSyncable(std::int64_t index) const noexcept
{
    return (index >= note1 && index < note1 + voiceCount) || (index >= delay1 && index < delay1 + voiceCount);
}

const xvParameterInfo* VocalHarmonizer::getParameterInfo(std::int64_t index) const noexcept
{
    if (index >= note1 && index < note1 + voiceCount)
    {
        const auto v = static_cast<int>(index - note1);
        return &rowSet.note[std::clamp(noteRowMode[v].load(std::memory_order_relaxed), 0, 2)][v];
    }
    if (index >= delay1 && index < delay1 + voiceCount && !delayRowSynced.load(std::memory_order_relaxed))
        return &rowSet.freeDelay[index - delay1];
    return xvDSP::getParameterInfo(index);
}

void VocalHarmonizer::updateGains(int v) noexcept
{
    const float on = value(on1 + v) > 0.5f ? 1.0f : 0.0f;
    const float vol = value(vol1 + v);
    const float pan = value(pan1 + v);
    const float g = on * vol * vol;
    voices[v].leftGain = g * (pan < 0.5f ? 1.0f : 1.0f - 2.0f * (pan - 0.5f));
    voices[v].rightGain = g * (pan > 0.5f ? 1.0f : 2.0f * pan);
}

void VocalHarmonizer::updateDelay(int v) noexcept
{
    const float n = value(delay1 + v);
    float d;
    if (delaySynced)
        d = beatSamples * delayBeats[std::clamp(syncedDelayType.normalisedToIndex(n), 0, 20)];
    else
        d = framesOfMilliseconds(freeDelayType.normalisedToValue(n), sampleRate);
    const float longest = 3.0f * sampleRate;
    while (d > longest && longest > 0.0f)
        d *= 0.5f;
    voices[v].delaySamples = std::isfinite(d) && d > 0.0f ? d : 0.0f;
}

void VocalHarmonizer::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index >= on1 && index < on1 + voiceCount)
        return updateGains(static_cast<int>(index - on1));
    if (index >= vol1 && index < pan1 + voiceCount)
        return updateGains(static_cast<int>((index - vol1) % voiceCount));
    if (index >= mode1 && index < mode1 + voiceCount)
    {
        const auto v = static_cast<int>(index - mode1);
        voices[v].mode = std::clamp(modeType.normalisedToIndex(n), 0, 2);
        noteRowMode[v].store(voices[v].mode, std::memory_order_relaxed);
        setParameter(note1 + v, value(note1 + v));
        notifyRowChanged(note1 + v);
        return;
    }
    if (index >= note1 && index < note1 + voiceCount)
    {
        Voice& voice = voices[index - note1];
        const int i = noteList(voice.mode).normalisedToIndex(n);
        switch (voice.mode)
        {
        case scaleMode: voice.interval = scaleIntervals[std::clamp(i, 0, 14)]; break;
        case chromaMode: voice.interval = 24 - std::clamp(i, 0, 48); break;
        default: voice.interval = 59 - std::clamp(i, 0, 61); break;
        }
        return;
    }
    if (index >= formant1 && index < formant1 + voiceCount)
    {
        voices[index - formant1].voice.setFormantShift(std::pow(semitone, -7.0f + 14.0f * n));
        return;
    }
    if (index >= delay1 && index < delay1 + voiceCount)
        return updateDelay(static_cast<int>(index - delay1));

    switch (index)
    {
    case range:
        rangeIndex = std::clamp(rangeType.normalisedToIndex(n), 0, 4);
        rangePending = true;
        break;
    case key: keyIndex = std::clamp(keyType.normalisedToIndex(n), 0, 11); break;
    case scale: scaleIndex = std::clamp(scaleType.normalisedToIndex(n), 0, 13); break;
    case timeHumanize:
        for (Voice& v : voices)
            v.voice.setDelayModulation(n);
        break;
    case tuneHumanize:
        // The voice keeps amount x 0.04 as its depth: the detected pitch swings by up to 4 %.
        for (Voice& v : voices)
            v.voice.setPitchModulation(n);
        break;
    case smooth:
    {
        const float s = smoothType.normalisedToValue(n);
        smoothA = s;
        smoothB = s < 5.0f ? s : s < 20.0f ? (s - 5.0f) * 5.0f + 5.0f : s < 80.0f ? 80.0f : s;
        break;
    }
    case reference: referenceHz = 420.0f + 40.0f * n; break;
    case sync:
        delaySynced = n > 0.5f;
        delayRowSynced.store(delaySynced, std::memory_order_relaxed);
        for (int v = 0; v < voiceCount; ++v)
        {
            setParameter(delay1 + v, value(delay1 + v));
            notifyRowChanged(delay1 + v);
        }
        break;
    case rootOctSplit: splitIndex = std::clamp(keyType.normalisedToIndex(n), 0, 11); break;
    case leadVol: leadTarget = n * n; break;
    case harmVol: harmonyTarget = n * n; break;
    case eqOn: eqFadeTarget = n > 0.5f ? 1.0f : 0.0f; break;
    case eqHigh: bands[0].gainTarget = gainOfDecibels(-12.0f + 24.0f * n); break;
    case eqMid: bands[1].gainTarget = gainOfDecibels(-12.0f + 24.0f * n); break;
    case eqLow: bands[2].gainTarget = gainOfDecibels(-12.0f + 24.0f * n); break;
    case eqHighF: bands[0].frequencyTarget = eqHighFType.normalisedToValue(n); break;
    case eqMidF: bands[1].frequencyTarget = eqMidFType.normalisedToValue(n); break;
    case eqLowF: bands[2].frequencyTarget = eqLowFType.normalisedToValue(n); break;
    default: break;
    }
}

void VocalHarmonizer::tempoChanged(std::int32_t mask, double) noexcept
{
    if (!(mask & xvTempoChange::tempo) || !delaySynced)
        return;
    beatSamples = static_cast<float>(samplesPerBeat());
    for (int v = 0; v < voiceCount; ++v)
        updateDelay(v);
}

// Stream ----

void VocalHarmonizer::designBand(Band& b, bool clear) noexcept
{
    b.section.setPeak(clear, b.frequency, std::sqrt(b.gain), 0.8f, 1.0f, sampleRate);
}

bool VocalHarmonizer::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    historyWrite = 0;
    if (info != nullptr || !history)
    {
        for (int v = 0; v < voiceCount; ++v)
        {
            voices[v].voice.prepare(true, sampleRate, humanizePeriods[v]);
            voices[v].line.setup(sampleRate, 3.0f);
        }
        historySize = std::max(8, static_cast<int>(0.4f * sampleRate));
        if (historySize + 2 != historyCapacity)
        {
            history = std::make_unique<float[]>(static_cast<std::size_t>(historySize + 2));
            historyCapacity = historySize + 2;
        }
        quarterSize = std::max(2, historySize / 4);
        if (quarterSize + 2 != quarterCapacity)
        {
            quarterHistory = std::make_unique<float[]>(static_cast<std::size_t>(quarterSize + 2));
            quarterCapacity = quarterSize + 2;
        }
        tailLength = historySize;
        decimationCoefficient = onePoleCoefficient(4800.0f * inverseSampleRate); // 1200 Hz at the quarter rate
        dcCoefficient = onePoleCoefficient(25.0f * inverseSampleRate);
        beatSamples = static_cast<float>(samplesPerBeat());
        reapplyParameters();
    }
    else
        for (int v = 0; v < voiceCount; ++v)
        {
            voices[v].voice.prepare(false, sampleRate, humanizePeriods[v]);
            voices[v].line.clear();
        }
    std::fill_n(history.get(), historyCapacity, 0.0f);
    std::fill_n(quarterHistory.get(), quarterCapacity, 0.0f);

    for (Voice& v : voices)
    {
        v.voice.setFormantPreserve(true);
        v.voice.setRefine(false);
        v.voice.setDetection(0);
    }
    for (Band& b : bands)
    {
        b.gain = b.gainTarget;
        b.frequency = b.frequencyTarget;
        designBand(b, true);
    }
    eqReload = std::max(1, static_cast<int>(sampleRate * 0.001f));
    eqCountdown = 1;

    historyWrite = quarterWrite = accumulated = 0;
    std::fill(std::begin(accumulator), std::end(accumulator), 0.0f);
    dcA = dcB = decimationA = decimationB = 0.0f;
    harmonyLevel.snap(harmonyTarget);
    leadLevel.snap(leadTarget);
    eqFade.snap(eqFadeTarget);
    tuningMeter.store(0.0f, std::memory_order_relaxed);
    maximumShift = 2.0f;
    for (int v = 0; v < voiceCount; ++v)
    {
        voices[v].shift = static_cast<float>(voices[v].interval);
        voices[v].voicedMs = 0.0f;
        voices[v].voice.attach(v, this, history.get(), quarterHistory.get(), historySize, quarterSize);
        // A cleared line starts at its delay instead of fading in from none over 20 ms.
        SteppedCrossfadeDelay& line = voices[v].line;
        line.requestedDelay = line.currentDelay = line.previousDelay = std::min(voices[v].delaySamples, static_cast<float>(std::max(0, line.length - 1)));
    }
    return true;
}

// Pitch ----

float VocalHarmonizer::correctPitch(int voiceId, bool locked, float f, float periodMs)
{
    if (voiceId < 0 || voiceId >= voiceCount)
        return f;
    Voice& v = voices[voiceId];
    if (!locked || !(f > 0.0f) || !std::isfinite(f))
    {
        v.voicedMs = 0.0f;
        return f;
    }
    const float note = std::log(f / referenceHz) / semitoneLog + 60.0f;
    int r = static_cast<int>(note);
    if (note - static_cast<float>(r) > 0.5f)
        ++r;
    const int pc = wrap12(r);
    const int h = v.interval;
    float g;
    switch (v.mode)
    {
    case scaleMode:
    {
        const int t = wrap12(pc + h + 12);
        const int u = wrap12(t - keyIndex + 12);
        g = static_cast<float>(h + ((scaleMembers[scaleIndex] >> u) & 1u ? 0 : 1));
        break;
    }
    case chromaMode: g = static_cast<float>(h); break;
    case fixedMode: g = std::log(std::pow(semitone, static_cast<float>(h)) * referenceHz * 0.125f / f) / semitoneLog; break;
    default: g = 0.0f; break;
    }

    const float w = std::min(1.0f, v.voicedMs / 200.0f);
    const float time = ((1.0f - w) * smoothA + w * smoothB) * 0.5f;
    const float d = g - v.shift;
    float s = d * periodMs / time;
    if (d > 0.0f)
        s = std::min(s, d);
    else
        s = std::max(s, d);
    s = std::clamp(s, -maximumShift, maximumShift);
    v.shift += s;
    v.voicedMs += periodMs;
    tuningMeter.store(v.shift - static_cast<float>(h), std::memory_order_relaxed);
    return f * std::pow(semitone, v.shift);
}

// Chord ----

void VocalHarmonizer::refreshChord() noexcept
{
    chordCode.store(tracker.chordName(nullptr), std::memory_order_relaxed);
    chordNamed.store(true, std::memory_order_release);
}

int VocalHarmonizer::processEvent(const xvEvent* event) noexcept
{
    if (event == nullptr)
        return 0;
    const int status = event->type();
    const bool noteStatus = status == 0x90 || status == 0x10;
    if (noteStatus && event->data2 != 0)
    {
        tracker.noteOn(event->data1);
        refreshChord();
        return 1;
    }
    if (status == 0x80 || noteStatus)
    {
        tracker.noteOff(event->data1);
        refreshChord();
    }
    else if (status == 0xB0 && (event->data1 == 123 || event->data1 == 120))
    {
        tracker.clear();
        refreshChord();
    }
    return xvDSP::processEvent(event);
}

const void* VocalHarmonizer::getData(std::int32_t k, std::int64_t* outSize)
{
    if (k == fourCC("gTxt"))
    {
        std::memset(chordText, 0, sizeof chordText);
        if (chordNamed.load(std::memory_order_acquire))
            std::strncpy(chordText, CurrentOrLastTriad::nameAt(chordCode.load(std::memory_order_relaxed)), sizeof chordText - 1);
        if (outSize)
            *outSize = sizeof chordText;
        return chordText;
    }
    if (k == fourCC("tune"))
    {
        tuneCopy = std::clamp(2.0f * tuningMeter.load(std::memory_order_relaxed), -1.0f, 1.0f);
        if (outSize)
            *outSize = 4;
        return &tuneCopy;
    }
    return EffectFrame::getData(k, outSize);
}

// Audio ----

void VocalHarmonizer::stepEq() noexcept
{
    if (--eqCountdown > 0)
        return;
    eqCountdown = eqReload;
    for (Band& b : bands)
    {
        bool moved = false;
        const auto approach = [&moved](float& current, float target) {
            const float step = 0.2f * (target - current);
            if (step == 0.0f)
                return;
            moved = true;
            if (std::fabs(step) < 1e-6f)
                current = target;
            else
                current += step;
        };
        approach(b.gain, b.gainTarget);
        approach(b.frequency, b.frequencyTarget);
        if (moved)
            designBand(b, false);
    }
}

void VocalHarmonizer::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (rangePending)
    {
        for (Voice& v : voices)
        {
            v.voice.setRange(rangeLow[rangeIndex], rangeHigh[rangeIndex]);
            v.voice.resetSearchBounds();
        }
        rangePending = false;
    }
    if (silenceTail(flags, frames))
    {
        harmonyLevel.snap(harmonyTarget);
        leadLevel.snap(leadTarget);
        eqFade.snap(eqFadeTarget);
        return;
    }
    harmonyLevel.begin(harmonyTarget, smoothingFactor);
    leadLevel.begin(leadTarget, smoothingFactor);
    eqFade.begin(eqFadeTarget, smoothingFactor);

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float harmony = harmonyLevel.advance();
        const float lead = leadLevel.advance();
        const float fade = eqFade.advance();
        stepEq();

        const float l = inL[i], r = inR[i];
        float x = (l + r) * 0.5f;
        dcA += (x - dcA) * dcCoefficient;
        x -= dcA;
        dcB += (x - dcB) * dcCoefficient;
        x -= dcB;
        if (--historyWrite < 0)
            historyWrite = historySize - 1;
        history[static_cast<std::size_t>(historyWrite)] = x;

        accumulator[accumulated++] = x;
        if (accumulated == 4)
        {
            const float s = accumulator[0] + accumulator[1] + accumulator[2] + accumulator[3];
            const float v = std::fabs(s) < 1e-8f ? 0.0f : s * 0.25f;
            decimationA += (v - decimationA) * decimationCoefficient;
            decimationB += (decimationA - decimationB) * decimationCoefficient;
            flushTiny(decimationA, 1e-8f);
            flushTiny(decimationB, 1e-8f);
            if (--quarterWrite < 0)
                quarterWrite = quarterSize - 1;
            quarterHistory[static_cast<std::size_t>(quarterWrite)] = decimationB;
            accumulated = 0;
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (Voice& v : voices)
        {
            float y = v.voice.processSample(historyWrite, quarterWrite);
            flushTiny(y); // grains of a decayed input replay it below any audible level
            // The line holds 3 s and reads at most its last sample, so a delay of exactly 3 s
            // (a synced 3/4 at 60 BPM) gives the longest delay instead of wrapping to none.
            const float d = v.line.process(y, v.delaySamples);
            sumL += v.leftGain * d;
            sumR += v.rightGain * d;
        }
        float eqL = sumL, eqR = sumR;
        for (Band& b : bands)
            b.section.processStereo(&eqL, &eqR, eqL, eqR);
        outL[i] = ((1.0f - fade) * sumL + fade * eqL) * harmony + l * lead;
        outR[i] = ((1.0f - fade) * sumR + fade * eqR) * harmony + r * lead;
        // The DC blockers and the EQ decay through silence; flushed before they turn subnormal,
        // on every frame, so the frames they drop to 0 on follow the frames, not the calls.
        flushTiny(dcA);
        flushTiny(dcB);
        for (Band& b : bands)
            if (std::fabs(b.section.w1L) + std::fabs(b.section.w2L) + std::fabs(b.section.w1R) + std::fabs(b.section.w2R) < 1e-15f)
                b.section.w1L = b.section.w2L = b.section.w1R = b.section.w2R = 0.0f;
    }
}
} // namespace Olvex::J5M
