#include "tests/engine/instrument/LayerTestKinds.h"

#include "engine/instrument/HeldSpanPlan.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace LayerTest;
using Znt::LayerVoice;
using Znt::ZntLayer;

namespace
{
/** Renders frames through the manager in spans of at most 128 frames (the control block), each
    ending at the layer's tick: the render epoch moves, as it does at every tick and before every
    voice event the layer takes (the tests' events come right after a tick), and the voices that
    ended leave. */
void renderFrames(Znt::LayerVoiceManager& manager, Out& out, int frames)
{
    float** ch = out.channels();
    Znt::ZntLayer* layer = static_cast<LayerVoice*>(manager.getPoolVoice(0))->getOwnerLayer();
    for (int p = 0; p < frames; p += 128)
    {
        manager.renderAdding(nullptr, ch, p, std::min(128, frames - p));
        layer->renderEpochs().tick();
        manager.releaseEndedVoices();
    }
}

LayerVoice* play(Znt::LayerVoiceManager& manager, int key = 60)
{
    return static_cast<LayerVoice*>(manager.noteOn(static_cast<std::uint8_t>(key), 100, 0, nullptr));
}
} // namespace

TEST(LayerVoiceTest, FadeinRampReachesExactlyOneOnItsLastSample)
{
    struct Case
    {
        float fadein;
        int rampSamples;
    };
    for (const Case& c : {Case{1.0f, 4410}, Case{0.0f, 0}})
    {
        SCOPED_TRACE(c.fadein);
        Fixture f;
        f.addDc();
        f.layer->setParameterValue(ZntLayer::kFadein, c.fadein);
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getFadeInSamplesLeft(), c.rampSamples);
        Out out(4600);
        renderFrames(*manager, out, 4600);
        if (c.rampSamples == 0)
        {
            EXPECT_EQ(out.left[0], 1.0f);
            continue;
        }
        EXPECT_NEAR(out.left[0], 1.0f / 4410.0f, 1e-7f); // 1 − 4409 × step in float
        EXPECT_LT(out.left[4408], 1.0f);
        EXPECT_EQ(out.left[4409], 1.0f);
        EXPECT_EQ(out.left[4500], 1.0f);
    }
}

TEST(LayerVoiceTest, NoteOffWithoutEnvelopeFadesOverNoEnvFadeoutTime)
{
    for (float ms : {3.0f, 0.0f})
    {
        SCOPED_TRACE(ms);
        Fixture f;
        f.addDc();
        f.layer->getLayerSettings().noEnvFadeoutTimeMs = ms;
        f.layer->getLayerSettings().updateInverses();
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        Out out(512);
        renderFrames(*manager, out, 128);
        manager->noteOff(60, 0, 0);
        out.clear();
        renderFrames(*manager, out, 512);
        if (ms == 0.0f)
        {
            EXPECT_EQ(out.left[500], 1.0f) << "sounds on until its oscillators end";
            EXPECT_EQ(manager->getNumActiveVoices(), 1);
            continue;
        }
        const float step = (1.0f / 44100.0f) * 1000.0f * (1.0f / 3.0f);
        for (int k : {0, 10, 60, 120})
        {
            const float g = 1.0f - static_cast<float>(k + 1) * step;
            EXPECT_NEAR(out.left[static_cast<std::size_t>(k)], g * g, 1e-4f) << k;
        }
        EXPECT_EQ(out.left[140], 0.0f);
        EXPECT_TRUE(v->isFinished());
        EXPECT_EQ(manager->getNumActiveVoices(), 0);
    }
}

