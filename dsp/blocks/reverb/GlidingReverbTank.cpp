#include "dsp/blocks/reverb/GlidingReverbTank.h"

#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/TankControls.h"

#include <algorithm>

namespace Olvex::J5M
{
GlidingReverbTank::GlidingReverbTank() { setSampleRate(44100.0f); }

void GlidingReverbTank::init()
{
    lowBand = {};
    highBand = {};
    setSampleRate(44100.0f);
}

void GlidingReverbTank::setSampleRate(float rate)
{
    sampleRate = std::max(32000.0f, limitTo(rate, 0.0f, 1.0e6f));
    const float r = sampleRate / 48000.0f;
    for (int k = 0; k < 4; ++k)
        line[k].setLength(static_cast<std::int32_t>(ReverbTank::stageDelays[k][5] * r) + 2);
    time = timeLow = timeHigh = 0.5f;
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    density = 1.0f;
    applyDensity();
    size = 1.0f;
    updateDelays(false);
    lateGain = tapGain = 0.70625f;
    midGain = 0.35f;
    lowGain = highGain = 0.0f;
    lowBand.setLowpass(0.01f);
    highBand.setHighpass(0.9f);
    flushGrid.reset();
    updateDelays(true);
}

void GlidingReverbTank::clear() noexcept
{
    for (auto& l : line)
        l.clear();
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    updateDelays(true);
}

void GlidingReverbTank::setDensity(float v) noexcept
{
    density = TankControls::unit(v);
    applyDensity();
}

void GlidingReverbTank::applyDensity() noexcept
{
    for (auto& l : line)
        for (int j = 0; j < 6; ++j)
            l.setCoefficient(j, density * ReverbTank::stageCoefficients[j]);
}

void GlidingReverbTank::setSize(bool immediate, float v) noexcept
{
    size = TankControls::unit(v);
    updateDelays(immediate);
}

void GlidingReverbTank::updateDelays(bool immediate) noexcept
{
    const float s = TankControls::sizeScale(size, sampleRate);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 6; ++j) // stage 0 first: its setter starts the glide
            line[k].setDelay(j, immediate, ReverbTank::stageDelays[k][j] * stageFactors[j] * s);
}

void GlidingReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapGain = TankControls::ambienceGain(x);
    lateGain = TankControls::ambienceGain(1.0f - x);
}

void GlidingReverbTank::setTime(float t) noexcept
{
    time = TankControls::unit(t);
    updateBandGains();
}

void GlidingReverbTank::setTimeLow(float v) noexcept
{
    timeLow = TankControls::unit(v);
    updateBandGains();
}

void GlidingReverbTank::setTimeHigh(float v) noexcept
{
    timeHigh = TankControls::unit(v);
    updateBandGains();
}

void GlidingReverbTank::updateBandGains() noexcept
{
    midGain = 0.7f * time;
    lowGain = TankControls::bandGain(time, timeLow);
    highGain = TankControls::bandGain(time, timeHigh);
}

template <bool layoutB>
void GlidingReverbTank::sample(float& left, float& right) noexcept
{
    const float o0 = lineOut[0], o1 = lineOut[1], o2 = lineOut[2], o3 = lineOut[3];
    const float d[4] = {o0 - o1, o2 - o3, -o2 - o3, o0 + o1};
    const float l = left, r = right;
    float t[4];
    for (int k = 0; k < 4; ++k)
    {
        lineOut[k] = line[k].process(band(k, d[k]) + ((k & 1) == 0 ? l : r));
        t[k] = line[k].tap;
    }
    if (layoutB)
    {
        left = lateGain * (o0 + o3) + tapGain * (t[0] + t[3]);
        right = lateGain * (o1 + o2) + tapGain * (t[1] + t[2]);
    }
    else
    {
        left = lateGain * (o0 + o2) + tapGain * (t[0] + t[2]);
        right = lateGain * (o1 + o3) + tapGain * (t[1] + t[3]);
    }
}

void GlidingReverbTank::countFlush() noexcept
{
    if (flushGrid.frameStartsCell())
    {
        lowBand.flushTinyStates();
        highBand.flushTinyStates();
    }
}

void GlidingReverbTank::process(float* left, float* right) noexcept
{
    sample<true>(*left, *right);
    countFlush();
}

void GlidingReverbTank::processBlock(float* left, float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        sample<false>(left[i], right[i]);
    lowBand.flushTinyStates();
    highBand.flushTinyStates();
}

void GlidingReverbTank::processTwoLine(float* left, float* right, float morph) noexcept
{
    const float m = TankControls::unit(morph);
    const float o1 = lineOut[1], o2 = lineOut[2];
    const float d1 = 1.41f * (m * o1 + (1.0f - m) * o2);
    const float d2 = -1.41f * o1;
    const float z1 = line[1].process(band(1, d1) + *left);
    const float t1 = line[1].tap;
    const float z2 = line[2].process(band(2, d2) + *right);
    const float t2 = line[2].tap;
    const float p = tapGain * t1 + lateGain * o1;
    const float q = tapGain * t1 + lateGain * o2;
    const float a = 2.0f * m * p + (1.0f - m) * q;
    *left = 1.6f * a;
    *right = 1.6f * (m * a + (1.0f - m) * (tapGain * t2 + lateGain * o1));
    lineOut[1] = z1;
    lineOut[2] = z2;
    countFlush();
}

void GlidingReverbTank::processOneLine(float* left, float* right) noexcept
{
    const float o1 = lineOut[1];
    const float d = 1.41f * o1;
    lineOut[1] = line[1].process(0.5f * (*left + *right) + band(1, d));
    const float y = 3.2f * (lateGain * o1 + tapGain * line[1].tap);
    *left = y;
    *right = y;
    countFlush();
}
} // namespace Olvex::J5M
