// The J106 voice and its envelope: segment shapes and retiming, detune and start phases, the
// increment cap, the gate ring-out and the glide stop on release.

#include "dsp/synths/j106/J106.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Olvex::J5M;

TEST(J106Envelope, AttackOf441FramesEndsExactlyOnOne)
{
    VoiceEnvelope env;
    J106EnvelopeSettings s;
    s.attack = 0.01f;
    s.decay = 0.5f;
    s.sustain = 0.5f;
    env.configure(s, false, 44100.0f);
    EXPECT_EQ(env.remaining, 441);
    EXPECT_NEAR(env.curve, 1.0f - 1.0f / 441.0f, 1e-7f);
    std::vector<float> out(442);
    env.render(out.data(), 442);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[441], 1.0f);
    for (int i = 1; i < 442; ++i)
        ASSERT_GE(out[i], out[i - 1]) << i;
    // The curve bends upward: faster at first than a straight line.
    EXPECT_GT(out[220], 220.0f / 441.0f);
    EXPECT_EQ(env.stage, VoiceEnvelope::decayStage);
}

TEST(J106Envelope, SegmentsReleaseRetimingAndZeroLengths)
{
    J106EnvelopeSettings s;
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.sustain = 0.6f;
    s.release = 0.0f;
    VoiceEnvelope env;
    env.configure(s, false, 48000.0f);
    std::vector<float> out(8);
    env.render(out.data(), 8);
    EXPECT_FLOAT_EQ(out[0], 1.0f);   // zero attack jumps to 1
    EXPECT_FLOAT_EQ(out[1], 0.6f);   // zero decay jumps to sustain
    EXPECT_FLOAT_EQ(out[7], 0.6f);
    env.setSustainLevel(0.2f);       // sustain glides in a 64-frame segment (65 outputs)
    std::vector<float> glide(65);
    env.render(glide.data(), 65);
    EXPECT_GT(glide[63], 0.2f);
    EXPECT_FLOAT_EQ(glide[64], 0.2f);
    env.release();                   // zero release: at once to 0, then finished
    env.render(out.data(), 8);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_TRUE(env.finished);

    // Retiming a running decay keeps the level continuous and still ends on its target.
    s.attack = 0.0f;
    s.decay = 1.0f;
    s.sustain = 0.0f;
    env.configure(s, false, 1000.0f);
    std::vector<float> d(501);
    env.render(d.data(), 501); // attack frame + 500 decay frames
    const float before = env.value;
    env.setStageTime(VoiceEnvelope::decayStage, 2000);
    EXPECT_EQ(env.remaining, 1500); // 500 left + 2000 - 1000
    std::vector<float> rest(1501);
    env.render(rest.data(), 1501);
    EXPECT_NEAR(rest[0], before, 1e-6f);
    EXPECT_FLOAT_EQ(rest[1500], 0.0f);
}

TEST(J106Envelope, RetriggerResumesTheAttackFromTheLevelReached)
{
    J106EnvelopeSettings s;
    s.attack = 0.1f;
    s.decay = 0.1f;
    s.sustain = 0.5f;
    VoiceEnvelope env;
    env.configure(s, false, 1000.0f);
    std::vector<float> out(300);
    env.render(out.data(), 300); // through attack and decay
    ASSERT_EQ(env.stage, VoiceEnvelope::sustainStage);
    env.configure(s, true, 1000.0f);
    EXPECT_EQ(env.stage, VoiceEnvelope::attackStage);
    EXPECT_EQ(env.remaining, 50); // 100 x (1 - 0.5)
}

