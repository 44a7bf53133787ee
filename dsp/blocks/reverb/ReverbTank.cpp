#include "dsp/blocks/reverb/ReverbTank.h"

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
    setRateAndLineLengths(rate);
    resetControls();
    lateGain = tapGain = 0.70625f;
    lowBand.setLowpass(0.01f);
    highBand.setHighpass(0.9f);
    changeFade.arm();
}

void ReverbTank::clear() noexcept
{
    clearNetwork();
}

void ReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapGain = TankControls::ambienceGain(x);
    lateGain = TankControls::ambienceGain(1.0f - x);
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
    applyPendingAtSilence();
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
