// The Sh101 table (452 rows, built into each instance) and what every parameter sets.

#include "dsp/synths/sh101/Sh101.h"
#include "dsp/synths/sh101/Sh101Curves.h"
#include "dsp/synths/sh101/Sh101ValueTypes.h"

#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cmath>

namespace Olvex::J5M::SH101
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeInt semitoneType("%+d", "Semitones", -24, 24);
const xvParameterTypeInt stepNumberType("%d", "", 1, 128);
const xvParameterTypeInt stepCountType("%d", "", 2, 128);
const xvParameterTypeInt octavesType("%d", "Oct", 1, 3);
const xvParameterTypeSquared glideTimeType("%.2f", "s", 0.01f, 5.0f);
const xvParameterTypeString portamentoModeType("All|Legato|Off");
const xvParameterTypeString lfoShapeType("Ramp Up|Ramp Down|Triangle|Sine|Square|Positive Square|RND1|RND2|Noise");
const xvParameterTypeString vcoRangeType("16'|8'|4'|2'");
const xvParameterTypeString pwmSourceType("Env|Manual|Lfo");
const xvParameterTypeString subModeType("2 narrow|2|1");
const xvParameterTypeString vcaModeType("Gate|Env");
const xvParameterTypeString vcaTriggerType("Lfo|Gate|Gate+Trig");
const xvParameterTypeString clockSourceType("LFO|DAW");
const xvParameterTypeString stepSpeedType("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32");
const xvParameterTypeString panelColorType("Grey|Red|Blue|White|Yellow");
const xvParameterInterpolated<xvParameterTypeVariableExpPower> attackTimeType("s", nullptr, 0.001f, 3.587f, 0.66f, 2.1f);
const xvParameterInterpolated<xvParameterTypeVariableExp> decayTimeType("s", nullptr, 0.002f, 20.0f, 4.3f);
const xvParameterInterpolated<xvParameterTypeVariableExp> releaseTimeType("s", nullptr, 0.002f, 18.0f, 4.3f);
const Midi::ParameterTypeStringStepSeqNote stepNoteType;

struct FixedRow
{
    std::int32_t index;
    const char* id;
    const char* label;
    const xvParameterType* type;
    std::int32_t group;
    float defaultValue;
};

