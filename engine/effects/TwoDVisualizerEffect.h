#pragma once

#include "engine/modules/ZntEffect.h"
#include "kernel/TwoDVisualizerSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Znt
{
/** "@2dvs", "2D-Visualizer": collects its stereo input for the stereo visualizer view. Its
    render writes (left, right) pairs into a ring of 16384 floats and leaves the audio unchanged;
    its notifier (100 ms) publishes, before each tick's notification, the range of ring indices
    the views draw next.

    The ring is written on the audio thread and read on the main thread without a lock: the write
    index is an atomic counter (release on the audio side, acquire on the main side) and each
    entry a relaxed atomic float, so a pair overwritten while it is drawn shows as one stray point
    and never as a data race. */
class TwoDVisualizerEffect : public ZntEffect, public Tolvane::TwoDVisualizerSource
{
public:
    static const ZntPluginInfo info;
    static constexpr std::uint32_t kRingSize = 16384;
    static constexpr std::uint32_t kRingMask = 16383;
    static constexpr unsigned kPeriodMs = 100;

    /** Writes the span into the ring; copies input to output when the buffers differ. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(TwoDVisualizerEffect* owner) : ZntVoice(owner), effect(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

    private:
        TwoDVisualizerEffect* effect;
    };

    /** Published range: ring float counters [begin, end), end - begin even and at most
        kRingSize; read a pair with getPair. */
    struct Range
    {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        [[nodiscard]] std::uint64_t numPairs() const noexcept { return (end - begin) / 2; }
    };

    TwoDVisualizerEffect(IModuleHost* host, const std::string& uid);
    ~TwoDVisualizerEffect() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** Appends count frames of two channels from offset to the ring. Audio thread. */
    void capture(const float* const* inputs, int offset, int count) noexcept;
    /** The range published by the last tick (main thread). */
    [[nodiscard]] Range getPublishedRange() const noexcept { return published; }
    /** The pair starting at ring counter index (masked). Main thread. */
    [[nodiscard]] std::pair<float, float> getPair(std::uint64_t index) const noexcept;
    /** Floats written so far (a counter that never wraps in practice). */
    [[nodiscard]] std::uint64_t getWriteCount() const noexcept { return writeCount.load(std::memory_order_acquire); }
    /** Publishes the range from the last published counter to the current one, clipped to the
        newest ring's worth (8192 pairs). Main thread; the tick calls it. */
    void publishRange() noexcept;

    // The views' side (TwoDVisualizerSource) ----
    [[nodiscard]] std::uint64_t getNumPublishedPairs() const noexcept override { return published.numPairs(); }
    [[nodiscard]] std::pair<float, float> getPublishedPair(std::uint64_t i) const noexcept override
    {
        return i < published.numPairs() ? getPair(published.begin + 2 * i) : std::pair<float, float>{0.f, 0.f};
    }

protected:
    void beforeNotify() override { publishRange(); }

private:
    std::array<std::atomic<float>, kRingSize> ring{};
    std::atomic<std::uint64_t> writeCount{0};
    std::uint64_t lastPublished = 0; // main thread
    Range published;                 // main thread
};
} // namespace Znt
