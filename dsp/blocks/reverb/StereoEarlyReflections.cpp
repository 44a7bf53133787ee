#include "dsp/blocks/reverb/StereoEarlyReflections.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/blocks/reverb/RoomTypes.h"

#include <algorithm>

namespace Olvex::J5M
{
StereoEarlyReflections::StereoEarlyReflections() { setSampleRate(false, 44100.0f); }

void StereoEarlyReflections::setSampleRate(bool longBuffer, float rate)
{
    sizeLines(rate, longBuffer ? 80000.0f : 24000.0f);
    left.reflectionOut = right.reflectionOut = 0.0f;
    resetSettings();
}

void StereoEarlyReflections::loadTypeTaps() noexcept
{
    const int t = type.load(std::memory_order_relaxed);
    std::int32_t offsets[8] = {};
    float gains[8] = {};
    if (t < 1 || t > 15)
    {
        left.setTaps(offsets, gains, false);
        right.setTaps(offsets, gains, false);
        return;
    }
    const StereoRoomType& room = stereoRoomTypes[t - 1];
    const float s = sampleRate * (lengthFactor.load(std::memory_order_relaxed) * 0.99f + 0.01f);
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 8; ++k)
        {
            offsets[k] = static_cast<std::int32_t>(room.time[c][k] * s);
            gains[k] = room.gain[c][k];
        }
        lines[c].setTaps(offsets, gains, true);
    }
}

void StereoEarlyReflections::process(float* inOutLeft, float* inOutRight, float* reflectionsLeft, float* reflectionsRight,
                                     int count) noexcept
{
    const bool fading = changeFade.fading;
    for (int i = 0; i < count; ++i)
    {
        const float g = fading ? changeFade.tick() : 1.0f;
        const float inL = inOutLeft[i];
        const float inR = inOutRight[i];
        if (active)
        {
            const float mainL = left.process(inL);
            const float mainR = right.process(inR);
            inOutLeft[i] = mainL * g;
            inOutRight[i] = mainR * g;
            reflectionsLeft[i] = left.reflectionOut * g;
            reflectionsRight[i] = right.reflectionOut * g;
        }
        else
        {
            inOutLeft[i] = left.processPlain(inL) * g;
            inOutRight[i] = right.processPlain(inR) * g;
        }
    }
    applyPendingAtSilence();
}
} // namespace Olvex::J5M
