#pragma once

#include "ParametricEQ.h"

namespace Olvex::J5M
{
/** The five-channel form of ParametricEQ: the same bands, slopes, glides and curve (keys 26 and
    27), one set of coefficients for left, right, the surround pair and the centre. No meters,
    no reduced mode; a band-type change notifies only its own row. A block rendered while the
    input is flagged silent sets the surround-pair and centre bits (20 and 21) of the flags. */
class SurroundParametricEQ : public ParametricEQ
{
public:
    static constexpr int channels = 5;

    SurroundParametricEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    /** Needs five input and five output channel pointers; otherwise renders nothing. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

protected:
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return channels; }
};
} // namespace Olvex::J5M
