#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntMidiPlayersStack.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/MidiEvents.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace V3Test;

VstMidiEvent midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int deltaFrames = 0)
{
    VstMidiEvent e;
    Tolvane::makeVstMidiEvent(e, status, data1, data2, 0, deltaFrames);
    return e;
}

struct PlayerFixture : ::testing::Test
{
    void SetUp() override
    {
        registerTestModules();
        registerKindsModules();
    }
    ~PlayerFixture() override { stack.clearPlugins(); }

    KindsMidiPlayer* add(const std::string& uid)
    {
        auto* player = placeModule(new KindsMidiPlayer(&inst, uid), &inst, 1);
        stack.addPlugin(player);
        return player;
    }

    KindsInstrument inst;
    Znt::ZntMidiPlayersStack stack{&inst, nullptr};
};

TEST_F(PlayerFixture, PlayerAndUtilityShapes)
{
    KindsMidiPlayer player(&inst, "p");
    EXPECT_EQ(player.getProcessingLevel(), 1);
    EXPECT_EQ(player.getNumInputChannels(), 0);
    EXPECT_EQ(player.getNumOutputChannels(), 0);
    EXPECT_EQ(player.getNumParameters(), 5);
    EXPECT_EQ(player.getParameterName(3), "unused");
    EXPECT_EQ(player.getParameterName(4), "unused");
    EXPECT_FLOAT_EQ(player.getParameterDefaultValue(4), 0.0f);
    EXPECT_EQ(player.getCapacity(), 64);

    KindsUtility utility(&inst, "u");
    EXPECT_EQ(utility.getProcessingLevel(), 1);
    EXPECT_EQ(utility.getNumInputChannels(), 0);
    EXPECT_EQ(utility.getNumOutputChannels(), 0);
    EXPECT_EQ(utility.getNumParameters(), 3);

    // Created by id through the rack, the level stays 1.
    std::unique_ptr<Znt::ZntMidiPlayer, ModuleDeleter> made(stack.createPlugin("kPlayer", "made"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getProcessingLevel(), 1);
}

TEST_F(PlayerFixture, EventBeforeTheGlobalVoiceExistsPassesUnchanged)
{
    auto* player = new KindsMidiPlayer(&inst, "p");
    player->swallowNoteOn = true;
    stack.addPlugin(player);
    EXPECT_TRUE(player->processMidiEvent(midi(0x90, 60, 100)));
    EXPECT_TRUE(stack.processMidi(midi(0x90, 60, 100), 0));
}

TEST_F(PlayerFixture, BypassKeepsScheduledEventsAndUnbypassDropsThem)
{
    KindsMidiPlayer* player = add("p");
    ASSERT_TRUE(player->addMidiEvent(0x90, 60, 100, 0, 10));
    player->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_TRUE(player->isBypassed());
    EXPECT_TRUE(player->hasEvents());
    player->setParameterValue(Znt::ZntPlugin::kBypass, 1.0f);
    EXPECT_FALSE(player->hasEvents());

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(player->addMidiEvent(0x90, 60, 100, 0, i));
    EXPECT_FALSE(player->addMidiEvent(0x90, 60, 100, 0, 99));
}

TEST_F(PlayerFixture, StackIsIdleOnlyWithoutEventsAndWithPlayersThatRenderNothing)
{
    // Idle: a render of the players, the event search and advanceTime would change nothing.
    EXPECT_TRUE(stack.isIdle()) << "an empty rack";
    KindsMidiPlayer* a = add("a");
    KindsMidiPlayer* b = add("b");
    EXPECT_FALSE(stack.isIdle()) << "players whose render may act";
    a->quiet = true;
    b->quiet = true;
    EXPECT_TRUE(stack.isIdle());
    ASSERT_TRUE(b->addMidiEvent(0x90, 60, 100, 0, 500));
    EXPECT_FALSE(stack.isIdle()) << "an event scheduled far ahead still moves in time";
    b->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_FALSE(stack.isIdle()) << "a bypassed player keeps its events, which move in time";
    b->clearScheduledEvents();
    EXPECT_TRUE(stack.isIdle());
    a->quiet = false;
    a->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    EXPECT_TRUE(stack.isIdle()) << "a bypassed player does not render";
}

TEST_F(PlayerFixture, SwallowedNoteOnReachesNoLaterPlayer)
{
    KindsMidiPlayer* first = add("a");
    KindsMidiPlayer* second = add("b");
    first->swallowNoteOn = true;
    EXPECT_FALSE(stack.processMidi(midi(0x90, 60, 100), 0));
    EXPECT_TRUE(second->seen.empty());
    EXPECT_TRUE(stack.processMidi(midi(0xB0, 1, 64), 0));
    EXPECT_TRUE(stack.processMidi(midi(0x90, 60, 0), 0)); // a note-off in disguise
    EXPECT_EQ(second->seen.size(), 2u);

    // A bypassed player is skipped, for the event and for the pending test.
    first->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    first->addMidiEvent(0x80, 60, 0, 0, 5);
    bool pending = true;
    EXPECT_TRUE(stack.processMidi(midi(0x90, 62, 100), 0, &pending));
    EXPECT_FALSE(pending);
    second->addMidiEvent(0x80, 62, 0, 0, 5);
    EXPECT_TRUE(stack.processMidi(midi(0xB0, 1, 0), 0, &pending));
    EXPECT_TRUE(pending);

    pending = true;
    EXPECT_TRUE(stack.processMidi(midi(0x90, 60, 100), 2, &pending));
    EXPECT_FALSE(pending);
}

TEST_F(PlayerFixture, ScheduledEventsComeOutAtTheirFrame)
{
    KindsMidiPlayer* first = add("a");
    KindsMidiPlayer* second = add("b");
    KindsMidiPlayer* third = add("c");
    second->addMidiEvent(0x90, 64, 90, 0, 300);
    VstMidiEvent event;
    int index = 0;
    EXPECT_FALSE(stack.popNextScheduledEvent(event, index, 256));
    EXPECT_EQ(index, -1);
    stack.advanceTime(256);
    ASSERT_TRUE(stack.popNextScheduledEvent(event, index, 256));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(event.deltaFrames, 44);
    // Only the players after its own see it.
    EXPECT_TRUE(first->seen.empty());
    EXPECT_TRUE(second->seen.empty());
    EXPECT_EQ(third->seen.size(), 1u);

    // Ties go to the earlier player; the limit is exclusive.
    first->addMidiEvent(0x90, 1, 1, 0, 10);
    second->addMidiEvent(0x90, 2, 2, 0, 10);
    EXPECT_FALSE(stack.popNextScheduledEvent(event, index, 10));
    ASSERT_TRUE(stack.popNextScheduledEvent(event, index, 64));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(event.midiData[1], 1);
    // A later player may swallow a scheduled event: the next one is taken in the same call,
    // so the owner, which stops at the first false, leaves none of the block behind.
    third->swallowNoteOn = true;
    second->addMidiEvent(0x80, 2, 0, 0, 30);
    ASSERT_TRUE(stack.popNextScheduledEvent(event, index, 64));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(event.midiData[0], static_cast<char>(0x80));
    EXPECT_EQ(event.deltaFrames, 30);
    EXPECT_FALSE(second->hasEvents());
    second->addMidiEvent(0x90, 3, 3, 0, 40);
    EXPECT_FALSE(stack.popNextScheduledEvent(event, index, 64));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(second->hasEvents()) << "the swallowed event is gone";
}

TEST_F(PlayerFixture, RunningEventsThroughTheStackDoesNotAllocate)
{
    add("a");
    KindsMidiPlayer* second = add("b");
    const VstMidiEvent note = midi(0x90, 60, 100);
    VstMidiEvent event;
    int index = 0;
    AllocationCounter counter;
    for (int block = 0; block < 16; ++block)
    {
        bool pending = false;
        stack.processMidi(note, 0, &pending);
        second->addMidiEvent(0x80, 60, 0, 0, 20);
        while (stack.popNextScheduledEvent(event, index, 128))
        {
        }
        stack.advanceTime(128);
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