TEST(LayerVoiceTest, EnvelopeEndsTheVoiceOnceTheLevelSettles)
{
    Fixture f;
    f.addDc();
    Envelope* env = f.addEnvelope();
    ASSERT_EQ(f.layer->getLayerEnvelope(), env);
    env->value = 0.5f;
    auto* manager = f.install();
    LayerVoice* v = play(*manager);
    ASSERT_NE(v->getEnvelopeVoice(), nullptr);
    EXPECT_EQ(v->getLevel(), 0.5f);
    Out out(256);
    renderFrames(*manager, out, 128);
    EXPECT_EQ(out.left[64], 0.5f);

    // The envelope has finished but its output moves: this block keeps the voice alive.
    env->finished = true;
    env->value = 0.25f;
    manager->noteOff(60, 0, 0);
    out.clear();
    renderFrames(*manager, out, 128);
    EXPECT_FALSE(v->isFinished());
    EXPECT_NEAR(out.left[127], 0.25f, 1e-6f);
    // The next block is flat: the voice ends and leaves the manager.
    renderFrames(*manager, out, 128);
    EXPECT_EQ(manager->getNumActiveVoices(), 0);
}

TEST(LayerVoiceTest, LevelRampsOverTheControlBlockHoweverTheHostCutsIt)
{
    // The envelope moves at a tick; in the layer, the voice's level ramps to the new value over
    // the whole control block (128 frames) whether the block comes as one span or cut in pieces,
    // and a finished envelope ends the voice at the block's end, not at the end of a piece.
    const auto render = [](const std::vector<int>& spans, bool& endedEarly) {
        Fixture f;
        f.addDc();
        Envelope* env = f.addEnvelope();
        env->value = 0.5f;
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        env->value = 0.25f;
        env->finished = true;
        Out out(384);
        float** ch = out.channels();
        endedEarly = false;
        for (int block = 0, p = 0; block < 3; ++block)
        {
            const bool finishedBefore = v->isFinished();
            for (std::size_t k = 0, done = 0; done < 128; ++k)
            {
                const int n = std::min(spans[k % spans.size()], 128 - static_cast<int>(done));
                Znt::ILayerHost::SpanClock clock(*f.layer);
                clock.begin({p, n, 128 - static_cast<int>(done)});
                manager->renderAdding(nullptr, ch, p, n);
                done += static_cast<std::size_t>(n);
                p += n;
                endedEarly = endedEarly || (!finishedBefore && v->isFinished() && done < 128);
            }
        }
        return out.left;
    };
    bool endedEarly = false;
    const std::vector<float> whole = render({128}, endedEarly);
    EXPECT_LT(whole[0], 0.5f);
    EXPECT_GT(whole[64], 0.25f);
    EXPECT_NEAR(whole[127], 0.25f, 1e-6f) << "the ramp reaches the envelope's value at the tick";
    EXPECT_EQ(whole[200], 0.25f);
    EXPECT_EQ(whole[300], 0.0f) << "the settled, finished envelope ended the voice at the end of the second block";
    for (const std::vector<int>& spans : {std::vector<int>{1}, std::vector<int>{37}, std::vector<int>{5, 60, 11}})
    {
        SCOPED_TRACE(spans.front());
        EXPECT_EQ(render(spans, endedEarly), whole);
        EXPECT_FALSE(endedEarly);
    }
}

TEST(LayerVoiceTest, ZeroFramesAddNothing)
{
    Fixture f;
    f.addDc();
    auto* manager = f.install();
    LayerVoice* v = play(*manager);
    Out out(8);
    renderFrames(*manager, out, 8);
    ASSERT_EQ(v->getLastLeft(), 1.0f);
    float** ch = out.channels();
    out.clear();
    EXPECT_TRUE(v->render(nullptr, ch, 0, 0));
    EXPECT_EQ(v->getLastLeft(), 0.0f);
    EXPECT_EQ(v->getLastRight(), 0.0f);
    EXPECT_EQ(v->getLevel(), 1.0f);
    EXPECT_FALSE(v->isFinished());
}

