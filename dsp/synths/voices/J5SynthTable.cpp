#include "dsp/synths/voices/J5SynthTable.h"

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"
#include "dsp/synths/patch/ModMatrixRow.h"
#include "dsp/synths/patch/ModulatorParams.h"

#include <string>

namespace Olvex::J5M::J5SynthTable
{
namespace
{
// Value types of the block ----
const xvParameterTypeOnOff onOffType;
const xvParameterTypeNote noteType;
const xvParameterTypeInt keyFadeType("%d", nullptr, 0, 127);
const xvParameterTypeInt velocityType("%d", nullptr, 1, 127);
const xvParameterTypeString offOnList("Off|On");
const xvParameterTypeString monoModeList("Last|First|Lowest|Highest");
const xvParameterTypeString keyPolyList("Any|1|2|3|4");
const xvParameterTypeString priorityList("Low|Normal|High");
const xvParameterTypeString glideModeList("Off|Legato|On");
const xvParameterTypeString filterModeList("OFF|LP24|LP18|LP12|LP6|BP24|BP12|HP24|HP12|EQ");
const xvParameterTypeString velCurveList("Inverse|Linear|Normal|Squared|Cubed|dB");
const xvParameterTypeOff123 maxPolyType("Any", 0, 256);
const xvParameterTypeOff123 unisonType("Off", 0, 8);
const xvParameterTypeSquared unisonDetuneType("%.1f", "cents", 0.0f, 100.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeInt octaveType("%+d", "oct", -4, 4);
const xvParameterTypeInt semitoneType("%+d", "semi", -12, 12);
const xvParameterTypeBiSquared fineTuneType("%+.1f", "cents", -100.0f, 100.0f);
const xvParameterTypeFloat keytrackType("%.2f", "%", -100.0f, 300.0f);
const xvParameterTypeExp cutoffType("Hz", nullptr, 20.0f, 40000.0f);
const xvParameterTypeFloat filterKeytrackType("%.0f", "%", 0.0f, 200.0f);
const xvParameterTypeFloat bipolarType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat reversedType("%.0f", "%", 100.0f, -100.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypedB envLevelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypePan panType("LCR", nullptr, 0.0f, 200.0f);
const xvParameterTypeSquared velSensType("%.1f", "dB", 0.0f, 96.0f);
const xvParameterTypeExp overlapType("s", nullptr, 0.001f, 1.0f);

struct EnvelopeRow
{
    const char* filterId;
    const char* filterLabel;
    const char* ampId;
    const char* ampLabel;
    float filterDefault;
    float ampDefault;
};

// The 22 rows shared by both envelopes; the value type follows the offset.
const EnvelopeRow envelopeRows[22] = {
    {"FiltInitLevel", "Filt Env Init Level", "AmpInitLevel", "Init Level", 0.0f, 0.0f},
    {"FiltAttack", "Filt Env Attack", "AmpAttack", "Attack", 0.0f, 0.0f},
    {"FiltAttackVel", "Filt Env Attack Vel", "AmpAttackVel", "Attack Vel", 0.5f, 0.5f},
    {"FiltAttackCurve", "Filt Env Attack Curve", "AmpAttackCurve", "Attack Curve", 0.25f, 0.25f},
    {"FiltAttackLevel", "Filt Env Attack Level", "AmpAttackLevel", "Attack Level", 1.0f, 1.0f},
    {"FiltHold", "Filt Env Hold", "AmpHold", "Hold", 0.0f, 0.0f},
    {"FiltHoldVel", "Filt Env Hold Vel", "AmpHoldVel", "Hold Vel", 0.5f, 0.5f},
    {"FiltHoldCurve", "Filt Env Hold Curve", "AmpHoldCurve", "Hold Curve", 0.0f, 0.0f},
    {"FiltHoldLevel", "Filt Env Hold Level", "AmpHoldLevel", "Hold Level", 1.0f, 1.0f},
    {"FiltDecay", "Filt Env Decay", "AmpDecay", "Decay", 0.5f, 0.5f},
    {"FiltDecayVel", "Filt Env Decay Vel", "AmpDecayVel", "Decay Vel", 0.5f, 0.5f},
    {"FiltDecayCurve", "Filt Env Decay Curve", "AmpDecayCurve", "Decay Curve", 0.0f, 0.0f},
    {"FiltSustain", "Filt Env Sustain Level", "AmpSustain", "Sustain Level", 0.0f, 1.0f},
    {"FiltSustainVel", "Filt Env Sustain Vel", "AmpSustainVel", "Sustain Vel", 0.5f, 0.5f},
    {"FiltRelease", "Filt Env Release", "AmpRelease", "Release", 0.25f, 0.158f},
    {"FiltReleaseVel", "Filt Env Release Vel", "AmpReleaseVel", "Release Vel", 0.5f, 0.5f},
    {"FiltReleaseCurve", "Filt Env Release Curve", "AmpReleaseCurve", "Release Curve", 0.0f, 0.0f},
    {"FiltReleaseKey", "Filt Env Release Key", "AmpReleaseKey", "Release Key", 0.5f, 0.5f},
    {"FiltEnvKeytrack", "Filt Env Keytrack", "AmpEnvKeytrack", "Amp Env Keytrack", 0.5f, 0.5f},
    {"FiltVelSens", "Filt Env Vel Sens", "AmpVelSens", "Vel Sens", 1.0f, 0.5f},
    {"FiltVelCurve", "Filt Env Vel Curve", "AmpVelCurve", "Vel Curve", 0.4f, 0.4f},
    {"FiltSync", "Filt Env Sync", "AmpSync", "Amp Env Tempo Sync", 0.0f, 0.0f},
};

const xvParameterType* envelopeType(int k) noexcept
{
    switch (k)
    {
    case 0: case 4: case 8: case 12: return &envLevelType;
    case 1: case 5: case 9: case 14: return &envelopeStageTimeType();
    case 19: return &velSensType;
    case 20: return &velCurveList;
    case 21: return &onOffType;
    default: return &bipolarType; // velocity, curve, key and keytrack rows
    }
}

struct LfoRow
{
    const char* suffix;
    const char* label;
    float defaultValue;
};
const LfoRow lfoRows[10] = {{"On", "On", 1.0f},           {"Mode", "Mode", 0.0f},
                            {"Sync", "Sync", 0.0f},       {"Rate", "Rate", 0.5f},
                            {"Trig", "Key Trig", 0.0f},   {"Delay", "Delay", 0.0f},
                            {"Fade", "Fade", 0.0f},       {"RandomRate", "Random Rate", 0.0f},
                            {"RandomDepth", "Random Depth", 0.0f}, {"RandomStart", "Random Start", 0.0f}};
const xvParameterTypeFloat randomDepthType("%.0f", "%", 0.0f, 200.0f);

const xvParameterType* lfoType(int k) noexcept
{
    switch (k)
    {
    case 0: case 2: return &onOffType;
    case 1: return &ModulatorParams::modeType();
    case 3: return &ModulatorParams::rateHzType();
    case 4: return &ModulatorParams::triggerType();
    case 5: case 6: return &ModulatorParams::secondsType();
    case 8: return &randomDepthType;
    default: return &percentType;
    }
}

/** The rows and the texts the generated rows point at; built once. */
struct Block
{
    xvParameterInfo rows[192];
    std::string names[2 * 20 + 2 * 80];

    Block()
    {
        int n = 0;
        auto keep = [&](std::string s) -> const char* {
            names[n] = std::move(s);
            return names[n++].c_str();
        };
        auto row = [&](int i, const char* id, const char* label, const xvParameterType* type, float def,
                       const char* description = nullptr, std::int32_t group = 0) {
            rows[i] = {id, label, type, description, i, group, def, 0};
        };
        row(0, "MidiMute", "MIDI Mute", &onOffType, 0.0f, "Part receives MIDI events");
        row(1, "KeyLow", "Key Range Low", &noteType, 0.0f);
        row(2, "KeyLowFade", "Key Fade Low", &keyFadeType, 0.0f);
        row(3, "KeyHigh", "Key Range High", &noteType, 1.0f);
        row(4, "KeyHighFade", "Key Fade High", &keyFadeType, 0.0f);
        row(5, "VelLow", "Vel Range Low", &velocityType, 0.0f);
        row(6, "VelLowFade", "Vel Fade Low", &keyFadeType, 0.0f);
        row(7, "VelHigh", "Vel Range High", &velocityType, 1.0f);
        row(8, "VelHighFade", "Vel Fade High", &keyFadeType, 0.0f);
        row(9, "Mono", "Mono", &offOnList, 0.0f);
        row(10, "MonoMode", "Mono Mode", &monoModeList, 0.0f);
        row(11, "Legato", "Legato", &offOnList, 0.0f, "Don't retrigger voice when playing mono legato");
        row(12, "KeyPoly", "Key Poly", &keyPolyList, 0.0f, "Limit simultaneous voices per key");
        row(13, "MaxPoly", "Max Poly", &maxPolyType, 0.0f, "Limit total voices used by part");
        row(14, "Priority", "Priority", &priorityList, 0.5f, "Low priority voices are stolen first");
        row(15, "UnisonVoices", "Unison Voices", &unisonType, 0.0f);
        row(16, "UnisonDetune", "Unison Detune", &unisonDetuneType, 0.5f);
        row(17, "UnisonPan", "Unison Pan", &percentType, 0.5f);
        row(18, "DelaySync", "Delay Sync", &onOffType, 0.0f, "Sync note-on delay time to tempo");
        row(19, "Delay", "Delay", &envelopeStageTimeType(), 0.0f, "Delay before voice starts playing");
        row(20, "Octave", "Octave", &octaveType, 0.5f);
        row(21, "Semitones", "Semitones", &semitoneType, 0.5f);
        row(22, "Cents", "Fine Tune", &fineTuneType, 0.5f);
        row(23, "PitchKeytrack", "Keytrack", &keytrackType, 0.5f);
        row(24, "PitchBend", "Pitch Bend", &onOffType, 1.0f, "Receive pitch bend (range specified in patch)");
        row(25, "GlideMode", "Glide Mode", &glideModeList, 0.0f);
        row(26, "GlideTime", "Glide Time", &envelopeStageTimeType(), 0.25f);
        row(27, "FilterMode", "Filter Mode", &filterModeList, 0.0f);
        row(28, "Cutoff", "Cutoff", &cutoffType, 1.0f);
        row(29, "Resonance", "Resonance", &percentType, 0.0f);
        row(30, "FilterKeytrack", "Filter Keytrack", &filterKeytrackType, 0.5f);
        row(31, "FilterRootKey", "Filter Keytrack Root", &noteType, 0.475f, "Pivot point for filter keytracking");
        row(32, "FilterVelSens", "Filter Vel Sens", &bipolarType, 0.5f);
        row(33, "FilterEnvDepth", "Filt Env Depth", &percentType, 0.0f);
        row(34, "FilterEnvInvert", "Filt Env Invert", &onOffType, 0.0f);
        row(35, "FiltEnvOn", "Filt Env", &onOffType, 1.0f);
        for (int k = 0; k < 22; ++k)
        {
            const EnvelopeRow& e = envelopeRows[k];
            row(36 + k, e.filterId, e.filterLabel, envelopeType(k), e.filterDefault);
            row(60 + k, e.ampId, e.ampLabel, envelopeType(k), e.ampDefault);
        }
        rows[57].description = "Sync filter envelope times to tempo";
        rows[81].description = "Sync amp envelope times to tempo";
        row(58, "Level", "Level", &levelType, 0.5f);
        row(59, "Pan", "Pan", &panType, 0.5f);
        row(82, "Redamper", "Re-damper", &onOffType, 0.0f, "Sustain pedal makes release use decay time");
        row(83, "Overlap", "Voice Mute Fadeout", &overlapType, 0.0f, "Fade-out time when a voice is stolen or muted");
        row(84, "OneShot", "One-Shot", &onOffType, 0.0f, "Bypass Amp Env Sustain and Release phases");
        row(85, "OneShotAbove", "One-Shot Above", &noteType, 0.0f, "One-shot mode works above specified key");
        for (int lfo = 0; lfo < 2; ++lfo)
            for (int k = 0; k < 10; ++k)
            {
                const std::string number = lfo == 0 ? "3" : "4";
                const char* id = keep("Mod" + number + lfoRows[k].suffix);
                const char* label = keep("LFO" + number + " " + lfoRows[k].label);
                row(86 + 10 * lfo + k, id, label, lfoType(k), lfoRows[k].defaultValue);
            }
        static const char* const fieldIds[5] = {"ModSource", "ModModifier", "ModAmount", "ModDest", "ModDepth"};
        static const char* const fieldLabels[5] = {"Source ", "Modifier ", "Amount ", "Dest ", "Depth "};
        const xvParameterType* fieldTypes[5] = {&ModMatrixRow::sourceList(), &ModMatrixRow::modifierList(), &bipolarType,
                                                &ModMatrixRow::destinationList(), &bipolarType};
        const float fieldDefaults[5] = {0.0f, 0.0f, 0.5f, 0.0f, 0.5f};
        for (int slot = 0; slot < 16; ++slot)
            for (int f = 0; f < 5; ++f)
            {
                const std::string number = std::to_string(slot + 1);
                const char* id = keep(fieldIds[f] + number);
                const char* label = keep(fieldLabels[f] + number);
                row(106 + 5 * slot + f, id, label, fieldTypes[f], fieldDefaults[f]);
            }
        static const char* const hiddenIds[6] = {"Mod3Name", "Mod3Data", "Mod4Name", "Mod4Data", "FiltEnvName", "AmpEnvName"};
        for (int k = 0; k < 6; ++k)
        {
            const bool isName = k != 1 && k != 3;
            row(186 + k, hiddenIds[k], nullptr, nullptr, 0.0f, nullptr, isName ? xvParameterGroup::text : 0);
        }
    }
};
} // namespace

const xvParameterInfo* blockRows() noexcept
{
    static const Block block;
    return block.rows;
}

const xvParameterType& timeType() noexcept { return envelopeStageTimeType(); }
const xvParameterType& syncTimeType() noexcept { return envelopeSyncTimeType(); }
const xvParameterType& curveType() noexcept { return bipolarType; }
const xvParameterType& reversedCurveType() noexcept { return reversedType; }
} // namespace Olvex::J5M::J5SynthTable
