#pragma once

#include "dsp/synths/voices/J5VeskSynth.h"

namespace Olvex::J5M::Midi
{
/** How an arpeggiator or step sequencer hands notes to its synth. Frame times are offsets in
    the current block. Audio thread only. */
class MidiProcessorHandler
{
public:
    /** Asks for a voice like an incoming note start (nothing when refused) and queues the note. */
    virtual void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept = 0;
    /** Queues the note's stop. */
    virtual void noteOff(std::int32_t note, std::int32_t frameTime) noexcept = 0;
    virtual ~MidiProcessorHandler() = default;
    /** The synth's copy of this block's stream information, or null when it has none. */
    [[nodiscard]] virtual const J5StreamCopy* streamInfo() const noexcept = 0;
};
} // namespace Olvex::J5M::Midi
