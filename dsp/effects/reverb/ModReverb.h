#pragma once

#include "dsp/effects/reverb/DattorroPlateEffect.h"
#include "dsp/effects/reverb/GrainPitchShifter.h"

namespace Olvex::J5M
{
/** "Base/Granular Mix": linear 0..100 shown as "075/025" (100 - a, a = trunc(100 n)). */
class xvParameterTypeOctavesMix : public xvParameterTypeFloat
{
public:
    xvParameterTypeOctavesMix() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 100.0f) {}
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** The modulated plate with two granular pitch shifters: A always on the input, B also inside
    the loop in "Infinite" mode, so the shift compounds on every pass. Wet gain 0.25. */
class ModReverb : public DattorroPlateEffect
{
public:
    ModReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] const GrainPitchShifter& getShifterA() const noexcept { return shifterA; }
    [[nodiscard]] const GrainPitchShifter& getShifterB() const noexcept { return shifterB; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    GrainPitchShifter shifterA, shifterB;
};
} // namespace Olvex::J5M
