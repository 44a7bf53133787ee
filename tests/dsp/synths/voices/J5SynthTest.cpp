// The classic synth base through SuperAnalog (its smallest engine): the spliced table and its
// per-instance row types, note refusals, key-poly, pedals, the library's note-off, the settings
// block, and the voice's control tick.

#include "dsp/synths/superanalog/SuperAnalog.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace J5Test;
using Olvex::J5M::J5Synth;
using Olvex::J5M::J5SynthVoice;
using Olvex::J5M::SuperAnalog;

constexpr int base = 3; // the shell's own rows come first

struct Synth
{
    TestPatch patch;
    SuperAnalog* synth = nullptr;
    Synth()
    {
        synth = new SuperAnalog(&patch, &patch.info);
        patch.addPart(synth);
    }
    void set(int row, float n) { synth->setParameter(base + row, n); }
    int start(int key, int velocity = 100) { const xvEvent e = noteStart(key, velocity); return synth->processEvent(&e); }
    int midi(int status, int d1, int d2) { const xvEvent e = raw(status, d1, d2); return synth->processEvent(&e); }
    [[nodiscard]] int voices() const { return synth->getVoiceCount(); }
    /** States of the voices, newest first. */
    [[nodiscard]] std::vector<int> states() const
    {
        std::vector<int> s;
        for (J5Voice* v = synth->firstVoice(); v; v = v->nextOfUser)
            s.push_back(v->state);
        return s;
    }
};

TEST(J5Synth, SplicesItsBlockBehindTheEngineRows)
{
    Synth s;
    EXPECT_EQ(s.synth->getCount(0), 189);
    EXPECT_EQ(s.synth->getCount(1), 196);
    EXPECT_STREQ(s.synth->getParameterInfo(0)->id, "Detune");
    EXPECT_STREQ(s.synth->getParameterInfo(3)->id, "MidiMute");
    EXPECT_STREQ(s.synth->getParameterInfo(3 + 191)->id, "AmpEnvName");
    EXPECT_STREQ(s.synth->getParameterInfo(195)->id, "PrivateParameterPlaceholder");
    EXPECT_EQ(s.synth->getParameterInfo(195)->index, 195);
    EXPECT_EQ(s.synth->getParameterInfo(196), nullptr);
    EXPECT_STREQ(s.synth->getParameterInfo(3 + 106)->label, "Source 1");
    EXPECT_STREQ(s.synth->getParameterInfo(3 + 185)->id, "ModDepth16");
    EXPECT_FLOAT_EQ(s.synth->getParameter(3 + J5Synth::rowFilterRootKey), 0.475f);
    // Pitch keytrack at its default: floor(40000 x 0.5 + 1) / 10000 - 1.
    EXPECT_FLOAT_EQ(s.synth->getPitchKeytrack(), 1.0001f);
}

TEST(J5Synth, RowTypesBelongToEachInstance)
{
    Synth a, b;
    a.set(J5Synth::rowDelaySync, 1.0f);
    char unitA[32] = {}, unitB[32] = {};
    a.synth->getParameterInfo(base + J5Synth::rowDelay)->type->getUnitText(unitA, sizeof unitA, 0.5f);
    b.synth->getParameterInfo(base + J5Synth::rowDelay)->type->getUnitText(unitB, sizeof unitB, 0.5f);
    EXPECT_STREQ(unitA, "/16th");
    EXPECT_STREQ(unitB, "s") << "the other synth's delay row keeps its own type";
    // Destination rows offer the engine's list with "Detune" last.
    int count = 0;
    const auto* dest = a.synth->getParameterInfo(base + J5Synth::rowMatrix + 3)->type;
    ASSERT_NE(dest->getItems(&count), nullptr);
    EXPECT_EQ(count, 20);
    EXPECT_STREQ(dest->getItems(&count)[19], "Detune");
    // A falling decay (sustain below the hold level) shows its curve reversed.
    char text[32] = {};
    a.set(60 + 12, 0.1f);
    a.synth->getParameterInfo(base + 71)->type->getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "100");
}

