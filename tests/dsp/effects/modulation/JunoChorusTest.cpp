#include "ModulationRig.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/modulation/JunoChorus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace JunoRow
{
enum : std::int64_t
{
    mode1,
    mode2,
    noise,
    dryWet
};
} // namespace JunoRow

namespace
{
using JunoRig = ModRig<JunoChorus>;

float saturated(float x) { return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f); }
} // namespace

TEST(JunoChorus, ModesSelectRateDelayRangeAndDepth)
{
    const float fs = 48000.0f;
    const struct
    {
        float one, two;
        int mode;
        float hz, minMs, maxMs, depth;
    } cases[] = {
        {1.0f, 0.0f, 1, 0.513f, 1.66f, 5.35f, 1.0f},
        {0.0f, 1.0f, 2, 0.863f, 1.66f, 5.35f, 1.0f},
        {1.0f, 1.0f, 3, 9.75f, 0.83f, 3.64335f, 0.25f},
    };
    for (const auto& c : cases)
    {
        JunoRig rig(fs);
        rig.prepareWith(std::pair{JunoRow::mode1, c.one}, std::pair{JunoRow::mode2, c.two});
        const JunoChorusCore& core = rig.fx.getCore();
        EXPECT_EQ(core.getMode(), c.mode);
        EXPECT_FLOAT_EQ(core.getIncrement(), 2.0f * c.hz / fs);
        EXPECT_NEAR(core.getDelayMin(), c.minMs * 0.001f * fs, 1e-3f);
        EXPECT_NEAR(core.getDelayMax(), c.maxMs * 0.001f * fs, 1e-3f);
        EXPECT_FLOAT_EQ(core.getDepth(), c.depth);
    }
}

TEST(JunoChorus, NoiseNeedsAModeOn)
{
    const struct
    {
        float one, two, noise;
        float level;
    } cases[] = {{0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, JunoChorus::noiseOnLevel}, {0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, JunoChorus::noiseOnLevel}};
    for (const auto& c : cases)
    {
        JunoRig rig;
        rig.fx.setParameter(JunoRow::noise, c.noise);
        rig.fx.setParameter(JunoRow::mode1, c.one);
        rig.fx.setParameter(JunoRow::mode2, c.two);
        EXPECT_EQ(rig.fx.getNoiseLevel(), c.level) << c.one << c.two << c.noise;
    }
    JunoRig rig;
    rig.fx.setParameter(JunoRow::mode1, 1.0f);
    rig.fx.setParameter(JunoRow::noise, 1.0f);
    rig.fx.setParameter(JunoRow::mode1, 0.0f);
    EXPECT_EQ(rig.fx.getNoiseLevel(), 0.0f);
}

TEST(JunoChorus, DryWetEndsGiveTheMonoSumOrTheTapsTimesOneAndThreeQuarters)
{
    // Dry/Wet 0: the mono sum, factor 1. Dry/Wet 1: the taps (the saturated, low-passed input;
    // constant input fills the line with it) times 1.75.
    const struct
    {
        float dryWet;
        float expected;
    } cases[] = {{0.0f, 0.3f}, {1.0f, 1.75f * saturated(0.3f)}};
    for (const auto& c : cases)
    {
        JunoRig rig;
        rig.prepareWith(std::pair{JunoRow::mode1, 1.0f}, std::pair{JunoRow::dryWet, c.dryWet});
        Stereo in(48000), out(48000);
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            in.left[i] = 0.4f;
            in.right[i] = 0.2f;
        }
        rig.run(in, out);
        EXPECT_NEAR(out.left.back(), c.expected, 1e-4f) << c.dryWet;
        EXPECT_NEAR(out.right.back(), c.expected, 1e-4f) << c.dryWet;
        if (c.dryWet == 0.0f)
        {
            for (std::size_t i = 0; i < in.left.size(); ++i)
                ASSERT_FLOAT_EQ(out.left[i], 0.3f) << i;
        }
    }
}

TEST(JunoChorus, CoreRendersOnItsOwnBuffers)
{
    JunoChorusCore core;
    core.setMode(3);
    core.setMix(1.0f);
    core.prepare(44100.0f, 1.0f / 44100.0f);
    EXPECT_EQ(core.getLineLength(), static_cast<std::size_t>(0.00535f * 44100.0f + 16.0f));
    std::vector<float> x(44100, 0.25f), left(x.size()), right(x.size()), noise(x.size());
    core.render(x.data(), left.data(), right.data(), static_cast<std::int64_t>(x.size()));
    EXPECT_NEAR(left.back(), 1.75f * saturated(0.25f), 1e-4f);
    EXPECT_NEAR(right.back(), 1.75f * saturated(0.25f), 1e-4f);

    // In place (x is left), with noise: the noise joins the input everywhere.
    seedRandomForThisThread(3);
    fillRandom(noise.data(), static_cast<std::int64_t>(noise.size()));
    std::vector<float> same(x.size(), 0.25f);
    core.renderWithNoise(same.data(), same.data(), right.data(), static_cast<std::int64_t>(x.size()), noise.data(), 0.01f);
    float spread = 0.0f;
    for (std::size_t i = 1000; i < same.size(); ++i)
        spread = std::max(spread, std::fabs(same[i] - 1.75f * saturated(0.25f)));
    EXPECT_GT(spread, 1e-4f);
    EXPECT_LT(spread, 0.05f);
}

