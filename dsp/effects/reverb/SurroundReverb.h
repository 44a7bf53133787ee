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
class SurroundReverb : public EffectFrame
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
    [[nodiscard]] const SurroundReverbTank& getTank() const noexcept { return tank; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return 5; }

private:
    struct Gain
    {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void begin(float smoothing) noexcept
        {
            step = (target - current) * smoothing;
            if (std::fabs(step) < 1e-6f)
            {
                current = target;
                step = 0.0f;
            }
        }
    };

    SurroundEarlyReflections early;
    SurroundReverbTank tank;
    // scratch: five feeds (left, right, centre, left surround, right surround) and five reflections
    std::int64_t capacity = 0;
    std::unique_ptr<float[]> feed[5], er[5];
    // high cut, per feed
    float hcA = 0.0f, hcGain = 0.0f;
    float hcX1[5] = {}, hcY1[5] = {};
    Gain dry, wet, erGain, tailGain;
    Spread spread;
    StereoReverb::Width outWidth;
    float outputLevel = 1.0f;
};
} // namespace Olvex::J5M
