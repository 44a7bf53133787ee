#pragma once

#include "dsp/blocks/reverb/EarlyReflectionsCore.h"

namespace Olvex::J5M
{
/** Input stage of the surround reverb: the five-channel sibling of StereoEarlyReflections, one
    tap line per surround channel with its own table of fifteen room types (five lines each).
    Changes apply at the silent point of a change fade. setSampleRate allocates; the rest never does. */
struct SurroundEarlyReflections : EarlyReflectionsCore<SurroundEarlyReflections, 5>
{
    static constexpr const char* typeNames =
        "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small Studio|Large Studio|Scoring Stage|Philharmonic|"
        "Concert Hall|Large Church|Opera|Stage|Small Church";

    SurroundEarlyReflections();

    /** Rate in Hz (raised to 32000); lines of half a second; resets every setting and arms the fade. */
    void setSampleRate(float rate);
    /** Each channel in place; each reflection buffer receives its line's reflection sums. */
    void process(float* const* channelBuffers, float* const* reflections, int count) noexcept;

    /** Pending taps of the current type and length on every line (offsets and gains 0 and
        reflections off for type 0 or any type outside 1..15). */
    void loadTypeTaps() noexcept;
};
} // namespace Olvex::J5M
