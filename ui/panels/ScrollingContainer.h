#pragma once

#include "platform/gui/CScrollView.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/NamedObject.h"
#include "ui/toolkit/ScrollbarDrawer.h"

namespace Tolvane
{
/** A skinned scroll view of skin class *Name: its rectangle ("position", "size"), scrolled area
    ("workspaceSize"), bar width ("scrollbarWidth", else the class-less key, else 10), bitmap
    ("workspaceBackgroundBitmap"), bar hiding ("autohideScrollbars") and background colour. */
template <const char* const* Name>
class ScrollingContainer : public Vgui::CScrollView, public NamedObject<Name>
{
public:
    ScrollingContainer()
        : Vgui::CScrollView(GuiProperties::templatedRect(*Name), workspace(), style(), barWidth())
    {
        if (CBitmapEx* bitmap = GuiProperties::templatedBitmap(*Name, "workspaceBackgroundBitmap", nullptr))
        {
            setContainerSize(Vgui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight()));
            setBackground(bitmap);
            getContent()->setBackground(bitmap);
        }
        setBackgroundColour(GuiProperties::templatedColor(*Name, "backgroundColor", Vgui::kTransparentCColor));
        drawer.loadProperties(*Name);
        setScrollbarDrawer(&drawer);
    }

    /** Transparent unless the alpha is 255, then the colour. */
    void setBackgroundColour(const Vgui::CColor& colour)
    {
        setTransparency(colour.alpha != 255);
        setBackgroundColor(colour);
    }

    /** Reads the class's bar style, bar width, background colour and bar look again, so that a
        skin merged after construction (a front end's content) takes effect. */
    void applyClassSkin()
    {
        setStyle(style());
        setScrollbarWidth(barWidth());
        setBackgroundColour(GuiProperties::templatedColor(*Name, "backgroundColor", Vgui::kTransparentCColor));
        drawer.loadProperties(*Name);
        setScrollbarDrawer(&drawer);
    }

protected:
    ScrollbarDrawer drawer;

private:
    static Vgui::CRect workspace()
    {
        const Vgui::CPoint s = GuiProperties::templatedPoint(*Name, "workspaceSize", {0, 0});
        return Vgui::CRect(0, 0, s.x, s.y);
    }
    static std::int32_t style()
    {
        std::int32_t s = Vgui::CScrollView::kHorizontalScrollbar | Vgui::CScrollView::kVerticalScrollbar |
                         Vgui::CScrollView::kDontDrawFrame;
        if (GuiProperties::templatedBool(*Name, "autohideScrollbars", false))
            s |= Vgui::CScrollView::kAutoHideScrollbars;
        return s;
    }
    static Vgui::CCoord barWidth()
    {
        const std::int32_t plain = GuiProperties::instance()->getInt("scrollbarWidth", 10);
        return GuiProperties::templatedInt(*Name, "scrollbarWidth", plain);
    }
};
} // namespace Tolvane
