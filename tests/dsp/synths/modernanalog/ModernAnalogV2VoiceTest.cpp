#include "dsp/synths/modernanalog/ModernAnalogV2Voice.h"

#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "tests/support/dsp/ModernAnalogV2FakeEngine.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Olvex::J5M;
using V2Voice = ModernAnalogV2Voice;
using J5Test::FakeModernAnalogV2Engine;

namespace
{
xvEvent v2NoteOn(int key, int velocity)
{
    xvEvent e;
    e.kind = 0x10;
    e.data1 = static_cast<std::uint8_t>(key);
    e.data2 = static_cast<std::uint8_t>(velocity);
    return e;
}

std::unique_ptr<V2Voice> startV2Voice(FakeModernAnalogV2Engine& engine, int key, int velocity = 100, int member = 0)
{
    auto v = std::make_unique<V2Voice>();
    engine.current = v.get();
    v->start(v2NoteOn(key, velocity), engine, false, member, 0, -1);
    return v;
}

/** Renders frames samples into fresh buffers; answers left and right interleaved per call. */
struct V2VoiceBuffers
{
    std::vector<float> left, right;
    bool render(V2Voice& v, int frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        return v.render(left.data(), right.data(), frames);
    }
};

/** Fundamental in Hz from the autocorrelation peak near ten periods of the expected frequency. */
double measureV2Frequency(const std::vector<float>& x, double expectedHz, double fs)
{
    const double lag10 = 10.0 * fs / expectedHz;
    const int lo = static_cast<int>(lag10 * 0.98), hi = static_cast<int>(lag10 * 1.02) + 1;
    const int n = static_cast<int>(x.size()) - hi;
    std::vector<double> r(static_cast<std::size_t>(hi - lo + 1));
    for (int L = lo; L <= hi; ++L)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i + L)];
        r[static_cast<std::size_t>(L - lo)] = sum;
    }
    int best = 1;
    for (int k = 1; k + 1 < static_cast<int>(r.size()); ++k)
        if (r[static_cast<std::size_t>(k)] > r[static_cast<std::size_t>(best)])
            best = k;
    const double a = r[static_cast<std::size_t>(best - 1)], b = r[static_cast<std::size_t>(best)],
                 c = r[static_cast<std::size_t>(best + 1)];
    const double denom = a - 2.0 * b + c;
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return 10.0 * fs / (lo + best + shift);
}
} // namespace

TEST(ModernAnalogV2Voice, UnisonDelayGivesExactlyTheSilentSamples)
{
    struct Case
    {
        float delay;
        int member;
    };
    for (const Case c : {Case{0.5f, 2}, Case{0.3f, 3}, Case{0.8f, 9}, Case{0.5f, 1}})
    {
        FakeModernAnalogV2Engine engine;
        engine.s.unison = true;
        engine.s.unisonDelay = c.delay;
        auto v = startV2Voice(engine, 60, 100, c.member);
        const int expected = static_cast<int>(0.5f * c.delay * c.delay * 48000.0f * V2Voice::delayTable[c.member]);
        ASSERT_EQ(v->startDelay, expected) << "member " << c.member;
        V2VoiceBuffers b;
        if (expected > 0)
        {
            ASSERT_TRUE(b.render(*v, expected));
            for (int i = 0; i < expected; ++i)
                ASSERT_EQ(b.left[static_cast<std::size_t>(i)], 0.0f) << "member " << c.member << " sample " << i;
            EXPECT_TRUE(v->controlGrid.atBoundary()) << "no control tick may run inside the delay";
            EXPECT_EQ(v->lastOutputLeft, 0.0f);
        }
        b.render(*v, 1);
        EXPECT_EQ(v->controlGrid.position(), 1) << "the first sample after the delay runs the first tick";
        EXPECT_FALSE(v->firstTick);
    }
}

