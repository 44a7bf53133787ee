#pragma once

#include "dsp/blocks/BlockLimits.h"
#include "dsp/blocks/reverb/ChangeFade.h"
#include "dsp/blocks/reverb/ReflectionTapLine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
/** What the early-reflection stages share, for any channel count: one tap line per channel, the
    delay, length and type controls that change at the silent point of a change fade, and the
    hand-over of the pending taps there. `Stage` supplies loadTypeTaps() from its own room table. */
template <class Stage, int channelCount>
struct EarlyReflectionsCore
{
    static constexpr int channels = channelCount;
    /** Longest pre-delay and reverb delay, seconds. */
    static constexpr float maxDelaySeconds = 0.249f;

    /** x 0..1 of 0.249 s (the owner passes the square of its control). */
    void setPreDelay(float x) noexcept
    {
        const std::int32_t n = delaySamples(x);
        change([&] {
            for (auto& line : lines)
                line.setBaseDelay(n);
        });
    }
    /** x 0..1 of 0.249 s, added to the pre-delay for the main output. */
    void setReverbDelay(float x) noexcept
    {
        const std::int32_t n = delaySamples(x);
        change([&] {
            for (auto& line : lines)
                line.setMainOffset(n);
        });
    }
    /** Tap-time scale ("ER Length" 0..1; the algorithmic reverb's "ER Scale" reaches 5 on its
        long lines): times scaled by 0.99 v + 0.01. A tap past the line stops at its end. */
    void setLength(float v) noexcept
    {
        change([&] {
            lengthFactor.store(limitTo(v, 0.0f, 5.0f), std::memory_order_relaxed);
            stage().loadTypeTaps();
        });
    }
    /** Room type 1..15; 0 or anything else switches reflections off. */
    void setType(int t) noexcept
    {
        change([&] {
            type.store(t, std::memory_order_relaxed);
            stage().loadTypeTaps();
        });
    }
    /** Zeroes every line; the fade's gain, offset and scale go to 0. */
    void clear() noexcept
    {
        for (auto& line : lines)
            line.reset();
        changeFade.silence();
    }

    float sampleRate = 0.0f;
    std::atomic<float> lengthFactor{1.0f};
    std::atomic<int> type{0};
    ChangeFade changeFade{ChangeFade::reflectionFadeOut, ChangeFade::reflectionFadeIn};
    bool active = false;
    ReflectionTapLine lines[channelCount];

protected:
    /** Rate in Hz (raised to 32000); every line holds `samplesAt48k` scaled to the rate (allocates). */
    void sizeLines(float rate, float samplesAt48k)
    {
        sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
        const auto n = static_cast<std::int32_t>(sampleRate / 48000.0f * samplesAt48k);
        for (auto& line : lines)
            line.setLength(n + 2);
    }

    /** Every setting back to its default at once, then the fade is armed. */
    void resetSettings() noexcept
    {
        changeFade.init(sampleRate);
        lengthFactor.store(1.0f, std::memory_order_relaxed);
        type.store(0, std::memory_order_relaxed);
        active = true;
        for (auto& line : lines)
        {
            line.setBaseDelay(0);
            line.setMainOffset(0);
        }
        stage().loadTypeTaps();
        for (auto& line : lines)
            line.updatePositions();
        changeFade.arm();
    }

    /** End of an audio block: the pending taps and delays take over at the fade's silent point,
        unless another change arrived meanwhile. */
    void applyPendingAtSilence() noexcept
    {
        changeFade.endOfBlock([this](std::int32_t seen) {
            ReflectionTapLine::Pending copy[channelCount];
            for (int c = 0; c < channelCount; ++c)
                copy[c] = lines[c].pending();
            if (!changeFade.isUnchangedSince(seen))
                return false;
            for (int c = 0; c < channelCount; ++c)
                lines[c].apply(copy[c]);
            active = lines[0].enabled;
            return true;
        });
    }

private:
    Stage& stage() noexcept { return static_cast<Stage&>(*this); }

    /** Once the fade is armed a change is only written as pending, for applyPendingAtSilence;
        before that it takes effect at once. */
    template <typename Change>
    void change(Change&& write) noexcept
    {
        if (changeFade.isArmed())
        {
            changeFade.beginChange();
            write();
            changeFade.endChange();
            return;
        }
        write();
        for (auto& line : lines)
            line.updatePositions();
    }

    [[nodiscard]] std::int32_t delaySamples(float x) const noexcept
    {
        return static_cast<std::int32_t>(sampleRate * maxDelaySeconds * limitTo(x, 0.0f, 1.0f));
    }
};
} // namespace Olvex::J5M
