#include "ui/toolkit/AbstractVectorBox.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/SkinVariant.h"

namespace Tolvane
{
void AbstractVectorBox::IProperties::read(const std::string& cls, SkinVariant::Variant variant)
{
    const auto k = [&](const char* key) { return SkinVariant::key(key, variant); };
    backgroundBitmap = Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, k("backgroundBitmap"), nullptr));
    borderColor = GuiProperties::templatedColor(cls, k("borderColor"), Vgui::kTransparentCColor);
    backgroundColor = GuiProperties::templatedColor(cls, k("backgroundColor"), Vgui::kTransparentCColor);
    borderWidth = GuiProperties::templatedFloat(cls, k("borderWidth"), 1.f);
    borderMask = GuiProperties::templatedInt(cls, k("borderMask"), 15);
    radius = GuiProperties::templatedInt(cls, k("radius"), 0);
    foregroundColor = GuiProperties::templatedColor(cls, k("foregroundColor"), borderColor);
    font = Vgui::owned(GuiProperties::templatedFont(cls, k("font"), GuiProperties::defaultFont()));
}

AbstractVectorBox::AbstractVectorBox(const Vgui::CRect& s, Vgui::IControlListener* l, std::int32_t t) : CControl(s, l, t)
{
    setMouseableArea(s);
}

void AbstractVectorBox::copyFrom(const AbstractVectorBox& other)
{
    value = other.value;
    vmin = other.vmin;
    vmax = other.vmax;
    defaultValue = other.defaultValue;
    oldValue = other.oldValue;
    hovered = other.hovered;
    hoverEnabled = other.hoverEnabled;
    setMouseableArea(other.getMouseableArea());
}

SkinVariant::Variant AbstractVectorBox::getVariantName() const
{
    return hovered ? &VARIANT_HOVER : &VARIANT_NONE;
}

Vgui::CBitmap* AbstractVectorBox::getBitmap() const
{
    const IProperties* p = getCurrentProperties();
    return p != nullptr ? p->backgroundBitmap.get() : nullptr;
}

void AbstractVectorBox::setValue(float v)
{
    value = v;
    invalid();
}

Vgui::CMouseEventResult AbstractVectorBox::onMouseEntered(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverEnabled && !hovered)
    {
        hovered = true;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractVectorBox::onMouseExited(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverEnabled && hovered)
    {
        hovered = false;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

void AbstractVectorBox::drawBitmap(Vgui::CDrawContext* context)
{
    Vgui::CBitmap* b = getBitmap();
    if (b == nullptr)
        return;
    Vgui::CRect dest = size;
    if (!clipsBitmapToView())
    {
        dest.right = dest.left + b->getWidth();
        dest.bottom = dest.top + b->getHeight();
    }
    context->drawBitmap(*b, dest, getBitmapOffset(), 1.f);
}

void AbstractVectorBox::drawBox(Vgui::CDrawContext* context)
{
    const IProperties* p = getCurrentProperties();
    if (p == nullptr)
        return;
    Vgui::CColor border = p->borderColor;
    Vgui::CColor fill = p->backgroundColor;
    drawBitmap(context);
    adjustColors(border, fill);
    const bool hasBorder = border != Vgui::kTransparentCColor && p->borderWidth != 0 && border != fill;
    const bool hasFill = fill != Vgui::kTransparentCColor;
    if (!hasBorder && !hasFill)
        return;
    const Vgui::CDrawStyle style = hasBorder && hasFill ? Vgui::kDrawFilledAndStroked : hasFill ? Vgui::kDrawFilled : Vgui::kDrawStroked;
    if (hasBorder)
    {
        context->setLineWidth(p->borderWidth);
        context->setFrameColor(border);
    }
    if (hasFill)
        context->setFillColor(fill);
    const Vgui::CRect r = size;
    if (p->radius > 0)
    {
        context->setDrawMode(Vgui::kAntiAliasing);
        auto path = Vgui::owned(context->createGraphicsPath());
        if (path)
        {
            path->addRoundRect(r, p->radius);
            if (hasFill)
                context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kFilled);
            if (hasBorder)
                context->drawGraphicsPath(*path, Vgui::CGraphicsPath::kStroked);
        }
    }
    else if (p->radius < 0)
    {
        context->setDrawMode(Vgui::kAntiAliasing);
        context->drawEllipse(r, style);
    }
    else
    {
        context->setDrawMode(Vgui::kAliasing);
        if (p->borderMask == 15)
            context->drawRect(r, style);
        else
        {
            if (hasFill)
                context->drawRect(r, Vgui::kDrawFilled);
            context->setFillColor(border);
            const double w = p->borderWidth;
            if (p->borderMask & 1)
                context->drawRect({r.left, r.top, r.right, r.top + w}, Vgui::kDrawFilled);
            if (p->borderMask & 2)
                context->drawRect({r.right - w, r.top, r.right, r.bottom}, Vgui::kDrawFilled);
            if (p->borderMask & 4)
                context->drawRect({r.left, r.bottom - w, r.right, r.bottom}, Vgui::kDrawFilled);
            if (p->borderMask & 8)
                context->drawRect({r.left, r.top, r.left + w, r.bottom}, Vgui::kDrawFilled);
        }
    }
}

void AbstractVectorBox::draw(Vgui::CDrawContext* context)
{
    drawBox(context);
    setDirty(false);
}
} // namespace Tolvane
