#include "ui/panels/CustomMidiKey.h"

namespace Znt
{
CustomMidiKey::CustomMidiKey(Tolvane::MidiKeyboardBase& keyboard, const std::string& className, std::int32_t note,
                             Tolvane::CustomPluginUI* owner)
    : CustomPanelItemControl(keyboard, className, note)
{
    CustomPanelItem::init(picojson::value(picojson::object{}), {}, className, owner);
    // The panel's tag binding set none; a key's tag is its note.
    setTag(note);
    parameterTag = -1;
}

Vgui::CMouseEventResult CustomMidiKey::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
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

Vgui::CMouseEventResult CustomMidiKey::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    CustomPanelItem::onMouseMoved(where, buttons);
    return buttons.isLeftButton() ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
}

Vgui::CMouseEventResult CustomMidiKey::onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    CustomPanelItem::onMouseUp(where, buttons);
    if (shift)
        return Vgui::kMouseEventHandled; // latched: stays down, the note keeps sounding
    const bool wasDown = getValue() != 0.f;
    const Vgui::CMouseEventResult result = KeyboardKey::onMouseUp(where, buttons);
    if (wasDown)
    {
        callHandler("whenUnset");
        callHandler("whenChanged");
    }
    return result;
}
} // namespace Znt
