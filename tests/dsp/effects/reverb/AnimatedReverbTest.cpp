#include "ReverbTestSupport.h"

#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/reverb/AnimatedReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;
using AR = AnimatedReverb;

namespace
{
float readData(J5Effect& fx, const char (&key)[5])
{
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(fx.getData(fourCC(key), &size));
    return v && size == 4 ? *v : -1.0f;
}

/** Index of item k of a list row with count items. */
float listValue(int k, int count) { return static_cast<float>(k) / static_cast<float>(count - 1); }

/** One block of frames, silent input unless impulse, flags 0 unless silentFlag. */
std::uint64_t renderBlock(J5Effect& fx, Stereo& in, Stereo& out, bool silentFlag = false)
{
    std::uint64_t flags = silentFlag ? xvProcessFlags::inputSilent : 0;
    fx.process(in.channels(), out.channels(), static_cast<std::int64_t>(in.left.size()), &flags, 0);
    return flags;
}
} // namespace

TEST(AnimatedReverb, RowsValueTypesAndSyncSwitchedRows)
{
    PreparedEffect<AR> p;
    EXPECT_EQ(p.fx.getCount(0), 51);
    struct Row
    {
        std::int64_t index;
        const char* id;
        const char* label;
    } rows[] = {{0, "PitchOn", "Pitch On"},          {17, "DelayTime", "Delay Time"},   {21, "DelayRouting", "Delay Input"},
                {29, "AniColour", "Animation Color"}, {40, "LFOSync", "LFO Notes"},       {41, "LFOMode", "LFO Trigger"},
                {42, "LFOTriggerThresh", "LFO Thresh"}, {50, "Output", "Output"}};
    for (const Row& r : rows)
    {
        EXPECT_STREQ(p.fx.getParameterInfo(r.index)->id, r.id);
        EXPECT_STREQ(p.fx.getParameterInfo(r.index)->label, r.label);
    }
    EXPECT_TRUE(p.fx.isTempoSyncable(17) && p.fx.isTempoSyncable(26) && p.fx.isTempoSyncable(39));
    EXPECT_FALSE(p.fx.isTempoSyncable(16));
    // Free rows answer the Exp types; the sync switches swap in the note lists.
    struct Sync
    {
        std::int64_t row, sync;
        float freeValue, freePlain;
        const char* syncedText;
    } syncs[] = {{AR::delayTime, AR::delaySync, 0.4f, 27.6f, "8D"},
                 {AR::aniRate, AR::aniSync, 1.0f, 20.0f, "1/32"},
                 {AR::lfoRate, AR::lfoSync, 0.11f, 0.139f, "2 Bars"}};
    for (const Sync& s : syncs)
    {
        SCOPED_TRACE(s.row);
        EXPECT_NEAR(p.fx.getParameterInfo(s.row)->type->normalisedToValue(s.freeValue), s.freePlain, 0.01f);
        p.fx.setParameter(s.sync, 1.0f);
        char text[64] = {};
        p.fx.getParameterInfo(s.row)->type->getValueText(text, sizeof text, s.freeValue);
        EXPECT_STREQ(text, s.syncedText);
        p.fx.setParameter(s.sync, 0.0f);
    }
    const xvParameterType* attack = p.fx.getParameterInfo(AR::compAttack)->type;
    const xvParameterType* release = p.fx.getParameterInfo(AR::compRelease)->type;
    EXPECT_NEAR(attack->normalisedToValue(0.0f), 0.01f, 1e-4f);
    EXPECT_NEAR(attack->normalisedToValue(0.3f), 0.1f, 0.01f);
    EXPECT_NEAR(attack->normalisedToValue(1.0f), 20.0f, 0.1f);
    EXPECT_NEAR(release->normalisedToValue(0.0f), 100.0f, 0.5f);
    EXPECT_NEAR(release->normalisedToValue(0.5f), 500.0f, 2.0f);
    EXPECT_NEAR(release->normalisedToValue(1.0f), 2500.0f, 10.0f);
}

