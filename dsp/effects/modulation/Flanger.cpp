#include "Flanger.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeSquared depthType("%.2f", "ms", 0.0f, 12.0f);
const xvParameterTypeSquared preDelayType("%.2f", "ms", 0.0f, 12.0f);
const xvParameterTypeBiPercent feedbackType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp lowCutType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat phaseType("%+.0f", "deg", -180.0f, 180.0f);

enum Index : std::int64_t
{
    trigger,
    syncRow,
    rate,
    depthRow,
    preDelayRow,
    feedbackRow,
    invert,
    lowCutRow,
    lfoWave,
    lfoPhase,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Trigger", "Trigger", &onOffType, nullptr, 0, xvParameterGroup::button, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"Rate", "Rate", &lfoRateType, nullptr, 2, 0, 0.5f, 0},
    {"Depth", "Depth", &depthType, nullptr, 3, 0, 0.5f, 0},
    {"PreDelay", "Delay", &preDelayType, nullptr, 4, 0, 0.25f, 0},
    {"Feedback", "Feedback", &feedbackType, nullptr, 5, 0, 0.5f, 0},
    {"Invert", "Invert", &onOffType, nullptr, 6, 0, 0.0f, 0},
    {"LowCut", "Low Cut", &lowCutType, nullptr, 7, 0, 0.0f, 0},
    {"LfoWave", "LFO Wave", &percentType, "Adjust from triangle to sine wave modulation", 8, 0, 0.0f, 0},
    {"LfoPhase", "Offset", &phaseType, nullptr, 9, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 10, 0, 0.5f, 0},
};
const ParameterRow syncedRateRow{"Rate", "Rate", &syncListType, nullptr, 2, 0, 0.5f, 0};

constexpr float denormalGuard = 1e-8f;
constexpr float voiceEmphasis = 1.32f;

/** The loop's cubic limiter: x limited to +-2, then x - x^3 / 12 (+-1.333336 at the ends). */
float saturate(float x) noexcept
{
    x = std::clamp(x, -2.0f, 2.0f);
    return x - 0.083333f * x * x * x;
}

/** Triangle |p| blending into p^2 (k 0..1), then toward 2 p^2 - p^4 (k 1..2). */
float waveShapeOf(float p, float k) noexcept
{
    const float a = std::fabs(p);
    const float p2 = p * p;
    return k < 1.0f ? a + k * (p2 - a) : p2 + (k - 1.0f) * (p2 - p2 * p2);
}

/** The wet factor that lowers the wet gain as the feedback grows (0.465 at 4.05). */
float feedbackCompensation(float f) noexcept
{
    const float f2 = f * f;
    return 1.0f - 0.000122f * f2 * f2 * f2;
}
} // namespace

Flanger::Flanger(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

const xvParameterInfo* Flanger::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == rate && sync)
        return &syncedRateRow;
    return EffectFrame::getParameterInfo(index);
}

float Flanger::mixSetting() const noexcept { return button ? 0.5f : value(mix); }

void Flanger::setMix(float m) noexcept
{
    dryTarget = 1.0f - m * m;
    float w = 2.0f * m - m * m;
    if (value(invert) > 0.5f)
        w = -w;
    wetTarget = w * feedbackCompensation(feedbackValue);
    changed = true;
}

void Flanger::updateRate() noexcept
{
    const float n = value(rate);
    syncFactor = 2.0f * syncCyclesPerBeat[std::clamp(syncListType.normalisedToIndex(n), 0, 15)];
    increment = sync ? static_cast<float>(syncFactor * beatsPerSample()) : 2.0f * lfoRateType.normalisedToValue(n) * inverseSampleRate;
}

