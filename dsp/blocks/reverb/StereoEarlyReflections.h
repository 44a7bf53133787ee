#pragma once

#include "dsp/blocks/reverb/ChangeFade.h"
#include "dsp/blocks/reverb/ReflectionTapLine.h"

#include <atomic>

namespace Olvex::J5M
{
/** Input stage of the stereo reverbs: per channel a tap line that delays the input by the
    pre-delay plus the reverb delay (handed on to the tail) and sums eight taps shaped by one of
    fifteen room types into an early-reflection signal. Pre-delay, reverb delay, length and type
    change at the silent point of a change fade (0 .. 1 gain on all four outputs).
    setSampleRate allocates; the rest never does. */
struct StereoEarlyReflections
{
    /** Room type names 0..15 as the owning effects list them. */
    static constexpr const char* typeNames =
        "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small Studio|Large Studio|Scoring Stage|Philharmonic|"
        "Concert Hall|Church|Opera House|Vintage 1|Vintage 2";
    /** Longest pre-delay and reverb delay, seconds. */
    static constexpr float maxDelaySeconds = 0.249f;

    StereoEarlyReflections();

    /** Rate in Hz (raised to 32000); lines of 1.667 s (longBuffer) or 0.5 s; resets every
        setting at once and arms the fade. */
    void setSampleRate(bool longBuffer, float rate);
    /** x 0..1 of 0.249 s (the owner passes the square of its control). */
    void setPreDelay(float x) noexcept;
    /** x 0..1 of 0.249 s, added to the pre-delay for the main output. */
    void setReverbDelay(float x) noexcept;
    /** Tap-time scale 0..1 ("ER Length"): times scaled by 0.01 .. 1. */
    void setLength(float v) noexcept;
    /** Room type 1..15; 0 or anything else switches reflections off. */
    void setType(int t) noexcept;
    /** Zeroes both lines; the fade's gain, offset and scale go to 0. */
    void clear() noexcept;
    /** left and right in place (the delayed signal); reflection buffers receive the reflection
        sums. The reflection buffers may be left and right themselves (the reflections then
        replace the delayed signal). */
    void process(float* left, float* right, float* reflectionsLeft, float* reflectionsRight, int count) noexcept;

    float sampleRate = 0.0f;
    std::atomic<float> lengthFactor{1.0f};
    std::atomic<int> type{0};
    ChangeFade changeFade{ChangeFade::reflectionFadeOut, ChangeFade::reflectionFadeIn};
    bool active = false;
    ReflectionTapLine left;
    ReflectionTapLine right;

    /** Pending taps of the current type and length on every line (offsets and gains 0 and
        reflections off for type 0 or any type outside 1..15). */
    void loadTypeTaps() noexcept;

private:
    template <typename Change>
    void change(Change&& write) noexcept;
    [[nodiscard]] std::int32_t delaySamples(float x) const noexcept;
};
} // namespace Olvex::J5M
