#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** Turns the host's sixteen-step groove (the 'grve' record: 16 float32 offsets in beats, one per
    sixteenth of a bar) into a timing offset for any beat position, interpolating inside a step. */
class GrooveOffset
{
public:
    /** The parent key of the groove record. */
    static constexpr std::int32_t grooveKey = 0x67727665; // 'grve'

    GrooveOffset() noexcept = default;
    virtual ~GrooveOffset() = default;

    /** Steps per bar = (int)(beats x 4 + 0.1), at least 1. */
    void setBeatsPerBar(double beats) noexcept;
    /** Copies 16 offsets (the 17th repeats the first); null changes nothing. */
    void setOffsets(const float* groove) noexcept;
    /** The offset in beats at a beat position. */
    [[nodiscard]] double getOffset(double beatPosition) const noexcept;
    [[nodiscard]] std::int32_t getStepCount() const noexcept { return stepCount; }

private:
    std::int32_t stepCount = 16;
    float offsets[17] = {};
};
} // namespace Olvex::J5M
