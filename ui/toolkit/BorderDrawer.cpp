#include "ui/toolkit/BorderDrawer.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
int IBorderDrawer::parseBorderSides(const std::string& text)
{
    if (text.empty())
        return kAllSides;
    int sides = 0;
    for (char c : text)
    {
        switch (c)
        {
        case 't': sides |= kTop; break;
        case 'r': sides |= kRight; break;
        case 'b': sides |= kBottom; break;
        case 'l': sides |= kLeft; break;
        default: break;
        }
    }
    return sides;
}

void IBorderDrawer::BorderValues::read(const std::string& cls, const char* const* variant)
{
    colour = GuiProperties::templatedColor(cls, GuiProperties::variantKey("borderColor", variant), Vgui::kTransparentCColor);
    width = GuiProperties::templatedInt(cls, GuiProperties::variantKey("border", variant), 0);
    sides = parseBorderSides(GuiProperties::templatedString(cls, GuiProperties::variantKey("borderMask", variant), ""));
}

void IBorderDrawer::drawBorder(Vgui::CDrawContext* context, const Vgui::CRect& rect) const
{
    if (!isBorderVisible())
        return;
    const BorderValues* p = getBorderProperties();
    if (p == nullptr || p->width == 0)
        return;
    context->setFrameColor(p->colour);
    context->setLineWidth(1);
    context->setDrawMode(Vgui::kAliasing);
    if (p->sides == kAllSides)
    {
        // A border wider than half the rectangle fills it: a skin's huge width draws no more.
        const double half = std::ceil(std::min(rect.getWidth(), rect.getHeight()) / 2.0);
        const auto rings = static_cast<std::int32_t>(std::clamp(static_cast<double>(p->width), 0.0, std::max(half, 1.0)));
        Vgui::CRect r = rect;
        for (std::int32_t i = 0; i < rings; ++i)
        {
            context->drawRect(r, Vgui::kDrawStroked);
            r.inset(1, 1);
        }
        return;
    }
    if (p->sides & kLeft)
        context->drawLine(rect.getTopLeft(), rect.getBottomLeft());
    if (p->sides & kTop)
        context->drawLine(rect.getTopLeft(), rect.getTopRight());
    if (p->sides & kRight)
        context->drawLine(rect.getTopRight(), rect.getBottomRight());
    if (p->sides & kBottom)
        context->drawLine(rect.getBottomLeft(), rect.getBottomRight());
}
} // namespace Tolvane
