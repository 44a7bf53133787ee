#pragma once

#include <cmath>

namespace Olvex::J5M
{
/** The frequency ratio of an equal-tempered interval: 2^(semitones / 12). */
[[nodiscard]] inline float ratioOfSemitones(float semitones) noexcept
{
    return std::exp2(semitones / 12.0f);
}

/** The frequency in Hz of a note number (fractional for a bent or detuned note) at A440: 440 ×
    2^((note − 69) / 12). Engines that fold their offsets in after the 69 (a random drift added to
    note − 69) round apart and take ratioOfSemitones themselves. */
[[nodiscard]] inline float frequencyOfNote(float note) noexcept
{
    return 440.0f * ratioOfSemitones(note - 69.0f);
}
} // namespace Olvex::J5M
