#pragma once

#include "dsp/synths/patch/ModulatorParams.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The per-voice state of a drawable modulator: walks the shape segment by segment, applies the
    delay and fade-in, loops between the loop points while the note is held and, on release,
    settles on the point after the loop. Output = (value + slope x remaining) x level. Audio
    thread, no allocation. */
class StepModulator
{
public:
    /** Begins a voice; params must outlive it (not owned). */
    void start(ModulatorParams* params, bool firstNote) noexcept;
    /** Moves on when the current segment is used up (zero-width segments are skipped). */
    void nextSegment() noexcept;
    /** Leaves the loop and holds the value of the point after the loop end, when there is one. */
    void release() noexcept;
    /** Applies parameter changes since the snapshot; once per block. */
    void update() noexcept;
    /** Holds the current point's value for 100 ticks of phase and steps the point back by one. */
    void holdCurrent() noexcept;
    /** One control tick; answers the output. */
    float advance() noexcept;

    [[nodiscard]] float output() const noexcept { return (value + slope * remaining) * level; }

    // State ----
    float value = 0.0f;
    float slope = 0.0f;
    float remaining = 0.0f;
    float rate = 0.0f;
    float level = 0.0f;
    float levelIncrement = 0.0f;
    std::int32_t point = 0;
    double randomRateFactor = 1.0;
    float depthFactor = 1.0f;
    ModulatorParams* params = nullptr;
    std::int32_t snapshot = 0;

private:
    void setSegment(int k) noexcept;
    void hold(int k) noexcept;
};
} // namespace Olvex::J5M
