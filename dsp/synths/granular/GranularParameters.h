#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <string>

namespace Olvex::J5M::Granular
{
constexpr int parameterCount = 194;
constexpr int modulationTargetCount = 72;

/** Row indices the engine and voices read by name. */
enum Row : int
{
    rowGlideTime = 0,
    rowGrainInterval = 1,
    rowGrainLength = 2,
    rowGrainPosition = 3,
    rowGrainSpread = 4,
    rowGrainSpreadSkew = 5,
    rowGrainSpreadSlope = 6,
    rowGrainStereoSpread = 7,
    rowReverseProbability = 8,
    rowGrainTranspose = 9,
    rowGrainTune = 10,
    rowGrainLevel = 11,
    rowPositionStart = 12,
    rowPositionEnd = 13,
    rowVaLevel = 14,
    rowVaShape = 15,
    rowNoiseLevel = 16,
    rowFilterCutoff = 17,
    rowFilterResonance = 18,
    rowFilterMode = 19,
    rowEnvelopeBase = 20,  ///< + 10 (E - 1): mode, sync, delay, attack, decay, sustain, release, curves
    rowLfoBase = 50,       ///< + 5 (L - 1): shape, speed, delay, ramp, steps
    rowRandomSkew = 59,    ///< + R
    rowModulationAmount = 63, ///< + K
    rowGlideMode = 72,
    rowOutputVolume = 73,
    rowPolyphony = 74,
    rowSampleFile = 75,
    rowSampleBaseNote = 76,
    rowSampleTranspose = 77,
    rowSampleFineTune = 78,
    rowSampleNormalize = 79,
    rowSamplePlaybackMode = 80,
    rowModWheel = 81,
    rowPitchBendUp = 82,
    rowPitchBendDown = 83,
    rowGrainLag = 84,
    rowGrainShapeAttack = 85,
    rowGrainShapeDecay = 86,
    rowGrainShapeCurve = 87,
    rowSteadyStateTriggerMode = 88,
    rowVaOperation = 89,
    rowVaTranspose = 90,
    rowVaFineTune = 91,
    rowNoiseColor = 92,
    rowLfoSync = 93,       ///< + 18 (L - 1); one-shot follows, then 16 step values
    rowRandomBoolean = 127, ///< + 2R; note-on mode at + 1
    rowSlotBase = 130,     ///< + 7K: scale, source, target, enabled, min, max, type
    rowGrainIntervalSync = 193
};

using InterpolatedVariableExp = xvParameterInterpolated<xvParameterTypeVariableExp>;
using InterpolatedExp = xvParameterInterpolated<xvParameterTypeExp>;

/** The value types of the table. Built once per process (function-local static) and shared
    read-only by every instance; only the samples list is filled later, once, by the first
    engine that gets a content folder. */
struct ValueTypes
{
    ValueTypes();

    xvParameterTypeSquared glideTime{"%.2f", "s", 0.025f, 5.0f};
    xvParameterTypeSquared intervalTime{"%.2f", "ms", 5.0f, 1000.0f};
    xvParameterTypeSquared lengthTime{"%.2f", "ms", 10.0f, 1500.0f};
    xvParameterTypePercent percent{"%.0f", "%", 0.0f, 100.0f};
    xvParameterTypeBiPercent biPercent{"%+.0f", "%", -100.0f, 100.0f};
    xvParameterTypeOnOff onOff;
    xvParameterTypeInt grainSemitones{"%+d", "semis", -24, 24};
    xvParameterTypeInt stepSemitones{"%+d", "semi", -24, 24};
    xvParameterTypeInt transpose{"%+d", nullptr, -36, 36};
    xvParameterTypeInt bendRange{"%d", nullptr, 0, 12};
    xvParameterTypeInt lfoSteps{"%d", nullptr, 2, 16};
    InterpolatedVariableExp envelopeTime{"s", "%.2f", 0.001f, 12.0f, 5.0f};
    InterpolatedVariableExp lfoTime{"s", "%.2f", 0.0f, 12.0f, 5.0f};
    InterpolatedVariableExp lfoSpeed{"Hz", "%.2f", 0.05f, 50.0f, 10.0f};
    InterpolatedExp cutoff{"Hz", "%.2f", 40.0f, 20000.0f};
    xvParameterTypeString glideModes{"Off|Legato|All"};
    xvParameterTypeString polyphony{"Legato|Retrigger|2|3|4|5|6|7|Poly"};
    xvParameterTypeString baseNote{"C|C#|D|D#|E|F|F#|G|G#|A|A#|B"};
    xvParameterTypeString playbackModes{"Classic|Oscillator"};
    xvParameterTypeString triggerModes{"Single|Steady State"};
    xvParameterTypeString vaModes{"Add|Mul"};
    xvParameterTypeString noiseColours{"White|Brown|Pink"};
    xvParameterTypeString envelope1Modes{"ADSR|LOOP|ONE-SHOT"};
    xvParameterTypeString envelopeModes{"DADSR|LOOP|ONE-SHOT"};
    xvParameterTypeString envelopeSync{"OFF|8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16"};
    xvParameterTypeString lfoShapes{"Sine|Triangle|Ramp Up|Ramp Down|Square|RND1|RND2|Pitch Stepper"};
    xvParameterTypeString tempoDivisions{"8/4|7/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16|32"};
    xvParameterTypeString scales{"x1|/10|/100"};
    xvParameterTypeString sources{"None|Mod Wheel|Pitch Wheel|Aftertouch|Expression|Env1|Env2|Env3|Lfo1|Lfo2|Note|Velocity1|Random1|Random2|Random3|Random4"};
    xvParameterTypeString targets{""};
    xvParameterTypeString sourceTypes{"Positive|Negative|Bipolar|Reversed"};
    xvParameterTypeString samples{""};
    /** The labels of rows 0..71 joined with "|", filled by the first table built. */
    std::string targetsText;
    bool samplesFilled = false;
};

ValueTypes& valueTypes();

/** Cycles per beat of the tempo divisions (entry k of the divisions list; the envelope sync's
    item k >= 1 uses entry k - 1). */
extern const float tempoDivisionEntries[18];

/** The engine's own table: the owned texts, then the rows. */
struct ParameterTable
{
    ParameterNamePool names;
    xvParameterInfo rows[parameterCount];
};

/** text1, number1, text2 and number2 joined without separators ("Lfo", 1, " Step", 3). */
const char* addTwoNumbered(ParameterNamePool& pool, const char* text1, long long number1, const char* text2, long long number2);

/** Fills table (generated ids and labels in its pool); the first call in the process also
    builds the targets list. Main thread. */
void buildParameterTable(ParameterTable& table);
} // namespace Olvex::J5M::Granular
