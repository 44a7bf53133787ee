#pragma once

#include "kernel/LocalEvents.h"
#include "ui/toolkit/MidiKeyboard.h"

#include <bitset>

namespace Znt
{
/** The toolkit keyboard of skin class *C whose played notes go to the engine's hub as editor
    MIDI (note-on; velocity 0 is the note-off) on the plug-in's channel, to the instrument and
    the host. Without a hub the keys still move and nothing is sent. A keyboard taken off the
    screen (its editor closing) hears no more releases: the notes its keys still sound end then,
    but those a key holds on purpose (holdsNote: a latch) sound on. */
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
        sounding.set(static_cast<std::size_t>(note), velocity > 0);
    }
    void playNote(std::int32_t note, std::int32_t velocity) override { sendNote(note, velocity); }

    /** Whether the key of a sounding note holds it down on purpose, so that it outlives the
        keyboard's time on screen. */
    [[nodiscard]] virtual bool holdsNote(std::int32_t note) const
    {
        (void)note;
        return false;
    }

    bool removed(Vgui::CView* parent) override
    {
        // The release of a key held while the editor closes never comes: end its note now.
        for (std::int32_t note = 0; note < 128; ++note)
            if (sounding.test(static_cast<std::size_t>(note)) && !holdsNote(note))
            {
                sendNote(note, 0);
                this->setKeyPressed(note, false);
            }
        return Tolvane::MidiKeyboard<C>::removed(parent);
    }

    void setEventsHub(Tolvane::LocalEvents* events) noexcept { hub = events; }
    [[nodiscard]] Tolvane::LocalEvents* getEventsHub() const noexcept { return hub; }

protected:
    Tolvane::LocalEvents* hub = nullptr;

private:
    std::bitset<128> sounding; // the notes this keyboard started and has not ended
};
} // namespace Znt
