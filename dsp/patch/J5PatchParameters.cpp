// The patch's 129 parameters, the settings block derived from them, and the assignment system
// (sources, chains, relative offsets, learning, SF scaling).

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/patch/J5Patch.h"
#include "dsp/synths/patch/ModMatrixRow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
// Value types ----

void xvParameterTypeModSourceMix::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const int a = static_cast<int>(normalised * 100.0f + 0.5f);
    std::snprintf(out, capacity, "%d:%d", 100 - a, a);
}

void xvParameterTypeModSourceMix::getUnitText(char* out, std::size_t capacity, float) const noexcept
{
    if (capacity > 0)
        out[0] = 0;
}

void xvParameterTypeMacroKnobDisplay::getValueText(char* out, std::size_t capacity, float) const noexcept
{
    const bool muteOrSolo = targetParameter == J5Patch::muteCode || targetParameter == J5Patch::soloCode;
    if (targetNode && !muteOrSolo)
        if (const xvParameterInfo* row = targetNode->getParameterInfo(targetParameter); row && row->type)
        {
            row->type->getDisplayText(out, capacity, targetValue);
            return;
        }
    std::snprintf(out, capacity, "%s",
                  targetValue < 0.5f ? "On" : (targetParameter == J5Patch::muteCode ? "Mute" : "Solo"));
}

namespace
{
struct PatchTypes
{
    xvParameterTypeOnOff onOff;
    xvParameterTypedB level12{"%+.1f", "dB", -100.0f, 12.0f, "-Inf"};
    xvParameterTypedB level6{"%+.1f", "dB", -100.0f, 6.0f, "-Inf"};
    xvParameterTypePan pan{"LCR", nullptr, 0.0f, 200.0f};
    xvParameterTypeOff123 midiChannel{"OMNI", 0, 16};
    xvParameterTypeString midiBus{"A|B|C|D|E|F|G|H|FX"};
    xvParameterTypeInt octave{"%+d", "oct", -4, 4};
    xvParameterTypeInt semitones{"%+d", "semi", -12, 12};
    xvParameterTypeString liveTranspose{"-12  (C)|-11  (C#)|-10  (D)|-9  (D#)|-8  (E#)|-7  (F)|-6  (F#)|-5  (G)|-4  (G#)|"
                                        "-3  (A)|-2  (A#)|-1  (B)|0  (C)|+1  (C#)|+2  (D)|+3  (D#)|+4  (E#)|+5  (F)|"
                                        "+6  (F#)|+7  (G)|+8  (G#)|+9  (A)|+10  (A#)|+11  (B)|+12  (C)"};
    xvParameterTypeFloat cents{"%+.1f", "cents", -100.0f, 100.0f};
    xvParameterTypeInt bendRange{"%d", nullptr, 0, 24};
    xvParameterTypeNote note{"%s%d", 0, 127};
    xvParameterTypeInt fade{"%d", nullptr, 0, 127};
    xvParameterTypeInt velocity{"%d", nullptr, 1, 127};
    xvParameterTypeString monoMode{"-|Poly|Mono"};
    xvParameterTypeString glideMode{"-|Off|Legato|On"};
    xvParameterTypePower glideTime{"%.0f", "%", 0.0f, 1000.0f, 3.32193f};
    xvParameterTypeOff123 maxPoly{"Any", 0, 256};
    xvParameterTypeString priority{"Low|Normal|High"};
    xvParameterTypePercent percent{"%.0f", "%", 0.0f, 100.0f};
    xvParameterTypeFloat randomDepth{"%.0f", "%", 0.0f, 200.0f};
    xvParameterTypeModSourceMix sourceMix;
    xvParameterTypeString lfoDest{"-|Pitch|Cutoff|Reso|Amp|Pan"};
    xvParameterTypeFloat bipolarPercent{"%+.0f", "%", -100.0f, 100.0f};
    xvParameterTypeBiSquared pitchDepth{"%+.2f", "semi", -12.0f, 12.0f};
    xvParameterTypeInt globalTranspose{"%+d", "semi", -24, 24};
    xvParameterTypeString automationChannel{"-|A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P"};
    xvParameterTypeInt currentKeyswitch{"%+d", nullptr, -1, 31};
    xvParameterTypeString auxEffect{"-|Master|Send 1|Send 2|Send 3|Send 4"};
    xvParameterTypeString knobDisplay{"Value|Percent|Bipolar"};
    xvParameterTypeInt muteGroup{"%d", nullptr, 1, 32};
    xvParameterTypeString uiGroup{"A|B|C|D|E|F|G|H"};
    xvParameterTypeString filterMode{"OFF|LP24|LP12|LP6|BP24|BP12|HP24|HP12|HQ LP24|HQ LP18|HQ LP12|HQ LP6|HQ BP24|HQ BP12|"
                                     "HQ HP24|HQ HP18|HQ HP12|HQ HP6|HQ BR24|HQ BR12|ECO LP6|Multiple"};
};

PatchTypes& types()
{
    static PatchTypes t;
    return t;
}

struct PatchTable
{
    xvParameterInfo rows[J5Patch::parameterCount];

