#include "Stutter.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString noteType("1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4");
constexpr float noteBeats[] = {0.0625f, 1.0f / 12.0f, 0.09375f, 0.125f, 1.0f / 6.0f, 0.1875f, 0.25f,
                               1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f};
const xvParameterTypeSquared freeType("%.0f", "ms", 10.0f, 1000.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString stepsType("2|3|4|5|6|7|8|10|12|14|16|20|24|28|32|40|48|56|64");
constexpr std::int32_t stepCounts[] = {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64};
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp decayType("s", nullptr, 0.05f, 100.0f);
const xvParameterTypeFloat freezeVolType("%.1f", "dB", -12.0f, 6.0f);

const ParameterRow rows[] = {
    {"IntervalLength", "Interval", &noteType, nullptr, 0, 0, 0.5f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 1.0f, 0},
    {"NumSteps", "Steps", &stepsType, nullptr, 2, 0, 0.18f, 0},
    {"Width", "Pan Mod", &percentType, nullptr, 3, 0, 0.0f, 0},
    {"Length", "Step Length", &percentType, nullptr, 4, 0, 1.0f, 0},
    {"Sweep", "Pitch Mod", &biPercentType, nullptr, 5, 0, 0.5f, 0},
    {"Freeze", "Freeze", &onOffType, nullptr, 6, 0, 0.0f, 0},
    {"Decay", "Freeze Decay", &decayType, nullptr, 7, 0, 0.65f, 0},
    {"FreezeVol", "Freeze Vol", &freezeVolType, nullptr, 8, 0, 0.6f, 0},
    {"Mix", "Mix", &percentType, nullptr, 9, 0, 1.0f, 0},
};
// Row 0 as a free time: process-wide, so an instance switches rows with one atomic store.
const ParameterRow freeIntervalRow = {"IntervalLength", "Interval", &freeType, nullptr, 0, 0, 0.5f, 0};

/** Halves a length until it fits in one second; a bounded loop, so no tempo can hang it. */
float fitInOneSecond(float t, float fs) noexcept
{
    if (!std::isfinite(t) || t <= 0.0f)
        return fs;
    for (int i = 0; i < 64 && t > fs; ++i)
        t *= 0.5f;
    return t;
}
} // namespace

Stutter::Stutter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), intervalRow(&rows[0])
{
    initParameters(rows, parameterCount, parameterCount);
}

const xvParameterInfo* Stutter::getParameterInfo(std::int64_t index) const noexcept
{
    return index == intervalLength ? intervalRow.load(std::memory_order_acquire) : EffectFrame::getParameterInfo(index);
}

void Stutter::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case intervalLength:
        interval = synced ? noteBeats[std::clamp(noteType.normalisedToIndex(n), 0, 12)] : 10.0f + 990.0f * n * n;
        timingStale = true;
        break;
    case sync:
    {
        const bool now = n > 0.5f;
        synced = now;
        intervalRow.store(now ? &rows[0] : &freeIntervalRow, std::memory_order_release);
        setParameter(intervalLength, value(intervalLength));
        notifyRowChanged(intervalLength);
        break;
    }
    case numSteps:
        stepCount = stepCounts[std::clamp(stepsType.normalisedToIndex(n), 0, 18)];
        timingStale = true;
        break;
    case width:
        widthAmount = n;
        timingStale = true;
        break;
    case length:
        stepLengthFactor = 0.99f - 0.99f * n;
        timingStale = true;
        break;
    case sweepIndex:
        if (n >= 0.5f)
        {
            const float l = 2.0f * (n - 0.5f);
            sweep = std::pow(2.0f, 5.0f * l * l / 12.0f) - 1.0f;
        }
        else
        {
            const float l = 2.0f * (0.5f - n);
            sweep = std::pow(2.0f, -5.0f * l * l / 12.0f) - 1.0f;
        }
        break;
    case freeze: freezeRequested = n > 0.5f; break;
    case decay:
        decayTime = 0.05f * std::pow(2000.0f, n);
        timingStale = true;
        break;
    case freezeVol: freezeVolume = gainOfDecibels(-12.0f + 18.0f * n); break;
    case mix:
        dryTarget = 1.0f - n * n;
        wetTarget = n - 0.5f * n * n;
        break;
    default: break;
    }
}