// Voice events reach a layer's voices inside the layer's events, each of which moves its render
// epoch first; a change that came outside them would leave a held voice rendering the way the
// last full render found. The builds that check the fast paths stop at that render.
TEST(LayerVoiceTest, HeldRenderAfterAChangeOutsideTheLayersEventsStops)
{
#if !(defined(V3_CHECK_FAST_PATHS) && V3_CHECK_FAST_PATHS)
    GTEST_SKIP() << "only the debug and sanitizer builds check the fast paths";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool inEvent : {true, false})
    {
        SCOPED_TRACE(inEvent ? "inside an event" : "outside every event");
        Fixture f;
        f.addDc();
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        Out out(128);
        float** ch = out.channels();
        ASSERT_TRUE(manager->renderAdding(nullptr, ch, 0, 32));
        ASSERT_TRUE(v->rendersHeld());
        if (inEvent)
        {
            f.layer->renderEpochs().voicesChanged();
            v->startFadeout(0.01f);
            EXPECT_TRUE(manager->renderAdding(nullptr, ch, 32, 32));
            EXPECT_LT(out.left[63], out.left[31]) << "the fade is heard";
            continue;
        }
        v->startFadeout(0.01f);
        EXPECT_DEATH(manager->renderAdding(nullptr, ch, 32, 32), "precondition does not hold: heldWayStands");
    }
#endif
}

