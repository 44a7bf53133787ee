// The vintage tremolo: the cubic and square shapes at their depth extremes, "Pan" against
// "Trem", the synced rate and start phase, and the tempo-0 and unusable-record guards.

#include "dsp/effects/multi/VintageTremolo.h"
#include "tests/dsp/effects/modulation/ModulationRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;
using Row = std::pair<std::int64_t, float>;

namespace
{
constexpr float sine = 0.0f, squareShape = 1.0f, trem = 0.0f, pan = 1.0f;

/** Gains (output over a constant input of 1) over frames. */
Stereo gains(ModRig<VintageTremolo>& rig, std::size_t frames)
{
    Stereo in(frames, 1.0f), out(frames);
    rig.run(in, out);
    return out;
}
} // namespace

TEST(VintageTremolo, CubicShapeAtDepthExtremes)
{
    ModRig<VintageTremolo> still;
    still.prepareWith(Row{VintageTremolo::shapeIndex, sine}, Row{VintageTremolo::depthIndex, 0.0f});
    Stereo in(48000), out(in.left.size());
    fillNoise(in, 0.7f);
    still.run(in, out);
    EXPECT_EQ(out.left, in.left) << "depth 0: unity gain";
    EXPECT_EQ(out.right, in.right);

    ModRig<VintageTremolo> full;
    full.prepareWith(Row{VintageTremolo::shapeIndex, sine}, Row{VintageTremolo::depthIndex, 1.0f}, Row{VintageTremolo::rateIndex, 0.0f});
    const Stereo g = gains(full, 48000 * 5);
    const float lowest = *std::min_element(g.left.begin(), g.left.end());
    EXPECT_NEAR(lowest, 1.0f - 0.7698f * 1.3f, 2e-4f) << "full depth dips just below 0, unclamped";
    EXPECT_LT(lowest, 0.0f);
    EXPECT_NEAR(*std::max_element(g.left.begin(), g.left.end()), 1.0f, 1e-3f);
}

TEST(VintageTremolo, SquareAtFullDepthFallsToTheClampedLowGainSquared)
{
    ModRig<VintageTremolo> rig;
    rig.prepareWith(Row{VintageTremolo::shapeIndex, squareShape}, Row{VintageTremolo::depthIndex, 1.0f}, Row{VintageTremolo::rateIndex, 0.0f});
    const Stereo g = gains(rig, 48000 * 4);
    const float lowest = *std::min_element(g.left.begin(), g.left.end());
    EXPECT_GT(lowest, 0.0f);
    EXPECT_NEAR(lowest / 1e-16f, 1.0f, 0.05f) << "(1e-8)^2 after the fall";
}

TEST(VintageTremolo, ModeSetsTheRightChannelsPhase)
{
    for (const float shape : {sine, squareShape})
    {
        SCOPED_TRACE(shape == sine ? "Sine" : "Square");
        ModRig<VintageTremolo> tremRig;
        tremRig.prepareWith(Row{VintageTremolo::shapeIndex, shape}, Row{VintageTremolo::modeIndex, trem});
        const Stereo same = gains(tremRig, 48000);
        EXPECT_EQ(same.left, same.right) << "Trem: equal sample for sample";

        ModRig<VintageTremolo> panRig;
        panRig.prepareWith(Row{VintageTremolo::shapeIndex, shape}, Row{VintageTremolo::modeIndex, pan});
        const Stereo g = gains(panRig, 48000 * 2);
        const auto half = static_cast<std::size_t>(std::lround(0.5 / panRig.fx.getIncrement()));
        float worst = 0.0f;
        for (std::size_t i = 24000; i + half < g.left.size(); ++i)
            worst = std::max(worst, std::fabs(g.right[i] - g.left[i + half]));
        EXPECT_LT(worst, 0.02f) << "Pan: the right gain is the left one half a cycle later";
        EXPECT_NE(g.left, g.right);
    }
}

TEST(VintageTremolo, SyncPhaseGivesTheStartPhase)
{
    struct Case
    {
        float row, start;
        const char* what;
    } cases[] = {
        {0.5f, 1.0f, "0 deg: phase 1, wrapping at the first frame"},
        {0.0f, 0.5f, "-180 deg"},
        {1.0f, 0.5f, "+180 deg"},
        {0.25f, 0.25f, "-90 deg"},
        {0.75f, 0.75f, "+90 deg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig<VintageTremolo> rig;
        rig.fx.setParameter(VintageTremolo::syncPhaseIndex, c.row);
        EXPECT_FLOAT_EQ(rig.fx.getSyncPhaseOffset(), c.start);
    }
}

namespace
{
struct RowChanges : xvObserver
{
    explicit RowChanges(int* count) : changes(count) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == descriptionChanged && index == VintageTremolo::rateIndex)
            ++*changes;
    }
    int* changes;
};
} // namespace

