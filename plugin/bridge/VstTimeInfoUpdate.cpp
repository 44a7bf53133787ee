#include "plugin/bridge/VstTimeInfoUpdate.h"

#include <algorithm>
#include <cmath>

namespace ZntBridge
{
namespace
{
void setFlag(VstTimeInfo& info, VstInt32 flag, bool on) noexcept
{
    info.flags = on ? (info.flags | flag) : (info.flags & ~flag);
}

// VST 2.4 SMPTE codes by base rate: plain, drop-frame, pulled down (÷1.001), pulled-down drop.
struct SmpteRow
{
    int baseRate;
    VstInt32 plain, drop, pulledDown, pulledDownDrop;
};
constexpr SmpteRow smpteRows[] = {
    {24, 0, 0, 10, 10},  // 24 fps; 23.976
    {25, 1, 1, 11, 11},  // 25 fps; 24.975
    {30, 3, 5, 2, 4},    // 30, 30 drop; 29.97, 29.97 drop
    {60, 13, 13, 12, 12} // 60 fps; 59.94
};
} // namespace

void resetVstTimeInfo(VstTimeInfo& info, double sampleRate) noexcept
{
    info.tempo = 120.0;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.sampleRate = sampleRate;
    info.samplePos = 0.0;
    info.flags = kVstNanosValid | kVstAutomationWriting | kVstAutomationReading;
}

SmpteCode smpteCodeFor(const juce::AudioPlayHead::FrameRate& rate) noexcept
{
    for (const auto& row : smpteRows)
        if (row.baseRate == rate.getBaseRate())
        {
            const VstInt32 code = rate.isPullDown() ? (rate.isDrop() ? row.pulledDownDrop : row.pulledDown)
                                                    : (rate.isDrop() ? row.drop : row.plain);
            return {code, true};
        }
    return {};
}

void updateVstTimeInfo(VstTimeInfo& info, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (const auto samples = position.getTimeInSamples())
        info.samplePos = static_cast<double>(*samples);

    const auto signature = position.getTimeSignature();
    if (signature)
    {
        info.timeSigNumerator = signature->numerator;
        info.timeSigDenominator = signature->denominator;
    }
    setFlag(info, kVstTimeSigValid, signature.hasValue());

    const auto ppq = position.getPpqPosition();
    if (ppq)
        info.ppqPos = *ppq;
    setFlag(info, kVstPpqPosValid, ppq.hasValue());

    const auto barStart = position.getPpqPositionOfLastBarStart();
    if (barStart)
        info.barStartPos = *barStart;
    setFlag(info, kVstBarsValid, barStart.hasValue());

    const auto hostNs = position.getHostTimeNs();
    if (hostNs)
        info.nanoSeconds = static_cast<double>(*hostNs);
    setFlag(info, kVstNanosValid, hostNs.hasValue());

    const auto bpm = position.getBpm();
    if (bpm)
        info.tempo = *bpm;
    setFlag(info, kVstTempoValid, bpm.hasValue());

    const auto loop = position.getLoopPoints();
    if (loop)
    {
        info.cycleStartPos = loop->ppqStart;
        info.cycleEndPos = loop->ppqEnd;
    }
    setFlag(info, kVstCyclePosValid, loop.hasValue());
    setFlag(info, kVstTransportCycleActive, position.getIsLooping());

    constexpr VstInt32 transportPair = kVstTransportPlaying | kVstTransportRecording;
    const VstInt32 newPair = (position.getIsPlaying() ? kVstTransportPlaying : 0)
                             | (position.getIsRecording() ? kVstTransportRecording : 0);
    if ((info.flags & transportPair) != newPair)
        info.flags = (info.flags & ~transportPair) | newPair | kVstTransportChanged;
    else
        info.flags &= ~kVstTransportChanged;

    double effectiveRate = 0.0;
    if (const auto rate = position.getFrameRate())
    {
        const auto smpte = smpteCodeFor(*rate);
        info.smpteFrameRate = smpte.code;
        if (smpte.known)
            info.flags |= kVstSmpteValid;
        effectiveRate = rate->getBaseRate() / (rate->isPullDown() ? 1.001 : 1.0);
    }
    else
        info.smpteFrameRate = 0;

    // The SMPTE offset counts 80ths of a frame.
    const double seconds = position.getTimeInSeconds().orFallback(0.0);
    const double offset = seconds * 80.0 * effectiveRate + 0.5;
    info.smpteOffset = std::isfinite(offset) ? static_cast<VstInt32>(std::clamp(offset, -2147483648.0, 2147483647.0)) : 0;
}
} // namespace ZntBridge
