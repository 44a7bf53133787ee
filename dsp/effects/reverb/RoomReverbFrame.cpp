#include "RoomReverbFrame.h"

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"
#include "dsp/blocks/reverb/TankControls.h"

namespace Olvex::J5M
{
template <class Early, class Tank>
bool RoomReverbFrame<Early, Tank>::applyRoomRow(std::int64_t index, float n) noexcept
{
    const std::int64_t row = index - first;
    if (row < 0 || row >= Room::rowCount)
        return false;
    const auto hz = [&] { return roomTable[index].type->normalisedToValue(n); };
    const auto curve = [](float x) noexcept { return TankControls::ambienceGain(x); };
    switch (row)
    {
    case Room::preDelay: early.setPreDelay(n * n); break;
    case Room::erGain:
        erGain.target = curve(n);
        tailGain.target = curve(1.0f - n);
        break;
    case Room::roomSize: tank.setSize(n); break;
    case Room::timeMain: tank.setTime(n); break;
    case Room::timeHigh: tank.setTimeHigh(n); break;
    case Room::freqHigh: tank.setFreqHigh(2.0f * hz() / sampleRate); break;
    case Room::highCut:
        hcA = dampingCoefficient(2.0f * hz() / sampleRate);
        hcGain = (1.0f - hcA) * 0.5f;
        break;
    case Room::mix:
        dry.target = curve(n);
        wet.target = curve(1.0f - n);
        break;
    case Room::erType: early.setType(roomTable[index].type->normalisedToIndex(n)); break;
    case Room::erSpread: early.setLength(n); break;
    case Room::reverbDelay: early.setReverbDelay(n * n); break;
    case Room::density: tank.setDensity(n); break;
    case Room::ambience: tank.setAmbience(n); break;
    case Room::timeLow: tank.setTimeLow(n); break;
    case Room::freqLow: tank.setFreqLow(2.0f * hz() / sampleRate); break;
    default: return false; // the widths
    }
    return true;
}

template <class Early, class Tank>
void RoomReverbFrame<Early, Tank>::capTankTimes() noexcept
{
    if (value(first + Room::timeMain) > 0.7f)
        tank.setTime(0.7f);
    if (value(first + Room::timeLow) > 0.5f)
        tank.setTimeLow(0.5f);
    if (value(first + Room::timeHigh) > 0.5f)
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