// Rows 7 (LFO speed), 438 and 439 (lo-fi amounts) take their types from Sh101Types at build time.
const FixedRow fixedRows[] = {
    {0, "OutputVolume", "Volume", &percentType, 10, 0.25f},
    {1, "GlobalTranspose", "Transpose", &semitoneType, 10, 0.5f},
    {2, "ModWheelLfoAmount", "ModWheel Lfo Amount", &percentType, 10, 0.0f},
    {3, "PortamentoMode", "Portamento Mode", &portamentoModeType, 10, 1.0f},
    {4, "PortamentoTime", "Portamento Time", &glideTimeType, 10, 0.0f},
    {5, "LfoShape", "Lfo Shape", &lfoShapeType, 1, 0.0f},
    {6, "LfoSync", "Lfo Sync", &onOffType, 1, 0.0f},
    {7, "LfoSpeed", "Lfo Speed", nullptr, 1, 0.0f},
    {8, "LfoPitchModulationAmount", "LFO Pitch Modulation", &percentType, 2, 0.0f},
    {9, "VcoRange", "VCO Range", &vcoRangeType, 2, 1.0f},
    {10, "PulseWidth", "Pulse Width", &percentType, 2, 0.0f},
    {11, "PulseWidthModulationSource", "PWM Source", &pwmSourceType, 2, 0.5f},
    {12, "OscSaw", "Saw Level", &percentType, 3, 1.0f},
    {13, "OscPulse", "Pulse Level", &percentType, 3, 0.0f},
    {14, "SubType", "Sub Mode", &subModeType, 3, 1.0f},
    {15, "SubLevel", "Sub Level", &percentType, 3, 0.0f},
    {16, "NoiseLevel", "Noise Level", &percentType, 3, 0.0f},
    {17, "VcfCutoff", "Cutoff", &percentType, 4, 1.0f},
    {18, "VcfReso", "Resonance", &percentType, 4, 0.0f},
    {19, "VcfEnvAmount", "Vcf Env Amount", &percentType, 4, 0.0f},
    {20, "VcfModAmount", "Vcf Mod Amount", &percentType, 4, 0.0f},
    {21, "VcfKeyboardAmount", "Vcf Kbd Amount", &percentType, 4, 0.0f},
    {22, "VcaMode", "VCA Mode", &vcaModeType, 5, 1.0f},
    {23, "VcaEnvTrig", "VCA Env Trig", &vcaTriggerType, 6, 0.5f},
    {24, "EnvAttack", "Env1 Attack", &attackTimeType, 6, 0.1f},
    {25, "EnvDecay", "Env1 Decay", &decayTimeType, 6, 0.5f},
    {26, "EnvSustain", "Env1 Sustain", &percentType, 6, 1.0f},
    {27, "EnvRelease", "Env1 Release", &releaseTimeType, 6, 0.25f},
    {28, "Reserved1", "Reserved", &onOffType, 10, 0.0f},
    {29, "Reserved2", "Reserved", &onOffType, 10, 0.0f},
    {30, "Reserved3", "Reserved", &onOffType, 10, 0.0f},
    {31, "ArpeggiatorUp", "Arp Up", &onOffType, 8, 0.0f},
    {32, "ArpeggiatorDown", "Arp Down", &onOffType, 8, 0.0f},
    {33, "ArpeggiatorUpDown", "Arp Up/Down", &onOffType, 8, 0.0f},
    {34, "ArpeggiatorGate", "Arpeggiator Gate", &percentType, 8, 0.5f},
    {35, "ArpeggiatorHold", "Arpeggiator Hold", &onOffType, 8, 0.0f},
    {36, "ArpeggiatorOctaves", "Arpeggiator Octaves", &octavesType, 8, 0.0f},
    {37, "StepSequencerRecord", "StepSeq Record", &onOffType, 9, 0.0f},
    {38, "StepSequencerPlayback", "StepSeq Playback", &onOffType, 9, 0.0f},
    {39, "StepSequencerClear", "StepSeq Reset", &onOffType, 9, 0.0f},
    {40, "StepSequencerTimeShiftLeft", "StepSeq Shift Left", &onOffType, 9, 0.0f},
    {41, "StepSequencerTimeShiftRight", "StepSeq Shift Right", &onOffType, 9, 0.0f},
    {42, "StepSequencerCurrentStep", "StepSeq Step", &stepNumberType, 9, 0.0f},
    {43, "StepSequencerNumPlaybackSteps", "StepSeq Playback Steps", &stepCountType, 9, 1.0f},
    {44, "StepSequencerTie", "StepSeq Tie", &onOffType, 9, 0.0f},
    {45, "StepSequencerLegato", "StepSeq Legato", &onOffType, 9, 0.0f},
    {46, "StepSequencerRest", "StepSeq Rest", &onOffType, 9, 0.0f},
    {47, "StepSequencerTranspose", "StepSeq Transpose", &semitoneType, 9, 0.5f},
    {48, "StepSequencerClockSource", "Arp/Seq Clock Source", &clockSourceType, 8, 0.0f},
    {49, "StepSequencerStepSpeed", "Arp/Seq Speed", &stepSpeedType, 8, 0.0f},
    {50, "StepSequencerSwing", "Arp/Seq Swing", &percentType, 8, 0.0f},
    {435, "StepSequencerLocked", "StepSeq Locked", &onOffType, 9, 0.0f},
    {436, "FrontPanelColor", "Front Panel Color", &panelColorType, 10, 0.0f},
    {437, "LofiOnOff", "Lo-Fi", &onOffType, 7, 0.0f},
    {438, "DecimatorAmount", "Decimator", nullptr, 7, 0.0f},
    {439, "BitCrushAmount", "Bitcrush", nullptr, 7, 0.0f},
    {440, "LofiDryWet", "Lo-Fi Dry/Wet", &percentType, 7, 0.5f},
};

int itemIndex(const xvParameterType& type, float n) noexcept { return type.normalisedToIndex(n); }
} // namespace

const float Sh101::speedFactors[18] = {0.125f,       1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                       0.375f,       0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                       1.5f,         2.0f,        8.0f / 3.0f, 3.0f,  4.0f,  8.0f};

