// The pro delay: the capped loop gain, the cross layout, the automatic clear, clearing on mode
// changes, synced lengths and the longest tap.

#include "dsp/core/xvEvent.h"
#include "dsp/effects/delay/ProDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct ProRig
{
    explicit ProRig(float rate = 48000.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<ProDelay>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    void render(Stereo& in, Stereo& out, int block = 512)
    {
        for (std::size_t done = 0; done < in.left.size(); done += static_cast<std::size_t>(block))
        {
            std::uint64_t flags = 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(in.left.size() - done));
            fx->process(in.channels(), out.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
    }
    Stereo render(Stereo in, int block = 512)
    {
        Stereo out(in.left.size());
        render(in, out, block);
        return out;
    }
    xvStreamInfo info;
    std::unique_ptr<ProDelay> fx;
};

float freeTime(float ms) { return std::sqrt((ms - 1.0f) / 3999.0f); }

float loudestOf(const std::vector<float>& v, std::size_t from = 0, std::size_t to = ~std::size_t{0})
{
    float m = 0.0f;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}
} // namespace

TEST(ProDelay, FullFeedbackIsCappedAndBounded)
{
    ProRig rig;
    rig.fx->setParameter(ProDelay::feedbackRow, 1.0f);
    rig.fx->setParameter(ProDelay::envFdbk, 1.0f); // +100 % envelope to feedback on top
    rig.fx->setParameter(ProDelay::time, freeTime(50.0f));
    rig.prepare();
    EXPECT_NEAR(rig.fx->getFeedbackTarget(), 1.5f, 1e-6f);
    Stereo in(96000);
    fillSine(in, 300.0f, 48000.0f, 0.9f);
    const Stereo out = rig.render(in);
    EXPECT_LE(rig.fx->getLoopGain(), 1.5f);
    EXPECT_GT(rig.fx->getLoopGain(), 1.49f);
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(loudestOf(out.left), 20.0f) << "soft clip and limiter bound the loop";
}

TEST(ProDelay, CrossWithRightOnlyInputLeavesTheLinesSilent)
{
    ProRig rig;
    rig.fx->setParameter(ProDelay::tapMode, 1.0f); // Cross
    rig.fx->setParameter(ProDelay::time, freeTime(100.0f));
    rig.prepare();
    Stereo in(48000);
    for (std::size_t i = 0; i < in.right.size(); ++i)
        in.right[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    const Stereo out = rig.render(in);
    EXPECT_LT(loudestOf(out.left), 1e-6f) << "no echo reaches the left";
    for (std::size_t i = 0; i < out.right.size(); i += 97)
        ASSERT_NEAR(out.right[i], in.right[i], 1e-5f) << "the right is its dry input only, at " << i;
}

TEST(ProDelay, AutoClearMutesTheFeedbackForOneDelayOrTwoInCross)
{
    for (float layout : {0.0f, 1.0f})
    {
        SCOPED_TRACE(layout == 0.0f ? "Single" : "Cross");
        ProRig rig;
        rig.fx->setParameter(ProDelay::tapMode, layout);
        rig.fx->setParameter(ProDelay::fdbkResetOn, 1.0f);
        rig.fx->setParameter(ProDelay::time, freeTime(100.0f));
        rig.prepare();
        const std::int32_t delay = rig.fx->getMainDelay();
        ASSERT_NEAR(delay, 4800, 1);
        Stereo quiet(24000);
        (void)rig.render(quiet);
        Stereo hit(512);
        fillSine(hit, 1000.0f, 48000.0f, 0.8f);
        (void)rig.render(hit);
        std::int64_t size = 0;
        EXPECT_EQ(*static_cast<const float*>(rig.fx->getData(fourCC("trig"), &size)), 1.0f);
        EXPECT_EQ(size, 4);
        EXPECT_LT(rig.fx->getFeedbackMute(), 0.5f) << "muted after the transient";
        const int held = layout == 0.0f ? delay : 2 * delay;
        Stereo wait(static_cast<std::size_t>(held - 2048));
        (void)rig.render(wait);
        EXPECT_LT(rig.fx->getFeedbackMute(), 0.01f) << "still muted just before the end";
        Stereo after(4096);
        (void)rig.render(after);
        EXPECT_GT(rig.fx->getFeedbackMute(), 0.9f) << "faded back in";
    }
}

TEST(ProDelay, ModeAndTapModeChangesEmptyTheLines)
{
    // The echo of an impulse is about 1 without a change; after one only the feedback
    // filters' short memory of the impulse is left in the lines.
    for (int row : {-1, static_cast<int>(ProDelay::mode), static_cast<int>(ProDelay::tapMode)})
    {
        ProRig rig;
        rig.fx->setParameter(ProDelay::time, freeTime(200.0f));
        rig.fx->setParameter(ProDelay::mix, 1.0f);
        rig.prepare();
        Stereo warm(24000);
        (void)rig.render(warm);
        Stereo impulse(512);
        impulse.left[0] = impulse.right[0] = 1.0f;
        (void)rig.render(impulse);
        if (row >= 0)
        {
            rig.fx->setParameter(row, row == ProDelay::mode ? 0.0f : 0.5f);
            EXPECT_TRUE(rig.fx->isClearRequested());
        }
        const Stereo out = rig.render(Stereo(24000));
        if (row < 0)
            EXPECT_GT(loudestOf(out.left), 0.3f) << "the echo without a change";
        else
            EXPECT_LT(loudestOf(out.left), 2e-3f) << "row " << row;
    }
    ProRig rig;
    rig.prepare();
    xvEvent e;
    e.kind = 0xB0;
    e.data1 = 120;
    EXPECT_EQ(rig.fx->processEvent(&e), 1);
    EXPECT_TRUE(rig.fx->isClearRequested());
}

TEST(ProDelay, SyncedLengthIsHalvedToFitTheLine)
{
    ProRig rig(48000.0f, 90.0);
    rig.fx->setParameter(ProDelay::sync, 1.0f);
    rig.fx->setParameter(ProDelay::time, 1.0f); // "8/4": 5.33 s
    rig.prepare();
    EXPECT_EQ(rig.fx->getMainDelay(), 128000) << "halved to 2.67 s";
}

TEST(ProDelay, TheLongestTimeReadsTheOldestSample)
{
    ProRig rig(8000.0f, 120.0, 256);
    rig.fx->setParameter(ProDelay::mode, 0.0f); // Digital
    rig.fx->setParameter(ProDelay::time, 1.0f); // 4000 ms: an offset of the line length
    rig.fx->setParameter(ProDelay::diffSize, 0.0f);
    rig.fx->setParameter(ProDelay::mix, 1.0f);
    rig.fx->setParameter(ProDelay::vibratoOn, 0.0f);
    rig.prepare();
    const std::int32_t length = rig.fx->getLineLength();
    EXPECT_EQ(rig.fx->getTap(1).target, length - 1);
    Stereo warm(8000);
    (void)rig.render(warm, 256);
    Stereo in(static_cast<std::size_t>(length) + 1000);
    in.left[10] = in.right[10] = 1.0f;
    const Stereo out = rig.render(in, 256);
    EXPECT_LT(loudestOf(out.left, 11, 100), 1e-4f) << "nothing one frame later";
    std::size_t at = 11;
    for (std::size_t i = 11; i < out.left.size(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[at]))
            at = i;
    EXPECT_EQ(at, 10u + static_cast<std::size_t>(length)) << "the echo comes after the whole line";
}

TEST(ProDelay, MixLawAndMeters)
{
    struct Case
    {
        float mix;
        bool dryOnly;
    } cases[] = {{0.0f, true}, {0.5f, false}};
    for (const Case& c : cases)
    {
        ProRig rig;
        rig.fx->setParameter(ProDelay::mix, c.mix);
        rig.fx->setParameter(ProDelay::time, freeTime(50.0f));
        rig.prepare();
        Stereo in(24000);
        fillBursts(in, 48000.0f);
        const Stereo out = rig.render(in);
        bool same = true;
        for (std::size_t i = 0; i < in.left.size(); ++i)
            same = same && std::fabs(out.left[i] - in.left[i]) < 1e-6f;
        EXPECT_EQ(same, c.dryOnly) << c.mix;
        std::int64_t size = 0;
        const float meter = *static_cast<const float*>(rig.fx->getData(fourCC("omtl"), &size));
        EXPECT_EQ(size, 4);
        EXPECT_GT(meter, 0.9f);
    }
}

TEST(ProDelay, OnlyAllSoundOffOnChannelOneClears)
{
    struct Case
    {
        std::uint8_t status, data1;
        bool clears;
    } cases[] = {{0xB0, 120, true}, {0xB1, 120, false}, {0xB0, 121, false}, {0x90, 120, false}, {0xB0, 0x7B, false}};
    for (const Case& c : cases)
    {
        ProRig rig;
        rig.prepare();
        (void)rig.render(Stereo(512));
        xvEvent e;
        e.kind = c.status;
        e.data1 = c.data1;
        EXPECT_EQ(rig.fx->processEvent(&e), 1);
        EXPECT_EQ(rig.fx->isClearRequested(), c.clears) << std::hex << int(c.status) << " " << int(c.data1);
    }
    ProRig rig;
    EXPECT_FALSE(rig.fx->setData(42, nullptr, 0));
    EXPECT_TRUE(rig.fx->setData(43, nullptr, 0));
}
