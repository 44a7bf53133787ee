#include "platform/gui/CFrame.h"

#include "platform/gui/Animator.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/ModalGuard.h"

#include <algorithm>

namespace Vgui
{
CFrame::CFrame(const CRect& s) : CViewContainer(s), services(std::make_shared<IPlatformFrameServices>())
{
    frame = this;
}

CFrame::~CFrame()
{
    if (animator != nullptr)
        animator->forget();
    setModalView(nullptr);
    removeAll(true);
}

bool CFrame::open(std::shared_ptr<IPlatformFrameServices> s)
{
    if (s)
        services = std::move(s);
    opened = true;
    return true;
}

void CFrame::close()
{
    opened = false;
}

bool CFrame::setSize(CCoord width, CCoord height)
{
    CRect r = size;
    r.setWidth(width);
    r.setHeight(height);
    CView::setViewSize(r);
    addDirtyRect(CRect(0, 0, width, height));
    return true;
}

bool CFrame::setModalView(CView* view)
{
    if (view != nullptr && modalView != nullptr)
        return false;
    if (modalView != nullptr)
    {
        CView* old = std::exchange(modalView, nullptr);
        removeView(old, true);
    }
    if (view != nullptr)
    {
        modalView = view;
        addView(view);
    }
    return true;
}

Animator* CFrame::getAnimator()
{
    if (animator == nullptr)
        animator = new Animator();
    return animator;
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    CView* old = std::exchange(focusView, view);
    if (old != nullptr)
        old->looseFocus();
    if (view != nullptr)
        view->takeFocus();
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook) { keyboardHooks.push_back(hook); }
void CFrame::unregisterKeyboardHook(IKeyboardHook* hook) { std::erase(keyboardHooks, hook); }
void CFrame::registerMouseObserver(IMouseObserver* observer) { mouseObservers.push_back(observer); }
void CFrame::unregisterMouseObserver(IMouseObserver* observer) { std::erase(mouseObservers, observer); }

void CFrame::onViewRemoved(CView* view)
{
    if (focusView == view)
        focusView = nullptr;
    if (modalView == view)
        modalView = nullptr;
    if (std::find(mouseViews.begin(), mouseViews.end(), view) != mouseViews.end())
    {
        std::erase(mouseViews, view);
        view->forget();
    }
}

void CFrame::clearViewsUnderMouse()
{
    for (CView* v : std::exchange(mouseViews, {}))
    {
        CPoint p = mousePosition;
        v->frameToLocal(p);
        v->onMouseExited(p, mouseButtons);
        for (auto* o : mouseObservers)
            o->onMouseExited(v, this);
        v->forget();
    }
}

void CFrame::updateViewsUnderMouse(const CPoint& where, const CButtonState& buttons)
{
    std::vector<CView*> now;
    // With a modal view only it and its children can be under the pointer (it is the top child).
    if (modalView == nullptr || modalView->getViewSize().pointInside(where))
        getViewsAt(CPoint(where.x + size.left, where.y + size.top), now);

    // Exited: views no longer under the pointer, innermost first.
    for (auto it = mouseViews.begin(); it != mouseViews.end();)
    {
        CView* v = *it;
        if (std::find(now.begin(), now.end(), v) != now.end())
        {
            ++it;
            continue;
        }
        it = mouseViews.erase(it);
        CPoint p = where;
        v->frameToLocal(p);
        v->onMouseExited(p, buttons);
        for (auto* o : mouseObservers)
            o->onMouseExited(v, this);
        v->forget();
    }
    // Entered: new views, outermost first.
    for (auto it = now.rbegin(); it != now.rend(); ++it)
    {
        CView* v = *it;
        if (std::find(mouseViews.begin(), mouseViews.end(), v) != mouseViews.end())
            continue;
        v->remember();
        mouseViews.insert(mouseViews.begin(), v);
        CPoint p = where;
        v->frameToLocal(p);
        v->onMouseEntered(p, buttons);
        for (auto* o : mouseObservers)
            o->onMouseEntered(v, this);
    }
    // Keep innermost-first order as reported by the tree.
    std::vector<CView*> ordered;
    for (auto* v : now)
        if (std::find(mouseViews.begin(), mouseViews.end(), v) != mouseViews.end())
            ordered.push_back(v);
    mouseViews = ordered;
}

CMouseEventResult CFrame::platformOnMouseDown(CPoint where, const CButtonState& buttons)
{
    mousePosition = where;
    mouseButtons = buttons;
    for (auto* o : std::vector<IMouseObserver*>(mouseObservers))
        if (o->onMouseDown(this, where, buttons) == kMouseEventHandled)
            return kMouseEventHandled;
    updateViewsUnderMouse(where, buttons);
    CPoint p(where.x + size.left, where.y + size.top);
    if (modalView != nullptr)
    {
        CPoint local = where;
        if (!modalView->getMouseEnabled() || !modalView->hitTest(local, buttons))
            return kMouseEventHandled; // the modal view swallows clicks outside it
        const CMouseEventResult r = modalView->onMouseDown(local, buttons);
        mouseDownView = r == kMouseEventHandled ? modalView : nullptr;
        return r;
    }
    return CViewContainer::onMouseDown(p, buttons);
}

CMouseEventResult CFrame::platformOnMouseMoved(CPoint where, const CButtonState& buttons)
{
    mousePosition = where;
    mouseButtons = buttons;
    if (mouseDownView == nullptr)
        updateViewsUnderMouse(where, buttons);
    CPoint p(where.x + size.left, where.y + size.top);
    if (mouseDownView != nullptr)
        return CViewContainer::onMouseMoved(p, buttons);
    // Hover moves go to the innermost view under the pointer.
    if (!mouseViews.empty())
    {
        CView* v = mouseViews.front();
        CPoint local = where;
        v->frameToLocal(local);
        return v->onMouseMoved(local, buttons);
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint where, const CButtonState& buttons)
{
    mousePosition = where;
    mouseButtons = 0;
    CPoint p(where.x + size.left, where.y + size.top);
    const CMouseEventResult r = CViewContainer::onMouseUp(p, buttons);
    updateViewsUnderMouse(where, 0);
    return r;
}

CMouseEventResult CFrame::platformOnMouseExited(CPoint where, const CButtonState& buttons)
{
    mousePosition = where;
    for (CView* v : std::vector<CView*>(mouseViews))
    {
        CPoint p = where;
        v->frameToLocal(p);
        v->onMouseExited(p, buttons);
        for (auto* o : mouseObservers)
            o->onMouseExited(v, this);
        v->forget();
    }
    mouseViews.clear();
    return kMouseEventHandled;
}

bool CFrame::platformOnMouseWheel(CPoint where, float distance, const CButtonState& buttons)
{
    mousePosition = where;
    if (modalView != nullptr)
        return modalView->onWheel(where, distance, buttons);
    return CViewContainer::onWheel(CPoint(where.x + size.left, where.y + size.top), distance, buttons);
}

std::int32_t CFrame::platformOnKeyDown(std::int32_t key, std::int32_t modifiers)
{
    for (auto* h : std::vector<IKeyboardHook*>(keyboardHooks))
        if (const auto r = h->onKeyDown(key, modifiers, this); r != -1)
            return r;
    if (focusView != nullptr)
        return focusView->onKeyDown(key, modifiers);
    return modalView != nullptr ? modalView->onKeyDown(key, modifiers) : -1;
}

bool CFrame::platformOnDrop(IDataPackage* data, CPoint where)
{
    if (data == nullptr)
        return false;
    CView* v = getViewAt(CPoint(where.x + size.left, where.y + size.top), true);
    for (; v != nullptr && v != this; v = v->getParentView())
    {
        CPoint local = where;
        v->frameToLocal(local);
        if (v->onDrop(data, local))
            return true;
    }
    return false;
}

void CFrame::idle()
{
    if (ModalSession::isModalInProgress())
        return; // deferred to a later idle
    std::vector<CView*> idlers;
    std::vector<CViewContainer*> todo{this};
    while (!todo.empty())
    {
        auto* c = todo.back();
        todo.pop_back();
        for (auto* v : c->getChildren())
        {
            if (v->wantsIdle())
                idlers.push_back(v);
            if (auto* cc = v->asViewContainer())
                todo.push_back(cc);
        }
    }
    for (auto* v : idlers)
    {
        v->remember();
        v->onIdle();
        v->forget();
    }
}

void CFrame::addDirtyRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(CRect(0, 0, size.getWidth(), size.getHeight()));
    if (r.isEmpty())
        return;
    if (dirtyArea.isEmpty())
        dirtyArea = r;
    else
        dirtyArea.unite(r);
    services->invalidRect(r);
}

void CFrame::drawAll(CDrawContext* context)
{
    // The frame's own origin is the context's origin.
    const CRect whole(0, 0, size.getWidth(), size.getHeight());
    drawBackgroundRect(context, whole);
    for (auto* c : children)
    {
        if (!c->isVisible())
            continue;
        const float alpha = context->getGlobalAlpha();
        context->setGlobalAlpha(alpha * c->getAlphaValue());
        c->drawRect(context, whole);
        context->setGlobalAlpha(alpha);
    }
    clearDirtyRect();
}

SharedPointer<CBitmap> CFrame::renderToImage(double scale)
{
    auto bitmap = owned(new CBitmap(size.getWidth() * scale, size.getHeight() * scale));
    auto context = getPlatformFactory().createBitmapContext(*bitmap);
    if (!context)
        return {};
    if (scale != 1.0)
    {
        CGraphicsTransform t;
        t.scale(scale, scale);
        context->pushTransform(t);
    }
    drawAll(context.get());
    context.reset(); // flushes the drawing into the bitmap's pixels
    return bitmap;
}
} // namespace Vgui
