#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/MultimodeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>

namespace Olvex::J5M
{
/** A stereo resonant high-pass (1..1000 Hz, or off) on two sections of the multimode filter in
    its smoothed high-pass mode. Cutoff and resonance move 1 % toward their targets once per
    millisecond, when the coefficients are recomputed. "imtl"/"imtr" answer the input peaks. */
class HighpassFilter : public EffectFrame
{
public:
    /** Exp 1..1000 Hz whose text is "0" below n = 0.001 (the filter is off there). */
    class xvParameterTypeHPCutoff : public xvParameterTypeExp
    {
    public:
        xvParameterTypeHPCutoff() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    enum Row : std::int64_t { cutoff = 0, resonance, rowCount };

    HighpassFilter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** Frames between coefficient updates: 1 ms. */
    [[nodiscard]] std::int32_t updateInterval() const noexcept { return updateGrid.period(); }
    [[nodiscard]] float cutoffTarget() const noexcept { return targetCutoff; }
    [[nodiscard]] const MultimodeFilter& filter() const noexcept { return bank; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** One step of the cutoff and resonance glide, at each boundary of the update grid. */
    void updateControls() noexcept;

    MultimodeFilter bank;
    float targetCutoff = 0.0f, currentCutoff = 0.0f; ///< f / fs, 0 for off
    float targetResonance = 0.0f, currentResonance = 0.0f;
    FrameGrid updateGrid; ///< the cutoff and resonance updates, on every frame since the reset, silent ones too
    std::atomic<float> peakLeft{0.0f}, peakRight{0.0f}; ///< raised by process, halved by reads
    float lastRead = 0.0f, meterReading = 0.0f;
};
} // namespace Olvex::J5M
