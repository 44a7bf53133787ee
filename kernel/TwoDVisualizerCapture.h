#pragma once

#include "kernel/PeriodicNotifier.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tolvane
{
/** The capture of a 2-D (stereo) visualizer: the audio thread writes stereo samples into a
    ring of 16384 floats as interleaved pairs (left, right); every 100 ms the notifier's tick
    publishes the pairs written since the previous tick (at most the ring) and tells the
    views. The engine's 2-D visualizer effect derives from it; views read only what a tick
    published. Ring words and the write index are atomics: the audio thread writes them, the
    main thread reads them, without a lock. */
class TwoDVisualizerCapture : public PeriodicNotifier
{
public:
    /** Floats in the ring (8192 pairs). */
    static constexpr std::uint32_t ringSize = 16384;
    static constexpr std::uint32_t ringMask = ringSize - 1;
    /** The views' refresh period, in ms. */
    static constexpr unsigned periodMs = 100;

    TwoDVisualizerCapture();

    /** Appends frames pairs. Audio thread: no allocation, no lock. */
    void write(const float* left, const float* right, int frames) noexcept;

    /** Calls f(left, right) for every pair of the last published frame, in order. Main thread. */
    template <typename F>
    void forEachPublishedPair(F&& f) const
    {
        for (std::uint32_t i = publishedStart; i != publishedEnd; i += 2)
            f(ring[i & ringMask].load(std::memory_order_relaxed), ring[(i + 1) & ringMask].load(std::memory_order_relaxed));
    }
    [[nodiscard]] std::uint32_t getNumPublishedPairs() const noexcept { return (publishedEnd - publishedStart) / 2; }

protected:
    /** Publishes the pairs written since the last tick. */
    void beforeNotify() override;

private:
    std::unique_ptr<std::atomic<float>[]> ring;
    std::atomic<std::uint32_t> writeIndex{0}; // floats written, wrapping; the ring index is its low bits
    std::uint32_t publishedStart = 0;
    std::uint32_t publishedEnd = 0;
};
} // namespace Tolvane
