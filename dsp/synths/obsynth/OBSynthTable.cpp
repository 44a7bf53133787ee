// The 719 parameter rows of OBSynth: a constant template of rows 0-287 and the generated
// sequencer rows 288-718, with the value types they use.

#include "dsp/synths/obsynth/OBSynthTable.h"

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/midi/StepSequencer.h"
#include "dsp/synths/voices/SpecialParameterDisplay.h"

#include <cstring>
#include <string>

namespace Olvex::J5M
{
const OBSynthTypes& OBSynthTypes::get()
{
    static const OBSynthTypes types;
    return types;
}

namespace OBSynthTableDetail
{
constexpr float polesValues[2] = {0.0f, 1.0f};
constexpr const char* polesTexts[2] = {"2 Poles", "4 Poles"};
constexpr float shapeValues[3] = {0.0f, 0.5f, 1.0f};
constexpr const char* shapeTexts[3] = {"Triangle", "Saw", "Square"};
constexpr float gateValues[1] = {1.0f};
constexpr const char* gateTexts[1] = {"Legato"};
} // namespace OBSynthTableDetail
using namespace OBSynthTableDetail;

OBSynthTypes::OBSynthTypes()
    : pct("%.0f", "%", 0.0f, 100.0f), pct1("%.1f", "%", 0.0f, 100.0f), bipct("%+.0f", "%", -100.0f, 100.0f),
      semi24("%.2f", "semi", -24.0f, 24.0f), semi48("%.2f", "semi", -48.0f, 48.0f), cents("%.2f", "cents", -50.0f, 50.0f),
      glide("%.2f", "s/oct", 0.01f * 12.0f * 0.060465112f, 12.0f * 0.060465112f),
      glidetime("%.2f", "s", 0.01f * 43.0f * 0.060465112f, 43.0f * 0.060465112f), ms500("%.2f", "ms", 0.0f, 500.0f),
      sec5("%.2f", "s", 0.0f, 5.0f), bend("%d", nullptr, 0, 12), unison("Off", 1, 8), lfosteps("%d", nullptr, 2, 16),
      lfostep("%+d", "semi", -24, 24), octaves("%d", "Oct", 1, 3), step("%d", nullptr, 1, 32), steps("%d", nullptr, 2, 32),
      velocity("%d", nullptr, 1, 127), transpose("%+d", "Semis", -24, 24), attack("s", nullptr, 0.001f, 18.0f, 7.3f),
      decay("s", nullptr, 0.001f, 18.0f, 5.0f, 2.0f), release("s", nullptr, 0.001f, 18.0f, 4.86f, 1.5f),
      cutoff("Hz", "%.2f", 40.0f, 20000.0f), lfospeed("Hz", "%.2f", 0.022f, 500.0f, 10.0f),
      division("8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32"), poles(polesValues, polesTexts),
      shape(shapeValues, shapeTexts), gate(gateValues, gateTexts), polyphony("Legato|Retrigger|2|3|4|5|6|7|Poly"),
      glideMode("Off|Legato|All|Poly"), glideTimeMode("Fixed Rate|Fixed Time"), panSpreadMode("L-R|L-C-R|L-C-R-C|Random"),
      model("OB8|OBX"), ampMode("ADSR|LOOP|ONE-SHOT"), envMode("DADSR|LOOP|ONE-SHOT"),
      envSync("OFF|8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16"), notePriority("Last|First|Low|High"),
      bendMode("Both|Osc1|Osc2"), oversampling("x1|x2|x4"),
      lfoShape("Sine|Triangle|Ramp Up|Ramp Down|Square|RND1|RND2|Pitch Stepper"), lfoDirection("Up|Down|Both"),
      arpMode("AsPlayed|Up|Down|UpDown|UpDownRepeat|DownUp|DownUpRepeat|Random"),
      arpPattern("Default|112|0101|211|1101|201|1110|0011|102|1100"), stride("1|2|3"), strideReset("None|On Cycle"),
      playbackRecord("Playback|Record"), stepNote(std::make_unique<Midi::ParameterTypeStringStepSeqNote>())
{
}

namespace OBSynthTableDetail
{
struct Group
{
    int first;
    const char* ids;    ///< ';'-separated
    const char* labels; ///< ';'-separated
    int type;
    int group;
    float defaultValue;
};

enum TypeKey
{
    tPct, tPct1, tBipct, tOnoff, tSemi24, tSemi48, tCents, tGlide, tMs500, tSec5, tBend, tUnison, tLfosteps, tLfostep,
    tOctaves, tStep, tSteps, tAttack, tDecay, tRelease, tCutoff, tLfospeed, tPoles, tShape, tPolyphony, tGlideMode,
    tGlideTimeMode, tPanSpreadMode, tModel, tAmpMode, tEnvMode, tEnvSync, tNotePriority, tBendMode, tOversampling,
    tLfoShape, tLfoDirection, tArpMode, tArpPattern, tStride, tStrideReset
};

const xvParameterType* typeOf(const OBSynthTypes& t, int key) noexcept
{
    switch (key)
    {
    case tPct: return &t.pct;
    case tPct1: return &t.pct1;
    case tBipct: return &t.bipct;
    case tOnoff: return &t.onoff;
    case tSemi24: return &t.semi24;
    case tSemi48: return &t.semi48;
    case tCents: return &t.cents;
    case tGlide: return &t.glide;
    case tMs500: return &t.ms500;
    case tSec5: return &t.sec5;
    case tBend: return &t.bend;
    case tUnison: return &t.unison;
    case tLfosteps: return &t.lfosteps;
    case tLfostep: return &t.lfostep;
    case tOctaves: return &t.octaves;
    case tStep: return &t.step;
    case tSteps: return &t.steps;
    case tAttack: return &t.attack;
    case tDecay: return &t.decay;
    case tRelease: return &t.release;
    case tCutoff: return &t.cutoff;
    case tLfospeed: return &t.lfospeed;
    case tPoles: return &t.poles;
    case tShape: return &t.shape;
    case tPolyphony: return &t.polyphony;
    case tGlideMode: return &t.glideMode;
    case tGlideTimeMode: return &t.glideTimeMode;
    case tPanSpreadMode: return &t.panSpreadMode;
    case tModel: return &t.model;
    case tAmpMode: return &t.ampMode;
    case tEnvMode: return &t.envMode;
    case tEnvSync: return &t.envSync;
    case tNotePriority: return &t.notePriority;
    case tBendMode: return &t.bendMode;
    case tOversampling: return &t.oversampling;
    case tLfoShape: return &t.lfoShape;
    case tLfoDirection: return &t.lfoDirection;
    case tArpMode: return &t.arpMode;
    case tArpPattern: return &t.arpPattern;
    case tStride: return &t.stride;
    case tStrideReset: return &t.strideReset;
    default: return &t.pct;
    }
}

// Rows 0-287, in row order; rows of one group share type, group and default.
const Group templateGroups[] = {
    {0, "Polyphony", "Polyphony", tPolyphony, 0, 0.0f},
    {1, "VoicesPitchCalibration;VoicesPanCalibration;VoicesPhaseCalibration;VoicesPulseWidthCalibration;VoicesCutoffCalibration;VoicesPortamentoCalibration;VoicesEnvCalibration;VoicesLfoCalibration;PitchStability",
     "Voices Pitch Calibration;Voices Pan Calibration;Voices Phase Calibration;Voices PW Calibration;Voices Cutoff Calibration;Voices Glide Calibration;Voices Env Calibration;Voices Lfo Calibration;Pitch Stability",
     tPct, 1, 0.5f},
    {10, "GlideMode", "Glide Mode", tGlideMode, 2, 0.0f},
    {11, "GlideTime", "Glide Time", tGlide, 2, 0.0f},
    {12, "GlideThreshold", "Glide Threshold", tMs500, 2, 0.0f},
    {13, "OutputVolume", "Output Volume", tPct, 0, 0.5f},
    {14, "PanSpread", "Pan Spread", tPct, 0, 0.0f},
    {15, "PanSpreadMode", "Pan Spread Mode", tPanSpreadMode, 0, 0.0f},
    {16, "PanSpreadTime", "Pan Spread Time", tSec5, 0, 0.0f},
    {17, "Osc1Frequency", "Osc 1 Frequency", tSemi48, 3, 0.5f},
    {18, "Osc1Shape", "Osc 1 Shape", tShape, 3, 0.5f},
    {19, "OscSync", "Osc Sync", tOnoff, 3, 0.0f},
    {20, "Osc1PW", "Osc1 Pulse Width", tPct, 3, 0.5f},
    {21, "Osc2Frequency", "Osc 2 Frequency", tSemi48, 4, 0.5f},
    {22, "Osc2Detune", "Osc 2 Detune", tCents, 4, 0.5f},
    {23, "Osc2Shape", "Osc 2 Shape", tShape, 4, 0.5f},
    {24, "Osc2LFO", "Osc 2 LFO", tOnoff, 4, 0.0f},
    {25, "Osc2PW", "Osc2 Pulse Width", tPct, 4, 0.5f},
    {26, "Osc1Mix", "Osc 1 Mix", tPct1, 5, 1.0f},
    {27, "Osc2Mix;SubShape;SubMix;NoiseMix", "Osc 2 Mix;Sub Shape;Sub Mix;Noise Mix", tPct1, 5, 0.0f},
    {31, "FltCutoff", "Cutoff", tCutoff, 6, 0.5f},
    {32, "FltRez;FltMode;FltBandPassXfade", "Resonance;Mode;BP xfade", tPct, 6, 0.0f},
    {35, "FltPoleXfade", "Model", tPoles, 6, 0.0f},
    {36, "Env1Model", "Amp Env Model", tModel, 9, 0.0f},
    {37, "Env1Mode", "Amp Mode", tAmpMode, 9, 0.0f},
    {38, "Env1TempoSync", "Amp Tempo Sync", tEnvSync, 9, 0.0f},
    {39, "Env1Attack", "Amp Attack", tAttack, 9, 0.1f},
    {40, "Env1Decay", "Amp Decay", tDecay, 9, 0.5f},
    {41, "Env1Sustain", "Amp Sustain", tPct, 9, 1.0f},
    {42, "Env1Release", "Amp Release", tRelease, 9, 0.25f},
    {43, "FltEnvModel", "Flt Env Model", tModel, 10, 0.0f},
    {44, "FltEnvMode", "Flt Env Mode", tEnvMode, 10, 0.0f},
    {45, "FltEnvTempoSync", "Flt Env Tempo Sync", tEnvSync, 10, 0.0f},
    {46, "FltDelay", "Flt Delay", tSec5, 10, 0.0f},
    {47, "FltAttack", "Flt Attack", tAttack, 10, 0.1f},
    {48, "FltDecay", "Flt Decay", tDecay, 10, 0.5f},
    {49, "FltSustain", "Flt Sustain", tPct, 10, 0.5f},
    {50, "FltRelease", "Flt Release", tRelease, 10, 0.25f},
    {51, "FltEnvAmount", "Flt Env Amount", tBipct, 10, 0.5f},
    {52, "Env3Model", "Env3 Model", tModel, 11, 0.0f},
    {53, "Env3Mode", "Env3 Mode", tEnvMode, 11, 0.0f},
    {54, "Env3TempoSync", "Env3 Tempo Sync", tEnvSync, 11, 0.0f},
    {55, "Env3Delay", "Env3 Delay", tSec5, 11, 0.0f},
    {56, "Env3Attack", "Env3 Attack", tAttack, 11, 0.1f},
    {57, "Env3Decay", "Env3 Decay", tDecay, 11, 0.5f},
    {58, "Env3Sustain", "Env3 Sustain", tPct, 11, 0.5f},
    {59, "Env3Release", "Env3 Release", tRelease, 11, 0.25f},
    {60, "Env3Amount", "Env3 Amount", tBipct, 11, 0.5f},
    {61, "Env3GlobalLfoOnOff;Env3Osc1PitchOnOff;Env3Osc2PitchOnOff;Env3CutoffOnOff;Env3ResonanceOnOff;Env3Osc1PWOnOff;Env3Osc2PWOnOff;Env3Osc1ShapeOnOff;Env3Osc2ShapeOnOff;Env3Osc1LevelOnOff;Env3Osc2LevelOnOff;Env3SubLevelOnOff;Env3NoiseLevelOnOff",
     "Env3->Lfo Amount Enable;Env3->Osc1 Pitch Enable;Env3->Osc2 Pitch Enable;Env3->Cutoff Enable;Env3->Resonance Enable;Env3->Osc1 PW Enable;Env3->Osc2 PW Enable;Env3->Osc1 Shape Enable;Env3->Osc2 Shape Enable;Env3->Osc1 Level Enable;Env3->Osc2 Level Enable;Env3->Sub Level Enable;Env3->Noise Level Enable",
     tOnoff, 11, 0.0f},
    {74, "Env3GlobalLfoAmount", "Env3->Lfo Amount", tPct, 12, 0.0f},
    {75, "Env3Osc1PitchAmount;Env3Osc2PitchAmount", "Env3->Osc1 Pitch;Env3->Osc2 Pitch", tSemi24, 12, 0.5f},
    {77, "Env3CutoffAmount;Env3ResonanceAmount;Env3Osc1PWAmount;Env3Osc2PWAmount;Env3Osc1ShapeAmount;Env3Osc2ShapeAmount;Env3Osc1LevelAmount;Env3Osc2LevelAmount;Env3SubLevelAmount;Env3NoiseLevelAmount",
     "Env3->Cutoff;Env3->Resonance;Env3->Osc1 PW;Env3->Osc2 PW;Env3->Osc1 Shape;Env3->Osc2 Shape;Env3->Osc1 Level;Env3->Osc2 Level;Env3->Sub Level;Env3->Noise Level",
     tBipct, 12, 0.5f},
    {87, "NotePriority", "Note Priority", tNotePriority, 0, 0.0f},
    {88, "PitchBendUpRange;PitchBendDownRange", "Pitch Bend Up;Pitch Bend Down", tBend, 0, 1.0f / 12.0f},
    {90, "PitchBendOscMode", "Pitch Bend Mode", tBendMode, 0, 0.0f},
    {91, "ModWheelParameter", "Mod Wheel", tPct, 0, 1.0f / 12.0f},
    {92, "Oversampling", "Oversampling (*)", tOversampling, 0, 0.0f},
    {93, "Osc2KeyboardFollow", "Keyboard Follow", tPct, 4, 1.0f},
    {94, "XModGlobalAmount", "XMod amount", tPct, 7, 1.0f},
    {95, "Osc2XModTargetOsc1LevelOnOff;Osc2XModTargetOsc1PhaseOnOff;Osc2XModTargetOsc1PitchOnOff;Osc2XModTargetOsc1ShapeOnOff;Osc2XModTargetOsc1PWOnOff;Osc1XModTargetOsc2PhaseOnOff;Osc2XModTargetFltCutoffOnOff;Osc2XModTargetFltModeOnOff;Osc2XModTargetFltBPmixOnOff",
     "Osc2->Osc1 Level Enable;Osc2->Osc1 Phase Enable;Osc2->Osc1 Pitch Enable;Osc2->Osc1 Shape Enable;Osc2->Osc1 PW Enable;Osc1->Osc2 Phase Enable;Osc2->Cutoff Enable;Osc2->Filter Mode Enable;Osc2->BP xfade Enable",
     tOnoff, 7, 0.0f},
    {104, "Osc2XModTargetOsc1Level", "Osc2->Osc1 Level", tPct, 8, 0.0f},
    {105, "Osc2XModTargetOsc1Phase", "Osc2->Osc1 Phase", tBipct, 8, 0.5f},
    {106, "Osc2XModTargetOsc1Pitch", "Osc2->Osc1 Pitch", tSemi24, 8, 0.0f},
    {107, "Osc2XModTargetOsc1Shape;Osc2XModTargetOsc1PW", "Osc2->Osc1 Shape;Osc2->Osc1 PW", tPct, 8, 0.0f},
    {109, "Osc1XModTargetOsc2Phase", "Osc1->Osc2 Phase", tBipct, 8, 0.5f},
    {110, "Osc2XModTargetFltCutoff;Osc2XModTargetFltMode;Osc2XModTargetFltBPmix", "Osc2->Cutoff;Osc2->Filter Mode;Osc2->BP xfade", tPct, 8, 0.0f},
    {113, "GlobalLfoShape", "Lfo Shape", tLfoShape, 13, 0.0f},
    {114, "GlobalLfoSpeed", "Lfo Speed", tLfospeed, 13, 0.0f},
    {115, "GlobalLfoSync;GlobalLfoRetrigger", "Lfo Sync;Lfo Retrigger", tOnoff, 13, 0.0f},
    {117, "GlobalLfoDirection", "Lfo Direction", tLfoDirection, 13, 1.0f},
    {118, "GlobalLfoGlobalDepth", "Lfo Depth", tPct, 13, 1.0f},
    {119, "GlobalLfoOsc1PitchOnOff;GlobalLfoOsc2PitchOnOff;GlobalLfoOsc1PWOnOff;GlobalLfoOsc2PWOnOff;GlobalLfoOsc1ShapeOnOff;GlobalLfoOsc2ShapeOnOff;GlobalLfoOsc1LevelOnOff;GlobalLfoOsc2LevelOnOff;GlobalLfoSubLevelOnOff;GlobalLfoNoiseLevelOnOff;GlobalLfoCutoffOnOff;GlobalLfoFilterModeOnOff;GlobalLfoFilterModeBPMixOnOff;GlobalLfoVoicePanOnOff",
     "Lfo->Osc1 Pitch Enable;Lfo->Osc2 Pitch Enable;Lfo->Osc1 PW Enable;Lfo->Osc2 PW Enable;Lfo->Osc1 Shape Enable;Lfo->Osc2 Shape Enable;Lfo->Osc1 Level Enable;Lfo->Osc2 Level Enable;Lfo->Sub Level Enable;Lfo->Noise Level Enable;Lfo->Cutoff Enable;Lfo->Filter Mode Enable;Lfo->BP xfade Enable;Lfo->Voice Pan Enable",
     tOnoff, 13, 0.0f},
    {133, "GlobalLfoOsc1PitchAmount;GlobalLfoOsc2PitchAmount", "Lfo->Osc1 Pitch;Lfo->Osc2 Pitch", tSemi24, 14, 0.5f},
    {135, "GlobalLfoOsc1PWAmount;GlobalLfoOsc2PWAmount;GlobalLfoOsc1ShapeAmount;GlobalLfoOsc2ShapeAmount;GlobalLfoOsc1LevelAmount;GlobalLfoOsc2LevelAmount;GlobalLfoSubLevelAmount;GlobalLfoNoiseLevelAmount;GlobalLfoCutoffAmount;GlobalLfoFilterModeAmount;GlobalLfoFilterModeBPMixAmount;GlobalLfoVoicePanAmount",
     "Lfo->Osc1 PW;Lfo->Osc2 PW;Lfo->Osc1 Shape;Lfo->Osc2 Shape;Lfo->Osc1 Level;Lfo->Osc2 Level;Lfo->Sub Level;Lfo->Noise Level;Lfo->Cutoff;Lfo->Filter Mode;Lfo->BP xfade;Lfo->Voice Pan",
     tBipct, 14, 0.5f},
    {147, "VelocityOsc1LevelAmount;VelocityOsc2LevelAmount;VelocitySubLevelAmount;VelocityNoiseLevelAmount;VelocityCutoffAmount;VelocityResonanceAmount;VelocityEnv1Attack;VelocityEnv2Attack;VelocityEnv3Attack;VelocityEnv1Decay;VelocityEnv2Decay;VelocityEnv3Decay",
     "Vel->Osc1 Level;Vel->Osc2 Level;Vel->Sub Level;Vel->Noise Level;Vel->Cutoff;Vel->Resonance;Vel->Env1 Attack;Vel->Env2 Attack;Vel->Env3 Attack;Vel->Env1 Decay;Vel->Env2 Decay;Vel->Env3 Decay",
     tBipct, 15, 0.5f},
    {159, "KeyTrackOsc1LevelAmount;KeyTrackOsc2LevelAmount;KeyTrackSubLevelAmount;KeyTrackNoiseLevelAmount;KeyTrackCutoffAmount;KeyTrackResonanceAmount;KeyTrackEnv1Attack;KeyTrackEnv2Attack;KeyTrackEnv3Attack;KeyTrackEnv1Decay;KeyTrackEnv2Decay;KeyTrackEnv3Decay;KeyTrackVoicePanAmount",
     "KeyTrack->Osc1 Level;KeyTrack->Osc2 Level;KeyTrack->Sub Level;KeyTrack->Noise Level;KeyTrack->Cutoff;KeyTrack->Resonance;KeyTrack->Env1 Attack;KeyTrack->Env2 Attack;KeyTrack->Env3 Attack;KeyTrack->Env1 Decay;KeyTrack->Env2 Decay;KeyTrack->Env3 Decay;KeyTrack->Voice Pan",
     tBipct, 16, 0.5f},
    {172, "ModWheelGlobalLfoAmount;ModWheelGlobalLfoSpeedAmount;ModWheelVoiceLfoAmount;ModWheelVoiceLfoSpeedAmount;ModWheelCutoffAmount;ModWheelResonanceAmount;ModWheelFilterModeAmount;ModWheelFilterModeBPMixAmount;ModWheelUnisonDetuneAmount",
     "MW->Lfo Depth;MW->Lfo Speed;MW->Voice Lfo Depth;MW->Voice Lfo Speed;MW->Cutoff;MW->Resonance;MW->Filter Mode;MW->BP xfade;MW->Unison Detune",
     tBipct, 17, 0.5f},
    {181, "AftertouchGlobalLfoAmount;AftertouchVoiceLfoAmount", "Aftertouch->Lfo Depth;Aftertouch->Voice Lfo Depth", tPct, 18, 0.0f},
    {183, "AftertouchCutoffAmount;AftertouchResonanceAmount;AftertouchFilterModeAmount;AftertouchFilterModeBPMixAmount",
     "Aftertouch->Cutoff;Aftertouch->Resonance;Aftertouch->Filter Mode;Aftertouch->BP xfade", tBipct, 18, 0.5f},
    {187, "ModWheelOsc1PWAmount;ModWheelOsc2PWAmount", "MW->Osc1 PW;MW->Osc2 PW", tBipct, 17, 0.5f},
    {189, "UnisonVoices", "Unison Voices", tUnison, 0, 0.0f},
    {190, "UnisonDetuneAmount", "Unison Detune", tPct, 0, 0.5f},
    {191, "GlideTimeMode", "Glide Time Mode", tGlideTimeMode, 2, 0.0f},
    {192, "VoiceLfoShape", "Voice Lfo Shape", tLfoShape, 19, 0.0f},
    {193, "VoiceLfoSpeed", "Voice Lfo Speed", tLfospeed, 19, 0.0f},
    {194, "VoiceLfoSync;VoiceLfoOneShot", "Voice Lfo Sync;Voice Lfo One-Shot", tOnoff, 19, 0.0f},
    {196, "VoiceLfoDirection", "Voice Lfo Direction", tLfoDirection, 19, 1.0f},
    {197, "VoiceLfoGlobalDepth", "Voice Lfo Depth", tPct, 19, 1.0f},
    {198, "VoiceLfoDelay", "Voice Lfo Delay", tSec5, 19, 0.0f},
    {199, "VoiceLfoRamp", "Voice Lfo Ramp", tAttack, 19, 0.0f},
    {200, "VoiceLfoOsc1PitchOnOff;VoiceLfoOsc2PitchOnOff;VoiceLfoOsc1PWOnOff;VoiceLfoOsc2PWOnOff;VoiceLfoOsc1ShapeOnOff;VoiceLfoOsc2ShapeOnOff;VoiceLfoOsc1LevelOnOff;VoiceLfoOsc2LevelOnOff;VoiceLfoSubLevelOnOff;VoiceLfoNoiseLevelOnOff;VoiceLfoCutoffOnOff;VoiceLfoResonanceOnOff;VoiceLfoFilterModeOnOff;VoiceLfoFilterModeBPMixOnOff;VoiceLfoVoicePanOnOff",
     "Voice Lfo->Osc1 Pitch Enable;Voice Lfo->Osc2 Pitch Enable;Voice Lfo->Osc1 PW Enable;Voice Lfo->Osc2 PW Enable;Voice Lfo->Osc1 Shape Enable;Voice Lfo->Osc2 Shape Enable;Voice Lfo->Osc1 Level Enable;Voice Lfo->Osc2 Level Enable;Voice Lfo->Sub Level Enable;Voice Lfo->Noise Level Enable;Voice Lfo->Cutoff Enable;Voice Lfo->Resonance Enable;Voice Lfo->Filter Mode Enable;Voice Lfo->BP xfade Enable;Voice Lfo->Voice Pan Enable",
     tOnoff, 19, 0.0f},
    {215, "VoiceLfoOsc1PitchAmount;VoiceLfoOsc2PitchAmount", "Voice Lfo->Osc1 Pitch;Voice Lfo->Osc2 Pitch", tSemi24, 20, 0.5f},
    {217, "VoiceLfoOsc1PWAmount;VoiceLfoOsc2PWAmount;VoiceLfoOsc1ShapeAmount;VoiceLfoOsc2ShapeAmount;VoiceLfoOsc1LevelAmount;VoiceLfoOsc2LevelAmount;VoiceLfoSubLevelAmount;VoiceLfoNoiseLevelAmount;VoiceLfoCutoffAmount;VoiceLfoResonanceAmount;VoiceLfoFilterModeAmount;VoiceLfoFilterModeBPMixAmount;VoiceLfoVoicePanAmount",
     "Voice Lfo->Osc1 PW;Voice Lfo->Osc2 PW;Voice Lfo->Osc1 Shape;Voice Lfo->Osc2 Shape;Voice Lfo->Osc1 Level;Voice Lfo->Osc2 Level;Voice Lfo->Sub Level;Voice Lfo->Noise Level;Voice Lfo->Cutoff;Voice Lfo->Resonance;Voice Lfo->Filter Mode;Voice Lfo->BP xfade;Voice Lfo->Voice Pan",
     tBipct, 20, 0.5f},
    {230, "ModWheelMin", "MW Min", tPct, 17, 0.0f},
    {231, "ModWheelMax", "MW Max", tPct, 17, 1.0f},
    {232, "VelocityFilterModeAmount;VelocityFilterModeBPMixAmount", "Velocity->Filter Mode;Velocity->BP xfade", tBipct, 15, 0.5f},
    {234, "SubPhase", "Sub Phase", tBipct, 3, 0.5f},
    {269, "ArpeggiatorStepSeqSyncToDaw", "Sync To DAW", tOnoff, 0, 1.0f},
    {270, "ArpeggiatorOn", "Arpeggiator On", tOnoff, 21, 0.0f},
    {271, "ArpeggiatorSync", "Arp  / Step Seq Sync", tOnoff, 0, 1.0f},
    {272, "ArpeggiatorSpeed", "Arp  / Step Seq Speed", tLfospeed, 0, 13.0f / 17.0f},
    {273, "ArpeggiatorRange", "Arpeggiator Range", tOctaves, 21, 0.0f},
    {274, "ArpeggiatorHold", "Arpeggiator Hold", tOnoff, 21, 0.0f},
    {275, "ArpeggiatorGate", "Arp / Seq Gate", tPct, 0, 0.5f},
    {276, "ArpeggiatorPlayMode", "Arpeggiator Play Mode", tArpMode, 21, 0.5f},
    {277, "ArpeggiatorPattern", "Arpeggiator Pattern", tArpPattern, 21, 0.0f},
    {278, "ArpeggiatorStride", "Arpeggiator Stride", tStride, 21, 0.0f},
    {279, "ArpeggiatorStrideReset", "Arpeggiator Stride Reset", tStrideReset, 21, 0.0f},
    {280, "ArpeggiatorSwing", "Arp/Seq Swing", tPct, 21, 0.0f},
    {281, "StepSequencerOn;StepSequencerPlayback;StepSequencerRecord;StepSequencerTimeShiftLeft;StepSequencerTimeShiftRight",
     "StepSeq On;StepSeq Playback;StepSeq Record;StepSeq Shift Left;StepSeq Shift Right", tOnoff, 22, 0.0f},
    {286, "StepSequencerCurrentStep", "StepSeq Step", tStep, 22, 0.0f},
    {287, "StepSequencerNumPlaybackSteps", "StepSeq Playback Steps", tSteps, 22, 1.0f},
};

const Group lateGroups[] = {
    {580, "VelocityOsc1PitchAmount;VelocityOsc2PitchAmount", "Vel->Osc1 Pitch;Vel->Osc2 Pitch", tSemi24, 15, 0.5f},
    {582, "VelocityFltEnvAmount;VelocityEnv3Amount", "Vel->Env2 Amount;Vel->Env3 Amount", tBipct, 15, 0.5f},
    {584, "Env3FltModeOnOff", "Env3->Flt Mode", tOnoff, 11, 0.0f},
    {585, "Env3FltModeAmount", "Env3->Flt Mode Amount", tBipct, 12, 0.5f},
    {714, "StepSequencerTie;StepSequencerLegato;StepSequencerRest;StepSequencerClear;StepSequencerLocked",
     "StepSeq Tie;StepSeq Legato;StepSeq Rest;StepSeq Reset;StepSeq Locked", tOnoff, 22, 0.0f},
};

/** The n-th ';'-separated field of a constant text, stored once per process (the constant
    rows' texts are shared by every instance). */
const char* field(const char* text, int n)
{
    static ParameterNamePool constantTexts; // only built under the table's one-time static
    const char* start = text;
    for (int i = 0; i < n; ++i)
        start = std::strchr(start, ';') + 1;
    const char* end = std::strchr(start, ';');
    const std::string piece = end ? std::string(start, end) : std::string(start);
    return constantTexts.add(piece.c_str());
}

int fieldCount(const char* text)
{
    int n = 1;
    for (const char* p = text; *p; ++p)
        n += *p == ';';
    return n;
}

/** Rows 0-287 and the named late rows, built once per process. */
struct ConstantRows
{
    xvParameterInfo rows[OBSynth::parameterCount] = {};

