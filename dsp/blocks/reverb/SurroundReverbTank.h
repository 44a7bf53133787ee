#pragma once

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/TankCore.h"

namespace Olvex::J5M
{
/** Five-channel reverb tail: one plain allpass chain line per surround channel, joined by a
    sum/difference feedback network with low and high damping bands. Each channel feeds and reads
    its own line; line 4's output feeds nothing back. Size and density go through the change fade.
    Allocates only in setSampleRate. */
struct SurroundReverbTank : TankCore<SurroundReverbTank, AllpassChainLine, 5>
{
    static constexpr float stageDelays[5][6] = {{479, 719, 1061, 1567, 2309, 3407},
                                                {503, 761, 1123, 1657, 2447, 3607},
                                                {659, 971, 1433, 2113, 3119, 4603},
                                                {739, 1093, 1613, 2381, 3511, 5179},
                                                {751, 1103, 1627, 2399, 3541, 5227}};
    static constexpr float stageCoefficients[6] = {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};

    SurroundReverbTank();

    void setSampleRate(float rate);
    void setAmbience(float x) noexcept;
    void setFreqLow(float x) noexcept { lowBand.setLowpass(x); }
    void setFreqHigh(float x) noexcept { highBand.setHighpass(x); }
    /** Clears the lines and lineOut; the fade's gain, offset and scale go to 0. */
    void clear() noexcept;
    /** Five channel buffers in place. */
    void process(float* channel0, float* channel1, float* channel2, float* channel3, float* channel4, int count) noexcept;

    float tapGain = 0.0f, lateGain = 0.0f;
    MultiChannelOnePole<5> lowBand;
    MultiChannelOnePole<5> highBand;

private:
    template <bool fade>
    void run(float* const* channels, int count) noexcept;
};
} // namespace Olvex::J5M