bool Stutter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    liveWrite = frozenWrite = 0;
    ringLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(1.1f * sampleRate));
    const std::int32_t size = ringLength + 3;
    if (size != ringCapacity)
    {
        for (auto& r : rings)
            r = std::make_unique<float[]>(static_cast<std::size_t>(size));
        ringCapacity = size;
    }
    for (auto& r : rings)
        std::memset(r.get(), 0, sizeof(float) * static_cast<std::size_t>(size));
    tailLength = ringLength;
    cur = prev = Voice{};
    fadePosition = 1.0f;
    fadeStep = 0.0f;
    segmentCountdown = stepCountdown = 0.0f;
    stepsStarted = 0;
    segmentLength = 1000.0f;
    stepLength = 250.0f;
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    decayFactor = 1.0f;
    reapplyParameters();
    cur.frozen = false;
    wet.snap(wetTarget);
    dry.snap(dryTarget);
    std::memset(highPass, 0, sizeof highPass);
    highPassCoefficient = onePoleCoefficient(100.0f * inverseSampleRate);
    cur.offset = prev.offset = 0.0f;
    return true;
}

void Stutter::tempoChanged(std::int32_t, double) noexcept
{
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    timingStale = true;
}

void Stutter::updateTiming(std::int64_t frame) noexcept
{
    const float fs = sampleRate;
    float t = synced ? samplesPerBeatValue * interval : framesOfMilliseconds(interval, fs);
    t = fitInOneSecond(t, fs);
    if (synced && interval > 0.25f)
    {
        double position = streamInfo != nullptr ? chunkSongPosition() : 0.0;
        if (!std::isfinite(position))
            position = 0.0;
        const double beatsPerSample = 1.0 / static_cast<double>(samplesPerBeatValue);
        const auto g = static_cast<float>(std::fmod(beatsPerSample * static_cast<double>(frame) + position, static_cast<double>(interval)) / interval);
        if (g > 0.5f)
            t += interval * (1.0f - g) * samplesPerBeatValue;
        else
            t -= interval * g * samplesPerBeatValue;
        t = fitInOneSecond(t, fs);
    }
    segmentLength = t;
    stepLength = t / static_cast<float>(stepCount);
    gateClose = stepLengthFactor * stepLength;
    fadeLength = std::min(0.8f * stepLength, 0.004f * fs);
    fadeIn = 1.0f / fadeLength;
    fadeOut = 1.0f / std::min(0.4f * stepLength, fadeLength);
    cur.pan[0] = 1.0f - widthAmount;
    cur.pan[1] = 1.0f + 0.5f * widthAmount;
    decayFactor = std::pow(0.01f, (stepLength / fs) / decayTime);
}

void Stutter::runOutCheck() noexcept
{
    const float k = (cur.frozen ? 1.0f : 0.0f) + cur.offset;
    if (cur.distance - (fadeLength + stepLength) * k < 0.0f)
    {
        const float j = cur.distance / (cur.offset + 1.0f) - 1.0f;
        if (j > 5.0f)
            cur.rampStep = -1.0f / j;
        else
            cur.on = false;
    }
}

void Stutter::writeRing(float* left, float* right, std::int32_t& countdown, std::int32_t n, float l, float r) noexcept
{
    if (countdown <= 0)
    {
        left[n + 1] = left[0];
        left[n + 2] = left[1];
        right[n + 1] = right[0];
        right[n + 2] = right[1];
        countdown = n;
    }
    else
        --countdown;
    left[countdown] = l;
    right[countdown] = r;
}

float Stutter::readRing(const float* ring, std::int32_t newest, float d, float s) const noexcept
{
    const std::int32_t span = ringLength + 1;
    // Distances stay inside the ring; one that grew past it (a slowed read) wraps in bounds.
    const float bounded = std::clamp(d, 0.0f, 1e9f);
    const auto whole = static_cast<std::int64_t>(bounded);
    const auto k = static_cast<std::int32_t>((newest + whole) % span);
    const float f = bounded - static_cast<float>(whole);
    const float a = 0.5f * (1.0f + s);
    const float x0 = ring[k], x1 = ring[k + 1], x2 = ring[k + 2];
    if (a + f <= 1.0f)
        return 2.0f * (x0 + (0.5f * a + f) * (x1 - x0));
    return x0 * (1.0f - f) + x1 * (2.0f - a) + x2 * (a + f - 1.0f);
}

