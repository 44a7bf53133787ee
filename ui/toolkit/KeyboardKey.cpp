#include "ui/toolkit/KeyboardKey.h"

#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/MidiKeyboardBase.h"
#include "ui/toolkit/SkinRecord.h"

namespace Tolvane
{
KeyboardKey::KeyboardKey(MidiKeyboardBase& kb, const std::string& className, std::int32_t note)
    : AbstractVectorBox(GuiProperties::templatedRect(className), &kb, note), Named(className), keyboard(kb)
{
    hoverEnabled = GuiProperties::templatedBool(className, "hasHover", false);
}

const AbstractVectorBox::IProperties* KeyboardKey::getProperties(SkinVariant::Variant variant) const
{
    return NamedSkinRecord<IProperties>::get(*this, variant, "key");
}

SkinVariant::Variant KeyboardKey::getVariantName() const
{
    if (getValue() == 1.f)
        return &VARIANT_SELECTED;
    return hovered ? &VARIANT_HOVER : &VARIANT_NONE;
}

Vgui::CMouseEventResult KeyboardKey::onMouseDown(Vgui::CPoint&, const Vgui::CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return Vgui::kMouseEventNotHandled;
    setValue(1.f);
    keyboard.playNote(getTag(), 100);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult KeyboardKey::onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (getValue() != 0.f)
    {
        setValue(0.f);
        keyboard.playNote(getTag(), 0);
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult KeyboardKey::onMouseMoved(Vgui::CPoint&, const Vgui::CButtonState&)
{
    return Vgui::kMouseEventHandled;
}

void readKeyboardSettings(const std::string& cls, std::int32_t& first, std::int32_t& count, std::int32_t& offset, std::int32_t& spacing)
{
    first = GuiProperties::templatedInt(cls, "firstNote", 21);
    count = GuiProperties::templatedInt(cls, "numKeys", 88);
    offset = GuiProperties::templatedInt(cls, "blackKeysOffset", 0);
    spacing = GuiProperties::templatedInt(cls, "whiteKeysSpacing", 0);
}
} // namespace Tolvane
