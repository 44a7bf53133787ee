#include "dsp/blocks/content/SamplePlayer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;

namespace
{
Sample* stereo16(std::int32_t frames, std::int16_t left, std::int16_t right)
{
    auto* s = new Sample("s.wav");
    auto* block = new std::uint8_t[static_cast<std::size_t>(frames) * 4]();
    std::memcpy(block, &left, 2);
    std::memcpy(block + 2, &right, 2);
    s->setFrames(block, frames * 4, 16, frames, 2);
    return s;
}
} // namespace

TEST(SamplePlayer, StartSetsPitchPositionAndFirstValues)
{
    Sample* s = stereo16(100, 16384, -16384);
    SamplePlayer p;
    ASSERT_TRUE(p.start(s, 12.0f, 1.0f / 44100.0f));
    EXPECT_NEAR(p.increment, 2.0f, 1e-5f);
    EXPECT_EQ(p.position, -1);
    EXPECT_EQ(p.fraction, 1.0f);
    EXPECT_EQ(p.end, 100);
    EXPECT_FLOAT_EQ(p.inverseEnd, 0.01f);
    EXPECT_FLOAT_EQ(p.previous0, 0.5f);
    EXPECT_FLOAT_EQ(p.current0, 0.5f);
    EXPECT_FLOAT_EQ(p.previous1, -0.5f);
    EXPECT_FLOAT_EQ(p.current1, -0.5f);

    p.rateScale = 0.5f;
    p.setPitch(-12.0f, 1.0f / 44100.0f);
    EXPECT_NEAR(p.increment, 0.5f, 1e-6f);
    EXPECT_NEAR(p.scaledIncrement, 0.25f, 1e-6f);
    s->release();
}

TEST(SamplePlayer, RefusesFormatsItCannotPlay)
{
    Sample* s = stereo16(4, 1, 1);
    s->format = 24;
    SamplePlayer p;
    p.current0 = 7.0f;
    EXPECT_FALSE(p.start(s, 0.0f, 1.0f / 44100.0f));
    EXPECT_EQ(p.current0, 7.0f) << "values untouched";
    s->release();
}

TEST(SamplePlayer, WrapLoopsOrEnds)
{
    Sample* s = stereo16(2000, 100, 100);
    s->loopEnd = 1000;
    s->loopLength = 200;
    SamplePlayer p;
    p.start(s, 0.0f, 1.0f / 44100.0f);
    EXPECT_EQ(p.end, 1000);
    EXPECT_EQ(p.loopLength, 200);
    p.position = 1003;
    EXPECT_TRUE(p.wrap());
    EXPECT_EQ(p.position, 803);

    p.setLooping(false);
    p.position = 1003;
    EXPECT_FALSE(p.wrap());
    EXPECT_EQ(p.increment, 0.0f);
    EXPECT_EQ(p.scaledIncrement, 0.0f);
    EXPECT_EQ(p.current0, 0.0f);
    s->release();

    Sample* once = stereo16(300, 1, 1);
    SamplePlayer q;
    q.start(once, 0.0f, 1.0f / 44100.0f);
    EXPECT_EQ(q.loopLength, 0);
    q.setLooping(true);
    EXPECT_EQ(q.loopLength, 300) << "a sample without loop loops whole";
    once->release();
}

TEST(SamplePlayer, OwningPlayerHoldsAReferenceUntilReleaseContent)
{
    Sample* s = stereo16(10, 0, 0);
    SamplePlayer p;
    p.ownsReference = 1;
    p.start(s, 0.0f, 1.0f / 44100.0f);
    EXPECT_EQ(s->getRefCount(), 2);
    p.releaseContent();
    EXPECT_EQ(s->getRefCount(), 1);
    EXPECT_EQ(p.sample, nullptr);
    EXPECT_EQ(p.increment, 0.0f);
    s->release();
}