    PatchTable()
    {
        PatchTypes& t = types();
        int n = 0;
        auto row = [&](const char* id, const char* label, const xvParameterType* type, float def, std::int32_t group = 0) {
            rows[n] = {id, label, type, nullptr, n, group, def, 0};
            ++n;
        };
        row("Mute", "Mute", &t.onOff, 0.0f);
        row("Solo", "Solo", &t.onOff, 0.0f);
        row("LevelTrim", "Level Trim", &t.level12, 0.5f);
        row("Level", "Level", &t.level6, 0.7072f);
        row("Pan", "Pan", &t.pan, 0.5f);
        row("OutputBus", "Output", &J5SendAndOutput::outputTypeNone(), 0.03f);
        static const char* const sendIds[4][3] = {{"Send1On", "Send1Pre", "Send1Level"},
                                                  {"Send2On", "Send2Pre", "Send2Level"},
                                                  {"Send3On", "Send3Pre", "Send3Level"},
                                                  {"Send4On", "Send4Pre", "Send4Level"}};
        static const char* const sendLabels[4][3] = {{"Send 1", "Send 1 Pre", "Send 1 Level"},
                                                     {"Send 2", "Send 2 Pre", "Send 2 Level"},
                                                     {"Send 3", "Send 3 Pre", "Send 3 Level"},
                                                     {"Send 4", "Send 4 Pre", "Send 4 Level"}};
        for (int s = 0; s < 4; ++s)
        {
            row(sendIds[s][0], sendLabels[s][0], &t.onOff, 1.0f);
            row(sendIds[s][1], sendLabels[s][1], &t.onOff, 0.0f);
            row(sendIds[s][2], sendLabels[s][2], &J5SendAndOutput::linearDecibelType(), 0.0f);
        }
        row("PartSends", "Enable Part Sends", &t.onOff, 1.0f);
        row("PartOutputs", "Enable Part Outputs", &t.onOff, 1.0f);
        row("MidiChannel", "MIDI Channel", &t.midiChannel, 0.0f);
        row("MidiBus", "MIDI Bus", &t.midiBus, 0.0f);
        row("Octave", "Octave", &t.octave, 0.5f);
        row("Transpose", "Semitones", &t.semitones, 0.5f);
        row("LiveTranspose", "Semitones", &t.liveTranspose, 0.5f);
        row("FineTune", "Fine Tune", &t.cents, 0.5f);
        row("BendRangeUp", "Pitch Bend Up", &t.bendRange, 0.1f);
        row("BendRangeDown", "Pitch Bend Down", &t.bendRange, 0.1f);
        row("KeyLow", "Key Range Low", &t.note, 0.0f);
        row("KeyLowFade", "Key Fade Low", &t.fade, 0.0f);
        row("KeyHigh", "Key Range High", &t.note, 1.0f);
        row("KeyHighFade", "Key Fade High", &t.fade, 0.0f);
        row("VelLow", "Vel Range Low", &t.velocity, 0.0f);
        row("VelLowFade", "Vel Fade Low", &t.fade, 0.0f);
        row("VelHigh", "Vel Range High", &t.velocity, 1.0f);
        row("VelHighFade", "Vel Fade High", &t.fade, 0.0f);
        row("MonoMode", "Mono/Poly Mode", &t.monoMode, 0.0f);
        row("GlideMode", "Glide Mode", &t.glideMode, 0.0f);
        row("GlideTime", "Glide Time", &t.glideTime, 0.5f);
        row("MaxPoly", "Max Polyphony", &t.maxPoly, 1.0f);
        row("Priority", "Priority", &t.priority, 0.5f);
        static const char* const knobIds[6] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"};
        static const char* const knobLabels[6] = {"Smart Knob 1", "Smart Knob 2", "Smart Knob 3",
                                                  "Smart Knob 4", "Smart Knob 5", "Smart Knob 6"};
        for (int k = 0; k < 6; ++k)
            row(knobIds[k], knobLabels[k], &t.percent, 0.5f);
        static const char* const lfoIds[2][13] = {
            {"Mod1On", "Mod1Mode", "Mod1Sync", "Mod1Rate", "Mod1Trig", "Mod1Delay", "Mod1Fade", "Mod1RandomRate",
             "Mod1RandomDepth", "Mod1RandomStart", "Mod1Source", "Mod1Dest", "Mod1Depth"},
            {"Mod2On", "Mod2Mode", "Mod2Sync", "Mod2Rate", "Mod2Trig", "Mod2Delay", "Mod2Fade", "Mod2RandomRate",
             "Mod2RandomDepth", "Mod2RandomStart", "Mod2Source", "Mod2Dest", "Mod2Depth"}};
        static const char* const lfoLabels[2][13] = {
            {"LFO1 On", "LFO1 Mode", "LFO1 Sync", "LFO1 Rate", "LFO1 Key Trig", "LFO1 Delay", "LFO1 Fade",
             "LFO1 Random Rate", "LFO1 Random Depth", "LFO1 Random Start", "LFO1 Source Mix", "LFO1 Dest", "LFO1 Depth"},
            {"LFO2 On", "LFO2 Mode", "LFO2 Sync", "LFO2 Rate", "LFO2 Key Trig", "LFO2 Delay", "LFO2 Fade",
             "LFO2 Random Rate", "LFO2 Random Depth", "LFO2 Random Start", "LFO2 Source Mix", "LFO2 Dest", "LFO2 Depth"}};
        for (int l = 0; l < 2; ++l)
        {
            row(lfoIds[l][0], lfoLabels[l][0], &t.onOff, 1.0f);
            row(lfoIds[l][1], lfoLabels[l][1], &ModulatorParams::modeType(), 0.0f);
            row(lfoIds[l][2], lfoLabels[l][2], &t.onOff, 0.0f);
            row(lfoIds[l][3], lfoLabels[l][3], &ModulatorParams::rateHzType(), l == 0 ? 0.8004f : 0.5f);
            row(lfoIds[l][4], lfoLabels[l][4], &ModulatorParams::triggerType(), 0.0f);
            row(lfoIds[l][5], lfoLabels[l][5], &ModulatorParams::secondsType(), 0.0f);
            row(lfoIds[l][6], lfoLabels[l][6], &ModulatorParams::secondsType(), 0.0f);
            row(lfoIds[l][7], lfoLabels[l][7], &t.percent, 0.0f);
            row(lfoIds[l][8], lfoLabels[l][8], &t.randomDepth, 0.0f);
            row(lfoIds[l][9], lfoLabels[l][9], &t.percent, 0.0f);
            row(lfoIds[l][10], lfoLabels[l][10], &t.sourceMix, 0.5f);
            row(lfoIds[l][11], lfoLabels[l][11], &t.lfoDest, l == 0 ? 0.2f : 0.4f);
            row(lfoIds[l][12], lfoLabels[l][12], &t.bipolarPercent, 0.5f);
        }
        row("MasterVolume", "Global Volume", &t.level12, 0.5f);
        row("MasterTranspose", "Global Transpose", &t.globalTranspose, 0.5f);
        row("MasterFineTune", "Global Fine Tune", &t.cents, 0.5f);
        row("AutomationChannel", "Automation Channel", &t.automationChannel, 0.0f);
        row("SendAllCCsToParts", "Also Send Assigned CCs to Parts", &t.onOff, 0.0f);
        row("KeyswitchStartNote", "Keyswitch Start Note", &t.note, 0.1875f);
        row("KeyswitchMidiEnable", "Keyswitch MIDI Enable", &t.onOff, 1.0f);
        row("CurrentKeyswitch", "Current Keyswitch", &t.currentKeyswitch, 0.0f);
        row("SoloSafe", "Solo Safe", &t.onOff, 0.0f);
        row("AuxEffectPatch", "Patch Renders Aux FX", &t.auxEffect, 0.0f);
        row("AuxMasterSend", "Global Send Level", &t.level6, 0.7072f);
        row("BypassAllFX", "Disable All Effects", &t.onOff, 0.0f);
        row("Disabled", "Disable Patch MIDI Input", &t.onOff, 0.0f);
        row("SoloActive", nullptr, nullptr, 0.0f);
        static const char* const displayIds[6] = {"Edit1Display", "Edit2Display", "Edit3Display",
                                                  "Edit4Display", "Edit5Display", "Edit6Display"};
        static const char* const displayLabels[6] = {"Smart Knob 1 Display", "Smart Knob 2 Display", "Smart Knob 3 Display",
                                                     "Smart Knob 4 Display", "Smart Knob 5 Display", "Smart Knob 6 Display"};
        for (int k = 0; k < 6; ++k)
            row(displayIds[k], displayLabels[k], &t.knobDisplay, 0.5f);
        static const char* const groupIds[8] = {"MuteGroup1Poly", "MuteGroup2Poly", "MuteGroup3Poly", "MuteGroup4Poly",
                                                "MuteGroup5Poly", "MuteGroup6Poly", "MuteGroup7Poly", "MuteGroup8Poly"};
        static const char* const groupLabels[8] = {"Mute Group 1 Polyphony", "Mute Group 2 Polyphony",
                                                   "Mute Group 3 Polyphony", "Mute Group 4 Polyphony",
                                                   "Mute Group 5 Polyphony", "Mute Group 6 Polyphony",
                                                   "Mute Group 7 Polyphony", "Mute Group 8 Polyphony"};
        for (int g = 0; g < 8; ++g)
            row(groupIds[g], groupLabels[g], &t.muteGroup, 0.0f);
        row("Mod1Name", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("Mod1Data", nullptr, nullptr, 0.0f);
        row("Mod2Name", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("Mod2Data", nullptr, nullptr, 0.0f);
        row("Comment", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("Keywords", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("Author", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("Name", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("MetaData", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("LogoBitmap", nullptr, nullptr, 0.0f);
        row("UiRef", nullptr, nullptr, 0.0f, xvParameterGroup::text);
        row("UiGroup", "UI Group", &t.uiGroup, 0.0f);
        row("SFFiltMode", "Filter Mode", &t.filterMode, 1.0f);
        static const char* const sfIds[14] = {"SFCutoff", "SFReso", "SFFiltEnvDepth", "SFFiltAttack", "SFFiltHold",
                                              "SFFiltDecay", "SFFiltSustain", "SFFiltRelease", "SFAmpAttack",
                                              "SFAmpHold", "SFAmpDecay", "SFAmpSustain", "SFAmpRelease", "SFAmpVel"};
        static const char* const sfLabels[14] = {"Cutoff", "Resonance", "Filter Env Depth", "Filter Attack",
                                                 "Filter Hold", "Filter Decay", "Filter Sustain", "Filter Release",
                                                 "Attack", "Hold", "Decay", "Sustain", "Release", "Vel Sens"};
        for (int k = 0; k < 14; ++k)
            row(sfIds[k], sfLabels[k], &t.bipolarPercent, 0.5f);
        row("SFPartParamTable", nullptr, nullptr, 0.0f);
        for (int i : {5, 20, 21, 28, 29, 30, 31, 32, 33, 34, 35})
            rows[i].flags = 3;
    }
};

PatchTable& patchTable()
{
    static PatchTable t;
    return t;
}

constexpr int listOffset[5] = {0, 132, 138, 170, 186};
constexpr int listSize[5] = {132, 6, 32, 16, 12};
constexpr int nameOffset[3] = {0, 132, 138};
const char* const defaultKnobNames[6] = {"1", "2", "3", "4", "5", "6"};
} // namespace

const xvParameterInfo* J5Patch::getParameterRow(std::int64_t index) noexcept
{
    if (index < 0 || index >= parameterCount)
        return nullptr;
    return &patchTable().rows[index];
}

void J5Patch::enableSFModeRows() noexcept
{
    for (int i : {8, 11, 14, 17})
        patchTable().rows[i].flags = 3;
}

// Values ----

float J5Patch::getParameter(std::int64_t index) const noexcept
{
    if (index >= 0 && index < primaryParameterCount && selfPart.modulationSlots)
        return selfPart.modulationSlots[index].baseValue;
    return xvDSP::getParameter(index);
}

void J5Patch::setParameter(std::int64_t index, float value) noexcept
{
    if (index < 0 || index >= parameterCount)
        return;
    value = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : patchTable().rows[index].defaultValue;
    if (index == 28 && value > getParameter(30))
        value = getParameter(30);
    if (index == 30 && value < getParameter(28))
        value = getParameter(28);
    float effective = value;
    if (index < primaryParameterCount && selfPart.modulationSlots)
    {
        J5ModulationSlot& slot = selfPart.modulationSlots[index];
        slot.baseValue = value;
        if (slot.assignments)
        {
            for (J5Assignment* a = slot.assignments; a; a = a->slotNext)
                effective += a->bipolarValue();
            effective = std::clamp(effective, 0.0f, 1.0f);
        }
    }
    xvDSP::setParameter(index, effective);
    applyParameterEffect(index, effective);
}

namespace
{
std::int32_t indexOf(const xvParameterInfo& row, float x) noexcept { return row.type ? row.type->normalisedToIndex(x) : 0; }
} // namespace

void J5Patch::updateMute() noexcept
{
    muted = (xvDSP::getParameter(0) >= 0.5f ||
             (xvDSP::getParameter(1) < 0.5f && xvDSP::getParameter(86) >= 0.5f && !soloSafe))
                ? 1
                : 0;
    setParameter(18, getParameter(18));
    setParameter(19, getParameter(19));
    updateLevelGain();
}

void J5Patch::updateLevelGain() noexcept
{
    const float trim = xvDSP::getParameter(2);
    float g = trim * xvDSP::getParameter(3);
    if (muted)
        g = auxEffectMode == 1 ? 0.7072f * trim : 0.0f;
    const float gain = 8.0f * g * g;
    output.setParameter(0, gain);
    settings.levelGain = gain;
}

void J5Patch::updateLfoSettings(int lfo) noexcept
{
    const int base = lfo == 0 ? 57 : 70;
    const float m = xvDSP::getParameter(base);
    const std::int32_t own = lfo == 0 ? 10 : 8, other = lfo == 0 ? 1 : 2;
    std::int32_t& sourceA = lfo == 0 ? settings.lfo1SourceA : settings.lfo2SourceA;
    std::int32_t& sourceB = lfo == 0 ? settings.lfo1SourceB : settings.lfo2SourceB;
    sourceA = m >= 0.5f ? own : other;
    sourceB = m >= 0.5f ? other : own;
    (lfo == 0 ? settings.lfo1Mix : settings.lfo2Mix) = m < 0.5f ? m + 0.5f : 1.5f - m;
    const std::int32_t i = indexOf(patchTable().rows[base + 1], xvDSP::getParameter(base + 1));
    const std::int32_t code = i == 0 ? 0 : i + 1;
    (lfo == 0 ? settings.lfo1Destination : settings.lfo2Destination) = code;
    const float d = xvDSP::getParameter(base + 2);
    (lfo == 0 ? settings.lfo1Depth : settings.lfo2Depth) =
        code == 3 ? ModMatrixRow::cutoffDepth(d) : code == 2 ? ModMatrixRow::pitchDepth(d) : ModMatrixRow::bipolarDepth(d);
}

void J5Patch::applyParameterEffect(std::int64_t index, float x) noexcept
{
    const xvParameterInfo& row = patchTable().rows[index];
    const std::int32_t i = indexOf(row, x);
    auto settingsChanged = [this] {
        ++settingsChangeCount;
        settingsDirty = 1;
    };
    auto pitchChanged = [this] {
        ++pitchChangeCount;
        settingsDirty = 1;
    };
    auto stepOf = [this](int r) { return indexOf(patchTable().rows[r], xvDSP::getParameter(r)); };

    switch (index)
    {
    case 0:
    case 86:
        updateMute();
        settingsChanged();
        return;
    case 1:
        if (parent)
            parent->setData(fourCC("J5so"), nullptr, 0);
        updateMute();
        settingsChanged();
        return;
    case 2:
    case 3:
        updateLevelGain();
        settingsChanged();
        return;
    case 18:
        settings.partSends = muted ? 0.0f : x;
        settingsChanged();
        return;
    case 19:
        settings.partOutputs = muted ? 0.0f : x;
        settingsChanged();
        return;
    case 20:
        if (i != midiChannel)
        {
            midiChannel = i;
            if (i != 0)
                midiSettingsChanged = settingsDirty = 1;
        }
        return;
    case 21:
        if (i != midiBus)
        {
            midiBus = i;
            midiSettingsChanged = settingsDirty = 1;
        }
        return;
    case 22:
    case 23:
    case 74:
        transpose = 12 * stepOf(22) + stepOf(23) + stepOf(74);
        return;
    case 24:
    case 25:
    case 75:
        pitchOffset = static_cast<float>(stepOf(24) - 12) + (xvDSP::getParameter(25) + xvDSP::getParameter(75)) * 2.0f - 2.0f;
        pitchChanged();
        return;
    case 26:
        bendRangeUp = static_cast<std::uint8_t>(std::clamp(i, 0, 24));
        pitchChanged();
        return;
    case 27:
        bendRangeDown = static_cast<std::uint8_t>(std::clamp(i, 0, 24));
        pitchChanged();
        return;
    case 28: keyZone.setLow(i); return;
    case 29: keyZone.setLowFade(static_cast<float>(i)); return;
    case 30: keyZone.setHigh(i); return;
    case 31: keyZone.setHighFade(static_cast<float>(i)); return;
    case 32: velocityZone.setLow(i); return;
    case 33: velocityZone.setLowFade(static_cast<float>(i)); return;
    case 34: velocityZone.setHigh(i); return;
    case 35: velocityZone.setHighFade(static_cast<float>(i)); return;
    case 36:
        settings.monoMode = i;
        settingsChanged();
        return;
    case 37:
        settings.glideMode = i;
        settingsChanged();
        return;
    case 38:
    {
        const float f = x > 0.04f ? 1.0f : 25.0f * x;
        settings.glideTime = f * std::exp((x - 0.5f) * 6.1f);
        settingsChanged();
        return;
    }
    case 39: maxPolyphony = i; return;
    case 40: priority = i; return;
    case 73:
        settings.globalVolume = 4.0f * x * x;
        output.setParameter(18, settings.globalVolume);
        settingsChanged();
        return;
    case 77: sendAllCCsToParts = i != 0 ? 1 : 0; return;
    case 78: keyswitchStartNote = i; return;
    case 79: keyswitchMidiEnabled = i != 0 ? 1 : 0; return;
    case 81:
        soloSafe = (i != 0 || auxEffectMode != 0) ? 1 : 0;
        setParameter(86, xvDSP::getParameter(86));
        return;
    case 82:
        auxEffectMode = i;
        soloSafe = (xvDSP::getParameter(81) >= 0.5f || i != 0) ? 1 : 0;
        if (i == 1)
        {
            if (streamManager)
                streamManager->setCaptureMain(true);
            output.lockOutput();
        }
        return;
    case 83: auxSendTarget = 2.0f * x * x; return;
    case 84: bypassAllEffects = i != 0 ? 1 : 0; return;
    case 85:
        midiInputDisabled = i != 0 ? 1 : 0;
        if (midiInputDisabled)
            // The installed list: parameters may change on the audio thread, which must not read
            // a list the main thread can still take back.
            if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
                for (J5PartListEntry* e = list; e->part; ++e)
                    if (e->part->node)
                        e->part->node->setData(fourCC("J5zz"), nullptr, 0);
        return;
    default:
        break;
    }
    if (index >= 4 && index <= 17)
        output.setParameter(static_cast<int>(index - 3), x);
    else if (index >= 41 && index <= 46)
    {
        const int k = static_cast<int>(index - 41);
        if (x != settings.knobs[k])
        {
            if (applyKnobsToAssignments)
                applyAssignmentChain(listHead(1, k), x);
            settings.knobs[k] = x;
            ++settings.knobChangeCount;
            settingsChanged();
        }
    }
    else if ((index >= 47 && index <= 56) || (index >= 60 && index <= 69))
    {
        const bool first = index < 60;
        (first ? lfo1 : lfo2).setParameter(static_cast<int>(index - (first ? 47 : 60)), x);
        settingsChanged();
        if (index == 49 || index == 62)
            xvDSP::setParameter(index + 1, xvDSP::getParameter(index + 1));
    }
    else if (index == 57 || index == 70 || index == 58 || index == 71 || index == 59 || index == 72)
    {
        const int lfo = index < 60 ? 0 : 1;
        updateLfoSettings(lfo);
        settingsChanged();
        if (index != 57 && index != 70)
        {
            const int depthRow = lfo == 0 ? 59 : 72;
            xvDSP::setParameter(depthRow, xvDSP::getParameter(depthRow));
        }
    }
    else if (index >= 87 && index <= 92)
        knobDisplayMode[index - 87] = i;
    else if (index >= 93 && index <= 100)
        voiceGroupLimit[index - 92] = i;
    else if (index >= 113 && index <= 127 && sfMode)
        applySFParameter(static_cast<int>(index - 113), x);
}

const xvParameterInfo* J5Patch::getParameterInfo(std::int64_t index) const noexcept
{
    const xvParameterInfo* row = getParameterRow(index);
    if (!row)
        return nullptr;
    PatchTypes& t = types();
    if (index >= 41 && index <= 46)
    {
        const int k = static_cast<int>(index - 41);
        xvParameterInfo& own = ownRows[k];
        own = *row;
        if (knobDisplayMode[k] == 2)
            own.type = &t.bipolarPercent;
        else if (knobDisplayMode[k] == 0 && assignmentLists[listOffset[1] + k])
        {
            const J5Assignment* a = assignmentLists[listOffset[1] + k];
            J5PartSlot* part = a->getPart();
            xvDSP* node = part ? part->node : nullptr;
            const std::int32_t d = a->getParameter();
            const xvParameterInfo* target = node && d != muteCode && d != soloCode ? node->getParameterInfo(d) : nullptr;
            if (!(target && target->group == xvParameterGroup::offset))
            {
                xvParameterTypeMacroKnobDisplay& display = knobDisplays[k];
                display.targetNode = node;
                display.targetParameter = d;
                if (d == muteCode || d == soloCode)
                {
                    J5ModulationSlot* slot = part ? part->slotFor(d) : nullptr;
                    display.targetValue = slot ? slot->baseValue : 0.0f;
                }
                else
                    display.targetValue = node ? node->getParameter(d) : 0.0f;
                own.type = &display;
            }
        }
        return &own;
    }
    if (index == 50 || index == 63)
    {
        xvParameterInfo& own = ownRows[index == 50 ? 6 : 7];
        own = *row;
        own.type = (index == 50 ? lfo1 : lfo2).getRateType();
        return &own;
    }
    if (index == 59 || index == 72)
    {
        xvParameterInfo& own = ownRows[index == 59 ? 8 : 9];
        own = *row;
        const std::int32_t dest = index == 59 ? settings.lfo1Destination : settings.lfo2Destination;
        own.type = dest == 2 ? static_cast<const xvParameterType*>(&t.pitchDepth) : &t.bipolarPercent;
        return &own;
    }
    return row;
}

void J5Patch::requestParameter(std::int32_t index, float value) noexcept
{
    if (value == getParameter(index))
        setParameter(index, value);
    else if (parent)
        parent->setChildParameter(this, index, value);
}

void J5Patch::reapplyParameter(std::int32_t index) noexcept { xvDSP::setParameter(index, xvDSP::getParameter(index)); }

void J5Patch::setKeyswitchStartNote(int note) noexcept { setParameter(78, types().note.indexToNormalised(note)); }

void J5Patch::publishSettings() noexcept
{
    settings.lfo1AmpSource = settings.lfo1Destination == 5 ? (settings.lfo1SourceA == 10 ? 4 : 3) : 0;
    settings.lfo2AmpSource = settings.lfo2Destination == 5 ? (settings.lfo2SourceA == 8 ? 4 : 3) : 0;
    float pan = 0.0f;
    for (int l = 0; l < 2; ++l)
    {
        const int base = l == 0 ? 57 : 70;
        const std::int32_t dest = l == 0 ? settings.lfo1Destination : settings.lfo2Destination;
        const float mix = xvDSP::getParameter(base);
        if (dest == 6 && mix > 0.5f)
            pan += (0.5f - xvDSP::getParameter(base + 2)) * (mix - 0.5f) * 2.0f;
    }
    settings.panOffset = pan;
    if (J5PartListEntry* list = currentParts.load(std::memory_order_acquire))
        for (J5PartListEntry* e = list; e->part; ++e)
            if (e->part->node)
                e->part->node->setData(fourCC("J5ps"), &settings, sizeof(settings));
}

// Sources ----

J5Assignment*& J5Patch::listHead(int kind, int index) noexcept { return assignmentLists[listOffset[kind] + index]; }

J5Assignment** J5Patch::getAssignmentLists(int kind, int* count) noexcept
{
    if (kind < 0 || kind > 4)
    {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = listSize[kind];
    return assignmentLists + listOffset[kind];
}

J5Assignment* J5Patch::getAssignmentList(int kind, int index) noexcept
{
    if (kind < 0 || kind > 4 || index < 0 || index >= listSize[kind])
        return nullptr;
    return listHead(kind, index);
}

std::string* J5Patch::nameBuffer(int kind, int index) noexcept
{
    if (kind < 0 || kind > 2 || index < 0 || index >= listSize[kind])
        return nullptr;
    return &sourceNames[nameOffset[kind] + index];
}

const char* J5Patch::getSourceName(int kind, int index) const noexcept
{
    std::string* name = const_cast<J5Patch*>(this)->nameBuffer(kind, index);
    if (!name)
        return nullptr;
    if (name->empty() && kind == 1)
        return defaultKnobNames[index];
    return name->c_str();
}

void J5Patch::setSourceName(int kind, int index, const char* text)
{
    if (std::string* name = nameBuffer(kind, index); name && text)
        name->assign(text);
}

std::int32_t J5Patch::findDestination(const xvDSP* node, const char* id) noexcept
{
    if (!id)
        return -1;
    if (node)
        for (std::int64_t i = 0, n = node->getCount(1); i < n; ++i)
            if (const xvParameterInfo* row = node->getParameterInfo(i); row && row->id && std::strcmp(row->id, id) == 0)
                return static_cast<std::int32_t>(i);
    if (std::strcmp(id, "Mute") == 0)
        return muteCode;
    if (std::strcmp(id, "Solo") == 0)
        return soloCode;
    return -1;
}

// Chains and relative offsets ----

void J5Patch::reapplySlot(J5PartSlot* part, std::int32_t destination) noexcept
{
    if (!part)
        return;
    J5ModulationSlot* slot = part->slotFor(destination);
    if (!slot)
        return;
    if (part == &selfPart)
        setParameter(destination, slot->baseValue);
    else
        setPartParameter(part, destination, slot->baseValue);
}

void J5Patch::linkRelativeAssignment(J5Assignment* a) noexcept
{
    J5ModulationSlot* slot = a && a->getPart() ? a->getPart()->slotFor(a->getParameter()) : nullptr;
    if (!slot)
        return;
    for (J5Assignment* x = slot->assignments; x; x = x->slotNext)
        if (x == a)
            return;
    a->slotNext = slot->assignments;
    slot->assignments = a;
    reapplySlot(a->getPart(), a->getParameter());
}

void J5Patch::unlinkRelativeAssignment(J5Assignment* a) noexcept
{
    J5ModulationSlot* slot = a && a->getPart() ? a->getPart()->slotFor(a->getParameter()) : nullptr;
    if (!slot)
        return;
    for (J5Assignment** link = &slot->assignments; *link; link = &(*link)->slotNext)
        if (*link == a)
        {
            *link = a->slotNext;
            a->slotNext = nullptr;
            reapplySlot(a->getPart(), a->getParameter());
            return;
        }
}

namespace
{
// Deletes a chain owned by head, unlinking relative members from their slots first.
void destroyChain(J5Patch& patch, J5Assignment*& head) noexcept
{
    for (J5Assignment* a = head; a; a = a->getChainNext())
        if (a->getMode() == J5Assignment::raw)
            patch.unlinkRelativeAssignment(a);
    delete head;
    head = nullptr;
}

// Takes a out of the chain starting at head without deleting it; false when it is not there.
bool unlinkFromChain(J5Assignment*& head, J5Assignment* a) noexcept
{
    if (!head || !a)
        return false;
    if (head == a)
    {
        head = a->detachNext();
        return true;
    }
    for (J5Assignment* x = head; x->getChainNext(); x = x->getChainNext())
        if (x->getChainNext() == a)
        {
            J5Assignment* after = a->detachNext();
            x->replaceNext(after);
            return true;
        }
    return false;
}
} // namespace

void J5Patch::destroyAssignmentChain(J5Assignment*& head) noexcept { destroyChain(*this, head); }

void J5Patch::insertAssignment(J5Assignment** head, J5Assignment* a) noexcept
{
    if (!head || !a)
        return;
    if (!*head)
        *head = a;
    else if ((*head)->isReplaceable())
    {
        destroyChain(*this, *head);
        *head = a;
    }
    else
        (*head)->append(a);
    if (a->getMode() == J5Assignment::raw)
        linkRelativeAssignment(a);
}

void J5Patch::setAssignmentMode(J5Assignment* a, std::int32_t mode) noexcept
{
    if (!a)
        return;
    unlinkRelativeAssignment(a);
    a->setMode(mode);
    if (mode == J5Assignment::raw)
        linkRelativeAssignment(a);
}

void J5Patch::applyAssignmentChain(J5Assignment* head, float value) noexcept
{
    for (J5Assignment* a = head; a; a = a->getChainNext())
    {
        const float r = a->apply(value);
        if (a->getMode() == J5Assignment::raw)
            reapplySlot(a->getPart(), a->getParameter());
        else if (r != -1.0f && a->getPart())
        {
            if (a->getPart() == &selfPart)
                setParameter(a->getParameter(), r);
            else
                setPartParameter(a->getPart(), a->getParameter(), r);
        }
    }
    if (parent)
        parent->setChildParameter(this, -1, 0.0f);
}

void J5Patch::destroyChains() noexcept
{
    for (J5Assignment*& head : assignmentLists)
    {
        delete head;
        head = nullptr;
    }
}

// Editing assignments ----

void J5Patch::addAssignment(int kind, int index, int partIndex, std::int32_t destination, std::int32_t mode, float minimum,
                            float maximum, J5Assignment* copyFrom)
{
    if (!(partIndex == -1 || (partIndex >= 0 && partIndex < partCount)) || kind < 0 || kind > 4 || index < 0 ||
        index >= listSize[kind])
        return;
    J5PartSlot* part = partIndex < 0 ? &selfPart : getPart(partIndex);
    if (!part || !part->node)
        return;
    auto* a = new J5Assignment();
    a->setPart(part);
    a->setParameter(destination);
    a->setMode(mode);
    a->setMinimum(minimum);
    a->setMaximum(maximum);
    bool twoState = kind == 3 || destination == muteCode || destination == soloCode;
    if (!twoState)
        if (const xvParameterInfo* row = part->node->getParameterInfo(destination); row && row->type)
            twoState = row->type->getNumSteps() == 1;
    if (copyFrom)
    {
        a->setMinimum(copyFrom->getMinimum());
        a->setMaximum(copyFrom->getMaximum());
        a->setActive(copyFrom->isActive());
        removeAssignment(kind, index, copyFrom);
    }
    else if (kind == 2)
    {
        if (twoState)
        {
            a->setMinimum(0.0f);
            a->setMaximum(1.0f);
            a->setMode(J5Assignment::momentaryOn);
        }
        else
        {
            const float current = partIndex < 0 ? getParameter(destination) : getPartParameter(partIndex, destination);
            a->setMinimum(current);
            a->setMaximum(current);
            a->setMode(J5Assignment::trigger);
        }
    }
    J5Assignment*& head = listHead(kind, index);
    if (kind <= 1 && !head)
        if (std::string* name = nameBuffer(kind, index); name && name->empty())
        {
            if (destination == muteCode || destination == soloCode)
            {
                if (part->name)
                    name->assign(part->name);
            }
            else if (const xvParameterInfo* row = part->node->getParameterInfo(destination); row && row->label)
                name->assign(row->label);
        }
    insertAssignment(&head, a);
    const std::uint8_t added = 1;
    if (observer)
        observer->notify(part->node, 133 + kind, destination, &added, 1, 0.0f);
    if (part->node != this)
        if (xvObserver* o = nodeObserver(part->node))
            o->notify(part->node, 133 + kind, destination, &added, 1, 0.0f);
}

void J5Patch::removeAssignment(int kind, int index, J5Assignment* a)
{
    if (kind < 0 || kind > 4 || index < 0 || index >= listSize[kind] || !a)
        return;
    J5Assignment*& head = listHead(kind, index);
    if (!unlinkFromChain(head, a))
        return;
    if (a->getMode() == J5Assignment::raw)
        unlinkRelativeAssignment(a);
    J5PartSlot* part = a->getPart();
    const std::int32_t destination = a->getParameter();
    delete a;
    if (kind <= 1 && !head)
        if (std::string* name = nameBuffer(kind, index))
            name->clear();
    const std::uint8_t removed = 0;
    xvDSP* node = part ? part->node : nullptr;
    if (node && node != this)
        if (xvObserver* o = nodeObserver(node))
            o->notify(node, 133 + kind, destination, &removed, 1, 0.0f);
    if (observer)
        observer->notify(node, 133 + kind, destination, &removed, 1, 0.0f);
}

void J5Patch::detachPart(int index)
{
    J5PartSlot* part = getPart(index);
    if (!part)
        return;
    for (std::int32_t i = 0; part->modulationSlots && i < part->parameterCount + 2; ++i)
        part->modulationSlots[i].assignments = nullptr;
    for (J5Assignment*& head : assignmentLists)
    {
        J5Assignment* a = head;
        while (a)
        {
            J5Assignment* next = a->getChainNext();
            if (a->getPart() && a->getPart()->node == part->node)
            {
                unlinkFromChain(head, a);
                a->slotNext = nullptr;
                delete a;
            }
            a = next;
        }
    }
    for (int k = 0; k < 6; ++k)
        knobDisplays[k].targetNode = nullptr;
}

// Learning ----

void J5Patch::startLearn(int partIndex, std::int32_t destination, bool exclusive, bool removeDuplicates, float minimum,
                         float maximum)
{
    pendingLearn.reset();
    learnExclusive = exclusive ? 1 : 0;
    auto a = std::make_unique<J5Assignment>();
    a->setPart(partIndex < 0 ? &selfPart : getPart(partIndex));
    a->setParameter(destination);
    a->setMinimum(minimum);
    a->setMaximum(maximum);
    learnRemovesDuplicates = removeDuplicates ? 1 : 0;
    pendingLearn = std::move(a);
}

bool J5Patch::isLearning(bool keep)
{
    if (!keep)
        pendingLearn.reset();
    return pendingLearn != nullptr;
}

bool J5Patch::processAssignedController(int index, float value) noexcept
{
    if (index < 0 || index >= ccSources)
        return false;
    if (pendingLearn)
    {
        J5Assignment* learned = pendingLearn.release();
        if (learnRemovesDuplicates)
            for (int cc = 0; cc < ccSources; ++cc)
                for (J5Assignment* a = listHead(0, cc); a;)
                {
                    J5Assignment* next = a->getChainNext();
                    if (a->getPart() == learned->getPart() && a->getParameter() == learned->getParameter())
                        removeAssignment(0, cc, a);
                    a = next;
                }
        J5Assignment*& head = listHead(0, index);
        if (learnExclusive)
        {
            destroyChain(*this, head);
            head = learned;
        }
        else if (!head)
            head = learned;
        else
            head->append(learned);
        nameRefreshIndex = index + 1;
    }
    bool consumed = false;
    if (J5Assignment* head = listHead(0, index))
    {
        applyAssignmentChain(head, value);
        consumed = !sendAllCCsToParts;
    }
    lastController = index;
    lastControllerValue = value;
    ++lastControllerCount;
    return consumed;
}

// SF mode ----

namespace
{
constexpr std::int32_t sfParameters[15] = {46, 47, 48, 52, 56, 60, 64, 67, 69, 82, 86, 90, 93, 95, 100};

bool isSFCapable(xvDSP* node) noexcept
{
    if (!node || node->getCount(0) <= 100)
        return false;
    const xvParameterInfo* row = node->getParameterInfo(100);
    return row && row->group == xvParameterGroup::offset;
}
} // namespace

void J5Patch::buildSFPartTable()
{
    const int n = partCount;
    const std::size_t size = 8 + 60 * static_cast<std::size_t>(n);
    auto table = std::make_unique<std::uint8_t[]>(size);
    const std::int32_t header[2] = {1, n};
    std::memcpy(table.get(), header, 8);
    int common = -1;
    for (int p = 0; p < n; ++p)
    {
        float values[15];
        if (isSFCapable(getPartNode(p)))
        {
            for (int k = 0; k < 15; ++k)
                values[k] = getPartParameter(p, sfParameters[k]);
            const int m = static_cast<int>(values[0] * 21.0f + 0.5f);
            if (common < 0)
                common = m;
            else if (m != common)
                common = 21;
        }
        else
            std::fill(values, values + 15, -1.0f);
        std::memcpy(table.get() + 8 + 60 * p, values, 60);
    }
    sfTable = std::move(table);
    sfTableSize = static_cast<std::int32_t>(size);
    sfCommonMode = static_cast<float>(common < 0 ? 0 : common) / 21.0f;
}

void J5Patch::applySFParameter(int k, float x) noexcept
{
    if (!sfMode || !sfTable || sfTableSize < 8 || k < 0 || k > 14)
        return;
    std::int32_t header[2];
    std::memcpy(header, sfTable.get(), 8);
    if (header[0] != 1 || header[1] <= 0)
        return;
    const int n = std::min<int>(header[1], (sfTableSize - 8) / 60);
    for (int p = 0; p < n; ++p)
    {
        float g;
        std::memcpy(&g, sfTable.get() + 8 + 60 * p + 4 * k, 4);
        if (k == 0)
        {
            if (x <= 0.99f && g != -1.0f)
                setPartParameterAt(p, sfParameters[0], x);
        }
        else if (g >= 0.0f)
            setPartParameterAt(p, sfParameters[k], x >= 0.5f ? g + (1.0f - g) * 2.0f * (x - 0.5f) : g * 2.0f * x);
    }
}
} // namespace Olvex::J5M