void Flanger::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case trigger: button = n >= 0.5f; break;
    case syncRow:
        sync = onOffType.normalisedToIndex(n) != 0;
        setParameter(rate, value(rate));
        notifyRowChanged(rate);
        break;
    case rate: updateRate(); return; // acts at once, no glide
    case depthRow: depthTarget = framesOfMilliseconds(depthType.normalisedToValue(n), sampleRate); break;
    case preDelayRow: preDelayTarget = framesOfMilliseconds(preDelayType.normalisedToValue(n), sampleRate); break;
    case feedbackRow:
        feedbackValue = (n - 0.5f) * 8.1f;
        setMix(mixSetting());
        break;
    case invert: setMix(mixSetting()); break;
    case lowCutRow: lowCut = onePoleCoefficient((n < 0.01f ? 5.0f : lowCutType.normalisedToValue(n)) * inverseSampleRate); break;
    case lfoWave: shapeTarget = 2.0f * n; break;
    case lfoPhase: offsetTarget = 2.0f * n + 1.0f; break;
    case mix: setMix(mixSetting()); break;
    default: break;
    }
    changed = true;
}

void Flanger::tempoChanged(std::int32_t, double) noexcept
{
    if (sync)
        updateRate();
}

bool Flanger::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == fourCC("J5zz"))
    {
        feedbackValue = std::clamp(feedbackValue, -3.0f, 3.0f); // the wet factor stays until the next mix update
        return true;
    }
    return EffectFrame::setData(key, data, size);
}

bool Flanger::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    ring.resize(2 * static_cast<std::int32_t>(0.04f * sampleRate), 4);
    phase = 0.0f;
    write = 2;
    changed = false;
    leftState = rightState = leftCut = rightCut = 0.0f;
    reapplyParameters();
    fired = false;
    envelope = 0.0f;
    wet.snap(wetTarget);
    dry.snap(dryTarget);
    preDelay.snap(preDelayTarget);
    depth.snap(depthTarget);
    feedback.snap(feedbackValue);
    offset.snap(offsetTarget);
    waveShape.snap(shapeTarget);
    changed = false;
    return true;
}

bool Flanger::beginGlides() noexcept
{
    const float s = smoothingFactor;
    const struct
    {
        BlockGlide& glide;
        float target;
    } glides[] = {{wet, wetTarget}, {dry, dryTarget}, {feedback, feedbackValue}, {offset, offsetTarget}, {waveShape, shapeTarget}};
    bool running = false;
    for (const auto& g : glides)
    {
        g.glide.begin(g.target, s);
        if (g.glide.step != 0.0f)
            running = true;
    }
    depth.begin(depthTarget, s);
    preDelay.begin(preDelayTarget, s);
    return running || std::fabs(depthTarget - depth.current) > 0.001f * depth.current + 0.1f ||
           std::fabs(preDelayTarget - preDelay.current) > 0.001f * preDelay.current + 0.1f;
}

void Flanger::skipFrames(std::int64_t first, std::int64_t count) noexcept
{
    // Skipped, but the LFO keeps time, stepped frame by frame as while rendering so that after
    // a pause it stands where the frames put it whatever calls they came in; a synced one
    // stands at the phase of the last skipped frame's position.
    if (!sync || fired)
        for (std::int64_t i = 0; i < count; ++i)
        {
            phase += increment;
            while (phase > 1.0f)
                phase -= 2.0f;
            while (phase < -1.0f)
                phase += 2.0f;
        }
    else if (count > 0)
        phase = lockedPhase(first + count - 1);
}

float Flanger::lockedPhase(std::int64_t frame) const noexcept
{
    double position = streamInfo ? chunkSongPosition() + static_cast<double>(frame) * streamInfo->beatsPerSample : 0.0;
    if (!std::isfinite(position))
        position = 0.0;
    return static_cast<float>(std::fmod(static_cast<double>(syncFactor) * std::fabs(position) + 1.0, 2.0) - 1.0);
}

float Flanger::readTap(float q, std::int32_t base) const noexcept
{
    const auto whole = static_cast<std::int32_t>(q);
    std::int32_t i = base + 2 * whole;
    if (i >= ring.length)
        i -= ring.length;
    const float* buf = ring.data.get();
    const float f = q - static_cast<float>(whole);
    const float a = buf[i] + (buf[i + 2] - buf[i]) * f;
    float f2 = f + 0.5f;
    std::int32_t j = i;
    if (f2 > 1.0f)
    {
        f2 -= 1.0f;
        j = i + 2;
    }
    const float b = buf[j] + (buf[j + 2] - buf[j]) * f2;
    return 0.5f * (a + b);
}

