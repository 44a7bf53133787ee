#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A DJ kill equaliser: two power-complementary half-band crossovers per channel split low, mid
    and high; each band has a gain and a "Kill" switch (exact 0), one offset moves both
    crossovers, and the output gain is folded into the band gains. Gains glide per block; a
    crossover change starts at the next rendered block a set of crossovers tuned anew from rest
    and crossfades to it over 50 ms from the set that ran (a retune of running allpasses in one
    step rang, most near their lowest corner); a change during a crossfade speeds its end to
    within 10 ms and follows it. */
class KillEQ : public EffectFrame
{
public:
    enum Row : std::int64_t { low = 0, mid, high, lowGain, lowFreq, midGain, highFreq, highGain, freqOffset, output, rowCount };

    KillEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Band gain targets (0 low, 1 mid, 2 high) and their glided values. */
    [[nodiscard]] float gainTarget(int band) const noexcept { return targets[band]; }
    [[nodiscard]] float gainCurrent(int band) const noexcept { return gains[band].current; }
    /** Crossover frequencies as fractions of the Nyquist frequency, before the crossover's own limit. */
    [[nodiscard]] float lowCrossover() const noexcept { return xL; }
    [[nodiscard]] float highCrossover() const noexcept { return xH; }
    /** The left channel's crossovers as running (0 high, 1 low). */
    [[nodiscard]] const HalfBandPair& crossover(int which) const noexcept { return which == 0 ? highL : lowL; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void tuneCrossovers() noexcept;
    /** The running set becomes the fading one; the running set starts from rest at the new tuning. */
    void beginCrossfade() noexcept;

    float targets[3] = {};
    BlockGlide gains[3];
    bool changed = false;
    float scale = 4.0f; ///< S: the output gain times 4
    float xL = 0.1f, xH = 0.1f;
    std::int32_t changeCounter = 0, appliedCounter = 0;
    HalfBandPair highL, lowL, highR, lowR;
    HalfBandPair fadeHighL, fadeLowL, fadeHighR, fadeLowR; ///< the set a crossfade leaves
    std::int32_t fadeFramesLeft = 0;
    float fadeStep = 1.0f; ///< the fading set's weight per frame left
};
} // namespace Olvex::J5M
