#include "ui/toolkit/AbstractSlider.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/SkinValues.h"
#include "ui/toolkit/SkinVariant.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Tolvane
{
namespace
{
double roundHalfUp(double x)
{
    return std::floor(x + 0.5);
}
} // namespace

void AbstractSlider::IProperties::read(const std::string& cls, SkinVariant::Variant variant)
{
    // The colours and the font of a variant fall back to the default look's; the bitmaps and
    // widths have their literal defaults in every variant.
    IProperties plain;
    if (variant != &VARIANT_NONE)
        plain.read(cls, &VARIANT_NONE);
    const auto k = [&](const char* key) { return SkinVariant::key(key, variant); };
    const auto bitmap = [&](const char* key) { return Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, k(key), nullptr)); };
    const auto colour = [&](const char* key, const Vgui::CColor& def) { return GuiProperties::templatedColor(cls, k(key), def); };
    backgroundBitmap = bitmap("backgroundBitmap");
    handleBitmap = bitmap("handleBitmap");
    handleShadowBitmap = bitmap("handleBitmapShadow");
    borderColor = colour("borderColor", plain.borderColor);
    backgroundColor = colour("backgroundColor", plain.backgroundColor);
    fillColor = colour("fillColor", plain.fillColor);
    handleBorderColor = colour("handleBorderColor", plain.handleBorderColor);
    handleBackgroundColor = colour("handleBackgroundColor", plain.handleBackgroundColor);
    textColor = colour("textColor", plain.textColor);
    borderWidth = GuiProperties::templatedInt(cls, k("borderWidth"), 1);
    handleBorderWidth = GuiProperties::templatedInt(cls, k("handleBorderWidth"), 1);
    fillBitmap = bitmap("fillBitmap");
    if (plain.font)
        plain.font->remember(); // templatedFont takes over the default's reference
    font = Vgui::owned(GuiProperties::templatedFont(cls, k("font"), plain.font ? plain.font.get() : GuiProperties::defaultFont()));
    textAlignment = SkinValues::parseAlignment(GuiProperties::templatedString(cls, k("textAlign"), "left"));
    textPosition = GuiProperties::templatedPoint(cls, k("textPosition"), {0, 0});
}

void AbstractSlider::IGlobalProperties::read(const std::string& cls, SkinVariant::Variant)
{
    handleSize = GuiProperties::templatedPoint(cls, "handleSize", {0, 0});
    Vgui::CRect whole = GuiProperties::templatedRect(cls);
    whole.moveTo(0, 0);
    handleRange = GuiProperties::getRect(cls + ".handleRange", whole);
    isHorizontal = GuiProperties::templatedBool(cls, "isHorizontal", true);
    isReversed = GuiProperties::templatedBool(cls, "isReversed", false);
    stripWidth = GuiProperties::templatedInt(cls, "stripWidth", 4);
    stripInset = GuiProperties::templatedInt(cls, "stripInset", 0);
    stripOffset = GuiProperties::templatedInt(cls, "stripOffset", 0);
}

AbstractSlider::AbstractSlider(const Vgui::CRect& s, Vgui::IControlListener* l, std::int32_t t) : CControl(s, l, t)
{
    // -1 so that the first setValue always lays the slider out.
    value = -1;
    setMouseableArea(s);
}

SkinVariant::Variant AbstractSlider::getVariantName() const
{
    return hovered ? &VARIANT_HOVER : &VARIANT_NONE;
}

void AbstractSlider::setValue(float v)
{
    if (v == value)
        return;
    value = v;
    updateGeometry();
}

void AbstractSlider::notifyValue(float v)
{
    setValue(v);
    valueChanged();
}

void AbstractSlider::setState(bool b)
{
    if (b == bipolar)
        return;
    bipolar = b;
    updateGeometry();
}

void AbstractSlider::setViewSize(const Vgui::CRect& rect, bool inv)
{
    CControl::setViewSize(rect, inv);
    updateGeometry();
}

Vgui::CRect AbstractSlider::trackRect() const
{
    const IGlobalProperties* g = getGlobalProperties();
    Vgui::CRect track = g != nullptr ? g->handleRange : Vgui::CRect();
    track.offset(size.left, size.top);
    track.inset(2, 2);
    return track;
}

