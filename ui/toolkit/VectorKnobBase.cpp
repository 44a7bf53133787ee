#include "ui/toolkit/VectorKnobBase.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinVariant.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Tolvane
{
namespace
{
/** The point at radius r from c in direction a (degrees, screen coordinates: x right, y down). */
Vgui::CPoint polar(const Vgui::CPoint& c, double r, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}
} // namespace

void VectorKnobBase::IProperties::read(const std::string& cls, SkinVariant::Variant variant)
{
    // The colours, the font and the filmstrip of a variant fall back to the default look's; the
    // other keys have their literal defaults in every variant.
    IProperties plain;
    if (variant != &VARIANT_NONE)
        plain.read(cls, &VARIANT_NONE);
    const auto k = [&](const char* key) { return SkinVariant::key(key, variant); };
    const auto colour = [&](const char* key, const Vgui::CColor& def) { return GuiProperties::templatedColor(cls, k(key), def); };
    const auto integer = [&](const char* key, std::int32_t def) { return GuiProperties::templatedInt(cls, k(key), def); };
    const auto real = [&](const char* key, float def) { return GuiProperties::templatedFloat(cls, k(key), def); };
    const auto bitmap = [&](const char* key) { return Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, k(key), nullptr)); };
    if (plain.font)
        plain.font->remember(); // templatedFont takes over the default's reference
    font = Vgui::owned(GuiProperties::templatedFont(cls, k("font"), plain.font ? plain.font.get() : GuiProperties::defaultFont()));
    textColor = colour("textColor", plain.textColor);
    arcColor = colour("arcColor", plain.arcColor);
    discFrameColor = colour("discFrameColor", Vgui::kTransparentCColor);
    discBackgroundColor = colour("discBackgroundColor", Vgui::kTransparentCColor);
    markColor = colour("markColor", plain.markColor);
    backgroundBitmap = Vgui::SharedPointer<CBitmapEx>(GuiProperties::templatedBitmap(cls, k("backgroundBitmap"), plain.backgroundBitmap.get()));
    textureBitmap = bitmap("textureBitmap");
    lightingBitmap = bitmap("lightingBitmap");
    textureAlpha = real("textureAlpha", 0.5f);
    lightingAlpha = real("lightingAlpha", 0.5f);
    arcLineWidth = integer("arcLineWidth", 1);
    arcInsetX = integer("arcInsetX", 0);
    arcInsetY = integer("arcInsetY", 0);
    mouseableAreaInset = GuiProperties::templatedPoint(cls, k("mouseableAreaInset"), {0, 0});
    secondaryArcColor = colour("secondaryArcColor", plain.secondaryArcColor);
    secondaryArcHandleStartColor = colour("secondaryArcHandleStartColor", plain.secondaryArcHandleStartColor);
    secondaryArcHandleEndColor = colour("secondaryArcHandleEndColor", plain.secondaryArcHandleEndColor);
    secondaryArcLineWidth = integer("secondaryArcLineWidth", 0);
    secondaryArcHandleStartLength = integer("secondaryArcHandleStartLength", 0);
    secondaryArcHandleEndLength = integer("secondaryArcHandleEndLength", 0);
    secondaryArcInsetX = integer("secondaryArcInsetX", 0);
    secondaryArcInsetY = integer("secondaryArcInsetY", 0);
    discInsetX = integer("discInsetX", 0);
    discInsetY = integer("discInsetY", 0);
    discLineWidth = integer("discLineWidth", 0);
    markLength = integer("markLength", 1);
    markLengthCoeff = real("markLengthCoeff", 1.f);
    markWidth = integer("markWidth", 0);
    dragDirection = integer("dragDirection", 2);
    dragScale = real("dragScale", 1.f);
}

VectorKnobBase::VectorKnobBase(const std::string& className, Vgui::IControlListener* l, std::int32_t t)
    : AbstractBitmapBox(GuiProperties::templatedRect(className), l, t), skinClass(className)
{
}

void VectorKnobBase::setDragDistance(std::int32_t pixels)
{
    // Below one pixel the value step per pixel would be infinite or NaN.
    dragDistance = pixels >= 1 ? pixels : defaultDragDistance;
}

SkinVariant::Variant VectorKnobBase::getVariantName() const
{
    return hovered ? &VARIANT_HOVER : &VARIANT_NONE;
}

Vgui::CBitmap* VectorKnobBase::getBitmap() const
{
    const IProperties* p = getCurrentProperties();
    return p != nullptr ? p->backgroundBitmap.get() : nullptr;
}

Vgui::CColor VectorKnobBase::getArcColor() const
{
    const IProperties* p = getCurrentProperties();
    return p != nullptr ? p->arcColor : Vgui::kTransparentCColor;
}

Vgui::CColor VectorKnobBase::getSecondaryArcColor() const
{
    const IProperties* p = getCurrentProperties();
    return p != nullptr ? p->secondaryArcColor : Vgui::kTransparentCColor;
}

