#pragma once

#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/reverb/DattorroPlate.h"

namespace Olvex::J5M
{
/** The effect frame of the reverbs built on the plate (DattorroReverb, DattorroReverbSimplified,
    ModReverb): the plate, the rows of the effect's table that drive it, and the start of a
    block. */
class DattorroPlateEffect : public EffectFrame
{
public:
    /** The index in an effect's table of each plate row, in the order of DattorroPlate::Row. */
    struct PlateRows
    {
        std::int64_t index[9];
    };
    static_assert(static_cast<int>(DattorroPlate::Row::mix) == 8, "PlateRows holds one index per plate row");

    [[nodiscard]] const DattorroPlate& getPlate() const noexcept { return plate; }

protected:
    DattorroPlateEffect(xvDSP_Parent* parent, xvStreamInfo* info, const PlateRows& rows) noexcept
        : EffectFrame(parent, info), plateRowIndices(rows)
    {
    }

    /** Hands the value of a plate row to the plate; the effect handles its other rows (Decay
        and Stereo Width, read at the start of each block, and its own). */
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    /** The silence tail, kept running while the plate's mix or modulation still glides, and the
        plate's glide steps: false when the block is skipped. */
    bool beginPlateBlock(std::uint64_t* flags, std::int64_t frames) noexcept;

    DattorroPlate plate;

private:
    const PlateRows plateRowIndices;
};
} // namespace Olvex::J5M
