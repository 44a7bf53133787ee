#include "VintageBassline.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr float basslineSemitone = 0.0577622652f; // ln 2 / 12

/** The three value types of this engine: Float 0..1 "%.2f" whose value text names the setting. */
class WaveformType : public xvParameterTypeFloat
{
public:
    WaveformType() noexcept : xvParameterTypeFloat("%.2f", "", 0.0f, 1.0f) {}
    void getValueText(char* out, std::size_t capacity, float x) const noexcept override
    {
        if (!out || capacity == 0)
            return;
        double a = 0.0;
        if (x < 0.01f)
            std::snprintf(out, capacity, "Saw Oct");
        else if (x < 0.32f)
            a = (0.33 - x) * 300.0, std::snprintf(out, capacity, "%.0f%%Oct %.0f%%Sw", a, 100.0 - a);
        else if (x < 0.35f)
            std::snprintf(out, capacity, "Saw");
        else if (x < 0.65f)
            a = (x - 0.34) * 300.0, std::snprintf(out, capacity, "%.0f%%Sw %.0f%%Squ", 100.0 - a, a);
        else if (x < 0.68f)
            std::snprintf(out, capacity, "Square");
        else if (x < 0.99f)
            a = (x - 0.67) * 300.0, std::snprintf(out, capacity, "%.0f%%Sq %.0f%%Sn", 100.0 - a, a);
        else
            std::snprintf(out, capacity, "Sine");
    }
};

class EQEnvType : public xvParameterTypeFloat
{
public:
    EQEnvType() noexcept : xvParameterTypeFloat("%.2f", "", 0.0f, 1.0f) {}
    void getValueText(char* out, std::size_t capacity, float x) const noexcept override
    {
        if (!out || capacity == 0)
            return;
        if (x > 0.5f)
            std::snprintf(out, capacity, "Freq %.0f%%", (x - 0.5) * 200.0);
        else if (x < 0.5f)
            std::snprintf(out, capacity, "Gain %.0f%%", (0.5 - x) * 200.0);
        else
            std::snprintf(out, capacity, "Off");
    }
};

class AttckType : public xvParameterTypeFloat
{
public:
    AttckType() noexcept : xvParameterTypeFloat("%.2f", "", 0.0f, 1.0f) {}
    void getValueText(char* out, std::size_t capacity, float x) const noexcept override
    {
        if (!out || capacity == 0)
            return;
        if (x > 0.5f)
            std::snprintf(out, capacity, "%.0f%% Hard", (x - 0.5) * 200.0);
        else if (x < 0.5f)
            std::snprintf(out, capacity, "%.0f%% Soft", (0.5 - x) * 200.0);
        else
            std::snprintf(out, capacity, "Neutral");
    }
};

const WaveformType basslineWaveformType;
const EQEnvType basslineEqEnvType;
const AttckType basslineAttckType;
const xvParameterTypePercent basslinePercentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent basslineBiPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString basslineStartPhaseList("Free|0 Degr|180 Degr");
const xvParameterTypeString basslineDriveTypeList("Overdrive|Clip");
const xvParameterTypeExp basslineGlideType("s", nullptr, 0.01f, 2.0f);
const xvParameterTypeFloat basslineEqGainType("%.1f", "dB", 0.0f, 48.0f);
const xvParameterTypeExp basslineEqFreqType(nullptr, "* %.1f", 1.0f, 240.0f);
const xvParameterTypeExp basslineCutoffType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeExp basslineHpfType("Hz", nullptr, 10.0f, 500.0f);
const xvParameterTypeOnOff basslineOnOffType;
const xvParameterTypeInt basslineBendRangeType("%d", "", 0, 12);
const xvParameterTypedB basslineLevelType("%+.1f", "dB", -100.0f, 6.0f);

