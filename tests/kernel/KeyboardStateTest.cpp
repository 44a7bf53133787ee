#include "kernel/KeyboardStateMidiProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Stands in for the instrument: decodes through the typed handlers and records what reached it. */
struct RecordingReceiver : Tolvane::MidiEventsProcessor
{
    std::vector<std::uint8_t> rawStatuses;
    int programChanges = 0, sustains = 0, volumes = 0, pans = 0, polyPressures = 0, noteOns = 0;

    void processMidiMessage(const std::uint8_t* bytes) noexcept override
    {
        rawStatuses.push_back(bytes[0]);
        MidiEventsProcessor::processMidiMessage(bytes);
    }
    void noteOn(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override { ++noteOns; }
    void programChange(std::uint8_t, std::uint8_t) noexcept override { ++programChanges; }
    void sustain(std::uint8_t, bool) noexcept override { ++sustains; }
    void volume(std::uint8_t, float) noexcept override { ++volumes; }
    void pan(std::uint8_t, float) noexcept override { ++pans; }
    void polyPressure(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override { ++polyPressures; }
};

using Keyboard = Tolvane::KeyboardStateMidiProcessor<RecordingReceiver>;

void send(Keyboard& k, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const std::uint8_t bytes[3] = {a, b, c};
    k.processMidiMessage(bytes);
}

TEST(KeyboardState, StartsCentredAndChanged)
{
    Keyboard k;
    EXPECT_FLOAT_EQ(k.getPitchBend(), 0.5f);
    EXPECT_FLOAT_EQ(k.getModWheel(), 0.0f);
    EXPECT_EQ(k.getLastKey(), 0);
    EXPECT_TRUE(k.takeChanged());
    EXPECT_FALSE(k.takeChanged());
}

TEST(KeyboardState, NotesVelocitiesAndLastKey)
{
    Keyboard k;
    send(k, 0x90, 60, 100);
    send(k, 0x91, 64, 90);
    EXPECT_TRUE(k.isKeyDown(60));
    EXPECT_EQ(k.getVelocity(64), 90);
    EXPECT_EQ(k.getLastKey(), 64);
    send(k, 0x90, 64, 0); // note-on without velocity releases
    send(k, 0x80, 60, 30);
    EXPECT_FALSE(k.isKeyDown(60));
    EXPECT_FALSE(k.isKeyDown(64));
    EXPECT_EQ(k.getVelocity(60), 0);
    EXPECT_EQ(k.getLastKey(), 64);
    EXPECT_FALSE(k.isKeyDown(-1));
    EXPECT_FALSE(k.isKeyDown(128));
}

TEST(KeyboardState, AllSoundOffAndAllNotesOffClearEveryKey)
{
    for (const std::uint8_t controller : {120, 123})
    {
        Keyboard k;
        send(k, 0x90, 10, 1);
        send(k, 0x90, 127, 127);
        k.takeChanged();
        send(k, 0xB0, controller, 0);
        EXPECT_FALSE(k.isKeyDown(10)) << int(controller);
        EXPECT_FALSE(k.isKeyDown(127)) << int(controller);
        EXPECT_EQ(k.getVelocity(127), 0) << int(controller);
        EXPECT_TRUE(k.takeChanged()) << int(controller);
    }
}

TEST(KeyboardState, BendReachesBothEndsAndCentre)
{
    Keyboard k;
    send(k, 0xE0, 0x7F, 0x7F);
    EXPECT_FLOAT_EQ(k.getPitchBend(), 1.0f);
    send(k, 0xE0, 0x00, 0x40);
    EXPECT_FLOAT_EQ(k.getPitchBend(), 0.5f);
    send(k, 0xE0, 0x00, 0x00);
    EXPECT_FLOAT_EQ(k.getPitchBend(), 0.0f);
    k.takeChanged(); // bend and wheel are stored without the flag
    send(k, 0xB0, 1, 127);
    EXPECT_FLOAT_EQ(k.getModWheel(), 1.0f);
    EXPECT_FALSE(k.takeChanged());
    send(k, 0xD0, 127, 0);
    EXPECT_FLOAT_EQ(k.getChannelPressure(), 1.0f);
    EXPECT_TRUE(k.takeChanged());
}

TEST(KeyboardState, RawMessagesPassOnButTheIgnoredHandlersDoNothing)
{
    Keyboard k;
    send(k, 0xC0, 5, 0);   // program change
    send(k, 0xB0, 64, 127); // sustain
    send(k, 0xB0, 7, 100);  // volume
    send(k, 0xB0, 10, 0);   // pan
    send(k, 0xA0, 60, 50);  // poly pressure
    send(k, 0x90, 60, 50);
    EXPECT_EQ(k.rawStatuses.size(), 6u);
    EXPECT_EQ(k.programChanges + k.sustains + k.volumes + k.pans + k.polyPressures, 0);
    EXPECT_EQ(k.noteOns, 1);
}
} // namespace