void Sh101::buildTable()
{
    for (xvParameterInfo& row : parameterTable)
        row = {nullptr, nullptr, nullptr, nullptr, 0, 0, 0.0f, 0};
    for (const FixedRow& f : fixedRows)
    {
        const xvParameterType* type = f.type;
        if (f.index == pLfoSpeed)
            type = &Sh101Types::lfoSpeed();
        else if (f.index == pDecimator || f.index == pBitCrush)
            type = &Sh101Types::loFiPercent();
        parameterTable[f.index] = {f.id, f.label, type, nullptr, f.index, f.group, f.defaultValue, 0};
    }
    for (int i = 1; i <= steps; ++i)
    {
        const int note = pFirstNote + i - 1, gate = pFirstGate + i - 1, step = pFirstStep + i - 1;
        parameterTable[note] = {names.add(std::to_string(note).c_str()), names.addNumbered("Note ", i), &stepNoteType, "", note, 9, 1.0f, 0};
        parameterTable[gate] = {names.add(std::to_string(gate).c_str()), names.addNumbered("Gate ", i), &Sh101Types::gatePercent(), "", gate, 9,
                                0.99999f, 0};
        parameterTable[step] = {names.add(std::to_string(step).c_str()), names.addNumbered("Step ", i), &onOffType, "", step, 9, 1.0f, 0};
    }
    for (int i = 441; i < parameterCount; ++i)
        parameterTable[i] = {names.add(std::to_string(i).c_str()), "Reserved", &onOffType, nullptr, i, 10, 0.0f, 0};
}

const xvParameterInfo* Sh101::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &parameterTable[index] : nullptr;
}

bool Sh101::isTempoSyncable(std::int64_t i) const noexcept
{
    return i == 31 || i == 32 || i == 33 || i == 35 || (i >= 37 && i <= 46) || (i >= 51 && i <= 434);
}

// Sound parameters ----

void Sh101::updateNoiseLevel() noexcept
{
    noiseLevel = 3.8f * Sh101Curves::noiseLevel().normalisedToValue(getParameter(pNoiseLevel)) + 0.001f * getParameter(pVcfReso);
}

void Sh101::updatePwm() noexcept
{
    const float w = getParameter(pPulseWidth);
    pwmManual = pwmSource == 1 ? w : 0.0f;
    pwmLfoDepth = pwmSource == 2 ? w : 0.0f;
    pwmEnvDepth = pwmSource == 0 ? w : 0.0f;
}

void Sh101::forEachVoice(void (*fn)(Voice&, Sh101&, float), float value) noexcept
{
    for (std::uint64_t i = 0; i < activePool->count; ++i)
        fn(*static_cast<Voice*>(activePool->voices[i]), *this, value);
}

