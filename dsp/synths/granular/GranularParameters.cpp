#include "dsp/synths/granular/GranularParameters.h"

namespace Olvex::J5M::Granular
{
const float tempoDivisionEntries[18] = {0.125f, 1.0f / 7.0f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
                                        0.75f,  1.0f,        4.0f / 3.0f, 1.5f, 2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 8.0f};

ValueTypes::ValueTypes()
{
    targets.setItems(nullptr, 0);
    samples.setItems(nullptr, 0);
}

ValueTypes& valueTypes()
{
    static ValueTypes types;
    return types;
}

const char* addTwoNumbered(ParameterNamePool& pool, const char* text1, long long number1, const char* text2, long long number2)
{
    const std::string joined = std::string(text1 ? text1 : "") + std::to_string(number1) + (text2 ? text2 : "") + std::to_string(number2);
    return pool.add(joined.c_str());
}

void buildParameterTable(ParameterTable& table)
{
    ValueTypes& t = valueTypes();
    ParameterNamePool& pool = table.names;
    const auto set = [&](int index, const char* id, const char* label, const xvParameterType* type, int group, float def,
                         const char* description = nullptr) {
        table.rows[index] = {id, label, type, description, index, group, def, 0};
    };
    const auto generated = [&](int index, const char* label, const xvParameterType* type, int group, float def, bool described) {
        set(index, pool.addNumbered("", index), label, type, group, def, described ? pool.add("") : nullptr);
    };

    set(0, "GlideTime", "Glide Time", &t.glideTime, 0, 0.0f);
    set(1, "GrainInterval", "Grain Interval", &t.intervalTime, 2, 0.5f);
    set(2, "GrainLength", "Grain Length", &t.lengthTime, 2, 0.75f);
    set(3, "GrainPosition", "Grain Position", &t.percent, 2, 0.1f);
    set(4, "GrainSpread", "Grain Spread", &t.percent, 2, 0.1f);
    set(5, "GrainSpreadSkew", "Grain Spread Skew", &t.biPercent, 2, 0.5f);
    set(6, "GrainSpreadSlope", "Grain Spread Slope", &t.biPercent, 2, 0.5f);
    set(7, "GrainStereoSpread", "Grain Stereo Spread", &t.percent, 2, 0.5f);
    set(8, "ReverseProbability", "Grain Reverse %", &t.percent, 2, 0.0f);
    set(9, "GrainTranspose", "Grain Transpose", &t.grainSemitones, 2, 0.5f);
    set(10, "GrainTune", "Grain Tune", &t.biPercent, 2, 0.5f);
    set(11, "GrainLevel", "Grain Level", &t.percent, 2, 1.0f);
    set(12, "PositionStart", "Position Start", &t.percent, 2, 0.0f);
    set(13, "PositionEnd", "Position End", &t.percent, 2, 1.0f);
    set(14, "VaLevel", "VA Level", &t.percent, 3, 0.25f);
    set(15, "VaShape", "VA Shape", &t.percent, 3, 0.0f);
    set(16, "NoiseLevel", "Noise Level", &t.percent, 4, 0.0f);
    set(17, "FilterCutoff", "Cutoff", &t.cutoff, 5, 0.5f);
    set(18, "FilterResonance", "Resonance", &t.percent, 5, 0.5f);
    set(19, "FilterMode", "Filter Mode", &t.percent, 5, 0.0f);
    set(72, "GlideMode", "Glide Mode", &t.glideModes, 0, 0.0f);
    set(73, "OutputVolume", "Volume", &t.percent, 0, 0.5f);
    set(74, "Polyphony", "Polyphony", &t.polyphony, 0, 0.5f);
    set(75, "SampleFile", "Sample", &t.samples, 1, 0.0f);
    set(76, "SampleBaseNote", "Sample Base Note", &t.baseNote, 1, 0.0f);
    set(77, "SampleTranspose", "Sample Transpose", &t.transpose, 1, 0.5f);
    set(78, "SampleFineTune", "Sample Fine Tune", &t.biPercent, 1, 0.5f);
    set(79, "SampleNormalize", "Normalize", &t.onOff, 1, 1.0f);
    set(80, "SamplePlaybackMode", "Sample Playback Mode", &t.playbackModes, 1, 0.0f);
    set(81, "ModWheelParameter", "ModWheel", &t.percent, 15, 0.0f);
    set(82, "PitchBendUpRange", "Pitch Bend Up", &t.bendRange, 15, 0.16666667f);
    set(83, "PitchBendDownRange", "Pitch Bend Down", &t.bendRange, 15, 0.16666667f);
    set(84, "GrainLag", "Grain Position Lag", &t.percent, 2, 0.1f);
    set(85, "GrainShapeAttack", "Grain Envelope Attack", &t.percent, 2, 0.1f);
    set(86, "GrainShapeDecay", "Grain Envelope Decay", &t.percent, 2, 0.1f);
    set(87, "GrainShapeCurve", "Grain Envelope Curve", &t.percent, 2, 0.0f);
    set(88, "SteadyStateTriggerMode", "Initial Triggering", &t.triggerModes, 2, 0.0f);
    set(89, "VaOperation", "VA Mode", &t.vaModes, 3, 0.0f);
    set(90, "VaTranspose", "VA Transpose", &t.transpose, 3, 0.5f);
    set(91, "VaFineTune", "VA Fine Tune", &t.biPercent, 3, 0.5f);
    set(92, "NoiseColor", "Noise Color", &t.noiseColours, 4, 0.0f);
    set(193, "GrainIntervalSync", "Grain Sync", &t.onOff, 2, 0.0f);

    for (int e = 1; e <= 3; ++e)
    {
        const int b = 20 + 10 * (e - 1);
        const int g = 5 + e;
        generated(b, pool.addNumbered("Mode", e), e == 1 ? &t.envelope1Modes : &t.envelopeModes, g, 0.0f, false);
        generated(b + 1, pool.addNumbered("Tempo Sync", e), &t.envelopeSync, g, 0.0f, false);
        generated(b + 2, pool.addNumbered("Delay", e), &t.envelopeTime, g, 0.0f, false);
        generated(b + 3, pool.addNumbered("Attack", e), &t.envelopeTime, g, 0.1f, false);
        generated(b + 4, pool.addNumbered("Decay", e), &t.envelopeTime, g, 0.5f, false);
        generated(b + 5, pool.addNumbered("Sustain", e), &t.percent, g, 1.0f, false);
        generated(b + 6, pool.addNumbered("Release", e), &t.envelopeTime, g, 0.25f, false);
        generated(b + 7, pool.addNumbered("Attack Curve", e), &t.percent, g, 0.5f, false);
        generated(b + 8, pool.addNumbered("Decay Curve", e), &t.percent, g, 0.5f, false);
        generated(b + 9, pool.addNumbered("Release Curve", e), &t.percent, g, 0.5f, false);
    }
    for (int l = 1; l <= 2; ++l)
    {
        const int b = 50 + 5 * (l - 1);
        const int g = 8 + l;
        generated(b, pool.addNumbered("Shape", l), &t.lfoShapes, g, 0.0f, true);
        generated(b + 1, pool.addNumbered("Speed", l), &t.lfoSpeed, g, 0.0f, true);
        generated(b + 2, pool.addNumbered("Delay", l), &t.lfoTime, g, 0.0f, true);
        generated(b + 3, pool.addNumbered("Ramp", l), &t.lfoTime, g, 0.0f, true);
        generated(b + 4, pool.addNumbered("Steps", l), &t.lfoSteps, g, 0.0f, true);
        const int s = 93 + 18 * (l - 1);
        generated(s, pool.addNumbered("Sync", l), &t.onOff, g, 0.0f, true);
        generated(s + 1, pool.addNumbered("One-Shot", l), &t.onOff, g, 0.0f, true);
        for (int step = 1; step <= 16; ++step)
            generated(s + 1 + step, addTwoNumbered(pool, "Lfo", l, " Step", step), &t.stepSemitones, g, 0.5f, true);
    }
    for (int r = 1; r <= 4; ++r)
    {
        generated(59 + r, pool.addNumberedWithSuffix("Random", r, " Skew"), &t.biPercent, 10 + r, 0.5f, true);
        generated(127 + 2 * r, pool.addNumberedWithSuffix("Random", r, " Boolean Mode"), &t.onOff, 10 + r, 0.0f, true);
        generated(128 + 2 * r, pool.addNumberedWithSuffix("Random", r, " Note-on Mode"), &t.onOff, 10 + r, 0.0f, true);
    }
    for (int k = 1; k <= 8; ++k)
    {
        const int g = 15 + k;
        generated(63 + k, pool.addNumbered("Modulation Amount", k), &t.percent, g, 1.0f, true);
        const int b = 130 + 7 * k;
        generated(b, pool.addNumbered("Scale", k), &t.scales, g, 0.0f, true);
        generated(b + 1, pool.addNumbered("Source", k), &t.sources, g, 0.0f, true);
        generated(b + 2, pool.addNumbered("Target", k), &t.targets, g, 0.0f, true);
        generated(b + 3, pool.addNumbered("Enabled", k), &t.onOff, g, 0.0f, true);
        generated(b + 4, pool.addNumbered("Min", k), &t.percent, g, 0.0f, true);
        generated(b + 5, pool.addNumbered("Max", k), &t.percent, g, 1.0f, true);
        generated(b + 6, pool.addNumbered("Type", k), &t.sourceTypes, g, 0.0f, true);
    }

    // The targets list: built by the first table in the process, reused as it stands after.
    if (t.targetsText.empty())
    {
        std::string text;
        for (int i = 0; i < modulationTargetCount; ++i)
        {
            if (i)
                text += '|';
            text += table.rows[i].label;
        }
        t.targetsText = text;
        t.targets.setItems(t.targetsText.c_str(), -1);
    }
}
} // namespace Olvex::J5M::Granular