TEST(AnimatedReverb, PitchStageWeightsAndShiftsByModeAndDepth)
{
    struct Case
    {
        int mode;
        float depth;
        bool on;
        float dry, a, b, cutoffA, cutoffB;
        float shiftA, shiftB; ///< semitones sent
        const char* what;
    } cases[] = {
        {0, 0.5f, true, 0.0f, 1.0f, 0.0f, 20000.0f, 2000.0f, 12.0f, 24.0f, "Oct High 50 %: shifter A alone, filter open"},
        {0, 1.0f, true, 0.0f, 0.0f, 1.0f, 20000.0f, 20000.0f, 12.0f, 24.0f, "Oct High 100 %: shifter B alone"},
        {0, 0.15f, true, 0.7f, 0.3f, 0.0f, 2720.0f, 2000.0f, 12.0f, 24.0f, "Oct High 15 %: mostly dry, filter partly open"},
        {2, 0.8f, false, 1.0f, 0.0f, 0.0f, 2000.0f, 2000.0f, 3.0f, 15.0f, "Pitch off: dry only"},
        {8, 0.0f, true, 0.0f, 0.7f, 0.7f, 20000.0f, 20000.0f, 0.0f, 0.0f, "Detune at depth 0: unison, no dry"},
        {8, 0.0f, false, 0.0f, 0.7f, 0.7f, 20000.0f, 20000.0f, 0.0f, 0.0f, "Detune with pitch off: still no dry"},
        {9, 0.0f, true, 1.0f, 0.0f, 0.0f, 20000.0f, 20000.0f, 12.0f, 12.0f, "Detune High at 0: dry"},
        {10, 1.0f, true, 0.0f, 0.7f, 0.7f, 20000.0f, 20000.0f, -12.5f, -11.5f, "Detune Low at 100 %"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreparedEffect<AR> p;
        p.fx.setParameter(AR::pitchMode, listValue(c.mode, 11));
        p.fx.setParameter(AR::pitchDepth, c.depth);
        p.fx.setParameter(AR::pitchOn, c.on ? 1.0f : 0.0f);
        p.fx.setStreamInfo(&p.info);
        EXPECT_NEAR(p.fx.getPitchDryTarget(), c.dry, 1e-6f);
        EXPECT_NEAR(p.fx.getPitchATarget(), c.a, 1e-6f);
        EXPECT_NEAR(p.fx.getPitchBTarget(), c.b, 1e-6f);
        EXPECT_NEAR(p.fx.getPitchCutoffTarget(0), c.cutoffA, 0.01f);
        EXPECT_NEAR(p.fx.getPitchCutoffTarget(1), c.cutoffB, 0.01f);
        EXPECT_NEAR(p.fx.getSentShift(0), c.shiftA / 48.0f + 0.5f, 1e-6f);
        EXPECT_NEAR(p.fx.getSentShift(1), c.shiftB / 48.0f + 0.5f, 1e-6f);
        EXPECT_NEAR(p.fx.getShifter(0).getParameter(PitchShifter::shift), c.shiftA / 48.0f + 0.5f, 1e-6f);
    }
}

TEST(AnimatedReverb, ShiftsBelowOneNinehundredSixtiethAreNotResent)
{
    PreparedEffect<AR> p;
    p.fx.setParameter(AR::pitchMode, listValue(8, 11)); // Detune: shift = depth / 2 semitones
    p.fx.setParameter(AR::pitchDepth, 0.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(256), out(256);
    p.fx.setParameter(AR::pitchDepth, 0.09f); // 0.045 semitones: 0.0009375 normalised, below 1/960
    renderBlock(p.fx, in, out);
    EXPECT_FLOAT_EQ(p.fx.getSentShift(1), 0.5f);
    p.fx.setParameter(AR::pitchDepth, 0.2f); // 0.1 semitones: 0.00208, sent
    renderBlock(p.fx, in, out);
    EXPECT_NEAR(p.fx.getSentShift(1), 0.1f / 48.0f + 0.5f, 1e-6f);
}

TEST(AnimatedReverb, DelayMixOutputMixAndCompressorGainLaws)
{
    PreparedEffect<AR> p;
    struct DelayCase
    {
        float on, mix, dry, wet;
    } delays[] = {{1, 0.5f, 1, 1}, {1, 1.0f, 0, 1}, {1, 0.25f, 1, 0.5f}, {1, 0.75f, 0.5f, 1}, {0, 0.8f, 1, 0}};
    for (const DelayCase& c : delays)
    {
        p.fx.setParameter(AR::delayOn, c.on);
        p.fx.setParameter(AR::delayMix, c.mix);
        EXPECT_NEAR(p.fx.getDelayDryTarget(), c.dry, 1e-6f) << c.on << " " << c.mix;
        EXPECT_NEAR(p.fx.getDelayWetTarget(), c.wet, 1e-6f) << c.on << " " << c.mix;
    }
    p.fx.setParameter(AR::delayFeedback, 0.0f);
    EXPECT_FLOAT_EQ(p.fx.getDelayFeedbackTarget(), 0.001f);
    p.fx.setParameter(AR::output, 0.5f);
    EXPECT_FLOAT_EQ(p.fx.getOutputTarget(), 1.0f);
    p.fx.setParameter(AR::output, 1.0f);
    EXPECT_FLOAT_EQ(p.fx.getOutputTarget(), 4.0f);
    p.fx.setParameter(AR::mix, 0.5f);
    EXPECT_FLOAT_EQ(p.fx.getMixTarget(), 0.25f);

    struct CompCase
    {
        int routing;
        float depth, pre, makeUp;
    } comps[] = {
        {AR::compMix, 0.0f, 1.0f, 1.0f},      {AR::compSidechain, 0.0f, 1.0f, 1.0f}, {AR::compReverb, 0.0f, 1.0f, 1.0f},
        {AR::compSidechain, 1.0f, 1000.0f, 12.0f}, // limited to 12
        {AR::compMix, 1.0f, 1000.0f, 199.5f},      // no limit
        {AR::compReverb, 0.1f, 1.99526f, 1.0f},    // Z = -6 + 8 > 0
    };
    for (const CompCase& c : comps)
    {
        p.fx.setParameter(AR::compRouting, listValue(c.routing, 3));
        p.fx.setParameter(AR::compDepth, c.depth);
        EXPECT_NEAR(p.fx.getPreGain(), c.pre, c.pre * 1e-4f) << c.routing << " " << c.depth;
        EXPECT_NEAR(p.fx.getPostGain() * p.fx.getPreGain(), 1.0f, 1e-5f);
        EXPECT_NEAR(p.fx.getMakeUpTarget(), c.makeUp, c.makeUp * 2e-3f) << c.routing << " " << c.depth;
    }
    // Comp On off zeroes the depth whatever the row says.
    p.fx.setParameter(AR::compOn, 0.0f);
    EXPECT_FLOAT_EQ(p.fx.getPreGain(), 1.0f);
}

TEST(AnimatedReverb, DelayLengthHalvesToFitAndStaysInItsLineAtAnyTempo)
{
    PreparedEffect<AR> p;
    const std::int32_t line = p.fx.getDelayLineLength();
    EXPECT_EQ(line, static_cast<std::int32_t>(4.1f * 48000.0f));
    EXPECT_NEAR(p.fx.getDelayTarget(), 27.6 * 48.0, 2.0); // free default 27.6 ms
    p.fx.setParameter(AR::delaySync, 1.0f);
    p.fx.setParameter(AR::delayTime, 1.0f); // "8/4": 8 beats
    p.info.setTempo(60.0);
    p.fx.tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_EQ(p.fx.getDelayTarget(), 192000) << "8 s at 60 BPM is halved to 4 s";
    p.info.setTempo(120.0);
    p.fx.tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_EQ(p.fx.getDelayTarget(), 192000) << "8 beats at 120 BPM fit as they are";

    // A tempo of 0 (or any unusable one) would make the beat infinitely long: the frame's
    // sanitised tempo stands in and the length stays within 1 .. the line.
    struct TempoCase
    {
        double bpm;
        std::int32_t expected; ///< 0: only the range is checked
    } tempos[] = {{0.0, 192000}, {-30.0, 192000}, {std::numeric_limits<double>::quiet_NaN(), 192000},
                  {std::numeric_limits<double>::infinity(), 192000}, {1e-9, 0}, {999.0, 0}};
    for (const TempoCase& t : tempos)
    {
        p.info.tempo = t.bpm;
        p.info.updateTempoDerived();
        p.fx.tempoChanged(xvTempoChange::tempo, 0.0);
        EXPECT_GE(p.fx.getDelayTarget(), 1) << t.bpm;
        EXPECT_LE(p.fx.getDelayTarget(), line) << t.bpm;
        EXPECT_TRUE(std::isfinite(p.fx.getSamplesPerBeat())) << t.bpm;
        if (t.expected)
            EXPECT_EQ(p.fx.getDelayTarget(), t.expected) << t.bpm;
    }
    // Rendering at tempo 0 with every synced part on stays finite.
    p.info.tempo = 0.0;
    p.info.updateTempoDerived();
    p.fx.setParameter(AR::aniSync, 1.0f);
    p.fx.setParameter(AR::lfoSync, 1.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 300.0f, 48000.0f);
    for (int b = 0; b < 20; ++b)
    {
        renderBlock(p.fx, in, out);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << b << " " << i;
    }
}

TEST(AnimatedReverb, AnimationShapesFollowTheirCurves)
{
    struct Case
    {
        int shape;
        float phase, value;
    } cases[] = {
        {0, 0.25f, 1.0f}, {0, 0.75f, 0.0f}, {1, 0.75f, 1.0f},  {0, 1.0f, 1.0f},   {1, 1.0f, 0.0f},   {2, 0.5f, 0.34f},
        {3, 0.5f, 0.66f}, {4, 0.5f, 0.5f},  {6, 0.25f, 0.5f},  {8, 0.15f, 0.57f}, {10, 0.1f, 1.0f}, {10, 0.6f, 0.0f},
        {11, 0.6f, 1.0f}, {12, 0.3f, 0.0f}, {14, 0.25f, 0.5f}, {16, 0.2f, 0.0f},  {16, 0.3f, 1.0f}, {17, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AR::shapeValue(c.shape, c.phase), c.value, 1e-3f) << c.shape << " at " << c.phase;

    PreparedEffect<AR> p;
    p.fx.setParameter(AR::aniMode, listValue(10, 20)); // "Pump 1"
    EXPECT_EQ(p.fx.getShapeA(), 3);
    EXPECT_EQ(p.fx.getShapeB(), 2);
    p.fx.setParameter(AR::aniInv, 1.0f);
    EXPECT_EQ(p.fx.getShapeA(), 2);
    EXPECT_EQ(p.fx.getShapeB(), 3);
}

TEST(AnimatedReverb, SyncedLfoAndAnimationPhasesMoveWithTheSongPosition)
{
    PreparedEffect<AR> p;
    p.fx.setParameter(AR::lfoMode, listValue(1, 4)); // "LFO (Sync)"
    p.fx.setParameter(AR::lfoTarget1, listValue(2, 6)); // "Mod Depth", so the animation rate stays put
    p.fx.setParameter(AR::lfoSync, 1.0f);
    p.fx.setParameter(AR::lfoRate, listValue(10, 20)); // "1/4": one beat
    p.fx.setParameter(AR::aniSync, 1.0f);
    p.fx.setParameter(AR::aniRate, listValue(4, 20)); // "Bar": four beats
    p.fx.setStreamInfo(&p.info);
    Stereo in(512), out(512);
    float lastWave = 2.0f, lastPhase = -1.0f;
    int waveMoves = 0, phaseMoves = 0;
    for (int b = 0; b < 8; ++b)
    {
        const double position = p.info.songPosition;
        renderBlock(p.fx, in, out);
        EXPECT_NEAR(p.fx.getAnimationReadPhase(), std::fmod(position, 4.0) / 4.0, 1e-5) << b;
        waveMoves += p.fx.getLfoWave() != lastWave;
        phaseMoves += p.fx.getAnimationReadPhase() != lastPhase;
        lastWave = p.fx.getLfoWave();
        lastPhase = p.fx.getAnimationReadPhase();
        p.info.advancePosition(512);
    }
    EXPECT_EQ(waveMoves, 8) << "the synced LFO stood still across blocks";
    EXPECT_EQ(phaseMoves, 8) << "the synced animation stood still across blocks";
}

TEST(AnimatedReverb, EnvelopeTriggerRisesOnceHoldsAndRestartsOnAnOnset)
{
    PreparedEffect<AR> p;
    p.fx.setParameter(AR::lfoRate, 1.0f); // free 2 Hz: one period is 24000 frames
    p.fx.setStreamInfo(&p.info);
    Stereo in(480), out(480);
    for (int b = 0; b < 100; ++b) // 1 s of digital silence (not flagged): the start-up onset fades
        renderBlock(p.fx, in, out);
    for (int r = 0; r < 6; ++r)
        (void)readData(p.fx, "trig");
    EXPECT_FLOAT_EQ(p.fx.getLfoPhase(), 1.0f) << "the envelope holds at 1";
    EXPECT_FLOAT_EQ(readData(p.fx, "trig"), 0.0f);

    in.left[0] = in.right[0] = 0.9f;
    renderBlock(p.fx, in, out);
    // The envelope restarts on the frame the detector's ratio crosses the threshold, a few
    // dozen frames into the attack, and rises from there.
    EXPECT_GT(p.fx.getLfoPhase(), 400.0f / 24000.0f) << "an onset restarts the envelope";
    EXPECT_LT(p.fx.getLfoPhase(), 480.0f / 24000.0f) << "an onset restarts the envelope on its own frame";
    for (int r = 0; r < 5; ++r)
        EXPECT_FLOAT_EQ(readData(p.fx, "trig"), 1.0f) << r;
    EXPECT_FLOAT_EQ(readData(p.fx, "trig"), 0.0f);
    EXPECT_GT(readData(p.fx, "plck"), 0.0f);
    in.left[0] = in.right[0] = 0.0f;
    for (int b = 0; b < 60; ++b)
        renderBlock(p.fx, in, out);
    EXPECT_FLOAT_EQ(p.fx.getLfoPhase(), 1.0f);
}

TEST(AnimatedReverb, MetersReadZeroAfterSilenceAndHalveOnEachRead)
{
    PreparedEffect<AR> p;
    EXPECT_FLOAT_EQ(readData(p.fx, "omtl"), 0.0f);
    EXPECT_EQ(p.fx.getData(fourCC("xxxx"), nullptr), nullptr);
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    renderBlock(p.fx, in, out);
    const float first = readData(p.fx, "omtr");
    const float second = readData(p.fx, "omtr");
    EXPECT_GT(first, 0.5f);
    EXPECT_NEAR(first - second, 0.0602f, 1e-3f);
}

TEST(AnimatedReverb, SilentInputRendersWhileTheTankChangeIsPendingThenSkips)
{
    PreparedEffect<AR> p;
    Stereo in(512), out(512);
    int rendered = 0;
    for (int b = 0; b < 400 && !(renderBlock(p.fx, in, out, true) & xvProcessFlags::outputSilent); ++b)
        ++rendered;
    ASSERT_LT(rendered, 400) << "never reported silence";
    EXPECT_TRUE(p.fx.getTank().isIdle());
    p.fx.setParameter(AR::spaceMode, listValue(4, 8)); // "Boxy": a new size, deferred by the tank
    EXPECT_FALSE(p.fx.getTank().isIdle());
    EXPECT_EQ(renderBlock(p.fx, in, out, true) & xvProcessFlags::outputSilent, 0u) << "skipped with a tank change pending";
    int more = 0;
    while (more < 400 && !(renderBlock(p.fx, in, out, true) & xvProcessFlags::outputSilent))
        ++more;
    EXPECT_LT(more, 400) << "the tank never settled";
    EXPECT_TRUE(p.fx.getTank().isIdle());
}

TEST(AnimatedReverb, LongCallsAreChunkedAndIdleReachesTheShifters)
{
    PreparedEffect<AR> p(48000.0f, 64);
    Stereo in(1000), out(1000);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    std::uint64_t flags = 0;
    p.fx.process(in.channels(), out.channels(), 1000, &flags, 0);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(out.left[i])) << i;
        peak = std::max(peak, std::fabs(out.left[i]));
    }
    EXPECT_GT(peak, 0.01f);

    // "Notes" leaves the shifters' hidden reverb mode: they fade out and wait for idle.
    p.fx.setParameter(AR::pitchAlgo, listValue(1, 6));
    Stereo small(64), smallOut(64);
    for (int b = 0; b < 40; ++b)
        renderBlock(p.fx, small, smallOut);
    ASSERT_EQ(p.fx.getShifter(0).getFadeState(), PitchShifter::silent);
    for (int i = 0; i < 3; ++i)
        p.fx.idle();
    EXPECT_EQ(p.fx.getShifter(0).getFadeState(), PitchShifter::configured);
    EXPECT_EQ(p.fx.getShifter(1).getFadeState(), PitchShifter::configured);
}

TEST(AnimatedReverb, CrossedDelayTakesOnlyTheLeftInputAndPingPongs)
{
    // Reverb mix 0 leaves the dry input; the delay at "Mix" then carries it alone (Delay Mix 100 %).
    struct Case
    {
        bool cross;
        float rightAt2D;  ///< right output at 2D per unit of the left output at D
        float leftAt2D;
    } cases[] = {{false, 0.0f, 0.5005f}, {true, 0.5005f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cross ? "crossed" : "straight");
        PreparedEffect<AR> p;
        p.fx.setParameter(AR::mix, 0.0f);
        p.fx.setParameter(AR::compOn, 0.0f);
        p.fx.setParameter(AR::delayRouting, listValue(AR::routeMix, 5));
        p.fx.setParameter(AR::delayMix, 1.0f);
        p.fx.setParameter(AR::delayFeedback, 0.5f);
        p.fx.setParameter(AR::delayTime, std::log(10.0f) / std::log(4000.0f)); // 10 ms
        p.fx.setParameter(AR::delayCross, c.cross ? 1.0f : 0.0f);
        p.fx.setStreamInfo(&p.info);
        const auto d = static_cast<std::size_t>(p.fx.getDelayTarget());
        ASSERT_NEAR(static_cast<double>(d), 480.0, 1.0);
        Stereo in(4 * d), out(4 * d);
        in.left[0] = 0.25f;
        in.right[7] = 0.25f;
        renderBlocks(p.fx, in, out, 512);
        const float first = out.left[d];
        ASSERT_GT(first, 0.05f);
        EXPECT_NEAR(out.left[0], 0.0f, 1e-6f) << "Delay Mix 100 % leaves no dry signal";
        EXPECT_NEAR(out.right[2 * d] / first, c.rightAt2D, 1e-3f);
        EXPECT_NEAR(out.left[2 * d] / first, c.leftAt2D, 1e-3f);
        if (c.cross)
        {
            EXPECT_NEAR(out.right[7 + d], 0.0f, 1e-6f) << "the right input entered the crossed delay";
            EXPECT_NEAR(out.left[3 * d] / first, 0.5005f * 0.5005f, 1e-3f) << "left to right and back: feedback twice";
        }
        else
            EXPECT_NEAR(out.right[7 + d] / first, 1.0f, 0.02f); // the compressor before the delay saw the first impulse
    }
}
