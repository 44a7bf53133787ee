#include "JunoChorusCore.h"

#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
/** A one-pole step written so that tiny values flush to 0: ((x - s) a + s + 1) - 1. */
inline float section(float x, float s, float a) noexcept { return ((x - s) * a + s + 1.0f) - 1.0f; }

/** Soft saturation x (x^2 + 27) / (9 x^2 + 27). */
inline float saturate(float x) noexcept
{
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
} // namespace

JunoChorusCore::JunoChorusCore() noexcept = default;

void JunoChorusCore::prepare(float newSampleRate, float newInvSampleRate)
{
    sampleRate = newSampleRate;
    invSampleRate = newInvSampleRate;
    a = 20000.0f * invSampleRate / (0.159154937f + 20000.0f * invSampleRate);
    u1 = u2 = 0.0f;
    s3[0] = s3[1] = s4[0] = s4[1] = 0.0f;
    phase = 0.0f;
    enabled = mode != 0 ? 1.0f : 0.0f;
    if (mode != 0)
    {
        setMode(mode);
        depth = depthTarget;
        delayMin = delayMinTarget;
        delayMax = delayMaxTarget;
    }
    // With every mode off the wet amount starts at 0 (the bypass), as a finished switch-off
    // leaves it; starting at the mix would fade a filtered, boosted copy of the left input out
    // over both outputs for the first 0.13 s.
    wet = mix * enabled;
    const float cells = std::max(0.0f, 0.00535f * sampleRate + 16.0f);
    line.resize(static_cast<std::size_t>(std::min(cells, 1.0e7f)));
    std::fill(line.begin(), line.end(), 0.0f);
    write = 0;
}

void JunoChorusCore::setMode(int newMode) noexcept
{
    mode = std::clamp(newMode, 0, 3);
    enabled = mode != 0 ? 1.0f : 0.0f;
    if (mode == 0)
        return;
    increment = 2.0f * modeRate[mode] * invSampleRate;
    depthTarget = modeDepth[mode];
    delayMinTarget = modeDelayMin[mode] * sampleRate;
    delayMaxTarget = modeDelayMax[mode] * sampleRate;
}

float JunoChorusCore::advanceLfo() noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 2.0f;
    const float t = std::fabs(phase);
    return 0.5f * t * (3.0f - t);
}

void JunoChorusCore::writeInput(float x) noexcept
{
    u1 = section(saturate(x), u1, a);
    u2 = section(u1, u2, a);
    line[static_cast<std::size_t>(write)] = u2;
}

float JunoChorusCore::readTap(float delay) const noexcept
{
    const auto n = static_cast<std::int32_t>(line.size());
    // The mode table keeps the delay below the line; the limit holds it there whatever the state.
    float position = static_cast<float>(write) - std::clamp(delay, 0.0f, static_cast<float>(n - 2));
    if (position < 0.0f)
        position += static_cast<float>(n);
    auto i = static_cast<std::int32_t>(position);
    const float f = position - static_cast<float>(i);
    if (i >= n)
        i = 0;
    const std::int32_t j = i + 1 < n ? i + 1 : 0;
    const float x0 = line[static_cast<std::size_t>(i)];
    return x0 + (line[static_cast<std::size_t>(j)] - x0) * f;
}

void JunoChorusCore::glideDelays() noexcept
{
    const float k = 10.0f * invSampleRate;
    depth += (depthTarget - depth) * k;
    delayMin += (delayMinTarget - delayMin) * k;
    delayMax += (delayMaxTarget - delayMax) * k;
}

void JunoChorusCore::snapGlides(float e) noexcept
{
    snapWhenClose(wet, e);
    snapWhenClose(depth, depthTarget);
    snapWhenClose(delayMin, delayMinTarget);
    snapWhenClose(delayMax, delayMaxTarget);
}

template <bool withNoise>
void JunoChorusCore::renderImpl(const float* x, float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept
{
    if (line.size() < 4)
        return;
    const auto n = static_cast<std::int32_t>(line.size());
    const float e = mix * enabled;
    const auto input = [&](std::int64_t i) {
        if constexpr (withNoise)
            return x[i] + level * noise[i];
        else
            return x[i];
    };
    // The glides snap to their targets at the frame they come within 1e-6, and the bypass takes
    // over at the frame after the wet amount has reached 0 with every mode off, so both happen
    // on the same frames whatever the lengths of the calls.
    std::int64_t i = 0;
    const float k = 100.0f * invSampleRate;
    for (; i < frames && !(wet == e && mode == 0); ++i)
    {
        const float xi = input(i);
        const float s = advanceLfo();
        writeInput(xi);
        const float range = delayMax - delayMin;
        const float tapL = readTap(delayMin + s * depth * range);
        const float tapR = readTap(delayMin + (1.0f - s) * depth * range);
        glideDelays();
        wet += (e - wet) * k;
        const float dryness = 1.0f - wet;
        const float factor = -0.75f * dryness * dryness * dryness + 1.75f;
        s3[0] = section(tapL, s3[0], a);
        s4[0] = section(s3[0], s4[0], a);
        s3[1] = section(tapR, s3[1], a);
        s4[1] = section(s3[1], s4[1], a);
        left[i] = ((s4[0] - xi) * wet + xi) * factor;
        right[i] = ((s4[1] - xi) * wet + xi) * factor;
        if (++write >= n)
            write = 0;
        snapGlides(e);
    }
    if (i == frames)
        return;
    // Bypass: the line keeps running, nothing is written.
    for (; i < frames; ++i)
    {
        advanceLfo();
        writeInput(input(i));
        glideDelays();
        if (++write >= n)
            write = 0;
        snapGlides(e);
    }
    s3[0] = s3[1] = s4[0] = s4[1] = 0.0f;
}

void JunoChorusCore::render(const float* x, float* left, float* right, std::int64_t frames) noexcept
{
    renderImpl<false>(x, left, right, frames, nullptr, 0.0f);
}

void JunoChorusCore::renderWithNoise(const float* x, float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept
{
    if (!noise)
        return render(x, left, right, frames);
    renderImpl<true>(x, left, right, frames, noise, level);
}

void JunoChorusCore::renderNoiseOnly(float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept
{
    wet = mix * enabled;
    depth = depthTarget;
    delayMin = delayMinTarget;
    delayMax = delayMaxTarget;
    if (mode == 0 || !noise || line.size() < 4)
        return;
    const auto n = static_cast<std::int32_t>(line.size());
    const float range = delayMax - delayMin;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xi = level * noise[i];
        const float s = advanceLfo();
        writeInput(xi);
        const float tapL = readTap(delayMin + s * depth * range);
        const float tapR = readTap(delayMin + (1.0f - s) * depth * range);
        s3[0] = section(tapL, s3[0], a);
        s4[0] = section(s3[0], s4[0], a);
        s3[1] = section(tapR, s3[1], a);
        s4[1] = section(s3[1], s4[1], a);
        left[i] = (s4[0] - xi) * wet + xi;
        right[i] = (s4[1] - xi) * wet + xi;
        if (++write >= n)
            write = 0;
    }
}

void JunoChorusCore::writeSilence(std::int64_t frames) noexcept
{
    const auto n = static_cast<std::int64_t>(line.size());
    if (n == 0)
        return;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        line[static_cast<std::size_t>(write)] = 0.0f;
        if (++write >= n)
            write = 0;
    }
}
} // namespace Olvex::J5M
