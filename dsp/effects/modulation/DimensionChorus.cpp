#include "DimensionChorus.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat speedType("%.2f", "Hz", 0.1f, 1.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;

enum Index : std::int64_t
{
    speed,
    depthRow,
    intensity,
    spreadRow,
    mix,
    monoMode,
    count
};

const ParameterRow rows[] = {
    {"Speed", "Speed", &speedType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Intensity", "Intensity", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Spread", "Stereo Spread", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 4, 0, 1.0f, 0},
    {"MonoMode", "MonoMode", &onOffType, nullptr, 5, 0, 0.0f, 0},
};
} // namespace

DimensionChorus::DimensionChorus(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 5, count); }

void DimensionChorus::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case speed: slope = 2.0f * speedType.normalisedToValue(n) * inverseSampleRate; return;
    case depthRow: depthTarget = (0.00349999964f * n + 0.001f) * sampleRate; break;
    case intensity: baseTarget = (0.005f * n * n + 0.005f) * sampleRate; break;
    case spreadRow:
        spreadTarget = framesOfMilliseconds(n, sampleRate);
        crossTarget = 2.0f * n;
        break;
    case mix: mixTarget = 0.5f * n; break;
    case monoMode: mono = n >= 0.5f; return;
    default: return;
    }
    changed = true;
}

bool DimensionChorus::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    ring.resize(static_cast<std::int32_t>(std::min(0.0165f * sampleRate, 1.0e7f)), 1);
    write = 0;
    lfo = 0.0f;
    const float b = sampleRate > 0.0f ? 80.0f / sampleRate : 0.0f;
    highpass = ((1.448f * b - 3.482f) * b + 2.897f) * b;
    previousInput = previousOutput = 0.0f;
    changed = false;
    base.snap(baseTarget);
    depth.snap(depthTarget);
    spread.snap(spreadTarget);
    mixGain.snap(mixTarget);
    cross.snap(crossTarget);
    return true;
}

void DimensionChorus::clear() noexcept
{
    ring.clear();
    previousInput = previousOutput = 0.0f;
}

template <bool monoInput>
std::int64_t DimensionChorus::renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, bool tailOut) noexcept
{
    const std::int32_t L = ring.length;
    const auto length = static_cast<float>(L);
    float* buf = ring.data.get();
    const auto wrapped = [&](float p) {
        if (p < 0.0f)
            p += length;
        else if (p >= length)
            p -= length;
        return std::clamp(p, 0.0f, std::nextafter(length, 0.0f));
    };
    const auto read = [buf](float p) {
        const auto k = static_cast<std::int32_t>(p);
        return buf[k] + (buf[k + 1] - buf[k]) * (p - static_cast<float>(k));
    };
    const auto step = [&] {
        base.advance();
        depth.advance();
        spread.advance();
        mixGain.advance();
        cross.advance();
    };
    const float s = smoothingFactor;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // A change is taken in, and its glides found landed, at each frame's start, so they end
        // on the same frame whatever calls the frames come in; once the tail has run out the
        // frames render only while a glide runs.
        if (tailOut && !changed)
            return i;
        const bool ramp = changed && beginGlides(s);
        if (!monoInput && ramp)
            step();
        const float dryL = monoInput ? outL[i] : inL[i];
        const float dryR = monoInput ? dryL : inR[i];
        const float x = monoInput ? dryL : 0.5f * (dryL + dryR);
        // The added and removed 1 flushes tiny values to 0.
        const float y = ((previousOutput + x - previousInput) * (1.0f - highpass) + 1.0f) - 1.0f;
        previousOutput = y;
        previousInput = x;
        buf[write] = y;
        if (write == 0 && L > 1)
            buf[L] = y;
        write = write + 1 == L ? 0 : write + 1;
        if (monoInput && ramp)
            step();

        lfo += slope;
        if (lfo * lfo >= 1.0f)
        {
            lfo -= 2.0f * slope;
            slope = -slope;
        }
        const auto w = static_cast<float>(write);
        const float E = read(wrapped(w - base.current + lfo * depth.current));
        const float F = read(wrapped(w - base.current - lfo * depth.current - spread.current));
        const float a = 1.0f - cross.current;
        const float g = mixGain.current;
        if constexpr (monoInput)
        {
            outL[i] = x - g * (y + E + F);
            outR[i] = x - g * (y + F + a * E);
        }
        else
        {
            outL[i] = dryL - g * (y + a * E + F);
            outR[i] = dryR - g * (y + E + a * F);
        }
    }
    return frames;
}

bool DimensionChorus::beginGlides(float s) noexcept
{
    const struct
    {
        BlockGlide& glide;
        float target;
    } glides[] = {{base, baseTarget}, {depth, depthTarget}, {spread, spreadTarget}, {mixGain, mixTarget}, {cross, crossTarget}};
    changed = false;
    for (const auto& g : glides)
    {
        g.glide.begin(g.target, s);
        if (g.glide.step != 0.0f)
            changed = true;
    }
    return changed;
}

void DimensionChorus::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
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

    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (ring.length < 2)
    {
        if (!mono)
        {
            std::copy_n(in[0] + offset, frames, outL);
            std::copy_n(in[1] + offset, frames, outR);
        }
        else
            std::copy_n(outL, frames, outR);
        return;
    }

    const std::int64_t rendered = mono ? renderFrames<true>(nullptr, nullptr, outL, outR, frames, tailOut)
                                       : renderFrames<false>(in[0] + offset, in[1] + offset, outL, outR, frames, tailOut);
    // The frames after a glide that landed past the tail are skipped, as silence.
    std::fill(outL + rendered, outL + frames, 0.0f);
    std::fill(outR + rendered, outR + frames, 0.0f);
}
} // namespace Olvex::J5M
