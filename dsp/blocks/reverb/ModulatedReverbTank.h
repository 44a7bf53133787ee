#pragma once

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/TankCore.h"

#include <cstdint>

namespace Olvex::J5M
{
/** Stereo reverb tail of eight modulated allpass chain lines in a feedback network with low and
    high damping bands, an early tap inside every line, a slow S-curve delay modulation of a
    selectable set of lines and smoothed output gains. Size and density go through the change
    fade; the other controls act at once. Allocates only in setSampleRate. */
struct ModulatedReverbTank : TankCore<ModulatedReverbTank, ModulatedAllpassChainLine, 8>
{
    static constexpr float stageDelays[8][6] = {{487.1f, 719.1f, 1069.1f, 1567.1f, 2309.1f, 3407.1f},
                                                {492.2f, 741.2f, 1098.2f, 1603.2f, 2339.2f, 3529.2f},
                                                {509.3f, 761.3f, 1123.3f, 1657.3f, 2431.3f, 3607.3f},
                                                {617.4f, 856.4f, 1227.4f, 1799.4f, 2879.4f, 4123.4f},
                                                {659.5f, 971.5f, 1433.5f, 2113.5f, 3119.5f, 4329.5f},
                                                {701.6f, 1023.6f, 1601.6f, 2222.6f, 3337.6f, 4603.6f},
                                                {739.7f, 1093.7f, 1613.7f, 2381.7f, 3511.7f, 4899.7f},
                                                {783.8f, 1133.8f, 1699.8f, 2503.8f, 3788.8f, 5179.8f}};
    static constexpr float stageCoefficients[6] = {0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
    /** Which modulation value each line reads per mode: 0 none, 1 the modulation, 2 its complement. */
    static constexpr std::uint8_t lineModes[9][8] = {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0},
                                                     {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 0},
                                                     {1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 1, 1, 2, 2, 1}};

    ModulatedReverbTank();

    /** Rate in Hz, raised to 32000; sizes the lines with the modulation reserve (allocates),
        applies everything and arms the change fade. */
    void setSampleRate(float rate);
    void setAmbience(float x) noexcept;
    void setFreqLow(float x) noexcept;
    void setFreqHigh(float x) noexcept;
    /** Rate in Hz (above 0) and depth as the owner scales it; taken at the next half-cycle
        boundary or at clear. A rate of 0 or less (or not finite) is rejected: false, nothing changes. */
    bool setModulation(float rate, float depth) noexcept;
    /** Mode 0..8 (see lineModes); others are limited to that range. */
    void setModulatedLines(int mode) noexcept;
    /** Zeroes the lines, the fade gain and lineOut; loads the pending modulation and snaps the output gains. */
    void clear() noexcept;
    /** processFrames, then endOfBlock. */
    void process(float* left, float* right, int count) noexcept;
    /** The frames of process without its end-of-block steps: for an owner that takes those on a
        frame grid of its own, so they fall on the same frames whatever the host's calls. */
    void processFrames(float* left, float* right, int count) noexcept;
    /** The end-of-block steps of process: a pending size or density starts, reaches or ends its
        fade, the damping states below 1e-15 flush and output gains within 1e-6 land. */
    void endOfBlock() noexcept;
    /** The delay modulation moved by count frames as processFrames moves it, the lines left as
        they are: for the frames an owner's silent tail skips. */
    void advanceModulation(int count) noexcept;
    /** No fade runs and no change request is outstanding. */
    [[nodiscard]] bool isIdle() const noexcept { return changeFade.isIdle(); }

    float tapTarget = 0.0f, lateTarget = 0.0f;
    float tapGain = 0.0f, lateGain = 0.0f;
    float gainSmoothing = 0.0f; ///< one-pole step of 10 Hz
    // modulation
    float modValue = 0.0f;
    float slope = 0.0f, slopeBase = 0.0f, slopePending = 0.0f;
    std::int32_t depthPending = 0, depth = 0;
    float depthSmoothed = 0.0f;
    float phase = 0.0f;
    float incrementPending = 0.0f, increment = 0.0f;
    std::int32_t maxModulation = 0; ///< room each line keeps for the modulation, 1200 samples at 48 kHz
    std::int32_t modulatedLines = 0;
    // network
    MultiChannelOnePole<4> lowBandA, lowBandB;
    MultiChannelOnePole<4> highBandA, highBandB;

private:
    template <bool fade>
    void run(float* left, float* right, int count) noexcept;
    void stepModulation(float values[3]) noexcept;
};
} // namespace Olvex::J5M