TEST(ModernAnalogV2Voice, FullVelocityGivesFactorOneWhateverVeloToAmp)
{
    for (float vta : {0.0f, 0.3f, 1.0f})
    {
        FakeModernAnalogV2Engine engine;
        engine.s.velocityToAmp = vta;
        auto v = startV2Voice(engine, 60, 127);
        EXPECT_NEAR(v->velocityFactor, 1.0f, 2e-5f) << "VeloToAmp " << vta;
        EXPECT_EQ(v->source(V2Voice::srcVelo), 1.0f);
    }
    FakeModernAnalogV2Engine engine;
    engine.s.velocityToAmp = 1.0f;
    auto soft = startV2Voice(engine, 60, 1);
    EXPECT_LT(soft->velocityFactor, 0.01f);
    EXPECT_EQ(soft->source(V2Voice::srcVelo), 0.0f);
}

TEST(ModernAnalogV2Voice, PanLawAtTheRightEdgeAndTheCentre)
{
    // A route Velo -> Pan (class 0, depth 1) at velocity 127 puts Pan at 1: p = 1.
    for (bool routed : {true, false})
    {
        FakeModernAnalogV2Engine engine;
        engine.s.unisonSpread = 0.0f;
        if (routed)
        {
            ModernAnalogV2Modulation::Route& r = engine.s.routes[0];
            r.on = true, r.source = V2Voice::srcVelo, r.depth = 1.0f, r.destination = V2Voice::dstPan, r.routeClass = 0;
            ++engine.s.matrixChangeCount;
        }
        auto v = startV2Voice(engine, 60, 127);
        V2VoiceBuffers b;
        b.render(*v, 1);
        const float product = v->source(V2Voice::srcEnv2) * v->destination(V2Voice::dstAmp) * v->fixed[V2Voice::fixedAmp];
        ASSERT_GT(product, 0.0f);
        if (routed)
        {
            EXPECT_NEAR(v->gainR, 0.707107f * product, 1e-5f);
            EXPECT_EQ(v->gainL, 0.0f);
        }
        else
        {
            EXPECT_NEAR(v->gainR, 0.5f * product, 1e-6f);
            EXPECT_NEAR(v->gainL, 0.5f * product, 1e-6f);
        }
    }
}

TEST(ModernAnalogV2Voice, FrequencyAbove20kHzIsClamped)
{
    FakeModernAnalogV2Engine engine;
    engine.s.oscillators[0].tuneRatio = 4.0f; // two octaves up: note 127 asks for about 50 kHz
    auto v = startV2Voice(engine, 127);
    V2VoiceBuffers b;
    b.render(*v, 256);
    EXPECT_EQ(v->frequency[0], 20000.0f);
    EXPECT_LT(v->frequency[1], 20000.0f);
    for (float x : b.left)
        ASSERT_TRUE(std::isfinite(x));

    // Neutral factors: note 60 sounds at 261.6256 Hz.
    FakeModernAnalogV2Engine plain;
    auto c = startV2Voice(plain, 60);
    b.render(*c, 1);
    EXPECT_NEAR(c->frequency[0], 261.6256f, 0.01f);
}

TEST(ModernAnalogV2Voice, GateIsZeroWhileThePedalHoldsTheVoice)
{
    FakeModernAnalogV2Engine engine;
    auto v = startV2Voice(engine, 60);
    V2VoiceBuffers b;
    b.render(*v, 64);
    EXPECT_EQ(v->source(V2Voice::srcGate), 1.0f);
    v->state = V2Voice::stateSustained;
    b.render(*v, 32);
    EXPECT_EQ(v->source(V2Voice::srcGate), 0.0f);
    v->state = V2Voice::stateReleased;
    b.render(*v, 32);
    EXPECT_EQ(v->source(V2Voice::srcGate), 0.0f);
}

