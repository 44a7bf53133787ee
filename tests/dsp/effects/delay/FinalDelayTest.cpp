// The final delay: ping-pong and dual forms by the ratio, lengths from the divisions, clearing
// by key and by All Sound Off, the limiter, and unusable tempos.

#include "dsp/core/xvEvent.h"
#include "dsp/effects/delay/FinalDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct FinalRig
{
    explicit FinalRig(float rate = 48000.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<FinalDelay>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    Stereo render(Stereo in, int block = 512, bool tempoCalls = false)
    {
        Stereo out(in.left.size());
        for (std::size_t done = 0; done < in.left.size(); done += static_cast<std::size_t>(block))
        {
            if (tempoCalls)
                fx->tempoChanged(xvTempoChange::tempo, 0.0);
            std::uint64_t flags = 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(in.left.size() - done));
            fx->process(in.channels(), out.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
        return out;
    }
    xvStreamInfo info;
    std::unique_ptr<FinalDelay> fx;
};

float finalItem(int i) { return static_cast<float>(i) / 19.0f; }
} // namespace

TEST(FinalDelay, RatioChoosesPingPongOrDualDelay)
{
    struct Case
    {
        float ratio;
        bool unbalanced;
        std::int32_t left, right;
        const char* what;
    } cases[] = {
        {0.5f, false, 35999, 35999, "centre"},
        {0.495f, false, 35999, 35999, "the dead zone maps to the centre"},
        {0.505f, false, 35999, 35999, "the dead zone maps to the centre"},
        {0.49f, false, 35999, 35999, "still balanced: equal lengths"},
        {0.51f, false, 35817, 35817, "still balanced: equal lengths, the right one shortened"},
        {0.0f, true, 18000, 35999, "the left line shortens to half"},
        {1.0f, true, 36000, 17999, "the right line shortens to half"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FinalRig rig;
        rig.fx->setParameter(FinalDelay::time, finalItem(8)); // 1/8D: hop 18000 frames
        rig.fx->setParameter(FinalDelay::ratio, c.ratio);
        rig.prepare();
        EXPECT_EQ(rig.fx->isUnbalanced(), c.unbalanced);
        EXPECT_EQ(rig.fx->getLeftTargetLength(), c.left);
        EXPECT_EQ(rig.fx->getRightTargetLength(), c.right);
    }
    FinalRig justOutside;
    justOutside.fx->setParameter(FinalDelay::ratio, 0.489f);
    justOutside.prepare();
    EXPECT_EQ(justOutside.fx->getLeftTargetLength() % 2, 0) << "off centre the left length is even";
}

TEST(FinalDelay, PingPongSendsEachEchoToTheOtherSide)
{
    FinalRig rig;
    rig.fx->setParameter(FinalDelay::sync, 0.0f);
    rig.fx->setParameter(FinalDelay::time, std::sqrt(199.0f / 3999.0f)); // 200 ms squared: a 100 ms hop
    rig.fx->setParameter(FinalDelay::mix, 1.0f);
    rig.prepare();
    Stereo warm(48000);
    (void)rig.render(warm);
    const int k = (rig.fx->getRightLength() + 1) / 2;
    ASSERT_NEAR(k, 4800, 1);
    Stereo in(3 * k + 100);
    in.left[0] = 1.0f;
    const Stereo out = rig.render(in);
    EXPECT_GT(std::fabs(out.right[k - 1]), 0.3f) << "the left input leaves the right output k - 1 frames later";
    EXPECT_LT(std::fabs(out.left[k - 1]), 1e-3f);
    EXPECT_GT(std::fabs(out.left[2 * k - 1]), 0.2f) << "and comes back on the left after 2k - 1 frames";
}

TEST(FinalDelay, UnbalancedSideGainSilencesTheLongerSideAtFullWidthAndNoFeedback)
{
    FinalRig rig;
    rig.fx->setParameter(FinalDelay::ratio, 0.0f);
    rig.fx->setParameter(FinalDelay::feedback, 0.0f);
    rig.prepare();
    EXPECT_NEAR(rig.fx->getRightSideGain(), 0.0f, 1e-3f);
    EXPECT_EQ(rig.fx->getLeftSideGain(), 1.0f);
}

TEST(FinalDelay, MixLaw)
{
    struct Case
    {
        float n, dry, wet;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.25f, 1.0f, 0.25f}, {0.75f, 0.25f, 1.0f}};
    for (const Case& c : cases)
    {
        FinalRig rig;
        rig.fx->setParameter(FinalDelay::mix, c.n);
        EXPECT_NEAR(rig.fx->getDryTarget(), c.dry, 1e-6f) << c.n;
        EXPECT_NEAR(rig.fx->getWetTarget(), c.wet, 1e-6f) << c.n;
    }
}

TEST(FinalDelay, ClearByKeyAndByAllSoundOffOnChannelOneOnly)
{
    struct Case
    {
        std::uint8_t status, controller;
        bool clears;
    } cases[] = {{0xB0, 0x78, true}, {0xB1, 0x78, false}, {0xB0, 0x79, false}, {0x90, 0x78, false}};
    for (const Case& c : cases)
    {
        FinalRig rig;
        rig.prepare();
        Stereo in(4096);
        fillSine(in, 440.0f, 48000.0f);
        (void)rig.render(in);
        ASSERT_FALSE(rig.fx->isClearRequested());
        xvEvent e;
        e.kind = c.status;
        e.data1 = c.controller;
        EXPECT_EQ(rig.fx->processEvent(&e), 1);
        EXPECT_EQ(rig.fx->isClearRequested(), c.clears) << std::hex << int(c.status) << " " << int(c.controller);
    }
    FinalRig rig;
    rig.prepare();
    EXPECT_FALSE(rig.fx->setData(12, nullptr, 0));
    EXPECT_TRUE(rig.fx->setData(11, nullptr, 0));
    EXPECT_TRUE(rig.fx->isClearRequested());
}

TEST(FinalDelay, AClearSilencesTheEchoes)
{
    // After a sine, the memory keeps sounding; a clear leaves only the filters' short ring.
    float loudest[2] = {};
    for (bool clear : {false, true})
    {
        FinalRig rig;
        rig.fx->setParameter(FinalDelay::mix, 1.0f);
        rig.prepare();
        Stereo in(48000);
        fillSine(in, 440.0f, 48000.0f);
        (void)rig.render(in);
        if (clear)
        {
            xvEvent e;
            e.kind = 0xB0;
            e.data1 = 0x78;
            rig.fx->processEvent(&e);
        }
        Stereo silence(4096);
        const Stereo out = rig.render(silence);
        for (std::size_t i = 2048; i < out.left.size(); ++i)
            loudest[clear] = std::max(loudest[clear], std::fabs(out.left[i]));
    }
    EXPECT_GT(loudest[0], 0.05f) << "without a clear the echoes go on";
    EXPECT_LT(loudest[1], 1e-3f);
}

TEST(FinalDelay, LimiterHoldsTheLoopNearPointSeven)
{
    FinalRig rig;
    rig.fx->setParameter(FinalDelay::feedback, 1.0f);
    rig.fx->setParameter(FinalDelay::mix, 1.0f);
    rig.prepare();
    Stereo in(96000);
    fillSine(in, 200.0f, 48000.0f, 0.9f);
    const Stereo out = rig.render(in, 512, true);
    EXPECT_GT(rig.fx->getLimiterEnvelope(), 0.7f);
    EXPECT_TRUE(allFinite(out));
    float largest = 0.0f;
    for (std::size_t i = 48000; i < out.left.size(); ++i)
        largest = std::max(largest, std::fabs(out.left[i]));
    EXPECT_LT(largest, 3.0f) << "full feedback does not run away";
}

TEST(FinalDelay, EveryTempoCallWhileSyncedCrossfadesWithUnchangedOutput)
{
    FinalRig plain, called;
    plain.prepare();
    called.prepare();
    Stereo in(48000);
    fillBursts(in, 48000.0f);
    const Stereo a = plain.render(in, 512, false);
    const Stereo b = called.render(in, 512, true);
    EXPECT_TRUE(called.fx->isFading() || called.fx->getLeftLength() == plain.fx->getLeftLength());
    for (std::size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_NEAR(a.left[i], b.left[i], 1e-5f) << i;
        ASSERT_NEAR(a.right[i], b.right[i], 1e-5f) << i;
    }
}

TEST(FinalDelay, UnusableTempoKeepsLengthsInsideTheMemory)
{
    for (double bpm : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(bpm);
        FinalRig rig;
        rig.info.tempo = bpm;
        rig.info.updateTempoDerived();
        rig.fx->setParameter(FinalDelay::ratio, 0.0f);
        rig.prepare();
        EXPECT_GE(rig.fx->getRightTargetLength(), 1) << "never -1";
        EXPECT_GE(rig.fx->getLeftTargetLength(), 1);
        EXPECT_LE(rig.fx->getLeftTargetLength(), rig.fx->getMemoryLength());
        EXPECT_EQ(rig.fx->getRightTargetLength(), 35999) << "the sanitised tempo of 120 BPM";
        Stereo in(24000);
        fillBursts(in, 48000.0f);
        EXPECT_TRUE(allFinite(rig.render(in, 512, true)));
    }
}

TEST(FinalDelay, FreeTimeTextShowsTheHop)
{
    FinalRig rig;
    rig.fx->setParameter(FinalDelay::sync, 0.0f);
    const xvParameterType* type = rig.fx->getParameterInfo(FinalDelay::time)->type;
    struct Case
    {
        float squaredMs;
        const char* text;
        const char* unit;
    } cases[] = {{1.0f, "1", "ms"}, {775.2f, "388", "ms"}, {1998.0f, "999", "ms"}, {2000.0f, "1.00", "s"}, {4000.0f, "2.00", "s"}};
    for (const Case& c : cases)
    {
        const float n = std::sqrt((c.squaredMs - 1.0f) / 3999.0f);
        char text[72], unit[72];
        type->getValueText(text, sizeof text, n);
        type->getUnitText(unit, sizeof unit, n);
        EXPECT_STREQ(text, c.text) << c.squaredMs;
        EXPECT_STREQ(unit, c.unit) << c.squaredMs;
    }
}
