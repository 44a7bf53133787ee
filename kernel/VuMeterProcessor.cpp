#include "kernel/VuMeterProcessor.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
constexpr float silenceThreshold = 1e-7f;
constexpr float blockDecay = 0.99f;

// Largest |x| over the span; four running maxima so the compare chain does not serialise.
// NaN samples compare false and are ignored.
float peakOf(const float* x, int count) noexcept
{
    float m0 = 0.0f, m1 = 0.0f, m2 = 0.0f, m3 = 0.0f;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const float a0 = std::fabs(x[i]), a1 = std::fabs(x[i + 1]);
        const float a2 = std::fabs(x[i + 2]), a3 = std::fabs(x[i + 3]);
        m0 = a0 > m0 ? a0 : m0;
        m1 = a1 > m1 ? a1 : m1;
        m2 = a2 > m2 ? a2 : m2;
        m3 = a3 > m3 ? a3 : m3;
    }
    for (; i < count; ++i)
    {
        const float a = std::fabs(x[i]);
        m0 = a > m0 ? a : m0;
    }
    const float m01 = m1 > m0 ? m1 : m0;
    const float m23 = m3 > m2 ? m3 : m2;
    return m23 > m01 ? m23 : m01;
}
} // namespace

VuMeterProcessor::VuMeterProcessor(int channelCount)
    : levels(std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(std::clamp(channelCount, 0, maxChannels)))),
      numChannels(std::clamp(channelCount, 0, maxChannels)),
      resetSet(0)
{
    clearLevels();
    resetSet.store(allChannels(), std::memory_order_relaxed);
}

VuMeterProcessor::~VuMeterProcessor()
{
    active.store(false, std::memory_order_relaxed);
}

std::uint64_t VuMeterProcessor::allChannels() const noexcept
{
    return (std::uint64_t{1} << numChannels) - 1;
}

void VuMeterProcessor::clearLevels() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        levels[static_cast<std::size_t>(c)].store(0.0f, std::memory_order_relaxed);
}

void VuMeterProcessor::process(const float* const* buffers, int startFrame, int frameCount) noexcept
{
    if (!active.load(std::memory_order_relaxed))
        return;
    // Taking the set whole keeps a mark made during this block for the next one.
    const std::uint64_t toClear = resetSet.exchange(0, std::memory_order_relaxed);
    const bool decaying = decay.load(std::memory_order_relaxed);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& slot = levels[static_cast<std::size_t>(c)];
        float level = ((toClear >> c) & 1u) != 0 ? 0.0f : slot.load(std::memory_order_relaxed);
        if (decaying)
            level *= blockDecay;
        if (buffers != nullptr && buffers[c] != nullptr && frameCount > 0 && startFrame >= 0)
        {
            const float peak = peakOf(buffers[c] + startFrame, frameCount);
            if (peak > silenceThreshold && peak > level)
                level = peak;
        }
        if (level > 0.0f && level < silenceThreshold)
            level = 0.0f;
        slot.store(level, std::memory_order_relaxed);
    }
}

void VuMeterProcessor::setActive(bool on) noexcept
{
    active.store(on, std::memory_order_relaxed);
    if (!on)
    {
        resetSet.fetch_or(allChannels(), std::memory_order_relaxed);
        clearLevels();
    }
}

void VuMeterProcessor::reset(bool clearNow) noexcept
{
    resetSet.fetch_or(allChannels(), std::memory_order_relaxed);
    if (clearNow)
        clearLevels();
}

void VuMeterProcessor::markRead(int channel) noexcept
{
    if (channel < 0)
        return;
    resetSet.fetch_or(std::uint64_t{1} << (channel % 64), std::memory_order_relaxed);
}

float VuMeterProcessor::getRawLevel(int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return 0.0f;
    return levels[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
}
} // namespace Tolvane
