#include "dsp/blocks/reverb/SurroundEarlyReflections.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/blocks/reverb/RoomTypes.h"

#include <algorithm>

namespace Olvex::J5M
{
SurroundEarlyReflections::SurroundEarlyReflections() { setSampleRate(44100.0f); }

void SurroundEarlyReflections::setSampleRate(float rate)
{
    sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
    const auto n = static_cast<std::int32_t>(sampleRate / 48000.0f * 24000.0f);
    for (auto& line : lines)
        line.setLength(n + 2);
    changeFade.init(sampleRate);
    lengthFactor.store(1.0f, std::memory_order_relaxed);
    type.store(0, std::memory_order_relaxed);
    active = true;
    for (auto& line : lines)
    {
        line.setBaseDelay(0);
        line.setMainOffset(0);
    }
    loadTypeTaps();
    for (auto& line : lines)
        line.updatePositions();
    changeFade.arm();
}

template <typename Change>
void SurroundEarlyReflections::change(Change&& write) noexcept
{
    if (changeFade.isArmed())
    {
        changeFade.beginChange();
        write();
        changeFade.endChange();
        return;
    }
    write();
    for (auto& line : lines)
        line.updatePositions();
}

std::int32_t SurroundEarlyReflections::delaySamples(float x) const noexcept
{
    return static_cast<std::int32_t>(sampleRate * maxDelaySeconds * limitTo(x, 0.0f, 1.0f));
}

void SurroundEarlyReflections::setPreDelay(float x) noexcept
{
    const std::int32_t n = delaySamples(x);
    change([&] {
        for (auto& line : lines)
            line.setBaseDelay(n);
    });
}

void SurroundEarlyReflections::setReverbDelay(float x) noexcept
{
    const std::int32_t n = delaySamples(x);
    change([&] {
        for (auto& line : lines)
            line.setMainOffset(n);
    });
}

void SurroundEarlyReflections::setLength(float v) noexcept
{
    change([&] {
        lengthFactor.store(limitTo(v, 0.0f, 1.0f), std::memory_order_relaxed);
        loadTypeTaps();
    });
}

void SurroundEarlyReflections::setType(int t) noexcept
{
    change([&] {
        type.store(t, std::memory_order_relaxed);
        loadTypeTaps();
    });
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

void SurroundEarlyReflections::clear() noexcept
{
    for (auto& line : lines)
        line.reset();
    changeFade.silence();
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
    changeFade.endOfBlock([this](std::int32_t seen) {
        ReflectionTapLine::Pending copy[channels];
        for (int c = 0; c < channels; ++c)
            copy[c] = lines[c].pending();
        if (!changeFade.isUnchangedSince(seen))
            return false;
        for (int c = 0; c < channels; ++c)
            lines[c].apply(copy[c]);
        active = lines[0].enabled;
        return true;
    });
}
} // namespace Olvex::J5M
