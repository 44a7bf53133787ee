// ModernAnalogV2 note handling: release velocities, the pedal, controllers, bend, pressure, and
// voice allocation under mono, legato, retrigger, unison and "Smart" unison.

#include "ModernAnalogV2EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using namespace Mav2EngineTest;
using J5Test::controller;
using J5Test::noteStart;
using J5Test::noteStop;
using J5Test::raw;
constexpr int monoMode = 0, monoRetrigger = 1, polyMode = 2;

TEST(ModernAnalogV2Events, ReleaseVelocityFollowsTheNoteEnd)
{
    struct Case
    {
        xvEvent end;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {raw(0x90, 60, 0), -0.015873017f, "MIDI note-on with velocity 0"},
        {raw(0x80, 60, 1), 0.0f, "note-off velocity 1"},
        {raw(0x80, 60, 127), 1.0f, "note-off velocity 127"},
        {raw(0x20, 60, 64), 63 * 0.007936508f, "library note end"},
        {raw(0x80, 60, 0), 0.0f, "note-off velocity 0"},
    };
    for (const Case& c : cases)
    {
        EngineFixture f;
        ASSERT_EQ(f.send(raw(0x90, 60, 100)), 1);
        ASSERT_EQ(f.voiceCount(), 1) << c.what;
        EXPECT_EQ(f.send(c.end), 1);
        J5Voice* v = f.engine->firstVoice();
        EXPECT_EQ(v->state, 1) << c.what;
        EXPECT_NEAR(ModernAnalogV2::releaseVelocityOf(v), c.expected, 1e-6f) << c.what;
    }
}

TEST(ModernAnalogV2Events, UnhandledKindsAnswerZero)
{
    EngineFixture f;
    for (int kind : {0x00, 0x70, 0xE0})
        EXPECT_EQ(f.send(raw(kind, 60, 100)), 0) << kind;
    EXPECT_EQ(f.engine->processEvent(nullptr), 0);
    EXPECT_EQ(f.voiceCount(), 0);
}

TEST(ModernAnalogV2Events, PedalHoldsReleasedKeysAndReleasesExactlyThoseOnLift)
{
    EngineFixture f;
    f.send(noteStart(60, 100));
    f.send(controller(64, 127));
    f.send(noteStart(62, 100));
    f.send(noteStop(60));
    EXPECT_EQ(f.countWhere(60, 2), 1) << "sustained by the pedal";
    EXPECT_EQ(f.countWhere(62, 4), 1);
    f.send(controller(64, 100)); // pressed again: nothing changes
    EXPECT_EQ(f.countWhere(60, 2), 1);
    f.send(controller(64, 0));
    EXPECT_EQ(f.countWhere(60, 1), 1);
    EXPECT_EQ(f.countWhere(62, 4), 1) << "a held key stays";
    for (J5Voice* v : f.voices())
        if (v->note == 60)
            EXPECT_NEAR(ModernAnalogV2::releaseVelocityOf(v), -0.015873017f, 1e-7f);
}

TEST(ModernAnalogV2Events, ResetAllControllersKeepsExpressionAndLiftsThePedal)
{
    EngineFixture f;
    f.send(noteStart(60, 100));
    f.send(controller(1, 90));
    f.send(controller(11, 30));
    f.send(J5Test::channelPressure(70));
    f.send(J5Test::pitchBend(0.7f, 2, 2));
    f.send(controller(64, 127));
    f.send(noteStop(60));
    f.send(controller(121, 0));
    const auto& c = f.engine->getControllers();
    EXPECT_EQ(c.target[ModernAnalogV2Controllers::expression], 1.0f);
    EXPECT_EQ(c.target[ModernAnalogV2Controllers::wheel], 0.0f);
    EXPECT_EQ(c.target[ModernAnalogV2Controllers::pressure], 0.0f);
    EXPECT_EQ(c.target[ModernAnalogV2Controllers::bend], 0.0f);
    EXPECT_EQ(f.engine->getPitchBendSemitones(), 0.0f);
    EXPECT_FALSE(f.engine->isSustainDown());
    EXPECT_EQ(f.countWhere(60, 1), 1) << "the pedal's voice was released";
}

TEST(ModernAnalogV2Events, BendUsesTheUpOrDownRange)
{
    EngineFixture f;
    f.send(J5Test::pitchBend(0.5f, 2, 12));
    EXPECT_FLOAT_EQ(f.engine->getPitchBendSemitones(), 1.0f);
    EXPECT_FLOAT_EQ(f.engine->getPitchBendOffset(), 0.057762265f);
    f.send(J5Test::pitchBend(-0.5f, 2, 12));
    EXPECT_FLOAT_EQ(f.engine->getPitchBendSemitones(), -6.0f);
    // A bend outside -1..1 stops at the range; a non-finite one is the centre.
    f.send(J5Test::pitchBend(7.0f, 2, 12));
    EXPECT_FLOAT_EQ(f.engine->getPitchBendSemitones(), 2.0f);
    f.send(J5Test::pitchBend(std::nanf(""), 2, 12));
    EXPECT_EQ(f.engine->getPitchBendSemitones(), 0.0f);
}

