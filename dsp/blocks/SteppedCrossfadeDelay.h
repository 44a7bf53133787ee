#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** A delay line whose tap jumps to the requested length every 20 ms with a linear crossfade
    from the previous tap, so a changing delay never clicks. Allocates in setup only. */
class SteppedCrossfadeDelay
{
public:
    /** Buffer of seconds x sampleRate samples (reallocated when that length changes), cleared. */
    void setup(float sampleRate, float seconds);
    void clear() noexcept;
    /** Writes x and returns the crossfaded taps; delay in samples, held to 0..length - 1. */
    float process(float x, float delayInSamples) noexcept;

    std::vector<float> buffer;
    std::int32_t capacity = 0;
    std::int32_t spare = 0; ///< extra floats cleared with the buffer
    std::int32_t length = 0;
    std::int32_t writeIndex = 0;
    float currentDelay = 0.0f, requestedDelay = 0.0f, previousDelay = 0.0f; ///< samples
    float crossfade = 1.0f;
    float step = 0.0f; ///< 1 / (20 ms in samples)

private:
    [[nodiscard]] float tap(float delay) const noexcept;
};
} // namespace Olvex::J5M
