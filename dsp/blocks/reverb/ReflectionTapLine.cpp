#include "dsp/blocks/reverb/ReflectionTapLine.h"

#include <algorithm>

namespace Olvex::J5M
{
void ReflectionTapLine::setLength(std::int32_t n)
{
    n = std::max<std::int32_t>(n, 1);
    if (n == length)
        reflectionOut = 0.0f;
    length = n;
    maxIndex = n - 1;
    const auto size = static_cast<std::size_t>(n) + 1;
    if (store.size() != size)
        std::vector<float>(size).swap(store);
    else
        std::fill(store.begin(), store.end(), 0.0f);
    view = store.data();
    write = 0;
}

void ReflectionTapLine::reset() noexcept
{
    std::fill(store.begin(), store.end(), 0.0f);
    write = 0;
    reflectionOut = 0.0f;
}

void ReflectionTapLine::setTaps(const std::int32_t* offsets, const float* gains, bool enable) noexcept
{
    for (int k = 0; k < taps; ++k)
    {
        tapOffset[k].store(offsets[k], std::memory_order_relaxed);
        pendingGain[k].store(gains[k], std::memory_order_relaxed);
    }
    enabledPending.store(enable, std::memory_order_relaxed);
}

ReflectionTapLine::Pending ReflectionTapLine::pending() const noexcept
{
    Pending p;
    p.baseDelay = baseDelay.load(std::memory_order_relaxed);
    p.mainOffset = mainOffset.load(std::memory_order_relaxed);
    for (int k = 0; k < taps; ++k)
    {
        p.tapOffset[k] = tapOffset[k].load(std::memory_order_relaxed);
        p.gain[k] = pendingGain[k].load(std::memory_order_relaxed);
    }
    p.enabled = enabledPending.load(std::memory_order_relaxed);
    return p;
}

void ReflectionTapLine::apply(const Pending& p) noexcept
{
    // A position at or past the line becomes maxIndex (the oldest sample); never negative.
    const auto place = [this](std::int32_t base, std::int32_t offset) {
        const std::int64_t v = static_cast<std::int64_t>(base) + offset;
        return v >= length ? maxIndex : static_cast<std::int32_t>(std::max<std::int64_t>(v, 0));
    };
    mainPosition = place(p.baseDelay, p.mainOffset);
    for (int k = 0; k < taps; ++k)
    {
        tapPosition[k] = place(p.baseDelay, p.tapOffset[k]);
        gain[k] = p.gain[k];
    }
    enabled = p.enabled;
    reflectionOut = 0.0f;
}
} // namespace Olvex::J5M