void AbstractSlider::updateGeometry()
{
    const IGlobalProperties* g = getGlobalProperties();
    if (g == nullptr)
        return;
    Vgui::CRect a = g->handleRange;
    a.offset(size.left, size.top);
    const Vgui::CPoint hs = g->handleSize;
    const double v = std::clamp(g->isReversed ? 1.0 - value : static_cast<double>(value), 0.0, 1.0);

    stripRect = a;
    if (g->isHorizontal)
    {
        const double i = bipolar ? std::trunc(hs.x * 0.5) : g->stripInset;
        stripRect.left += i;
        stripRect.right -= i;
        if (g->stripOffset != 0)
        {
            stripRect.top = a.top + g->stripOffset;
            stripRect.bottom = stripRect.top + g->stripWidth - 1;
        }
        else
        {
            const double c = std::trunc((a.getHeight() - g->stripWidth) * 0.5);
            stripRect.top += c;
            stripRect.bottom -= c;
        }
    }
    else
    {
        const double i = bipolar ? std::trunc(hs.y * 0.5) : g->stripInset;
        stripRect.top += i;
        stripRect.bottom -= i;
        if (g->stripOffset != 0)
        {
            stripRect.left = a.left + g->stripOffset;
            stripRect.right = stripRect.left + g->stripWidth - 1;
        }
        else
        {
            const double c = std::trunc((getWidth() - g->stripWidth) * 0.5);
            stripRect.left += c;
            stripRect.right -= c;
        }
    }

    handleRect = Vgui::CRect(0, 0, hs.x, hs.y);
    handleRect.centerInside(a);
    handleRect = {roundHalfUp(handleRect.left), roundHalfUp(handleRect.top), roundHalfUp(handleRect.right), roundHalfUp(handleRect.bottom)};

    fillRect = stripRect;
    const double s = bipolar ? 0.5 : g->isReversed ? 1.0 : 0.0;
    if (g->isHorizontal)
    {
        if (!bipolar)
            fillRect.right -= std::trunc(hs.x * 0.5);
        const double len = fillRect.right - fillRect.left;
        const double left = fillRect.left;
        fillRect.right = left + std::trunc(v * len);
        fillRect.left = left + std::trunc(s * len);
    }
    else
    {
        if (!bipolar)
            fillRect.top += std::trunc(hs.y * 0.5);
        const double len = fillRect.bottom - fillRect.top;
        const double bottom = fillRect.bottom;
        fillRect.top = bottom - std::trunc(v * len);
        fillRect.bottom = bottom - std::trunc(s * len);
    }
    if (fillRect.left > fillRect.right)
        std::swap(fillRect.left, fillRect.right);
    if (fillRect.top > fillRect.bottom)
        std::swap(fillRect.top, fillRect.bottom);

    if (g->isHorizontal)
        handleRect.moveTo(a.left + std::trunc(v * (a.right - hs.x - a.left)), handleRect.top);
    else
        handleRect.moveTo(handleRect.left, (a.bottom - hs.y) + std::trunc(v * (a.top - (a.bottom - hs.y))));
    invalid();
}

// Drawing ----

void AbstractSlider::draw(Vgui::CDrawContext* context)
{
    const IProperties* p = getCurrentProperties();
    if (p == nullptr)
    {
        setDirty(false);
        return;
    }
    if (p->backgroundBitmap)
        context->drawBitmap(*p->backgroundBitmap, size);
    else
    {
        context->setDrawMode(Vgui::kAliasing);
        context->setFillColor(p->borderColor);
        context->drawRect(size, Vgui::kDrawFilled);
        Vgui::CRect inner = size;
        inner.inset(p->borderWidth, p->borderWidth);
        context->setFillColor(p->backgroundColor);
        context->drawRect(inner, Vgui::kDrawFilled);
    }
    drawFill(context);
    drawHandle(context, *p);
    if (!label.empty())
        drawText(context, label, p->textAlignment);
    setDirty(false);
}

void AbstractSlider::drawFill(Vgui::CDrawContext* context)
{
    const IGlobalProperties* g = getGlobalProperties();
    if (Vgui::CBitmap* b = getFillBitmap())
    {
        Vgui::CPoint offset{0, 0};
        if (bipolar)
            offset = {fillRect.left - stripRect.left, fillRect.top - stripRect.top};
        else if (g != nullptr && !g->isHorizontal)
            offset = {0, stripRect.getHeight() - fillRect.getHeight()};
        context->drawBitmap(*b, fillRect, offset);
        return;
    }
    const Vgui::CColor c = getFillColor();
    if (c == Vgui::kTransparentCColor)
        return;
    context->setFillColor(c);
    context->drawRect(fillRect, Vgui::kDrawFilled);
}

