#include "dsp/blocks/reverb/StereoEarlyReflections.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/blocks/reverb/RoomTypes.h"

#include <algorithm>

namespace Olvex::J5M
{
StereoEarlyReflections::StereoEarlyReflections() { setSampleRate(false, 44100.0f); }

void StereoEarlyReflections::setSampleRate(bool longBuffer, float rate)
{
    sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
    const auto n = static_cast<std::int32_t>(sampleRate / 48000.0f * (longBuffer ? 80000.0f : 24000.0f));
    left.setLength(n + 2);
    right.setLength(n + 2);
    left.reflectionOut = right.reflectionOut = 0.0f;
    changeFade.init(sampleRate);
    lengthFactor.store(1.0f, std::memory_order_relaxed);
    type.store(0, std::memory_order_relaxed);
    active = true;
    for (ReflectionTapLine* line : {&left, &right})
    {
        line->setBaseDelay(0);
        line->setMainOffset(0);
    }
    loadTypeTaps();
    left.updatePositions();
    right.updatePositions();
    changeFade.arm();
}

template <typename Change>
void StereoEarlyReflections::change(Change&& write) noexcept
{
    if (changeFade.isArmed())
    {
        changeFade.beginChange();
        write();
        changeFade.endChange();
        return;
    }
    write();
    left.updatePositions();
    right.updatePositions();
}

std::int32_t StereoEarlyReflections::delaySamples(float x) const noexcept
{
    return static_cast<std::int32_t>(sampleRate * maxDelaySeconds * limitTo(x, 0.0f, 1.0f));
}

void StereoEarlyReflections::setPreDelay(float x) noexcept
{
    const std::int32_t n = delaySamples(x);
    change([&] {
        left.setBaseDelay(n);
        right.setBaseDelay(n);
    });
}

void StereoEarlyReflections::setReverbDelay(float x) noexcept
{
    const std::int32_t n = delaySamples(x);
    change([&] {
        left.setMainOffset(n);
        right.setMainOffset(n);
    });
}

void StereoEarlyReflections::setLength(float v) noexcept
{
    change([&] {
        lengthFactor.store(limitTo(v, 0.0f, 1.0f), std::memory_order_relaxed);
        loadTypeTaps();
    });
}

void StereoEarlyReflections::setType(int t) noexcept
{
    change([&] {
        type.store(t, std::memory_order_relaxed);
        loadTypeTaps();
    });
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
    ReflectionTapLine* lines[2] = {&left, &right};
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 8; ++k)
        {
            offsets[k] = static_cast<std::int32_t>(room.time[c][k] * s);
            gains[k] = room.gain[c][k];
        }
        lines[c]->setTaps(offsets, gains, true);
    }
}

void StereoEarlyReflections::clear() noexcept
{
    left.reset();
    right.reset();
    changeFade.silence();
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
    changeFade.endOfBlock([this](std::int32_t seen) {
        const ReflectionTapLine::Pending l = left.pending();
        const ReflectionTapLine::Pending r = right.pending();
        if (!changeFade.isUnchangedSince(seen))
            return false;
        left.apply(l);
        right.apply(r);
        active = left.enabled;
        return true;
    });
}
} // namespace Olvex::J5M
