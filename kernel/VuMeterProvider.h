#pragma once

#include "kernel/VuMeterProcessor.h"

#include <utility>

namespace Tolvane
{
/** A VU meter as displays use it: measuring runs only while at least one display listens,
    and a level can be read linear or as a position on a decibel scale.
    process() runs on the audio thread; everything else on the main thread. */
class VuMeterProvider : public VuMeterProcessor
{
public:
    /** No listeners, linear mode, range -96..0 dB. @param channelCount 0..31 */
    explicit VuMeterProvider(int channelCount);

    /** Updates the levels while a display listens; returns them. Audio thread, no allocation. */
    std::span<const std::atomic<float>> process(const float* const* buffers, int startFrame, int frameCount) noexcept;

    /** A display attaches: the first one switches measuring on. */
    void addListener() noexcept;

    /** A display detaches: the last one switches measuring off and clears the levels at once.
        Does nothing when no display is attached. */
    void removeListener() noexcept;

    [[nodiscard]] int getNumListeners() const noexcept { return listeners; }

    /** In decibel mode getLevel returns the position on the range, 0..1. */
    void setDbMode(bool on) noexcept { dbMode = on; }
    [[nodiscard]] bool isDbMode() const noexcept { return dbMode; }

    /** Decibel scale of the dB mode: floor maps to 0, ceiling to 1 (in dB; an empty range reads 0). */
    void setRange(float floorDb, float ceilingDb) noexcept;
    [[nodiscard]] std::pair<float, float> getRange() const noexcept { return {floorDb, ceilingDb}; }

    /** The channel's level: linear, or in dB mode its position on the range clamped to 0..1
        (a level of 0 gives 0). 0 for a channel outside the meter. */
    [[nodiscard]] float getLevel(int channel) const noexcept;

    /** As getLevel(channel); also writes the linear level to rawLevel, which is left alone for
        a channel outside the meter. */
    float getLevel(int channel, float& rawLevel) const noexcept;

private:
    int listeners = 0;
    bool dbMode = false;
    float floorDb = -96.0f;
    float ceilingDb = 0.0f;
    float inverseWidth = 1.0f / 96.0f;
};
} // namespace Tolvane
