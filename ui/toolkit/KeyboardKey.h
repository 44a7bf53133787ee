#pragma once

#include "ui/toolkit/AbstractVectorBox.h"
#include "ui/toolkit/Named.h"

namespace Tolvane
{
class MidiKeyboardBase;

/** One key of a keyboard: a vector box of a skin class named at run time (the keyboard's class
    followed by ".whiteKey" or ".blackKey"), sized by that class's rectangle, in its "default"
    look when released and its "selected" look when pressed (value 1). Its tag is its note;
    pressing and releasing it play the note on the keyboard. */
class KeyboardKey : public AbstractVectorBox, public Named
{
public:
    KeyboardKey(MidiKeyboardBase& keyboard, const std::string& className, std::int32_t note);

    const IProperties* getProperties(SkinVariant::Variant variant) const override;
    /** "selected" while pressed, else "hover" or "default". */
    SkinVariant::Variant getVariantName() const override;
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;

private:
    MidiKeyboardBase& keyboard;
};

/** Reads a keyboard's class keys "firstNote" (21), "numKeys" (88), "blackKeysOffset" (0) and
    "whiteKeysSpacing" (0) into first, count, offset and spacing. */
void readKeyboardSettings(const std::string& className, std::int32_t& first, std::int32_t& count, std::int32_t& offset,
                          std::int32_t& spacing);
} // namespace Tolvane