    ConstantRows()
    {
        const OBSynthTypes& t = OBSynthTypes::get();
        auto fill = [&](const Group& g) {
            const int n = fieldCount(g.ids);
            for (int i = 0; i < n; ++i)
                rows[g.first + i] = {field(g.ids, i), field(g.labels, i), typeOf(t, g.type), nullptr, g.first + i,
                                     g.group, g.defaultValue, 0};
        };
        for (const Group& g : templateGroups)
            fill(g);
        for (const Group& g : lateGroups)
            fill(g);
        // The LFO steps: 0 semitones, +12 on steps 2, 4, 6 and 8.
        for (int k = 0; k < 16; ++k)
        {
            const float d = (k % 2 == 1 && k < 8) ? 0.75f : 0.5f;
            const std::string gid = "GlobalLfoStep" + std::to_string(k + 1);
            const std::string glabel = "Global LFO Step " + std::to_string(k + 1);
            const std::string vid = "VoiceLfoStep" + std::to_string(k + 1);
            const std::string vlabel = "Voice LFO Step " + std::to_string(k + 1);
            rows[236 + k] = {field(gid.c_str(), 0), field(glabel.c_str(), 0), &t.lfostep, nullptr, 236 + k, 13, d, 0};
            rows[253 + k] = {field(vid.c_str(), 0), field(vlabel.c_str(), 0), &t.lfostep, nullptr, 253 + k, 19, d, 0};
        }
        rows[235] = {"GlobalLfoSteps", "Global LFO Steps", &t.lfosteps, nullptr, 235, 13, 0.0f, 0};
        rows[252] = {"VoiceLfoSteps", "Voice LFO Steps", &t.lfosteps, nullptr, 252, 19, 0.0f, 0};
    }
};
} // namespace OBSynthTableDetail
using namespace OBSynthTableDetail;

const float OBSynthTable::gateDefault = 0.99999f;

void OBSynthTable::build(ParameterNamePool& pool, xvParameterInfo* rows)
{
    static const ConstantRows constant;
    const OBSynthTypes& t = OBSynthTypes::get();
    for (int i = 0; i < OBSynth::parameterCount; ++i)
        rows[i] = constant.rows[i];
    auto id = [&](int row) { return pool.add(std::to_string(row).c_str()); };
    for (int l = 0; l < 4; ++l)
    {
        const std::string prefix = "[" + std::to_string(l + 1) + "] ";
        const std::string noteBase = prefix + "Note ";
        const std::string velocityBase = prefix + "Velocity ";
        for (int s = 1; s <= 32; ++s)
        {
            const int noteRow = 288 + 32 * l + s - 1;
            const int velocityRow = 416 + 32 * l + s - 1;
            rows[noteRow] = {id(noteRow), pool.addNumbered(noteBase.c_str(), s), t.stepNote.get(), "", noteRow, 23 + l, 1.0f, 0};
            rows[velocityRow] = {id(velocityRow), pool.addNumbered(velocityBase.c_str(), s), &t.velocity, "", velocityRow,
                                 23 + l, 1.0f, 0};
        }
    }
    for (int s = 1; s <= 32; ++s)
        rows[543 + s] = {id(543 + s), pool.addNumbered("Step Gate", s), &t.gate, "", 543 + s, 22, gateDefault, 0};
    for (int n = 1; n <= 4; ++n)
    {
        const std::string text = "Lane " + std::to_string(n) + " Transpose";
        rows[575 + n] = {id(575 + n), pool.addNumbered(text.c_str(), n), &t.transpose, "", 575 + n, 22, 0.5f, 0};
    }
    for (int n = 1; n <= 4; ++n)
    {
        const std::string text = "Lane " + std::to_string(n) + " Enable";
        for (int s = 1; s <= 32; ++s)
        {
            const int row = 586 + 32 * (n - 1) + s - 1;
            rows[row] = {id(row), pool.addNumbered(text.c_str(), s), &t.onoff, "", row, 22, 1.0f, 0};
        }
    }
}

bool OBSynthTable::isTempoSyncable(std::int64_t i) noexcept
{
    return i == 0 || i == 189 || i == 270 || i == 274 || i == 281 || i == 282 || i == 283 || i == 286 ||
           (i >= 288 && i <= 575) || (i >= 586 && i <= 713) || i == 717;
}
} // namespace Olvex::J5M