TEST(VintageTremolo, SyncSelectsADivisionAndReportsTheRateRow)
{
    ModRig<VintageTremolo> rig;
    int rowChanges = 0;
    rig.fx.setObserver(new RowChanges(&rowChanges));
    const auto* freeRow = rig.fx.getParameterInfo(VintageTremolo::rateIndex);
    EXPECT_NEAR(rig.fx.getIncrement(), 0.25f * std::exp(0.78f * std::log(52.0f)) / 48000.0f, 1e-9f) << "free: 5.45 Hz";

    rig.fx.setParameter(VintageTremolo::rateIndex, 0.6f); // (int)(9 + 0.5) = 9: "4", one cycle a beat
    rig.fx.setParameter(VintageTremolo::syncIndex, 1.0f);
    EXPECT_EQ(rowChanges, 1);
    EXPECT_TRUE(rig.fx.isTempoSyncable(VintageTremolo::rateIndex));
    EXPECT_FALSE(rig.fx.isTempoSyncable(VintageTremolo::depthIndex));
    EXPECT_EQ(rig.fx.getParameterInfo(VintageTremolo::rateIndex)->type, &syncListType);
    EXPECT_FLOAT_EQ(rig.fx.getCyclesPerBeat(), 1.0f);
    EXPECT_FLOAT_EQ(rig.fx.getIncrement(), static_cast<float>(rig.info.beatsPerSample));

    rig.fx.setParameter(VintageTremolo::syncIndex, 0.0f);
    EXPECT_EQ(rig.fx.getParameterInfo(VintageTremolo::rateIndex), freeRow);
    EXPECT_EQ(rowChanges, 2);
}

TEST(VintageTremolo, SyncedBlocksRestartAtTheSongPosition)
{
    ModRig<VintageTremolo> rig;
    rig.prepareWith(Row{VintageTremolo::syncIndex, 1.0f}, Row{VintageTremolo::rateIndex, 0.6f}, Row{VintageTremolo::syncPhaseIndex, 0.25f});
    struct Case
    {
        double position;
        float phaseAfterOneFrame;
        const char* what;
    } cases[] = {
        {0.0, 0.25f, "at the origin: the offset"},
        {2.5, 0.75f, "half a cycle on"},
        {-0.5, 0.75f, "before the origin: brought into the cycle"},
    };
    Stereo in(1, 0.5f), out(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        rig.info.songPosition = c.position;
        std::uint64_t flags = 0;
        rig.fx.process(in.channels(), out.channels(), 1, &flags, 0);
        EXPECT_NEAR(rig.fx.getPhase(), c.phaseAfterOneFrame + rig.fx.getIncrement(), 1e-5f);
    }
}

TEST(VintageTremolo, TempoGuards)
{
    struct Case
    {
        double tempo;
        bool stateTempo;
        float increment;
        const char* what;
    } cases[] = {
        {0.0, true, 0.0f, "tempo 0 stops the cycle"},
        {std::numeric_limits<double>::quiet_NaN(), false, static_cast<float>(120.0 / 60.0 / 48000.0), "NaN: the sanitised 120"},
        {-50.0, false, static_cast<float>(120.0 / 60.0 / 48000.0), "negative: the sanitised 120"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig<VintageTremolo> rig;
        rig.prepareWith(Row{VintageTremolo::syncIndex, 1.0f}, Row{VintageTremolo::rateIndex, 0.6f});
        if (c.stateTempo)
            rig.info.setTempo(c.tempo);
        else
        {
            rig.info.tempo = c.tempo;
            rig.info.beatsPerSample = c.tempo / 60.0 / 48000.0;
        }
        rig.fx.tempoChanged(xvTempoChange::tempo, 0.0);
        EXPECT_FLOAT_EQ(rig.fx.getIncrement(), c.increment);
        rig.info.songPosition = c.tempo; // NaN and negative positions too
        Stereo in(4800, 0.5f), out(in.left.size());
        std::uint64_t flags = 0;
        rig.fx.process(in.channels(), out.channels(), 4800, &flags, 0);
        EXPECT_TRUE(allFinite(out));
        EXPECT_GE(rig.fx.getPhase(), 0.0f);
        EXPECT_LE(rig.fx.getPhase(), 1.0f);
    }
}

TEST(VintageTremolo, TremAndPanSquareCoefficients)
{
    ModRig<VintageTremolo> rig;
    EXPECT_FLOAT_EQ(rig.fx.getDuty(), 0.58f);
    rig.fx.setParameter(VintageTremolo::modeIndex, pan);
    EXPECT_FLOAT_EQ(rig.fx.getDuty(), 0.15f * 0.78f * 0.78f + 0.57f) << "Pan: duty from the Rate row";
}
