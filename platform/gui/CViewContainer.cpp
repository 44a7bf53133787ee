#include "platform/gui/CViewContainer.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"

#include <algorithm>

namespace Vgui
{
CViewContainer::CViewContainer(const CRect& s) : CView(s) {}

CViewContainer::~CViewContainer()
{
    removeAll(true);
}

bool CViewContainer::addView(CView* view)
{
    return addView(view, nullptr);
}

bool CViewContainer::addView(CView* view, const CRect& area, bool enabled)
{
    if (view == nullptr)
        return false;
    view->setViewSize(area, false);
    view->setMouseEnabled(enabled);
    return addView(view);
}

bool CViewContainer::addView(CView* view, CView* before)
{
    if (view == nullptr || view->isAttached() || view == this)
        return false;
    auto at = std::find(children.begin(), children.end(), before);
    children.insert(at, view);
    view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto at = std::find(children.begin(), children.end(), view);
    if (at == children.end())
        return false;
    view->invalid();
    children.erase(at);
    if (mouseDownView == view)
        mouseDownView = nullptr;
    view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::changeViewZOrder(CView* view, std::size_t index)
{
    auto at = std::find(children.begin(), children.end(), view);
    if (at == children.end() || index >= children.size())
        return false;
    children.erase(at);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->invalid();
    return true;
}

bool CViewContainer::isChild(CView* view, bool deep) const
{
    for (auto* c : children)
    {
        if (c == view)
            return true;
        if (deep)
            if (auto* cc = c->asViewContainer(); cc != nullptr && cc->isChild(view, true))
                return true;
    }
    return false;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool mouseEnabledOnly) const
{
    const CPoint local = toChild(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || !c->getViewSize().pointInside(local))
            continue;
        if (mouseEnabledOnly && !c->getMouseEnabled())
            continue;
        if (deep)
            if (auto* cc = c->asViewContainer())
                if (CView* inner = cc->getViewAt(local, true, mouseEnabledOnly))
                    return inner;
        return c;
    }
    return nullptr;
}

void CViewContainer::getViewsAt(const CPoint& where, std::vector<CView*>& views, bool mouseEnabledOnly) const
{
    const CPoint local = toChild(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || (mouseEnabledOnly && !c->getMouseEnabled()) || !c->getViewSize().pointInside(local))
            continue;
        if (auto* cc = c->asViewContainer())
            cc->getViewsAt(local, views, mouseEnabledOnly);
        views.push_back(c);
        return;
    }
}

void CViewContainer::setBackground(CBitmap* bitmap)
{
    background = SharedPointer<CBitmap>(bitmap);
    invalid();
}

bool CViewContainer::sizeToFit()
{
    if (children.empty())
        return false;
    CRect bounds = children.front()->getViewSize();
    for (auto* c : children)
        bounds.unite(c->getViewSize());
    CRect r = size;
    r.setWidth(bounds.right);
    r.setHeight(bounds.bottom);
    setViewSize(r);
    return true;
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    if (backgroundColor.alpha != 0)
    {
        context->setFillColor(backgroundColor);
        context->drawRect(rect, kDrawFilled);
    }
    if (background)
        context->drawBitmap(*background, CRect(0, 0, background->getWidth(), background->getHeight()));
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    context->saveGlobalState();
    CGraphicsTransform t;
    t.translate(size.left, size.top);
    context->pushTransform(t);
    const CRect local(0, 0, size.getWidth(), size.getHeight());
    drawBackgroundRect(context, local);
    CRect update = updateRect;
    update.offset(-size.left, -size.top);
    for (auto* c : children)
    {
        if (!c->isVisible() || !c->getViewSize().rectOverlap(update))
            continue;
        const float alpha = context->getGlobalAlpha();
        context->setGlobalAlpha(alpha * c->getAlphaValue());
        c->drawRect(context, update);
        context->setGlobalAlpha(alpha);
    }
    context->popTransform();
    context->restoreGlobalState();
    setDirty(false);
}

bool CViewContainer::hitTest(const CPoint& where, const CButtonState& buttons)
{
    return CView::hitTest(where, buttons);
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const CPoint local = toChild(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (!c->isVisible() || !c->getMouseEnabled() || !c->hitTest(local, buttons))
            continue;
        CPoint p = local;
        const CMouseEventResult r = c->onMouseDown(p, buttons);
        if (r == kMouseEventNotImplemented)
            continue;
        if (r == kMouseEventHandled)
            mouseDownView = c;
        return r;
    }
    return kMouseEventNotImplemented;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (mouseDownView == nullptr)
        return kMouseEventNotImplemented;
    CView* v = mouseDownView;
    v->remember();
    CPoint p = toChild(where);
    const CMouseEventResult r = v->onMouseUp(p, buttons);
    mouseDownView = nullptr;
    v->forget();
    return r;
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (mouseDownView == nullptr)
        return kMouseEventNotImplemented;
    CPoint p = toChild(where);
    const CMouseEventResult r = mouseDownView->onMouseMoved(p, buttons);
    if (r == kMouseMoveEventHandledButDontNeedMoreEvents)
        mouseDownView = nullptr;
    return r;
}

bool CViewContainer::onWheel(const CPoint& where, float distance, const CButtonState& buttons)
{
    const CPoint local = toChild(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        CView* c = *it;
        if (c->isVisible() && c->getMouseEnabled() && c->hitTest(local, buttons) && c->onWheel(local, distance, buttons))
            return true;
    }
    return false;
}

bool CViewContainer::attached(CView* parent)
{
    CView::attached(parent);
    for (auto* c : children)
        c->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent)
{
    for (auto* c : children)
        c->removed(this);
    CView::removed(parent);
    // The children stay ours: give them their parent back, now without a frame.
    for (auto* c : children)
        c->attached(this);
    return true;
}
} // namespace Vgui
