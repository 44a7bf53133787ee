// The instrument driven as a host drives it: VstEvents blocks into processEventsAndRender,
// two layers of constant oscillators rendered through the instrument's own audio road.

#include "tests/engine/instrument/LayerTestKinds.h"

#include "engine/modules/ZntMidiPlayer.h"
#include "kernel/MidiEvents.h"
#include "kernel/VoiceManager.h"
#include "platform/vst2/VstInterface.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace LayerTest;
using Znt::ZntLayer;

namespace
{
/** A host block's events: a VstEvents block of up to 8 MIDI records. */
class HostEvents
{
public:
    HostEvents() : block(allocateVstEvents(8)) {}
    void add(int frame, std::uint8_t status, std::uint8_t key, std::uint8_t velocity)
    {
        VstMidiEvent& e = records[static_cast<std::size_t>(block->numEvents)];
        Tolvane::makeVstMidiEvent(e, status, key, velocity, 0, frame);
        block->events[block->numEvents++] = reinterpret_cast<VstEvent*>(&e);
    }
    /** The reader over the block (rewound by the instrument). */
    Tolvane::IMidiEventsSource* source() noexcept
    {
        reader.setEvents(block.get());
        return &reader;
    }
    void clear() noexcept { block->numEvents = 0; }

private:
    VstEventsPtr block;
    std::array<VstMidiEvent, 8> records{};
    Tolvane::MidiEventsSource reader;
};

/** A started instrument with two layers: layer A's oscillator plays (1, 1), layer B's (1, 0),
    so the left channel carries both layers and the right one layer A alone. */
struct Instrument
{
    Instrument()
    {
        layers = {f.layer, f.instrument->addLayer()};
        const float right[2] = {1.0f, 0.0f};
        for (int i = 0; i < 2; ++i)
        {
            ZntLayer* l = layers[static_cast<std::size_t>(i)];
            DcOsc* dc = f.addDc(l);
            dc->right = right[i];
            dcs[static_cast<std::size_t>(i)] = dc;
            l->getLayerSettings().levelDezipperTimeMs = 0.0f;
            l->setParameterValue(ZntLayer::kLevel, 1.0f);
        }
    }
    /** Renders one host block of frames (replacing) with the events added so far, then forgets them. */
    void block(int frames)
    {
        out = Out(frames);
        f.instrument->processEventsAndRender(events.source(), nullptr, out.channels(), frames);
        events.clear();
    }
    [[nodiscard]] int voices(int layer) const
    {
        auto manager = layers[static_cast<std::size_t>(layer)]->readVoiceManager();
        return manager ? manager->getNumActiveVoices() : 0;
    }

    Fixture f;
    std::array<ZntLayer*, 2> layers{};
    std::array<DcOsc*, 2> dcs{};
    HostEvents events;
    Out out{1};
};

inline const Znt::ZntPluginInfo roadPlayerInfo{"irPlayer", "Player", "Tests", 0x0050, 0, 0.01f};

/** An instrument MIDI player that passes everything and renders nothing itself. */
class RoadPlayer : public Znt::ZntMidiPlayer
{
public:
    RoadPlayer(Znt::IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return roadPlayerInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<MidiPlayerVoice>>(this, 0, 1);
    }
};

inline const Znt::ZntPluginInfo keyGatePlayerInfo{"irKeyGate", "Key gate", "Tests", 0x0050, 0, 0.01f};

/** A MIDI player that swallows the note-ons of one key and passes everything else. */
class KeyGatePlayer : public Znt::ZntMidiPlayer
{
public:
    class Voice : public MidiPlayerVoice
    {
    public:
        explicit Voice(KeyGatePlayer* owner) : MidiPlayerVoice(owner), gate(owner) {}
        bool processMidiEvent(const VstMidiEvent& e) noexcept override
        {
            return !((e.midiData[0] & 0xF0) == 0x90 && e.midiData[1] == gate->blockedKey);
        }
        KeyGatePlayer* gate;
    };
    KeyGatePlayer(Znt::IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return keyGatePlayerInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
    }
    char blockedKey = 60;
};
} // namespace

