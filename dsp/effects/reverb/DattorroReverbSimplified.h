#pragma once

#include "dsp/effects/reverb/DattorroPlateEffect.h"

namespace Olvex::J5M
{
/** The Dattorro plate without the octave shifter and with a fixed wet gain of 0.25. */
class DattorroReverbSimplified : public DattorroPlateEffect
{
public:
    DattorroReverbSimplified(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

protected:
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
};
} // namespace Olvex::J5M
