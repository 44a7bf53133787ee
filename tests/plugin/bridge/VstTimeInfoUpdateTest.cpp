#include "plugin/bridge/VstTimeInfoUpdate.h"

#include <gtest/gtest.h>

#include <functional>

using juce::AudioPlayHead;
using Position = juce::AudioPlayHead::PositionInfo;

TEST(VstTimeInfoUpdate, ResetGivesTheDefaults)
{
    VstTimeInfo info;
    info.flags = -1;
    ZntBridge::resetVstTimeInfo(info, 96000.0);
    EXPECT_EQ(info.flags, 0x1C0);
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.timeSigNumerator, 4);
    EXPECT_EQ(info.timeSigDenominator, 4);
    EXPECT_EQ(info.sampleRate, 96000.0);
    EXPECT_EQ(info.samplePos, 0.0);
}

TEST(VstTimeInfoUpdate, EachItemSetsOrClearsItsFlag)
{
    const struct
    {
        VstInt32 flag;
        std::function<void(Position&)> give;
        std::function<bool(const VstTimeInfo&)> valueArrived;
        const char* what;
    } cases[] = {
        {kVstTimeSigValid, [](Position& p) { p.setTimeSignature(AudioPlayHead::TimeSignature{7, 8}); },
         [](const VstTimeInfo& t) { return t.timeSigNumerator == 7 && t.timeSigDenominator == 8; }, "time signature"},
        {kVstPpqPosValid, [](Position& p) { p.setPpqPosition(3.25); }, [](const VstTimeInfo& t) { return t.ppqPos == 3.25; },
         "quarter-note position"},
        {kVstBarsValid, [](Position& p) { p.setPpqPositionOfLastBarStart(2.0); },
         [](const VstTimeInfo& t) { return t.barStartPos == 2.0; }, "bar start"},
        {kVstNanosValid, [](Position& p) { p.setHostTimeNs(12345); },
         [](const VstTimeInfo& t) { return t.nanoSeconds == 12345.0; }, "host time"},
        {kVstTempoValid, [](Position& p) { p.setBpm(133.0); }, [](const VstTimeInfo& t) { return t.tempo == 133.0; }, "tempo"},
        {kVstCyclePosValid, [](Position& p) { p.setLoopPoints(AudioPlayHead::LoopPoints{4.0, 8.0}); },
         [](const VstTimeInfo& t) { return t.cycleStartPos == 4.0 && t.cycleEndPos == 8.0; }, "loop points"},
        {kVstTransportCycleActive, [](Position& p) { p.setIsLooping(true); }, [](const VstTimeInfo&) { return true; },
         "looping"},
    };
    for (const auto& c : cases)
    {
        VstTimeInfo info;
        ZntBridge::resetVstTimeInfo(info, 44100.0);
        Position present;
        c.give(present);
        ZntBridge::updateVstTimeInfo(info, present);
        EXPECT_NE(info.flags & c.flag, 0) << c.what << " present";
        EXPECT_TRUE(c.valueArrived(info)) << c.what;

        const VstTimeInfo before = info;
        ZntBridge::updateVstTimeInfo(info, Position{});
        EXPECT_EQ(info.flags & c.flag, 0) << c.what << " absent";
        EXPECT_TRUE(c.valueArrived(info) == c.valueArrived(before)) << c.what << ": the old value stays";
    }
}

TEST(VstTimeInfoUpdate, TransportChangedOnlyWhenThePairChanges)
{
    const struct
    {
        bool playing, recording;
        bool changed;
    } steps[] = {
        {false, false, false}, {true, false, true}, {true, false, false}, {true, true, true},
        {true, true, false},   {false, true, true}, {false, false, true}, {false, false, false},
    };
    VstTimeInfo info;
    ZntBridge::resetVstTimeInfo(info, 44100.0);
    int step = 0;
    for (const auto& s : steps)
    {
        Position p;
        p.setIsPlaying(s.playing);
        p.setIsRecording(s.recording);
        ZntBridge::updateVstTimeInfo(info, p);
        EXPECT_EQ((info.flags & kVstTransportChanged) != 0, s.changed) << "step " << step;
        EXPECT_EQ((info.flags & kVstTransportPlaying) != 0, s.playing) << "step " << step;
        EXPECT_EQ((info.flags & kVstTransportRecording) != 0, s.recording) << "step " << step;
        ++step;
    }
}

TEST(VstTimeInfoUpdate, SmpteCodesAndOffset)
{
    const struct
    {
        int base;
        bool drop, pullDown;
        VstInt32 code;
        bool valid;
        VstInt32 offsetAtOneSecond;
    } cases[] = {
        {24, false, false, 0, true, 1920},  {24, false, true, 10, true, 1918},
        {25, false, false, 1, true, 2000},  {25, false, true, 11, true, 1998},
        {30, false, false, 3, true, 2400},  {30, true, false, 5, true, 2400},
        {30, false, true, 2, true, 2398},   {30, true, true, 4, true, 2398},
        {60, false, false, 13, true, 4800}, {60, false, true, 12, true, 4795},
        {48, false, false, 0, false, 3840},
    };
    for (const auto& c : cases)
    {
        VstTimeInfo info;
        ZntBridge::resetVstTimeInfo(info, 44100.0);
        Position p;
        p.setFrameRate(AudioPlayHead::FrameRate().withBaseRate(c.base).withDrop(c.drop).withPullDown(c.pullDown));
        p.setTimeInSeconds(1.0);
        ZntBridge::updateVstTimeInfo(info, p);
        EXPECT_EQ(info.smpteFrameRate, c.code) << c.base << " drop " << c.drop << " pull " << c.pullDown;
        EXPECT_EQ((info.flags & kVstSmpteValid) != 0, c.valid) << c.base;
        EXPECT_EQ(info.smpteOffset, c.offsetAtOneSecond) << c.base << " pull " << c.pullDown;
    }

    VstTimeInfo info;
    ZntBridge::resetVstTimeInfo(info, 44100.0);
    info.flags |= kVstSmpteValid;
    info.smpteFrameRate = 3;
    ZntBridge::updateVstTimeInfo(info, Position{});
    EXPECT_EQ(info.smpteFrameRate, 0);
    EXPECT_EQ(info.smpteOffset, 0);
    EXPECT_NE(info.flags & kVstSmpteValid, 0) << "the SMPTE flag is never cleared";
}
