#include "Chorus.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared depthType("%.2f", "ms", 0.0f, 24.0f);
const xvParameterTypeSquared preDelayType("%.2f", "ms", 0.0f, 24.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString waveType("Tri|Sine");
const xvParameterTypeFloat phaseType("%+.0f", "deg", -180.0f, 180.0f);

enum Index : std::int64_t
{
    rate,
    depthRow,
    preDelayRow,
    feedbackRow,
    lfoWave,
    lfoPhase,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Rate", "Rate", &lfoRateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &depthType, nullptr, 1, 0, 0.25f, 0},
    {"PreDelay", "Pre-Delay", &preDelayType, nullptr, 2, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 3, 0, 0.0f, 0},
    {"LfoWave", "LFO Wave", &waveType, nullptr, 4, 0, 1.0f, 0},
    {"LfoPhase", "Offset", &phaseType, nullptr, 5, 0, 0.75f, 0},
    {"Mix", "Mix", &percentType, nullptr, 6, 0, 0.5f, 0},
};

constexpr float denormalGuard = 1e-8f;
constexpr float voiceEmphasis = 1.46f; // state = 1.46 r - 0.46 state

float wrapTwo(float p) noexcept
{
    while (p > 2.0f)
        p -= 2.0f;
    return p;
}

float shape(float p, bool sine) noexcept
{
    const float t = p <= 1.0f ? p : 2.0f - p;
    return sine ? t * t * (3.0f - 2.0f * t) : t;
}
} // namespace

Chorus::Chorus(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void Chorus::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case rate: increment = 2.0f * inverseSampleRate * lfoRateType.normalisedToValue(n); return; // acts at once
    case depthRow: depthTarget = framesOfMilliseconds(depthType.normalisedToValue(n), sampleRate); break;
    case preDelayRow: preDelayTarget = framesOfMilliseconds(preDelayType.normalisedToValue(n), sampleRate); break;
    case feedbackRow: feedbackTarget = value(mix) < 0.01f ? 0.0f : 0.245f * n; break;
    case lfoWave: sine = waveType.normalisedToIndex(n) != 0; break;
    case lfoPhase: offsetTarget = 2.0f * n + 1.0f; break;
    case mix:
        dryTarget = 1.0f - n * n;
        wetTarget = 0.5f * n - 0.25f * n * n;
        setParameter(feedbackRow, value(feedbackRow)); // the feedback gate follows the mix
        break;
    default: break;
    }
    changed = true;
}

bool Chorus::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    ring.resize(static_cast<std::int32_t>(0.05f * sampleRate), 3);
    basePhase = leftPhase = 0.0f;
    shownPhase.store(0.0f, std::memory_order_relaxed);
    leftState = rightState = 0.0f;
    dry.snap(dryTarget);
    depth.snap(depthTarget);
    preDelay.snap(preDelayTarget);
    offset.snap(offsetTarget);
    wet.snap(0.0f); // the wet send and the feedback fade in
    feedback.snap(0.0f);
    changed = true;
    return true;
}

const void* Chorus::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == fourCC("lfo "))
    {
        indicator = shownPhase.load(std::memory_order_relaxed) > 1.0f ? 1.0f : 0.0f;
        if (outSize)
            *outSize = sizeof(float);
        return &indicator;
    }
    return EffectFrame::getData(key, outSize);
}

void Chorus::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (startFlags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            if (!changed) // a pending change is still rendered
            {
                *flags |= xvProcessFlags::outputSilent;
                return;
            }
        }
        else
            silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    float* inL = in[0] + offsetFrames;
    float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    if (ring.length < 4) // no usable rate: pass the input
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    bool ramp = false;
    if (changed)
    {
        changed = false;
        const float s = smoothingFactor;
        for (BlockGlide* g : {&dry, &wet, &feedback, &offset})
        {
            const float target = g == &dry ? dryTarget : g == &wet ? wetTarget : g == &feedback ? feedbackTarget : offsetTarget;
            g->begin(target, s);
            if (g->step != 0.0f)
                changed = true;
        }
        // The taps glide at a half and a quarter of the gains' pace.
        depth.begin(depthTarget, 0.5f * s);
        preDelay.begin(preDelayTarget, 0.25f * s);
        if (depth.step != 0.0f || preDelay.step != 0.0f)
            changed = true;
        ramp = changed;
    }

    // Reads stay inside the ring whatever the rows say: the guard holds i + 2 <= L + 1.
    const auto maxRead = static_cast<float>(ring.length - 2);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (ramp)
        {
            dry.advance();
            wet.advance();
            feedback.advance();
            offset.advance();
            depth.advance();
            preDelay.advance();
        }
        const float xL = inL[i];
        const float xR = inR[i];

        basePhase = wrapTwo(basePhase + increment);
        leftPhase = wrapTwo(basePhase + offset.current);
        const float rightPhase = wrapTwo(offset.current + leftPhase);

        const float qL = std::clamp(shape(leftPhase, sine) * depth.current + preDelay.current, 0.0f, maxRead);
        const float rL = ring.readHalfPair(qL);
        leftState += voiceEmphasis * (rL - leftState);
        const float qR = std::clamp(shape(rightPhase, sine) * depth.current + preDelay.current, 0.0f, maxRead);
        const float rR = ring.readHalfPair(qR);
        rightState += voiceEmphasis * (rR - rightState);

        outL[i] = dry.current * xL + leftState;
        outR[i] = dry.current * xR + rightState;
        ring.push((rL + rR) * feedback.current + (xL + xR) * wet.current + denormalGuard);
    }
    shownPhase.store(leftPhase, std::memory_order_relaxed);
    restartTailIfSounding(startFlags, out, frames, offsetFrames);
}
} // namespace Olvex::J5M
