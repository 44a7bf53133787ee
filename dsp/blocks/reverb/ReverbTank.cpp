#include "dsp/blocks/reverb/ReverbTank.h"

#include "dsp/blocks/reverb/TankControls.h"

#include <algorithm>

namespace Olvex::J5M
{
ReverbTank::ReverbTank() { setSampleRate(44100.0f); }

void ReverbTank::init()
{
    density = size = time = timeLow = timeHigh = 0.0f;
    midGain = lowGain = highGain = tapGain = lateGain = 0.0f;
    lowBand = {};
    highBand = {};
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    setSampleRate(44100.0f);
}

void ReverbTank::setSampleRate(float rate)
{
    sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
    const float r = sampleRate / 48000.0f;
    for (int k = 0; k < 4; ++k)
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

void ReverbTank::clear() noexcept
{
    for (auto& l : line)
        l.clear();
    // The previous outputs go too: they would otherwise sound once more after the clear.
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    changeFade.silence();
}

void ReverbTank::setDensity(float v) noexcept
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

void ReverbTank::applyDensity() noexcept
{
    for (auto& l : line)
        for (int j = 0; j < 6; ++j)
            l.setCoefficient(j, density * stageCoefficients[j]);
}

void ReverbTank::setSize(float v) noexcept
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

void ReverbTank::updateDelays() noexcept
{
    const float s = TankControls::sizeScale(size, sampleRate);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 6; ++j)
            line[k].setDelay(j, stageDelays[k][j] * s);
}

void ReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapGain = TankControls::ambienceGain(x);
    lateGain = TankControls::ambienceGain(1.0f - x);
}

void ReverbTank::setTime(float t) noexcept
{
    time = TankControls::unit(t);
    updateBandGains();
}

void ReverbTank::setTimeLow(float v) noexcept
{
    timeLow = TankControls::unit(v);
    updateBandGains();
}

void ReverbTank::setTimeHigh(float v) noexcept
{
    timeHigh = TankControls::unit(v);
    updateBandGains();
}

void ReverbTank::updateBandGains() noexcept
{
    midGain = 0.7f * time;
    lowGain = TankControls::bandGain(time, timeLow);
    highGain = TankControls::bandGain(time, timeHigh);
}

template <bool fade, bool crossed>
void ReverbTank::run(float* left, float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float b = fade ? changeFade.tick() : 1.0f;
        const float o0 = lineOut[0], o1 = lineOut[1], o2 = lineOut[2], o3 = lineOut[3];
        const float d[4] = {o0 - o1, o2 - o3, -o2 - o3, o0 + o1};
        float z[4], t[4];
        for (int k = 0; k < 4; ++k)
        {
            const float in = midGain * d[k] + lowGain * lowBand.processLowpass(k, d[k]) + highGain * highBand.processHighpass(k, d[k]) +
                             ((k & 1) == 0 ? left[i] : right[i]);
            z[k] = fade ? line[k].processWithGain(in, b) : line[k].process(in);
            t[k] = line[k].tap;
        }
        if (crossed)
        {
            left[i] = lateGain * (o0 + o3) + tapGain * (t[0] + t[3]);
            right[i] = lateGain * (o1 + o2) + tapGain * (t[1] + t[2]);
        }
        else
        {
            left[i] = lateGain * (o0 + o2) + tapGain * (t[0] + t[2]);
            right[i] = lateGain * (o1 + o3) + tapGain * (t[1] + t[3]);
        }
        std::copy(z, z + 4, lineOut);
    }
}

void ReverbTank::endBlock() noexcept
{
    lowBand.flushTinyStates();
    highBand.flushTinyStates();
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
}

void ReverbTank::process(float* left, float* right, int count) noexcept
{
    if (changeFade.fading)
        run<true, false>(left, right, count);
    else
        run<false, false>(left, right, count);
    endBlock();
}

void ReverbTank::processCrossed(float* left, float* right, int count) noexcept
{
    if (changeFade.fading)
        run<true, true>(left, right, count);
    else
        run<false, false>(left, right, count);
    endBlock();
}
} // namespace Olvex::J5M