const xvParameterInfo basslineRows[VintageBassline::parameterCount] = {
    {"Wave", "Waveform", &basslineWaveformType, nullptr, 0, 0, 0.5f, 0},
    {"Sub", "Sub-Octave", &basslinePercentType, nullptr, 1, 0, 0.0f, 0},
    {"Fifth", "Fifth", &basslinePercentType, nullptr, 2, 0, 0.0f, 0},
    {"StartPhaseMode", "Start Phase", &basslineStartPhaseList, nullptr, 3, 0, 0.0f, 0},
    {"Glide", "Glide Time", &basslineGlideType, nullptr, 4, 0, 0.5f, 0},
    {"EQGain", "Boost", &basslineEqGainType, nullptr, 5, 0, 0.0f, 0},
    {"EQFreq", "Boost Freq", &basslineEqFreqType, nullptr, 6, 0, 0.5f, 0},
    {"EQEnv", "Boost Env", &basslineEqEnvType, nullptr, 7, 0, 0.5f, 0},
    {"Cutoff", "LP Cutoff", &basslineCutoffType, nullptr, 8, 1, 0.5f, 0},
    {"Reso", "Reso", &basslinePercentType, nullptr, 9, 1, 0.5f, 0},
    {"EnvMod", "Filter Env", &basslineBiPercentType, nullptr, 10, 1, 0.75f, 0},
    {"HPFCutoff", "HP Cutoff", &basslineHpfType, nullptr, 11, 1, 0.0f, 0},
    {"Attack", "Amp Attack", &basslineAttckType, nullptr, 12, 2, 0.5f, 0},
    {"AmpDecay", "Amp Decay", &basslinePercentType, nullptr, 13, 2, 0.88413f, 0},
    {"FilterDecay", "Filter Decay", &basslinePercentType, nullptr, 14, 2, 0.5f, 0},
    {"PitchAttack", "Pitch Mod", &basslinePercentType, nullptr, 15, 2, 0.0f, 0},
    {"Drive", "Drive", &basslinePercentType, nullptr, 16, 3, 0.0f, 0},
    {"DriveType", "Drive Type", &basslineDriveTypeList, nullptr, 17, 3, 0.0f, 0},
    {"VeloToAmp", "Velo-Amp", &basslinePercentType, nullptr, 18, 4, 0.5f, 0},
    {"VeloToFilter", "Velo-Filter", &basslinePercentType, nullptr, 19, 4, 0.0f, 0},
    {"VeloToEQ", "Velo-Boost", &basslinePercentType, nullptr, 20, 4, 0.0f, 0},
    {"RetriggerEnv", "Env Retrigger", &basslineOnOffType, nullptr, 21, 5, 0.0f, 0},
    {"PitchBendRange", "Bend Range", &basslineBendRangeType, nullptr, 22, 5, 0.2f, 0},
    {"Level", "Global", &basslineLevelType, nullptr, 23, 5, 0.7071f, 0},
};

/** The band-limited impulse h(t) on 0..16, centred at 8: a sinc whose zeros lie 1.1 samples
    apart (a cut-off at 0.45 of the rate), under a Blackman window that makes both ends 0,
    scaled to the peak 0.90813. */
std::array<float, 1025> buildBasslineImpulseTable() noexcept
{
    std::array<float, 1025> t{};
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < VintageBassline::impulseTaps; ++j)
        for (int i = 0; i < VintageBassline::impulsePhases; ++i)
        {
            const double x = j + i / 64.0;
            const double u = (x - 8.0) / 1.1;
            const double sinc = u == 0.0 ? 1.0 : std::sin(pi * u) / (pi * u);
            const double w = x == 0.0 ? 0.0 : 0.42 - 0.5 * std::cos(2.0 * pi * x / 16.0) + 0.08 * std::cos(4.0 * pi * x / 16.0);
            t[static_cast<std::size_t>(i + 64 * j)] = static_cast<float>(0.90813 * sinc * w);
        }
    t[1024] = 0.0f;
    return t;
}
} // namespace

const float* VintageBassline::impulseTable() noexcept
{
    static const std::array<float, 1025> table = buildBasslineImpulseTable();
    return table.data();
}

// Construction ----

VintageBassline::VintageBassline(xvDSP_Parent* parentNode, xvStreamInfo* info) : VESKVoiceManagedDSP(parentNode, info)
{
    initParameters(basslineRows, parameterCount, parameterCount);
    voiceCost = basslineCost;
    startStamp = -1;
    patchHost = J5PatchHost::get(parentNode);
    (void)impulseTable(); // built here, on the constructing thread
    setKnee(preShape, 1.0f, 0.2f);
    setKnee(driveShape, clipInGain, 0.1f);
}

VintageBassline::~VintageBassline() { giveCostBack(); }

float VintageBassline::rate() const noexcept
{
    const float fs = streamInfo ? streamInfo->sampleRate : 44100.0f;
    return std::isfinite(fs) && fs > 0.0f ? fs : 44100.0f;
}

void VintageBassline::giveCostBack() noexcept
{
    if (costInUse != 0 && observer)
        observer->notify(this, xvVoiceNotice::ended, 0, &costInUse, 4, 0.0f);
    costInUse = 0;
}

