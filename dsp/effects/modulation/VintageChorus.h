#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Single-voice analogue-style chorus: the two inputs summed to mono, band-limited by four
    low-pass stages, written into a 12 ms line and read back through a Catmull-Rom cubic at a
    delay swept by a rounded triangle LFO. The one wet signal is added to both dry channels and
    can be fed back into the line. Rate acts at once; the other rows glide over the next blocks.
    The tail is exactly 0.2 s after the last non-silent input, and a running glide keeps it
    rendering. */
class VintageChorus : public EffectFrame
{
public:
    VintageChorus(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** 'lfo ': one float, 1.0 while the LFO is on its falling half, else 0.0 (size 4). */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    /** Depth target in samples. */
    [[nodiscard]] float getDepthTarget() const noexcept { return depthTarget; }
    [[nodiscard]] float getFilterCoefficient() const noexcept { return filterCoefficient; }
    /** Phase advance per sample (the phase runs 0..2 per cycle). */
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] bool isGliding() const noexcept { return gliding; }
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] const float* lineData() const noexcept { return buffer.get(); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** What skipped frames move: the LFO and its smoothing. */
    void skipFrames(std::int64_t frames) noexcept;
    // Parameters ----
    bool gliding = false;
    float increment = 0.0f;
    float dryTarget = 1.0f, wetTarget = 0.0f, feedbackTarget = 0.0f, depthTarget = 0.0f;

    // Derived ----
    float lfoSmoothing = 0.0f; ///< 200 / fs
    float baseDelay = 0.0f;    ///< 1.75 ms in samples
    float filterCoefficient = 0.0f;

    // Smoothed values (dry and wet are the same on both sides) ----
    BlockGlide dry, wet, feedback, depth;

    // State ----
    std::unique_ptr<float[]> buffer; ///< line length + 3 guard cells
    std::int32_t capacity = 0;
    std::int32_t guardCount = 0;
    std::int32_t lineLength = 0;
    std::int32_t write = 0;
    float phase = 0.0f; ///< 0..2 per cycle
    float smoothedLfo = 0.0f;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    float lfoIndicator = 0.0f;
};
} // namespace Olvex::J5M