void Stutter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        wet.snap(wetTarget);
        dry.snap(dryTarget);
        return;
    }
    wet.begin(wetTarget, smoothingFactor);
    dry.begin(dryTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const std::int32_t n = ringLength;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        writeRing(rings[0].get(), rings[1].get(), liveWrite, n, xL, xR);
        if (!cur.frozen && !(fadeStep != 0.0f && prev.frozen))
            writeRing(rings[2].get(), rings[3].get(), frozenWrite, n, xL, xR);

        const float curSpeed = cur.offset, prevSpeed = prev.offset;
        cur.distance -= curSpeed;
        prev.distance -= prevSpeed;

        if (segmentCountdown < 0.5f)
        {
            if (synced && interval > 0.25f)
                updateTiming(i);
            prev = cur;
            fadePosition = 0.0f;
            cur.frozen = freezeRequested;
            if (!cur.frozen && timingStale)
            {
                timingStale = false;
                updateTiming(i); // the song position of this frame, not of the call's first
            }
            // The fade of the timing this segment plays (after a change, or the first segment
            // after preparation, the updated one).
            fadeStep = fadeIn;
            stepsStarted = 0;
            stepCountdown = stepLength;
            segmentCountdown += segmentLength;
            cur.gate = 1.0f;
            cur.ramp = 1.0f;
            cur.rampStep = 0.0f;
            cur.on = true;
            if (cur.frozen)
            {
                cur.freezeGain = freezeVolume;
                cur.distance = segmentLength;
                swapPan(cur);
                if (cur.offset <= -1.0f)
                {
                    cur.gate = 0.0f;
                    cur.offset = -1.0f;
                }
            }
            else
            {
                cur.decay = 1.0f;
                cur.offset = 0.0f;
                cur.freezeGain = 1.0f;
                cur.distance = 0.0f;
                swapPan(cur);
            }
            runOutCheck();
        }
        else if (stepCountdown < 0.1f)
        {
            prev = cur;
            fadePosition = 0.0f;
            fadeStep = fadeIn;
            cur.offset += sweep;
            cur.gate = 1.0f;
            if (cur.frozen)
            {
                cur.decay *= decayFactor;
                if (cur.decay < 1e-6f)
                    cur.decay = 0.0f;
            }
            swapPan(cur);
            ++stepsStarted;
            stepCountdown += stepLength;
            cur.ramp = 1.0f;
            cur.rampStep = 0.0f;
            cur.on = true;
            cur.distance = cur.frozen ? segmentLength : static_cast<float>(stepsStarted) * stepLength;
            if (cur.offset <= -1.0f)
            {
                cur.gate = 0.0f;
                cur.offset = -1.0f;
            }
            runOutCheck();
        }

        if (cur.gate > 0.0f && stepCountdown < gateClose)
            cur.gate = std::max(0.0f, cur.gate - fadeOut);
        for (Voice* v : {&cur, &prev})
            if (v->on)
            {
                v->ramp += v->rampStep;
                if (v->ramp <= 0.001f)
                    v->on = false;
            }
        fadePosition += fadeStep;
        if (fadePosition > 1.0f)
        {
            fadePosition = 1.0f;
            fadeStep = 0.0f;
            prev.on = false;
        }

        float voice[2] = {0.0f, 0.0f};
        if ((cur.on && cur.distance < 0.0f) || (prev.on && prev.distance < 0.0f))
            cur.on = prev.on = false; // a read that passed the newest frame
        else
        {
            if (cur.on)
            {
                const float g = cur.decay * cur.ramp * cur.gate * fadePosition * cur.freezeGain;
                const std::int32_t e = cur.frozen ? frozenWrite : liveWrite;
                const int base = cur.frozen ? 2 : 0;
                for (int side = 0; side < 2; ++side)
                    voice[side] += readRing(rings[base + side].get(), e, cur.distance, curSpeed) * g * cur.pan[side];
            }
            if (prev.on && fadeStep != 0.0f)
            {
                const float g = (1.0f - fadePosition) * prev.freezeGain * prev.decay * prev.ramp * prev.gate;
                const std::int32_t e = prev.frozen ? frozenWrite : liveWrite;
                const int base = prev.frozen ? 2 : 0;
                for (int side = 0; side < 2; ++side)
                    voice[side] += readRing(rings[base + side].get(), e, prev.distance, prevSpeed) * g * prev.pan[side];
            }
        }

        float wetOut[2];
        for (int side = 0; side < 2; ++side)
        {
            highPass[side][0] += (voice[side] - highPass[side][0]) * highPassCoefficient;
            highPass[side][1] += (highPass[side][0] - highPass[side][1]) * highPassCoefficient;
            wetOut[side] = voice[side] - highPass[side][1];
            // The high-pass decays towards zero through silence; flushed before it turns
            // subnormal, each frame, so at the same frame whatever the calls.
            for (float& state : highPass[side])
                flushTiny(state);
        }

        segmentCountdown -= 1.0f;
        stepCountdown -= 1.0f;
        if (cur.frozen)
            cur.distance -= 1.0f;
        if (prev.frozen)
            prev.distance -= 1.0f;

        outL[i] = wetOut[0] * wet.current + xL * dry.current;
        outR[i] = wetOut[1] * wet.current + xR * dry.current;
        wet.advance();
        dry.advance();
    }
}
} // namespace Olvex::J5M
