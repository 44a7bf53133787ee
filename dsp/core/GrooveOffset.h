#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** A groove: 16 step offsets in beats (a sixteenth-note grid) with a copy of the first after
    the last, so interpolation between the last step and the next bar needs no wrap. */
struct GrooveOffset
{
    float offsets[17] = {};
    std::int32_t stepCount = 16;

    /** Steps of one bar: (int)(beats x 4 + 0.1), limited to 1..16 (a non-finite or non-positive
        bar keeps 16). */
    void setBeatsPerBar(double beats) noexcept;
    /** Copies 16 offsets and repeats the first; null changes nothing. */
    void setOffsets(const float* record) noexcept;
    /** The offset in beats at a position in beats, interpolated between grid steps. */
    [[nodiscard]] float getOffset(double position) const noexcept;
};
} // namespace Olvex::J5M
