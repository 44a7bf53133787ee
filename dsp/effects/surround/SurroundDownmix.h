#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Six-channel level, width and fold-down: a level per channel, a width for the front and for
    the surround pair, and switches that fold the surround pair, the centre and the LFE into
    front left and right (clearing their presence bits). No audio memory; gains glide. */
class SurroundDownmix : public EffectFrame
{
public:
    SurroundDownmix(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Gain k: 0 left, 1 right, 2 front width, 3 left surround, 4 right surround, 5 rear width,
        6 centre, 7 LFE. */
    [[nodiscard]] float getGain(int k) const noexcept { return current[k]; }
    [[nodiscard]] float getTarget(int k) const noexcept { return target[k]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return 6; }

private:
    void updateLevel(std::int64_t index) noexcept;

    float target[8] = {};
    float current[8] = {};
    float outputGain = 1.0f;
    bool foldRear = true, foldCentre = true, foldLfe = true;
    bool changed = false;
};
} // namespace Olvex::J5M
