#pragma once

#include "dsp/blocks/reverb/ChangeFade.h"
#include "dsp/blocks/reverb/ReflectionTapLine.h"

#include <atomic>

namespace Olvex::J5M
{
/** Input stage of the surround reverb: the five-channel sibling of StereoEarlyReflections, one
    tap line per surround channel with its own table of fifteen room types (five lines each).
    Changes apply at the silent point of a change fade. setSampleRate allocates; the rest never does. */
struct SurroundEarlyReflections
{
    static constexpr int channels = 5;
    static constexpr const char* typeNames =
        "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small Studio|Large Studio|Scoring Stage|Philharmonic|"
        "Concert Hall|Large Church|Opera|Stage|Small Church";
    static constexpr float maxDelaySeconds = 0.249f;

    SurroundEarlyReflections();

    /** Rate in Hz (raised to 32000); lines of half a second; resets every setting and arms the fade. */
    void setSampleRate(float rate);
    void setPreDelay(float x) noexcept;
    void setReverbDelay(float x) noexcept;
    void setLength(float v) noexcept;
    void setType(int t) noexcept;
    /** Zeroes every line; the fade's gain, offset and scale go to 0. */
    void clear() noexcept;
    /** Each channel in place; each reflection buffer receives its line's reflection sums. */
    void process(float* const* channelBuffers, float* const* reflections, int count) noexcept;

    float sampleRate = 0.0f;
    std::atomic<float> lengthFactor{1.0f};
    std::atomic<int> type{0};
    ChangeFade changeFade{ChangeFade::reflectionFadeOut, ChangeFade::reflectionFadeIn};
    bool active = false;
    ReflectionTapLine lines[channels];

    /** Pending taps of the current type and length on every line (offsets and gains 0 and
        reflections off for type 0 or any type outside 1..15). */
    void loadTypeTaps() noexcept;

private:
    template <typename Change>
    void change(Change&& write) noexcept;
    [[nodiscard]] std::int32_t delaySamples(float x) const noexcept;
};
} // namespace Olvex::J5M
