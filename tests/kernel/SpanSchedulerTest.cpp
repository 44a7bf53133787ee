// The one scheduler of host blocks: where spans end, what each says of the next tick, and where
// the ticks fall against the events of the same frame, across host blocks of any size.
#include "kernel/SpanScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Named: the folder's tests build in unity files, where anonymous namespaces merge.
namespace spanscheduler
{
/** A host block's MIDI notes (frame, key) as VST 2 events. */
class Notes : public Tolvane::IMidiEventsSource
{
public:
    explicit Notes(std::vector<std::pair<int, int>> notes)
    {
        for (const auto& [frame, key] : notes)
        {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = frame;
            e.midiData[0] = static_cast<char>(0x90);
            e.midiData[1] = static_cast<char>(key);
            e.midiData[2] = 100;
            events.push_back(e);
        }
    }
    void rewind() noexcept override { position = 0; }
    VstEvent* next() noexcept override { return position < events.size() ? reinterpret_cast<VstEvent*>(&events[position++]) : nullptr; }
    [[nodiscard]] std::int64_t getNumEvents() const noexcept override { return static_cast<std::int64_t>(events.size()); }

private:
    std::vector<VstMidiEvent> events;
    std::size_t position = 0;
};

/** Writes what the scheduler hands it: "on60", "r<start>+<count>/<framesToTick>", "t". A key of
    restartKey restarts the count where it arrives. */
struct Recorder
{
    Tolvane::SpanScheduler* scheduler = nullptr;
    int restartKey = -1;
    std::vector<std::string> log;
    void midi(const std::uint8_t* bytes) noexcept
    {
        log.push_back("on" + std::to_string(bytes[1]));
        if (bytes[1] == restartKey)
            scheduler->restart();
    }
    void render(const Tolvane::Span& s)
    {
        log.push_back("r" + std::to_string(s.start) + "+" + std::to_string(s.count) + "/" + std::to_string(s.framesToTick));
        EXPECT_LE(s.count, s.framesToTick == 0 ? s.count : s.framesToTick) << "a span crosses a tick";
    }
    void tick() noexcept { log.push_back("t"); }
};

using Log = std::vector<std::string>;

struct Case
{
    const char* what;
    int blockFrames;
    bool tickFirst;
    int restartKey;
    std::vector<std::pair<int, std::vector<std::pair<int, int>>>> blocks; ///< host block length, its notes
    Log expected;
};
} // namespace spanscheduler
} // namespace

TEST(SpanScheduler, CutsBlocksAtEventsAndTicks)
{
    using namespace spanscheduler;
    const Case cases[] = {
        {"ticks counted across host blocks; each span knows its tick",
         32, false, -1, {{40, {}}, {40, {}}},
         {"r0+32/32", "t", "r32+8/32", "r0+24/24", "t", "r24+16/32"}},
        {"the tick that ends a control block comes before the events of the frame after it",
         16, false, -1, {{32, {{16, 60}}}},
         {"r0+16/16", "t", "on60", "r16+16/16", "t"}},
        {"a tick due first runs before the first frame's events",
         16, true, -1, {{8, {{0, 61}}}},
         {"t", "on61", "r0+8/16"}},
        {"an event restarts the count where it arrives",
         16, false, 62, {{24, {{4, 62}}}},
         {"r0+4/16", "on62", "r4+16/16", "t", "r20+4/16"}},
        {"stopped: a span per event, no tick, nothing counted",
         0, false, -1, {{20, {{5, 60}, {5, 61}, {30, 62}}}},
         {"r0+5/0", "on60", "on61", "r5+15/0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tolvane::SpanScheduler scheduler;
        scheduler.start(c.blockFrames, c.tickFirst);
        Recorder recorder;
        recorder.scheduler = &scheduler;
        recorder.restartKey = c.restartKey;
        for (const auto& [frames, notes] : c.blocks)
        {
            Notes events(notes);
            scheduler.run(&events, frames, recorder);
        }
        EXPECT_EQ(recorder.log, c.expected);
    }
}
