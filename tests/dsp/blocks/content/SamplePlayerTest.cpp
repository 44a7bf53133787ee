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
