#pragma once

#include "ui/panels/CustomButton.h"
#include "ui/toolkit/MidiKeyboardBase.h"

namespace Tolvane
{
/** One key of an on-screen keyboard drawn from a filmstrip of skin class *C: frame 0 up,
    frame 1 down. Its tag is its MIDI note. The left button alone (modifiers do not matter)
    presses it; the release lets it go wherever the pointer is. A state change shows its frame
    and plays the note on the nearest keyboard among its parents (velocity 100, 0 to stop);
    items that change the state differently (radio groups, latching) override setButtonState.
    Edits are not gestures: a key's tag is a note, not a parameter. */
template <const char* const* C>
class MidiKey : public PanelBitmapKickButton<C>
{
public:
    using PanelBitmapKickButton<C>::PanelBitmapKickButton;

    /** Handled while the left button is held (the key takes the glide), else not handled. */
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        return buttons.isLeftButton() ? Vgui::kMouseEventHandled : Vgui::kMouseEventNotHandled;
    }
    void beginEdit() override {}
    void endEdit() override {}

    void setButtonState(std::int32_t state) override
    {
        this->setFrame(state);
        playOnKeyboard(state);
    }

    /** The note on (state other than 0, velocity 100) or off (velocity 0) on the nearest
        MidiKeyboardBase among the parents; nothing outside a keyboard. */
    void playOnKeyboard(std::int32_t state)
    {
        for (Vgui::CView* v = this->getParentView(); v != nullptr; v = v->getParentView())
            if (auto* keyboard = dynamic_cast<MidiKeyboardBase*>(v))
            {
                keyboard->playNote(this->getTag(), state != 0 ? 100 : 0);
                return;
            }
    }
};
} // namespace Tolvane