TEST(InstrumentRoadTest, NotesSoundFromTheirFrameInEveryLayerAndEndAfterNoteOff)
{
    Instrument r;
    r.block(256); // first tick: parameters reach the layers
    EXPECT_EQ(r.out.left[255], 0.0f) << "silence before any note";

    r.events.add(100, 0x90, 60, 100);
    r.block(512);
    EXPECT_EQ(r.out.left[99], 0.0f) << "nothing before the note's frame";
    EXPECT_EQ(r.out.right[99], 0.0f);
    EXPECT_GT(r.out.right[100], 0.0f) << "the note sounds at its frame";
    EXPECT_EQ(r.voices(0), 1);
    EXPECT_EQ(r.voices(1), 1);
    ASSERT_GT(r.out.right[400], 0.0f);
    EXPECT_NEAR(r.out.left[400], 2.0f * r.out.right[400], 1e-5f) << "left carries both layers, right layer A alone";

    r.block(512);
    const float unit = r.out.right[511]; // settled level
    ASSERT_GT(unit, 0.0f);
    r.events.add(50, 0x80, 60, 0);
    r.block(512);
    EXPECT_NEAR(r.out.right[49], unit, 1e-4f) << "the note holds until the note-off's frame";
    EXPECT_LT(r.out.right[511], unit) << "the note-off starts the release";
    for (int i = 0; i < 40 && (r.voices(0) != 0 || r.voices(1) != 0); ++i)
        r.block(512);
    EXPECT_EQ(r.voices(0), 0);
    EXPECT_EQ(r.voices(1), 0);
    r.block(512);
    EXPECT_EQ(r.out.left[0], 0.0f);
    EXPECT_EQ(r.out.left[511], 0.0f) << "silence once the voices ended";
}

TEST(InstrumentRoadTest, AnEventTheInstrumentsPlayerSchedulesAheadSoundsAtItsFrame)
{
    // Scheduled 300 frames ahead: the blocks before it move it on, the one that holds it splits
    // at its frame; with no event scheduled a block is one span.
    Znt::registerModuleType<Znt::ZntMidiPlayer, RoadPlayer>(roadPlayerInfo);
    Instrument r;
    Znt::ZntMidiPlayer* player = r.f.instrument->addMidiPlayer("irPlayer", "");
    ASSERT_NE(player, nullptr);
    r.block(256);
    ASSERT_TRUE(player->addMidiEvent(0x90, 60, 100, 0, 300));
    r.block(128);
    r.block(128);
    EXPECT_EQ(r.out.right[127], 0.0f) << "nothing before the event's block";
    EXPECT_EQ(r.voices(0), 0);
    r.block(128);
    EXPECT_EQ(r.out.right[43], 0.0f) << "nothing before the event's frame";
    EXPECT_GT(r.out.right[44], 0.0f) << "the note sounds at its frame";
    EXPECT_FALSE(player->hasEvents());
    r.block(128);
    EXPECT_GT(r.out.right[0], 0.0f) << "and holds";
}

TEST(InstrumentRoadTest, AScheduledEventALaterPlayerSwallowsLeavesTheNextOnesOnTime)
{
    // The first player schedules two note-ons in one block; the second swallows the first of
    // them. The other still sounds at its own frame, in the instrument's rack and in a layer's.
    Znt::registerModuleType<Znt::ZntMidiPlayer, RoadPlayer>(roadPlayerInfo);
    Znt::registerModuleType<Znt::ZntMidiPlayer, KeyGatePlayer>(keyGatePlayerInfo);
    for (const bool inLayer : {false, true})
    {
        SCOPED_TRACE(inLayer ? "layer players" : "instrument players");
        Instrument r;
        ZntLayer* layer = r.layers[0];
        Znt::ZntMidiPlayer* scheduler = inLayer ? layer->addMidiPlayer("irPlayer", "") : r.f.instrument->addMidiPlayer("irPlayer", "");
        Znt::ZntMidiPlayer* gate = inLayer ? layer->addMidiPlayer("irKeyGate", "") : r.f.instrument->addMidiPlayer("irKeyGate", "");
        ASSERT_NE(scheduler, nullptr);
        ASSERT_NE(gate, nullptr);
        r.block(256);
        ASSERT_TRUE(scheduler->addMidiEvent(0x90, 60, 100, 0, 10));
        ASSERT_TRUE(scheduler->addMidiEvent(0x90, 62, 100, 0, 100));
        r.events.add(0, 0xB0, 1, 0); // wakes an idle layer, as the message a player answers would
        r.block(512);
        EXPECT_EQ(r.out.right[99], 0.0f) << "the swallowed note-on plays nothing";
        EXPECT_GT(r.out.right[100], 0.0f) << "the next scheduled note-on sounds at its frame, not a block late";
        EXPECT_FALSE(scheduler->hasEvents());
        EXPECT_EQ(r.voices(0), 1);
    }
}

TEST(InstrumentRoadTest, SuspendedRenderKeepsTheBlocksMidiForTheNextBlock)
{
    Instrument r;
    r.block(128);
    {
        Znt::ZntInstrument::ScopedSuspension suspension(*r.f.instrument);
        r.events.add(10, 0x90, 60, 100);
        r.block(128);
        EXPECT_EQ(r.out.right[127], 0.0f) << "a suspended block is silent";
        EXPECT_EQ(r.voices(0), 0) << "its MIDI is kept, not played";
    }
    r.block(128);
    EXPECT_GT(r.out.right[0], 0.0f) << "the kept note-on plays at the start of the next block";
    EXPECT_EQ(r.voices(0), 1);
    EXPECT_EQ(r.voices(1), 1);
    {
        Znt::ZntInstrument::ScopedSuspension suspension(*r.f.instrument);
        r.events.add(0, 0x80, 60, 0);
        r.block(128);
    }
    for (int i = 0; i < 40 && r.voices(0) != 0; ++i)
        r.block(512);
    EXPECT_EQ(r.voices(0), 0) << "the kept note-off ends the note";
    EXPECT_EQ(r.f.instrument->getDroppedMidiCount(), 0);
}

