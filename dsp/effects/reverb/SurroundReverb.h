#pragma once

#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"
#include "dsp/effects/reverb/StereoReverb.h"

#include <memory>

namespace Olvex::J5M
{
/** Five-channel room reverb (0 left, 1 right, 2 left surround, 3 right surround, 4 centre): the
    chain of StereoReverb without its low cut, with a ring-neighbour input spread, one tank line
    and one reflection line per channel, and a two-stage output width that leaves the centre
    unmixed. */
class SurroundReverb : public RoomReverbFrame<SurroundEarlyReflections, SurroundReverbTank>
{
public:
    /** The reverb-time type of StereoReverb, as this effect's own object. */
    using xvParameterTypeW5RevT = StereoReverb::xvParameterTypeW2RevT;

    SurroundReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    /** Input spread weights: own channel, each ring neighbour, the five-channel sum. */
    struct Spread
    {
        float self = 1.0f, neighbour = 0.0f, all = 0.0f;
    };
    [[nodiscard]] Spread getSpread() const noexcept { return spread; }
    [[nodiscard]] float getOutputLevel() const noexcept { return outputLevel; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return 5; }

private:
    // scratch: five feeds (left, right, centre, left surround, right surround) and five reflections
    std::int64_t capacity = 0;
    std::unique_ptr<float[]> feed[5], er[5];
    // high-cut memory, per feed
    float hcX1[5] = {}, hcY1[5] = {};
    Spread spread;
    StereoReverb::Width outWidth;
    float outputLevel = 1.0f;
};
} // namespace Olvex::J5M
