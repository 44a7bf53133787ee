#pragma once

#include "dsp/core/J5Random.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The one free-running LFO of a MiniClone engine: nineteen shapes over a phase that runs from
    -1 to 1, scaled around 0.5 by the level. The engine advances it once per rendered frame and
    sets its increment (rate in Hz or tempo-synced). Never reset by notes. */
class MiniCloneLfo
{
public:
    static constexpr std::int32_t shapeCount = 19;
    enum Shape : std::int32_t
    {
        rampUp = 0,
        rampDown = 1,
        triangle = 2,
        sine = 3,
        square = 4,
        random1 = 5,
        random2 = 6,
        steps1 = 7
    };

    /** Advances one frame and returns the output (0..1 at level 1). */
    float next() noexcept;
    /** Shape item 0..18; a change to RND1 or RND2 draws a fresh random value. */
    void setShape(std::int32_t item) noexcept;
    /** Phase increment per frame for rate in Hz: 2 x min(rate / fs, 0.5). */
    void setRate(float hz, float fs) noexcept;
    /** Value of shape s at phase a (-1 <= a < 1), before the level. */
    [[nodiscard]] float shapeValue(float a) const noexcept;

    float increment = 0.0f;
    float phase = 0.0f;
    float random = 0.0f;
    float previousRandom = 0.0f;
    std::int32_t shape = sine;
    float level = 1.0f;
    float output = 0.5f;
    RandomStream stream; ///< the random shapes' values; the engine seeds it

private:
    void drawRandom() noexcept;
};
} // namespace Olvex::J5M
