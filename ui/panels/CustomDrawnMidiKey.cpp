#include "ui/panels/CustomDrawnMidiKey.h"

namespace Znt
{
CustomDrawnMidiKey::CustomDrawnMidiKey(Tolvane::MidiKeyboardBase& keyboard, const std::string& className, std::int32_t note,
                                       Tolvane::CustomPluginUI* owner)
    : CustomPanelItemControl(keyboard, className, note)
{
    CustomPanelItem::init(picojson::value(picojson::object{}), {}, className, owner);
    // The panel's tag binding set none; a key's tag is its note.
    setTag(note);
    parameterTag = -1;
}

Vgui::CMouseEventResult CustomDrawnMidiKey::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    CustomPanelItem::onMouseDown(where, buttons);
    shift = (buttons.getModifierState() & Vgui::kShift) != 0;
    const Vgui::CMouseEventResult result = KeyboardKey::onMouseDown(where, buttons);
    if (result == Vgui::kMouseEventHandled && getValue() == 1.f)
    {
        callHandler("whenSet");
        callHandler("whenChanged");
    }
    return result;
}

Vgui::CMouseEventResult CustomDrawnMidiKey::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    CustomPanelItem::onMouseMoved(where, buttons);
    return buttons.isLeftButton() ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
}

Vgui::CMouseEventResult CustomDrawnMidiKey::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    CustomPanelItem::onMouseUp(where, buttons);
    const bool wasDown = getValue() != 0.f;
    // Latched: the key stays down and its note keeps sounding; the handlers still hear the release.
    const Vgui::CMouseEventResult result = shift ? Vgui::kMouseEventHandled : KeyboardKey::onMouseUp(where, buttons);
    if (wasDown)
    {
        callHandler("whenUnset");
        callHandler("whenChanged");
    }
    return result;
}
} // namespace Znt
