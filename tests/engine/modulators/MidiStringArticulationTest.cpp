#include "engine/modulators/MidiLayerGroupFilter.h"
#include "engine/modulators/MidiStringArticulation.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace V3Test;
using Znt::MidiStringArticulation;

struct StringArticulationTest : ValueModulatorsFixture
{
    MidiStringArticulation* player(const std::string& settingsJson = "{}")
    {
        auto* m = make<MidiStringArticulation>("strings" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        return m;
    }
    static void render(MidiStringArticulation* m, int frames)
    {
        voiceOf<MidiStringArticulation::Voice>(m)->render(nullptr, nullptr, 0, frames);
    }
    int count = 0;
};

TEST_F(StringArticulationTest, ChoosesTheStringNearestTheHand)
{
    MidiStringArticulation* m = player();
    struct Step
    {
        int key;
        bool passes;
        const char* group;
        int string;
        int hand;
    } steps[] = {
        {40, true, "E", 0, 12},  // frets 12, 7, 2: the hand stays at 12
        {45, true, "A", 1, 12},  // frets 17, 12, 7, 2
        {43, true, "A", 1, 10},  // frets 15, 10, 5, 0: distances 3, 2, 7, 12
        {27, false, "A", 1, 10}, // below every open string
        {66, true, "G", 3, 23},  // frets 38, 33, 28, 23
        {67, false, "G", 3, 23}, // fret 24 is out of reach
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(m->processMidiEvent(midiMessage(0x90, s.key, 100)), s.passes) << s.key;
        EXPECT_EQ(m->getLayerGroup(), s.group) << s.key;
        EXPECT_EQ(m->getCurrentString(), s.string) << s.key;
        EXPECT_EQ(m->getHandPosition(), s.hand) << s.key;
    }

    // Two strings a fifth apart at hand 12: key 57 is fret 17 or 7, a tie that goes to string 0.
    MidiStringArticulation* two = player(R"({"notes": [40, 50], "articulation": ["low", "high"]})");
    EXPECT_TRUE(two->processMidiEvent(midiMessage(0x90, 52, 100)));
    EXPECT_EQ(two->getHandPosition(), 12);
    EXPECT_TRUE(two->processMidiEvent(midiMessage(0x90, 57, 100)));
    EXPECT_EQ(two->getCurrentString(), 0);
    EXPECT_EQ(two->getLayerGroup(), "low");

    // No strings: every note-on is dropped; other messages pass.
    MidiStringArticulation* none = player(R"({"notes": []})");
    EXPECT_FALSE(none->processMidiEvent(midiMessage(0x90, 40, 100)));
    EXPECT_TRUE(none->processMidiEvent(midiMessage(0x80, 40, 0)));
    // A string without a name passes its notes and keeps the group.
    MidiStringArticulation* unnamed = player(R"({"notes": [28, 33], "articulation": ["E"]})");
    EXPECT_TRUE(unnamed->processMidiEvent(midiMessage(0x90, 33, 100)));
    EXPECT_TRUE(unnamed->processMidiEvent(midiMessage(0x90, 45, 100)));
    EXPECT_EQ(unnamed->getCurrentString(), 1);
    EXPECT_EQ(unnamed->getLayerGroup(), "E");
}

TEST_F(StringArticulationTest, IdleTimeForgetsTheHandButKeepsTheGroup)
{
    MidiStringArticulation* m = player(R"({"resetMs": 1})"); // 44100 frames without a host
    EXPECT_EQ(m->idleThreshold(), 44100);
    m->processMidiEvent(midiMessage(0x90, 66, 100)); // hand at 23 on "G"
    render(m, 40000);
    m->processMidiEvent(midiMessage(0x90, 66, 0));   // velocity 0 and note-off do not restart the count
    m->processMidiEvent(midiMessage(0x80, 66, 64));
    render(m, 4000);
    EXPECT_EQ(m->getHandPosition(), 23);
    render(m, 200);
    EXPECT_EQ(m->getHandPosition(), -1);
    EXPECT_EQ(m->getLayerGroup(), "G");
    m->processMidiEvent(midiMessage(0x90, 45, 100)); // from fret 12 again: "A"
    EXPECT_EQ(m->getLayerGroup(), "A");

    MidiStringArticulation* zero = player(R"({"resetMs": 0})");
    zero->processMidiEvent(midiMessage(0x90, 66, 100));
    render(zero, 1);
    EXPECT_EQ(zero->getHandPosition(), -1) << "resetMs 0 resets every block";

    // 50,000 × 44,100 overflows 32 bits: computed in 64, the hand is kept.
    MidiStringArticulation* large = player(R"({"resetMs": 50000})");
    EXPECT_EQ(large->idleThreshold(), 2205000000LL);
    large->processMidiEvent(midiMessage(0x90, 66, 100));
    render(large, 512);
    EXPECT_EQ(large->getHandPosition(), 23);

    // A stored value past 32 bits counts as the 32-bit one getResetMs answers (2^61 + 750 as
    // 750), never as a product past 64 bits.
    MidiStringArticulation* huge = player(R"({"resetMs": 2305843009213694702})");
    EXPECT_EQ(huge->getResetMs(), 750);
    EXPECT_EQ(huge->idleThreshold(), 750LL * 44100);
}

TEST_F(StringArticulationTest, SettingsRoundTripAndWrongKindsReadAsDefaults)
{
    MidiStringArticulation* m = player(R"({"notes": [40, 45], "articulation": ["x", "y"], "resetMs": 20})");
    picojson::object saved = savedSettings(m);
    EXPECT_EQ(picojson::value(saved).serialize(), R"({"articulation":["x","y"],"notes":[40,45],"resetMs":20})");
    m->getSettings()->setState(parse(R"({"notes": [40, "45"], "articulation": "E", "resetMs": "1"})"));
    EXPECT_EQ(picojson::value(savedSettings(m)).serialize(),
              R"({"articulation":["E","A","D","G"],"notes":[28,33,38,43],"resetMs":750})");
    EXPECT_EQ(m->getResetMs(), 750);
}

// The note stream split between two layers: the articulation player publishes the group, each
// layer's group filter passes only its own string's notes.
TEST_F(StringArticulationTest, GroupFiltersSplitTheStreamByString)
{
    MidiStringArticulation* source = player();
    auto* low = make<Znt::MidiLayerGroupFilter>("lowFilter");
    auto* high = make<Znt::MidiLayerGroupFilter>("highFilter");
    low->setLayerGroupSource(source->getUid());
    low->setFilterValue("E");
    high->setLayerGroupSource(source->getUid());
    high->setFilterValue("A");
    low->syncParameterCache(true);
    high->syncParameterCache(true);
    struct Note
    {
        int key;
        bool low, high;
    } notes[] = {{40, true, false}, {45, false, true}, {43, false, true}, {27, false, false}};
    AllocationCounter counter;
    for (const Note& n : notes)
    {
        const VstMidiEvent on = midiMessage(0x90, n.key, 100);
        const bool passed = source->processMidiEvent(on);
        EXPECT_EQ(passed && low->processMidiEvent(on), n.low) << n.key;
        EXPECT_EQ(passed && high->processMidiEvent(on), n.high) << n.key;
    }
    EXPECT_EQ(counter.count(), 0u) << "choosing and filtering allocate nothing";
}
} // namespace