TEST(J5Synth, RefusesNotesOutsideZonesWhenMutedAndUnderMonoPriority)
{
    {
        Synth s;
        s.set(J5Synth::rowKeyLow, 60.0f / 127.0f);
        EXPECT_EQ(s.start(59), 0) << "below the key zone";
        EXPECT_EQ(s.start(60), 1);
    }
    {
        Synth s;
        s.set(J5Synth::rowMidiMute, 1.0f);
        EXPECT_EQ(s.start(60), 0);
        EXPECT_EQ(s.voices(), 0);
    }
    {
        Synth s;
        s.set(J5Synth::rowMono, 1.0f);
        s.set(J5Synth::rowMonoMode, 2.0f / 3.0f); // Lowest
        EXPECT_EQ(s.start(60), 1);
        EXPECT_EQ(s.start(64), 0) << "the lower held key keeps sounding";
        EXPECT_EQ(s.states(), std::vector<int>({4}));
        // Releasing 60 while 64 is held restarts on 64; the old voice stops.
        EXPECT_EQ(s.midi(0x80, 60, 64), 1);
        ASSERT_EQ(s.voices(), 2);
        EXPECT_EQ(s.synth->firstVoice()->note, 64);
        EXPECT_EQ(s.states(), std::vector<int>({4, 0}));
    }
}

TEST(J5Synth, KeyPolyOneStopsThePreviousVoiceOfTheKey)
{
    Synth s;
    s.set(J5Synth::rowKeyPoly, 0.25f); // "1"
    s.start(60);
    s.start(62);
    s.start(60);
    EXPECT_EQ(s.states(), std::vector<int>({4, 4, 0}));
}

