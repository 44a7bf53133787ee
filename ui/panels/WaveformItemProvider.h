#pragma once

#include "kernel/SampleDataProvider.h"

#include <cstdint>
#include <vector>

namespace Znt
{
/** The "Waveform" item's own provider (the item's `P`): a curve a script writes sample by
    sample, kept as a positive and a negative array so a display can show both envelopes, and
    rotated by shiftSamples for a scrolling trace. Starts as the parabola i^2 / n^2. Reads and
    writes out of range give 0 or change nothing. Editor thread. */
class WaveformItemProvider : public Tolvane::SampleProvider
{
public:
    /** length: the display width in pixels (negative counts as 0). */
    explicit WaveformItemProvider(int length);

    [[nodiscard]] std::uint64_t getNumSamples() override { return positive.size(); }
    /** The rotated sample at index: the negative array in peak mode 1, the positive one
        otherwise; 0 at or beyond the length. */
    [[nodiscard]] float getSample(std::uint64_t index) override;
    /** index is a storage position (rotation not applied); the channel is ignored. Exactly 0
        clears both arrays, a positive value goes to the positive array, a negative one (or a
        NaN) to the negative array. */
    void setSample(std::int32_t channel, std::uint64_t index, float value) override;
    /** Returns the rotation before the shift, which then advances by one (wrapping at n). */
    int shiftSamples() override;

private:
    std::vector<float> positive;
    std::vector<float> negative;
    std::int32_t rotation = 0;
};
} // namespace Znt