void AbstractSlider::drawHandle(Vgui::CDrawContext* context, const IProperties& p)
{
    if (p.handleBitmap)
        context->drawBitmap(*p.handleBitmap, handleRect);
    else if (handleRect.getWidth() > 0)
    {
        context->setFillColor(p.handleBorderColor);
        context->drawRect(handleRect, Vgui::kDrawFilled);
        Vgui::CRect inner = handleRect;
        inner.inset(p.handleBorderWidth, p.handleBorderWidth);
        context->setFillColor(p.handleBackgroundColor);
        context->drawRect(inner, Vgui::kDrawFilled);
    }
    if (p.handleShadowBitmap)
    {
        Vgui::CRect r(0, 0, p.handleShadowBitmap->getWidth(), p.handleShadowBitmap->getHeight());
        r.centerInside(handleRect);
        r = {roundHalfUp(r.left), roundHalfUp(r.top), roundHalfUp(r.right), roundHalfUp(r.bottom)};
        context->drawBitmap(*p.handleShadowBitmap, r);
    }
}

void AbstractSlider::drawText(Vgui::CDrawContext* context, const std::string& text, Vgui::CHoriTxtAlign alignment)
{
    const IProperties* p = getCurrentProperties();
    if (p == nullptr)
        return;
    if (p->font)
        context->setFont(p->font.get());
    context->setFontColor(p->textColor);
    Vgui::CRect r = size;
    r.left += 1;
    r.right -= 1;
    r.offset(p->textPosition);
    context->drawString(text, r, alignment, true);
}

// Mouse ----

Vgui::CMouseEventResult AbstractSlider::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return Vgui::kMouseEventNotHandled;
    if (buttons & Vgui::kCommand)
    {
        // A reset to the value the slider has already is no edit: no gesture reaches the host.
        if (getDefaultValue() != value)
        {
            beginEdit();
            notifyValue(getDefaultValue());
            endEdit();
            refresh();
        }
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (!handleRect.pointInside(where) && !trackRect().pointInside(where))
        return Vgui::kMouseEventNotHandled;
    // The gesture begins with the first position that changes the value (a press on the value
    // the slider has already, released there, tells the host nothing).
    gestureOpen = false;
    dragging = true;
    onMouseMoved(where, buttons);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractSlider::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!buttons.isLeftButton() || !dragging)
        return Vgui::kMouseEventHandled;
    const IGlobalProperties* g = getGlobalProperties();
    if (g == nullptr)
        return Vgui::kMouseEventHandled;
    const Vgui::CRect track = trackRect();
    // A track without extent has no position to follow: it reads as 0, never as NaN.
    double f = 0;
    if (g->isHorizontal && track.getWidth() > 0)
        f = (where.x - track.left) / track.getWidth();
    else if (!g->isHorizontal && track.getHeight() > 0)
        f = 1 - (where.y - track.top) / track.getHeight();
    if (g->isReversed)
        f = 1 - f;
    f = std::clamp(f, 0.0, 1.0);
    // A step count below 2 is continuous: n = 1 would divide by zero.
    if (numSteps >= 2)
        f = std::trunc(f * (numSteps - 1) + 0.5) / (numSteps - 1);
    else if (buttons & Vgui::kShift)
        f = value + (f - value) * 0.1;
    if (static_cast<float>(f) == value)
        return Vgui::kMouseEventHandled;
    if (!std::exchange(gestureOpen, true))
        beginEdit();
    notifyValue(static_cast<float>(f));
    refresh();
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractSlider::onMouseUp(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (!std::exchange(dragging, false) || !std::exchange(gestureOpen, false))
        return Vgui::kMouseEventHandled;
    endEdit();
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractSlider::onMouseEntered(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverTracking && !hovered)
    {
        hovered = true;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractSlider::onMouseExited(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverTracking && hovered)
    {
        hovered = false;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

bool AbstractSlider::onWheel(const Vgui::CPoint&, float, const Vgui::CButtonState&)
{
    return false;
}
} // namespace Tolvane
