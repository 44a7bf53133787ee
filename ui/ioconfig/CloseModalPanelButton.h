#pragma once

#include "platform/gui/CFrame.h"
#include "ui/ioconfig/BitmapKickButton.h"

namespace Tolvane
{
/** A kick button whose release takes the top modal view off its frame. */
template <const char* const* C>
class CloseModalPanelButton : public BitmapKickButton<C>
{
public:
    using BitmapKickButton<C>::BitmapKickButton;

    /** The release removes the panel that holds this button: a reference keeps the button alive
        until its own handling has returned. */
    Vgui::CMouseEventResult onMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        this->remember();
        const auto result = BitmapKickButton<C>::onMouseUp(where, buttons);
        this->forget();
        return result;
    }

    void setPressed(bool pressed) override
    {
        BitmapKickButton<C>::setPressed(pressed);
        if (pressed)
            return;
        if (Vgui::CFrame* frame = this->Vgui::CView::getFrame())
            frame->setModalView(nullptr);
    }
};
} // namespace Tolvane
