// What each OBSynth row does when it changes: engine settings, routes, and the rows that act on
// every voice at once. The sequencer and arpeggiator rows are in OBSynthSequencer.cpp.

#include "dsp/core/NotePitch.h"
#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/obsynth/OBSynthTable.h"
#include "dsp/synths/patch/J5PatchHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Olvex::J5M
{
namespace OBSynthParametersDetail
{
enum RouteKind { plain, centred, bipolar, doubled };

struct RouteRow
{
    std::int16_t enable, amount;
    std::uint8_t kind;
    bool crossModulation; ///< scaled by XModGlobalAmount
};

// Every enable/amount pair. Applying either row recomputes the route.
constexpr RouteRow routeRows[] = {
    // Envelope 3
    {61, 74, plain, false}, {62, 75, centred, false}, {63, 76, centred, false}, {64, 77, bipolar, false},
    {65, 78, bipolar, false}, {66, 79, bipolar, false}, {67, 80, bipolar, false}, {68, 81, bipolar, false},
    {69, 82, bipolar, false}, {70, 83, doubled, false}, {71, 84, doubled, false}, {72, 85, doubled, false},
    {73, 86, doubled, false}, {584, 585, plain, false},
    // Cross-modulation
    {95, 104, plain, true}, {96, 105, centred, true}, {97, 106, bipolar, true}, {98, 107, plain, true},
    {99, 108, plain, true}, {100, 109, centred, true}, {101, 110, plain, true}, {102, 111, plain, true},
    {103, 112, plain, true},
    // Global LFO
    {119, 133, centred, false}, {120, 134, centred, false}, {121, 135, bipolar, false}, {122, 136, bipolar, false},
    {123, 137, bipolar, false}, {124, 138, bipolar, false}, {125, 139, doubled, false}, {126, 140, doubled, false},
    {127, 141, doubled, false}, {128, 142, doubled, false}, {129, 143, bipolar, false}, {130, 144, bipolar, false},
    {131, 145, bipolar, false}, {132, 146, bipolar, false},
    // Voice LFO
    {200, 215, centred, false}, {201, 216, centred, false}, {202, 217, bipolar, false}, {203, 218, bipolar, false},
    {204, 219, bipolar, false}, {205, 220, bipolar, false}, {206, 221, doubled, false}, {207, 222, doubled, false},
    {208, 223, doubled, false}, {209, 224, doubled, false}, {210, 225, bipolar, false}, {211, 226, bipolar, false},
    {212, 227, bipolar, false}, {213, 228, bipolar, false}, {214, 229, bipolar, false},
};

const RouteRow* findRoute(int row) noexcept
{
    for (const RouteRow& r : routeRows)
        if (r.enable == row || r.amount == row)
            return &r;
    return nullptr;
}

float directionScale(int idx) noexcept { return idx == 0 ? 1.0f : (idx == 1 ? -1.0f : 2.0f); }
float directionOffset(int idx) noexcept { return idx == 2 ? -1.0f : 0.0f; }
} // namespace OBSynthParametersDetail
using namespace OBSynthParametersDetail;

float OBSynth::normalisedOf(int row, std::int32_t index) const noexcept
{
    const xvParameterInfo* info = getParameterInfo(row);
    return info && info->type ? info->type->indexToNormalised(index) : 0.0f;
}

void OBSynth::applyRoute(int amountRow) noexcept
{
    const RouteRow* r = findRoute(amountRow);
    if (!r)
        return;
    float amount = 0.0f;
    if (getParameter(r->enable) >= 0.5f)
    {
        const float a = getParameter(r->amount);
        switch (r->kind)
        {
        case plain: amount = a; break;
        case centred: amount = a - 0.5f; break;
        case bipolar: amount = 2.0f * a - 1.0f; break;
        default: amount = (2.0f * a - 1.0f) * 2.0f; break;
        }
        if (r->crossModulation)
            amount *= getParameter(XModGlobalAmount);
    }
    routes[r->amount] = amount;
}

void OBSynth::switchRowType(int row, bool synced) noexcept
{
    const OBSynthTypes& t = OBSynthTypes::get();
    rows[row].type = synced ? static_cast<const xvParameterType*>(&t.division) : &t.lfospeed;
    notifyObserver(3, row, nullptr, 0);
}

void OBSynth::applyPolyphony(float v) noexcept
{
    const int idx = OBSynthTypes::get().polyphony.normalisedToIndex(v);
    std::int64_t n = idx == 8 ? 32 : (idx == 0 ? 1 : idx);
    n = std::max<std::int64_t>(1, n / std::max(1, unisonVoices));
    polyphony = n;
    // Surplus voices: only released ones are killed, quietest first.
    const auto inUse = static_cast<std::int64_t>(activePool->count);
    for (std::int64_t i = 0; i < inUse - n; ++i)
    {
        J5VeskSynthVoiceBase* q = findQuietestVoice(false);
        if (q && !q->killing)
        {
            q->killing = true;
            q->kill();
        }
    }
    monoLegato = idx == 0;
    monoFallback = n == 1;
}

void OBSynth::parameterChanged(std::int64_t index, float v) noexcept
{
    if (index < 0 || index >= parameterCount)
        return;
    const int row = static_cast<int>(index);
    const xvParameterType* type = rows[row].type;
    const int idx = type && type->getNumSteps() != 0 ? type->normalisedToIndex(v) : 0;
    const OBSynthTypes& t = OBSynthTypes::get();
    const float fs = streamCopy.sampleRate;

    if (row >= 269 && row != 580 && row != 581 && row != 582 && row != 583 && row != 584 && row != 585)
    {
        parameterChangedSequencer(row, v, idx);
        return;
    }
    if (const RouteRow* r = findRoute(row))
    {
        applyRoute(r->amount);
        return;
    }
    switch (row)
    {
    case Polyphony: applyPolyphony(v); return;
    case UnisonVoices:
        setUnisonCount(idx);
        unisonVoices = std::clamp(idx, 1, 8);
        outputGain = 1.0f / (1.0f + v);
        applyPolyphony(getParameter(Polyphony));
        return;
    case UnisonDetuneAmount:
    case ModWheelUnisonDetuneAmount:
    {
        const float a = getParameter(UnisonDetuneAmount);
        unisonDetune = 0.999f * a * a + 0.001f;
        unisonDetuneWheelScale = getParameter(ModWheelUnisonDetuneAmount) >= 0.5f ? 1.0f : 0.999f * a * a;
        if (row == ModWheelUnisonDetuneAmount)
            routes[row] = 2.0f * v - 1.0f;
        return;
    }
    case GlideMode: glideMode = idx; return;
    case GlideTime: glideTimeFactor = 0.99f * v * v + 0.01f; return;
    case GlideThreshold:
        glideThresholdFrames = static_cast<std::int64_t>(t.ms500.normalisedToValue(v) * fs * 0.001f);
        return;
    case GlideTimeMode:
        glideFixedTime = v >= 0.5f ? 1 : 0;
        rows[GlideTime].type = glideFixedTime ? &t.glidetime : &t.glide;
        notifyObserver(3, GlideTime, nullptr, 0);
        return;
    case PanSpreadTime: panSpreadRampFrames = static_cast<std::int64_t>(t.sec5.normalisedToValue(v) * fs); return;
    case OutputVolume: outputVolume = 48.0f * v * v; return;
    case Osc1Frequency: osc1Ratio = ratioOfSemitones(t.semi48.normalisedToValue(v)); return;
    case Osc2Frequency: osc2Ratio = ratioOfSemitones(t.semi48.normalisedToValue(v)); return;
    case Osc2Detune: osc2DetuneRatio = ratioOfSemitones(t.cents.normalisedToValue(v) * 0.01f); return;
    case Osc1Shape: osc1Shape = v; return;
    case Osc2Shape: osc2Shape = v; return;
    case Osc1PW: osc1PulseWidth = v; return;
    case Osc2PW: osc2PulseWidth = v; return;
    case Osc2LFO: osc2LfoFactor = v >= 0.5f ? 1.0f / 1024.0f : 1.0f; return;
    case Osc1Mix: mixerLevels[0] = v; return;
    case Osc2Mix: mixerLevels[1] = v; return;
    case SubMix: mixerLevels[2] = v; return;
    case NoiseMix: mixerLevels[3] = v; return;
    case FltCutoff: filterControls[0] = v; return;
    case FltRez: filterControls[1] = v; return;
    case FltBandPassXfade: filterControls[2] = v; return;
    case FltPoleXfade: filterControls[3] = v; return;
    case SubPhase: subPhase = 2.0f * v - 1.0f; return;
    case KeyTrackCutoffAmount: keyTrackCutoff = 2.0f * v - 1.0f; return;
    case Oversampling:
        pitchIncrementScale *= static_cast<float>(oversampling);
        oversampling = 1 << std::clamp(idx, 0, 2);
        oversamplingInverse = 1.0f / static_cast<float>(oversampling);
        pitchIncrementScale /= static_cast<float>(oversampling);
        computeGlobalLfoIncrement();
        setUpBuffers();
        return;
    case Env1Model: ampEnvModel = idx; return;
    case FltEnvModel: filterEnvModel = idx; return;
    case Env3Model: env3Model = idx; return;
    case NotePriority: engineHeldNotes.setMode(std::min(3, static_cast<int>(3.0f * v + 0.5f))); return;
    case PitchBendUpRange:
    case PitchBendDownRange:
        if (patchHost)
            patchHost->setPatchParameter(row == PitchBendUpRange ? J5PatchHost::bendRangeUpParameter
                                                                 : J5PatchHost::bendRangeDownParameter,
                                         static_cast<float>(idx) / 24.0f);
        return;
    case PitchBendOscMode: pitchBendOscMode = idx; return;
    case ModWheelParameter: applyModWheel(v); return;
    case ModWheelMin:
    case ModWheelMax: applyModWheel(modWheelInput); return;
    case XModGlobalAmount:
        for (const int r : {104, 105, 109, 106, 107, 108, 110, 111, 112})
            applyRoute(r);
        return;
    case PanSpread:
        for (Voice& vc : voices)
        {
            vc.panTarget = (vc.panSpreadPosition * v + 1.0f) * 0.5f;
            if (vc.panSamplesLeft != 0)
                vc.panStep = (vc.panTarget - vc.panCurrent) / static_cast<float>(vc.panSamplesLeft);
            else
            {
                vc.panCurrent = vc.panTarget;
                vc.panStep = 0.0f;
            }
        }
        return;
    case KeyTrackVoicePanAmount:
        for (Voice& vc : voices)
            vc.keyPanOffset = static_cast<float>(vc.noteNumber - 64) * (2.0f * v - 1.0f) / 127.0f +
                              vc.calib(1) * panCalibrationSpread;
        return;
    // Global LFO ----
    case GlobalLfoShape:
        if (idx != globalLfo.shape)
        {
            globalLfo.shape = idx;
            if (idx == 5 || idx == 6)
            {
                globalLfo.randomPrevious = globalLfo.randomCurrent;
                globalLfo.randomCurrent = OBSynthLfo::systemRandom();
            }
        }
        return;
    case GlobalLfoSpeed:
    case ModWheelGlobalLfoSpeedAmount:
        if (row == ModWheelGlobalLfoSpeedAmount)
            routes[row] = 2.0f * v - 1.0f;
        computeGlobalLfoIncrement();
        return;
    case GlobalLfoSync:
        switchRowType(GlobalLfoSpeed, v >= 0.5f);
        computeGlobalLfoIncrement();
        return;
    case GlobalLfoDirection:
        globalLfo.scale = directionScale(idx);
        globalLfo.offset = directionOffset(idx);
        return;
    case GlobalLfoGlobalDepth:
    case ModWheelGlobalLfoAmount: globalLfo.depth = lfoDepth(ModWheelGlobalLfoAmount, GlobalLfoGlobalDepth); return;
    case GlobalLfoSteps: globalLfo.stepCount = static_cast<float>(idx); return;
    // Voice LFO ----
    case VoiceLfoShape:
        for (Voice& vc : voices)
            if (idx != vc.voiceLfo.shape)
            {
                vc.voiceLfo.shape = idx;
                if (idx == 5 || idx == 6)
                {
                    vc.voiceLfo.randomPrevious = vc.voiceLfo.randomCurrent;
                    vc.voiceLfo.randomCurrent = OBSynthLfo::systemRandom();
                }
            }
        return;
    case VoiceLfoSpeed:
    case ModWheelVoiceLfoSpeedAmount:
        for (Voice& vc : voices)
            computeVoiceLfoIncrement(vc);
        return;
    case VoiceLfoSync:
        switchRowType(VoiceLfoSpeed, v >= 0.5f);
        for (Voice& vc : voices)
            computeVoiceLfoIncrement(vc);
        return;
    case VoiceLfoOneShot:
        for (Voice& vc : voices)
        {
            vc.voiceLfo.oneShot = v >= 0.5f ? 1 : 0;
            if (v < 0.5f)
                vc.voiceLfo.stopped = 0;
        }
        return;
    case VoiceLfoDirection:
        for (Voice& vc : voices)
        {
            vc.voiceLfo.scale = directionScale(idx);
            vc.voiceLfo.offset = directionOffset(idx);
        }
        return;
    case VoiceLfoGlobalDepth:
    case ModWheelVoiceLfoAmount:
    {
        const float d = lfoDepth(ModWheelVoiceLfoAmount, VoiceLfoGlobalDepth);
        for (Voice& vc : voices)
            vc.voiceLfo.depth = d;
        return;
    }
    case VoiceLfoSteps:
        for (Voice& vc : voices)
            vc.voiceLfo.stepCount = static_cast<float>(idx);
        return;
    default: break;
    }
    // Calibration spreads and pitch stability.
    if (row >= 1 && row <= 9)
    {
        const float s = (1.0f - v * v) * 0.99f + 0.01f;
        switch (row)
        {
        case 1: pitchSpread = s / 192.0f; break;
        case 2: panCalibrationSpread = s * 0.33f; break;
        case 3: phaseSpread = s * 0.33f * 0.19f; break;
        case 4: pulseWidthSpread = s / 80.0f; break;
        case 5: cutoffSpread = s * 0.03f; break;
        case 6: portamentoSpread = s * 0.03f; break;
        case 7: envelopeSpread = s * 0.03f; break;
        case 8: lfoSpread = s * 0.03f; break;
        default: pitchDrift = (1.0f - v * v) * 0.019f + 0.001f; break;
        }
        return;
    }
    // Envelope records.
    OBSynthEnvSettings* env = nullptr;
    int flag = -1;
    if (row >= 37 && row <= 42)
        env = &ampEnvSettings, flag = 0;
    else if (row >= 44 && row <= 50)
        env = &filterEnvSettings, flag = 1;
    else if (row >= 53 && row <= 59)
        env = &env3Settings, flag = 2;
    if (env)
    {
        const int base = flag == 0 ? 36 : (flag == 1 ? 43 : 52); // row of the model
        const int k = row - base;
        // Amp rows have no delay: mode, sync, attack, decay, sustain, release from row 37.
        const int field = flag == 0 ? (k <= 2 ? k : k + 1) : k;
        const float secs = type ? type->normalisedToValue(v) : v;
        switch (field)
        {
        case 1: env->mode = idx; break;
        case 2: env->sync = idx; break;
        case 3: env->delay = secs; break;
        case 4: env->attack = secs; break;
        case 5: env->decay = secs; break;
        case 6: env->sustain = v; break;
        default: env->release = secs; break;
        }
        for (Voice& vc : voices)
            vc.envChanged[flag] = true;
        return;
    }
    if ((row >= 153 && row <= 158) || (row >= 165 && row <= 170))
    {
        const float h = 2.0f * v - 1.0f;
        envTimeAmount[row <= 158 ? row - 153 : row - 165 + 6] = h * std::fabs(h) * 5.0f;
        return;
    }
    if (row >= 236 && row <= 251)
    {
        globalLfo.steps[row - 236] = static_cast<float>(idx) / 48.0f + 0.5f;
        return;
    }
    if (row >= 253 && row <= 268)
    {
        for (Voice& vc : voices)
            vc.voiceLfo.steps[row - 253] = static_cast<float>(idx) / 48.0f + 0.5f;
        return;
    }
    // Wheel and aftertouch amounts.
    if ((row >= 176 && row <= 179) || row == 187 || row == 188 || (row >= 183 && row <= 186))
    {
        routes[row] = 2.0f * v - 1.0f;
        return;
    }
    // Velocity and key tracking of levels and filter, per voice.
    if ((row >= 147 && row <= 152) || (row >= 159 && row <= 164))
        for (Voice& vc : voices)
            vc.computeScalings();
}
} // namespace Olvex::J5M