TEST(J5Synth, NoteEndsPedalsAndTheLibraryNoteOff)
{
    struct Case
    {
        const char* what;
        int sustain, sostenuto, status, velocity, expected;
    };
    const Case cases[] = {
        {"plain release", 0, 0, 0x80, 64, 1},
        {"velocity 128 is forced", 0, 0, 0x80, 128, 0},
        {"the library's note-off releases too", 0, 0, 0x20, 0, 1},
        {"note-on velocity 0", 0, 0, 0x90, 0, 1},
        {"sustain holds", 127, 0, 0x80, 64, 2},
        {"sostenuto holds", 0, 127, 0x80, 64, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Synth s;
        s.start(60);
        s.midi(0xB0, 66, c.sostenuto);
        s.midi(0xB0, 64, c.sustain);
        EXPECT_EQ(s.midi(c.status, 60, c.velocity), 1);
        EXPECT_EQ(s.states(), std::vector<int>({c.expected}));
    }
    Synth s;
    s.start(60);
    s.midi(0xB0, 64, 127);
    s.midi(0x80, 60, 64);
    ASSERT_EQ(s.states(), std::vector<int>({2}));
    EXPECT_EQ(s.midi(0xB0, 121, 0), 1) << "reset all controllers lifts the pedal";
    EXPECT_EQ(s.states(), std::vector<int>({1}));
    EXPECT_FALSE(s.synth->sustainIsDown());
    EXPECT_EQ(s.midi(0x40, 64, 127), 0) << "other kinds are not handled";
}

TEST(J5Synth, CopiesASettingsBlockOfTheRightSizeOnly)
{
    Synth s;
    J5PlaySettings block;
    block.monoOverride = 2;
    EXPECT_FALSE(s.synth->setData(fourcc("J5ps"), &block, 88)) << "a short record is refused";
    EXPECT_FALSE(s.synth->isMono());
    EXPECT_TRUE(s.synth->setData(fourcc("J5ps"), &block, sizeof block));
    EXPECT_TRUE(s.synth->isMono());
    block.monoOverride = 1; // the synth kept a copy, not the caller's address
    EXPECT_EQ(s.synth->playSettings().monoOverride, 2);
    // Values from outside are bounded before use.
    J5PlaySettings wild;
    wild.glideTimeScale = std::numeric_limits<float>::infinity();
    wild.knobs[0] = std::nanf("");
    wild.panOffset = 7.0f;
    ASSERT_TRUE(s.synth->setData(fourcc("J5ps"), &wild, sizeof wild));
    EXPECT_FLOAT_EQ(s.synth->playSettings().glideTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(s.synth->playSettings().knobs[0], 0.0f);
    EXPECT_FLOAT_EQ(s.synth->playSettings().panOffset, 1.0f);
    // The patch publishes its own block to every part.
    s.patch.playSettings.panOffset = 0.25f;
    EXPECT_EQ(s.patch.publishSettings(), 1);
    EXPECT_FLOAT_EQ(s.synth->playSettings().panOffset, 0.25f);
    EXPECT_EQ(s.synth->playSettings().monoOverride, 0);
}

TEST(J5Synth, TextAndShapeRowsTravelAsData)
{
    Synth s;
    const int key = base + J5Synth::rowFiltEnvName;
    EXPECT_TRUE(s.synth->setData(key, "Pluck", 6));
    std::int64_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(s.synth->getData(key, &size)), "Pluck");
    EXPECT_EQ(size, 6);
    EXPECT_TRUE(s.synth->setData(key, "x", 1)); // below 2 bytes: emptied
    EXPECT_EQ(s.synth->getData(key, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_NE(s.synth->getData(base + J5Synth::rowMod3Data, &size), nullptr);
    EXPECT_FALSE(s.synth->setData(1234, "x", 2));
}

TEST(J5Synth, ControlTickPansByTheConstantPowerLaw)
{
    struct Case
    {
        float pan, left, right;
    };
    for (const Case c : {Case{0.0f, 0.707107f, 0.0f}, Case{0.5f, 0.5f, 0.5f}, Case{1.0f, 0.0f, 0.707107f}})
    {
        SCOPED_TRACE(c.pan);
        Synth s;
        s.set(J5Synth::rowPan, c.pan);
        s.synth->setStreamInfo(&s.patch.info); // the smoothed pan jumps to its target
        s.start(60);
        auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            v->gainLeft += 32.0f * v->gainStepLeft;
            v->gainRight += 32.0f * v->gainStepRight;
            s.synth->controlTick(v);
        }
        const float env = v->source[Olvex::J5M::ModMatrixRow::srcAmpEnv];
        const float amp = env * v->noteGain * 0.25f; // level 0.5 squared
        ASSERT_GT(amp, 0.0f);
        EXPECT_NEAR(v->gainLeft + 32.0f * v->gainStepLeft, c.left * amp, 1e-5f);
        EXPECT_NEAR(v->gainRight + 32.0f * v->gainStepRight, c.right * amp, 1e-5f);
    }
}

TEST(J5Synth, GlideMovesFromThePreviousNoteAtTheCoefficient)
{
    Synth s;
    s.set(J5Synth::rowGlideMode, 1.0f); // On
    s.start(48);
    s.start(60);
    auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
    const float from = v->glidePitch, to = v->keyPitch;
    EXPECT_NEAR(to - from, 12.0f * J5Synth::ln2Over12 * s.synth->getPitchKeytrack(), 1e-5f);
    s.synth->controlTick(v);
    EXPECT_NEAR(v->glidePitch, from + (to - from) * v->glideCoefficient, 1e-6f);
    EXPECT_LT(v->glideCoefficient, 1.0f);
}

TEST(J5Synth, MatrixRoutesReachTheVoice)
{
    Synth s;
    // Slot 1: Constant -> Pitch at full depth (+1 in natural-log units of the depth curve).
    s.set(J5Synth::rowMatrix + 0, 30.0f / 32.0f);
    s.set(J5Synth::rowMatrix + 3, 2.0f / 19.0f);
    s.set(J5Synth::rowMatrix + 4, 1.0f);
    s.start(60);
    auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
    s.synth->controlTick(v);
    const float depth = Olvex::J5M::ModMatrixRow::pitchDepth(1.0f);
    EXPECT_NEAR(std::log(v->pitchFactor), depth, 1e-4f);
    // "Detune" routes into the engine destination.
    s.set(J5Synth::rowMatrix + 3, 1.0f); // the last item of the engine's list
    s.synth->updateVoice(v);
    v->engineDestination = 0.5f;
    s.synth->controlTick(v);
    EXPECT_NEAR(v->engineDestination, 0.5f + 1.0f, 1e-5f);
}

TEST(J5Synth, MonoLegatoMovesTheSoundingVoice)
{
    Synth s;
    s.set(J5Synth::rowMono, 1.0f);
    s.set(J5Synth::rowLegato, 1.0f);
    s.set(J5Synth::rowGlideMode, 0.5f); // Legato: glide only between held notes
    EXPECT_EQ(s.start(60), 1);
    auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
    EXPECT_EQ(v->glidePitch, v->keyPitch) << "the first note does not glide";
    EXPECT_EQ(s.start(64), 1);
    ASSERT_EQ(s.voices(), 1) << "no restart";
    EXPECT_EQ(v->note, 64);
    EXPECT_LT(v->glidePitch, v->keyPitch) << "the second held note glides";
    // Back to 60 on release of 64, still the same voice.
    s.midi(0x80, 64, 64);
    EXPECT_EQ(s.voices(), 1);
    EXPECT_EQ(v->note, 60);
    EXPECT_EQ(v->state, J5Synth::stateHeld);
    // A second key while no voice of the synth exists starts nothing.
    Synth t;
    t.set(J5Synth::rowMono, 1.0f);
    t.set(J5Synth::rowLegato, 1.0f);
    t.start(60);
    J5Voice* only = t.synth->firstVoice();
    t.synth->finishVoice(static_cast<J5SynthVoice*>(only));
    EXPECT_EQ(t.start(64), 1);
    EXPECT_EQ(t.voices(), 0);
}

TEST(J5Synth, NoteOnDelayCountsFramesBeforeTheVoiceSounds)
{
    Synth s;
    EXPECT_EQ(s.start(60), 1);
    EXPECT_EQ(static_cast<J5SynthVoice*>(s.synth->firstVoice())->startDelay, 0) << "Delay 0 starts at once";
    s.set(J5Synth::rowDelay, 0.25f); // 100 s x 0.04 x 0.25^2 = 0.25 s
    EXPECT_EQ(s.start(62), 1);
    auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
    EXPECT_NEAR(v->startDelay, 12000, 1);
    float left[512] = {}, right[512] = {};
    float* out[2] = {left, right};
    std::uint64_t flags = 0;
    s.synth->process(out, out, 512, &flags, 0);
    EXPECT_NEAR(v->startDelay, 12000 - 512, 1);
}

TEST(J5Synth, StatefulModifiersStartOverOnAChangeOfKindOnly)
{
    using M = Olvex::J5M::ModMatrixRow;
    Synth s;
    const int slot = J5Synth::rowMatrix;
    s.set(slot + 0, static_cast<float>(M::srcConstant) / 32.0f);
    s.set(slot + 1, static_cast<float>(M::opFadeIn) / 50.0f);
    s.set(slot + 2, 0.0f); // 10 ms
    s.set(slot + 3, static_cast<float>(M::dstBusA) / 19.0f);
    s.set(slot + 4, 1.0f);
    s.start(60);
    auto* v = static_cast<J5SynthVoice*>(s.synth->firstVoice());
    Olvex::J5M::ModRoute& route = v->routes[2]; // after the settings block's two routes
    for (int i = 0; i < 3; ++i)
        s.synth->controlTick(v);
    const float faded = route.c;
    EXPECT_GT(faded, 0.0f);
    EXPECT_LT(faded, 1.0f);
    s.set(slot + 2, 0.1f); // a new amount: the same operation keeps its level
    s.synth->updateVoice(v);
    EXPECT_FLOAT_EQ(route.c, faded);
    s.set(slot + 1, static_cast<float>(M::opFadeOut) / 50.0f); // a new kind starts over
    s.synth->updateVoice(v);
    EXPECT_FLOAT_EQ(route.c, 1.0f);
}
} // namespace
