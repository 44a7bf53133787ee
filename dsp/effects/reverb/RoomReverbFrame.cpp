#include "RoomReverbFrame.h"

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"
#include "dsp/blocks/reverb/TankControls.h"

namespace Olvex::J5M
{
namespace RoomReverbTypes
{
const xvParameterTypeSquared delayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp freqHighType("Hz", nullptr, 2000.0f, 20000.0f);
const xvParameterTypeExp freqLowType("Hz", nullptr, 20.0f, 2000.0f);
} // namespace RoomReverbTypes

template <class Early, class Tank>
bool RoomReverbFrame<Early, Tank>::applyRoomRow(std::int64_t index, float n) noexcept
{
    const std::int64_t row = index - first;
    if (row < 0 || row >= RoomRows::rowCount)
        return false;
    const auto hz = [&] { return roomTable[index].type->normalisedToValue(n); };
    const auto curve = [](float x) noexcept { return TankControls::ambienceGain(x); };
    // The blocks size and place their lines at 32 kHz or more: below it the delays, the room's
    // size and the reflections' spread are passed as the share of 32 kHz's samples the rate's
    // take, so they last as long as set (and the tail, whose gains act per pass through the
    // lines, rings as long).
    const float share = TankControls::floorShare(sampleRate);
    const auto delay = [&](float x) noexcept { return share < 1.0f ? x * share : x; };
    const auto scaled = [&](float v) noexcept { return TankControls::belowFloor(v, share); };
    switch (row)
    {
    case RoomRows::preDelay: early.setPreDelay(delay(n * n)); break;
    case RoomRows::erGain:
        erGain.target = curve(n);
        tailGain.target = curve(1.0f - n);
        break;
    case RoomRows::roomSize: tank.setSize(scaled(n)); break;
    case RoomRows::timeMain: tank.setTime(n); break;
    case RoomRows::timeHigh: tank.setTimeHigh(n); break;
    case RoomRows::freqHigh: tank.setFreqHigh(2.0f * hz() / sampleRate); break;
    case RoomRows::highCut:
        hcA = dampingCoefficient(2.0f * hz() / sampleRate);
        hcGain = (1.0f - hcA) * 0.5f;
        break;
    case RoomRows::mix:
        dry.target = curve(n);
        wet.target = curve(1.0f - n);
        break;
    case RoomRows::erType: early.setType(roomTable[index].type->normalisedToIndex(n)); break;
    case RoomRows::erSpread: early.setLength(scaled(n)); break;
    case RoomRows::reverbDelay: early.setReverbDelay(delay(n * n)); break;
    case RoomRows::density: tank.setDensity(n); break;
    case RoomRows::ambience: tank.setAmbience(n); break;
    case RoomRows::timeLow: tank.setTimeLow(n); break;
    case RoomRows::freqLow: tank.setFreqLow(2.0f * hz() / sampleRate); break;
    default: return false; // the widths
    }
    return true;
}

template <class Early, class Tank>
void RoomReverbFrame<Early, Tank>::capTankTimes() noexcept
{
    if (value(first + RoomRows::timeMain) > 0.7f)
        tank.setTime(0.7f);
    if (value(first + RoomRows::timeLow) > 0.5f)
        tank.setTimeLow(0.5f);
    if (value(first + RoomRows::timeHigh) > 0.5f)
        tank.setTimeHigh(0.5f);
}

template <class Early, class Tank>
void RoomReverbFrame<Early, Tank>::prepareRoom() noexcept
{
    tank.setSampleRate(sampleRate);
    // The tank keeps its damping states across setSampleRate; a reset clears them as well.
    tank.lowBand.reset();
    tank.highBand.reset();
    // Parameters apply at once here; changes after this go through the blocks' fades.
    early.changeFade.deferring.store(false, std::memory_order_release);
    tank.changeFade.deferring.store(false, std::memory_order_release);
    reapplyParameters();
    early.active = early.lines[0].enabled;
    early.changeFade.arm();
    tank.changeFade.arm();
    for (Gain* g : {&dry, &wet, &erGain, &tailGain})
        g->snap();
}

template <class Early, class Tank>
bool RoomReverbFrame<Early, Tank>::beginRoomBlock(std::uint64_t* flags, std::int64_t frames) noexcept
{
    if (silenceTail(flags, frames))
    {
        if (early.changeFade.isIdle() && tank.changeFade.isIdle())
            return false;
        *flags &= ~xvProcessFlags::outputSilent;
    }
    return true;
}

template class RoomReverbFrame<StereoEarlyReflections, ReverbTank>;
template class RoomReverbFrame<SurroundEarlyReflections, SurroundReverbTank>;
} // namespace Olvex::J5M
