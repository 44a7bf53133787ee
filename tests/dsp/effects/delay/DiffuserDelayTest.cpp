// The diffuser delays: tap lengths from the divisions and the diffusion, the fade cycle that
// takes every change, the MKII's free time, pan and width, and unusable tempos.

#include "dsp/effects/delay/DiffuserDelay.h"
#include "dsp/effects/delay/DiffusorDelayMKII.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
template <class T>
struct DiffuserRig
{
    explicit DiffuserRig(float rate = 44100.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<T>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    void render(Stereo& io, int block = 512)
    {
        for (std::size_t done = 0; done < io.left.size(); done += static_cast<std::size_t>(block))
        {
            std::uint64_t flags = 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(io.left.size() - done));
            fx->process(io.channels(), io.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
    }
    xvStreamInfo info;
    std::unique_ptr<T> fx;
};

float diffuserItem(int i) { return static_cast<float>(i) / 16.0f; }
} // namespace

TEST(DiffuserDelay, TapLengthsFromDivisionAndDiffusion)
{
    struct Case
    {
        double bpm;
        float time;
        std::int32_t longTap, shortTap;
        const char* what;
    } cases[] = {
        {120.0, 0.4f, 8550, 7986, "defaults: 1/16D with a 282-sample spread"},
        {60.0, diffuserItem(16), 176400 + 282, 176400 - 282, "4/4 at 60 BPM fits the 6.01 s line"},
        {50.0, diffuserItem(16), 105840 + 282, 105840 - 282, "4/4 at 50 BPM is halved once"},
        {0.0, 0.4f, 282, 0, "tempo 0: the spread and 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DiffuserRig<DiffuserDelay> rig(44100.0f, c.bpm);
        if (c.bpm == 0.0)
        {
            rig.info.tempo = 0.0;
            rig.info.updateTempoDerived();
        }
        rig.fx->setParameter(DiffuserDelay::delay, c.time);
        rig.prepare();
        EXPECT_EQ(rig.fx->getLongLength(), c.longTap);
        EXPECT_EQ(rig.fx->getShortLength(), c.shortTap);
    }
}

TEST(DiffuserDelay, FullFeedbackRecirculatesBelowOne)
{
    DiffuserRig<DiffuserDelay> rig;
    rig.fx->setParameter(DiffuserDelay::fdbk, 1.0f);
    EXPECT_NEAR(rig.fx->getFeedback(), 0.995f, 1e-7f);
    rig.fx->setParameter(DiffuserDelay::hiDamp, 0.98f);
    EXPECT_EQ(rig.fx->getDampingCoefficient(), 1.0f);
}

TEST(DiffuserDelay, ADiffusionChangeStartsAFadeCycleEvenWithTheSameSpread)
{
    DiffuserRig<DiffuserDelay> rig;
    rig.prepare();
    Stereo io(2048);
    fillSine(io, 300.0f, 44100.0f);
    rig.render(io);
    ASSERT_FALSE(rig.fx->isFading());
    const std::int32_t before = rig.fx->getLongTarget();
    rig.fx->setParameter(DiffuserDelay::diffusionRow, 0.41f);
    EXPECT_EQ(rig.fx->getLongTarget(), before + 14); // 0.41^2 vs 0.4^2 of 40 ms
    ASSERT_TRUE(rig.fx->isFading());
    Stereo block(512);
    rig.render(block);
    EXPECT_GT(rig.fx->getFadeGain(), 0.0f) << "fading out";
    Stereo rest(4096);
    rig.render(rest);
    EXPECT_FALSE(rig.fx->isFading()) << "faded out, erased and back in after 2 x 31.25 ms";
    EXPECT_EQ(rig.fx->getLongLength(), before + 14);

    // A 1 % step that keeps the rounded spread still runs a cycle.
    DiffuserRig<DiffuserDelay> same(8000.0f);
    same.prepare();
    const std::int32_t spread = same.fx->getLongTarget();
    same.fx->setParameter(DiffuserDelay::diffusionRow, 0.401f);
    EXPECT_EQ(same.fx->getLongTarget(), spread);
    EXPECT_TRUE(same.fx->isFading());
}

TEST(DiffuserDelay, EchoArrivesAtTheTapLengthsWhenDiffusionIsZero)
{
    DiffuserRig<DiffuserDelay> rig(48000.0f, 120.0);
    rig.fx->setParameter(DiffuserDelay::diffusionRow, 0.0f);
    rig.fx->setParameter(DiffuserDelay::mix, 1.0f);
    rig.fx->setParameter(DiffuserDelay::fdbk, 0.0f);
    rig.fx->setParameter(DiffuserDelay::hiDamp, 1.0f);
    rig.prepare();
    const std::int32_t tap = rig.fx->getLongLength();
    ASSERT_EQ(tap, 9000); // 1/16D at 120 BPM, 48 kHz
    Stereo io(12000);
    io.left[100] = io.right[100] = 1.0f;
    rig.render(io);
    // The four one-sample allpass sections pass 0.5^4 of the impulse straight through, four
    // samples before the tap, and smear the rest after it; being allpass they keep its energy.
    const std::size_t first = 100 + static_cast<std::size_t>(tap) - 4;
    EXPECT_LT(std::fabs(io.left[first - 1]), 1e-6f);
    EXPECT_NEAR(io.left[first], 0.0625f, 1e-6f);
    EXPECT_NEAR(io.right[first], 0.0625f, 1e-6f);
    double energy = 0.0;
    for (std::size_t i = first; i < io.left.size(); ++i)
        energy += static_cast<double>(io.left[i]) * io.left[i];
    EXPECT_NEAR(energy, 1.0, 0.01);
}

TEST(DiffuserDelay, OneOutputChannelPassesTheBlockUnchanged)
{
    DiffuserRig<DiffuserDelay> rig;
    rig.info.outputChannels = 1;
    rig.prepare();
    Stereo in(2048), out(2048);
    fillBursts(in, 44100.0f);
    std::uint64_t flags = 0;
    rig.fx->process(in.channels(), out.channels(), 512, &flags, 0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out.left[static_cast<std::size_t>(i)], in.left[static_cast<std::size_t>(i)]);
}

TEST(DiffuserDelay, NonFiniteTempoKeepsTheTapsInsideTheLine)
{
    DiffuserRig<DiffuserDelay> rig;
    rig.prepare();
    rig.info.tempo = std::numeric_limits<double>::quiet_NaN();
    rig.info.samplesPerBeat = std::numeric_limits<double>::infinity();
    rig.fx->tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_LT(rig.fx->getLongTarget(), rig.fx->getLineLength());
    EXPECT_GE(rig.fx->getShortTarget(), 0);
    Stereo io(20000);
    fillBursts(io, 44100.0f);
    rig.render(io);
    EXPECT_TRUE(allFinite(io));
}

TEST(DiffusorDelayMKII, PanIsALinearBalance)
{
    struct Case
    {
        float n, left, right;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.75f, 0.5f, 1.0f}};
    for (const Case& c : cases)
    {
        DiffuserRig<DiffusorDelayMKII> rig;
        rig.fx->setParameter(DiffusorDelayMKII::pan, c.n);
        EXPECT_NEAR(rig.fx->getPanLeftTarget(), c.left, 1e-6f) << c.n;
        EXPECT_NEAR(rig.fx->getPanRightTarget(), c.right, 1e-6f) << c.n;
    }
}

TEST(DiffusorDelayMKII, LengthsFreeAndSynced)
{
    struct Case
    {
        float rate;
        double bpm;
        bool synced;
        float time;
        std::int32_t base;
        const char* what;
    } cases[] = {
        {48000.0f, 120.0, false, 1.0f, 48000, "free 1000 ms at 48 kHz is not halved"},
        {44100.0f, 60.0, true, diffuserItem(10), 44100, "1/4 at 60 BPM fits"},
        {44100.0f, 60.0, true, diffuserItem(13), 44100, "2/4 at 60 BPM is halved"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DiffuserRig<DiffusorDelayMKII> rig(c.rate, c.bpm);
        rig.fx->setParameter(DiffusorDelayMKII::sync, c.synced ? 1.0f : 0.0f);
        rig.fx->setParameter(DiffusorDelayMKII::delay, c.time);
        rig.fx->setParameter(DiffusorDelayMKII::diffusionRow, 0.0f);
        rig.prepare();
        EXPECT_EQ(rig.fx->getLongLength(), c.base);
        EXPECT_EQ(rig.fx->getShortLength(), c.base);
    }
}

TEST(DiffusorDelayMKII, SyncSwitchesOnlyThisInstancesRow)
{
    DiffuserRig<DiffusorDelayMKII> a, b;
    a.prepare();
    b.prepare();
    a.fx->setParameter(DiffusorDelayMKII::sync, 0.0f);
    char unitA[72], unitB[72];
    a.fx->getParameterInfo(DiffusorDelayMKII::delay)->type->getUnitText(unitA, sizeof unitA, 0.4f);
    b.fx->getParameterInfo(DiffusorDelayMKII::delay)->type->getUnitText(unitB, sizeof unitB, 0.4f);
    EXPECT_STREQ(unitA, "ms");
    EXPECT_STREQ(unitB, "");
    EXPECT_TRUE(a.fx->isFading()) << "the new length runs a fade cycle";
}

TEST(DiffusorDelayMKII, FullWidthPutsTheShortTapLeftAndTheLongTapRight)
{
    DiffuserRig<DiffusorDelayMKII> rig(48000.0f);
    rig.fx->setParameter(DiffusorDelayMKII::sync, 0.0f);
    rig.fx->setParameter(DiffusorDelayMKII::delay, std::sqrt(99.0f / 999.0f)); // 100 ms
    rig.fx->setParameter(DiffusorDelayMKII::diffusionRow, 0.5f);                // spread 480
    rig.fx->setParameter(DiffusorDelayMKII::mix, 1.0f);
    rig.fx->setParameter(DiffusorDelayMKII::fdbk, 0.0f);
    rig.fx->setParameter(DiffusorDelayMKII::hiDamp, 1.0f);
    rig.prepare();
    ASSERT_EQ(rig.fx->getLongLength(), 4800 + 480);
    Stereo in(8000), out(8000);
    in.left[0] = in.right[0] = 1.0f;
    std::uint64_t flags = 0;
    for (std::int64_t done = 0; done < 8000; done += 500)
        rig.fx->process(in.channels(), out.channels(), 500, &flags, done);
    const auto first = [](const std::vector<float>& v) {
        std::size_t i = 1;
        while (i < v.size() && std::fabs(v[i]) < 1e-4f)
            ++i;
        return i;
    };
    EXPECT_LT(first(out.left), first(out.right)) << "the short tap sounds on the left";
    EXPECT_EQ(first(out.right) - first(out.left), 960u) << "the long tap on the right, twice the spread later";
}
