#include "VoiceRig.h"

#include "dsp/blocks/Random.h"
#include "dsp/effects/voice/VocalDoubler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace DoublerRow
{
enum : std::int64_t
{
    voiceNum,
    pitch,
    pitchSpeed,
    delay,
    spread,
    leadVol,
    doubVol
};
/** Normalised VoiceNum values of 1, 2, 4, 6 and 8 copies. */
constexpr float one = 0.0f, two = 0.25f, four = 0.5f, six = 0.75f, eight = 1.0f;
} // namespace DoublerRow

namespace
{
using DoublerRig = VoiceRig<VocalDoubler>;

Stereo sungVowel(std::size_t frames, float fs)
{
    Stereo s(frames);
    const std::vector<float> v = syntheticVowel(frames, fs, 180.0f, 700.0f, 1100.0f);
    std::copy(v.begin(), v.end(), s.left.begin());
    std::copy(v.begin(), v.end(), s.right.begin());
    return s;
}
} // namespace

TEST(VocalDoubler, OneCopyAtFullSpreadSplitsLeadAndCopy)
{
    DoublerRig rig;
    rig.prepareWith(std::pair{DoublerRow::voiceNum, DoublerRow::one}, std::pair{DoublerRow::spread, 1.0f});
    EXPECT_EQ(rig.fx.getVoiceCount(), 1);
    EXPECT_EQ(rig.fx.getLeadGainLeft(), 1.0f);
    EXPECT_EQ(rig.fx.getLeadGainRight(), 0.0f) << "the lead sits left";
    EXPECT_EQ(rig.fx.getVoiceGainLeft(0), 0.0f) << "the copy sits right";
    EXPECT_FLOAT_EQ(rig.fx.getVoiceGainRight(0), 0.75f);
}

TEST(VocalDoubler, PairsSpreadWidestFirst)
{
    DoublerRig rig;
    rig.prepareWith(std::pair{DoublerRow::voiceNum, DoublerRow::eight}, std::pair{DoublerRow::spread, 0.3f});
    EXPECT_EQ(rig.fx.getVoiceCount(), 8);
    const float d = 1.0f - 0.7f * 0.7f;
    const float G = 0.5f * (0.5f * d + 1.0f) * 0.5f;
    EXPECT_FLOAT_EQ(rig.fx.getVoiceGainLeft(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.fx.getVoiceGainRight(0), G);
    EXPECT_FLOAT_EQ(rig.fx.getVoiceGainLeft(1), G);
    EXPECT_FLOAT_EQ(rig.fx.getVoiceGainRight(1), 0.0f);
    EXPECT_GT(rig.fx.getVoiceGainLeft(6), rig.fx.getVoiceGainLeft(2)) << "later pairs sit nearer the centre";
}

TEST(VocalDoubler, VolumesIsolateLeadAndCopies)
{
    Stereo in = sungVowel(24000, 48000.0f);
    {
        DoublerRig rig;
        rig.prepareWith(std::pair{DoublerRow::doubVol, 0.0f});
        Stereo out(24000);
        rig.run(in, out);
        // Lead only: left gain 1 x lead volume 2 x 0.7071^2 (= 1) on the input.
        for (std::size_t i = 1000; i < 24000; i += 13)
            ASSERT_NEAR(out.left[i], in.left[i], 1e-4f) << i;
    }
    {
        DoublerRig rig;
        rig.prepareWith(std::pair{DoublerRow::leadVol, 0.0f});
        Stereo out(24000);
        rig.run(in, out);
        double diff = 0.0, power = 0.0;
        for (std::size_t i = 12000; i < 24000; ++i)
        {
            diff += std::fabs(out.left[i] - in.left[i]);
            power += std::fabs(out.left[i]);
        }
        EXPECT_GT(power, 100.0) << "the copies sound";
        EXPECT_GT(diff, 0.2 * power) << "and differ from the lead";
    }
}

TEST(VocalDoubler, FewerVoicesFadeOutOverTheSpliceLength)
{
    DoublerRig rig(48000.0f, 480);
    rig.prepareWith(std::pair{DoublerRow::voiceNum, DoublerRow::eight});
    Stereo in = sungVowel(4800, 48000.0f), out(4800);
    rig.run(in, out);
    rig.fx.setParameter(DoublerRow::voiceNum, DoublerRow::two);
    EXPECT_EQ(rig.fx.getPendingVoiceCount(), 2);
    Stereo block(480), blockOut(480);
    int blocks = 0;
    while (rig.fx.getVoiceCount() == 8 && blocks < 100)
    {
        std::copy_n(in.left.begin(), 480, block.left.begin());
        std::copy_n(in.right.begin(), 480, block.right.begin());
        rig.run(block, blockOut);
        ++blocks;
    }
    EXPECT_EQ(rig.fx.getVoiceCount(), 2);
    EXPECT_EQ(blocks, static_cast<int>(std::ceil(0.058 * 48000.0 / 480.0))) << "58 ms of 10 ms blocks";
    EXPECT_EQ(rig.fx.getVoiceLevel(7), 0.0f);
    EXPECT_EQ(rig.fx.getVoiceLevel(1), 1.0f);
}

TEST(VocalDoubler, GoingBackUpDuringAFadeKeepsTheVoices)
{
    DoublerRig rig(48000.0f, 480);
    rig.prepareWith(std::pair{DoublerRow::voiceNum, DoublerRow::eight});
    Stereo in = sungVowel(480, 48000.0f), out(480);
    rig.run(in, out);
    rig.fx.setParameter(DoublerRow::voiceNum, DoublerRow::two);
    rig.run(in, out);
    rig.fx.setParameter(DoublerRow::voiceNum, DoublerRow::eight);
    for (int b = 0; b < 20; ++b)
        rig.run(in, out);
    EXPECT_EQ(rig.fx.getVoiceCount(), 8) << "the fade-out was called off, not completed";
    EXPECT_EQ(rig.fx.getVoiceLevel(7), 1.0f);
}

TEST(VocalDoubler, PitchVariZeroLeavesTheDriftAtZero)
{
    DoublerRig rig;
    rig.prepareWith(std::pair{DoublerRow::pitch, 0.0f}, std::pair{DoublerRow::voiceNum, DoublerRow::four});
    EXPECT_EQ(rig.fx.getPitchUp(), 0.0f);
    Stereo in = sungVowel(48000, 48000.0f), out(48000);
    rig.run(in, out);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(rig.fx.getVoiceDrift(v), 0.0f) << v;
    EXPECT_TRUE(allFinite(out));
}

TEST(VocalDoubler, DetectorFindsThePitchPeriod)
{
    DoublerRig rig;
    EXPECT_EQ(rig.fx.getPeriod(), 500.0f * (48000.0f / 44100.0f)) << "before any crossing: 11.3 ms";
    Stereo in(24000), out(24000);
    fillSine(in, 200.0f, 48000.0f);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.getPeriod(), 240.0f, 0.5f);
}

