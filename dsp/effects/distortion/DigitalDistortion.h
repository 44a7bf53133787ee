#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** Stereo lo-fi "digital" degrader: a band of the input (low-pass and high-pass) runs through a
    stutter engine, a sample-and-hold at a reduced rate and a quantiser at a reduced bit depth
    with channel-dependent offsets; the result, DC-free and smoothed, replaces the band it came
    from, scaled by a depth an input envelope can modulate. Bits, rate and glitch length wander
    randomly ("Digital Vary"). */
class DigitalDistortion : public EffectFrame
{
public:
    /** 16 bits at n = 0 down to 2 at n = 1 in three straight segments (9 at 0.1, 3 at 0.9). */
    class xvParameterTypeBits : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeBits() noexcept;
        [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    };
    /** 20000 Hz at n = 0 down to 1000 Hz at n = 1 (exponential); 50000 (no reduction) below 0.01. */
    class xvParameterTypeRate : public xvParameterTypeExp
    {
    public:
        xvParameterTypeRate() noexcept;
        [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    };

    enum Row : std::int64_t
    {
        depth = 0, vary = 1, bits = 2, rate = 3, stutter = 4, stutterLength = 5,
        inputHP = 6, inputLP = 7, wetLP = 8, envelopeRow = 9, stereoRow = 10, depthOffsetRow = 11
    };

    DigitalDistortion(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** trunc(v Q + offset) (or -trunc(offset - v Q) for negative) x inv x comp, with a
        non-finite product read as 0 and the truncation kept inside the 32-bit integer range. */
    [[nodiscard]] static float quantise(float v, float q, float inv, float comp, float offset, bool positive) noexcept;

    [[nodiscard]] float getQuantiserScale() const noexcept { return quantScale; }
    [[nodiscard]] float getCompensation() const noexcept { return comp; }
    [[nodiscard]] float getHoldLength() const noexcept { return holdLength; }
    [[nodiscard]] float getRunningBits() const noexcept { return bitsRunning; }
    [[nodiscard]] float getRunningRate() const noexcept { return rateRunning; }
    [[nodiscard]] float getHighpassTarget() const noexcept { return hpTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** At depth 0 nothing is added to the input. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override { return depthTarget == 0.0f; }

private:
    struct GlitchChannel
    {
        std::int32_t delay = 0, previousDelay = 0, segment = 0, repeats = 0, length = 0, limit = 2;
        float fade = 1.0f;
    };
    void controlTick() noexcept;
    void wander(int which) noexcept;
    void advance(GlitchChannel& g) noexcept;
    /** One frame of the ring's write index and the glitch channels' fades and segments. */
    void glitchFrame() noexcept;
    /** The frames of a call; silent: of silent input, nothing written (ins and outs unread). */
    template <bool silent> void renderFrames(float* const* ins, float* const* outs, std::int64_t frames) noexcept;
    [[nodiscard]] float onePoleFor(float frequency) const noexcept;

    // settings
    float depthTarget = 0.0f, boost = 1.0f, depthOffset = 1.0f;
    float baseBits = 16.0f, baseRate = 50000.0f, glitchAmount = 0.0f, baseLength = 0.5f;
    float lpTarget = 20000.0f, hpTarget = 10.0f, smoothTarget = 20000.0f;
    float envAmount = 0.0f, stereo = 0.0f;
    float varyBits = 0.0f, varyRate = 0.0f, varyLength = 0.0f;
    // running values
    float depthRunning = 0.0f;
    float lpFreq = 20000.0f, hpFreq = 10.0f, smoothFreq = 20000.0f;
    float cLP = 1.0f, cHP = 0.0f, cS = 1.0f;
    float bitsRunning = 16.0f, rateRunning = 50000.0f, lengthRunning = 0.5f;
    float bitsTarget = 16.0f, rateTarget = 50000.0f, lengthTarget = 0.5f;
    // derived per tick
    float quantScale = 32768.0f, quantInverse = 1.0f / 32768.0f, comp = 1.0f;
    float holdLength = 1.0f, maxHold = 1.0f;
    // clocks
    FrameGrid controlGrid{32}; ///< the control ticks, counted from the reset (silent frames too)
    FrameGrid wanderGrid[3];   ///< the wanders, counted from the reset (silent frames too)
    // coefficients
    float c5 = 0.0f, k5 = 0.0f, k1 = 0.0f, ke = 0.0f, fadeIncrement = 0.01f;
    // per channel
    float lp[2] = {}, hl[2] = {}, holdPhase[2] = {0.5f, 0.5f}, held[2] = {}, dc[2] = {}, wl[2] = {};
    float env1 = 0.0f, env2 = 0.0f;
    // glitch engine
    std::vector<float> rings[2];
    std::int32_t ringLength = 0, writeIndex = 0;
    GlitchChannel glitch[2];
    bool resyncPending = false;
};
} // namespace Olvex::J5M
