#include "platform/gui/CView.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/CViewContainer.h"

namespace Vgui
{
CView::CView(const CRect& s) : size(s), mouseableArea(s) {}

CView::~CView() = default;

void CView::setViewSize(const CRect& rect, bool invalidate)
{
    if (rect == size)
        return;
    if (invalidate)
        invalid();
    size = rect;
    mouseableArea = rect;
    if (invalidate)
        invalid();
    if (parentView != nullptr)
        parentView->notify(this, kMsgViewSizeChanged);
}

CPoint& CView::localToFrame(CPoint& p) const
{
    for (const CView* v = parentView; v != nullptr; v = v->parentView)
        if (v->parentView != nullptr || v != frame)
            p.offset(v->size.left, v->size.top);
    return p;
}

CPoint& CView::frameToLocal(CPoint& p) const
{
    for (const CView* v = parentView; v != nullptr; v = v->parentView)
        if (v->parentView != nullptr || v != frame)
            p.offset(-v->size.left, -v->size.top);
    return p;
}

bool CView::hitTest(const CPoint& where, const CButtonState&)
{
    return mouseableArea.pointInside(where);
}

void CView::setVisible(bool v)
{
    if (visible == v)
        return;
    visible = v;
    invalidRect(size);
}

void CView::setAlphaValue(float a)
{
    if (alpha == a)
        return;
    alpha = a;
    invalid();
}

void CView::drawRect(CDrawContext* context, const CRect&)
{
    draw(context);
}

void CView::invalid()
{
    setDirty(false);
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect)
{
    if (parentView != nullptr && frame != nullptr)
    {
        CPoint tl = rect.getTopLeft();
        localToFrame(tl);
        frame->addDirtyRect(CRect(tl, rect.getSize()));
    }
}

bool CView::attached(CView* parent)
{
    parentView = parent;
    frame = parent != nullptr ? parent->getFrame() : nullptr;
    return true;
}

bool CView::removed(CView*)
{
    if (frame != nullptr)
        frame->onViewRemoved(this);
    parentView = nullptr;
    frame = nullptr;
    return true;
}
} // namespace Vgui
