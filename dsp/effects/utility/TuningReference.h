#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A steady reference tone at a note relative to a concert pitch (400..480 Hz), added to both
    outputs. The wave is a cubic (phase - phase^3) that blends into a sine of the same peak as
    the pitch rises. setData "J5zz" switches the tone off. */
class TuningReference : public EffectFrame
{
public:
    TuningReference(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    /** Phase step per frame: twice the tone frequency over fs (the phase runs -1..1). */
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getLevelTarget() const noexcept { return levelTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float increment = 0.0f;
    float levelTarget = 0.0f;
    float level = 0.0f;
    float phase = 0.0f;
};
} // namespace Olvex::J5M
