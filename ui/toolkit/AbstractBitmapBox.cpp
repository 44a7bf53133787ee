#include "ui/toolkit/AbstractBitmapBox.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
AbstractBitmapBox::AbstractBitmapBox(const Vgui::CRect& s, Vgui::IControlListener* l, std::int32_t t) : CControl(s, l, t)
{
    setMouseableArea(s);
}

std::int32_t AbstractBitmapBox::valueToFrame(float v) const
{
    return static_cast<std::int32_t>(static_cast<float>(frameCount - 1) * v + 0.5f);
}

float AbstractBitmapBox::frameToValue(std::int32_t frame) const
{
    // A single frame has no step: frame 0 is value 0 rather than a division by zero.
    return frameCount > 1 ? static_cast<float>(frame) / static_cast<float>(frameCount - 1) : 0.f;
}

void AbstractBitmapBox::updateFrame()
{
    currentFrame = 0;
    frameCount = 1;
    const Vgui::CBitmap* b = getBitmap();
    if (b != nullptr && getHeight() != 0)
    {
        // A view a fraction of a pixel high would count more frames than an int holds.
        const double n = std::abs(b->getHeight() / getHeight());
        frameCount = n >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(n);
    }
    const std::int32_t f = valueToFrame(getValue());
    if (hasFrames() && f >= 0 && f < frameCount)
        currentFrame = f;
    else
        setFrame(currentFrame);
    setMouseableArea(size);
}

void AbstractBitmapBox::setValue(float v)
{
    if (std::isnan(v))
        v = vmin;
    v = std::clamp(v, std::min(vmin, vmax), std::max(vmin, vmax));
    if (v != value)
        value = v;
    const std::int32_t f = valueToFrame(getValue());
    if (hasFrames() && f >= 0 && f < frameCount)
        currentFrame = f;
    invalid();
}

void AbstractBitmapBox::setFrame(std::int32_t i)
{
    const std::int32_t k = i < 0 ? 0 : std::min(i, std::max(frameCount - 1, 0));
    if (k == currentFrame)
        return;
    currentFrame = k;
    if (hasFrames())
        CControl::setValue(frameToValue(k));
    invalid();
}

Vgui::CMouseEventResult AbstractBitmapBox::onMouseEntered(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverEnabled && !hovered)
    {
        hovered = true;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult AbstractBitmapBox::onMouseExited(Vgui::CPoint&, const Vgui::CButtonState&)
{
    if (hoverEnabled && hovered)
    {
        hovered = false;
        hoverChanged();
    }
    return Vgui::kMouseEventHandled;
}

bool AbstractBitmapBox::hitTest(const Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!CView::hitTest(where, buttons))
        return false;
    const Vgui::CBitmap* b = usesPixelHitTest() ? getBitmap() : nullptr;
    if (b == nullptr || b->getPlatformBitmap() == nullptr)
        return true;
    int x = static_cast<int>(where.x - size.left);
    int y = static_cast<int>(where.y - size.top);
    if (x < 0 || y < 0 || x >= static_cast<int>(b->getWidth()) || y >= static_cast<int>(b->getHeight()))
        x = y = 0;
    return b->getPixel(x, y).alpha != 0;
}

void AbstractBitmapBox::drawFrame(Vgui::CDrawContext* context, std::int32_t frame, float alpha)
{
    Vgui::CBitmap* b = getBitmap();
    if (b == nullptr)
        return;
    context->drawBitmap(*b, size, {0, frame * getHeight()}, alpha);
}

void AbstractBitmapBox::draw(Vgui::CDrawContext* context)
{
    const float alpha = getAlpha();
    if (!crossfadesFrames())
        drawFrame(context, getFrame(), alpha);
    else
    {
        const float v = getDisplayValue();
        if (v == 1.f)
            drawFrame(context, frameCount - 1, alpha);
        else
        {
            const float x = static_cast<float>(frameCount - 1) * v;
            const auto i = static_cast<std::int32_t>(x);
            const float lower = frameToValue(i);
            const float step = frameToValue(1);
            drawFrame(context, i, alpha);
            if (step > 0)
                drawFrame(context, i + 1, alpha * (v - lower) / step);
        }
    }
    setDirty(false);
}
} // namespace Tolvane