TEST(ModernAnalogV2Voice, FirstTickJumpsLaterTicksRamp)
{
    FakeModernAnalogV2Engine engine;
    auto v = startV2Voice(engine, 60);
    V2VoiceBuffers b;
    b.render(*v, 1);
    for (int i = 0; i < ModernAnalogV2Mixer::levelCount; ++i)
    {
        EXPECT_EQ(v->levelIncrement[i], 0.0f) << "level " << i;
        EXPECT_NEAR(v->levelCurrent[i], v->levelTarget[i], 1e-7f) << "level " << i;
    }
    EXPECT_EQ(v->gainStepL, 0.0f);
    EXPECT_EQ(v->gainStepR, 0.0f);
    EXPECT_GT(v->gainL, 0.0f);

    // A later change ramps.
    engine.s.masterGain = 1.5f;
    b.render(*v, 40);
    EXPECT_GT(v->levelIncrement[ModernAnalogV2Mixer::levelMaster], 0.0f);
    EXPECT_LT(v->levelCurrent[ModernAnalogV2Mixer::levelMaster], 1.5f);
}

TEST(ModernAnalogV2Voice, FirstNoteCopiesTheLfoOfTheSoundingVoice)
{
    FakeModernAnalogV2Engine engine;
    engine.s.lfos[0].trigger = 2;    // First Note
    engine.s.modLfos[0].trigger = 2; // First Note
    engine.held = 1;
    auto first = startV2Voice(engine, 60);
    V2VoiceBuffers b;
    for (int i = 0; i < 20; ++i)
        b.render(*first, 64);
    const float phase = first->lfos[0].phase;

    engine.held = 2;
    engine.other = first.get();
    auto second = startV2Voice(engine, 64);
    EXPECT_EQ(second->lfos[0].phase, phase);
    EXPECT_EQ(second->lfos[0].output, first->lfos[0].output);
    EXPECT_EQ(second->modLfos[0].phase, first->modLfos[0].phase);
    EXPECT_EQ(second->modLfos[0].step, first->modLfos[0].step);

    // With no other voice left, a second key starts its own LFO instead of reading nothing.
    engine.other = nullptr;
    auto lone = startV2Voice(engine, 67);
    EXPECT_TRUE(std::isfinite(lone->lfos[0].phase));
}

TEST(ModernAnalogV2Voice, HeldA3MeasuresWithinFiveCentsForTypesZeroToEight)
{
    for (float fs : {48000.0f, 44100.0f})
    {
        for (int type = 0; type <= 8; ++type)
        {
            FakeModernAnalogV2Engine engine(fs);
            engine.s.oscillators[0].type = type;
            if (type >= 2 && type <= 6) // the pulse family's own defaults: width 0.5
                engine.s.oscillators[0].model[0] = 0.5f;
            auto v = startV2Voice(engine, 57);
            V2VoiceBuffers b;
            std::vector<float> all;
            for (int block = 0; block < 86; ++block) // about 1 s in 512-frame blocks
            {
                ASSERT_TRUE(b.render(*v, 512)) << "type " << type;
                all.insert(all.end(), b.left.begin(), b.left.end());
            }
            float peak = 0.0f;
            for (float x : all)
            {
                ASSERT_TRUE(std::isfinite(x)) << "type " << type;
                peak = std::fmax(peak, std::fabs(x));
            }
            EXPECT_LT(peak, 4.0f) << "type " << type;
            EXPECT_GT(peak, 0.01f) << "type " << type;
            const std::vector<float> tail(all.begin() + 4800, all.end()); // past the attack
            const double hz = measureV2Frequency(tail, 220.0, fs);
            EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << "type " << type << " at " << fs << " Hz measured " << hz;
        }
    }
}

TEST(ModernAnalogV2Voice, ReleasedVoiceFinishesAndRenderReportsIt)
{
    FakeModernAnalogV2Engine engine;
    auto v = startV2Voice(engine, 60);
    V2VoiceBuffers b;
    b.render(*v, 4800);
    v->state = V2Voice::stateReleased;
    v->releaseEnvelopes(true);
    bool sounding = true;
    for (int i = 0; i < 400 && sounding; ++i)
        sounding = b.render(*v, 512);
    EXPECT_FALSE(sounding) << "a forced release must finish envelope 2";
}