bool VintageBassline::setStreamInfo(xvStreamInfo* info)
{
    xvDSP::setStreamInfo(info);
    if (observer)
        observer->notify(this, xvVoiceNotice::reset, -1, nullptr, 0, 0.0f);
    clearPendingStarts();
    pendingCountdown = 0;
    resting = true;
    const float fs = rate();
    samplePeriod = 1.0f / fs;
    held.clear();
    bendFactor = 1.0f;
    modWheelTarget = modWheel = 0.0f;
    std::fill(std::begin(sawRing), std::end(sawRing), 0.0f);
    std::fill(std::begin(fifthRing), std::end(fifthRing), 0.0f);
    sawRingIndex = fifthRingIndex = 0;
    integrator = 0.0f;
    fifthSinePhase = subSinePhase = 0.0f;
    sawPhase = fifthPhase = 0.5f;
    targetIncrement = currentIncrement = 261.62555f / fs;
    sawMidDone = fifthMidDone = 0;
    subWeight = 0.0f;
    envelopedCutoff = noteTimeCutoff = cutoffRamp = 0.0f;
    noteTimeReference = 1.0f;
    attackStep = 0.0f;
    band = low = previousInput = third = 0.0f;
    vca = 0.0f;
    attackMultiplier = 1.0f;
    ampEnvelope = 0.0f;
    decayFactor = decayOfRate(0.583f, fs);
    dcTracker = 0.0f;
    hp = 440.0f / fs;
    boostMultiplier = 1000.0f;
    velocityFactor = 1.0f;
    boostRampLength = 8.0f;
    boostRampFrames = 8;
    for (std::int64_t i = 0; i < parameterCount; ++i)
        setParameter(i, getParameter(i));
    releaseConstant = decayOfRate(100.12f, fs);
    const float c = releaseConstant;
    slowRiseCoefficient = 1.0f - 25.0f * (1.0f - c);
    releaseAcceleration = 1.0f - 0.01f * (1.0f - c);
    decayAcceleration = 1.0f;
    fastDecay = 1.0f - 2.0f * (1.0f - c);
    releaseSmoothing = 1.0f - 8.0f * (1.0f - c);
    tailFactor = c;
    vcaCoefficient = c;
    pitchEnvDecay = decayOfRate(89.38f, fs);
    s7 = coefficientOfRate(48.424221f, fs);
    levelRampFraction = std::min(32.0f / fs, 1.0f);
    currentLevel = levelGain * volume;
    driveAmount = driveTarget;
    clipInGain = clipInGainTarget;
    clipOutGain = clipOutGainTarget;
    preShape.history = driveShape.history = overdriveHistory = 0.0f;
    resetBoost();
    setPreClipKnee(1.0f, 0.2f);
    setDriveClipKnee(clipInGain, 0.1f);
    lastOutput = 0.0f;
    retriggered = 0;
    return true;
}

// Parameters ----

void VintageBassline::setParameter(std::int64_t index, float normalised) noexcept
{
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float d = unitClamped(normalised);
    xvDSP::setParameter(index, d);
    applyParameter(static_cast<int>(index), d);
}

