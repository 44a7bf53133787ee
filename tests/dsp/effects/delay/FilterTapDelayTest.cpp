// The filter tap delay: tap layout and gains, the 'J5zz' limit, filter changes that wait for
// silence, the pitch shifter's offset steps and the sample-and-hold generator.

#include "dsp/core/J5Random.h"
#include "dsp/effects/delay/FilterTapDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct FilterTapRig
{
    explicit FilterTapRig(float rate = 48000.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<FilterTapDelay>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    Stereo render(Stereo in, int block = 512)
    {
        Stereo out(in.left.size());
        for (std::size_t done = 0; done < in.left.size(); done += static_cast<std::size_t>(block))
        {
            std::uint64_t flags = 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(in.left.size() - done));
            fx->process(in.channels(), out.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
        return out;
    }
    xvStreamInfo info;
    std::unique_ptr<FilterTapDelay> fx;
};
} // namespace

TEST(FilterTapDelay, DefaultsSpreadEightTapsOverTwoBeats)
{
    FilterTapRig rig;
    rig.prepare();
    EXPECT_FLOAT_EQ(rig.fx->getMasterDelay(), 48000.0f);
    for (int k = 0; k < FilterTapDelay::tapCount; ++k)
        EXPECT_EQ(rig.fx->getTap(k).delayTarget, 6000 * (k + 1)) << "tap " << k + 1;
    EXPECT_EQ(rig.fx->getFeedbackDelayTarget(), 48000) << "linked to the master delay";
    EXPECT_NEAR(rig.fx->getDry(), 0.8911f, 1e-4f);
    EXPECT_NEAR(rig.fx->getWet(), 2.2044f, 1e-4f);
    EXPECT_EQ(rig.fx->getTap(0).modeTarget, 2) << "band-pass";
    EXPECT_EQ(rig.fx->getTap(0).panTarget, 0.0f);
    EXPECT_EQ(rig.fx->getTap(4).panTarget, 1.0f);
}

TEST(FilterTapDelay, SyncedDelayIsHalvedToFourSeconds)
{
    FilterTapRig rig(48000.0f, 40.0);
    rig.fx->setParameter(FilterTapDelay::masterDelay, 1.0f);
    rig.prepare();
    EXPECT_FLOAT_EQ(rig.fx->getMasterDelay(), 144000.0f);
    EXPECT_EQ(rig.fx->getTap(7).delayTarget, 144000);
}

TEST(FilterTapDelay, J5zzLimitsTheFeedbackNotTheRow)
{
    FilterTapRig rig;
    rig.fx->setParameter(FilterTapDelay::feedbackRow, 1.0f);
    rig.prepare();
    EXPECT_FALSE(rig.fx->setData(fourCC("J5zy"), nullptr, 0));
    EXPECT_TRUE(rig.fx->setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_EQ(rig.fx->getFeedbackTarget(), 0.9f);
    EXPECT_EQ(rig.fx->getParameter(FilterTapDelay::feedbackRow), 1.0f);
    (void)rig.render(Stereo(48000));
    EXPECT_NEAR(rig.fx->getFeedback(), 0.9f, 1e-5f) << "the feedback glides down";
}

TEST(FilterTapDelay, AFilterChangeWaitsForTheTapToFallSilent)
{
    FilterTapRig rig;
    rig.prepare();
    Stereo in(24000);
    fillSine(in, 500.0f, 48000.0f);
    (void)rig.render(in);
    ASSERT_GT(std::fabs(rig.fx->getTap(0).gain), 0.01f);
    rig.fx->setParameter(FilterTapDelay::tap1 + 5, 1.0f); // tap 1 to high-pass
    Stereo block(512);
    fillSine(block, 500.0f, 48000.0f);
    (void)rig.render(block);
    EXPECT_EQ(rig.fx->getTap(0).mode, 2) << "still band-pass while the gain is above 0.01";
    Stereo more(9600);
    fillSine(more, 500.0f, 48000.0f);
    (void)rig.render(more);
    EXPECT_EQ(rig.fx->getTap(0).mode, 3) << "changed once the gain had glided below 0.01";
    EXPECT_GT(std::fabs(rig.fx->getTap(0).gain), 0.01f) << "and the gain came back";
}

TEST(FilterTapDelay, PitchModeStepsTheOffsetByTheSemitones)
{
    struct Case
    {
        float depth;
        float step;
        const char* what;
    } cases[] = {{1.0f, -1.0f, "+12: an octave up"}, {0.0f, 0.5f, "-12: an octave down"}, {0.5f, 0.0f, "0: no shift"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FilterTapRig rig;
        rig.fx->setParameter(FilterTapDelay::modMode, 1.0f); // "Pitch"
        rig.fx->setParameter(FilterTapDelay::modRate, 0.0f);
        rig.fx->setParameter(FilterTapDelay::modDepth, c.depth);
        rig.prepare();
        (void)rig.render(Stereo(1000));
        const float window = 2.0f * static_cast<float>(static_cast<int>(0.033f * 48000.0f));
        float expected = std::fmod(1000.0f * c.step, window);
        if (expected < 0.0f)
            expected += window;
        EXPECT_NEAR(rig.fx->getPitchOffset(), expected, 0.05f);
    }
}

TEST(FilterTapDelay, SampleAndHoldDrawsFromThePerThreadGenerator)
{
    for (int i = 0; i < 1000; ++i)
    {
        const std::int32_t r = FilterTapDelay::drawRandom();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 2147483647);
    }
    // The C library's generator plays no part: the library seed alone repeats the draws.
    seedRandomForThisThread(42);
    const std::int32_t a = FilterTapDelay::drawRandom(), b = FilterTapDelay::drawRandom();
    std::srand(7);
    (void)std::rand();
    seedRandomForThisThread(42);
    EXPECT_EQ(FilterTapDelay::drawRandom(), a);
    EXPECT_EQ(FilterTapDelay::drawRandom(), b);

    // An S&H render repeats exactly under the same seed.
    Stereo outputs[2];
    for (Stereo& out : outputs)
    {
        seedRandomForThisThread(9);
        FilterTapRig rig;
        rig.fx->setParameter(FilterTapDelay::modMode, 0.6f); // "S&H"
        rig.fx->setParameter(FilterTapDelay::modRate, 0.8f);
        rig.fx->setParameter(FilterTapDelay::modDepth, 0.9f);
        rig.prepare();
        Stereo in(24000);
        fillBursts(in, 48000.0f);
        out = rig.render(in);
        std::srand(static_cast<unsigned>(&out - outputs) + 3); // would change a rand-based render
    }
    EXPECT_EQ(0, std::memcmp(outputs[0].left.data(), outputs[1].left.data(), outputs[0].left.size() * sizeof(float)));
}

TEST(FilterTapDelay, FreeFeedbackDelayShowsLinkedAtTheTop)
{
    FilterTapRig rig;
    rig.fx->setParameter(FilterTapDelay::sync, 0.0f);
    const xvParameterType* type = rig.fx->getParameterInfo(FilterTapDelay::feedbackDelay)->type;
    char text[72], unit[72];
    type->getValueText(text, sizeof text, 1.0f);
    type->getUnitText(unit, sizeof unit, 1.0f);
    EXPECT_STREQ(text, "Linked");
    EXPECT_STREQ(unit, "");
    type->getValueText(text, sizeof text, 0.99f);
    EXPECT_STREQ(text, "3.83");
    rig.fx->setParameter(FilterTapDelay::modMode, 1.0f);
    EXPECT_EQ(rig.fx->getParameterInfo(FilterTapDelay::modDepth)->type->getKind(), xvParameterType::kindFloat);
}

TEST(FilterTapDelay, TapsSoundAtTheirDelays)
{
    FilterTapRig rig;
    for (int k = 0; k < FilterTapDelay::tapCount; ++k)
        rig.fx->setParameter(FilterTapDelay::tap1 + 8 * k + 5, 0.0f); // filters off
    rig.fx->setParameter(FilterTapDelay::lowCut, 0.0f);
    rig.prepare();
    Stereo warm(24000);
    (void)rig.render(warm);
    Stereo in(13000);
    in.left[0] = in.right[0] = 0.5f;
    const Stereo out = rig.render(in);
    EXPECT_GT(std::fabs(out.left[6000]), 0.3f) << "tap 1, hard left";
    EXPECT_LT(std::fabs(out.right[6000]), 1e-5f);
    EXPECT_GT(std::fabs(out.left[12000]), 0.2f) << "tap 2";
    EXPECT_GT(std::fabs(out.right[12000]), 0.05f);
}

TEST(FilterTapDelay, AResonanceMoveOnARunningToneGlidesWithoutABurst)
{
    // A 0.3 tone at 220 Hz through the taps; Resonance moved in one step between blocks. The
    // damping jumped while the taps' level compensation glided, so for a moment the resonant
    // taps sounded at the old, higher gain.
    struct Move
    {
        std::int64_t row;
        float from, to;
    };
    for (const Move m : {Move{FilterTapDelay::masterReso, 0.5f, 1.0f}, Move{FilterTapDelay::masterReso, 0.0f, 1.0f},
                         Move{FilterTapDelay::masterReso, 1.0f, 0.0f}, Move{FilterTapDelay::tap1 + 7, 0.0f, 1.0f},
                         Move{FilterTapDelay::tap1 + 7, 1.0f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "row " << m.row << " " << m.from << " -> " << m.to);
        constexpr std::size_t seg = 96256;
        Stereo in(seg), before(seg), after(seg), next(seg);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        fillSine(next, 220.0f, 48000.0f, 0.3f, seg);
        EffectRig rig("FilterTapDelay");
        rig.fx().setParameter(m.row, m.from);
        rig.fx().setStreamInfo(&rig.info);
        rig.render(in, before, 512);
        rig.fx().setParameter(m.row, m.to);
        rig.render(next, after, 512);
        const MovePeaks peaks = movePeaks(before, after, 24000);
        EXPECT_LT(peaks.swing, 1.3f * peaks.settled) << "settled " << peaks.settled;
    }
}