TEST(InstrumentRoadTest, SteadyStateRendersWithoutAllocation)
{
    Instrument r;
    const auto cycle = [&r] {
        r.events.add(3, 0x90, 60, 100);
        r.events.add(200, 0x90, 64, 90);
        r.events.add(300, 0xE0, 0, 100);
        r.block(512);
        r.events.add(100, 0x80, 60, 0);
        r.events.add(400, 0x80, 64, 0);
        r.block(512);
        for (int i = 0; i < 20; ++i)
            r.block(512);
    };
    cycle(); // warm-up: every buffer and pool reaches its size
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    bool sounded = true;
    // Host automation and edits from the audio thread between blocks: instrument, layer and
    // module parameters change inside the counted blocks, so applying them is counted too.
    // (Bypass, solo and the layer's polyphony, which is applied on the main thread, stay put.)
    const auto automate = [&r](int step) {
        const float v = 0.5f + 0.0625f * static_cast<float>(step % 8);
        for (int i = 0; i < r.f.instrument->getNumParameters(); ++i)
            r.f.instrument->setParameterValue(i, v);
        for (ZntLayer* l : r.layers)
            for (int i : {ZntLayer::kFadein, ZntLayer::kLevel, ZntLayer::kPan, ZntLayer::kTrueLegatoParameter, ZntLayer::kExclusiveZone})
                l->setParameterValue(i, i == ZntLayer::kFadein ? 0.0f : v);
        for (DcOsc* dc : r.dcs)
            for (int i = 1; i < dc->getNumParameters(); ++i)
                dc->setParameterValue(i, i == Znt::ZntOsc::kFadein ? 0.0f : v);
    };
    automate(0);
    r.f.instrument->processEventsAndRender(nullptr, nullptr, channels, 512);
    const V3Test::AllocationCounter counter;
    int step = 1;
    for (int n = 0; n < 3; ++n)
    {
        automate(step++);
        r.events.add(3, 0x90, 60, 100);
        r.events.add(200, 0x90, 64, 90);
        r.f.instrument->processEventsAndRender(r.events.source(), nullptr, channels, 512);
        r.events.clear();
        sounded = sounded && right[100] > 0.0f;
        r.events.add(100, 0x80, 60, 0);
        r.events.add(400, 0x80, 64, 0);
        r.f.instrument->processEventsAndRender(r.events.source(), nullptr, channels, 512);
        r.events.clear();
        for (int i = 0; i < 20; ++i)
        {
            automate(step++);
            r.f.instrument->processEventsAndRender(nullptr, nullptr, channels, 512);
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(sounded) << "the counted blocks played the notes";
}

TEST(InstrumentRoadTest, InstrumentParametersReachTheRoadAtTheControlTick)
{
    Instrument r;
    ASSERT_EQ(r.f.instrument->getNumParameters(), Znt::InstrumentParameters::kNumParameters);
    r.f.instrument->setParameterValue(Znt::InstrumentParameters::kTranspose, 1.0f);
    r.f.instrument->setParameterValue(Znt::InstrumentParameters::kPan, 0.0f);
    EXPECT_EQ(r.f.instrument->getTranspose(), 0.0f) << "nothing changes before the tick";
    r.events.add(0, 0x90, 60, 100);
    for (int i = 0; i < 8; ++i)
        r.block(512);
    EXPECT_EQ(r.f.instrument->getTranspose(), 12.0f) << "the oscillators read the instrument's transpose";
    EXPECT_GT(r.out.left[511], 0.0f);
    EXPECT_NEAR(r.out.right[511], 0.0f, 1e-6f) << "hard left pan silences the right channel";
}

TEST(InstrumentRoadTest, HostNeverReceivesANonFiniteSample)
{
    V3Test::RecordingAlerts alerts;
    Instrument r;
    r.events.add(0, 0x90, 60, 100);
    r.block(512);
    ASSERT_EQ(r.f.instrument->getNonFiniteBlockCount(), 0);
    r.dcs[1]->left = NAN;
    r.events.add(0, 0x90, 62, 100);
    r.block(512);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(r.out.left[static_cast<std::size_t>(i)])) << i;
    EXPECT_GE(r.f.instrument->getNonFiniteBlockCount(), 1);
    EXPECT_EQ(r.voices(1), 0) << "the layer that made it is stopped";
    EXPECT_GT(r.voices(0), 0) << "the other layer plays on";
    EXPECT_GT(r.out.right[300], 0.0f);
    EXPECT_EQ(alerts.count(), 1u);
}
