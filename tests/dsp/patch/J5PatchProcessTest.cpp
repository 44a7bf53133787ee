#include "PatchTestNodes.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

TEST(J5PatchProcess, ChannelFilterAndPitchBend)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Synth"));
    rig.block();
    rig.patch->setParameter(20, 3.0f / 16.0f); // MIDI channel 3
    EXPECT_EQ(rig.send(0x90, 60, 100), 0);
    EXPECT_EQ(rig.patch->getEventCounter(), 0);
    EXPECT_EQ(rig.send(0x92, 60, 100), 1);
    EXPECT_EQ(rig.send(0xF8, 0, 0), 1);
    EXPECT_EQ(rig.patch->getEventCounter(), 2);
    rig.patch->setParameter(20, 0.0f);

    struct Case
    {
        int value;
        float bend;
    };
    for (const Case& c : {Case{0, -1.0f}, Case{8192, 0.0f}, Case{16256, 1.0f}, Case{16383, 1.0f}, Case{12224, 0.5f}})
    {
        rig.send(0xE0, c.value & 0x7F, c.value >> 7);
        EXPECT_FLOAT_EQ(rig.patch->getPitchBend(), c.bend) << c.value;
        const PatchTest::Received& got = rig.recorder(0)->events.back();
        EXPECT_EQ(got.kind, 0x30);
        EXPECT_EQ(got.data1, 2); // bend range up
        EXPECT_FLOAT_EQ(got.at8, c.bend);
    }
    // A tagged event carries its tag on.
    const std::uint8_t tagged[20] = {0x70, 0x90, 64, 90, 3, 5};
    rig.patch->processEvent(reinterpret_cast<const xvEvent*>(tagged));
    EXPECT_EQ(rig.recorder(0)->events.back().kind, 0x10);
    EXPECT_EQ(rig.recorder(0)->events.back().tag, 3 * 128 + 5);
}

TEST(J5PatchProcess, MpeMemberChannelsSendPerNoteEvents)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Synth"));
    rig.block();
    rig.patch->setMpeZone(false, 3);
    EXPECT_TRUE(rig.patch->isMpeMemberChannel(2));
    EXPECT_TRUE(rig.patch->isMpeMasterChannel(0));
    auto& events = rig.recorder(0)->events;
    rig.send(0xD2, 64, 0); // no note yet on channel 2: nothing
    EXPECT_TRUE(events.empty());
    rig.send(0x92, 61, 100);
    rig.send(0xD2, 64, 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, 0xF0);
    EXPECT_EQ(events[1].data1, 0); // pressure
    EXPECT_EQ(events[1].data2, 61);
    EXPECT_FLOAT_EQ(events[1].at8, 64.0f / 127.0f);
    rig.send(0xD0, 64, 0); // the master channel: an ordinary channel pressure
    EXPECT_EQ(events.back().kind, 0x50);
    rig.send(0xB2, 74, 127);
    EXPECT_EQ(events.back().kind, 0xF0);
    EXPECT_EQ(events.back().data1, 1); // timbre
    rig.send(0xE2, 0, 0x40);
    EXPECT_EQ(events.back().kind, 0xC0);
    EXPECT_EQ(events.back().data1, 61);
    rig.send(0x82, 61, 0);
    rig.send(0xE2, 0, 0x40); // the note ended: nothing
    EXPECT_EQ(events.back().kind, 0x20);
}

TEST(J5PatchProcess, KeyAndVelocityZonesGateAndScaleNotes)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Synth"));
    rig.block();
    const auto& note = *rig.patch->getParameterInfo(28)->type;
    rig.patch->setParameter(28, note.indexToNormalised(60));
    rig.patch->setParameter(29, rig.patch->getParameterInfo(29)->type->indexToNormalised(10));
    auto& events = rig.recorder(0)->events;
    rig.send(0x90, 59, 100);
    EXPECT_TRUE(events.empty());
    rig.send(0x90, 60, 100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].at16, 1.0f / 11.0f, 1e-6f);
    rig.patch->setParameter(23, 0.75f); // +6 semitones travel with the note
    rig.send(0x90, 80, 100);
    std::int32_t transpose;
    std::memcpy(&transpose, &events.back().at8, 4);
    EXPECT_EQ(transpose, 6);
}

TEST(J5PatchProcess, MutedMidiPartStillFeedsItsChildren)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Midi"));
    ASSERT_TRUE(rig.insert(1, "Synth"));
    ASSERT_TRUE(rig.insert(2, "Synth"));
    ASSERT_EQ(rig.patch->getPartChildCount(0), 2);
    rig.patch->setPartParameterAt(0, J5Patch::muteCode, 1.0f);
    rig.block();
    rig.send(0x90, 60, 100);
    rig.send(0x80, 60, 0);
    EXPECT_EQ(rig.recorder(1)->events.size(), 1u) << "only note-ons pass a muted MIDI part";
    EXPECT_EQ(rig.recorder(2)->events.size(), 1u);
    const int before = rig.recorder(1)->processed;
    rig.block();
    EXPECT_EQ(rig.recorder(1)->processed, before + 1);
    EXPECT_EQ(rig.recorder(2)->processed, before + 1);
}