TEST(LayerVoiceTest, HeldLevelMixesEverySpanLengthAlike)
{
    // A host's odd blocks: spans of 1 to 9 frames (the short clears, and the four-frame mix with
    // its tail) give every sample the gain of the held level, as one long span does.
    struct Case
    {
        float envelope; // -1: no envelope (level 1)
        int spans[6];
    };
    const Case cases[] = {
        {-1.0f, {1, 2, 3, 4, 5, 9}},
        {0.3f, {3, 1, 7, 4, 8, 2}},
        {0.3f, {100, 100, 100, 100, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.envelope);
        Fixture f;
        DcOsc* dc = f.addDc();
        dc->left = 0.25f;
        dc->right = -0.5f;
        dc->slope = 0.001f;
        if (c.envelope >= 0.0f)
            f.addEnvelope()->value = c.envelope;
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        ASSERT_NE(v, nullptr);
        const float g = c.envelope >= 0.0f ? c.envelope : 1.0f;
        Out out(120);
        out.left.assign(out.left.size(), 0.125f); // the mix adds to what the output holds
        out.right.assign(out.right.size(), 0.125f);
        float** ch = out.channels();
        int p = 0;
        for (int k = 0; p < 120; k = (k + 1) % 6)
        {
            const int n = std::min(c.spans[k], 120 - p);
            ASSERT_TRUE(manager->renderAdding(nullptr, ch, p, n));
            p += n;
            ASSERT_EQ(v->getLastLeft(), (0.25f + 0.001f * static_cast<float>(p - 1)) * g) << "after frame " << p;
        }
        for (int i = 0; i < 120; ++i)
        {
            const float ramp = 0.001f * static_cast<float>(i);
            ASSERT_EQ(out.left[static_cast<std::size_t>(i)], 0.125f + (0.25f + ramp) * g) << "frame " << i;
            ASSERT_EQ(out.right[static_cast<std::size_t>(i)], 0.125f + (-0.5f - ramp) * g) << "frame " << i;
        }
        EXPECT_EQ(v->getLevel(), g);
    }
}

TEST(LayerVoiceTest, EndsWithItsLastOscillatorOrWithoutAny)
{
    {
        Fixture f;
        auto* manager = f.install();
        play(*manager);
        Out out(128);
        renderFrames(*manager, out, 128);
        EXPECT_EQ(manager->getNumActiveVoices(), 0) << "no oscillator: released after one render";
    }
    {
        Fixture f;
        Znt::ZntOsc* shortOsc = f.addDc();
        static_cast<DcOsc*>(shortOsc)->lifetime = 100;
        f.addDc()->lifetime = 300;
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        ASSERT_EQ(v->getOscillatorVoices().size(), 2u);
        Out out(512);
        renderFrames(*manager, out, 128);
        EXPECT_EQ(v->getOscillatorVoices().size(), 1u);
        EXPECT_EQ(out.left[50], 2.0f);
        EXPECT_EQ(out.left[110], 1.0f);
        renderFrames(*manager, out, 384);
        EXPECT_EQ(manager->getNumActiveVoices(), 0);
    }
}

TEST(LayerVoiceTest, GlobalPitchValues)
{
    struct Case
    {
        float pitch;
        bool quantize;
        float expected;
    };
    for (const Case& c : {Case{1.0f, false, 12.0f}, Case{0.75f, true, 6.0f}, Case{0.5f, false, 0.0f}, Case{0.0f, false, -12.0f}})
    {
        SCOPED_TRACE(c.pitch);
        Fixture f;
        f.addDc();
        f.layer->getLayerSettings().quantizeGlobalTranspose = c.quantize;
        f.layer->getGlobalOscParameters()->setParameterValue(Znt::ZntOsc::kPitch, c.pitch);
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        ASSERT_NE(v->getGlobalOscVoice(), nullptr);
        EXPECT_FLOAT_EQ(v->getGlobalTranspose(), c.expected);
        EXPECT_FLOAT_EQ(v->getGlobalPitchShift(), 0.0f);
    }
    Fixture f;
    LayerVoice idle(f.layer);
    EXPECT_EQ(idle.getGlobalTranspose(), 0.0f);
    EXPECT_EQ(idle.getGlobalFineTune(), 0.0f);
    EXPECT_EQ(idle.getGlobalPitchShift(), 0.0f);
}

TEST(LayerVoiceTest, OscillatorVoicesTakeTheLayerWidePitchAtTheStartAndWhileHeld)
{
    // The layer voice gives its oscillator voices the global oscillator's offsets, and tells
    // them when the global voice's values change during the note; each note, the second
    // from the pool as well as the first.
    Fixture f;
    f.addDc();
    f.layer->getGlobalOscParameters()->setParameterValue(Znt::ZntOsc::kPitch, 1.0f); // +12 of ±12
    auto* manager = f.install();
    for (int note = 0; note < 2; ++note)
    {
        SCOPED_TRACE(note);
        LayerVoice* v = play(*manager, 60 + note);
        ASSERT_NE(v->getGlobalOscVoice(), nullptr);
        ASSERT_EQ(v->getOscillatorVoices().size(), 1u);
        ASSERT_TRUE(v->getOscillatorVoices()[0]->isOscillatorVoice());
        const auto* osc = static_cast<const Znt::ZntOsc::OscVoice*>(v->getOscillatorVoices()[0]);
        EXPECT_NEAR(osc->totalRatio, 2.0f, 1e-5f) << "the global transpose at the start";
        v->getGlobalOscVoice()->setModulatedValue(Znt::ZntOsc::kPitchShift, 1.0f); // +12 of ±12
        EXPECT_NEAR(osc->totalRatio, 4.0f, 1e-5f) << "the global pitch shift while held";
        v->getGlobalOscVoice()->setModulatedValue(Znt::ZntOsc::kPitch, 0.5f);
        EXPECT_NEAR(osc->totalRatio, 2.0f, 1e-5f) << "the global transpose back to 0 while held";
        manager->noteOff(static_cast<std::uint8_t>(60 + note), 0, 0); // a 3 ms fade
        Out out(512);
        renderFrames(*manager, out, 512);
        ASSERT_EQ(manager->getNumActiveVoices(), 0) << "the note ended before the next";
    }
}

TEST(LayerVoiceTest, FastStealingHandsTheLastOutputToTheTail)
{
    struct Case
    {
        float stealMs;
        float expectedStep;
    };
    // 0 ms would restart the tail with a zero step and hold it forever: a decay is kept.
    for (const Case& c : {Case{128.0f * 1000.0f / 44100.0f, -1.0f / 128.0f}, Case{0.0f, -0.0078125f}})
    {
        SCOPED_TRACE(c.stealMs);
        Fixture f;
        DcOsc* dc = f.addDc();
        dc->left = 0.5f;
        dc->right = -0.5f;
        f.layer->getLayerSettings().fastVoiceStealing = true;
        f.layer->getLayerSettings().stealVoiceFadeOutTimeMs = c.stealMs;
        f.layer->getLayerSettings().updateInverses();
        auto* manager = f.install();
        LayerVoice* v = play(*manager);
        Out out(128);
        renderFrames(*manager, out, 128);
        v->startFadeout(v->getKillFadeStep());
        EXPECT_TRUE(v->isFinished());
        ASSERT_EQ(f.layer->tailCount, 1);
        const ZntLayer::TailFade& fade = f.layer->tailFades[0];
        EXPECT_EQ(fade.left, 0.5f);
        EXPECT_EQ(fade.right, -0.5f);
        EXPECT_EQ(fade.gain, 1.0f);
        EXPECT_NEAR(fade.step, c.expectedStep, 1e-7f);
        EXPECT_LT(fade.step, 0.0f);
        v->startFadeout(v->getKillFadeStep());
        EXPECT_EQ(f.layer->tailCount, 1) << "a second hand-over does nothing";
    }
}

// A hand-over while the tail still sounds leaves the fades under way as they are and adds one of
// its own, so every value goes to silence once from where it was handed over; with every fade
// busy the value joins the newest at the level that fade sounds (the cube of its gain). Restarting
// what sounds with each hand-over held it on, and a stream of steals built up to many times a
// voice's level. The voice manager's stop to make room hands over the same way, whatever
// "fastVoiceStealing" says.
TEST(LayerVoiceTest, HandOverFadesEachValueOnceFromWhereItWas)
{
    for (const bool fastStealing : {true, false})
        for (const bool full : {false, true})
        {
            SCOPED_TRACE(std::string(fastStealing ? "fast stealing" : "stopped to make room") + (full ? ", every fade busy" : ""));
            Fixture f;
            DcOsc* dc = f.addDc();
            dc->left = 0.25f;
            dc->right = -0.25f;
            f.layer->getLayerSettings().fastVoiceStealing = fastStealing;
            auto* manager = f.install();
            LayerVoice* v = play(*manager);
            Out out(128);
            renderFrames(*manager, out, 128);
            ZntLayer& l = *f.layer;
            l.tailCount = full ? ZntLayer::kTailFades : 1;
            for (int i = 0; i < l.tailCount; ++i)
                l.tailFades[static_cast<std::size_t>(i)] = {1.0f, -1.0f, i == 1 ? 0.5f : 0.25f, -0.01f};
            if (fastStealing)
                v->startFadeout(v->getKillFadeStep());
            else
                v->stopIntoTail();
            EXPECT_TRUE(v->isFinished());
            if (full)
            {
                ASSERT_EQ(l.tailCount, ZntLayer::kTailFades);
                const ZntLayer::TailFade& newest = l.tailFades[1];
                EXPECT_FLOAT_EQ(newest.left * 0.125f, 0.125f + 0.25f);
                EXPECT_FLOAT_EQ(newest.right * 0.125f, -0.125f - 0.25f);
                EXPECT_EQ(newest.gain, 0.5f);
                EXPECT_EQ(newest.step, -0.01f);
                EXPECT_EQ(l.tailFades[0].left, 1.0f) << "the older fades go on as they were";
            }
            else
            {
                ASSERT_EQ(l.tailCount, 2);
                EXPECT_EQ(l.tailFades[0].left, 1.0f);
                EXPECT_EQ(l.tailFades[0].gain, 0.25f);
                const ZntLayer::TailFade& added = l.tailFades[1];
                EXPECT_EQ(added.left, 0.25f);
                EXPECT_EQ(added.right, -0.25f);
                EXPECT_EQ(added.gain, 1.0f);
                EXPECT_NEAR(added.step, -v->getKillFadeStep(), 1e-9f);
            }
        }
}

TEST(LayerVoiceTest, FadeoutAtLevelZeroEndsAtOnce)
{
    Fixture f;
    f.addDc();
    Envelope* env = f.addEnvelope();
    env->value = 0.0f;
    auto* manager = f.install();
    LayerVoice* v = play(*manager);
    ASSERT_EQ(v->getLevel(), 0.0f);
    v->startFadeout(0.01f);
    EXPECT_TRUE(v->isFinished());
}

TEST(LayerVoiceTest, RestoredVoiceFadesInOverRestoredVoiceFadeinTime)
{
    Fixture f;
    f.addDc();
    auto* manager = f.install();
    LayerVoice* v = play(*manager);
    v->startFadeout(0.5f);
    v->resetFade();
    EXPECT_FALSE(v->isFinished());
    EXPECT_EQ(v->getFadeGain(), 0.0f);
    EXPECT_FLOAT_EQ(-v->getFadeStep(), 1000.0f / 44100.0f / 3.0f);
}

TEST(LayerVoiceTest, ExclusiveZoneSilencesTheOtherLayersOfTheZone)
{
    Fixture f;
    ZntLayer* second = f.instrument->addLayer();
    ZntLayer* third = f.instrument->addLayer();
    for (ZntLayer* l : {f.layer, second, third})
        f.addDc(l);
    f.layer->getLayerSettings().exclusiveZone = 2;
    second->getLayerSettings().exclusiveZone = 2;
    third->getLayerSettings().exclusiveZone = 3;
    auto* m1 = f.install(f.layer);
    auto* m2 = f.install(second);
    auto* m3 = f.install(third);
    LayerVoice* a = play(*m1, 60);
    LayerVoice* c = play(*m3, 60);
    play(*m2, 62);
    EXPECT_TRUE(a->isFadingOut());
    EXPECT_FALSE(c->isFadingOut());
}

TEST(LayerVoiceTest, PlayingAndStealingNeverAllocate)
{
    Fixture f;
    f.addDc();
    f.addEnvelope();
    f.layer->getLayerSettings().polyphony = 4;
    auto* manager = f.install(f.layer, 8);
    Out out(128);
    // Warm up: every pool voice and sub-voice has been used once.
    for (int k = 0; k < 16; ++k)
        play(*manager, 40 + k);
    renderFrames(*manager, out, 128);
    manager->killAllVoices(false);

    V3Test::AllocationCounter counter;
    for (int round = 0; round < 200; ++round)
    {
        play(*manager, 40 + round % 24);
        if (round % 2 == 0)
            manager->noteOff(static_cast<std::uint8_t>(40 + (round + 5) % 24), 0, 0);
        renderFrames(*manager, out, 64);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(LayerVoiceTest, DestroyedSubVoicesLeaveTheVoice)
{
    Fixture f;
    DcOsc* dc = f.addDc();
    Envelope* env = f.addEnvelope();
    auto* manager = f.install();
    LayerVoice* v = play(*manager);
    ASSERT_EQ(v->getOscillatorVoices().size(), 1u);
    ASSERT_NE(v->getEnvelopeVoice(), nullptr);
    // Rebuilding a module's voices destroys the old ones: each tells its parent.
    dc->rebuildVoices(false, false);
    env->rebuildVoices(false, false);
    EXPECT_TRUE(v->getOscillatorVoices().empty());
    EXPECT_EQ(v->getEnvelopeVoice(), nullptr);
    EXPECT_TRUE(v->getModulatorVoices().empty());
    Out out(128);
    renderFrames(*manager, out, 128);
    EXPECT_EQ(manager->getNumActiveVoices(), 0) << "no oscillator left: the voice ends";
}

TEST(LayerVoiceTest, DefaultFadeoutStepFollowsTheSettingsAtEachNote)
{
    Fixture f;
    f.addDc();
    auto* manager = f.install();
    f.layer->getLayerSettings().stealVoiceFadeOutTimeMs = 10.0f;
    f.layer->getLayerSettings().updateInverses();
    LayerVoice* v = play(*manager);
    EXPECT_FLOAT_EQ(v->getKillFadeStep(), 1000.0f / 44100.0f / 10.0f);
}
