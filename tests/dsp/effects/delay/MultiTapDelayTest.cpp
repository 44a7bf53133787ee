// The multi-tap delays: tap positions and gains, the routing answers, preset records, the
// crossfade every tap change runs, and the surround form's rear send and channel use.

#include "dsp/effects/delay/MultiTapDelay.h"
#include "dsp/effects/delay/MultiTapSurround.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
template <class T>
struct TapRig
{
    explicit TapRig(float rate = 48000.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<T>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    /** Renders in place over the eight channels; flags each block start with startFlags. */
    void render(Stereo& io, std::uint64_t startFlags = 0, int block = 512)
    {
        for (std::size_t done = 0; done < io.left.size(); done += static_cast<std::size_t>(block))
        {
            std::uint64_t flags = startFlags;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(io.left.size() - done));
            fx->process(io.channels(), io.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
    }
    xvStreamInfo info;
    std::unique_ptr<T> fx;
};

bool answers(J5Effect& fx, std::int32_t key)
{
    std::int64_t size = -1;
    const void* data = fx.getData(key, &size);
    EXPECT_EQ(size, data ? 8 : 0);
    return data != nullptr;
}
} // namespace

TEST(MultiTapDelay, DefaultsPlaceFiveTapsOverADottedQuarter)
{
    TapRig<MultiTapDelay> rig;
    rig.prepare();
    EXPECT_FLOAT_EQ(rig.fx->getDelay(), 36000.0f);
    const std::int32_t expected[5] = {9000, 13500, 22500, 27000, 36000};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(rig.fx->getTap(k).delayA, expected[k]) << "tap " << k + 1;
    const float wet = (0.5f - 0.0625f) * 0.6675f;
    EXPECT_NEAR(rig.fx->getTap(0).gainA[0], 0.70711f * wet, 1e-4f);
    EXPECT_NEAR(rig.fx->getTap(2).gainA[1], 0.0f, 1e-7f) << "tap 3 is panned left";
    EXPECT_NEAR(rig.fx->getTap(3).gainA[0], 0.0f, 1e-7f) << "tap 4 is panned right";
    EXPECT_NEAR(rig.fx->getFeedbackTarget(), 0.495f, 1e-6f);
    EXPECT_EQ(rig.fx->getFromTarget(), 36000);
    EXPECT_EQ(rig.fx->getToTarget(), 0);
}

TEST(MultiTapDelay, ImpulseSoundsAtEachTapAndRepeatsFromTapFive)
{
    TapRig<MultiTapDelay> rig;
    rig.fx->setParameter(MultiTapDelay::lowCut, 0.0f);
    rig.prepare();
    Stereo warm(48000);
    rig.render(warm);
    Stereo io(80000);
    io.left[0] = io.right[0] = 0.5f; // the line takes the sum, 1
    rig.render(io);
    const float wet = (0.5f - 0.0625f) * 0.6675f;
    struct Case
    {
        std::size_t at;
        float left, right;
    } cases[] = {{9000, 0.7071f * wet, 0.7071f * wet}, {22500, wet, 0.0f}, {27000, 0.0f, wet}, {36000, 0.7071f * wet, 0.7071f * wet}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(io.left[c.at], c.left, 0.01f) << c.at;
        EXPECT_NEAR(io.right[c.at], c.right, 0.01f) << c.at;
    }
    // The first repeat: tap 5 fed back into the input at 0.495, heard again at tap 1.
    EXPECT_NEAR(io.left[36000 + 9000], 0.495f * 0.7071f * wet, 0.01f);
}

TEST(MultiTapDelay, RoutingAndFitAnswers)
{
    TapRig<MultiTapDelay> rig;
    rig.prepare();
    EXPECT_TRUE(answers(*rig.fx, 30)) << "Tap 5 into the input loops";
    EXPECT_TRUE(answers(*rig.fx, 31));
    rig.fx->setParameter(MultiTapDelay::fromRow, 0.25f); // Tap 2
    rig.fx->setParameter(MultiTapDelay::toRow, 0.8f);    // Tap 4
    EXPECT_FALSE(answers(*rig.fx, 30)) << "From shorter than To: no loop";

    TapRig<MultiTapDelay> slow(48000.0f, 40.0);
    slow.fx->setParameter(MultiTapDelay::delayRow, 1.0f); // 8/4
    slow.prepare();
    EXPECT_FLOAT_EQ(slow.fx->getDelay(), 144000.0f) << "576000 halved twice";
    EXPECT_FALSE(answers(*slow.fx, 31));
    std::int64_t size = 5;
    EXPECT_EQ(slow.fx->getData(29, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(MultiTapDelay, PresetRecordsAreTheTapRows)
{
    TapRig<MultiTapDelay> rig;
    std::int64_t size = 0;
    const auto* init = static_cast<const float*>(rig.fx->getData(28, &size));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(size, 80);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(init[i], rig.fx->getParameterInfo(8 + i)->defaultValue) << "row " << 8 + i;
    rig.fx->setParameter(MultiTapDelay::preset, 9.0f / 16.0f); // "Five Fade"
    const auto* fade = static_cast<const float*>(rig.fx->getData(28, &size));
    EXPECT_EQ(fade[1], 0.125f);
    EXPECT_EQ(fade[10], 0.7f);
    char name[72];
    rig.fx->getParameterInfo(MultiTapDelay::preset)->type->getValueText(name, sizeof name, 9.0f / 16.0f);
    EXPECT_STREQ(name, "Five Fade");
}

TEST(MultiTapDelay, ALevelChangeStillCrossfades)
{
    TapRig<MultiTapDelay> rig;
    rig.prepare();
    Stereo io(1024);
    rig.render(io);
    rig.fx->setParameter(10, 0.5f); // tap 1 level
    EXPECT_EQ(rig.fx->getTap(0).pending, 9000) << "same position, new gains";
    Stereo block(512);
    rig.render(block);
    EXPECT_GT(rig.fx->getTap(0).crossfade, 0.0f);
    EXPECT_LT(rig.fx->getTap(0).crossfade, 1.0f);
    Stereo rest(2048);
    rig.render(rest);
    EXPECT_EQ(rig.fx->getTap(0).crossfade, 0.0f);
    EXPECT_NEAR(rig.fx->getTap(0).gainA[0], 0.25f * 0.70711f * (0.5f - 0.0625f) * 0.6675f, 1e-5f);
}

TEST(MultiTapDelay, UnusableTempoStaysInsideTheLines)
{
    for (double bpm : {0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        TapRig<MultiTapDelay> rig;
        rig.info.tempo = bpm;
        rig.info.updateTempoDerived();
        rig.info.samplesPerBeat = bpm == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
        rig.prepare();
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_GE(rig.fx->getTap(k).delayA, 0);
            EXPECT_LT(rig.fx->getTap(k).delayA, rig.fx->getLineLength());
        }
        Stereo io(24000);
        fillBursts(io, 48000.0f);
        rig.render(io);
        EXPECT_TRUE(allFinite(io));
    }
}

TEST(MultiTapSurround, RearMovesTapsToTheSurroundPair)
{
    struct Case
    {
        float rear;
        float front, back;
    } cases[] = {{1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        TapRig<MultiTapSurround> rig;
        rig.fx->setParameter(13, c.rear); // tap 1 rear
        rig.prepare();
        const auto& tap = rig.fx->getTap(0);
        const float stereo = 0.70711f * (0.5f - 0.0625f) * 0.6675f;
        EXPECT_NEAR(tap.gainA[0], stereo * c.front, 1e-5f) << c.rear;
        EXPECT_NEAR(tap.gainA[1], stereo * c.front, 1e-5f) << c.rear;
        EXPECT_NEAR(tap.gainA[2], stereo * c.back, 1e-5f) << c.rear;
        EXPECT_NEAR(tap.gainA[3], stereo * c.back, 1e-5f) << c.rear;
        EXPECT_EQ(tap.gainA[4], 0.0f);
    }
}

TEST(MultiTapSurround, StereoInputLeavesTheOtherOutputsAlone)
{
    TapRig<MultiTapSurround> rig;
    rig.prepare();
    Stereo io(4096);
    fillSine(io, 300.0f, 48000.0f);
    for (int c = 2; c < 5; ++c)
        io.channel(c).assign(io.left.size(), 0.125f);
    rig.render(io); // flags clear: stereo input, rear amounts 0
    for (int c = 2; c < 5; ++c)
        for (float v : io.channel(c))
            ASSERT_EQ(v, 0.125f) << "output " << c;
    std::uint64_t flags = 0;
    rig.fx->process(io.channels(), io.channels(), 256, &flags, 0);
    EXPECT_EQ(flags & 0x300000u, 0x300000u) << "the surround pair and the centre are announced";
}

TEST(MultiTapSurround, SyncedDelayIsAContinuousNumberOfSixteenths)
{
    TapRig<MultiTapSurround> rig;
    rig.prepare();
    EXPECT_FLOAT_EQ(rig.fx->getDelay(), 48000.0f) << "0.5 at 120 BPM: two beats";
    TapRig<MultiTapSurround> slow(44100.0f, 30.0);
    slow.fx->setParameter(MultiTapSurround::delayRow, 1.0f);
    slow.prepare();
    EXPECT_FLOAT_EQ(slow.fx->getDelay(), 176400.0f);
    EXPECT_FALSE(answers(*slow.fx, 37));
}

TEST(MultiTapSurround, TapDelayRowsShowAndReadTheTapsAbsoluteTime)
{
    // Each instance's tap rows span 16 x Delay sixteenths when synced, 4 x Delay^2 s when free.
    struct Case
    {
        float sync, delay, tapValue;
        const char* text;
        const char* unit;
        const char* typed;
        float read;
        const char* what;
    } cases[] = {
        {1.0f, 0.5f, 0.25f, "2.00", "/16th", "4", 0.5f, "synced at 8/16th: tap 1 is 2 sixteenths"},
        {1.0f, 1.0f, 0.375f, "6.00", "/16th", "8", 0.5f, "synced at 16/16th"},
        {0.0f, 0.5f, 0.25f, "250", "ms", "0.5", 0.5f, "free at 1 s: a quarter is 250 ms"},
        {0.0f, 1.0f, 0.625f, "2.50", "s", "1000", 0.25f, "free at 4 s; 1000 is taken as ms"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TapRig<MultiTapSurround> rig;
        rig.fx->setParameter(MultiTapSurround::sync, c.sync);
        rig.fx->setParameter(MultiTapSurround::delayRow, c.delay);
        rig.prepare();
        const xvParameterInfo* row = rig.fx->getParameterInfo(10);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->id, "Tap1Delay");
        char text[parameterTextCapacity] = {}, unit[parameterTextCapacity] = {};
        row->type->getValueText(text, sizeof text, c.tapValue);
        row->type->getUnitText(unit, sizeof unit, c.tapValue);
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(unit, c.unit);
        EXPECT_FLOAT_EQ(row->type->textToNormalised(c.typed, 0.0f), c.read);
        EXPECT_EQ(rig.fx->getParameterInfo(30)->type, row->type) << "all five tap rows share the instance's type";
    }
    // Two instances answer for their own settings.
    TapRig<MultiTapSurround> a, b;
    b.fx->setParameter(MultiTapSurround::sync, 0.0f);
    char textA[parameterTextCapacity] = {}, textB[parameterTextCapacity] = {};
    a.fx->getParameterInfo(15)->type->getValueText(textA, sizeof textA, 0.5f);
    b.fx->getParameterInfo(15)->type->getValueText(textB, sizeof textB, 0.5f);
    EXPECT_STREQ(textA, "4.00");
    EXPECT_STREQ(textB, "500");
}

TEST(MultiTapSurround, PresetRecordsKeepTheirStoredValues)
{
    EXPECT_EQ(sizeof(MultiTapSurround::PresetRecord), 100u);
    TapRig<MultiTapSurround> rig;
    rig.fx->setParameter(MultiTapSurround::preset, 1.0f); // "Four Taps"
    std::int64_t size = 0;
    const auto* record = static_cast<const float*>(rig.fx->getData(34, &size));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(record[8], 1.1f) << "tap 2's pan is stored as 1.1";
    rig.fx->setParameter(MultiTapSurround::preset, 0.0f);
    record = static_cast<const float*>(rig.fx->getData(34, &size));
    EXPECT_EQ(record[4], 0.5f) << "Init's rear amounts differ from the table's 0";
}

TEST(MultiTapDelay, PresetRecordsOfTheWrongSizeAreRefused)
{
    TapRig<MultiTapDelay> rig;
    rig.prepare();
    const MultiTapDelay::PresetRecord& fade = MultiTapDelay::presets[9];
    EXPECT_FALSE(rig.fx->applyPresetRecord(nullptr, 80));
    EXPECT_FALSE(rig.fx->applyPresetRecord(&fade, 79));
    EXPECT_FALSE(rig.fx->applyPresetRecord(&fade, 100));
    EXPECT_EQ(rig.fx->getParameter(9), 0.25f) << "nothing set by a refused record";
    EXPECT_TRUE(rig.fx->applyPresetRecord(&fade, 80));
    EXPECT_EQ(rig.fx->getParameter(9), 0.125f);
    EXPECT_EQ(rig.fx->getParameter(18), 0.7f);

    TapRig<MultiTapSurround> surround;
    surround.prepare();
    EXPECT_FALSE(surround.fx->applyPresetRecord(&MultiTapSurround::presets[5], 80));
    EXPECT_TRUE(surround.fx->applyPresetRecord(&MultiTapSurround::presets[5], 100));
    EXPECT_EQ(surround.fx->getParameter(17), 1.0f) << "the stored pan of 1.1 is limited when applied";
    EXPECT_EQ(MultiTapSurround::presets[5].values[8], 1.1f) << "and stays 1.1 in the record";
}
