#include "ui/toolkit/OverlayedContainer.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/SkinResources.h"

#include <algorithm>
#include <string>

namespace Tolvane
{
void OverlayedContainer::IProperties::read(const std::string& cls, const char* const* variant)
{
    const auto key = [&](const char* k) { return GuiProperties::variantKey(k, variant); };
    backgroundBitmap = GuiProperties::templatedBitmap(cls, key("backgroundBitmap"), nullptr);
    overlayBitmap = GuiProperties::templatedBitmap(cls, key("overlayBitmap"), nullptr);
    backgroundColor = GuiProperties::templatedColor(cls, key("backgroundColor"), Vgui::kTransparentCColor);
    overlayOverChildren = GuiProperties::templatedBool(cls, key("overlayOverChilds"), true);
    borderOverChildren = GuiProperties::templatedBool(cls, key("borderOverChilds"), false);
    stretchBackground = GuiProperties::templatedBool(cls, key("stretchBackgroundBitmap"), true);
    // A negative count cannot size the polygon: it reads as none.
    const std::int32_t n = std::max<std::int32_t>(0, GuiProperties::templatedInt(cls, key("solidColorPolygon.npoints"), 0));
    polygon.clear();
    polygon.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i)
        polygon.push_back(GuiProperties::templatedPoint(cls, key(("solidColorPolygon.point" + std::to_string(i)).c_str()), {0, 0}));
}

void OverlayedContainer::drawBitmap(Vgui::CDrawContext* context, Vgui::CBitmap* bitmap, float alpha)
{
    if (bitmap == nullptr)
        return;
    const Vgui::CRect dest = isBackgroundStretched() ? Vgui::CRect(0, 0, getWidth(), getHeight())
                                                     : Vgui::CRect(0, 0, bitmap->getWidth(), bitmap->getHeight());
    context->drawBitmap(*bitmap, dest, {}, alpha);
}

void OverlayedContainer::drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect)
{
    (void)rect;
    const Vgui::CColor bg = getBackgroundColor();
    const Vgui::CRect whole(0, 0, getWidth(), getHeight());
    if (!(getTransparency() && bg.alpha == 255))
    {
        const auto* shape = getBackgroundShape();
        if (shape != nullptr && shape->size() >= 2)
        {
            context->setFillColor(bg);
            context->setFrameColor(bg);
            context->setLineWidth(1);
            context->drawPolygon(*shape, Vgui::kDrawFilledAndStroked);
        }
        else
        {
            context->setFillColor(bg);
            context->drawRect(whole, Vgui::kDrawFilled);
            drawBorder(context, whole);
        }
    }
    drawBitmap(context, getBackground(), 1.f);
    if (getOverlayBitmap() != nullptr && !isOverlayOnTop())
        drawBitmap(context, getOverlayBitmap(), 1.f);
}

void OverlayedContainer::drawRect(Vgui::CDrawContext* context, const Vgui::CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
    if (!isBorderOnTop() && !(getOverlayBitmap() != nullptr && isOverlayOnTop()))
        return;
    // Children are drawn in this container's coordinates: draw the extras there too.
    Vgui::CGraphicsTransform t;
    t.translate(getViewSize().left, getViewSize().top);
    context->pushTransform(t);
    if (isBorderOnTop())
        drawBorder(context, Vgui::CRect(0, 0, getWidth(), getHeight()));
    if (getOverlayBitmap() != nullptr && isOverlayOnTop())
        drawBitmap(context, getOverlayBitmap(), 1.f);
    context->popTransform();
}

Vgui::CMouseEventResult OverlayedContainer::onMouseEntered(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverTracking && !hovered)
    {
        hovered = true;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult OverlayedContainer::onMouseExited(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverTracking && hovered)
    {
        hovered = false;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult OverlayedContainer::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    const Vgui::CMouseEventResult r = CViewContainer::onMouseDown(where, buttons);
    if ((r == Vgui::kMouseEventNotHandled || r == Vgui::kMouseEventNotImplemented) && swallowsUnhandledClicks())
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return r;
}
} // namespace Tolvane
