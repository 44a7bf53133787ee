#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace Tolvane
{
/** Per-channel decaying peak levels. The audio thread updates them block by block with
    process(); displays read them on the main thread. Levels are relaxed atomics, so a reader
    sees the latest finished value of a channel (possibly from the previous block). */
class VuMeterProcessor
{
public:
    /** Most channels a meter can hold (one bit each in the reset set). */
    static constexpr int maxChannels = 31;

    /** Levels start at 0, decay on, every channel marked for reset, inactive.
        @param channelCount clamped to 0..maxChannels */
    explicit VuMeterProcessor(int channelCount);
    virtual ~VuMeterProcessor();

    VuMeterProcessor(const VuMeterProcessor&) = delete;
    VuMeterProcessor& operator=(const VuMeterProcessor&) = delete;

    /** Block update, audio thread. Does nothing while inactive. Per channel: clear when marked,
        decay by 0.99, then raise to the largest sample magnitude above 1e-7 of frames
        startFrame..startFrame+frameCount-1; a level below 1e-7 becomes 0.
        @param buffers channelCount pointers (a null pointer is a silent channel); may be null */
    void process(const float* const* buffers, int startFrame, int frameCount) noexcept;

    /** Switches processing on or off; switching off clears every level at once. */
    void setActive(bool active) noexcept;
    [[nodiscard]] bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }

    /** Marks every channel to be cleared at the next processing; with clearNow also clears
        the levels at once. */
    void reset(bool clearNow) noexcept;

    /** Marks one channel to be cleared at the next processing, so its level then holds the peak
        since it was read. The bit is channel mod 64, as the displays set it. */
    void markRead(int channel) noexcept;

    /** Levels fall by 0.99 per processed block while decay is on (the default). */
    void setDecay(bool on) noexcept { decay.store(on, std::memory_order_relaxed); }

    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }

    /** Linear peak level of a channel (0 = silence, 1 = full scale); 0 outside the channels. */
    [[nodiscard]] float getRawLevel(int channel) const noexcept;

    /** The levels, for a reader on the audio thread. */
    [[nodiscard]] std::span<const std::atomic<float>> getLevels() const noexcept
    {
        return {levels.get(), static_cast<std::size_t>(numChannels)};
    }

protected:
    void clearLevels() noexcept;
    [[nodiscard]] std::uint64_t allChannels() const noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> levels;
    const int numChannels;
    std::atomic<bool> decay{true};
    // Set by the main thread, taken whole by the audio thread at the start of a block.
    std::atomic<std::uint64_t> resetSet;
    std::atomic<bool> active{false};
};
} // namespace Tolvane
