#include "platform/gui/CScrollView.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"

#include <algorithm>
#include <utility>

namespace Vgui
{
CScrollbar::CScrollbar(const CRect& s, Direction d, CScrollView* o) : CView(s), direction(d), owner(o) {}

CRect CScrollbar::getScrollerRect() const
{
    const CRect visible = owner->getVisibleArea();
    const CRect content = owner->getContainerSize();
    const CPoint off = owner->getScrollOffset();
    CRect r = size;
    if (direction == Direction::kVertical)
    {
        const double total = std::max(1.0, content.getHeight());
        const double len = std::clamp(visible.getHeight() / total, 0.0, 1.0) * size.getHeight();
        r.top = size.top + off.y / total * size.getHeight();
        r.bottom = r.top + len;
    }
    else
    {
        const double total = std::max(1.0, content.getWidth());
        const double len = std::clamp(visible.getWidth() / total, 0.0, 1.0) * size.getWidth();
        r.left = size.left + off.x / total * size.getWidth();
        r.right = r.left + len;
    }
    return r;
}

void CScrollbar::draw(CDrawContext* context)
{
    if (drawer != nullptr)
    {
        drawer->drawScrollbarBackground(context, size, direction, this);
        drawer->drawScrollbarScroller(context, getScrollerRect(), direction, this);
    }
    else
    {
        context->setFillColor(CColor(200, 200, 200, 255));
        context->drawRect(size, kDrawFilled);
        context->setFillColor(CColor(120, 120, 120, 255));
        context->drawRect(getScrollerRect(), kDrawFilled);
    }
    setDirty(false);
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    dragStart = where;
    offsetAtStart = owner->getScrollOffset();
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    const CRect content = owner->getContainerSize();
    CPoint off = offsetAtStart;
    if (direction == Direction::kVertical)
        off.y += (where.y - dragStart.y) * content.getHeight() / std::max(1.0, size.getHeight());
    else
        off.x += (where.x - dragStart.x) * content.getWidth() / std::max(1.0, size.getWidth());
    owner->setScrollOffset(off);
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint&, const CButtonState&)
{
    return kMouseEventHandled;
}

CScrollView::CScrollView(const CRect& s, const CRect& c, std::int32_t st, CCoord w)
    : CViewContainer(s), style(st), containerSize(c), barWidth(w)
{
    content = new CViewContainer(CRect(0, 0, c.getWidth(), c.getHeight()));
    CViewContainer::addView(content);
    if (style & kVerticalScrollbar)
    {
        vbar = new CScrollbar(CRect(), Direction::kVertical, this);
        CViewContainer::addView(vbar);
    }
    if (style & kHorizontalScrollbar)
    {
        hbar = new CScrollbar(CRect(), Direction::kHorizontal, this);
        CViewContainer::addView(hbar);
    }
    showBars();
    layout();
}

void CScrollView::setStyle(std::int32_t newStyle)
{
    IScrollbarDrawer* drawer = vbar != nullptr ? vbar->getDrawer() : hbar != nullptr ? hbar->getDrawer() : nullptr;
    style = newStyle;
    const auto update = [&](CScrollbar*& bar, bool wanted, Direction direction) {
        if (wanted && bar == nullptr)
        {
            bar = new CScrollbar(CRect(), direction, this);
            bar->setDrawer(drawer);
            CViewContainer::addView(bar);
        }
        else if (!wanted && bar != nullptr)
        {
            CViewContainer::removeView(std::exchange(bar, nullptr), true);
        }
    };
    update(vbar, (style & kVerticalScrollbar) != 0, Direction::kVertical);
    update(hbar, (style & kHorizontalScrollbar) != 0, Direction::kHorizontal);
    setScrollOffset(offset);
}

void CScrollView::setScrollbarWidth(CCoord width)
{
    barWidth = width;
    setScrollOffset(offset);
}

CRect CScrollView::getVisibleArea() const
{
    CRect r(0, 0, size.getWidth(), size.getHeight());
    if (!(style & kOverlayScrollbars))
    {
        if (vbar != nullptr && vbar->isVisible())
            r.right -= barWidth;
        if (hbar != nullptr && hbar->isVisible())
            r.bottom -= barWidth;
    }
    return r;
}

void CScrollView::showBars()
{
    bool vertical = vbar != nullptr, horizontal = hbar != nullptr;
    if (style & kAutoHideScrollbars)
    {
        // A bar shown on one axis narrows the other, which may then need its bar too.
        const CCoord room = (style & kOverlayScrollbars) ? 0 : barWidth;
        const CCoord w = size.getWidth(), h = size.getHeight();
        vertical = vbar != nullptr && containerSize.getHeight() > h;
        horizontal = hbar != nullptr && containerSize.getWidth() > w - (vertical ? room : 0);
        vertical = vbar != nullptr && containerSize.getHeight() > h - (horizontal ? room : 0);
    }
    if (vbar != nullptr && vbar->isVisible() != vertical)
        vbar->setVisible(vertical);
    if (hbar != nullptr && hbar->isVisible() != horizontal)
        hbar->setVisible(horizontal);
}

void CScrollView::layout()
{
    const CCoord w = size.getWidth(), h = size.getHeight();
    const bool vertical = vbar != nullptr && vbar->isVisible(), horizontal = hbar != nullptr && hbar->isVisible();
    if (vbar != nullptr)
        vbar->setViewSize(CRect(w - barWidth, 0, w, horizontal ? h - barWidth : h), false);
    if (hbar != nullptr)
        hbar->setViewSize(CRect(0, h - barWidth, vertical ? w - barWidth : w, h), false);
    content->setViewSize(CRect(-offset.x, -offset.y, containerSize.getWidth() - offset.x, containerSize.getHeight() - offset.y), false);
    invalid();
}

void CScrollView::setContainerSize(const CRect& r)
{
    containerSize = r;
    setScrollOffset(offset);
}

void CScrollView::setScrollOffset(CPoint p)
{
    showBars();
    const CRect visible = getVisibleArea();
    p.x = std::clamp(p.x, 0.0, std::max(0.0, containerSize.getWidth() - visible.getWidth()));
    p.y = std::clamp(p.y, 0.0, std::max(0.0, containerSize.getHeight() - visible.getHeight()));
    // A text edit stands over its box in the frame, outside this view's clipping: scrolling
    // ends it as the focus moving elsewhere does, so it is not left over other views.
    if (p != offset && frame != nullptr && dynamic_cast<CTextEdit*>(frame->getFocusView()) != nullptr)
        frame->setFocusView(nullptr);
    offset = p;
    layout();
}

void CScrollView::setScrollbarDrawer(IScrollbarDrawer* d)
{
    if (vbar != nullptr)
        vbar->setDrawer(d);
    if (hbar != nullptr)
        hbar->setDrawer(d);
}

bool CScrollView::addView(CView* view)
{
    return content->addView(view);
}

void CScrollView::setViewSize(const CRect& rect, bool inval)
{
    CViewContainer::setViewSize(rect, inval);
    setScrollOffset(offset);
}

void CScrollView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    context->saveGlobalState();
    CGraphicsTransform tr;
    tr.translate(size.left, size.top);
    context->pushTransform(tr);
    drawBackgroundRect(context, CRect(0, 0, size.getWidth(), size.getHeight()));

