#include "support/EffectFixture.h"

#include "dsp/effects/frame/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;

TEST(EffectFrame, TempoAccessorNeverAnswersAnUnusableTempo)
{
    const struct
    {
        double bpm, expected;
    } cases[] = {{0.0, 120.0}, {-1.0, 120.0}, {std::numeric_limits<double>::quiet_NaN(), 120.0},
                 {std::numeric_limits<double>::infinity(), 120.0}, {0.5, 1.0}, {1500.0, 999.0}, {128.0, 128.0}};
    for (const auto& c : cases)
        EXPECT_EQ(EffectFrame::sanitiseTempo(c.bpm), c.expected) << c.bpm;

    V3Test::Effects::EffectRig rig("Gain");
    auto& frame = static_cast<EffectFrame&>(rig.fx());
    rig.info.tempo = 0.0; // a host that sends none
    EXPECT_EQ(frame.tempo(), 120.0);
    EXPECT_DOUBLE_EQ(frame.samplesPerBeat(), 24000.0);
    rig.info.tempo = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isfinite(frame.samplesPerBeat()));
}

TEST(EffectFrame, DerivedLengthsConvertSafely)
{
    EXPECT_EQ(lengthToSamples(std::numeric_limits<double>::infinity(), 1000), 0);
    EXPECT_EQ(lengthToSamples(std::numeric_limits<double>::quiet_NaN(), 1000), 0);
    EXPECT_EQ(lengthToSamples(-3.0, 1000), 0);
    EXPECT_EQ(lengthToSamples(1e300, 1000), 1000);
    EXPECT_EQ(lengthToSamples(12.7, 1000), 12);
}