void VintageBassline::applyParameter(int index, float d) noexcept
{
    const float fs = rate();
    switch (index)
    {
    case Param::wave:
    {
        const float e = 4.0f * (d - 0.75f);
        if (d >= 0.75f)
        {
            shapeH = 0.0f;
            sineAmount = 2.5f * e;
            sawPathGain = (1.0f - e) * (1.0f - e);
        }
        else
        {
            const float g = 1.3333334f * d;
            shapeH = g < 0.5f ? 1.5f - g : 2.0f - 2.0f * g;
            sineAmount = 0.0f;
            sawPathGain = 1.0f;
        }
        applyParameter(Param::level, getParameter(Param::level));
        break;
    }
    case Param::sub: subLevel = 0.71f * d; break;
    case Param::fifth: fifthLevel = d; break;
    case Param::startPhaseMode: phaseMode = std::clamp(basslineStartPhaseList.normalisedToIndex(d), 0, 2); break;
    case Param::glide: glideCoefficient = coefficientOfRate(std::exp(5.5f - 4.0f * d), fs); break;
    case Param::eqGain:
        boostGainParameter = 48.0f * unitClamped(d + boostGainOffset);
        boostGainTarget = boostGainParameter;
        break;
    case Param::eqFreq: boostMultiplierTarget = basslineEqFreqType.normalisedToValue(unitClamped(d + boostFreqOffset)); break;
    case Param::eqEnv:
    {
        const float h = d > 0.5f ? 2.0f * (d - 0.5f) : 0.0f;
        boostFreqOffset = -0.5f * h * h;
        boostFreqEnvDepth = 100.0f * h * h * h * h;
        applyParameter(Param::eqFreq, getParameter(Param::eqFreq));
        const float k = d < 0.5f ? 2.0f * (0.5f - d) : 0.0f;
        boostGainOffset = -0.5f * k;
        boostGainEnvDepth = 48.0f * k;
        applyParameter(Param::eqGain, getParameter(Param::eqGain));
        break;
    }
    case Param::cutoff: baseCutoff = 220.0f * std::exp(6.0f * (d + cutoffOffset)) / fs; break;
    case Param::reso: damping = 1.48f * (1.0f - d) * (1.0f - d) + 0.02f; break;
    case Param::envMod:
    {
        const float m = 2.0f * std::fabs(d - 0.5f);
        if (d < 0.5f)
        {
            cutoffOffset = 0.5f * m * m;
            filterEnvDepth = -0.99f * m;
        }
        else
        {
            cutoffOffset = -0.5f * m * m;
            filterEnvDepth = 100.0f * m * m * m * m;
        }
        applyParameter(Param::cutoff, getParameter(Param::cutoff));
        break;
    }
    case Param::hpfCutoff: hp = hpCoefficient(basslineHpfType.normalisedToValue(d) / fs); break;
    case Param::attack:
        if (d > 0.5f)
        {
            attackStartValue = 7.0f * 2.0f * (d - 0.5f) + 1.0f;
            attackStartStep = -0.1f; // marks a hard attack; the note start sets the real step
        }
        else if (d < 0.5f)
        {
            attackStartValue = 0.0f;
            attackStartStep = 1.0f / (0.05f * (1.0f - 2.0f * d) * fs);
        }
        else
        {
            attackStartValue = 1.0f;
            attackStartStep = 0.0f;
        }
        break;
    case Param::ampDecay:
        ampDecayFactor = d > 0.995f ? 1.0f : decayOfRate(std::exp(4.5f - 5.7f * d), fs);
        if (decayRefresh) // a held note decays at the new rate from here on
            decayFactor = ampDecayFactor;
        break;
    case Param::filterDecay: envelopeCoefficient = d > 0.995f ? 0.0f : coefficientOfRate(std::exp(4.8f - 4.6f * d), fs); break;
    case Param::pitchAttack: pitchEnvStart = 7.0f * d * d; break;
    case Param::drive:
    {
        driveTarget = 8.0f * d * d + 1.0f;
        hardClipLevel = d < 0.01f ? 40.0f : 4.0f;
        const float t = 20.0f * d * d * d + 0.125f;
        clipInGainTarget = t;
        clipOutGainTarget = d < 0.21f ? 2.5f / t : 8.058798f;
        break;
    }
    case Param::driveType: clipType = d > 0.5f ? 1 : 0; break;
    case Param::veloToAmp: veloAmp = d; break;
    case Param::veloToFilter: veloFilter = d; break;
    case Param::veloToEQ: veloEQ = d; break;
    case Param::retriggerEnv: retriggerEnvelopes = d > 0.5f ? 1 : 0; break;
    case Param::pitchBendRange:
        if (patchHost)
        {
            const float r = static_cast<float>(basslineBendRangeType.normalisedToIndex(d)) / 24.0f;
            patchHost->setPatchParameter(J5PatchHost::bendRangeUpParameter, r);
            patchHost->setPatchParameter(J5PatchHost::bendRangeDownParameter, r);
        }
        break;
    case Param::level: levelGain = (0.2f * shapeH + 0.8f) * 0.075f * d * d; break;
    default: break;
    }
}

// Events ----

int VintageBassline::processEvent(const xvEvent* event) noexcept
{
    if (!event)
        return 0;
    const xvEvent& e = *event;
    switch (e.type())
    {
    case 0x10:
    {
        if (e.data2 == 0 || e.data1 < 2)
            return 1;
        if (costInUse == 0)
        {
            if (!canQueueVoiceStart() && !inQueuedEvent)
                return 1;
            if (!mayStartVoice())
                return 1;
            costInUse = basslineCost;
            if (observer)
                observer->notify(this, xvVoiceNotice::started, 0, &costInUse, 4, 0.0f);
        }
        const std::int32_t offset = e.frameOffset;
        pendingCountdown = offset >= 0 ? offset + 1 : 0;
        if (offset < 0)
        {
            held.push(&e);
            if (inQueuedEvent)
                startNote(e);
            else if (canQueueVoiceStart())
            {
                J5VoiceStartRecord record;
                record.voice = static_cast<J5Voice*>(this);
                std::memcpy(record.payload, &e, sizeof(xvEvent));
                stampVoice(&record, false);
            }
        }
        else
            pendingNote = e;
        return 1;
    }
    case 0x20:
    case 0x80:
    {
        if (e.type() == 0x20 && e.frameOffset > 0)
        {
            queueEvent(e.frameOffset, &e, 8);
            return 1;
        }
        if (const xvEvent* fallback = held.release(e.data1))
        {
            const float f = 440.0f * std::exp((static_cast<float>(fallback->data1) + static_cast<float>(fallback->intAt(8)) +
                                               fallback->floatAt(12) - 69.0f) *
                                              basslineSemitone);
            if (std::isfinite(f))
                targetIncrement = std::min(f, 8000.0f) * samplePeriod;
        }
        else
            releaseNote();
        return 1;
    }
    case 0x30:
    {
        if (e.frameOffset > 0)
        {
            queueEvent(e.frameOffset, &e, 16);
            return 1;
        }
        const float factor = std::exp(e.bendSemitones() * basslineSemitone);
        if (std::isfinite(factor))
            bendFactor = factor;
        return 1;
    }
    case 0x40:
    case 0xB0:
        if (e.type() == 0x40 && e.frameOffset > 0)
        {
            queueEvent(e.data1 == 123 ? e.frameOffset - 1 : e.frameOffset, &e, 8);
            return 1;
        }
        switch (e.data1)
        {
        case 1: modWheelTarget = static_cast<float>(e.data2) * 20.0f / 127.0f; break;
        case 7:
        case 11: volume = static_cast<float>(e.data2) * static_cast<float>(e.data2) * 0.0000620001229f; break;
        case 120:
        case 123:
            held.clear();
            decayFactor = vcaCoefficient = releaseConstant;
            retriggered = decayRefresh = 0;
            startStamp = -1;
            clearPendingStarts();
            break;
        case 121:
            volume = 1.0f;
            modWheelTarget = 0.0f;
            break;
        default: break;
        }
        return 1;
    default:
        return 0;
    }
}

