#pragma once

#include "ThreeBandDesign.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** The frame ThreeBandEQ and FourBandEQ share: ValueCount coefficients that the rows set as
    targets and that glide once per block after a change, the shelves' rows, and the start of a
    block, where the silence tail keeps rendering while a change is pending. */
template <int ValueCount>
class ThreeBandFrame : public EffectFrame
{
public:
    [[nodiscard]] float target(int v) const noexcept { return targets[v]; }

protected:
    /** The table indices of the shelves' rows and the value indices of their coefficients (k
        of each shelf, its gain term g right after). */
    struct ShelfRows
    {
        std::int64_t lowGain, lowFreq, highGain, highFreq;
        int lowK, highK;
    };

    ThreeBandFrame(xvDSP_Parent* parent, xvStreamInfo* info, const ShelfRows& rows) noexcept
        : EffectFrame(parent, info), shelfRows(rows)
    {
    }

    /** Sets the targets of a shelf from a row of its; false for any other row. */
    bool setShelfTargets(std::int64_t index) noexcept
    {
        const ShelfRows& r = shelfRows;
        ThreeBandDesign::Shelf s;
        int k;
        if (index == r.lowGain || index == r.lowFreq)
        {
            s = ThreeBandDesign::low(value(r.lowGain), value(r.lowFreq), inverseSampleRate);
            k = r.lowK;
        }
        else if (index == r.highGain || index == r.highFreq)
        {
            s = ThreeBandDesign::high(value(r.highGain), value(r.highFreq), inverseSampleRate);
            k = r.highK;
        }
        else
            return false;
        targets[k] = s.k;
        targets[k + 1] = s.g;
        return true;
    }

    /** Sets the targets F, mg and d of a mid band whose F is value k. */
    void setMidTargets(int k, ThreeBandDesign::Mid m) noexcept
    {
        targets[k] = m.F;
        targets[k + 1] = m.mg;
        targets[k + 2] = m.d;
    }

    /** The silence tail and the start of the glides: false when the block is skipped; gliding
        says whether the values move during it (a change that has not settled keeps the next
        block gliding too). */
    bool beginBlock(std::uint64_t* flags, std::int64_t frames, bool& gliding) noexcept
    {
        gliding = false;
        if (!(*flags & xvProcessFlags::inputSilent))
            silenceCountdown = tailLength;
        else if (silenceCountdown > 0)
            silenceCountdown -= frames;
        else
        {
            *flags |= xvProcessFlags::outputSilent;
            if (!changed)
                return false;
        }
        *flags &= ~xvProcessFlags::outputSilent;
        if (changed)
        {
            changed = false;
            for (int k = 0; k < ValueCount; ++k)
            {
                glides[k].begin(targets[k], smoothingFactor);
                gliding = gliding || glides[k].step != 0.0f;
            }
            changed = gliding;
        }
        return true;
    }

    /** After a gliding block: every value takes what its frames reached. */
    void endGlides(bool gliding) noexcept
    {
        if (gliding)
            for (int k = 0; k < ValueCount; ++k)
                glides[k] = glideEnd[k];
    }

    /** Every value at its target and nothing pending (after preparation). */
    void snapValues() noexcept
    {
        changed = false;
        for (int v = 0; v < ValueCount; ++v)
            glides[v].snap(targets[v]);
    }

    bool changed = false;
    float targets[ValueCount] = {};
    BlockGlide glides[ValueCount];
    BlockGlide glideEnd[ValueCount]; ///< the glides after a gliding block's channel pass

private:
    const ShelfRows shelfRows;
};
} // namespace Olvex::J5M
