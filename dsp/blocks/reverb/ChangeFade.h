#pragma once

#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
/** The deferred-change fade of the reverb networks. A setter records its new values and counts a
    request; at the end of a block the network starts fading its output down (about 20 ms), applies
    every pending value at the silent point and fades back up.

    Setters may run on a control thread while the audio thread processes. They bracket their
    writes of pending values with beginChange / endChange: busy and requested are atomics (release
    by the setter, acquire by the audio thread) and the owner keeps its pending values in relaxed
    atomics. At the silent point the audio side copies the pending values, then asks
    isUnchangedSince: a copy made while a setter was writing is dropped and taken again at the next
    block end, so a half-written set is never applied. Only one thread calls the setters at a time.

    Everything else (gain, envelope, fading) belongs to the audio thread. */
struct ChangeFade
{
    /** Gain = envelope x scale + offset. */
    struct Pair
    {
        float offset;
        float scale;
    };
    /** Tanks fade between 1 and 0.00001, so their lines keep circulating under the fade. */
    static constexpr Pair tankFadeOut{0.00001f, 0.99999f};
    static constexpr Pair tankFadeIn{1.0f, -0.99999f};
    /** Early reflections fade their outputs between 1 and 0. */
    static constexpr Pair reflectionFadeOut{0.0f, 1.0f};
    static constexpr Pair reflectionFadeIn{1.0f, -1.0f};

    ChangeFade() noexcept = default;
    ChangeFade(Pair out, Pair in) noexcept : fadeOut(out), fadeIn(in) {}

    /** Idle, nothing outstanding, setters apply at once (deferring false) until the owner arms it. */
    void init(float sampleRate) noexcept;
    /** Setters defer from now on; the owner's setSampleRate calls this as its last step. */
    void arm() noexcept { deferring.store(true, std::memory_order_release); }
    [[nodiscard]] bool isArmed() const noexcept { return deferring.load(std::memory_order_acquire); }

    /** A setter is about to rewrite pending values. */
    void beginChange() noexcept
    {
        busy.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    /** The rewrite is complete: one more request, and the values may be applied. */
    void endChange() noexcept
    {
        requested.fetch_add(1, std::memory_order_release);
        busy.store(false, std::memory_order_release);
    }
    /** Counts one request (the pending values were stored without beginChange). */
    void request() noexcept { requested.fetch_add(1, std::memory_order_release); }

    /** One envelope step, once per sample while fading, before the sample is processed. */
    float tick() noexcept
    {
        envelope += (target - envelope) * rate;
        if (envelope < 0.0f)
            envelope = 0.0f;
        gain = envelope * scale + offset;
        return gain;
    }

    /** True when no setter wrote pending values since requested read `seen` (call after copying them). */
    [[nodiscard]] bool isUnchangedSince(std::int32_t seen) const noexcept
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        return !busy.load(std::memory_order_acquire) && requested.load(std::memory_order_acquire) == seen;
    }

    /** Once after every processed block. apply(seen) copies the pending values, checks
        isUnchangedSince(seen) and, only when that holds, applies the copy and returns true. */
    template <typename Apply>
    void endOfBlock(Apply&& apply) noexcept
    {
        if (!fading)
        {
            if (requested.load(std::memory_order_acquire) != applied.load(std::memory_order_relaxed) &&
                !busy.load(std::memory_order_acquire))
            {
                fading = true;
                fadingOut = true;
                envelope = 1.0f;
                offset = fadeOut.offset;
                scale = fadeOut.scale;
            }
            return;
        }
        if (envelope != 0.0f)
            return;
        if (!fadingOut)
        {
            fading = false;
            return;
        }
        const std::int32_t seen = requested.load(std::memory_order_acquire);
        if (busy.load(std::memory_order_acquire) || !apply(seen))
            return; // a setter is writing: stay at the floor gain and try at the next block end
        applied.store(seen, std::memory_order_relaxed);
        envelope = 1.0f;
        offset = fadeIn.offset;
        scale = fadeIn.scale;
        fadingOut = false;
    }

    /** No fade runs and no request is outstanding. */
    [[nodiscard]] bool isIdle() const noexcept
    {
        return !fading && requested.load(std::memory_order_acquire) == applied.load(std::memory_order_relaxed);
    }
    /** Gain, offset and scale to 0 (a cleared network stays silent until the running fade half ends). */
    void silence() noexcept { gain = offset = scale = 0.0f; }

    float gain = 0.0f;
    float offset = 0.0f;
    float scale = 0.0f;
    bool fading = false;
    std::atomic<std::int32_t> requested{0};
    std::atomic<std::int32_t> applied{0};
    float envelope = 0.0f; ///< from 1 toward target, held at 0
    float rate = 0.0f;     ///< 89.37601 / sample rate: 0 is reached after 20 ms
    float target = -0.2f;
    std::atomic<bool> busy{false};
    std::atomic<bool> deferring{false};
    bool fadingOut = false; ///< the silent point of the running fade is still ahead
    Pair fadeOut = tankFadeOut;
    Pair fadeIn = tankFadeIn;
};
} // namespace Olvex::J5M