TEST(EffectFrame, MeterLawAndGlide)
{
    EXPECT_EQ(levelMeterValue(1.0f), 1.0f);
    EXPECT_EQ(levelMeterValue(0.0f), 0.0f);
    EXPECT_EQ(levelMeterValue(1e-6f), 0.0f); // -120 dB reads the bottom
    EXPECT_NEAR(levelMeterValue(0.5f), 1.0f - 0.060206f, 1e-5f);
    EXPECT_EQ(levelMeterValue(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(gainMeterValue(1.0f), 0.0f);
    EXPECT_EQ(gainMeterValue(1e-9f), -1.0f);

    PeakMeter peak;
    peak.raise(0.5f);
    EXPECT_NEAR(peak.read(), 1.0f - 0.060206f, 1e-5f);
    EXPECT_NEAR(peak.read(), 1.0f - 0.120412f, 1e-5f); // each read halves the held peak
    GainMeter gain;
    gain.lower(0.25f);
    (void)gain.read();
    EXPECT_FLOAT_EQ(gain.get(), 0.625f); // halfway back to 1

    BlockGlide glide;
    glide.current = 0.0f;
    glide.begin(1.0f, 0.01f);
    EXPECT_FLOAT_EQ(glide.step, 0.01f);
    EXPECT_FLOAT_EQ(glide.advance(), 0.01f);
    EXPECT_FLOAT_EQ(glide.step, 0.0099f); // a one-pole step per frame
    BlockGlide near;
    near.current = 1.0f - 5e-5f;
    near.begin(1.0f, 0.01f); // a step under 1e-6 snaps
    EXPECT_EQ(near.current, 1.0f);
    EXPECT_EQ(near.step, 0.0f);
}

TEST(EffectFrame, AGlideLandsOnTheSameJumpAtEveryRateAndNeverStalls)
{
    // The shared smoothing of 32 / fs from 0 to 1: the last frame's jump onto the target (the
    // distance left) stays the same at 192 kHz as at 44.1 kHz, where it was 4.35 times as large.
    const auto landingJump = [](float rate) {
        float current = 0.0f;
        for (int frame = 0; frame < 10 * static_cast<int>(rate); ++frame)
        {
            const float before = current;
            glideFrame(current, 1.0f, 32.0f / rate);
            if (current == 1.0f)
                return 1.0f - before;
        }
        return 1.0f;
    };
    const float at44 = landingJump(44100.0f);
    EXPECT_GT(at44, 0.0f);
    EXPECT_LT(at44, 1.5e-3f);
    for (float rate : {96000.0f, 192000.0f})
        EXPECT_LT(landingJump(rate), 1.05f * at44) << rate << " Hz lands on a jump of " << landingJump(rate) << " against " << at44;

    // A value large against its last place (a delay of 360 samples gliding by one) comes near
    // enough that a step rounds away: it lands, where it stalled about 0.02 short.
    BlockGlide delay;
    delay.snap(360.0f);
    delay.begin(361.0f, 32.0f / 48000.0f);
    for (int frame = 0; frame < 100000 && delay.step != 0.0f; ++frame)
        delay.advance();
    EXPECT_EQ(delay.step, 0.0f);
    EXPECT_EQ(delay.current, delay.goal);
}

TEST(EffectFrame, GlidesFollowFramesNotTheCallsThatBeginThem)
{
    // A glide begun at every call of 7 frames, or of 1, follows the same frames as one begun once.
    for (int call : {1, 7})
    {
        BlockGlide once, perCall;
        TargetGlide target, targetPerCall;
        once.begin(1.0f, 0.01f);
        target.target = targetPerCall.target = -2.0f;
        target.begin(0.02f);
        for (int frame = 0; frame < 2000; ++frame)
        {
            if (frame % call == 0)
            {
                perCall.begin(1.0f, 0.01f);
                targetPerCall.begin(0.02f);
            }
            ASSERT_EQ(once.advance(), perCall.advance()) << "calls of " << call << ", frame " << frame;
            ASSERT_EQ(target.advance(), targetPerCall.advance()) << "calls of " << call << ", frame " << frame;
        }
        EXPECT_EQ(once.current, 1.0f);
        EXPECT_EQ(target.current, -2.0f);
    }
}

TEST(EffectFrame, SyncListAndTimeDivisions)
{
    int count = 0;
    const char* const* items = syncListType.getItems(&count);
    ASSERT_EQ(count, 16);
    EXPECT_STREQ(items[8], "2T");
    EXPECT_EQ(syncListType.normalisedToIndex(0.52f), 8);
    EXPECT_FLOAT_EQ(syncCyclesPerBeat[8], 0.75f);
    EXPECT_FLOAT_EQ(syncCyclesPerBeat[11], 1.5f);
    const struct
    {
        const TimeDivisionList* list;
        int count;
        float first, last;
    } lists[] = {{&timeDivisionsT12, 12, 1.0f / 32, 4}, {&timeDivisionsT11, 11, 1.0f / 16, 4}, {&timeDivisionsT9, 9, 0.25f, 4},
                 {&timeDivisionsT8a, 8, 0.25f, 4},     {&timeDivisionsT8b, 8, 1.0f / 16, 2},   {&timeDivisionsT5, 5, 0.25f, 2},
                 {&timeDivisionsT7, 7, 1.0f / 32, 2}};
    for (const auto& l : lists)
    {
        int n = 0;
        l.list->type.getItems(&n);
        EXPECT_EQ(n, l.count);
        EXPECT_EQ(l.list->count, l.count);
        EXPECT_FLOAT_EQ(l.list->beats[0], l.first);
        EXPECT_FLOAT_EQ(l.list->beats[l.count - 1], l.last);
    }
}

TEST(EffectFrame, GuardedRingReadsTwoTapsHalfASampleApart)
{
    GuardedRing ring;
    ring.resize(8, 3);
    for (int i = 0; i < 8; ++i)
        ring.push(static_cast<float>(i)); // newest (7) at the write index
    EXPECT_EQ(ring.read(0.0f), 7.0f);
    EXPECT_EQ(ring.read(1.5f), 5.5f);
    // read(q) + read(q + 0.5)
    EXPECT_FLOAT_EQ(ring.readHalfPair(1.25f), ring.read(1.25f) + ring.read(1.75f));
    EXPECT_FLOAT_EQ(ring.readHalfPair(1.75f), ring.read(1.75f) + ring.read(2.25f));
    // Past the end the guard cells hold the ring's first cells.
    EXPECT_FLOAT_EQ(ring.read(6.5f), 0.5f * (ring.read(6.0f) + ring.read(7.0f)));
}

namespace
{
struct RowChangeRecorder : xvObserver
{
    explicit RowChangeRecorder(std::vector<int>& rows) : changed(rows) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == descriptionChanged)
            changed.push_back(index);
    }
    std::vector<int>& changed;
};
} // namespace

TEST(EffectFrame, CountsNullStreamInfoAndRowChanges)
{
    const struct
    {
        const char* name;
        std::int64_t primary, total;
    } counts[] = {{"Compressor", 9, 12}, {"Transient", 5, 11}, {"Gain", 1, 1}, {"Maximizer", 6, 6}};
    for (const auto& c : counts)
    {
        V3Test::Effects::EffectRig rig(c.name);
        EXPECT_EQ(rig.fx().getCount(0), c.primary) << c.name;
        EXPECT_EQ(rig.fx().getCount(1), c.total) << c.name;
        // A null stream information keeps the rate fields (and clears).
        EXPECT_TRUE(rig.fx().setStreamInfo(nullptr));
        EXPECT_EQ(rig.fx().getSampleRate(), 48000.0f) << c.name;
    }
    V3Test::Effects::EffectRig gain("Gain"), maximizer("Maximizer");
    std::vector<int> gainRows, maxRows;
    gain.fx().setObserver(new RowChangeRecorder(gainRows));
    maximizer.fx().setObserver(new RowChangeRecorder(maxRows));
    gain.fx().setData(fourCC("smal"), nullptr, 0);
    maximizer.fx().setData(fourCC("limt"), nullptr, 0);
    EXPECT_EQ(gainRows, std::vector<int>{0});
    EXPECT_EQ(maxRows, (std::vector<int>{0, 1}));
}