void Sh101::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index >= pArpUp && index <= pFirstStep + steps - 1)
    {
        controlChanged(index, n);
        return;
    }
    switch (index)
    {
    case pGlobalTranspose:
    {
        const int t = itemIndex(semitoneType, n);
        transposeSemitones = static_cast<float>(t);
        transposeFactor = ratioOfSemitones(static_cast<float>(t));
        break;
    }
    case pPortamentoMode:
        portamentoMode = static_cast<std::int32_t>(2.0f * n + 0.5f);
        break;
    case pLfoShape:
    {
        const int s = itemIndex(lfoShapeType, n);
        if (s != lfoShape)
        {
            lfoShape = s;
            if (s == 6 || s == 7)
            {
                lfoPreviousRandom = lfoRandom;
                lfoRandom = static_cast<float>(std::rand()) * 4.656612873077393e-10f;
            }
        }
        break;
    }
    case pLfoSync:
        parameterTable[pLfoSpeed].type = n > 0.5f ? static_cast<const xvParameterType*>(&stepSpeedType) : &Sh101Types::lfoSpeed();
        updateLfoRate();
        notifyObserver(xvObserver::descriptionChanged, pLfoSpeed, nullptr, 0);
        break;
    case pLfoSpeed:
        updateLfoRate();
        break;
    case pLfoPitch:
        lfoPitchDepth = 0.76f * n * n * n;
        break;
    case pVcoRange:
    {
        static constexpr float ranges[4] = {0.25f, 0.5f, 1.0f, 2.0f};
        vcoRangeFactor = ranges[itemIndex(vcoRangeType, n)];
        break;
    }
    case pPwmSource:
        pwmSource = itemIndex(pwmSourceType, n);
        updatePwm();
        break;
    case pPulseWidth:
        updatePwm();
        break;
    case pOscSaw:
        sawLevel = (0.25f * n + 0.75f) * Sh101Curves::sawLevel().normalisedToValue(n);
        break;
    case pOscPulse:
        pulseLevel = 0.75f * Sh101Curves::pulseLevel().normalisedToValue(n);
        break;
    case pSubType:
    {
        // The list reads "2 narrow|2|1" upwards; the sub settings are indexed from "1".
        const int k = itemIndex(subModeType, 1.0f - n);
        subRatio = k == 0 ? 0.5f : 0.25f;
        subBlepScale = k == 0 ? 2.0f : 4.0f;
        subPulseWidth = k < 2 ? 0.5f : 0.75f;
        break;
    }
    case pSubLevel:
        subLevel = 0.47f * Sh101Types::subLevelCorrection().normalisedToValue(n) * Sh101Curves::subLevelShape().normalisedToValue(n);
        break;
    case pNoiseLevel:
        updateNoiseLevel();
        break;
    case pVcfCutoff:
        controlTargets[0] = 0.94332474f * n;
        break;
    case pVcfReso:
        controlTargets[1] = 0.828f * n;
        updateNoiseLevel();
        break;
    case pVcfEnvAmount:
        envCutoffDepth = 0.663f * n * n;
        break;
    case pVcaMode:
        if (itemIndex(vcaModeType, n) == 1)
            vcaGains[0] = 1.0f, vcaGains[1] = 0.0f;
        else
            vcaGains[0] = 0.0f, vcaGains[1] = 1.0f;
        break;
    case pVcaEnvTrig:
        vcaEnvTrigger = itemIndex(vcaTriggerType, n);
        break;
    case pEnvAttack:
    case pEnvDecay:
    case pEnvRelease:
    {
        const float seconds = parameterTable[index].type->normalisedToValue(n);
        const int segment = index == pEnvAttack ? 0 : (index == pEnvDecay ? 1 : 3);
        envelopeSettings[segment == 0 ? 0 : (segment == 1 ? 2 : 3)] = seconds;
        const auto frames = static_cast<std::int64_t>(seconds * fs);
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            static_cast<Voice*>(activePool->voices[i])->envelope.setSegmentLength(segment, frames);
        break;
    }
    case pEnvSustain:
        envelopeSettings[1] = n;
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            static_cast<Voice*>(activePool->voices[i])->envelope.setSustain(n);
        break;
    case pDecimator:
        decimation = 31.0f * n + 1.0f;
        break;
    case pBitCrush:
    {
        const float r = 1.0f - n;
        crushScale = std::exp2(22.0f * r * r * r + 2.0f);
        crushInverse = 1.0f / crushScale;
        break;
    }
    default:
        break; // read where used (0, 2, 4, 20, 21, 435-440) or reserved
    }
}

// Arpeggiator and sequencer controls ----

void Sh101::showStep(std::int32_t step) noexcept
{
    if (stepNumberType.normalisedToIndex(getParameter(pSeqCurrentStep)) != step)
        xvDSP::setParameter(pSeqCurrentStep, stepNumberType.indexToNormalised(step));
}

void Sh101::arpButtonsChanged(std::int64_t index, float n) noexcept
{
    if (n > 0.5f)
    {
        if (getParameter(pSeqRecord) > 0.5f)
            setParameter(pSeqRecord, 0.0f);
        if (getParameter(pSeqPlayback) > 0.5f)
            setParameter(pSeqPlayback, 0.0f);
        for (std::int64_t other = pArpUp; other <= pArpUpDown; ++other)
            if (other != index && getParameter(other) != 0.0f)
                setParameter(other, 0.0f);
    }
    const bool up = getParameter(pArpUp) > 0.5f, down = getParameter(pArpDown) > 0.5f, upDown = getParameter(pArpUpDown) > 0.5f;
    const bool any = up || down || upDown;
    if (any && !arp.on)
        arp.startPosition();
    arp.on = any;
    if (any)
        arp.mode = up ? 1 : (down ? 2 : 3);
}

void Sh101::transportUpdate() noexcept
{
    const bool rec = getParameter(pSeqRecord) > 0.5f, play = getParameter(pSeqPlayback) > 0.5f;
    sequencer.running = rec || play;
    sequencer.resyncPending = !sequencer.recordMode;
    sequencer.startDelay = 0;
    sequencer.stepCounter = sequencer.stepLength;
    sequencer.recordMode = rec;
    std::int32_t shown = sequencer.currentStep + 1;
    if (!rec)
    {
        sequencer.currentStep = 0;
        sequencer.oddStep = false;
        sequencer.resyncPending = sequencer.running;
        shown = 1;
    }
    showStep(shown);
}