TEST(J5PatchProcess, SoloFadesOtherSynthsAndBlocksTheirNotes)
{
    PatchRig rig;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.insert(i, "Synth"));
    for (int b = 0; b < 30; ++b) // new parts fade in from ready over 1500 samples
        rig.block();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.patch->getPart(i)->fadeState, J5FadeState::on) << i;
    rig.patch->setPartParameterAt(1, J5Patch::soloCode, 1.0f);
    rig.block();
    EXPECT_EQ(rig.patch->getPart(0)->fadeState, J5FadeState::on) << "the first meets the solo next block";
    EXPECT_EQ(rig.patch->getPart(2)->fadeState, J5FadeState::fading);
    rig.block();
    EXPECT_EQ(rig.patch->getPart(0)->fadeState, J5FadeState::fading);
    EXPECT_TRUE(rig.patch->isSoloActive());
    rig.send(0x90, 60, 100);
    EXPECT_TRUE(rig.recorder(0)->events.empty());
    EXPECT_EQ(rig.recorder(1)->events.size(), 1u);
    EXPECT_TRUE(rig.recorder(2)->events.empty());
}

TEST(J5PatchProcess, BypassFadesEffectsToTheDrySignalThenIdleClearsThem)
{
    PatchRig rig(48000.0f, 64);
    ASSERT_TRUE(rig.insert(0, "Synth"));
    ASSERT_TRUE(rig.insert(1, "Fx"));
    for (int b = 0; b < 40; ++b) // the effect fades in from ready
        rig.block();
    ASSERT_EQ(rig.patch->getPart(1)->fadeState, J5FadeState::on);
    rig.patch->setParameter(84, 1.0f);
    // Fade over max(48000 / 32, 64) = 1500 samples: 24 blocks of 64.
    int blocks = 0;
    while (rig.patch->getPart(1)->fadeState != J5FadeState::off && blocks < 100)
    {
        rig.block();
        ++blocks;
    }
    EXPECT_EQ(blocks, 24);
    const int cleared = rig.recorder(1)->cleared;
    rig.patch->idle();
    EXPECT_EQ(rig.recorder(1)->cleared, cleared + 1);
    EXPECT_EQ(rig.patch->getPart(1)->fadeState, J5FadeState::ready);
    const int processed = rig.recorder(1)->processed;
    rig.block();
    EXPECT_EQ(rig.recorder(1)->processed, processed) << "a bypassed effect does not run";
}

TEST(J5PatchProcess, CrossfadeMixesDryAndProcessedLinearly)
{
    PatchRig rig(48000.0f, 64);
    ASSERT_TRUE(rig.insert(0, "Fx"));
    rig.block();
    // The effect adds 0.5 to a silent input, fading in from level 1 by 32 / 48000 per frame.
    J5PartSlot* part = rig.patch->getPart(0);
    EXPECT_NEAR(part->fadeLevel, 1.0f - 64.0f * 32.0f / 48000.0f, 1e-5f);
    EXPECT_EQ(part->fadeState, J5FadeState::fading);
}

TEST(J5PatchProcess, SteadyStateAllocatesNothing)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Midi"));
    ASSERT_TRUE(rig.insert(1, "Synth"));
    ASSERT_TRUE(rig.insert(2, "Fx"));
    rig.block();
    rig.send(0x90, 60, 100); // the recorder's event store is reserved already
    V3Test::AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        rig.send(0x90, 60 + b % 12, 100);
        rig.send(0xE0, b, 64);
        rig.patch->setParameter(84, (b / 10) % 2 ? 1.0f : 0.0f);
        rig.block();
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(J5PatchProcess, DeeplyNestedMutedMidiPartsAreBounded)
{
    // Every MIDI part holds the rest of the list, so these nest 1000 deep: the audio thread
    // follows 64 levels and leaves deeper parts silent (a longer chain would run out of stack).
    std::string text = "<J5Patch>";
    for (int i = 0; i < 1000; ++i)
        text += "<J5Part Type=\"Midi\" Children=\"" + std::to_string(1000 - i) + "\" Mute=\"On\"/>";
    text += "<J5Part Type=\"Synth\"/></J5Patch>";
    PatchRig rig;
    ASSERT_TRUE(rig.patch->setData(fourCC("chnk"), text.data(), static_cast<std::int64_t>(text.size())));
    rig.patch->setStreamInfo(&rig.info);
    ASSERT_EQ(rig.patch->getPartCount(), 1001);
    rig.block();
    rig.send(0x90, 60, 100);
    EXPECT_TRUE(rig.recorder(1000)->events.empty());
    EXPECT_EQ(rig.recorder(1000)->processed, 0);
}

TEST(J5PatchProcess, AuxPatchOnASendRampsItsInputGain)
{
    PatchRig rig(48000.0f, 64);
    J5Patch& p = *rig.patch;
    p.setParameter(82, 3.0f / 5.0f);       // renders the aux effect of Send 2
    p.setParameter(83, std::sqrt(0.5f));   // Global Send Level: gain 2 x^2 = 1
    p.setStreamInfo(&rig.info);            // the current gain starts at its target
    p.setParameter(83, 0.5f);              // target 0.5
    float* outs[2] = {rig.left.data(), rig.right.data()};
    rig.manager.beginBlock(nullptr, outs, 64, 0);
    float** send = rig.manager.sendBus(1, 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            send[c][i] = 1.0f;
    float* parts[8] = {};
    std::uint64_t flags = 0;
    p.process(parts, parts, 64, &flags, 0);
    const float step = (0.5f - 1.0f) * 32.0f / 48000.0f;
    for (int i : {0, 1, 31, 63})
        EXPECT_NEAR(send[0][i], 1.0f + step * static_cast<float>(i), 1e-5f) << i;
    EXPECT_NEAR(send[1][63], send[0][63], 1e-7f);
    rig.manager.endBlock(64, 0);
}
