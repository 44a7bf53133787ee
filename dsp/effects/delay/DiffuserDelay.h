#pragma once

#include "DiffuserDelayBase.h"

namespace Olvex::J5M
{
/** Tempo-synced echo whose repeats smear into a wash: a four-section allpass diffuser at the
    start of one mono line, two taps (left the long one, right the short), damped feedback. A
    change of time or diffusion fades out, erases the line and fades back in. It runs in place:
    a caller passing separate buffers gets its input copied to the output first. */
class DiffuserDelay : public DiffuserDelayBase
{
public:
    enum Parameter
    {
        mix, delay, fdbk, hiDamp, diffusionRow, count
    };
    static constexpr float lineSecondsValue = 6.01f;

    DiffuserDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    /** Null keeps everything; otherwise re-derives and clears, the tail counter keeps its value. */
    bool setStreamInfo(xvStreamInfo* info) override;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
};
} // namespace Olvex::J5M
