#include "VintageTremolo.h"

#include "dsp/core/GlideSnap.h"
#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp rateType("Hz", "%.2f", 0.25f, 13.0f);
const xvParameterTypeString shapeType("Sine|Square");
const xvParameterTypeFloat syncPhaseType("%+.0f", "deg", -180.0f, 180.0f);
const xvParameterTypeString modeType("Trem|Pan");

const ParameterRow rows[VintageTremolo::count] = {
    {"Depth", "Depth", &percentType, nullptr, 0, 0, 0.75f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"Rate", "Rate", &rateType, nullptr, 2, 0, 0.78f, 0},
    {"Shape", "Shape", &shapeType, nullptr, 3, 0, 1.0f, 0},
    {"SyncPhase", "Sync Phase", &syncPhaseType, nullptr, 4, 0, 0.5f, 0},
    {"Mode", "Mode", &modeType, nullptr, 5, 0, 0.0f, 0},
};
/** The Rate row while synced: the division list. */
const ParameterRow syncedRateRow = {"Rate", "Rate", &syncListType, nullptr, 2, 0, 0.78f, 0};

inline int divisionIndex(float v) noexcept { return std::clamp(static_cast<int>(15.0f * v + 0.5f), 0, 15); }
} // namespace

VintageTremolo::VintageTremolo(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

bool VintageTremolo::isTempoSyncable(std::int64_t index) const noexcept { return index == rateIndex; }

const xvParameterInfo* VintageTremolo::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == rateIndex && synced)
        return &syncedRateRow;
    return EffectFrame::getParameterInfo(index);
}

void VintageTremolo::squareCoefficients(float b) noexcept
{
    const float t = inverseSampleRate;
    if (rightOffset != 0.0f)
    {
        riseCoefficient = 1.0f - std::exp(-t * std::exp(1.6f * b + 3.6f));
        duty = 0.15f * b * b + 0.57f;
        fallCoefficient = 1.0f - std::exp(-t * std::exp(2.0f * b + 2.8f));
    }
    else
    {
        riseCoefficient = 1.0f - std::exp(-t * 60.3f);
        duty = 0.58f;
        fallCoefficient = 1.0f - std::exp(-t * 16.4f);
    }
}

void VintageTremolo::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case depthIndex: depth = v; break;
    case syncIndex:
        synced = onOffType.normalisedToIndex(v) != 0;
        setParameter(rateIndex, value(rateIndex));
        notifyRowChanged(rateIndex);
        break;
    case rateIndex:
        tempoChanged(xvTempoChange::tempo, 0.0);
        squareCoefficients(v);
        break;
    case shapeIndex: square = shapeType.normalisedToIndex(v) != 0; break;
    case syncPhaseIndex: syncPhaseOffset = v < 0.5f ? 0.5f - v : 1.5f - v; break;
    case modeIndex:
        rightOffset = modeType.normalisedToIndex(v) != 0 ? 0.5f : 0.0f;
        setParameter(rateIndex, value(rateIndex));
        break;
    default: break;
    }
}

void VintageTremolo::tempoChanged(std::int32_t, double) noexcept
{
    const float v = value(rateIndex);
    cyclesPerBeat = syncCyclesPerBeat[divisionIndex(v)];
    if (synced)
    {
        // A stated tempo of 0 stops the cycle (increment 0); a record that holds no usable number
        // (NaN, negative) falls back to the frame's sanitised tempo.
        double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
        if (!std::isfinite(beatsPerSample) || beatsPerSample < 0.0)
            beatsPerSample = sampleRate > 0.0f ? beatsPerFrameOfTempo(tempo(), sampleRate) : 0.0;
        increment = cyclesPerBeat * static_cast<float>(beatsPerSample);
    }
    else
        increment = 0.25f * std::exp(v * std::log(52.0f)) * inverseSampleRate;
}

bool VintageTremolo::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    // The smoothing's corner stays near 21 Hz at every rate: it rounds the sine shape's gain,
    // and as a fixed step per frame its corner (and with it the depth at fast rates) followed
    // the rate.
    sineGlide = sampleRate > 0.0f ? std::min(1.0f, 0.003f * (44100.0f / sampleRate)) : 0.003f;
    reapplyParameters();
    rightGain = 1.0f;
    phase = 1.0f;
    leftGain = 1.0f;
    currentDepth = 1.3f * depth;
    return true;
}

void VintageTremolo::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = flags ? *flags : 0;
    if (silenceTail(flags, frames))
    {
        if (!synced)
            phase = std::fmod(static_cast<float>(frames) * increment + phase, 1.0f);
        leftGain = rightGain = 1.0f;
        return;
    }
    if (synced)
    {
        // The record keeps no position origin of its own: the song position counts from 0.
        const double beats = streamInfo ? chunkSongPosition() : 0.0;
        float p = std::fmod(static_cast<float>(beats) * cyclesPerBeat + syncPhaseOffset, 1.0f);
        // A position before the origin gives a negative start, which the per-frame wrap (only
        // above 1) would never bring back: move it into the cycle. A non-finite position starts
        // the cycle at its offset.
        if (!std::isfinite(p))
            p = syncPhaseOffset;
        else if (p < 0.0f)
            p += 1.0f;
        phase = p;
    }
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    if (!square)
    {
        const float target = 1.3f * depth;
        const float step = glideStepToward(currentDepth, target, smoothingFactor);
        for (std::int64_t i = offset; i < offset + frames; ++i)
        {
            phase += increment;
            if (phase > 1.0f)
                phase -= 1.0f;
            float x = 2.0f * phase - 1.0f;
            leftGain += (1.0f - (x - x * x * x + 0.3849f) * currentDepth - leftGain) * sineGlide;
            float p = phase + rightOffset;
            if (p > 1.0f)
                p -= 1.0f;
            x = 2.0f * p - 1.0f;
            rightGain += (1.0f - (x - x * x * x + 0.3849f) * currentDepth - rightGain) * sineGlide;
            currentDepth += step;
            const float l = inL[i], r = inR[i];
            outL[i] = l * leftGain;
            outR[i] = r * rightGain;
        }
    }
    else
    {
        const float low = std::max(1e-8f, 1.0f - depth * depth);
        for (std::int64_t i = offset; i < offset + frames; ++i)
        {
            phase += increment;
            if (phase > 1.0f)
                phase -= 1.0f;
            leftGain += duty > phase ? (1.0f - leftGain) * riseCoefficient : (low - leftGain) * fallCoefficient;
            float p = phase + rightOffset;
            if (p > 1.0f)
                p -= 1.0f;
            rightGain += duty > p ? (1.0f - rightGain) * riseCoefficient : (low - rightGain) * fallCoefficient;
            const float l = inL[i], r = inR[i];
            outL[i] = l * leftGain * leftGain;
            outR[i] = r * rightGain * rightGain;
        }
    }
    if (flags)
        *flags &= ~xvProcessFlags::outputSilent;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
