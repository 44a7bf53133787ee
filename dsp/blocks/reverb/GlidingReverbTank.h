#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/GlidingAllpassChainLine.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The four-line reverb tank on gliding lines: size and density act at once, the stage delays
    glide over 8000 samples unless set immediately. Stages 0..3 scale by 0.5, 0.6, 0.7 and 0.8 of
    the size factor. Runs one stereo sample on four, two or one line, or stereo blocks. */
struct GlidingReverbTank
{
    static constexpr float stageFactors[6] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f, 1.0f};
    static constexpr std::int32_t flushEvery = 32;

    GlidingReverbTank();
    void init();

    /** Rate in Hz, raised to 32000; sizes the lines (allocates) and applies every control. */
    void setSampleRate(float rate);
    /** Clears the lines and snaps the delays to their targets. */
    void clear() noexcept;

    void setDensity(float v) noexcept;
    void applyDensity() noexcept;
    /** Size 0..1; the delays glide over 8000 samples unless immediate. */
    void setSize(bool immediate, float v) noexcept;
    void updateDelays(bool immediate) noexcept;
    void setAmbience(float x) noexcept;
    void setTime(float t) noexcept;
    void setTimeLow(float v) noexcept;
    void setTimeHigh(float v) noexcept;
    void updateBandGains() noexcept;
    void setFreqLow(float x) noexcept { lowBand.setLowpass(x); }
    void setFreqHigh(float x) noexcept { highBand.setHighpass(x); }

    /** One stereo sample in place, four lines: left from lines 0 and 3, right from 1 and 2. */
    void process(float* left, float* right) noexcept;
    /** Stereo block in place, four lines: left from lines 0 and 2, right from 1 and 3. */
    void processBlock(float* left, float* right, int count) noexcept;
    /** One stereo sample on lines 1 and 2; morph 0 = cross-coupled stereo, 1 = mono. */
    void processTwoLine(float* left, float* right, float morph) noexcept;
    /** One sample of the mono sum on line 1; both outputs the same. */
    void processOneLine(float* left, float* right) noexcept;

    float sampleRate = 0.0f;
    float density = 0.0f;
    float size = 0.0f;
    float time = 0.0f, timeLow = 0.0f, timeHigh = 0.0f;
    float midGain = 0.0f, lowGain = 0.0f, highGain = 0.0f;
    float tapGain = 0.0f, lateGain = 0.0f;
    FrameGrid flushGrid{flushEvery};
    GlidingAllpassChainLine line[4];
    MultiChannelOnePole<4> lowBand;
    MultiChannelOnePole<4> highBand;
    float lineOut[4] = {};

private:
    template <bool layoutB>
    void sample(float& left, float& right) noexcept;
    float band(int k, float d) noexcept
    {
        return midGain * d + lowGain * lowBand.processLowpass(k, d) + highGain * highBand.processHighpass(k, d);
    }
    void countFlush() noexcept;
};
} // namespace Olvex::J5M
