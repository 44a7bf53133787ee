#include "dsp/blocks/reverb/SurroundReverbTank.h"

#include "dsp/blocks/reverb/TankControls.h"

#include <algorithm>

namespace Olvex::J5M
{
SurroundReverbTank::SurroundReverbTank() { setSampleRate(44100.0f); }

void SurroundReverbTank::setSampleRate(float rate)
{
    sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
    const float r = sampleRate / 48000.0f;
    for (int k = 0; k < 5; ++k)
        line[k].setLength(static_cast<std::int32_t>(stageDelays[k][5] * r) + 2);
    changeFade.init(sampleRate);
    time = timeLow = timeHigh = 0.5f;
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    density = 1.0f;
    densityPending.store(1.0f, std::memory_order_relaxed);
    applyDensity();
    size = 1.0f;
    sizePending.store(1.0f, std::memory_order_relaxed);
    updateDelays();
    lateGain = tapGain = 0.70625f;
    midGain = 0.35f;
    lowGain = highGain = 0.0f;
    lowBand.setLowpass(0.01f);
    highBand.setHighpass(0.9f);
    changeFade.arm();
}

void SurroundReverbTank::applyDensity() noexcept
{
    for (auto& l : line)
        for (int j = 0; j < 6; ++j)
            l.setCoefficient(j, density * stageCoefficients[j]);
}

void SurroundReverbTank::updateDelays() noexcept
{
    const float s = TankControls::sizeScale(size, sampleRate);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 6; ++j)
            line[k].setDelay(j, stageDelays[k][j] * s);
}

void SurroundReverbTank::setDensity(float v) noexcept
{
    v = TankControls::unit(v);
    if (changeFade.isArmed())
    {
        changeFade.beginChange();
        densityPending.store(v, std::memory_order_relaxed);
        changeFade.endChange();
        return;
    }
    density = v;
    densityPending.store(v, std::memory_order_relaxed);
    applyDensity();
}

void SurroundReverbTank::setSize(float v) noexcept
{
    v = TankControls::unit(v);
    if (changeFade.isArmed())
    {
        changeFade.beginChange();
        sizePending.store(v, std::memory_order_relaxed);
        changeFade.endChange();
        return;
    }
    size = v;
    sizePending.store(v, std::memory_order_relaxed);
    updateDelays();
}

void SurroundReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapGain = TankControls::ambienceGain(x);
    lateGain = TankControls::ambienceGain(1.0f - x);
}

void SurroundReverbTank::setTime(float t) noexcept
{
    time = TankControls::unit(t);
    updateBandGains();
}

void SurroundReverbTank::setTimeLow(float v) noexcept
{
    timeLow = TankControls::unit(v);
    updateBandGains();
}

void SurroundReverbTank::setTimeHigh(float v) noexcept
{
    timeHigh = TankControls::unit(v);
    updateBandGains();
}

void SurroundReverbTank::updateBandGains() noexcept
{
    midGain = 0.7f * time;
    lowGain = TankControls::bandGain(time, timeLow);
    highGain = TankControls::bandGain(time, timeHigh);
}

void SurroundReverbTank::clear() noexcept
{
    for (auto& l : line)
        l.clear();
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    changeFade.silence();
}

template <bool fade>
void SurroundReverbTank::run(float* const* channels, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float b = fade ? changeFade.tick() : 1.0f;
        const float* y = lineOut;
        const float m[5] = {y[0] - y[1], y[2] - y[3], -y[2] - y[3], y[0] + y[1], -y[0] - y[1]};
        float z[5];
        for (int k = 0; k < 5; ++k)
        {
            const float lo = lowBand.processLowpass(k, m[k]);
            const float hi = highBand.processHighpass(k, m[k]);
            const float in = hi * highGain + (lo * lowGain + m[k] * midGain) + channels[k][i];
            z[k] = fade ? line[k].processWithGain(in, b) : line[k].process(in);
            channels[k][i] = y[k] * lateGain + line[k].tap * tapGain;
        }
        std::copy(z, z + 5, lineOut);
    }
}

void SurroundReverbTank::process(float* channel0, float* channel1, float* channel2, float* channel3, float* channel4, int count) noexcept
{
    float* const channels[5] = {channel0, channel1, channel2, channel3, channel4};
    if (changeFade.fading)
        run<true>(channels, count);
    else
        run<false>(channels, count);
    changeFade.endOfBlock([this](std::int32_t seen) {
        const float newDensity = densityPending.load(std::memory_order_relaxed);
        const float newSize = sizePending.load(std::memory_order_relaxed);
        if (!changeFade.isUnchangedSince(seen))
            return false;
        density = newDensity;
        applyDensity();
        size = newSize;
        updateDelays();
        return true;
    });
    lowBand.flushTinyStates();
    highBand.flushTinyStates();
}
} // namespace Olvex::J5M
