#pragma once

#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/Panels.h"

namespace Tolvane
{
/** A panel of skin class *C: rectangle from "position" and "size", then the look, read afresh
    for every panel: "backgroundBitmap" (none), "backgroundColor" and "borderColor" (opaque
    magenta, so an incomplete skin shows at once), "radius" and "borderWidth" (0). */
template <const char* const* C>
class Panel : public AbstractPanel, public NamedObject<C>
{
public:
    Panel() : AbstractPanel(GuiProperties::templatedRect(*C))
    {
        setBackground(GuiProperties::templatedBitmap(*C, "backgroundBitmap", nullptr));
        setBackgroundColor(GuiProperties::templatedColor(*C, "backgroundColor", Vgui::kMagentaCColor));
        setBorderColor(GuiProperties::templatedColor(*C, "borderColor", Vgui::kMagentaCColor));
        setRadius(GuiProperties::templatedInt(*C, "radius", 0));
        setBorderWidth(GuiProperties::templatedInt(*C, "borderWidth", 0));
    }

    /** Whether the panel drops its own reference when taken off its parent. */
    [[nodiscard]] virtual bool releaseWhenRemoved() const { return false; }

    bool removed(Vgui::CView* parent) override
    {
        const bool result = AbstractPanel::removed(parent);
        // Only once: a panel shown again and removed again has no reference of its own left.
        if (releaseWhenRemoved() && std::exchange(ownReference, false))
            forget();
        return result;
    }

private:
    bool ownReference = true;
};
} // namespace Tolvane
