#pragma once

#include "dsp/blocks/reverb/EarlyReflectionsCore.h"

namespace Olvex::J5M
{
/** Input stage of the stereo reverbs: per channel a tap line that delays the input by the
    pre-delay plus the reverb delay (handed on to the tail) and sums eight taps shaped by one of
    fifteen room types into an early-reflection signal. Pre-delay, reverb delay, length and type
    change at the silent point of a change fade (0 .. 1 gain on all four outputs).
    setSampleRate allocates; the rest never does. */
struct StereoEarlyReflections : EarlyReflectionsCore<StereoEarlyReflections, 2>
{
    /** Room type names 0..15 as the owning effects list them. */
    static constexpr const char* typeNames =
        "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small Studio|Large Studio|Scoring Stage|Philharmonic|"
        "Concert Hall|Church|Opera House|Vintage 1|Vintage 2";

    StereoEarlyReflections();

    /** Rate in Hz (raised to 32000); lines of 1.667 s (longBuffer) or 0.5 s; resets every
        setting at once and arms the fade. */
    void setSampleRate(bool longBuffer, float rate);
    /** left and right in place (the delayed signal); reflection buffers receive the reflection
        sums. The reflection buffers may be left and right themselves (the reflections then
        replace the delayed signal). */
    void process(float* left, float* right, float* reflectionsLeft, float* reflectionsRight, int count) noexcept;

    /** The two lines by name. */
    ReflectionTapLine& left = lines[0];
    ReflectionTapLine& right = lines[1];

    /** Pending taps of the current type and length on every line (offsets and gains 0 and
        reflections off for type 0 or any type outside 1..15). */
    void loadTypeTaps() noexcept;
};
} // namespace Olvex::J5M
