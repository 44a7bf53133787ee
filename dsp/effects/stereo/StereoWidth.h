#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Mid/side width with separate side gains below ~280 Hz, between and above ~3600 Hz (one-pole
    splits), a right-channel delay of up to 8 ms and a level and pan trim. Gains and the delay
    glide when changed. */
class StereoWidth : public EffectFrame
{
public:
    StereoWidth(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Delay target in whole frames. */
    [[nodiscard]] float getDelayTarget() const noexcept { return delayTarget; }
    /** Target gain k: 0 low, 1 mid, 2 high side gain; 3 left, 4 right output gain. */
    [[nodiscard]] float getTarget(int k) const noexcept { return target[k]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    // Gains: low, mid, high side gain; left, right output gain.
    float target[5] = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f};
    float current[5] = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f};
    float delayTarget = 0.0f;
    float delayCurrent = 0.0f;
    bool changePending = false;

    float c3600 = 0.0f, c280 = 0.0f; ///< one-pole coefficients of the two band splits
    float s1 = 0.0f, s2 = 0.0f;

    std::unique_ptr<float[]> line; ///< a + 1 cells: 10 ms and one guard cell
    std::int32_t lineLength = 0;   ///< a
    std::int32_t write = 0;
};
} // namespace Olvex::J5M
