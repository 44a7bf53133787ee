#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/StateRecords.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Single-sideband frequency shift: each channel is split into two signals 90 degrees apart by
    a Hilbert pair and recombined with a quadrature oscillator, giving "Up", "Down", opposite
    shifts per channel ("Stereo") or both sidebands ("Up & Down", ring modulation). A feedback
    path with a DC blocker repeats the shift. A mode change fades the effect out, switches with
    cleared filters and fades back in. */
class FrequencyShifter : public EffectFrame
{
public:
    enum Mode : int
    {
        up,
        down,
        upAndDown,
        stereo
    };

    FrequencyShifter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** One step of a Hilbert pair: u in, outputA and outputB 90 degrees apart left in the record. */
    static void stepHilbertPair(HilbertPair& pair, float u) noexcept;

    [[nodiscard]] int getActiveMode() const noexcept { return activeMode; }
    [[nodiscard]] float getMix() const noexcept { return mix; }
    /** Oscillator increment per frame; one period is 2^32. */
    [[nodiscard]] std::int32_t getIncrement() const noexcept { return increment; }
    [[nodiscard]] std::int32_t getPhase() const noexcept { return static_cast<std::int32_t>(phase); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void clearFilters() noexcept;

    HilbertPair pairs[2];
    float designedRate = -1.0f; ///< the rate the pairs' coefficients were designed for
    std::uint32_t phase = 0; ///< wraps as a 32-bit integer
    std::int32_t increment = 0;
    float quadrature[2] = {};
    int modeTarget = up;
    int activeMode = up;
    float feedbackTarget = 0.0f, feedback = 0.0f;
    float mixTarget = 1.0f, mix = 1.0f;
    float feedbackSample[2] = {};
    float dc[2] = {};
    float dcRate = 0.0f; ///< 250 / fs
    /** The Hilbert pairs' tiny offsets change sign every 256 frames, counted from the
        reset, so they follow the frames, not the host's calls. */
    FrameGrid offsetGrid{256};
};
} // namespace Olvex::J5M
