#include "ui/toolkit/Panels.h"

#include "kernel/Executionner.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CGraphicsPath.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Tolvane
{
// AbstractPanel ----

AbstractPanel::AbstractPanel(const Vgui::CRect& size) : Vgui::CViewContainer(size)
{
    setBackgroundColor(Vgui::kTransparentCColor);
}

bool AbstractPanel::attached(Vgui::CView* parent)
{
    const bool r = CViewContainer::attached(parent);
    Vgui::CFrame* f = getFrame();
    if (f != nullptr && f->getModalView() == this)
    {
        Vgui::CRect s = getViewSize();
        s.moveTo(std::trunc((f->getWidth() - s.getWidth()) * 0.5), std::trunc((f->getHeight() - s.getHeight()) * 0.5));
        setViewSize(s, true);
        setMouseableArea(s);
    }
    return r;
}

void AbstractPanel::drawBackgroundRect(Vgui::CDrawContext* context, const Vgui::CRect& rect)
{
    if (radius == 0)
    {
        CViewContainer::drawBackgroundRect(context, rect);
        return;
    }
    Vgui::CRect r(0, 0, getWidth(), getHeight());
    r.inset(borderWidth, borderWidth);
    std::unique_ptr<Vgui::CGraphicsPath> path(context->createGraphicsPath());
    if (!path)
        return;
    path->addRoundRect(r, radius);
    if (!(getBackgroundColor() == Vgui::kTransparentCColor))
    {
        context->setFillColor(getBackgroundColor());
        context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kFilled);
    }
    if (borderWidth != 0)
    {
        context->setFrameColor(borderColor);
        context->setLineWidth(borderWidth);
        context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kStroked);
    }
}

// ModalObscurer ----

namespace
{
/** The obscurer colour of the process, read from the skin once. */
struct ObscurerColour
{
    Vgui::CColor colour = GuiProperties::templatedColor("ModalBackground", "color", GuiProperties::defaultColor());
};
} // namespace

Vgui::CColor ModalObscurer::getColor() { return Executionner<ObscurerColour>::instance()->colour; }

void ModalObscurer::draw(Vgui::CDrawContext* context)
{
    context->setFillColor(getColor());
    context->drawRect(Vgui::CRect(0, 0, getWidth(), getHeight()), Vgui::kDrawFilled);
    setDirty(false);
}

// AnimationEffect ----

float AnimationEffect::getPosition(std::uint32_t ms)
{
    const float t = duration == 0 ? 1.f : std::min(1.f, static_cast<float>(ms) / static_cast<float>(duration));
    return start + (end - start) * (easing ? easing(t) : t);
}

float AnimationEffect::exponentialOut(float t)
{
    return t >= 1.f ? 1.f : 1.f - std::pow(2.f, -10.f * t);
}

// BoxListGeometry ----

Vgui::CRect BoxListGeometry::itemRect(int index) const
{
    const int c = std::max(1, columns);
    Vgui::CRect r = box;
    r.offset((box.getWidth() + horizontalGap) * (index % c), (box.getHeight() + verticalGap) * (index / c));
    return r;
}

Vgui::CRect BoxListGeometry::contentRect(int count) const
{
    if (count <= 0)
        return {};
    const int c = std::max(1, std::min(columns, count));
    const Vgui::CRect last = itemRect(count - 1);
    return {0, 0, c * box.right + (c - 1) * horizontalGap, last.bottom};
}

float BoxListGeometry::wheelIncrement(double visible, double content)
{
    return content == 0 ? 0.f : 0.05f * static_cast<float>(visible / content);
}
} // namespace Tolvane