    // The content is clipped to the visible area (the clip is in untransformed coordinates).
    const CRect visible = getVisibleArea();
    const auto& t = context->getCurrentTransform();
    const CPoint a = t.transform(visible.getTopLeft()), b = t.transform(visible.getBottomRight());
    CRect clip(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    const CRect old = context->getClipRect();
    clip.bound(old);
    context->setClipRect(clip);
    CRect update = updateRect;
    update.offset(-size.left, -size.top);
    content->drawRect(context, update);
    context->setClipRect(old);

    for (CScrollbar* bar : {vbar, hbar})
        if (bar != nullptr && bar->isVisible())
            bar->draw(context);
    if (!(style & kDontDrawFrame))
    {
        context->setFrameColor(frameColor);
        context->setLineWidth(1);
        context->setDrawMode(kAliasing);
        context->drawRect(CRect(0, 0, size.getWidth(), size.getHeight()), kDrawStroked);
    }
    context->popTransform();
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult CScrollView::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseEventResult CScrollView::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    return CViewContainer::onMouseMoved(where, buttons);
}

CMouseEventResult CScrollView::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    return CViewContainer::onMouseUp(where, buttons);
}

bool CScrollView::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    if (CViewContainer::onWheel(where, distance, buttons))
        return true;
    CPoint off = offset;
    // A positive distance scrolls up (towards the start); Shift scrolls horizontally.
    if ((buttons & kShift) || vbar == nullptr)
        off.x -= distance * wheelStep;
    else
        off.y -= distance * wheelStep;
    setScrollOffset(off);
    return true;
}
} // namespace Vgui
