#include "ui/toolkit/ScrollbarDrawer.h"

#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
void ScrollbarDrawer::loadProperties(const std::string& className)
{
    auto* s = GuiProperties::instance();
    roundStyle = s->getBool(className, "scrollbarRoundStyle", s->getBool("scrollbarRoundStyle", false));
    backgroundColor = s->getColor(className, "scrollbarBackgroundColor",
                                  s->getColor("scrollbarBackgroundColor", Vgui::kTransparentCColor));
    frameColor = s->getColor(className, "scrollbarFrameColor", s->getColor("scrollbarFrameColor", Vgui::kTransparentCColor));
    scrollerColor = s->getColor(className, "scrollerColor", s->getColor("scrollerColor", Vgui::kTransparentCColor));
    scrollerExtraWidth = s->getInt(className, "scrollerExtraWidth", s->getInt("scrollerExtraWidth", 0));
    scrollerFrameColor = s->getColor(className, "scrollerFrameColor", s->getColor("scrollerFrameColor", Vgui::kTransparentCColor));
}

Vgui::CCoord ScrollbarDrawer::getScrollerWidth(const Vgui::CRect& rect, Vgui::Direction direction) const
{
    const Vgui::CCoord w = rect.getWidth();
    return roundStyle && direction == Vgui::Direction::kHorizontal ? std::max(w, 2 * rect.getHeight()) : w;
}

Vgui::CCoord ScrollbarDrawer::getScrollerHeight(const Vgui::CRect& rect, Vgui::Direction direction) const
{
    const Vgui::CCoord h = rect.getHeight();
    return roundStyle && direction == Vgui::Direction::kVertical ? std::max(h, 2 * rect.getWidth()) : h;
}

void ScrollbarDrawer::drawScrollbarBackground(Vgui::CDrawContext* context, const Vgui::CRect& rect, Vgui::Direction,
                                              Vgui::CScrollbar*)
{
    if (getBackgroundColor() == Vgui::kTransparentCColor && getFrameColor() == Vgui::kTransparentCColor)
        return;
    context->setDrawMode(Vgui::kAliasing);
    context->setLineWidth(1);
    context->setFillColor(getBackgroundColor());
    context->setFrameColor(getFrameColor());
    context->setLineStyle(Vgui::CLineStyle::kSolid);
    context->drawRect(rect, Vgui::kDrawFilledAndStroked);
}

void ScrollbarDrawer::drawScrollbarScroller(Vgui::CDrawContext* context, const Vgui::CRect& rect, Vgui::Direction direction,
                                            Vgui::CScrollbar*)
{
    if (getScrollerColor() == Vgui::kTransparentCColor && getScrollerFrameColor() == Vgui::kTransparentCColor)
        return;
    const Vgui::CCoord w = getScrollerWidth(rect, direction);
    const Vgui::CCoord h = getScrollerHeight(rect, direction);
    const Vgui::CCoord radius = std::min(w, h) / 2;
    context->setDrawMode(Vgui::kAntiAliasing);
    context->setLineWidth(1);
    context->setFillColor(getScrollerColor());
    context->setFrameColor(getScrollerFrameColor());

    Vgui::CRect r(rect.getTopLeft(), Vgui::CPoint(w, h));
    if (direction == Vgui::Direction::kVertical)
    {
        r.left -= scrollerExtraWidth;
        r.right += scrollerExtraWidth;
    }
    else
    {
        r.top -= scrollerExtraWidth;
        r.bottom += scrollerExtraWidth;
    }
    r = {std::floor(r.left + 0.5), std::floor(r.top + 0.5), std::floor(r.right + 0.5), std::floor(r.bottom + 0.5)};

    if (roundStyle && radius != 0)
    {
        Vgui::CGraphicsPath* path = context->createGraphicsPath();
        if (path == nullptr)
            return;
        path->addRoundRect(r, radius);
        if (getScrollerColor() != Vgui::kTransparentCColor)
            context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kFilled);
        if (getScrollerFrameColor() != Vgui::kTransparentCColor)
            context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kStroked);
        path->forget();
        return;
    }
    context->drawRect(r, Vgui::kDrawFilledAndStroked);
}
} // namespace Tolvane
