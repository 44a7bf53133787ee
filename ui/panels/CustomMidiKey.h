#pragma once

#include "ui/panels/CustomButton.h"
#include "ui/panels/MidiKey.h"

namespace Znt
{
/** A key of a "Keyboard" item drawn from bitmaps: a script button over a two-state key
    (GenericCustomButton over MidiKey), a panel item of its own whose tag is its note.

    Skin, under the keyboard's class followed by ".whiteKey" or ".blackKey" (with that class's
    "template" fall-back):
    - "backgroundBitmap": a vertical filmstrip, frame 0 up and frame 1 down; the key is as
      wide as the bitmap and its height divided by "numFrames" (default 2) tall. Other
      variants read "backgroundBitmap." + variant with no fall-back to the plain key, so a key
      with "hasHover" (default true) shows the "backgroundBitmap.hover" strip under the mouse:
      give one, or set "hasHover" to false.
    - "position" (default (0, 0)): where the key starts; the keyboard's layout then moves it.
    - "mouseableAreaInset" (point, default (0, 0)): the clickable area is the key shrunk by it
      on every side once attached.
    - "radioGroup", "radioDepth", "radioIndex", "radioSize": as for script buttons; a key in a
      group stays down until another key of the group is pressed, and only its press sounds.

    Playing: the left button alone presses (note-on, velocity 100, "whenSet", "whenChanged");
    the release lets go (note-off, "whenUnset", "whenChanged"). A press with Shift latches the
    key: its release keeps it down and the note sounding (the handlers still run) until the
    next plain press and release. Notes go to the nearest keyboard among the key's parents.
    Main thread only. */
class CustomMidiKey : public Tolvane::GenericCustomButton<Tolvane::MidiKey<&Tolvane::CustomClassName>>
{
public:
    using Key = Tolvane::MidiKey<&Tolvane::CustomClassName>;

    /** Made by the keyboard for note and initialised at once under className with owner (the
        keyboard's panel); the keyboard becomes its listener when it lays the keys out. */
    CustomMidiKey(const std::string& className, std::int32_t note, Tolvane::CustomPluginUI* owner);

    /** The click handlers, then the Shift latch is recorded, then the key's press. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** A latched key ignores its release (handlers aside); see the class comment. */
    void setButtonState(std::int32_t state) override;

    [[nodiscard]] bool isLatched() const noexcept { return shift; }

protected:
    /** The press's note-on or the release's note-off, on the nearest keyboard. */
    void stateShown(std::int32_t state) override { playOnKeyboard(state); }

private:
    bool shift = false; // Shift was held at the last press
};
} // namespace Znt