void VintageBassline::releaseNote() noexcept
{
    vcaCoefficient = releaseSmoothing;
    decayFactor = releaseConstant;
    decayAcceleration = releaseAcceleration;
    retriggered = decayRefresh = 0;
}

void VintageBassline::startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept
{
    if (!record || record->voice != static_cast<J5Voice*>(this) || record->startStamp != startStamp)
        return;
    xvEvent e;
    std::memcpy(&e, record->payload, sizeof(xvEvent));
    startNote(e);
}

void VintageBassline::startNote(const xvEvent& e) noexcept
{
    started = 0;
    const float fs = rate();
    const float f = 440.0f * std::exp((static_cast<float>(e.data1) + static_cast<float>(e.intAt(8)) + e.floatAt(12) - 69.0f) * basslineSemitone);
    if (!std::isfinite(f))
        return; // a corrupt tuning plays nothing new
    const float hz = std::min(f, 8000.0f);
    targetIncrement = hz / fs;

    const bool newPhrase = held.count() == 1;
    resting = false;
    if (!newPhrase && !retriggerEnvelopes)
        return; // legato: only the pitch glides
    const bool silent = ampEnvelope + vca < 0.001f;
    if (newPhrase)
    {
        decayAcceleration = 1.0f;
        if (silent)
        {
            sawPhase = fifthPhase = 0.5f;
            std::fill(std::begin(sawRing), std::end(sawRing), 0.0f);
            std::fill(std::begin(fifthRing), std::end(fifthRing), 0.0f);
            dcTracker = integrator = 0.0f;
            if (phaseMode == 1 || phaseMode == 2)
            {
                const float p = phaseMode == 1 ? 0.5f : 0.0f;
                sawPhase = fifthPhase = sinePhase1 = fifthSinePhase = subSinePhase = p;
                sawMidDone = fifthMidDone = phaseMode == 2 ? 1 : 0;
                subWeight = 0.0f;
            }
            band = low = previousInput = third = 0.0f;
            modWheel = modWheelTarget;
        }
    }
    // Attack: a hard attack's overshoot returns to 1 in a third of a period.
    attackMultiplier = attackStartValue;
    attackStep = attackStartStep < 0.0f ? -3.0f * (attackStartValue - 1.0f) * hz / fs : attackStartStep;
    // Velocity.
    const float w = 0.0048664f * static_cast<float>(e.data2);
    const float curve = (w + 1.0f) * w;
    velocityFactor = veloAmp * curve + (1.0f - veloAmp);
    const float cutoffParam = getParameter(Param::cutoff);
    const float noteCutoff =
        220.0f *
        std::exp(6.0f * ((0.8f * (1.0f - veloFilter + static_cast<float>(e.data2) * veloFilter / 127.0f) + 0.2f) * cutoffParam +
                         cutoffOffset)) /
        fs;
    decayFactor = ampDecayFactor;
    decayRefresh = 1;
    if (newPhrase)
        currentIncrement = targetIncrement;
    // Envelopes.
    envelopedCutoff = noteTimeReference = (filterEnvDepth + 1.0f) * noteCutoff;
    noteTimeCutoff = noteCutoff;
    cutoffRamp = 0.0f;
    boostMultiplier = (boostFreqEnvDepth + 1.0f) * boostMultiplierTarget;
    const float g = 1.0f - veloEQ + veloEQ * curve;
    boostGainTarget = boostGainParameter * g;
    boostGain = std::min(48.0f, g * boostGainEnvDepth + boostGainTarget);
    pitchEnv = pitchEnvStart;
    boostValid = 0;
    ampEnvelope = 1.0f;
    vcaCoefficient = releaseConstant;
    retriggered = 0;
    if (newPhrase)
    {
        if (silent)
        {
            vca = attackStartValue;
            resetBoost();
            preShape.history = driveShape.history = overdriveHistory = 0.0f;
            clipInGain = clipInGainTarget;
            clipOutGain = clipOutGainTarget;
        }
    }
    else
        retriggered = 1;
}

