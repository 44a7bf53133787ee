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

    /** Five channels when the stream information announces at least five inputs and outputs,
        otherwise left and right only: the channel arrays are never read past the announced
        set. A null pointer among the channels used renders nothing. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

protected:
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return active; }

private:
    int active = 2; ///< channels of the current call: 5, or 2 for a stereo stream
};
} // namespace Olvex::J5M
