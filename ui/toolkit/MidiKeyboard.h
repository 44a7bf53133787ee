#pragma once

#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/KeyboardKey.h"
#include "ui/toolkit/MidiKeyboardBase.h"
#include "ui/toolkit/NamedObject.h"

namespace Tolvane
{
/** The keyboard of skin class *C: "firstNote" (21), "numKeys" (88), "blackKeysOffset" (0) and
    "whiteKeysSpacing" (0), on the class's rectangle. Its keys are KeyboardKeys of the classes
    *C + ".whiteKey" and *C + ".blackKey"; subclasses may make their own. */
template <const char* const* C>
class MidiKeyboard : public NamedObject<C>, public MidiKeyboardBase
{
public:
    MidiKeyboard() : MidiKeyboardBase(0, 0)
    {
        readKeyboardSettings(*C, firstKey, keyCount, blackKeysOffset, whiteKeysSpacing);
        // The count comes from the skin: at most the 128 MIDI notes, none when negative.
        keyCount = std::clamp(keyCount, 0, maxKeys);
        const Vgui::CRect r = GuiProperties::templatedRect(*C);
        size = r;
        setMouseableArea(r);
    }
    Vgui::CControl* createWhiteKey(std::int32_t note) override { return new KeyboardKey(*this, std::string(*C) + ".whiteKey", note); }
    Vgui::CControl* createBlackKey(std::int32_t note) override { return new KeyboardKey(*this, std::string(*C) + ".blackKey", note); }
};
} // namespace Tolvane
