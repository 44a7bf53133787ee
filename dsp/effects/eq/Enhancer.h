#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A stereo exciter: the dry signal plus a bass path (a low-passed mono sum with a slight
    resonant shape), a presence path (the upper band of a state-variable section) and a
    harmonics path (the content above 750 Hz half-wave rectified, kept above "High Freq"). */
class Enhancer : public EffectFrame
{
public:
    enum Row : std::int64_t { lowGain = 0, lowFreq, highGain, highFreq, harmonics, harmPhase, output, rowCount };
    enum Value : int { low = 0, high, harm, out, valueCount };

    Enhancer(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] float target(int v) const noexcept { return targets[v]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void tuneHigh() noexcept;

    HalfBandPair x1[2], x2[2]; ///< per channel: 750 Hz, "High Freq"
    float b1 = 0.0f, b2 = 0.0f, cLow = 0.0f;
    float sA[2] = {}, sB[2] = {};
    float cHigh = 0.0f, q = 2.16f;
    float targets[valueCount] = {};
    BlockGlide values[valueCount];
    bool gliding = false;
    float hf = 0.0f; ///< "High Freq" / fs
    std::int32_t changeCounter = 0, seenCounter = 0;
};
} // namespace Olvex::J5M
