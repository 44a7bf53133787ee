#pragma once

#include "ui/panels/CustomPanelItem.h"
#include "ui/toolkit/KeyboardKey.h"

namespace Znt
{
/** A drawn key of a "Keyboard" item: the keyboard's fallback when the key's skin class names
    no loadable "backgroundBitmap" (CustomMidiKey is the bitmap form). A panel item of its own
    (skin class: the keyboard's class followed by ".whiteKey" or ".blackKey"; tag: its note),
    sized by the class's rectangle ("position", "size") and drawn as a vector box in its
    "default" look, "selected" while down, "hover" when the class has "hasHover".
    A press plays the note and calls "whenSet" then "whenChanged"; the release stops it and
    calls "whenUnset" then "whenChanged". A press with Shift latches the key: its release
    leaves it down and the note sounding (the handlers still run) until the next plain press
    and release. Main thread only. */
class CustomDrawnMidiKey : public Tolvane::CustomPanelItemControl<Tolvane::KeyboardKey>
{
public:
    using Named::getClassName;
    using Tolvane::CustomPanelItem::getView;

    /** Made by the keyboard and initialised at once with the keyboard's owner. */
    CustomDrawnMidiKey(Tolvane::MidiKeyboardBase& keyboard, const std::string& className, std::int32_t note,
                       Tolvane::CustomPluginUI* owner);

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

    [[nodiscard]] bool isLatched() const noexcept { return shift; }

private:
    bool shift = false; // Shift was held at the last press
};
} // namespace Znt