TEST(ModernAnalogV2Events, PolyPressureCoversNote127)
{
    EngineFixture f;
    f.send(J5Test::keyPressure(127, 127));
    f.send(raw(0xA0, 126, 0));
    EXPECT_EQ(f.engine->getPolyPressure(127), 1.0f);
    EXPECT_EQ(f.engine->getPolyPressure(126), 0.0f);
    EXPECT_EQ(f.engine->getPolyPressure(0), 0.5f);
}

TEST(ModernAnalogV2Events, PerNoteValuesReachOnlyThatKey)
{
    EngineFixture f;
    f.send(noteStart(60, 100));
    f.send(noteStart(64, 100));
    f.send(J5Test::mpeController(0, 64, 0.8f));
    f.send(J5Test::mpeController(1, 64, 0.3f));
    f.send(J5Test::mpeController(7, 64, 0.9f));
    f.send(J5Test::mpeBend(64, 0.5f));
    for (J5Voice* v : f.voices())
    {
        const auto* voice = ModernAnalogV2::asVoice(v);
        EXPECT_EQ(voice->pressureReceived, v->note == 64);
        EXPECT_EQ(voice->pressure, v->note == 64 ? 0.8f : 0.0f);
        EXPECT_EQ(voice->controllerValue, v->note == 64 ? 0.3f : 0.5f);
        // The record has no room for per-note ranges: "MPEBendRange" applies.
        const float range = static_cast<float>(f.engine->getSettings().mpeBendRange);
        EXPECT_FLOAT_EQ(voice->mpeBend, v->note == 64 ? 0.5f * range * 0.057762265f : 0.0f);
    }
}

TEST(ModernAnalogV2Events, MonoLegatoGlidesOneVoiceAndReturns)
{
    EngineFixture f;
    f.setPlay(monoMode, ModernAnalogV2::glideLegato, false, 4, 10);
    f.send(noteStart(60, 100));
    J5Voice* first = f.engine->firstVoice();
    f.send(noteStart(64, 100));
    ASSERT_EQ(f.voiceCount(), 1) << "no new voice";
    EXPECT_EQ(f.engine->firstVoice(), first);
    EXPECT_EQ(first->note, 64);
    f.send(noteStop(64));
    EXPECT_EQ(f.voiceCount(), 1);
    EXPECT_EQ(first->note, 60) << "back to the held key";
    EXPECT_EQ(first->state, 4);
    f.send(noteStop(60));
    EXPECT_EQ(first->state, 1);
}

TEST(ModernAnalogV2Events, MonoRetriggerRestartsOnEachKey)
{
    EngineFixture f;
    f.setPlay(monoRetrigger, ModernAnalogV2::glideOff, false, 4, 10);
    f.send(noteStart(60, 100));
    f.send(noteStart(64, 100));
    EXPECT_EQ(f.countWhere(60, 1), 1) << "the first voice released with force";
    EXPECT_EQ(f.countWhere(64, 4), 1);
    f.send(noteStop(64));
    EXPECT_EQ(f.countWhere(60, 4), 1) << "a new voice on the held key";
    EXPECT_EQ(f.countWhere(64, 1), 1);
}

TEST(ModernAnalogV2Events, MonoLegatoWithoutAVoiceLeftStartsOne)
{
    EngineFixture f;
    f.setPlay(monoMode, ModernAnalogV2::glideLegato, false, 4, 10);
    f.send(noteStart(60, 100));
    f.engine->releaseVoice(f.engine->firstVoice(), nullptr); // its sound ended while the key is held
    f.send(noteStart(64, 100));
    EXPECT_EQ(f.countWhere(64, 4), 1);
}

TEST(ModernAnalogV2Events, UnisonFourWithLimitTenStealsBeyondTheLimit)
{
    EngineFixture f;
    f.setPlay(polyMode, ModernAnalogV2::glideOff, true, 4, 10);
    f.send(noteStart(60, 100));
    ASSERT_EQ(f.voiceCount(), 4);
    std::set<int> members;
    for (J5Voice* v : f.voices())
    {
        members.insert(ModernAnalogV2::asVoice(v)->unisonMember);
        EXPECT_EQ(ModernAnalogV2::unisonKindOf(v), ModernAnalogV2::kindUnison);
    }
    EXPECT_EQ(members, (std::set<int>{1, 2, 3, 4}));
    f.send(noteStart(62, 100));
    f.render(64);
    f.send(noteStart(64, 100));
    EXPECT_EQ(f.voiceCount(), 10);
    EXPECT_EQ(f.countWhere(64, 4), 4);
    EXPECT_EQ(f.countWhere(60, 4) + f.countWhere(62, 4), 6) << "two older voices made room";
}

