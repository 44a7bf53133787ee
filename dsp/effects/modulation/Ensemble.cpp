#include "Ensemble.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared depthType("%.2f", "ms", 0.0f, 24.0f);
const xvParameterTypeSquared delayType("%.2f", "ms", 0.0f, 24.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    rate,
    depthRow,
    delayRow,
    shimmerRow,
    widthRow,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Rate", "Rate", &lfoRateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &depthType, nullptr, 1, 0, 0.5f, 0},
    {"Delay", "Delay", &delayType, nullptr, 2, 0, 0.0f, 0},
    {"Shimmer", "Shimmer", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Width", "Width", &percentType, nullptr, 4, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 5, 0, 0.75f, 0},
};

constexpr float pi = 3.14159265f;
constexpr float denormalGuard = 1e-8f;
constexpr float recirculation = 0.2f;

float wrapOne(float p) noexcept { return p > 1.0f ? p - 2.0f : p; }
} // namespace

Ensemble::Ensemble(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void Ensemble::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case rate: lfoStep = 2.0f * static_cast<float>(controlPeriod) * lfoRateType.normalisedToValue(n) * inverseSampleRate; return;
    case depthRow: depthTarget = framesOfMilliseconds(depthType.normalisedToValue(n), sampleRate); break;
    case delayRow: delayTarget = framesOfMilliseconds(delayType.normalisedToValue(n), sampleRate) + 0.001f; break;
    case shimmerRow: shimmerTarget = 0.1f * n; break;
    case widthRow: widthTarget = 1.5f * n; break;
    case mix:
        dryTarget = 1.0f - n * n;
        wetTarget = 0.3f * n - 0.15f * n * n;
        break;
    default: break;
    }
    changed = true;
}

bool Ensemble::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    ring.resize(static_cast<std::int32_t>(std::min(0.05f * sampleRate, 1.0e7f)), 1);
    for (Head& h : head)
        h = Head{std::clamp(100, 0, std::max(ring.length - 1, 0)), 0.0f, 0.0f};
    phase = 0.0f;
    controlGrid.reset();
    reapplyParameters();
    depth = depthTarget;
    delay = delayTarget;
    shimmer = shimmerTarget;
    width.snap(widthTarget);
    dry.snap(dryTarget);
    wet.snap(0.0f); // the send fades in
    changed = true;
    return true;
}

float Ensemble::getHeadDelay(int k) const noexcept
{
    if (ring.length <= 0)
        return 0.0f;
    std::int32_t d = (head[k].index - ring.write) % ring.length;
    if (d < 0)
        d += ring.length;
    return static_cast<float>(d) + head[k].fraction;
}

void Ensemble::controlUpdate() noexcept
{
    const float c = std::min(1.0f, 10.0f * smoothingFactor);
    depth += (depthTarget - depth) * c;
    delay += (delayTarget - delay) * c;
    shimmer += (shimmerTarget - shimmer) * c;
    phase = wrapOne(phase + lfoStep);
    const float phi[heads] = {phase, wrapOne(phase + 0.64f), wrapOne(phase + 1.27f)};
    const float harmonic[heads] = {5.0f, 6.0f, 7.0f};
    const float centre[heads] = {0.45f, 0.4f, 0.35f};
    const float delayScale[heads] = {1.0f, 0.9f, 1.1f};
    const float limit = static_cast<float>(ring.length) - 2.0f; // the largest delay the line holds
    for (int k = 0; k < heads; ++k)
    {
        const float w = phi[k] * (1.0f - std::fabs(phi[k]));
        const float target = std::min(((std::sin(harmonic[k] * pi * phi[k]) + 1.0f) * shimmer + w + centre[k]) * depth + delayScale[k] * delay, limit);
        head[k].speed = std::min(0.0f, (target - getHeadDelay(k)) / static_cast<float>(controlPeriod) - 1.0f);
    }
}

void Ensemble::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    bool tailOut = false;
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0 && !changed) // a pending change is still rendered
        {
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

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const std::int32_t L = ring.length;
    if (L < 4)
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    const float s = smoothingFactor;
    const float* line = ring.data.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // A change is taken in, and its glides found landed, at each frame's start, so they end
        // on the same frame whatever calls the frames come in; once the tail has run out the
        // frames render only while a glide runs, and the rest are skipped as silence.
        if (tailOut && !changed)
        {
            std::fill(outL + i, outL + frames, 0.0f);
            std::fill(outR + i, outR + frames, 0.0f);
            return;
        }
        if (changed)
        {
            width.begin(widthTarget, s);
            dry.begin(dryTarget, s);
            wet.begin(wetTarget, s);
            changed = width.step != 0.0f || dry.step != 0.0f || wet.step != 0.0f;
        }
        if (changed)
        {
            width.advance();
            dry.advance();
            wet.advance();
        }
        if (controlGrid.frameStartsCell())
            controlUpdate();
        const float xL = inL[i];
        const float xR = inR[i];
        float r[heads];
        for (int k = 0; k < heads; ++k)
        {
            Head& h = head[k];
            const float x0 = line[h.index];
            r[k] = x0 + (line[h.index + 1] - x0) * h.fraction;
            h.fraction += h.speed;
            while (h.fraction < 0.0f)
            {
                h.fraction += 1.0f;
                h.index = h.index == 0 ? L - 1 : h.index - 1;
            }
        }
        const float S = r[0] + r[1] + r[2];
        const float delta = (r[0] - r[1]) * width.current;
        outL[i] = dry.current * xL + S + delta;
        outR[i] = dry.current * xR + S - delta;
        ring.push((xL + xR) * wet.current + denormalGuard + recirculation * S);
    }
}
} // namespace Olvex::J5M
