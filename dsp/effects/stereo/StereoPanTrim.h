#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A 2 x 2 stereo matrix: each input channel has a level (-100..+12 dB, linear gain 4 n^2), a
    linear pan between the outputs and a polarity per output it reaches. Gain changes ramp per
    block; a block with nothing pending is a plain matrix multiply. */
class StereoPanTrim : public EffectFrame
{
public:
    StereoPanTrim(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Current gain of a path: 0 left to left, 1 left to right, 2 right to left, 3 right to right. */
    [[nodiscard]] float getGain(int path) const noexcept { return current[path & 3]; }
    [[nodiscard]] float getTarget(int path) const noexcept { return target[path & 3]; }
    [[nodiscard]] bool isChangePending() const noexcept { return changePending; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float target[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float current[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    bool changePending = false;
};
} // namespace Olvex::J5M