bool VectorKnobBase::hasSecondaryArc() const
{
    const IProperties* p = getCurrentProperties();
    return p != nullptr && p->secondaryArcLineWidth != 0;
}

void VectorKnobBase::setSecondaryStart(float v)
{
    secondaryStart = v;
    onSecondaryArcStartChanged();
    invalid();
}

void VectorKnobBase::setSecondaryEnd(float v)
{
    secondaryEnd = v;
    onSecondaryArcEndChanged();
    invalid();
}

bool VectorKnobBase::getValueText(std::string& buffer) const
{
    buffer = std::to_string(static_cast<int>(getValue() * 100));
    return true;
}

void VectorKnobBase::setValue(float v)
{
    AbstractBitmapBox::setValue(v);
    updateAngles();
    invalid();
}

void VectorKnobBase::setValueAndNotify(float v)
{
    if (v != getOldValue())
    {
        setValue(v);
        if (!notifyOnEndEditOnly)
            valueChanged();
    }
    setOldValue(getValue());
}

void VectorKnobBase::setArcMode(std::int32_t mode)
{
    arcMode = mode;
    if (mode >= 0 && mode <= 2)
        arc.endAngle = 150.f;
    updateAngles();
    invalid();
}

void VectorKnobBase::updateAngles()
{
    const float t = getDisplayValue();
    const float x = 150.f - 300.f * t;
    switch (arcMode)
    {
    case 0:
        arc.startAngle = x;
        break;
    case 1:
        if (t >= 0.5f)
        {
            arc.startAngle = x;
            arc.endAngle = 0.f;
        }
        else
        {
            arc.startAngle = 360.f;
            arc.endAngle = x;
        }
        break;
    case 2:
        arc.startAngle = x - 2.f;
        arc.endAngle = x + 2.f;
        break;
    default:
        break;
    }
}

std::pair<float, float> VectorKnobBase::secondaryArcAngles(float start, float end)
{
    // The arc runs counter-clockwise from its first angle: starting at the larger value (further
    // clockwise) keeps it on the knob's travel instead of across the gap at the bottom.
    const float hi = std::max(start, end), lo = std::min(start, end);
    return {150.f - 300.f * hi, 150.f - 300.f * lo};
}

bool VectorKnobBase::attached(Vgui::CView* parent)
{
    if (const IProperties* p = getCurrentProperties())
    {
        Vgui::CRect area = size;
        area.inset(p->mouseableAreaInset.x, p->mouseableAreaInset.y);
        setMouseableArea(area);
    }
    return AbstractBitmapBox::attached(parent);
}

void VectorKnobBase::endEdit()
{
    if (notifyOnEndEditOnly && listener != nullptr)
        valueChanged();
    AbstractBitmapBox::endEdit();
}

void VectorKnobBase::draw(Vgui::CDrawContext* context)
{
    const IProperties* p = getCurrentProperties();
    if (p == nullptr)
    {
        setDirty(false);
        return;
    }
    context->setDrawMode(Vgui::kAntiAliasing);
    const Vgui::CPoint c = size.getCenter();
    if (p->backgroundBitmap)
        AbstractBitmapBox::draw(context);
    else
    {
        Vgui::CRect disc = size;
        disc.inset(p->discInsetX + p->discLineWidth, p->discInsetY + p->discLineWidth);
        context->setFillColor(p->discBackgroundColor);
        context->setFrameColor(p->discFrameColor);
        context->setLineWidth(p->discLineWidth);
        const bool fill = p->discBackgroundColor != Vgui::kTransparentCColor;
        const bool stroke = p->discLineWidth != 0 && p->discFrameColor != Vgui::kTransparentCColor;
        if (fill || stroke)
            context->drawEllipse(disc, fill && stroke ? Vgui::kDrawFilledAndStroked : fill ? Vgui::kDrawFilled : Vgui::kDrawStroked);
    }
    if (p->arcLineWidth != 0)
    {
        const Vgui::CCoord kept = context->getLineWidth();
        Vgui::CRect r = size;
        r.inset(p->arcInsetX, p->arcInsetY);
        context->setFrameColor(getArcColor());
        context->setLineWidth(p->arcLineWidth);
        context->drawArc(r, arc.startAngle, arc.endAngle, Vgui::kDrawStroked);
        context->setLineWidth(kept);
    }
    if (p->secondaryArcLineWidth != 0)
    {
        Vgui::CRect r = size;
        r.inset(p->secondaryArcInsetX, p->secondaryArcInsetY);
        context->setFrameColor(getSecondaryArcColor());
        context->setLineWidth(p->secondaryArcLineWidth);
        const auto [from, to] = secondaryArcAngles(secondaryStart, secondaryEnd);
        context->drawArc(r, from, to, Vgui::kDrawStroked);
        if (p->secondaryArcHandleStartLength != 0 || p->secondaryArcHandleEndLength != 0)
        {
            const double radius = getWidth() * 0.5 - p->secondaryArcInsetX;
            const auto handle = [&](float v, std::int32_t length, const Vgui::CColor& colour, Vgui::CPoint& grab) {
                const double a = v * 300.0 - 150.0 - 90.0;
                const Vgui::CPoint from = polar(c, radius, a), to = polar(c, radius + length, a);
                context->setFrameColor(colour);
                context->drawLine(from, to);
                grab = {(from.x + to.x) * 0.5, (from.y + to.y) * 0.5};
            };
            handle(secondaryStart, p->secondaryArcHandleStartLength, p->secondaryArcHandleStartColor, secondaryStartGrab);
            handle(secondaryEnd, p->secondaryArcHandleEndLength, p->secondaryArcHandleEndColor, secondaryEndGrab);
        }
    }
    if (p->lightingBitmap)
        context->drawBitmap(*p->lightingBitmap, size, {0, 0}, p->lightingAlpha);
    if (p->markWidth != 0)
    {
        const double a = getValue() * 300.0 - 150.0 - 90.0;
        const Vgui::CPoint e = polar(c, p->markLength, a);
        const double k = 1.0 - p->markLengthCoeff;
        context->setLineWidth(p->markWidth);
        context->setFrameColor(p->markColor);
        context->drawLine({c.x + k * (e.x - c.x), c.y + k * (e.y - c.y)}, e);
    }
    setDirty(false);
}