TEST(ModernAnalogV2Voice, RenderDoesNotAllocate)
{
    FakeModernAnalogV2Engine engine;
    engine.s.filters[0].mode = 11; // comb
    engine.s.filters[1].mode = 10; // Sallen-Key with its clipper
    engine.s.sourceGain[ModernAnalogV2Settings::noise] = 0.3f;
    engine.s.sourceGain[ModernAnalogV2Settings::ring] = 0.3f;
    engine.s.fmOn = true;
    engine.s.fmAmount = 0.4f;
    engine.s.oscillators[1].type = 3;
    auto v = startV2Voice(engine, 48);
    auto w = startV2Voice(engine, 55);
    V2VoiceBuffers b;
    b.render(*v, 512);
    b.left.assign(512, 0.0f);
    b.right.assign(512, 0.0f);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        v->render(b.left.data(), b.right.data(), 512);
        w->render(b.left.data(), b.right.data(), 512);
    }
    w->releaseEnvelopes(false);
    w->render(b.left.data(), b.right.data(), 512);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ModernAnalogV2Voice, LegatoChangeGlidesWithinTheRangeAndJumpsBeyondIt)
{
    struct Case
    {
        bool glideOn;
        float range;
        float expectedJump; // semitones the lines jump at once
    };
    for (const Case c : {Case{true, 1089.0f, 0.0f}, Case{true, 2.0f, 5.0f}, Case{false, 1089.0f, 7.0f}})
    {
        FakeModernAnalogV2Engine engine;
        engine.s.glideTime = 0.1f;
        engine.s.glideShape = ModernAnalogV2Modulation::lin;
        engine.s.glideMaxSemitones = c.range;
        auto v = startV2Voice(engine, 60);
        V2VoiceBuffers b;
        b.render(*v, 64);
        v->state = V2Voice::stateReleased;
        v->legatoChange(v2NoteOn(67, 100), c.glideOn);
        EXPECT_EQ(v->state, V2Voice::stateHeld);
        EXPECT_EQ(v->note, 67);
        EXPECT_NEAR(v->target[0], 7.0f * V2Voice::semitone, 1e-6f);
        EXPECT_NEAR(v->glideFrom[0], c.expectedJump * V2Voice::semitone, 1e-6f) << "range " << c.range;
        EXPECT_EQ(v->glidePitch[0], v->glideFrom[0]);
        EXPECT_EQ(v->key, 67.0f);
        b.render(*v, 4800 + 64); // past the 0.1 s glide
        EXPECT_NEAR(v->glidePitch[0], v->target[0], 1e-6f);
        EXPECT_NEAR(v->frequency[0], 261.6256f * std::pow(2.0f, 7.0f / 12.0f), 0.05f);
    }
}

TEST(ModernAnalogV2Voice, MpeVolumeRouteWaitsForAPerNotePressure)
{
    FakeModernAnalogV2Engine engine;
    engine.s.mpePressureOn = true;
    engine.s.mpePressureTarget = 0; // Volume
    engine.s.mpePressureDepth = 1.0f;
    auto v = startV2Voice(engine, 60);
    V2VoiceBuffers b;
    b.render(*v, 64);
    EXPECT_EQ(v->fixed[V2Voice::fixedAmp], 1.0f) << "no pressure received yet: the route does not run";
    EXPECT_GT(v->totalGain(), 0.0f);
    v->pressure = 0.0f;
    v->pressureReceived = true;
    b.render(*v, 64);
    EXPECT_EQ(v->fixed[V2Voice::fixedAmp], 0.0f) << "full depth at pressure 0 silences";
    EXPECT_EQ(v->totalGain(), 0.0f);
}

