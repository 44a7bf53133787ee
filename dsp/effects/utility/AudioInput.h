#pragma once

#include "dsp/core/J5StreamManager.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>

namespace Olvex::J5M
{
/** Brings the host's live input into a chain: the host's input channels, scaled by a level, are
    added to the block, DC is removed, and a peak meter is published (getData key 2). Without a
    patch host offering a stream manager it is inert. */
class AudioInput : public EffectFrame
{
public:
    static constexpr int maxChannels = 8;

    AudioInput(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Key 2: the meter, min(1, 0.15 ln(peak) + 1), refreshed when a new block's peak waits. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    J5StreamManager* streams = nullptr;
    float target = 1.0f, current = 1.0f;
    float dcRate = 0.0f;
    float dc[maxChannels] = {};
    std::atomic<float> peak{0.0f}; ///< the last block's peak; negative once read
    float meter = 0.0f;
};
} // namespace Olvex::J5M
