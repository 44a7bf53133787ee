#include "engine/modulators/MidiLayerGroupFilter.h"
#include "engine/modulators/MidiStringArticulation.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/BoundedWait.h"

#include <atomic>
#include <thread>

namespace
{
using namespace V3Test;
using Znt::MidiLayerGroupFilter;
using Znt::MidiStringArticulation;

// The audio thread runs note-ons through the articulation player and a group filter while the
// main thread reloads the player's strings and re-targets, re-resolves and clears the filter's
// source. Every snapshot is replaced whole: the audio thread sees one string set or the other
// and a source or none, and every note gets an answer.
TEST_F(ValueModulatorsFixture, PlayersAnswerEveryNoteWhileTheMainThreadReconfiguresThem)
{
    auto* source = make<MidiStringArticulation>("source");
    auto* filter = make<MidiLayerGroupFilter>("filter");
    filter->setLayerGroupSource("source");
    filter->setFilterValue("E");
    filter->syncParameterCache(true);
    const picojson::value twoStrings = parse(R"({"notes": [40, 45], "articulation": ["E", "A"]})");
    const picojson::value fourStrings = parse(R"({"notes": [28, 33, 38, 43, 48, 53], "articulation": ["E", "A", "D", "G", "B", "e"]})");

    std::atomic<bool> stop{false};
    std::atomic<long> notes{0};
    std::atomic<long> unreachable{0};
    std::thread audio([&] {
        int key = 40;
        while (!stop.load())
        {
            const VstMidiEvent on = midiMessage(0x90, key, 100);
            if (!source->processMidiEvent(on))
                unreachable.fetch_add(1);
            (void)filter->processMidiEvent(on);
            key = key >= 60 ? 40 : key + 1;
            notes.fetch_add(1);
        }
    });
    for (int i = 0; i < 500; ++i)
    {
        source->getSettings()->setState(i % 2 == 0 ? twoStrings : fourStrings);
        filter->setFilterValue(i % 3 == 0 ? "A" : "E");
        if (i % 5 == 0)
            filter->setLayerGroupSource("source");
        filter->syncParameterCache(true);
    }
    EXPECT_TRUE(waitUntil([&] { return notes.load() > 2000; })) << "the audio thread ran 2000 notes";
    stop = true;
    audio.join();
    // Every key 40..60 lies within frets 0..23 of some string of either set: none may be dropped.
    EXPECT_EQ(unreachable.load(), 0);
    EXPECT_TRUE(filter->isResolved());
}
} // namespace
