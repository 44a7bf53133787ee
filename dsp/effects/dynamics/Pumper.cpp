#include "Pumper.h"

#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiSquared shiftType("%.1f", "ms", -100.0f, 100.0f);
const xvParameterTypeString speedType("Bar|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T");
constexpr float triggersPerBeat[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f};

const ParameterRow rows[] = {
    {"Depth", "Depth", &percentType, nullptr, 0, 0, 0.8f, 0},
    {"AttackTime", "Attack Time", &percentType, nullptr, 1, 0, 0.05f, 0},
    {"HoldTime", "Hold Time", &percentType, nullptr, 2, 0, 0.1f, 0},
    {"ReleaseTime", "Release Time", &percentType, nullptr, 3, 0, 0.6f, 0},
    {"ReleaseShape", "Release Shape", &percentType, nullptr, 4, 0, 0.1f, 0},
    {"Shift", "Trigger Offset", &shiftType, nullptr, 5, 0, 0.5f, 0},
    {"Speed", "Speed", &speedType, nullptr, 6, 0, 0.3f, 2},
};

constexpr float curveScale = 43.70869f; // 0.9^43.70869 = 0.01
constexpr float holdValue = 0.01f;
constexpr float attackLog = -0.10536052f; // ln 0.9
constexpr float releaseStart = 0.0099999886f;
constexpr std::int64_t sinceTriggerLimit = std::int64_t{1} << 40;
} // namespace

Pumper::Pumper(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
    for (std::int64_t i = 0; i < parameterCount; ++i)
        parameterChanged(i, value(i));
}

void Pumper::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case depth: depthTarget = (1.0f - n) * (1.0f - n); break;
    case attackTime: increments[0] = 1.0f / (n + 0.01f) / (rateCopy * 0.1f); break;
    case holdTime: increments[1] = 1.0f / (n * n + 0.001f) / (rateCopy * 0.5f); break;
    case releaseTime: increments[2] = 1.0f / (n * n + 0.01f) / rateCopy; break;
    case releaseShape: releasePower = std::pow(100.0f, n); break;
    case shift: shiftMs = shiftType.normalisedToValue(n); return;
    case speed: rate = triggersPerBeat[std::clamp(speedType.normalisedToIndex(n), 0, 10)]; return;
    default: return;
    }
    changeCounter.fetch_add(1, std::memory_order_relaxed);
}

bool Pumper::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    rateCopy = sampleRate > 0.0f ? sampleRate : 44100.0f;
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    beatsPerSecond = static_cast<float>(beatsPerSecondOfTempo(tempo()));
    reapplyParameters();
    floorGain = depthTarget;
    gain = 1.0f;
    span = 1.0f - floorGain;
    return true;
}

double Pumper::beatsPerSampleNow() const noexcept { return beatsPerFrameOfTempo(tempo(), rateCopy); }

void Pumper::tempoChanged(std::int32_t mask, double positionChange) noexcept
{
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    beatsPerSecond = static_cast<float>(beatsPerSecondOfTempo(tempo()));
    const bool jumped = positionChange < -0.01 || positionChange > 0.01 || (mask & 0x6) != 0;
    if (jumped)
    {
        samplesSinceTrigger = 1000000;
        samplesToTrigger = triggerDistance(0);
    }
}

std::int64_t Pumper::triggerDistance(std::int64_t frame) const noexcept
{
    double g = 0.0;
    double barLength = 4.0;
    if (streamInfo != nullptr)
    {
        g = chunkSongPosition() + static_cast<double>(frame) * beatsPerSampleNow();
        if (std::isfinite(streamInfo->beatsPerBar) && streamInfo->beatsPerBar > 0.0)
            barLength = streamInfo->beatsPerBar;
    }
    if (!std::isfinite(g))
        g = 0.0;
    if (g < 0.0)
        g = std::fmod(g, barLength) + barLength; // a whole number of bars forward, in one step
    const double step = 1.0 / static_cast<double>(rate);
    const double d = g >= 1e-6 ? step - std::fmod(g, step) : 0.0;
    const double beat = static_cast<double>(samplesPerBeatValue);
    const double shiftSamples = std::trunc(static_cast<double>(shiftMs) * rateCopy * 0.001);
    double distance = std::trunc(d * beat) + shiftSamples;
    // An earlier offset that reaches back past the coming grid point aims at the one after it,
    // so every trigger moves by the offset instead of landing one sample on and repeating a
    // tenth of a step later.
    const double stepSamples = std::trunc(step * beat);
    if (distance <= 0.0 && stepSamples >= 1.0)
        distance += std::ceil((1.0 - distance) / stepSamples) * stepSamples;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(distance, 1e12)));
}

void Pumper::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // No tail rule: the grid runs on through silent input.
    if (flags != nullptr)
        *flags &= ~xvProcessFlags::outputSilent;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const double beatsPerSample = beatsPerSampleNow();
    float seconds = secondsSinceTrigger.load(std::memory_order_relaxed);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (samplesToTrigger <= 0)
        {
            samplesToTrigger = triggerDistance(i);
            if (beatsPerSample * static_cast<double>(samplesSinceTrigger) > 0.1 / static_cast<double>(rate))
            {
                floorGain = depthTarget;
                gain = std::max(gain, floorGain);
                span = gain - floorGain;
                stage = attack;
                phase = 0.0f;
                seconds = 0.0f;
                samplesSinceTrigger = 0;
            }
        }
        float e;
        switch (stage)
        {
        case attack: e = std::min(lastEnvelope, std::exp(attackLog * curveScale * phase)); break;
        case hold: e = holdValue; break;
        case release:
            if (releaseFraction >= 1.0f)
            {
                releasePrev = releaseNext;
                const float p = std::max(0.0f, 1.0f - (phase + increments[2] * 20.0f));
                releaseNext = std::pow(0.9f, std::pow(p, releasePower) * curveScale);
                releaseFraction = 0.0f;
            }
            e = (1.0f - releaseFraction) * releasePrev + releaseFraction * releaseNext;
            releaseFraction += 0.05f;
            break;
        default: e = 1.0f; break;
        }
        lastEnvelope = e;
        gain = e * span + floorGain;
        const float l = inL[i], r = inR[i];
        outL[i] = l * gain;
        outR[i] = r * gain;
        if (phase >= 1.0f)
        {
            switch (stage)
            {
            case attack: span = 1.0f - gain; break;
            case hold:
                span = 1.0f - floorGain;
                releasePrev = releaseNext = releaseStart;
                releaseFraction = 1.0f;
                break;
            default: span = 1.0f - floorGain; break;
            }
            stage = std::min<std::int64_t>(stage + 1, idleStage);
            phase = 0.0f;
        }
        else
            phase += increments[stage];
        samplesSinceTrigger = std::min(samplesSinceTrigger + 1, sinceTriggerLimit);
        --samplesToTrigger;
    }
    secondsSinceTrigger.store(seconds + static_cast<float>(frames) / rateCopy, std::memory_order_relaxed);
}

const void* Pumper::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == 8)
    {
        changeCounterCopy = changeCounter.load(std::memory_order_relaxed);
        if (outSize)
            *outSize = 4;
        return &changeCounterCopy;
    }
    if (key == 9 || key == fourCC("cPos"))
    {
        secondsCopy = secondsSinceTrigger.load(std::memory_order_relaxed);
        if (outSize)
            *outSize = 4;
        return &secondsCopy;
    }
    return EffectFrame::getData(key, outSize);
}
} // namespace Olvex::J5M
