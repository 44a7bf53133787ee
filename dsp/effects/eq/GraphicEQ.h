#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A stereo ten-band graphic equaliser, 31 Hz to 16 kHz in octaves: each channel feeds ten
    parallel two-pole resonators and a very low one-pole branch, and the output is their
    weighted sum. A band's weight follows its slider and cuts of its neighbours; one weight per
    frame moves toward its target, in turn. Resonators 0-3 and 4-7 run as four-lane vectors
    (xsimd); the scalar form gives the same samples. */
class GraphicEQ : public EffectFrame
{
public:
    static constexpr int bands = 10;
    static constexpr int outputPosition = 10;
    static constexpr std::int64_t rowCount = 11;

    GraphicEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Vector lanes (default) or the scalar loop; both give the same output. */
    void setUseLanes(bool lanes) noexcept { useLanes = lanes; }
    [[nodiscard]] float targetWeight(int position) const noexcept { return targets[position]; }
    [[nodiscard]] float currentWeight(int position) const noexcept { return weights[position]; }
    [[nodiscard]] float lowBranchGain() const noexcept { return gb; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct alignas(16) Bank
    {
        float y1[12] = {}, y2[12] = {}; ///< resonator histories (lanes 10, 11 unused)
        float x1 = 0.0f, x2 = 0.0f, b = 0.0f;
    };

    template <bool Lanes>
    void render(const float* const* in, float* const* out, std::int64_t frames) noexcept;
    template <bool Lanes>
    float step(Bank& bank, float x) noexcept;
    void refresh(int position) noexcept;
    void setupBanks() noexcept;

    alignas(16) float d[12] = {};
    alignas(16) float e[12] = {};
    float norm[11] = {};
    float targets[11] = {};
    float weights[11] = {};
    float cb = 0.0f, gb = -4.0f, alpha = 0.0f;
    /** The position whose weight moves next. It carries over from block to block, so the weights
        follow their targets alike whatever the block size (restarted every block, 1-frame blocks
        would move only the output weight). */
    int turn = outputPosition;
    /** The flushes of the banks' bass followers, after the last frame of each cell: a grid
        counted from the reset, so a tail reaches zero at the same frame whatever the calls. */
    FrameGrid flushGrid{256};
    bool settled = true;
    bool useLanes = true;
    Bank banks[2];
};
} // namespace Olvex::J5M
