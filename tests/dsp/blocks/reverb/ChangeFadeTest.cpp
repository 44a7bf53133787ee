#include "dsp/blocks/reverb/ChangeFade.h"

#include <gtest/gtest.h>

using Olvex::J5M::ChangeFade;

namespace
{
struct Fade
{
    ChangeFade fade{ChangeFade::tankFadeOut, ChangeFade::tankFadeIn};
    int appliedCount = 0;

    explicit Fade(float rate)
    {
        fade.init(rate);
        fade.arm();
    }
    void endOfBlock()
    {
        fade.endOfBlock([this](std::int32_t seen) {
            if (!fade.isUnchangedSince(seen))
                return false;
            ++appliedCount;
            return true;
        });
    }
    // Ticks as a fading block of n samples would, then ends the block.
    void block(int n)
    {
        if (fade.fading)
            for (int i = 0; i < n; ++i)
                fade.tick();
        endOfBlock();
    }
};
} // namespace

TEST(ChangeFade, EnvelopeFirstReadsZeroAfterTwentyMilliseconds)
{
    struct Case
    {
        float rate;
        int tick;
    };
    for (const Case c : {Case{48000.0f, 962}, Case{44100.0f, 884}})
    {
        Fade f(c.rate);
        f.fade.request();
        f.endOfBlock();
        ASSERT_TRUE(f.fade.fading);
        int n = 0;
        while (f.fade.envelope > 0.0f && n < 100000)
        {
            f.fade.tick();
            ++n;
        }
        EXPECT_EQ(n, c.tick) << c.rate;
        EXPECT_FLOAT_EQ(f.fade.gain, 0.00001f);
    }
}

TEST(ChangeFade, RequestStartsTheFadeAtTheBlockEndOnly)
{
    Fade f(48000.0f);
    f.fade.request();
    EXPECT_FALSE(f.fade.fading);
    EXPECT_FALSE(f.fade.isIdle());
    f.endOfBlock();
    EXPECT_TRUE(f.fade.fading);
    EXPECT_TRUE(f.fade.fadingOut);
    EXPECT_EQ(f.fade.offset, 0.00001f);
    EXPECT_EQ(f.fade.scale, 0.99999f);
}

TEST(ChangeFade, RequestsDuringAFadeOutShareOneSilentPoint)
{
    Fade f(48000.0f);
    f.fade.request();
    f.block(64);
    f.fade.request();
    f.block(64);
    f.fade.request();
    int blocks = 0;
    while (f.fade.fadingOut && blocks++ < 100)
        f.block(64);
    EXPECT_EQ(f.appliedCount, 1);
    EXPECT_EQ(f.fade.applied.load(), 3);
    EXPECT_EQ(f.fade.offset, 1.0f) << "fade-in pair";
    while (f.fade.fading && blocks++ < 200)
        f.block(64);
    EXPECT_TRUE(f.fade.isIdle());
    EXPECT_FLOAT_EQ(f.fade.gain, 1.0f);
    EXPECT_EQ(f.appliedCount, 1);
}

TEST(ChangeFade, BusySetterHoldsTheFloorGainUntilItFinishes)
{
    Fade f(48000.0f);
    f.fade.request();
    f.endOfBlock();
    f.fade.beginChange();
    for (int b = 0; b < 40; ++b)
        f.block(64);
    EXPECT_TRUE(f.fade.fadingOut);
    EXPECT_EQ(f.appliedCount, 0);
    EXPECT_FLOAT_EQ(f.fade.gain, 0.00001f);
    f.fade.endChange();
    f.block(64);
    EXPECT_EQ(f.appliedCount, 1);
    EXPECT_EQ(f.fade.applied.load(), 2);
}

TEST(ChangeFade, ACopyTakenWhileASetterWroteIsDroppedAndRetried)
{
    // The apply step sees a request arrive between its copy and its check: it must not apply.
    Fade f(48000.0f);
    f.fade.request();
    f.endOfBlock();
    for (int n = 0; n < 1000; ++n)
        f.fade.tick();
    ASSERT_EQ(f.fade.envelope, 0.0f);
    bool interfered = false;
    f.fade.endOfBlock([&](std::int32_t seen) {
        if (!interfered)
        {
            interfered = true;
            f.fade.request(); // a setter finished meanwhile
        }
        return f.fade.isUnchangedSince(seen);
    });
    EXPECT_TRUE(f.fade.fadingOut) << "nothing applied";
    f.endOfBlock();
    EXPECT_FALSE(f.fade.fadingOut);
    EXPECT_EQ(f.fade.applied.load(), 2);
}

TEST(ChangeFade, RequestDuringTheFadeInStartsAnotherFade)
{
    Fade f(44100.0f);
    f.fade.request();
    int blocks = 0;
    do
        f.block(128);
    while (f.fade.fadingOut && ++blocks < 100);
    ASSERT_TRUE(f.fade.fading);
    f.fade.request();
    while (f.fade.fading && ++blocks < 200)
        f.block(128);
    f.endOfBlock();
    EXPECT_TRUE(f.fade.fading);
    EXPECT_TRUE(f.fade.fadingOut);
}