void VintageBassline::freeQuietestVoice(std::int32_t urgency, bool force) noexcept
{
    if (urgency < 3)
        return;
    if (force)
    {
        attackStep = vca = ampEnvelope = 0.0f;
        pendingCountdown = 0;
        resting = true;
        giveCostBack();
    }
    else
    {
        retriggered = decayRefresh = 0;
        decayFactor = vcaCoefficient = fastDecay;
    }
}

// Stages ----

void VintageBassline::setKnee(ClipShape& s, float gain, float knee) noexcept
{
    s.knee = knee;
    s.a = -0.25f / knee;
    s.b = (1.0f + 1.0f / knee) * 0.5f;
    s.c = (2.0f - knee - 1.0f / knee) * 0.25f;
    s.gain = gain;
    s.threshold = 1.0f;
}

float VintageBassline::softClip(const ClipShape& s, float x) noexcept
{
    const float y = s.gain * x;
    const float m = std::fabs(y);
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    if (m <= s.threshold - s.knee)
        return y;
    if (m >= s.threshold + s.knee)
        return sign * s.threshold;
    return sign * ((s.a * m + s.b) * m + s.c);
}

float VintageBassline::averagedClip(ClipShape& s, float x) noexcept
{
    const float r = (softClip(s, (s.history + x) * 0.5f) + softClip(s, x)) * 0.5f;
    s.history = x;
    return r;
}

float VintageBassline::overdriveHardClip(float x) const noexcept
{
    const float k = driveAmount, l = hardClipLevel;
    return (x + std::fabs(k * x + l) - std::fabs(k * x - l)) * 0.67f;
}

float VintageBassline::overdrive(float x) noexcept
{
    const float m = (overdriveHistory + x) * 0.5f;
    const float h = driveAmount * m, l = hardClipLevel;
    overdriveHistory = x;
    return ((m + std::fabs(l + h) - std::fabs(h - l)) * 0.67f + driveSoftClip(x)) * 0.5f;
}

float VintageBassline::boostFilter(float x) noexcept
{
    const float w = x - a1 * boostState1 - a2 * boostState2;
    const float out = b0 * w + b1 * boostState1 + b2 * boostState2;
    boostState2 = boostState1;
    boostState1 = w;
    return out;
}

void VintageBassline::updateBoostCoefficients(bool interpolate, float hz, float amplitude, float q) noexcept
{
    if (interpolate && boostRampCounter < boostRampFrames)
    {
        b0 += stepB0, b1 += stepB1, b2 += stepB2, a1 += stepA1, a2 += stepA2;
        ++boostRampCounter;
        return;
    }
    const float fs = rate();
    // Kept below half the rate: at low rates the 20 kHz cap alone would fold the peak over.
    hz = std::clamp(hz, 1.0f, 0.49f * fs);
    const float a = std::sqrt(std::max(amplitude, 1e-6f));
    const float w = 6.2831855f * hz / fs;
    const float alpha = std::sin(w) / (2.0f * q);
    const float norm = 1.0f / (1.0f + alpha / a);
    targetB0 = (1.0f + alpha * a) * norm;
    targetB1 = targetA1 = -2.0f * std::cos(w) * norm;
    targetB2 = (1.0f - alpha * a) * norm;
    targetA2 = (1.0f - alpha / a) * norm;
    if (interpolate)
    {
        const float r = 1.0f / boostRampLength;
        stepB0 = (targetB0 - b0) * r, stepB1 = (targetB1 - b1) * r, stepB2 = (targetB2 - b2) * r;
        stepA1 = (targetA1 - a1) * r, stepA2 = (targetA2 - a2) * r;
        b0 += stepB0, b1 += stepB1, b2 += stepB2, a1 += stepA1, a2 += stepA2;
        boostRampCounter = 1;
    }
    else
    {
        b0 = targetB0, b1 = targetB1, b2 = targetB2, a1 = targetA1, a2 = targetA2;
        stepB0 = stepB1 = stepB2 = stepA1 = stepA2 = 0.0f;
        boostRampCounter = boostRampFrames;
    }
}

void VintageBassline::resetBoost() noexcept
{
    boostState1 = boostState2 = 0.0f;
    b0 = targetB0, b1 = targetB1, b2 = targetB2, a1 = targetA1, a2 = targetA2;
    stepB0 = stepB1 = stepB2 = stepA1 = stepA2 = 0.0f;
}

void VintageBassline::placeImpulse(float* ring, std::int32_t index, float weight, float fraction) noexcept
{
    const float* t = impulseTable();
    const float f = std::clamp(fraction, 0.0f, 0.99999f) * 64.0f;
    const int i = std::min(static_cast<int>(f), 63);
    const float r = f - static_cast<float>(i);
    for (int j = 0; j < impulseTaps; ++j)
    {
        const float a = t[i + 64 * j];
        ring[(index + j) & (impulseTaps - 1)] += weight * (a + r * (t[i + 64 * j + 1] - a));
    }
}

