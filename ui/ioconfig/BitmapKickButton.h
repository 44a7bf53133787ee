#pragma once

#include "ui/ioconfig/WidgetWithMenu.h"
#include "ui/toolkit/BitmapBox.h"

namespace Tolvane
{
/** The bitmap button of skin class *C: the bitmap box with its two frames. */
template <const char* const* C>
using BitmapButton = BitmapBox<C>;

/** A button that shows frame 1 while the left button holds it down and frame 0 once released;
    the release counts wherever the pointer is then. */
template <const char* const* C>
class BitmapKickButton : public BitmapButton<C>
{
public:
    using BitmapButton<C>::BitmapButton;

    /** The left button alone (among the five mouse buttons) presses; anything else is not handled. */
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        if ((buttons.getButtonState() & mouseButtonsMask) != Vgui::kLButton)
            return Vgui::kMouseEventNotHandled;
        this->beginEdit();
        setPressed(true);
        this->invalid();
        this->valueChanged();
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        return Vgui::kMouseEventHandled;
    }
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        (void)where;
        (void)buttons;
        setPressed(false);
        this->invalid();
        this->valueChanged();
        if (this->isEditing())
            this->endEdit();
        return Vgui::kMouseEventHandled;
    }

    /** Frame 1 while pressed, frame 0 released. */
    virtual void setPressed(bool pressed) { this->setFrame(pressed ? 1 : 0); }
};
} // namespace Tolvane
