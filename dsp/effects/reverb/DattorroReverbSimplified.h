#pragma once

#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/reverb/DattorroPlate.h"

namespace Olvex::J5M
{
/** The Dattorro plate without the octave shifter and with a fixed wet gain of 0.25. */
class DattorroReverbSimplified : public EffectFrame
{
public:
    DattorroReverbSimplified(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    [[nodiscard]] const DattorroPlate& getPlate() const noexcept { return plate; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    DattorroPlate plate;
};
} // namespace Olvex::J5M
