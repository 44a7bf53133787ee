#include "dsp/blocks/reverb/SurroundReverbTank.h"

#include <algorithm>

namespace Olvex::J5M
{
SurroundReverbTank::SurroundReverbTank() { setSampleRate(44100.0f); }

void SurroundReverbTank::setSampleRate(float rate)
{
    setRateAndLineLengths(rate);
    resetControls();
    lateGain = tapGain = 0.70625f;
    lowBand.setLowpass(0.01f);
    highBand.setHighpass(0.9f);
    changeFade.arm();
}

void SurroundReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapGain = TankControls::ambienceGain(x);
    lateGain = TankControls::ambienceGain(1.0f - x);
}

void SurroundReverbTank::clear() noexcept
{
    clearNetwork();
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
    applyPendingAtSilence();
    lowBand.flushTinyStates();
    highBand.flushTinyStates();
}
} // namespace Olvex::J5M