TEST(JunoChorus, SilentInputWithNoiseRendersTheChorusOfTheHissAlone)
{
    JunoRig rig;
    rig.prepareWith(std::pair{JunoRow::mode1, 1.0f}, std::pair{JunoRow::noise, 1.0f});
    Stereo loud(512), silent(512), out(512, 5.0f);
    fillSine(loud, 300.0f, 48000.0f);
    rig.run(loud, out);
    out = Stereo(512, 5.0f);
    EXPECT_FALSE(rig.run(silent, out, true) & xvProcessFlags::outputSilent);
    float peak = 0.0f; // after the line (about 5.4 ms) has let go of the sine
    for (std::size_t i = 300; i < out.left.size(); ++i)
        peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    EXPECT_GT(peak, 1e-6f);
    EXPECT_LT(peak, 2.0f * JunoChorus::noiseOnLevel); // no 1.75 factor on the hiss
}

TEST(JunoChorus, ModesOffPassTheInputWithSeparateBuffersAsInPlace)
{
    // With every mode off the core takes the left output as its input; separate output buffers
    // are given the input first, so they carry what processing in place gives.
    JunoRig separateRig, inPlaceRig;
    Stereo in(24000), separate(24000, 9.0f);
    fillNoise(in, 0.5f);
    Stereo inPlace = in;
    separateRig.run(in, separate);
    inPlaceRig.run(inPlace, inPlace);
    EXPECT_EQ(separate.left, inPlace.left);
    EXPECT_EQ(separate.right, inPlace.right);
    EXPECT_EQ(std::vector<float>(separate.right.end() - 100, separate.right.end()), std::vector<float>(in.right.end() - 100, in.right.end()));
}

TEST(JunoChorus, ModesOffPassEachChannelFromTheFirstFrameAfterEveryPreparation)
{
    // Prepared with the modes off (fresh, or again after a run with a mode on and then off), the
    // wet amount is already 0: each output is its own input from the first frame, whatever the
    // mix.
    Stereo in(9600);
    fillNoise(in, 0.5f, 6);
    for (float mix : {0.5f, 1.0f})
    {
        SCOPED_TRACE(mix);
        JunoRig rig;
        rig.prepareWith(std::pair{JunoRow::dryWet, mix});
        Stereo first(9600);
        rig.run(in, first);
        EXPECT_EQ(first.left, in.left);
        EXPECT_EQ(first.right, in.right);
        rig.prepareWith(std::pair{JunoRow::mode1, 1.0f});
        Stereo sink(9600);
        rig.run(in, sink);
        rig.prepareWith(std::pair{JunoRow::mode1, 0.0f});
        Stereo again(9600);
        rig.run(in, again);
        EXPECT_EQ(again.left, in.left);
        EXPECT_EQ(again.right, in.right);
    }
}

TEST(JunoChorus, SwitchingOffFadesOutFromTheLeftInput)
{
    // While the wet amount falls after both modes went off, both outputs derive from out[0].
    Stereo a(4800), b(4800);
    fillNoise(a, 0.5f, 4);
    b = a;
    for (float& v : b.right)
        v = -v;
    Stereo outA = a, outB = b;
    JunoRig ra, rb;
    for (JunoRig* r : {&ra, &rb})
    {
        r->prepareWith(std::pair{JunoRow::mode1, 1.0f});
        Stereo warm(4800), sink(4800);
        fillNoise(warm, 0.5f, 5);
        r->run(warm, sink);
        r->fx.setParameter(JunoRow::mode1, 0.0f);
    }
    ra.run(outA, outA);
    rb.run(outB, outB);
    EXPECT_EQ(outA.right, outB.right);
    EXPECT_GT(ra.fx.getCore().getWet(), 0.0f);
}

TEST(JunoChorus, NoiseBufferOfOneBlockServesACallLongerThanTheBlock)
{
    // The noise buffer holds the prepared block; the frame splits a longer call into such chunks.
    Stereo in(9600);
    fillNoise(in, 0.5f);
    Stereo whole(9600), chunked(9600);
    for (Stereo* out : {&whole, &chunked})
    {
        seedRandomForThisThread(11);
        JunoRig rig(48000.0f, 256);
        rig.prepareWith(std::pair{JunoRow::mode2, 1.0f}, std::pair{JunoRow::noise, 1.0f});
        if (out == &whole)
        {
            std::uint64_t flags = 0;
            rig.fx.process(in.channels(), out->channels(), 9600, &flags, 0);
        }
        else
            rig.run(in, *out);
    }
    EXPECT_EQ(whole.left, chunked.left);
    EXPECT_EQ(whole.right, chunked.right);
}
