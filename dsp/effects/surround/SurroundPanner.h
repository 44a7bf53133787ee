#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** The value types of the surround panners' rows. */
namespace SurroundPanTypes
{
extern const xvParameterTypePercent percentType;     ///< "%.0f" "%", 0..100
extern const xvParameterTypeBiPercent biPercentType; ///< "%+.0f" "%", -100..100
extern const xvParameterTypeString rearOrderType;    ///< "LR|RL"
extern const xvParameterTypeString autoType;         ///< "Off|Left|Right"
extern const xvParameterTypeOnOff onOffType;
extern const xvParameterTypedB lfeType; ///< "%+.1f" "dB", -100..12
} // namespace SurroundPanTypes

/** The frame both surround panners (SurroundPan, StereoSurroundPan) sit on: the six rows their
    tables end with ("RearOrder", "LFELevel", "Rotate", "Auto", "Sync", "Rate"), their value
    types and what they set, the Rate row whose type follows Sync, the rotation the Auto LFO
    turns once per update interval, and the LFE gain's glide. */
class SurroundPanner : public EffectFrame
{
public:
    /** The rows both tables end with, in this order. */
    enum PannerRow : std::int64_t
    {
        rearOrderRow,
        lfeRow,
        rotateRow,
        autoRow,
        syncRow,
        rateRow,
        pannerRowCount
    };

    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == first + rateRow; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] int getInterval() const noexcept { return interval; }

protected:
    /** table: the panner's rows, with the six shared ones from index firstPannerRow on. */
    SurroundPanner(xvDSP_Parent* parent, xvStreamInfo* info, const ParameterRow* table, std::int64_t firstPannerRow) noexcept
        : EffectFrame(parent, info), rateInfo(table[firstPannerRow + rateRow]), first(firstPannerRow)
    {
    }

    /** Sets what a shared row drives (Rate through updateRate); false for the panner's own rows. */
    bool setPannerRow(std::int64_t index, float normalised) noexcept;
    /** The LFO's increment per update from Rate, free or synced, in the panner's own arithmetic. */
    virtual void updateRate() noexcept = 0;
    /** The rotation of this update, in turns: Rotate, plus the LFO's turn while Auto is on (with
        Auto off the phase rests at 1). */
    [[nodiscard]] float rotationNow() noexcept;
    /** A gain's glide to target: at once when snap, else over one update interval. */
    void glideGain(float& gain, float& step, float target, bool snap) const noexcept
    {
        if (snap)
        {
            gain = target;
            step = 0.0f;
        }
        else
            step = (target - gain) * inverseInterval;
    }
    /** The LFE gain's glide to its target. */
    void glideLfe(bool snap) noexcept { glideGain(lfe, lfeStep, lfeTarget, snap); }
    /** Moves the LFO's phase on by the turns of blocks that were skipped (wrapping into -1..1). */
    void skipPhase(float turns) noexcept
    {
        phase += turns;
        while (phase > 1.0f)
            phase -= 2.0f;
    }
    /** Flags the six channels of the block (L, R, Ls, Rs, C, LFE): false when a buffer is missing. */
    bool takeSixChannels(float** in, float** out, std::uint64_t* flags) noexcept;
    /** Counts one frame toward the next update: true when it is due, the LFO's phase then moved
        on by increment (wrapping into -1..1). */
    bool updateDue(float increment) noexcept
    {
        if (--countdown > 0)
            return false;
        countdown = interval;
        phase += increment;
        if (phase > 1.0f)
            phase -= 2.0f;
        return true;
    }
    [[nodiscard]] int outputChannels() const noexcept override { return 6; }

    xvParameterInfo rateInfo; ///< the Rate row, with the type Sync chooses
    bool rearSwap = false;
    float lfeTarget = 0.0f;
    float rotation = 0.0f;      ///< -100..100
    float autoDirection = 0.0f; ///< -0.5 left, 0.5 right, 0 off
    bool sync = false;
    float phase = 1.0f;         ///< the LFO, -1..1
    int interval = 64;          ///< frames per update
    float inverseInterval = 1.0f / 64.0f;
    int countdown = 1;
    float lfe = 0.0f, lfeStep = 0.0f;

private:
    const std::int64_t first;
};
} // namespace Olvex::J5M
