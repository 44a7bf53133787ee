#include "ModulationRig.h"

#include "dsp/effects/modulation/Phaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace PhaserRow
{
enum : std::int64_t
{
    sync,
    rate,
    depth,
    feedback,
    lowCut,
    centre,
    poles,
    wave,
    offset,
    mix
};
} // namespace PhaserRow

namespace
{

using PhaserRig = ModRig<Phaser>;

/** Magnitudes of the response of ir at count log-spaced frequencies from 30 Hz to 20 kHz. */
std::vector<double> magnitudes(const std::vector<float>& ir, float fs, int count)
{
    std::vector<double> m;
    for (int k = 0; k < count; ++k)
    {
        const double f = 30.0 * std::pow(20000.0 / 30.0, static_cast<double>(k) / (count - 1));
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < ir.size(); ++n)
            sum += static_cast<double>(ir[n]) * std::polar(1.0, -6.283185307179586 * f * static_cast<double>(n) / fs);
        m.push_back(std::abs(sum));
    }
    return m;
}
} // namespace

TEST(Phaser, MixSetsTheBlend)
{
    PhaserRig rig;
    const struct
    {
        float mix, wet, dry;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.75f, 0.75f}, {1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        rig.fx.setParameter(PhaserRow::mix, c.mix);
        EXPECT_FLOAT_EQ(rig.fx.getWetTarget(), c.wet);
        EXPECT_FLOAT_EQ(rig.fx.getDryTarget(), c.dry);
    }
    PhaserRig dryRig;
    dryRig.prepareWith(std::pair{PhaserRow::mix, 0.0f});
    Stereo in(24000), out(24000);
    fillNoise(in, 0.5f);
    dryRig.run(in, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(Phaser, DepthZeroHoldsTheCoefficientWhateverTheLfo)
{
    for (float c : {0.0f, 0.5f, 0.8f})
    {
        PhaserRig rig;
        rig.prepareWith(std::pair{PhaserRow::depth, 0.0f}, std::pair{PhaserRow::centre, c}, std::pair{PhaserRow::rate, 1.0f});
        Stereo in(4096), out(4096);
        fillNoise(in, 0.5f);
        rig.run(in, out);
        // 1 - h is the coefficient at 44.1 kHz; at 48 kHz the stage keeps its 90-degree corner in Hz.
        const float h = 6.2831853f / 44100.0f * std::exp(4.605f * (1.0f + c));
        const float t = std::tan(std::atan2(h, 2.0f - h) * (44100.0f / 48000.0f));
        const float expected = (1.0f - t) / (1.0f + t);
        for (int b = 0; b < 8; ++b)
        {
            rig.run(in, out);
            EXPECT_NEAR(rig.fx.getCoefficient(0), expected, 2e-5f) << "centre " << c;
            EXPECT_NEAR(rig.fx.getCoefficient(1), expected, 2e-5f);
        }
    }
}

TEST(Phaser, EachPairOfPolesGivesOneNotch)
{
    // Depth 0 fixes the sweep; Mix 0.5 blends the cascade with the dry path into notches.
    const struct
    {
        float row;
        int notches;
    } cases[] = {{0.0f, 1}, {1.0f / 3.0f, 2}, {2.0f / 3.0f, 3}, {1.0f, 4}};
    for (const auto& c : cases)
    {
        PhaserRig rig;
        rig.prepareWith(std::pair{PhaserRow::depth, 0.0f}, std::pair{PhaserRow::centre, 0.3f}, std::pair{PhaserRow::feedback, 0.0f}, std::pair{PhaserRow::poles, c.row});
        Stereo silence(2048), impulse(8192), out(8192);
        rig.run(silence, out); // the coefficient reaches its place
        impulse.left[0] = impulse.right[0] = 1.0f;
        rig.run(impulse, out);
        const auto m = magnitudes(out.left, 48000.0f, 600);
        int notches = 0;
        for (std::size_t k = 1; k + 1 < m.size(); ++k)
            notches += m[k] < m[k - 1] && m[k] <= m[k + 1] && m[k] < 0.1;
        EXPECT_EQ(notches, c.notches) << "poles row " << c.row;
        EXPECT_EQ(rig.fx.getPoleIndex(), c.notches - 1);
    }
}

TEST(Phaser, OffsetAtItsCentreGivesIdenticalSweepsAndHalfACycleAtItsEnds)
{
    const struct
    {
        float offset;
        bool same;
    } cases[] = {{0.5f, true}, {0.0f, false}, {1.0f, false}};
    for (const auto& c : cases)
    {
        PhaserRig rig;
        rig.prepareWith(std::pair{PhaserRow::offset, c.offset}, std::pair{PhaserRow::rate, 0.8f});
        Stereo in(48000), out(48000);
        fillNoise(in, 0.5f, 3, true);
        rig.run(in, out);
        float largest = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            Stereo block(512), result(512);
            fillNoise(block, 0.5f, 5 + b, true);
            rig.run(block, result);
            largest = std::max(largest, std::fabs(rig.fx.getCoefficient(0) - rig.fx.getCoefficient(1)));
        }
        if (c.same)
            EXPECT_EQ(largest, 0.0f);
        else
            EXPECT_GT(largest, 0.1f) << "offset " << c.offset;
    }
}

TEST(Phaser, CoefficientStaysInsideTheUnitRangeAtLowRates)
{
    // At 22050 Hz the 10 kHz top of the sweep asks for 1 - 2 pi 10000 / 22050 = -1.85.
    for (float rateHz : {22050.0f, 11025.0f, 44100.0f})
    {
        PhaserRig rig(rateHz);
        rig.prepareWith(std::pair{PhaserRow::centre, 1.0f}, std::pair{PhaserRow::depth, 1.0f}, std::pair{PhaserRow::feedback, 1.0f}, std::pair{PhaserRow::mix, 1.0f},
                        std::pair{PhaserRow::rate, 1.0f}, std::pair{PhaserRow::poles, 1.0f});
        Stereo in(static_cast<std::size_t>(rateHz)), out(in.left.size());
        fillNoise(in, 0.5f);
        float lowest = 1.0f, highest = -1.0f;
        for (std::size_t done = 0; done < in.left.size(); done += 512)
        {
            Stereo block(512), result(512);
            fillNoise(block, 0.5f, static_cast<std::uint32_t>(done) + 1);
            rig.run(block, result);
            ASSERT_TRUE(allFinite(result)) << rateHz;
            EXPECT_LT(peakOf(result), 20.0f) << rateHz;
            lowest = std::min(lowest, rig.fx.getCoefficient(0));
            highest = std::max(highest, rig.fx.getCoefficient(0));
        }
        EXPECT_GE(lowest, -Phaser::maxCoefficient - 1e-5f) << rateHz; // the linear ramp lands within rounding
        EXPECT_LE(highest, Phaser::maxCoefficient + 1e-5f) << rateHz;
    }
}

TEST(Phaser, SyncedRateSelectsANoteValueAndTheLfoFollowsTheSongPosition)
{
    PhaserRig rig;
    rig.prepareWith(std::pair{PhaserRow::sync, 1.0f}, std::pair{PhaserRow::rate, 0.52f});
    EXPECT_FLOAT_EQ(rig.fx.getSyncFactor(), 1.5f); // item 8, "2T": 0.75 cycles per beat
    EXPECT_EQ(rig.fx.getInterval(), 17);
    EXPECT_NEAR(rig.fx.getIncrement(), 1.5f / 24000.0f * 17.0f, 1e-8f);
    EXPECT_TRUE(rig.fx.isTempoSyncable(1));
    PhaserRig free;
    EXPECT_NE(rig.fx.getParameterInfo(1)->type, free.fx.getParameterInfo(1)->type);

    // Locked phase: fmod(r x factor + factor x beats, 2) - 1.
    Stereo in(512), out(512);
    fillNoise(in, 0.5f);
    int moved = 0;
    float previous = rig.fx.getPhase();
    for (int b = 0; b < 400; ++b)
    {
        rig.run(in, out);
        const double expected = std::fmod(0.52 * 1.5 + 1.5 * rig.info.songPosition, 2.0) - 1.0;
        double error = std::fabs(rig.fx.getPhase() - expected);
        error = std::min(error, 2.0 - error);
        if (b > 150)
        {
            EXPECT_LT(error, 0.02) << "block " << b;
        }
        moved += rig.fx.getPhase() != previous;
        previous = rig.fx.getPhase();
    }
    EXPECT_EQ(moved, 400);
}

TEST(Phaser, SkippedBlocksKeepLfoTime)
{
    PhaserRig rig;
    Stereo silent(512), out(512, 3.0f);
    const float before = rig.fx.getPhase();
    EXPECT_TRUE(rig.run(silent, out, true) & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 3.0f);
    // One step at each boundary of the 17-frame update grid the 512 frames start on: 31.
    EXPECT_NEAR(rig.fx.getPhase() - before, 31.0f * rig.fx.getIncrement(), 1e-6f);
}

TEST(Phaser, FeedbackStaysBelowTheLoopsLargestGain)
{
    // The loop's high-pass side gains 2 / (2 - c) at the Nyquist frequency; at the common rates
    // the full 0.92 stays below its reciprocal, at low rates with a high low cut it is held there.
    const struct
    {
        float rate, lowCut;
        bool limited;
    } cases[] = {{44100.0f, 1.0f, false}, {48000.0f, 1.0f, false}, {22050.0f, 0.0f, false}, {22050.0f, 1.0f, true}, {8000.0f, 1.0f, true}};
    for (const auto& c : cases)
    {
        PhaserRig rig(c.rate);
        rig.prepareWith(std::pair{PhaserRow::feedback, 1.0f}, std::pair{PhaserRow::lowCut, c.lowCut});
        const float coefficient = J5Effect::onePoleCoefficient(20.0f * std::pow(50.0f, c.lowCut) / c.rate);
        EXPECT_LE(rig.fx.getFeedbackTarget() * 2.0f / (2.0f - coefficient), Phaser::maxLoopGain + 1e-6f) << c.rate;
        if (c.limited)
            EXPECT_LT(rig.fx.getFeedbackTarget(), 0.92f) << c.rate;
        else
            EXPECT_FLOAT_EQ(rig.fx.getFeedbackTarget(), 0.92f) << c.rate;
    }
}
