#pragma once

// A MidiProcessorHandler that records what an arpeggiator or sequencer sends, with the frame
// offsets inside each block and the block they fell in.

#include "dsp/synths/midi/MidiProcessorHandler.h"

#include <cstdint>
#include <vector>

namespace J5Test
{
struct RecordedNote
{
    bool on = false;
    std::int32_t note = 0;
    std::int32_t velocity = 0;
    std::int32_t frame = 0;    ///< offset in its block
    std::int64_t absolute = 0; ///< block start + frame
};

class RecordingMidiHandler final : public Olvex::J5M::Midi::MidiProcessorHandler
{
public:
    RecordingMidiHandler() { events.reserve(4096); }

    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frame) noexcept override
    {
        if (events.size() < events.capacity())
            events.push_back({true, note, velocity, frame, blockStart + frame});
    }
    void noteOff(std::int32_t note, std::int32_t frame) noexcept override
    {
        if (events.size() < events.capacity())
            events.push_back({false, note, 0, frame, blockStart + frame});
    }
    [[nodiscard]] const Olvex::J5M::J5StreamCopy* streamInfo() const noexcept override { return withInfo ? &info : nullptr; }

    /** Frames before the block now running (the caller advances it). */
    std::int64_t blockStart = 0;
    bool withInfo = true;
    Olvex::J5M::J5StreamCopy info;
    std::vector<RecordedNote> events;

    [[nodiscard]] std::vector<std::int64_t> times(bool on) const
    {
        std::vector<std::int64_t> t;
        for (const auto& e : events)
            if (e.on == on)
                t.push_back(e.absolute);
        return t;
    }
    [[nodiscard]] std::vector<int> notesOn() const
    {
        std::vector<int> n;
        for (const auto& e : events)
            if (e.on)
                n.push_back(e.note);
        return n;
    }
};
} // namespace J5Test