void Sh101::shiftSteps(bool left) noexcept
{
    sequencer.stopPending = true;
    const int length = sequencer.length < 2 ? 2 : (sequencer.length > steps ? steps : sequencer.length);
    float saved[3];
    const int first = left ? 0 : length - 1;
    const int last = left ? length - 1 : 0;
    const int dir = left ? 1 : -1;
    const std::int64_t rows[3] = {pFirstNote, pFirstGate, pFirstStep};
    for (int r = 0; r < 3; ++r)
        saved[r] = getParameter(rows[r] + first);
    for (int s = first; s != last; s += dir)
        for (int r = 0; r < 3; ++r)
            setParameter(rows[r] + s, getParameter(rows[r] + s + dir));
    for (int r = 0; r < 3; ++r)
        setParameter(rows[r] + last, saved[r]);
}

void Sh101::recordStep(std::int32_t note, std::int32_t velocity) noexcept
{
    const std::int32_t s = sequencer.currentStep >= 0 && sequencer.currentStep < steps ? sequencer.currentStep : 0;
    auto& step = sequencer.lanes[0].steps[s];
    step.note = note;
    step.velocity = static_cast<std::uint8_t>(velocity);
    step.enabled = true;
    sequencer.currentStep = s + 1 >= steps ? 0 : s + 1;
    sequencer.oddStep = !sequencer.oddStep;
    setParameter(pFirstGate + s, getParameter(pSeqLegato) > 0.5f ? 1.0f : 0.99999f);
    xvDSP::setParameter(pFirstNote + s, stepNoteType.indexToNormalised(note));
    xvDSP::setParameter(pFirstStep + s, 1.0f);
    showStep(sequencer.currentStep + 1);
    setParameter(pSeqPlaybackSteps, stepCountType.indexToNormalised(sequencer.currentStep < 2 ? 2 : sequencer.currentStep));
}

void Sh101::controlChanged(std::int64_t index, float n) noexcept
{
    if (index >= pFirstNote && index < pFirstGate)
    {
        sequencer.lanes[0].steps[index - pFirstNote].note = stepNoteType.normalisedToIndex(n);
        return;
    }
    if (index >= pFirstGate && index < pFirstStep)
    {
        sequencer.gate[index - pFirstGate] = n == 1.0f ? 1.0f : 0.98f * n + 0.01f;
        return;
    }
    if (index >= pFirstStep && index < pFirstStep + steps)
    {
        sequencer.lanes[0].steps[index - pFirstStep].enabled = n > 0.5f;
        return;
    }
    switch (index)
    {
    case pArpUp:
    case pArpDown:
    case pArpUpDown:
        arpButtonsChanged(index, n);
        break;
    case pArpGate:
        arp.gate = 0.98f * n + 0.01f;
        break;
    case pArpHold:
        arp.setHold(n > 0.5f);
        sustain = n > 0.5f;
        for (std::uint64_t i = 0; i < activePool->count; ++i)
            activePool->voices[i]->setSustain(getSustain());
        break;
    case pArpOctaves:
        arp.octaveRange = octavesType.normalisedToIndex(n);
        break;
    case pSeqRecord:
        if (n > 0.5f)
        {
            setParameter(pSeqPlayback, 0.0f);
            for (std::int64_t b = pArpUp; b <= pArpUpDown; ++b)
                setParameter(b, 0.0f);
        }
        else if (lengthFollowsRecording)
        {
            lengthFollowsRecording = false;
            setParameter(pSeqPlaybackSteps, stepCountType.indexToNormalised(sequencer.currentStep < 2 ? 2 : sequencer.currentStep));
        }
        transportUpdate();
        break;
    case pSeqPlayback:
        if (n > 0.5f)
        {
            if (getParameter(pSeqRecord) > 0.5f)
                setParameter(pSeqRecord, 0.0f);
            for (std::int64_t b = pArpUp; b <= pArpUpDown; ++b)
                setParameter(b, 0.0f);
        }
        else
            sequencer.legato = false;
        transportUpdate();
        break;
    case pSeqClear:
        if (n > 0.5f)
        {
            sequencer.stopPending = true;
            for (int i = 0; i < steps; ++i)
            {
                setParameter(pFirstNote + i, 1.0f);
                setParameter(pFirstGate + i, 0.99999f);
                setParameter(pFirstStep + i, 1.0f);
            }
            setParameter(pSeqCurrentStep, 0.0f);
            setParameter(pSeqPlaybackSteps, 0.0f);
            lengthFollowsRecording = true;
        }
        break;
    case pSeqShiftLeft:
    case pSeqShiftRight:
        if (n > 0.5f)
            shiftSteps(index == pSeqShiftLeft);
        break;
    case pSeqCurrentStep:
        sequencer.currentStep = stepNumberType.normalisedToIndex(n) - 1;
        sequencer.oddStep = (sequencer.currentStep & 1) != 0;
        if (sequencer.recordMode)
        {
            const bool legatoStep = !sequencer.useGlobalGate && sequencer.gate[sequencer.currentStep] == 1.0f;
            xvDSP::setParameter(pSeqLegato, legatoStep ? 1.0f : 0.0f);
        }
        break;
    case pSeqPlaybackSteps:
        sequencer.length = stepCountType.normalisedToIndex(n);
        break;
    case pSeqTie:
    case pSeqRest:
        if (n > 0.5f)
        {
            if (sequencer.recordMode)
            {
                const std::int32_t s = sequencer.currentStep >= 0 && sequencer.currentStep < steps ? sequencer.currentStep : 0;
                auto& step = sequencer.lanes[0].steps[s];
                step.note = index == pSeqTie ? Midi::StepSequencer<128, 1>::tie : Midi::StepSequencer<128, 1>::none;
                step.velocity = 127;
                step.enabled = true;
                sequencer.currentStep = s + 1 >= steps ? 0 : s + 1;
                sequencer.oddStep = !sequencer.oddStep;
                xvDSP::setParameter(pFirstNote + s, stepNoteType.indexToNormalised(step.note));
            }
            else
            {
                const std::int32_t s = sequencer.currentStep >= 0 && sequencer.currentStep < steps ? sequencer.currentStep : 0;
                const std::int32_t held = sequencer.lanes[0].steps[s].note;
                if (held >= 0 && held <= 129)
                    xvDSP::setParameter(pFirstNote + s, stepNoteType.indexToNormalised(held));
            }
            showStep(sequencer.currentStep + 1);
        }
        break;
    case pSeqLegato:
        if (sequencer.recordMode)
        {
            const std::int32_t s = sequencer.currentStep >= 0 && sequencer.currentStep < steps ? sequencer.currentStep : 0;
            setParameter(pFirstGate + s, n > 0.5f ? 1.0f : 0.99999f);
        }
        else
            sequencer.legato = n > 0.5f;
        break;
    case pSeqTranspose:
        sequencer.lanes[0].baseNote = semitoneType.normalisedToIndex(n);
        break;
    case pClockSource:
    case pStepSpeed:
        updateStepLength();
        break;
    case pSwing:
        sequencer.swing = 0.5f * n;
        arp.swing = 0.5f * n;
        break;
    default:
        break;
    }
}

