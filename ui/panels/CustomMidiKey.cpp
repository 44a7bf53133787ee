#include "ui/panels/CustomMidiKey.h"

namespace Znt
{
CustomMidiKey::CustomMidiKey(const std::string& className, std::int32_t note, Tolvane::CustomPluginUI* owner)
    : GenericCustomButton(2)
{
    init(picojson::value(picojson::object{}), {}, className, owner);
    // A key's tag is its note, never a parameter: the key is bound to none and reports to
    // the keyboard, not to the panel.
    setTag(note);
    parameterTag = -1;
    setListener(nullptr);
}

Vgui::CMouseEventResult CustomMidiKey::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    (void)CustomPanelItem::onMouseDown(where, buttons);
    shift = (buttons.getModifierState() & Vgui::kShift) != 0;
    return Key::onMouseDown(where, buttons);
}

void CustomMidiKey::setButtonState(std::int32_t state)
{
    if (state == 0 && shift && getRadioGroup().empty())
    {
        callHandler("whenUnset");
        callHandler("whenChanged");
        return;
    }
    GenericCustomButton::setButtonState(state);
}
} // namespace Znt