TEST(ModernAnalogV2Voice, FixedRouteTargetsResolveByCode)
{
    struct Case
    {
        int code, target;
        bool lfo;
        int routeClass;
    };
    const int macro1 = V2Voice::fixedSlotCount;
    for (const Case c : {Case{0, V2Voice::fixedAmp, false, 1}, Case{1, V2Voice::fixedPan, false, 9},
                         Case{2, -1, false, 0}, Case{3, V2Voice::fixedVibrato, true, 4},
                         Case{4, V2Voice::fixedAmp, true, 1}, Case{6, V2Voice::fixedCutoff2, false, 5},
                         Case{7, V2Voice::fixedCutoff1, true, 5}, Case{9, macro1, false, 6},
                         Case{16, macro1 + 3, true, 6}, Case{17, -1, false, 0}})
    {
        const V2Voice::FixedRoute r = V2Voice::setupFixedRoute(c.code);
        EXPECT_EQ(r.target, c.target) << "code " << c.code;
        if (c.target >= 0)
        {
            EXPECT_EQ(r.lfoSource, c.lfo) << "code " << c.code;
            EXPECT_EQ(r.routeClass, c.routeClass) << "code " << c.code;
        }
    }
}

TEST(ModernAnalogV2Voice, GlideReferenceFollowsTheCodedVoice)
{
    FakeModernAnalogV2Engine engine;
    engine.s.glideTime = 0.2f;
    engine.reference = {1.0f, 1.0f, 1.0f};
    auto v = std::make_unique<V2Voice>();
    engine.current = v.get();
    v->start(v2NoteOn(72, 100), engine, true, 0, 1, -1); // code 1: the reference takes the targets
    EXPECT_NEAR(engine.reference.note, 12.0f * V2Voice::semitone, 1e-6f);
    EXPECT_EQ(v->glideFrom[0], 1.0f) << "legato glides from the old reference";

    auto w = std::make_unique<V2Voice>();
    engine.current = w.get();
    engine.reference = {0.0f, 0.0f, 0.0f};
    w->start(v2NoteOn(60, 100), engine, false, 0, 2, -1); // code 2: the reference follows the glide
    V2VoiceBuffers b;
    b.render(*w, 64);
    EXPECT_EQ(engine.reference.note, w->glidePitch[0]);
    EXPECT_EQ(engine.reference.osc1, w->glidePitch[1]);
    b.render(*v, 64); // v is not the current voice: it leaves the reference alone
    EXPECT_EQ(engine.reference.note, w->glidePitch[0]);
}

TEST(ModernAnalogV2Voice, OnlyTheMeterVoiceWritesMetersAboutThirtyTimesASecond)
{
    FakeModernAnalogV2Engine engine;
    auto other = startV2Voice(engine, 48);
    auto meter = startV2Voice(engine, 60); // the last started voice is the fake's meter voice
    V2VoiceBuffers b;
    for (int i = 0; i < 94; ++i) // about 1 s
        b.render(*other, 512);
    EXPECT_EQ(engine.meterWrites, 0);
    for (int i = 0; i < 94; ++i)
        b.render(*meter, 512);
    EXPECT_GE(engine.meterWrites, 29);
    EXPECT_LE(engine.meterWrites, 31);
}

TEST(ModernAnalogV2Voice, GlobalRandomReadsAndModulatesTheEngineSource)
{
    FakeModernAnalogV2Engine engine;
    engine.s.randomGlobal[0] = true;
    ModernAnalogV2Modulation::Route& r = engine.s.routes[0];
    r.on = true, r.source = V2Voice::srcVelo, r.depth = 1.0f, r.destination = V2Voice::dstRand1Rate, r.routeClass = 6;
    ++engine.s.matrixChangeCount;
    auto v = startV2Voice(engine, 60, 127);
    EXPECT_TRUE(v->randomGlobal[0]);
    EXPECT_FALSE(v->randomGlobal[1]);
    V2VoiceBuffers b;
    b.render(*v, 32);
    EXPECT_EQ(v->source(V2Voice::srcRandom1), engine.random[0].output());
    EXPECT_EQ(v->rateModulation[4], 1.0f);
    EXPECT_GT(engine.random[0].rateMultiplier, 1.0f) << "the route's rate reaches the engine-level source";
    EXPECT_EQ(v->randoms[0].rateMultiplier, 1.0f);

    // In Note mode the source stays the voice's own.
    engine.s.randoms[0].mode = 3;
    auto w = startV2Voice(engine, 62);
    EXPECT_FALSE(w->randomGlobal[0]);
}