void Flanger::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    const std::uint64_t startFlags = *flags;
    bool tailOut = false;
    if (startFlags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0 && !changed)
        {
            skipFrames(0, frames);
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        if (silenceCountdown > 0)
            silenceCountdown -= frames;
        else
            tailOut = true;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    float* inL = in[0] + offsetFrames;
    float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    if (ring.length < 8)
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    // Trigger and sync: the trigger fires at a call's start; the release's mix and a synced
    // LFO's pull toward the song position are taken per frame, so they follow the frames, not
    // the calls.
    const float bps = static_cast<float>(beatsPerSample());
    if (button)
    {
        if (envelope < 1.0f)
        {
            fired = true;
            envelope = 1.0f;
            dryTarget = 0.75f;
            wetTarget = (value(invert) > 0.5f ? -0.75f : 0.75f) * feedbackCompensation(feedbackValue);
            changed = true;
            phase = 0.0f;
        }
    }
    const bool pulled = !button && sync && !fired;

    const auto maxRead = static_cast<float>(ring.length / 2 - 3);
    float* buf = ring.data.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // A change is taken in, and its glides found landed, at each frame's start, so they end
        // on the same frame whatever calls the frames come in; once the tail has run out the
        // frames render only while a glide runs, and the rest are skipped as silence.
        if (tailOut && !changed)
        {
            std::fill(outL + i, outL + frames, 0.0f);
            std::fill(outR + i, outR + frames, 0.0f);
            skipFrames(i, frames - i);
            return;
        }
        if (!button && envelope > 0.0f)
        {
            envelope = std::max(0.0f, envelope - 0.5f * bps);
            const float m = value(mix);
            setMix(m + (0.5f - m) * envelope * envelope);
        }
        float frameIncrement = increment;
        if (pulled)
        {
            float p = lockedPhase(i);
            if (phase < 0.0f && p > phase + 1.0f)
                p -= 2.0f;
            else if (phase >= 0.0f && phase - 1.0f > p)
                p += 2.0f;
            frameIncrement = increment + (p - phase) * 4.0f * inverseSampleRate;
        }
        if (changed && !beginGlides())
            changed = false;
        if (changed)
        {
            wet.advance();
            dry.advance();
            preDelay.advance();
            depth.advance();
            feedback.advance();
            offset.advance();
            waveShape.advance();
        }
        const float xL = inL[i];
        const float xR = inR[i];
        const float uL = xL + 0.25f * saturate(leftState * feedback.current);
        const float uR = xR + 0.25f * saturate(rightState * feedback.current);
        leftCut += lowCut * ((uL + denormalGuard) - leftCut);
        rightCut += lowCut * ((uR + denormalGuard) - rightCut);
        if (write <= 0)
        {
            std::copy_n(buf, 4, buf + ring.length);
            write = ring.length;
        }
        buf[write - 1] = uR - rightCut;
        buf[write - 2] = uL - leftCut;
        write -= 2;

        phase += frameIncrement;
        while (phase > 1.0f)
            phase -= 2.0f;
        while (phase < -1.0f)
            phase += 2.0f;
        float rightPhase = offset.current + phase;
        while (rightPhase > 1.0f)
            rightPhase -= 2.0f;

        const float qL = std::clamp(waveShapeOf(phase, waveShape.current) * depth.current + preDelay.current, 0.0f, maxRead);
        leftState += voiceEmphasis * (readTap(qL, write) - leftState);
        const float qR = std::clamp(waveShapeOf(rightPhase, waveShape.current) * depth.current + preDelay.current, 0.0f, maxRead);
        rightState += voiceEmphasis * (readTap(qR, write + 1) - rightState);
        outL[i] = leftState * wet.current + xL * dry.current;
        outR[i] = rightState * wet.current + xR * dry.current;
        // A sounding frame starts the tail again (the countdown is set at the block's end).
        if (tailOut && (std::fabs(outL[i]) > silenceLevel || std::fabs(outR[i]) > silenceLevel))
            tailOut = false;
    }
    restartTailIfSounding(startFlags, out, frames, offsetFrames);
}
} // namespace Olvex::J5M