TEST(VocalDoubler, TailLengthDependsOnWhetherTheRateChanged)
{
    DoublerRig rig;
    EXPECT_EQ(rig.fx.getTailLength(), static_cast<std::int64_t>(0.04f * 48000.0f));
    rig.fx.setStreamInfo(&rig.info); // same rate: the frame's 0.2 s stays
    EXPECT_EQ(rig.fx.getTailLength(), static_cast<std::int64_t>(0.2f * 48000.0f));
    rig.info.setSampleRate(44100.0f);
    rig.fx.setStreamInfo(&rig.info);
    EXPECT_EQ(rig.fx.getTailLength(), static_cast<std::int64_t>(0.04f * 44100.0f));
}

TEST(VocalDoubler, ClearAfterNonFiniteInputResetsTheDetector)
{
    DoublerRig rig;
    Stereo bad(512, std::numeric_limits<float>::quiet_NaN()), out(512);
    rig.run(bad, out);
    rig.fx.setStreamInfo(&rig.info);
    EXPECT_EQ(rig.fx.getPeriod(), 500.0f * (48000.0f / 44100.0f));
    Stereo in(24000), result(24000);
    fillSine(in, 200.0f, 48000.0f);
    rig.run(in, result);
    EXPECT_TRUE(allFinite(result));
    EXPECT_NEAR(rig.fx.getPeriod(), 240.0f, 0.5f) << "the detector works again";
}


TEST(VocalDoubler, OutputIsTheSameHoweverTheHostSlicesTheBlocks)
{
    // At its defaults: calls of 4096 frames once stepped the drift smoother past its target and
    // ran away (1e11 at 48 kHz); now every slicing gives the frames of 1-frame calls.
    for (float fs : {44100.0f, 48000.0f})
    {
        const Stereo in = sungVowel(static_cast<std::size_t>(2.0f * fs), fs);
        Stereo reference;
        for (int block : {1, 64, 4096, 8192})
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(fs)) + " Hz, blocks of " + std::to_string(block));
            seedRandomForThisThread(3);
            DoublerRig rig(fs, block);
            Stereo source = in, out(in.left.size());
            rig.run(source, out);
            EXPECT_LT(peakOfLeft(out), 2.0f);
            if (block == 1)
                reference = out;
            else
            {
                EXPECT_EQ(out.left, reference.left);
                EXPECT_EQ(out.right, reference.right);
            }
        }
    }
}
