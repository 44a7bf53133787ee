#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Six-channel router (left, right, left surround, right surround, centre, LFE): each output
    takes a copy of any input channel or silence, and the channel-presence bits 20-22 of the
    flags word follow the routing. */
class ChannelRouter : public EffectFrame
{
public:
    ChannelRouter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Source of output k: 0 silence, 1..6 input channel 0..5. */
    [[nodiscard]] int getSource(int output) const noexcept { return source[output]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return 6; }

private:
    int source[6] = {1, 2, 3, 4, 5, 6};
    // One block of zeros for the outputs routed to silence; the frame's chunking keeps every
    // rendered block within it.
    std::unique_ptr<float[]> silence;
    std::int64_t silenceLength = 0;
};
} // namespace Olvex::J5M