TEST(ModernAnalogV2Events, SmartUnisonSharesTheLimitAmongHeldKeys)
{
    EngineFixture f;
    f.setPlay(polyMode, ModernAnalogV2::glideOff, true, 11, 10);
    f.send(noteStart(60, 100));
    EXPECT_EQ(f.countWhere(60, 4), 10);
    f.render(64);
    f.send(noteStart(64, 100));
    EXPECT_EQ(f.voiceCount(), 10);
    EXPECT_EQ(f.countWhere(60, 4), 5);
    EXPECT_EQ(f.countWhere(64, 4), 5);
    for (J5Voice* v : f.voices())
        if (v->note == 64)
            EXPECT_EQ(ModernAnalogV2::unisonKindOf(v), ModernAnalogV2::kindSmart);

    EngineFixture g;
    g.setPlay(polyMode, ModernAnalogV2::glideOff, true, 11, 3);
    g.send(noteStart(60, 100));
    EXPECT_EQ(g.voiceCount(), 3);
    g.send(noteStart(64, 100));
    EXPECT_EQ(g.countWhere(64, 4), 0) << "a limit of 3 cannot share two keys";
    EXPECT_EQ(g.countWhere(60, 4), 3);
}

TEST(ModernAnalogV2Events, AllNotesOffReleasesAndForgetsHeldKeys)
{
    EngineFixture f;
    f.send(noteStart(60, 100));
    f.send(noteStart(64, 100));
    f.send(controller(123, 0));
    EXPECT_EQ(f.countWhere(60, 1) + f.countWhere(64, 1), 2);
    EXPECT_EQ(f.engine->getHeldNotes().count(), 0);
    for (J5Voice* v : f.voices())
        EXPECT_NEAR(ModernAnalogV2::releaseVelocityOf(v), -0.015873017f, 1e-7f);
}
} // namespace

namespace
{
TEST(ModernAnalogV2Events, PoolBlocksTooSmallForTheVoiceDropTheNote)
{
    using namespace Mav2EngineTest;
    J5Test::TestPatch patch{8, 256};
    ModernAnalogV2 engine(&patch, &patch.info);
    const xvEvent on = J5Test::noteStart(60, 100);
    EXPECT_EQ(engine.processEvent(&on), 1);
    EXPECT_EQ(engine.getVoiceCount(), 0);
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 0) << "the block went back to the pool";
    EXPECT_EQ(engine.getLastStartedVoice(), nullptr);
    float l[64] = {}, r[64] = {};
    float* out[2] = {l, r};
    std::uint64_t flags = 0;
    engine.process(out, out, 64, &flags, 0);
    EXPECT_EQ(l[63], 0.0f);
}

TEST(ModernAnalogV2Events, AnEngineWithoutAPatchPlaysNothingAndKeepsWorking)
{
    using namespace Mav2EngineTest;
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 128;
    ModernAnalogV2 engine(nullptr, &info);
    const xvEvent on = J5Test::noteStart(60, 100);
    EXPECT_EQ(engine.processEvent(&on), 1);
    EXPECT_EQ(engine.getVoiceCount(), 0);
    float l[128] = {}, r[128] = {};
    float* out[2] = {l, r};
    std::uint64_t flags = 0;
    engine.process(out, out, 128, &flags, 0);
    const std::uint64_t pointer = 0;
    EXPECT_FALSE(engine.setData(fourCC("pSeq"), &pointer, sizeof(pointer)));
}
} // namespace

namespace
{
TEST(ModernAnalogV2Events, SeqLegatoGlidesOnlyWhileTheSequencerSaysLegato)
{
    using namespace Mav2EngineTest;
    for (const bool legato : {false, true})
    {
        SCOPED_TRACE(legato);
        EngineFixture f;
        f.setPlay(2, ModernAnalogV2::glideSeqLegato, false, 4, 10);
        const std::uint8_t flag = legato ? 1 : 0;
        f.data("SqLg", &flag, 1);
        f.send(J5Test::noteStart(60, 100));
        f.render(256); // code 2: the sounding voice hands its pitch to the glide reference
        f.send(J5Test::noteStart(67, 100));
        const auto* v = ModernAnalogV2::asVoice(f.engine->firstVoice());
        ASSERT_EQ(v->note, 67);
        EXPECT_EQ(v->glideCode, 2);
        EXPECT_NEAR(v->target[0], 7 * ModernAnalogV2Voice::semitone, 1e-6f);
        EXPECT_NEAR(v->glideFrom[0], legato ? 0.0f : v->target[0], 1e-6f);
    }
}
} // namespace
