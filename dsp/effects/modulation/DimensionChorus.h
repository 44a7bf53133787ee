#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Subtle stereo widening chorus: the input (the mean of both channels, or the left output in
    mono mode) is high-passed into a 16.5 ms line read by two taps that a slow triangle moves in
    opposite directions; the taps are subtracted from the dry signal with a cross-mix that sets
    the stereo spread. Depth, Intensity, Spread and Mix glide; Speed and MonoMode act at once.
    Mono mode processes in place: it takes its input from the left output, not from the inputs. */
class DimensionChorus : public EffectFrame
{
public:
    DimensionChorus(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Zeroes the line and the high-pass (the class itself never calls it). */
    void clear() noexcept;

    [[nodiscard]] std::int32_t getLineLength() const noexcept { return ring.length; }
    /** Current values in samples: base delay, sweep depth, spread offset; then mix gain and
        cross-mix amount. */
    [[nodiscard]] float getBaseDelay() const noexcept { return base.current; }
    [[nodiscard]] float getDepth() const noexcept { return depth.current; }
    [[nodiscard]] float getCrossMix() const noexcept { return cross.current; }
    [[nodiscard]] float getHighpassCoefficient() const noexcept { return highpass; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** Renders up to frames frames; with tailOut (silent input past the tail) only while a glide
        runs. Answers the frames rendered. */
    template <bool mono>
    std::int64_t renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, bool tailOut) noexcept;
    /** Hands the glides their targets; answers (and keeps in changed) whether one still runs. */
    bool beginGlides(float smoothingStep) noexcept;

    bool mono = false;
    float lfo = 0.0f, slope = 0.0f;
    bool changed = false;
    float baseTarget = 0.0f, depthTarget = 0.0f, spreadTarget = 0.0f, mixTarget = 0.0f, crossTarget = 0.0f;
    BlockGlide base, depth, spread, mixGain, cross;
    float highpass = 0.52925f, previousInput = 0.0f, previousOutput = 0.0f;
    GuardedRing ring; ///< L cells and one guard mirroring cell 0; written upwards (indices kept here)
    std::int32_t write = 0;
};
} // namespace Olvex::J5M