// Rates ----

double Sh101::beatsPerSample() const noexcept
{
    const xvStreamInfo* info = getStreamInfo();
    return info ? info->beatsPerSample : streamCopy.beatsPerSample;
}

void Sh101::updateLfoRate() noexcept
{
    const float s = getParameter(pLfoSpeed);
    float f;
    if (getParameter(pLfoSync) > 0.5f)
        f = static_cast<float>(beatsPerSample() * speedFactors[stepSpeedType.normalisedToIndex(s)] * fs);
    else
        f = Sh101Types::lfoSpeed().normalisedToValue(s);
    float c = f * inverseFs;
    c = c < 0.5f ? c : 0.5f;
    // Without a tempo a synced LFO would stand still and its half-cycle be endless: it keeps
    // one cycle per 2^24 frames instead, so every frame count stays finite.
    c = c > 5.9604645e-8f ? c : 5.9604645e-8f;
    lfoIncrement = 2.0f * c;
    lfoSamplesPerHalf = 1.0f / (2.0f * c);
    if (getParameter(pClockSource) <= 0.5f)
        updateStepLength();
}

void Sh101::updateStepLength() noexcept
{
    double frames;
    if (getParameter(pClockSource) <= 0.5f)
        frames = 1.0 / (static_cast<double>(lfoIncrement) * 0.5);
    else
    {
        const double bps = beatsPerSample() * speedFactors[stepSpeedType.normalisedToIndex(getParameter(pStepSpeed))];
        frames = bps > 0.0 ? 1.0 / bps : 1 << 24;
    }
    const auto s = static_cast<std::int32_t>(frames < 1.0 ? 1.0 : (frames > (1 << 24) ? (1 << 24) : frames));
    sequencer.stepLength = s;
    arp.stepFrames = s;
}

void Sh101::applyTempo() noexcept
{
    if (getParameter(pLfoSync) > 0.5f)
        updateLfoRate();
    updateStepLength();
}
} // namespace Olvex::J5M::SH101
