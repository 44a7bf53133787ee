#pragma once

#include "kernel/LocalEvents.h"
#include "ui/toolkit/MidiKeyboard.h"

namespace Znt
{
/** The toolkit keyboard of skin class *C whose played notes go to the engine's hub as editor
    MIDI (note-on; velocity 0 is the note-off) on the plug-in's channel, to the instrument and
    the host. Without a hub the keys still move and nothing is sent. */
template <const char* const* C>
class MidiKeyboard : public Tolvane::MidiKeyboard<C>
{
public:
    /** Fires the hub's sendNoteOn with (note, velocity, 255 = the plug-in's channel, to host).
        Notes outside 0..127 are never sent. */
    virtual void sendNote(std::int32_t note, std::int32_t velocity)
    {
        if (hub == nullptr || note < 0 || note > 127)
            return;
        hub->sendNoteOn.fire(static_cast<unsigned char>(note), static_cast<unsigned char>(std::clamp(velocity, 0, 127)),
                             255, true);
    }
    void playNote(std::int32_t note, std::int32_t velocity) override { sendNote(note, velocity); }

    void setEventsHub(Tolvane::LocalEvents* events) noexcept { hub = events; }
    [[nodiscard]] Tolvane::LocalEvents* getEventsHub() const noexcept { return hub; }

protected:
    Tolvane::LocalEvents* hub = nullptr;
};
} // namespace Znt
