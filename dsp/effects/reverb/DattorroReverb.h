#pragma once

#include "dsp/effects/reverb/DattorroPlateEffect.h"
#include "dsp/effects/reverb/OctaveShifter.h"

namespace Olvex::J5M
{
/** Stereo plate reverb on Dattorro's figure-eight network, with an octave-up shifter working
    once on the input or on every pass inside the loop, LFO-modulated tank allpasses and a
    stereo width that cross-mixes the two tap sums. */
class DattorroReverb : public DattorroPlateEffect
{
public:
    DattorroReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** 'gain' sets the wet gain to 0.25 for the life of the instance; other keys are refused. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    [[nodiscard]] const OctaveShifter& getShifter() const noexcept { return shifter; }
    [[nodiscard]] float getWetGain() const noexcept { return wetGain; }

protected:
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    OctaveShifter shifter;
    float wetGain = 1.0f;
};
} // namespace Olvex::J5M
