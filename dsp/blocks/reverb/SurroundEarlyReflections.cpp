#include "dsp/blocks/reverb/SurroundEarlyReflections.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/blocks/reverb/RoomTypes.h"

#include <algorithm>

namespace Olvex::J5M
{
SurroundEarlyReflections::SurroundEarlyReflections() { setSampleRate(44100.0f); }

void SurroundEarlyReflections::setSampleRate(float rate)
{
    sizeLines(rate, 24000.0f);
    resetSettings();
}

void SurroundEarlyReflections::loadTypeTaps() noexcept
{
    const int t = type.load(std::memory_order_relaxed);
    std::int32_t offsets[8] = {};
    float gains[8] = {};
    if (t < 1 || t > 15)
    {
        for (auto& line : lines)
            line.setTaps(offsets, gains, false);
        return;
    }
    const float factor = lengthFactor.load(std::memory_order_relaxed) * 0.99f + 0.01f;
    for (int c = 0; c < channels; ++c)
    {
        const ReflectionPattern& p = surroundRoomTypes[t - 1].line[c];
        for (int k = 0; k < 8; ++k)
        {
            offsets[k] = static_cast<std::int32_t>((p.time[k] * sampleRate) * factor);
            gains[k] = p.gain[k];
        }
        lines[c].setTaps(offsets, gains, true);
    }
}

void SurroundEarlyReflections::process(float* const* channelBuffers, float* const* reflections, int count) noexcept
{
    const bool fading = changeFade.fading;
    for (int i = 0; i < count; ++i)
    {
        const float g = fading ? changeFade.tick() : 1.0f;
        for (int c = 0; c < channels; ++c)
        {
            float& x = channelBuffers[c][i];
            if (active)
            {
                x = lines[c].process(x) * g;
                reflections[c][i] = lines[c].reflectionOut * g;
            }
            else
                x = lines[c].processPlain(x) * g;
        }
    }
    applyPendingAtSilence();
}
} // namespace Olvex::J5M