struct VoiceRig
{
    explicit VoiceRig(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        synth.setObserver(new J5Test::LedgerObserver(ledger));
        synth.setStreamInfo(&info);
    }
    void send(const xvEvent& e) { synth.processEvent(&e); }
    std::vector<float> render(std::int64_t frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < frames; done += 512)
        {
            const std::int64_t n = std::min<std::int64_t>(512, frames - done);
            float* o[2] = {out[0] + done, out[1] + done};
            synth.releaseFinishedVoices(n);
            synth.process(o, o, n, &flags, 0);
        }
        return left;
    }
    J106::Voice* first() { return static_cast<J106::Voice*>(synth.activeVoice(0)); }

    xvStreamInfo info;
    J5Test::ObserverLedger ledger;
    J106 synth{nullptr, nullptr};
};

TEST(J106Voice, AnalogZeroMeansNoDetuneAndPhaseZero)
{
    VoiceRig rig;
    rig.send(J5Test::noteStart(69, 100));
    rig.render(1);
    J106::Voice* v = rig.first();
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->frequency, 440.0f);
    // Full analog: start phases within 0..0.8, detune within half a cent.
    J5Test::setRandomSeedForThread(7);
    rig.synth.setParameter(2, 1.0f);
    for (int k = 0; k < 20; ++k)
    {
        rig.send(J5Test::noteStart(57, 100));
        rig.send(J5Test::noteStop(57));
        rig.render(1);
        for (std::uint64_t i = 0; i < rig.synth.activeVoiceCount(); ++i)
        {
            auto* w = static_cast<J106::Voice*>(rig.synth.activeVoice(i));
            if (w->noteNumber != 57)
                continue;
            EXPECT_LE(std::fabs(1200.0f * std::log2(w->frequency / 220.0f)), 0.5f);
        }
    }
}

TEST(J106Voice, IncrementIsCappedAtHalfACycle)
{
    VoiceRig rig(8000.0f);
    rig.synth.setParameter(8, 0.0f);
    rig.send(J5Test::noteStart(127, 127)); // 12.5 kHz at 8 kHz
    const std::vector<float> out = rig.render(64);
    J106::Voice* v = rig.first();
    ASSERT_NE(v, nullptr);
    // At 0.5 cycles per frame the ramp's phase alternates between two values.
    EXPECT_NEAR(std::fabs(v->sawPhase[0] - 0.5f), 0.5f, 1e-5f);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(J106Voice, GateModeRingsAbout1276FramesAfterRelease)
{
    VoiceRig rig;
    rig.synth.setParameter(27, 1.0f); // Gate
    rig.send(J5Test::noteStart(60, 100));
    rig.render(512);
    rig.send(J5Test::noteStop(60));
    J106::Voice* v = rig.first();
    ASSERT_NE(v, nullptr);
    int frames = 0;
    while (!v->finished && frames < 5000)
    {
        rig.render(1);
        ++frames;
    }
    EXPECT_NEAR(frames, 1276, 2);
}

TEST(J106Voice, ReleasingAKeyStopsTheGlideWhereItIs)
{
    VoiceRig rig;
    rig.synth.setParameter(1, 0.0f);  // Legato: one voice
    rig.synth.setParameter(3, 1.0f);  // glide All
    rig.synth.setParameter(4, 0.3f);  // 0.459 s
    rig.send(J5Test::noteStart(48, 100));
    rig.render(2048);
    rig.send(J5Test::noteStart(60, 100)); // legato: glides up from 48
    rig.render(2048);
    J106::Voice* v = rig.first();
    ASSERT_NE(v, nullptr);
    const float offset = v->glideOffset;
    EXPECT_LT(offset, -1.0f);
    EXPECT_GT(offset, -12.0f);
    rig.send(J5Test::noteStop(48));
    rig.send(J5Test::noteStop(60));
    rig.render(1024);
    EXPECT_FLOAT_EQ(v->glideOffset, offset) << "a released voice keeps the pitch it reached";
}

TEST(J106Voice, PitchModulationTable)
{
    EXPECT_NEAR(J106::pitchModulation(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(J106::pitchModulation(1.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(J106::pitchModulation(-1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(J106::pitchModulation(0.5f), std::sqrt(2.0f), 1e-4f);
}
} // namespace
