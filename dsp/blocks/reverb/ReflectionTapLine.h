#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** Tap line of the early-reflection blocks: delays its input by a pre-delay plus a reverb delay
    (the main output) and sums eight weighted taps after the pre-delay into a reflection signal.
    Setters write pending values (relaxed atomics, guarded by the owner's change fade);
    updatePositions applies them. setLength allocates; the rest never does. */
struct ReflectionTapLine
{
    static constexpr int taps = 8;

    /** The pending values, copied at once so a fade can check the copy before applying it. */
    struct Pending
    {
        std::int32_t baseDelay = 0;
        std::int32_t mainOffset = 0;
        std::int32_t tapOffset[taps] = {};
        float gain[taps] = {};
        bool enabled = false;
    };

    /** length = n (at least 1); store of n + 1 samples, reused when it fits; zeroed; write = 0. */
    void setLength(std::int32_t n);
    /** Zeroes the store, write and reflectionOut. */
    void reset() noexcept;

    /** Pre-delay in samples, limited to 0..maxIndex (pending). */
    void setBaseDelay(std::int32_t n) noexcept { baseDelay.store(limit(n), std::memory_order_relaxed); }
    /** Reverb delay in samples, limited to 0..maxIndex (pending). */
    void setMainOffset(std::int32_t n) noexcept { mainOffset.store(limit(n), std::memory_order_relaxed); }
    /** Eight offsets after the pre-delay (samples), eight gains, and whether reflections run (pending). */
    void setTaps(const std::int32_t* offsets, const float* gains, bool enabled) noexcept;

    [[nodiscard]] Pending pending() const noexcept;
    /** Positions from pending values, each limited to maxIndex; reflectionOut = 0. */
    void apply(const Pending& p) noexcept;
    void updatePositions() noexcept { apply(pending()); }

    /** Writes x, returns the main tap and leaves the reflection sum in reflectionOut. */
    float process(float x) noexcept
    {
        float* s = view;
        s[write] = x;
        const float main = s[wrap(write + mainPosition)];
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k)
            sum += gain[k] * s[wrap(write + tapPosition[k])];
        reflectionOut = sum;
        write = write < 1 ? maxIndex : write - 1;
        return main;
    }
    /** The plain pre-delay path: writes x and returns the main tap; no reflections. */
    float processPlain(float x) noexcept
    {
        view[write] = x;
        const float main = view[wrap(write + mainPosition)];
        write = write < 1 ? maxIndex : write - 1;
        return main;
    }

    // pending values (a setter may write them while the audio thread runs)
    std::atomic<std::int32_t> baseDelay{0};
    std::atomic<std::int32_t> mainOffset{0};
    std::atomic<std::int32_t> tapOffset[taps] = {};
    std::atomic<float> pendingGain[taps] = {};
    std::atomic<bool> enabledPending{false};
    // applied values
    bool enabled = false;
    std::int32_t mainPosition = 0;
    std::int32_t tapPosition[taps] = {};
    float reflectionOut = 0.0f;
    float gain[taps] = {};
    // storage
    float* view = nullptr;
    std::int32_t length = 0;
    std::int32_t maxIndex = 0;
    std::int32_t write = 0;
    std::vector<float> store;

private:
    [[nodiscard]] std::int32_t limit(std::int32_t n) const noexcept { return n >= length ? maxIndex : (n < 0 ? 0 : n); }
    [[nodiscard]] std::int32_t wrap(std::int32_t r) const noexcept { return r > maxIndex ? r - length : r; }
};
} // namespace Olvex::J5M
