#pragma once

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Tracks the pitch of its input (autocorrelation on every D-th left sample, about 7.2 kHz) and
    tunes a comb filter (delay = period / "Harmonic") or a ring modulator (frequency x
    "Harmonic") to it. The list's first four modes keep tracking and pass the signal unchanged. */
class HarmonicEQ : public EffectFrame
{
public:
    enum Row : std::int64_t { mode = 0, smoothing, harmonic, gain, rowCount };
    enum Mode : int { eq = 0, lowpass, bandpass, highpass, comb, ringMod };

    static constexpr std::int32_t window = 85;       ///< decimated values per analysis
    static constexpr std::int32_t minAnalysisGap = 43; ///< decimated samples between analyses, at least

    HarmonicEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    /** Sizes the delay line (0.1 s) and the analysis buffer; allocates only when they change. */
    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] std::int32_t decimation() const noexcept { return factor; }
    [[nodiscard]] std::int32_t lagCount() const noexcept { return lags; }
    [[nodiscard]] std::int32_t analysisLength() const noexcept { return analysisSize; }
    [[nodiscard]] std::int32_t delayFrames() const noexcept { return lineSize / 2; }
    /** The smoothed period in samples. */
    [[nodiscard]] float period() const noexcept { return P; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void analyse(float x) noexcept;

    std::unique_ptr<float[]> line; ///< interleaved stereo, lineSize + 2 (the guard frame)
    std::int32_t lineSize = 0;     ///< b: floats of the line proper
    std::int32_t position = 0;
    std::int32_t factor = 1;       ///< D, at least 1
    std::int32_t decimationCountdown = 1;
    std::unique_ptr<float[]> analysisBuffer; ///< 2 E floats, each value written twice
    std::int32_t lags = 0;                  ///< e
    std::int32_t analysisSize = 0;          ///< E = e + window
    std::int32_t writeIndex = 0;
    std::int32_t analysisCountdown = 1;
    PitchDetector detector;
    std::int32_t detectorLags = -1;
    float P = 0.0f, Pt = 0.0f, iP = 0.0f, iPt = 0.0f;
    bool firstDetection = true;
    int currentMode = eq;
    float glide = 1.0f, ratio = 1.0f, amount = 0.5f;
    float phase = 0.0f;
};
} // namespace Olvex::J5M
