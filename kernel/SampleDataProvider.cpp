#include "kernel/SampleDataProvider.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
/** The magnitude a sample counts with in a peak mode: 0 for the other polarity or an unknown mode. */
float peakMagnitude(std::int32_t mode, float v) noexcept
{
    switch (mode)
    {
        case 0: return std::max(v, 0.0f);
        case 1: return v < 0.0f ? -v : 0.0f;
        case 2: return std::fabs(v);
        default: return 0.0f;
    }
}

constexpr double positionLimit = 2147483647.0; // displays address samples with 32-bit positions
} // namespace

// SampleProvider ----

float SampleProvider::getPeak(std::uint64_t start, float count)
{
    if (count < 1.0f) // also false for NaN, which takes the bounded branch below
    {
        const float s0 = getSample(start);
        const float s1 = getInterpolatedSample(static_cast<float>(start) + count);
        if (peakMode < 0 || peakMode > 2)
            return s1;
        return peakMagnitude(peakMode, s1) < peakMagnitude(peakMode, s0) ? s0 : s1;
    }
    // Samples past the end read as 0 and can never beat the best magnitude (which starts at 0),
    // so the search stops at the end: a huge or non-finite count stays as cheap as the data.
    const std::uint64_t numSamples = getNumSamples();
    if (start >= numSamples)
        return 0.0f;
    const std::int64_t wanted = std::isfinite(count) ? static_cast<std::int64_t>(std::min<double>(count, static_cast<double>(maxPeakCount))) : maxPeakCount;
    const std::uint64_t k = std::min<std::uint64_t>(static_cast<std::uint64_t>(wanted), numSamples - start);
    float result = 0.0f;
    float best = 0.0f;
    for (std::uint64_t i = 0; i < k; ++i)
    {
        const float v = getSample(start + i);
        const float m = peakMagnitude(peakMode, v);
        if (m > best)
        {
            best = m;
            result = v;
        }
    }
    return result;
}

// SampleChannelProvider ----

void SampleChannelProvider::setSource(SampleProvider* newSource, std::int32_t numChannels, std::int32_t newChannel)
{
    source = newSource;
    channelCount = std::max(numChannels, 0);
    channel = newChannel >= 0 && newChannel < channelCount ? newChannel : 0;
}

std::uint64_t SampleChannelProvider::getNumSamples()
{
    if (source == nullptr)
        return static_cast<std::uint64_t>(countOffset);
    if (channelCount == 0)
        return 1 + static_cast<std::uint64_t>(countOffset);
    return source->getNumSamples() / static_cast<std::uint64_t>(channelCount) + static_cast<std::uint64_t>(countOffset);
}

float SampleChannelProvider::getSample(std::uint64_t index)
{
    if (source == nullptr)
        return 0.0f;
    if (channelCount == 0)
        return index == 0 && source->getNumSamples() > static_cast<std::uint64_t>(channel) ? source->getSample(static_cast<std::uint64_t>(channel)) : 0.0f;
    const auto k = static_cast<std::uint64_t>(channelCount);
    if (index >= source->getNumSamples() / k)
        return 0.0f;
    return source->getSample(index * k + static_cast<std::uint64_t>(channel));
}

void SampleChannelProvider::beginRead()
{
    if (source != nullptr)
        source->beginRead();
}

void SampleChannelProvider::endRead()
{
    if (source != nullptr)
        source->endRead();
}

void SampleChannelProvider::setChannel(std::int32_t newChannel)
{
    if (newChannel >= 0 && newChannel < channelCount)
        channel = newChannel;
}

void SampleChannelProvider::setPeakMode(std::int32_t mode)
{
    SampleProvider::setPeakMode(mode);
    if (source != nullptr)
        source->setPeakMode(mode);
}

// SampleDisplayAdapter ----

void SampleDisplayAdapter::setSamplesPerPixel(float samples) noexcept
{
    if (!std::isfinite(samples) || samples <= 0.0f)
        samples = 1.0f;
    samplesPerPixel = std::min(samples, 2147483520.0f); // the largest float below 2^31
}

float SampleDisplayAdapter::getSample(std::uint64_t index)
{
    if (source == nullptr)
        return 0.0f;
    const double position = std::trunc(static_cast<double>(static_cast<float>(index + scrollOffset)) * static_cast<double>(samplesPerPixel));
    if (!(position >= 0.0 && position <= positionLimit))
        return 0.0f;
    return source->getPeak(static_cast<std::uint64_t>(position), samplesPerPixel);
}

void SampleDisplayAdapter::beginRead()
{
    if (source != nullptr)
        source->beginRead();
}

void SampleDisplayAdapter::endRead()
{
    if (source != nullptr)
        source->endRead();
}

void SampleDisplayAdapter::setChannel(std::int32_t newChannel)
{
    if (source != nullptr)
        source->setChannel(newChannel);
}

void SampleDisplayAdapter::setPeakMode(std::int32_t mode)
{
    SampleProvider::setPeakMode(mode);
    if (source != nullptr)
        source->setPeakMode(mode);
}
} // namespace Tolvane