// Rendering ----

bool VintageBassline::countPendingNote() noexcept
{
    if (pendingCountdown <= 0 || --pendingCountdown != 0)
        return false;
    held.push(&pendingNote);
    startNote(pendingNote);
    return true;
}

void VintageBassline::renderVoices(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (hasPendingStarts)
        startPendingVoices();
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    // The sound alternates between idle and active stretches at the frames where it dies or a
    // pending note starts, so calls of any length give the same samples.
    bool sounded = false;
    for (std::int64_t from = 0; from < frames;)
    {
        if (resting)
        {
            from = renderIdle(left, right, from, frames);
            if (from >= frames)
                break;
        }
        from = renderActive(left, right, from, frames);
        sounded = true;
    }
    if (sounded && flags)
        *flags &= ~xvProcessFlags::outputSilent;
}

std::int64_t VintageBassline::renderIdle(float* left, float* right, std::int64_t start, std::int64_t frames) noexcept
{
    // The sound has died: give the cost back, unless a note is already on its way.
    if (pendingCountdown <= 0)
        giveCostBack();
    currentLevel = levelGain * volume * velocityFactor;
    driveAmount = driveTarget;
    held.clear();
    const float tail = 1.0f - 0.2f * (1.0f - releaseConstant);
    for (std::int64_t k = start; k < frames; ++k)
    {
        if (lastOutput != 0.0f)
        {
            lastOutput *= tail;
            left[k] += lastOutput;
            right[k] += lastOutput;
            if (std::fabs(lastOutput) < 1e-8f)
                lastOutput = 0.0f;
        }
        if (countPendingNote())
            return k + 1;
    }
    return frames;
}

