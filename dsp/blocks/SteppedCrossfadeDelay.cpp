#include "dsp/blocks/SteppedCrossfadeDelay.h"

#include <algorithm>

namespace Olvex::J5M
{
void SteppedCrossfadeDelay::setup(float sampleRate, float seconds)
{
    const float samples = seconds * sampleRate;
    length = samples > 0.0f && samples < 1.0e9f ? static_cast<std::int32_t>(samples) : 0;
    if (length > 0 && length != capacity + spare)
    {
        buffer.assign(static_cast<std::size_t>(length), 0.0f);
        capacity = length;
        spare = 0;
    }
    // A failed size keeps the old buffer; the line then runs over what it has.
    length = std::min(length > 0 ? length : capacity, capacity);
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    crossfade = 0.0f;
    step = sampleRate > 0.0f ? 1.0f / (0.02f * sampleRate) : 1.0f;
    currentDelay = requestedDelay;
}

void SteppedCrossfadeDelay::clear() noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    crossfade = 0.0f;
    currentDelay = requestedDelay;
}

float SteppedCrossfadeDelay::tap(float delay) const noexcept
{
    auto i = static_cast<std::int32_t>(static_cast<float>(writeIndex) - delay);
    if (i < 0)
        i += capacity;
    return buffer[static_cast<std::size_t>(i)];
}

float SteppedCrossfadeDelay::process(float x, float delayInSamples) noexcept
{
    if (length <= 0)
        return 0.0f;
    // Out-of-range delays would read outside the buffer.
    const float top = static_cast<float>(length - 1);
    requestedDelay = delayInSamples >= 0.0f ? (delayInSamples <= top ? delayInSamples : top) : 0.0f;
    crossfade += step;
    if (crossfade > 1.0f)
    {
        crossfade = 0.0f;
        previousDelay = currentDelay;
        currentDelay = requestedDelay;
    }
    buffer[static_cast<std::size_t>(writeIndex)] = x;
    const float previous = tap(previousDelay);
    const float current = tap(currentDelay);
    if (++writeIndex >= length)
        writeIndex = 0;
    return (1.0f - crossfade) * previous + crossfade * current;
}
} // namespace Olvex::J5M
