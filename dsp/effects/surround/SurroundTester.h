#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A channel-identification signal: a tone of 250 Hz x (channel + 1) added to one output
    channel at a time, one second each through channels 0-7, then a second of pause. Steps
    change at block boundaries. No parameters, no tail. */
class SurroundTester : public EffectFrame
{
public:
    SurroundTester(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** 0..7 the channel playing, 8 the pause. */
    [[nodiscard]] int getStep() const noexcept { return step; }

protected:
    void parameterChanged(std::int64_t, float) noexcept override {}
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return channels; }

private:
    std::int32_t accumulator = 0;
    std::int32_t period = 48000;
    int step = 0;
    float phase = 0.0f;
    float increment = 0.0f;
    int channels = 2; ///< output channels of the stream (1..8): the tone skips the others
};
} // namespace Olvex::J5M
