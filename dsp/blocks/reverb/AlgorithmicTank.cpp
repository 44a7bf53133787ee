#include "dsp/blocks/reverb/AlgorithmicTank.h"

#include "dsp/blocks/BlockLimits.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void AlgorithmicTank::setSampleRate(float fs)
{
    sampleRate = limitTo(fs, 1.0f, 1.0e6f);
    lastIndex = static_cast<std::int32_t>(sampleRate + sampleRate);
    const auto size = static_cast<std::size_t>(lastIndex) + 1;
    if (store.size() != size)
        std::vector<float>(size).swap(store);
    else
        std::fill(store.begin(), store.end(), 0.0f);
    view = store.data();
    write = 0;
    std::fill(std::begin(position), std::end(position), 0);
    highpass.setFirstOrderHighpass(true, highpassFrequency, sampleRate);
    lowpass.setFirstOrderLowpass(true, lowpassFrequency, sampleRate);
    lowpass.blendTowardFlat(lowpassOpening);
}

void AlgorithmicTank::setTapPositions(float seconds, float ratio) noexcept
{
    ratio = limitTo(ratio, 1.0e-6f, 1.0f);
    const float r = std::pow(ratio, 0.07692308f);
    // The chain must fit the buffer: longer chains are shortened to it.
    const float d = limitTo(seconds * sampleRate, 0.0f, static_cast<float>(lastIndex));
    const auto wrapOnce = [this](std::int32_t p) { return p >= lastIndex + 1 ? p - (lastIndex + 1) : p; };
    float span = d;
    for (int k = sections; k >= 1; --k)
    {
        position[k] = wrapOnce(static_cast<std::int32_t>(span) + write);
        span *= r;
    }
}

void AlgorithmicTank::setAllpassCoefficients(float first, float last) noexcept
{
    const float step = (last - first) / 10.0f;
    float c = first;
    for (float& k : coefficient)
    {
        k = c;
        c += step;
    }
}

void AlgorithmicTank::setLowpassFrequency(float f) noexcept
{
    if (!(f >= 0.0f))
        f = 0.0f;
    if (f < 20000.0f)
    {
        lowpassFrequency = f;
        lowpass.setFirstOrderLowpass(false, f, sampleRate);
        return;
    }
    lowpassFrequency = 20000.0f;
    lowpass.setFirstOrderLowpass(false, 20000.0f, sampleRate);
    lowpassOpening = limitTo((f - 20000.0f) / 10000.0f, 0.0f, 1.0f);
    lowpass.blendTowardFlat(lowpassOpening);
}

void AlgorithmicTank::setHighpassFrequency(float f) noexcept
{
    highpassFrequency = f;
    highpass.setFirstOrderHighpass(false, f, sampleRate);
}

void AlgorithmicTank::setOutputTap(float p) noexcept
{
    p = limitTo(p, 0.0f, 9.999999f);
    tapIndex = static_cast<std::int32_t>(p);
    tapNext = tapIndex + 1;
    tapFraction = p - static_cast<float>(tapIndex);
}
} // namespace Olvex::J5M
