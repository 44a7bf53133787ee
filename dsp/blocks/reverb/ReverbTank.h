#pragma once

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/TankCore.h"

namespace Olvex::J5M
{
/** Four-line reverb tank: four six-stage allpass chain lines in a sign-matrix feedback network,
    each feedback signal split into a flat part and damped low and high bands with their own
    gains; the stereo output mixes the line outputs (late) and the lines' stage-2 taps (early).
    Size and density changes go through the change fade and apply at its silent point; the other
    controls act at once. Allocates only in setSampleRate. */
struct ReverbTank : TankCore<ReverbTank, AllpassChainLine, 4>
{
    /** Stage delays at 48 kHz and size 1 (all primes). */
    static constexpr float stageDelays[4][6] = {{487, 719, 1069, 1567, 2309, 3407},
                                                {509, 761, 1123, 1657, 2447, 3607},
                                                {659, 971, 1433, 2113, 3119, 4603},
                                                {739, 1093, 1613, 2381, 3511, 5179}};
    static constexpr float stageCoefficients[6] = {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};

    ReverbTank();
    /** Runs the construction again on this object (all state reset, 44.1 kHz). */
    void init();

    /** Rate in Hz, raised to 32000; sizes the lines (allocates), applies every control at once
        and arms the change fade. */
    void setSampleRate(float rate);
    /** Clears the lines and their previous outputs; the fade's gain, offset and scale go to 0. */
    void clear() noexcept;

    /** 0 = taps only, 1 = line outputs only. */
    void setAmbience(float x) noexcept;
    /** Crossovers as normalised frequencies (1 = Nyquist). */
    void setFreqLow(float x) noexcept { lowBand.setLowpass(x); }
    void setFreqHigh(float x) noexcept { highBand.setHighpass(x); }

    /** Stereo block in place: left from lines 0 and 2, right from lines 1 and 3. */
    void process(float* left, float* right, int count) noexcept;
    /** As process, except that blocks run in fade mode take left from lines 0 and 3 and right from 1 and 2. */
    void processCrossed(float* left, float* right, int count) noexcept;

    float tapGain = 0.0f, lateGain = 0.0f;
    MultiChannelOnePole<4> lowBand;
    MultiChannelOnePole<4> highBand;

private:
    template <bool fade, bool crossed>
    void run(float* left, float* right, int count) noexcept;
    void endBlock() noexcept;
};
} // namespace Olvex::J5M