std::int64_t VintageBassline::renderActive(float* left, float* right, std::int64_t start, std::int64_t frames) noexcept
{
    const float fs = rate();
    for (std::int64_t k = start; k < frames; ++k)
    {
        // 0. A released sound below 0.01 takes the fast decay, once, at that frame.
        if (attackStep == 0.0f && ampEnvelope + vca < 0.01f && vcaCoefficient != fastDecay)
        {
            retriggered = decayRefresh = 0;
            decayFactor = vcaCoefficient = fastDecay;
        }
        // 1. Clip gains.
        clipOutGain += (clipOutGainTarget - clipOutGain) * s7;
        clipInGain += (clipInGainTarget - clipInGain) * s7;
        driveShape.gain = clipInGain;
        // 2. Attack.
        if (attackStep != 0.0f)
        {
            attackMultiplier += attackStep;
            if ((attackStep > 0.0f && attackMultiplier >= 1.0f) || (attackStep < 0.0f && attackMultiplier < 1.0f))
            {
                attackMultiplier = 1.0f;
                attackStep = 0.0f;
            }
        }
        // 3-4. Glide and pitch.
        currentIncrement += (targetIncrement - currentIncrement) * glideCoefficient;
        const float inc = std::min(0.33f, (pitchEnv + 1.0f) * bendFactor * currentIncrement);
        pitchEnv *= pitchEnvDecay;
        // 5. Phases.
        sawPhase -= inc;
        fifthPhase -= 1.5f * inc;
        sinePhase1 += 2.0f * inc;
        if (sinePhase1 > 1.0f)
            sinePhase1 -= 2.0f;
        fifthSinePhase += 3.0f * inc;
        if (fifthSinePhase > 1.0f)
            fifthSinePhase -= 2.0f;
        subSinePhase += inc;
        if (subSinePhase > 1.0f)
            subSinePhase -= 2.0f;
        const float h = shapeH;
        const float midThreshold = h < 1.0f ? 0.5f - 0.1f * h * h : 0.5f;
        // 6. Saw impulses: the mid-cycle step (weight H - 1) or the wrap (1 + sub weight).
        if (!sawMidDone && sawPhase <= sawMidThreshold)
        {
            if (inc > 0.0f)
                placeImpulse(sawRing, sawRingIndex, h - 1.0f, (sawMidThreshold - sawPhase) / inc);
            sawMidDone = 1;
        }
        else if (sawPhase < 0.0f)
        {
            if (inc > 0.0f)
                placeImpulse(sawRing, sawRingIndex, 1.0f + subWeight, -sawPhase / inc);
            subWeight = subWeight > 0.0f ? -subWeight : subLevel;
            sawPhase += 1.0f;
            if (sawPhase < 0.0f)
                sawPhase = 0.0f;
            if (h != 1.0f)
                sawMidDone = 0;
            sawMidThreshold = midThreshold;
        }
        // 7. Fifth impulses.
        const float fifthInc = 1.5f * inc;
        if (!fifthMidDone && fifthPhase <= fifthMidThreshold)
        {
            if (fifthInc > 0.0f)
                placeImpulse(fifthRing, fifthRingIndex, h - 1.0f, (fifthMidThreshold - fifthPhase) / fifthInc);
            fifthMidDone = 1;
        }
        else if (fifthPhase < 0.0f)
        {
            if (fifthInc > 0.0f)
                placeImpulse(fifthRing, fifthRingIndex, 1.0f, -fifthPhase / fifthInc);
            fifthPhase += 1.0f;
            if (fifthPhase < 0.0f)
                fifthPhase = 0.0f;
            if (h != 1.0f)
                fifthMidDone = 0;
            fifthMidThreshold = midThreshold;
        }
        // 9. Rings and the leaky integrator.
        const float s = sawRing[sawRingIndex];
        sawRing[sawRingIndex] = 0.0f;
        sawRingIndex = (sawRingIndex + 1) & (impulseTaps - 1);
        const float q = fifthRing[fifthRingIndex];
        fifthRing[fifthRingIndex] = 0.0f;
        fifthRingIndex = (fifthRingIndex + 1) & (impulseTaps - 1);
        integrator = integrator - hp * integrator + (s - h * inc) + fifthLevel * (q - 1.5f * h * inc);
        // 10. Sine blend.
        float o = integrator;
        if (sineAmount > 0.0f)
        {
            const auto p = [](float x) noexcept { return x - 1.5f * x * x * x + 0.5f * x * x * x * x * x; };
            o = sineAmount * p(sinePhase1) + sawPathGain * integrator;
            if (subLevel + fifthLevel > 0.0f)
                o += sineAmount * (fifthLevel * p(fifthSinePhase) + subLevel * p(subSinePhase));
        }
        // 11. Boost.
        boostMultiplier += (boostMultiplierTarget - boostMultiplier) * envelopeCoefficient;
        const float boostHz = std::min(20000.0f, inc * boostMultiplier * fs);
        boostGain += (boostGainTarget - boostGain) * envelopeCoefficient;
        if (boostValid && boostRampCounter < boostRampFrames)
            b0 += stepB0, b1 += stepB1, b2 += stepB2, a1 += stepA1, a2 += stepA2, ++boostRampCounter;
        else // new targets every eighth frame: the gain's power of ten only then
            updateBoostCoefficients(boostValid != 0, boostHz, gainOfDecibelsByProduct(boostGain), 5.0f);
        boostValid = 1;
        o = boostFilter(o);
        // 12. Pre-clip.
        const float x = preClip(o);
        // 13. Filter.
        modWheel += (modWheelTarget - modWheel) * s7;
        envelopedCutoff += (noteTimeCutoff - envelopedCutoff) * envelopeCoefficient;
        const float reference = noteTimeReference > 1e-12f ? noteTimeReference : 1e-12f;
        cutoffRamp += ((filterEnvDepth + 1.0f) * baseCutoff / reference - cutoffRamp) * s7;
        const float g = std::min(1.95f - 0.8f * damping, (modWheel + 1.0f) * cutoffRamp * envelopedCutoff);
        const float n = previousInput + x;
        previousInput = x;
        band = ((n - band) * damping + n - low) * g + band;
        low = band * g + low;
        third += (low - third) * (g < 0.5f ? 2.0f * g : 1.0f);
        // 14. Amplifier.
        const float target = attackMultiplier * ampEnvelope;
        const float coefficient = retriggered && target > vca ? slowRiseCoefficient : vcaCoefficient;
        vca = (vca - target) * coefficient + target;
        ampEnvelope *= decayFactor;
        decayFactor *= decayAcceleration;
        const float v = third * vca;
        // 15. Drive.
        float z;
        if (clipType)
            z = driveClip(v) * clipOutGain;
        else
        {
            const float m = (overdriveHistory + v) * 0.5f;
            const float hd = driveAmount * m;
            z = ((m + std::fabs(hardClipLevel + hd) - std::fabs(hd - hardClipLevel)) * 0.67f + driveSoftClip(v)) * 0.5f * 2.4f;
            overdriveHistory = v;
        }
        // 16. Output.
        const float out = z * currentLevel + 1e-8f - dcTracker;
        dcTracker += hp * out;
        // Level and drive glide frame by frame (a note starting within the call moves the level's
        // target at its frame), so calls of any length give the same samples.
        const float levelDiff = volume * levelGain * velocityFactor - currentLevel;
        if (std::fabs(levelDiff) >= 1e-8f)
            currentLevel += levelDiff * levelRampFraction;
        const float driveDiff = driveTarget - driveAmount;
        if (std::fabs(driveDiff) >= 1e-8f)
            driveAmount += driveDiff * levelRampFraction;
        left[k] += out;
        right[k] += out;
        lastOutput = out;
        countPendingNote();
        if (isIdle())
        {
            resting = true;
            return k + 1;
        }
    }
    return frames;
}
} // namespace Olvex::J5M
