#include "kernel/VuMeterProvider.h"

#include "kernel/LevelDecibels.h"

#include <cmath>

namespace Tolvane
{
VuMeterProvider::VuMeterProvider(int channelCount) : VuMeterProcessor(channelCount) {}

std::span<const std::atomic<float>> VuMeterProvider::process(const float* const* buffers, int startFrame,
                                                              int frameCount) noexcept
{
    if (isActive())
        VuMeterProcessor::process(buffers, startFrame, frameCount);
    return getLevels();
}

void VuMeterProvider::addListener() noexcept
{
    if (listeners++ == 0)
        setActive(true);
}

void VuMeterProvider::removeListener() noexcept
{
    if (listeners <= 0)
        return;
    if (--listeners == 0)
        setActive(false);
}

void VuMeterProvider::setRange(float floor, float ceiling) noexcept
{
    floorDb = floor;
    ceilingDb = ceiling;
    // An empty range would divide by zero: it shows 0.
    inverseWidth = ceiling != floor ? 1.0f / (ceiling - floor) : 0.0f;
}

float VuMeterProvider::getLevel(int channel) const noexcept
{
    float raw = 0.0f;
    return getLevel(channel, raw);
}

float VuMeterProvider::getLevel(int channel, float& rawLevel) const noexcept
{
    if (channel < 0 || channel >= getNumChannels())
        return 0.0f;
    const float raw = getRawLevel(channel);
    rawLevel = raw;
    if (!dbMode)
        return raw;
    if (!(raw > 0.0f))
        return 0.0f;
    const float position = (decibelsByLog(raw) - floorDb) * inverseWidth;
    if (!(position > 0.0f))
        return 0.0f;
    return position < 1.0f ? position : 1.0f;
}
} // namespace Tolvane