Vgui::CMouseEventResult VectorKnobBase::onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return Vgui::kMouseEventNotHandled;
    // The gesture compares with the value it starts from (the old value starts at 1, which
    // would swallow a first drag to the maximum).
    setOldValue(getValue());
    if (buttons & Vgui::kCommand)
    {
        // A reset to the value the knob has already is no edit: no gesture reaches the host.
        if (getDefaultValue() != getValue())
        {
            beginEdit();
            setValueAndNotify(getDefaultValue());
            endEdit();
        }
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    dragTarget = 0;
    if (hasSecondaryArc())
    {
        const auto near = [&](const Vgui::CPoint& g) {
            const double dx = where.x - g.x, dy = where.y - g.y;
            return dx * dx + dy * dy < 100;
        };
        if (near(secondaryStartGrab))
            dragTarget = 1;
        else if (near(secondaryEndGrab))
            dragTarget = 2;
    }
    // The gesture begins with the first move that changes a value: a press released where it
    // was (a click, either press of a double click) edits nothing and tells the host nothing.
    gestureOpen = false;
    dragStart = where;
    dragStartValue = dragTarget == 1 ? secondaryStart : dragTarget == 2 ? secondaryEnd : getValue();
    travelPerPixel = static_cast<double>(getMax() - getMin()) / dragDistance;
    dragLast = where;
    dragging = true;
    onMouseMoved(where, buttons);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult VectorKnobBase::onMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!dragging)
        return Vgui::kMouseEventHandled;
    const IProperties* p = getCurrentProperties();
    const std::int32_t direction = p != nullptr ? p->dragDirection : 2;
    const double dy = direction == 1 || direction == 2 ? where.y - dragStart.y : 0;
    const double dx = direction == 0 || direction == 2 ? dragStart.x - where.x : 0;
    if (std::max(std::abs(dx), std::abs(dy)) == 0)
        return Vgui::kMouseEventHandled;
    if (!buttons.isLeftButton())
        return Vgui::kMouseEventNotHandled;
    if (where == dragLast)
        return Vgui::kMouseEventHandled;
    dragLast = where;
    double delta = std::trunc(dragStart.y - where.y) + std::trunc(where.x - dragStart.x);
    if (dragInverted == 1)
        delta = -delta;
    const double scale = p != nullptr ? p->dragScale : 1.0;
    double v = scale * delta * ((buttons & Vgui::kShift) ? 0.1 : 1.0) * travelPerPixel + dragStartValue;
    if (!std::isfinite(v))
        v = dragStartValue;
    const auto next = static_cast<float>(std::clamp(v, static_cast<double>(getMin()), static_cast<double>(getMax())));
    const float current = dragTarget == 1 ? secondaryStart : dragTarget == 2 ? secondaryEnd : getValue();
    if (next == current)
        return Vgui::kMouseEventHandled;
    if (!std::exchange(gestureOpen, true))
        beginEdit();
    if (dragTarget == 1)
        setSecondaryStart(next);
    else if (dragTarget == 2)
        setSecondaryEnd(next);
    else
        setValueAndNotify(next);
    invalid();
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult VectorKnobBase::onMouseUp(Vgui::CPoint&, const Vgui::CButtonState& buttons)
{
    if (buttons.isLeftButton() && std::exchange(dragging, false) && std::exchange(gestureOpen, false))
        endEdit();
    return Vgui::kMouseEventHandled;
}

bool VectorKnobBase::onWheel(const Vgui::CPoint&, float, const Vgui::CButtonState&)
{
    return false;
}
} // namespace Tolvane
