#include "dsp/blocks/reverb/ModulatedReverbTank.h"

#include "dsp/blocks/reverb/TankControls.h"
#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
ModulatedReverbTank::ModulatedReverbTank() { setSampleRate(44100.0f); }

void ModulatedReverbTank::setSampleRate(float rate)
{
    maxModulation = setRateAndLineLengths(rate, 1200.0f);
    modValue = 0.0f;
    slopePending = 0.0f;
    phase = 0.0f;
    resetControls();
    const float c = 10.0f / sampleRate;
    gainSmoothing = ((c * c - c) * 17.7f + 6.2831855f) * c;
    lateTarget = 0.70625f;
    tapTarget = 0.70625f;
    lowBandA.setLowpass(0.01f);
    lowBandB.setLowpass(0.01f);
    highBandA.setHighpass(0.9f);
    highBandB.setHighpass(0.9f);
    changeFade.arm();
}

void ModulatedReverbTank::setAmbience(float x) noexcept
{
    x = TankControls::unit(x);
    tapTarget = TankControls::ambienceGain(x);
    lateTarget = TankControls::ambienceGain(1.0f - x);
}

void ModulatedReverbTank::setFreqLow(float x) noexcept
{
    lowBandA.setLowpass(x);
    lowBandB.setLowpass(x);
}

void ModulatedReverbTank::setFreqHigh(float x) noexcept
{
    highBandA.setHighpass(x);
    highBandB.setHighpass(x);
}

bool ModulatedReverbTank::setModulation(float rate, float depthScale) noexcept
{
    // A rate of 0 divides by zero below; a non-finite one would reach an integer conversion.
    if (!(rate > 0.0f) || !std::isfinite(rate) || !std::isfinite(depthScale))
        return false;
    const float halfRate = 0.5f * sampleRate;
    // Limited before the conversion: a tiny rate gives a huge depth, which the modulation clamp
    // then saturates at the reserve anyway.
    const float d = limitTo(std::sqrt(rate) * depthScale * 0.5f * sampleRate / rate, -1.0e8f, 1.0e8f);
    depthPending = static_cast<std::int32_t>(d);
    slopePending = static_cast<float>(depthPending) * rate / halfRate;
    incrementPending = 1.0f / (halfRate / rate);
    return true;
}

void ModulatedReverbTank::setModulatedLines(int mode) noexcept { modulatedLines = std::clamp(mode, 0, 8); }

void ModulatedReverbTank::clear() noexcept
{
    clearNetwork();
    // The damping bands' states too: a non-finite sample would otherwise survive the clear.
    for (MultiChannelOnePole<4>* band : {&lowBandA, &lowBandB, &highBandA, &highBandB})
        band->reset();
    increment = incrementPending;
    depth = depthPending;
    depthSmoothed = static_cast<float>(depthPending);
    slope = slopeBase = slopePending;
    tapGain = tapTarget;
    lateGain = lateTarget;
    modValue = 0.0f;
    phase = 0.0f;
}

void ModulatedReverbTank::stepModulation(float values[3]) noexcept
{
    phase += increment;
    float start = modValue;
    if (phase > 1.0f)
    {
        phase -= 1.0f;
        if (modValue <= static_cast<float>(depth / 2))
        {
            // rising half-cycle: the pending settings take over
            increment = incrementPending;
            slopeBase = slopePending;
            depth = depthPending;
            modValue = 0.0f;
            slope = slopeBase;
            start = 0.0f;
        }
        else
        {
            // falling half-cycle: descend the old depth over the new half-cycle length
            start = static_cast<float>(depth);
            modValue = static_cast<float>(depth);
            const float ratio = increment > 0.0f ? incrementPending / increment : 1.0f;
            increment = incrementPending;
            slope = -slopeBase * ratio;
        }
    }
    const float tri = phase < 0.5f ? phase : 1.0f - phase;
    modValue = 4.0f * tri * slope + start;
    const auto room = static_cast<float>(maxModulation - 1);
    const float a1 = limitTo(modValue, 0.0f, room);
    const auto target = static_cast<float>(depth);
    if (depthSmoothed < target)
        depthSmoothed += 0.1f;
    if (depthSmoothed > target)
        depthSmoothed -= 0.1f;
    values[0] = 0.0f;
    values[1] = a1;
    values[2] = limitTo(depthSmoothed - a1, 0.0f, room);
}

template <bool fade>
void ModulatedReverbTank::run(float* left, float* right, int count) noexcept
{
    const std::uint8_t* modes = lineModes[modulatedLines];
    for (int i = 0; i < count; ++i)
    {
        tapGain += (tapTarget - tapGain) * gainSmoothing;
        lateGain += (lateTarget - lateGain) * gainSmoothing;
        const float b = fade ? changeFade.tick() : 1.0f;
        const float* y = lineOut;
        const float m[8] = {y[0] - y[1], y[2] - y[3], -y[2] - y[3], y[0] + y[1], y[4] - y[1], y[2] - y[6], y[0] - y[4], 2.0f * y[2]};
        float lo[8], hi[8];
        for (int k = 0; k < 4; ++k)
        {
            lo[k] = lowBandA.processLowpass(k, m[k]);
            lo[k + 4] = lowBandB.processLowpass(k, m[k + 4]);
            hi[k] = highBandA.processHighpass(k, m[k]);
            hi[k + 4] = highBandB.processHighpass(k, m[k + 4]);
        }
        float values[3];
        stepModulation(values);
        const float l = left[i], r = right[i];
        float z[8], t[8];
        for (int k = 0; k < 8; ++k)
        {
            // left feeds lines 0, 3, 5 and 6; right feeds 1, 2, 4 and 7
            const bool fromLeft = k == 0 || k == 3 || k == 5 || k == 6;
            const float in = m[k] * midGain + lo[k] * lowGain + hi[k] * highGain + (fromLeft ? l : r);
            const float offset = values[modes[k]];
            z[k] = fade ? line[k].processWithGain(in, offset, b) : line[k].process(in, offset);
            t[k] = line[k].tap();
        }
        left[i] = 0.71f * (lateGain * (y[0] + y[3] + y[5] + y[6]) + tapGain * (t[0] + t[3] + t[5] + t[6]));
        right[i] = 0.71f * (lateGain * (y[1] + y[2] + y[4] + y[7]) + tapGain * (t[1] + t[2] + t[4] + t[7]));
        std::copy(z, z + 8, lineOut);
    }
}

void ModulatedReverbTank::process(float* left, float* right, int count) noexcept
{
    processFrames(left, right, count);
    endOfBlock();
}

void ModulatedReverbTank::processFrames(float* left, float* right, int count) noexcept
{
    if (changeFade.fading)
        run<true>(left, right, count);
    else
        run<false>(left, right, count);
}

void ModulatedReverbTank::advanceModulation(int count) noexcept
{
    float values[3];
    for (int i = 0; i < count; ++i)
        stepModulation(values);
}

void ModulatedReverbTank::endOfBlock() noexcept
{
    applyPendingAtSilence();
    lowBandA.flushTinyStates();
    lowBandB.flushTinyStates();
    highBandA.flushTinyStates();
    highBandB.flushTinyStates();
    snapWhenClose(tapGain, tapTarget);
    snapWhenClose(lateGain, lateTarget);
}
} // namespace Olvex::J5M
