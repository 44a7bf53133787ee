#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Three-voice string-machine ensemble: the mono sum feeds one 50 ms line; three read heads chase
    delay targets that one LFO (phase-shifted per voice) moves, each with a shimmer wobble at 5, 6
    and 7 times the LFO rate. Heads are steered once per 64 frames by their speed, never backwards.
    The voices are summed into both outputs, the difference of the first two spread by Width. */
class Ensemble : public EffectFrame
{
public:
    static constexpr std::int32_t controlPeriod = 64;
    static constexpr int heads = 3;

    Ensemble(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Present delay of head k (0..2) behind the newest sample, in samples. */
    [[nodiscard]] float getHeadDelay(int k) const noexcept;
    [[nodiscard]] float getHeadSpeed(int k) const noexcept { return head[k].speed; }
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return ring.length; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Head
    {
        std::int32_t index = 0;
        float fraction = 0.0f;
        float speed = 0.0f; ///< at most 0
    };

    void controlUpdate() noexcept;

    bool changed = false;
    float lfoStep = 0.0f; ///< per control update; a cycle is 2 units
    float phase = 0.0f;
    FrameGrid controlGrid{controlPeriod}; ///< the control updates, counted from the reset
    float dryTarget = 0.0f, wetTarget = 0.0f, depthTarget = 0.0f, delayTarget = 0.0f, shimmerTarget = 0.0f, widthTarget = 0.0f;
    float depth = 0.0f, delay = 0.0f, shimmer = 0.0f; ///< settle at control rate
    BlockGlide width, dry, wet;
    GuardedRing ring; ///< L cells and one guard
    Head head[heads];
};
} // namespace Olvex::J5M
