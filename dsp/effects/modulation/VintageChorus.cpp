#include "VintageChorus.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat rateType("%.2f", "Hz", 0.4f, 3.2f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    rate,
    depthRow,
    mix,
    feedbackRow,
    count
};

// Feedback is an internal fourth parameter: three rows are offered, four are kept.
const ParameterRow rows[] = {
    {"Rate", "Rate", &rateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 3, 0, 0.0f, 0},
};
constexpr std::int32_t guardCells = 3;
} // namespace

VintageChorus::VintageChorus(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, 3, count);
}

void VintageChorus::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case rate: increment = (0.4f + 2.8f * v) * 2.0f * inverseSampleRate; return; // acts at once
    case depthRow: depthTarget = 0.0098f * v * v * sampleRate; break;
    case mix:
    {
        const float k = (1.0f - feedbackTarget) * 0.435f;
        dryTarget = 1.0f - 0.29f * v;
        wetTarget = 0.5f * k * v;
        break;
    }
    case feedbackRow:
        feedbackTarget = (2.0f * v - v * v) * 0.44f;
        setParameter(mix, value(mix)); // the wet gain depends on it
        break;
    default: break;
    }
    gliding = true;
}

bool VintageChorus::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    s1 = s2 = s3 = s4 = 0.0f;
    // The fit of a 7.8 kHz corner, whose last two stages form a two-integrator low-pass (damping 1)
    // inside the feedback loop: held below about 32 kHz.
    filterCoefficient = flatIntegratorCoefficient(sampleRate <= 64000.0f ? 19051.0f / sampleRate + 0.24f : 33290.0f / sampleRate + 0.029f, 1.0f);
    lfoSmoothing = 200.0f * inverseSampleRate;
    phase = 0.0f;
    const auto n = static_cast<std::int32_t>(sampleRate * 0.012f);
    if (!buffer || capacity + guardCount != n + guardCells)
    {
        buffer = std::make_unique<float[]>(static_cast<std::size_t>(std::max(n, 0) + guardCells));
        capacity = n;
        guardCount = guardCells;
    }
    std::fill_n(buffer.get(), std::max(n, 0) + guardCells, 0.0f);
    lineLength = n;
    write = 0;
    smoothedLfo = 0.0f;
    baseDelay = sampleRate * 0.00175f;
    gliding = false;
    dry.snap(dryTarget);
    wet.snap(wetTarget);
    feedback.snap(feedbackTarget);
    depth.snap(depthTarget);
    lfoIndicator = 0.0f;
    return true;
}

const void* VintageChorus::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == fourCC("lfo "))
    {
        lfoIndicator = phase > 1.0f ? 1.0f : 0.0f;
        if (outSize)
            *outSize = 4;
        return &lfoIndicator;
    }
    return EffectFrame::getData(key, outSize);
}

void VintageChorus::skipFrames(std::int64_t frames) noexcept
{
    // The LFO and its smoothing step through the skipped frames as while rendering, so after a
    // pause they stand where the frames put them whatever calls they came in.
    for (std::int64_t i = 0; i < frames; ++i)
    {
        phase += increment;
        if (phase > 2.0f)
            phase -= 2.0f;
        const float t = phase > 1.0f ? 2.0f - phase : phase;
        smoothedLfo += (t + 0.1f * (t * t - t) - smoothedLfo) * lfoSmoothing;
    }
}

void VintageChorus::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    // Tail exactly 0.2 s after the last non-silent input; a running glide renders on.
    bool tailOut = false;
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown > 0)
            silenceCountdown -= frames;
        else if (!gliding)
        {
            *flags |= xvProcessFlags::outputSilent;
            skipFrames(frames);
            return;
        }
        else
            tailOut = true;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    const float* inL = in[0] + offsetFrames;
    const float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    const std::int32_t n = lineLength;
    if (n < 8) // not prepared
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    const float s = smoothingFactor;
    float* buf = buffer.get();
    const float a = filterCoefficient;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // A change is taken in, and its glides found landed, at each frame's start, so they end
        // on the same frame whatever calls the frames come in; once the tail has run out the
        // frames render only while a glide runs, and the rest are skipped as silence.
        if (tailOut && !gliding)
        {
            std::fill(outL + i, outL + frames, 0.0f);
            std::fill(outR + i, outR + frames, 0.0f);
            skipFrames(frames - i);
            return;
        }
        if (gliding)
        {
            gliding = false;
            for (auto [glide, target] : {std::pair{&dry, dryTarget}, {&wet, wetTarget}, {&feedback, feedbackTarget}})
            {
                glide->begin(target, s);
                if (glide->step != 0.0f)
                    gliding = true;
            }
            depth.begin(depthTarget, s);
            if (std::fabs(depthTarget - depth.current) > 0.001f * depth.current + 0.1f)
                gliding = true;
        }
        if (gliding)
        {
            dry.advance();
            wet.advance();
            feedback.advance();
            depth.advance();
        }
        phase += increment;
        if (phase > 2.0f)
            phase -= 2.0f;
        const float t = phase > 1.0f ? 2.0f - phase : phase;
        const float shaped = t + 0.1f * (t * t - t);
        smoothedLfo += (shaped - smoothedLfo) * lfoSmoothing;

        const float delay = depth.current * smoothedLfo + baseDelay;
        const auto whole = static_cast<std::int32_t>(delay);
        const float f = delay - static_cast<float>(whole);
        std::int32_t r = whole + write;
        if (r >= n)
            r -= n;
        const float y0 = buf[r], y1 = buf[r + 1], y2 = buf[r + 2], y3 = buf[r + 3];
        const float c = (((3.0f * (y1 - y2) - y0 + y3) * f + (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3)) * f + (y2 - y0)) * f + 2.0f * y1;
        const float wetSample = (0.455f + 0.045f * smoothedLfo) * c;

        if (write > 0)
            --write;
        else
        {
            buf[n] = buf[0];
            buf[n + 1] = buf[1];
            buf[n + 2] = buf[2];
            write = n - 1;
        }
        const float l = inL[i], rr = inR[i];
        outL[i] = dry.current * l + wet.current * wetSample;
        outR[i] = dry.current * rr + wet.current * wetSample;

        const float x = wetSample * feedback.current + l + rr + 1e-8f;
        s1 += (x - s1) * a;
        const float s2New = s2 + (s1 - s2) * a;
        s3 += (s2New + s2 - s3 - s4) * a;
        s4 += s3 * a;
        s2 = s2New;
        buf[write] = s4;
    }
}
} // namespace Olvex::J5M
