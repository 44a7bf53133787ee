#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** The rows both room reverbs have, in this order from the table index of Pre-Delay on. */
namespace RoomRows
{
enum Row : std::int64_t
{
    preDelay, erGain, roomSize, timeMain, timeHigh, freqHigh, highCut, mix,
    inWidth, erType, erSpread, reverbDelay, density, ambience, timeLow, freqLow, outWidth, rowCount
};
} // namespace RoomRows

/** The value types of the rows both room reverbs have (the reverb time and room lists are each
    reverb's own). */
namespace RoomReverbTypes
{
extern const xvParameterTypeSquared delayType;       ///< "%.0f" "ms", 0..250
extern const xvParameterTypePercent percentType;     ///< "%.0f" "%", 0..100
extern const xvParameterTypeBiPercent biPercentType; ///< "%+.0f" "%", -100..100
extern const xvParameterTypeExp freqHighType;        ///< 2000..20000 Hz
extern const xvParameterTypeExp freqLowType;         ///< 20..2000 Hz
} // namespace RoomReverbTypes

/** The frame of the room reverbs (StereoReverb with Early = StereoEarlyReflections and Tank =
    ReverbTank, SurroundReverb with their five-channel forms): the early reflections and the
    tank, the rows both reverbs have and what those drive, the gains glided once per block, the
    high cut's coefficients, the part of the preparation both share and the start of a block. */
template <class Early, class Tank>
class RoomReverbFrame : public EffectFrame
{
public:
    [[nodiscard]] const Tank& getTank() const noexcept { return tank; }

protected:
    using Gain = TargetGlide;

    /** table: the reverb's rows, with Pre-Delay at index firstRoomRow. */
    RoomReverbFrame(xvDSP_Parent* parent, xvStreamInfo* info, const ParameterRow* table, std::int64_t firstRoomRow) noexcept
        : EffectFrame(parent, info), roomTable(table), first(firstRoomRow)
    {
    }

    /** Applies a shared row's value; false for the input and output width (each reverb's own)
        and for the reverb's other rows. */
    bool applyRoomRow(std::int64_t index, float n) noexcept;
    /** Key 'J5zz': the tank's times held at 0.7 (main) and 0.5 (low and high) at most; the
        stored values come back with the next set or preparation. */
    void capTankTimes() noexcept;
    /** The preparation after the early reflections have their rate: the tank's rate (its
        damping states are cleared as well), every parameter applied at once, the blocks' fades
        armed and the gains at their targets. */
    void prepareRoom() noexcept;
    /** The silence tail, held open while a change still fades in the reflections or the tank:
        false when the block is skipped. */
    bool beginRoomBlock(std::uint64_t* flags, std::int64_t frames) noexcept;
    /** Frames from `done` of a block of n the reflections and the tank run in one go. Their
        change fades act at the end of each run (start, silent point, end), so while a change is
        under way they run a frame at a time, so those steps fall on the same frames whatever
        the host's calls; once both are idle the rest of the block runs at once. */
    [[nodiscard]] int roomRun(int done, int n) const noexcept
    {
        return early.changeFade.isIdle() && tank.changeFade.isIdle() ? n - done : 1;
    }

    Early early;
    Tank tank;
    float hcA = 0.0f, hcGain = 0.0f; ///< the high cut's one-pole coefficient and input gain
    Gain dry, wet, erGain, tailGain;

private:
    const ParameterRow* roomTable;
    std::int64_t first;
};
} // namespace Olvex::J5M
