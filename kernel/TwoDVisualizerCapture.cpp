#include "kernel/TwoDVisualizerCapture.h"

namespace Tolvane
{
TwoDVisualizerCapture::TwoDVisualizerCapture() : PeriodicNotifier(periodMs), ring(new std::atomic<float>[ringSize])
{
    for (std::uint32_t i = 0; i < ringSize; ++i)
        ring[i].store(0.f, std::memory_order_relaxed);
}

void TwoDVisualizerCapture::write(const float* left, const float* right, int frames) noexcept
{
    std::uint32_t at = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i, at += 2)
    {
        ring[at & ringMask].store(left[i], std::memory_order_relaxed);
        ring[(at + 1) & ringMask].store(right[i], std::memory_order_relaxed);
    }
    writeIndex.store(at, std::memory_order_release);
}

void TwoDVisualizerCapture::beforeNotify()
{
    const std::uint32_t end = writeIndex.load(std::memory_order_acquire);
    // More than a ring since the last tick: only the newest ring's worth still exists.
    publishedStart = end - publishedEnd > ringSize ? end - ringSize : publishedEnd;
    publishedEnd = end;
}
} // namespace Tolvane