namespace
{
/** A ramp: frame i holds i (float), on one or two channels (the right channel negated). */
Sample* playerFloatRamp(std::int32_t frames, std::int32_t channels)
{
    auto* s = new Sample("ramp.wav");
    auto* block = new std::uint8_t[static_cast<std::size_t>(frames) * channels * 4]();
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float v = c == 0 ? static_cast<float>(i) : -static_cast<float>(i);
            std::memcpy(block + (static_cast<std::size_t>(i) * channels + c) * 4, &v, 4);
        }
    s->setFrames(block, frames * channels * 4, 32, frames, channels);
    return s;
}
} // namespace

TEST(SamplePlayer, NextInterpolatesAdvancesAndStopsAtTheEnd)
{
    Sample* s = playerFloatRamp(4, 2);
    s->sampleRate = 1.0f;
    SamplePlayer p;
    ASSERT_TRUE(p.start(s, 0.0f, 0.5f)); // half a frame per output frame
    // The first step loads frame 0, so the output runs a frame behind the position.
    const float expected[] = {0.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f};
    float l = 0.0f, r = 0.0f;
    for (float e : expected)
    {
        ASSERT_TRUE(p.next(&l, &r));
        EXPECT_FLOAT_EQ(l, e);
        EXPECT_FLOAT_EQ(r, -e);
    }
    // Position 4 is the end point: playback stops, and stays stopped.
    EXPECT_FALSE(p.next(&l, &r));
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(p.increment, 0.0f);
    EXPECT_EQ(p.position, 0);
    EXPECT_FALSE(p.next(&l, &r));
    EXPECT_EQ(r, 0.0f);
    s->release();
}

TEST(SamplePlayer, NextLoopsAndGivesMonoToBothChannels)
{
    Sample* s = playerFloatRamp(10, 1);
    s->sampleRate = 1.0f;
    s->loopEnd = 6;
    s->loopLength = 4; // frames 2..5
    SamplePlayer p;
    ASSERT_TRUE(p.start(s, 0.0f, 1.0f));
    const float expected[] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2};
    float l = 0.0f, r = 0.0f;
    for (float e : expected)
    {
        ASSERT_TRUE(p.next(&l, &r));
        EXPECT_FLOAT_EQ(l, e);
        EXPECT_FLOAT_EQ(r, e) << "mono gives the same value twice";
    }
    s->release();

    // 16-bit frames are scaled by 2^-15.
    Sample* i16 = stereo16(3, 16384, -8192);
    i16->sampleRate = 1.0f;
    SamplePlayer q;
    ASSERT_TRUE(q.start(i16, 0.0f, 1.0f));
    ASSERT_TRUE(q.next(&l, &r));
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, -0.25f);
    i16->release();
}

TEST(SamplePlayer, NextWithoutAPlayableSampleIsSilent)
{
    SamplePlayer p;
    float l = 1.0f, r = 1.0f;
    EXPECT_FALSE(p.next(&l, &r));
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    Sample* s = playerFloatRamp(8, 1);
    s->loopEnd = 50; // a loop end past the data is never read
    s->loopLength = 4;
    ASSERT_TRUE(p.start(s, 0.0f, 1.0f / 44100.0f));
    EXPECT_FALSE(p.next(&l, &r));
    s->release();
}

TEST(EightChannelSvfState, ResetLinksEveryChannelToItsFirstIntegrator)
{
    EightChannelSvfState st;
    for (auto& c : st.channels)
    {
        c.state[1] = 3.0f;
        c.extra[1] = 2.0f;
    }
    st.reset();
    EXPECT_EQ(st.mode, 1);
    EXPECT_FLOAT_EQ(st.offset, 1e-8f);
    for (auto& c : st.channels)
    {
        EXPECT_EQ(c.output0, &c.state[1]);
        EXPECT_EQ(c.output1, &c.state[1]);
        EXPECT_EQ(c.state[1], 0.0f);
        EXPECT_EQ(c.extra[1], 0.0f);
    }
}
