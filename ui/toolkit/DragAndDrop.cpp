#include "ui/toolkit/DragAndDrop.h"

namespace Tolvane
{
namespace
{
constexpr std::int32_t kAnyDragButton = Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;
constexpr std::int32_t kLeftOrRight = Vgui::kLButton | Vgui::kRButton;
} // namespace

// DropTargetTracker ----

Vgui::CView* DropTargetTracker::getViewUnderPointer(Vgui::CView* source, const Vgui::CPoint& where) const
{
    Vgui::CFrame* frame = source != nullptr ? source->getFrame() : nullptr;
    if (frame == nullptr)
        return nullptr;
    Vgui::CView* v = frame->getViewAt(where, true);
    if (v == nullptr)
        v = frame->getViewAt(where, false);
    // The floating representation sits under the pointer; look through it, or it would hide
    // every target.
    if (v != nullptr && v->isTypeOf("DragBox"))
    {
        v->setVisible(false);
        Vgui::CView* under = getViewUnderPointer(source, where);
        v->setVisible(true);
        return under;
    }
    return v;
}

Vgui::CView* DropTargetTracker::findDropTarget(Vgui::CView* source, const Vgui::CPoint& where, Vgui::IDataPackage* data) const
{
    for (Vgui::CView* v = getViewUnderPointer(source, where); v != nullptr; v = v->getParentView())
        if (auto* d = dynamic_cast<IDropable*>(v); d != nullptr && d->acceptDrop(data))
            return v;
    return nullptr;
}

void DropTargetTracker::trackDrag(Vgui::CView* source, Vgui::CPoint& where, Vgui::IDataPackage* data)
{
    if (source == nullptr)
        return;
    source->localToFrame(where);
    Vgui::CView* candidate = findDropTarget(source, where, data);
    if (candidate != nullptr && candidate == currentTarget)
    {
        dynamic_cast<IDropable*>(candidate)->onDragMove(data, where);
        return;
    }
    if (currentTarget != nullptr)
    {
        if (auto* d = dynamic_cast<IDropable*>(currentTarget))
            d->onDragLeave(data, where);
        currentTarget = nullptr;
    }
    if (candidate == source)
        return;
    currentTarget = candidate;
    if (candidate != nullptr)
        dynamic_cast<IDropable*>(candidate)->onDragEnter(data, where);
}

bool DropTargetTracker::drop(Vgui::CView* source, Vgui::CPoint& where, Vgui::IDataPackage* data)
{
    if (source == nullptr)
        return false;
    source->localToFrame(where);
    bool taken = false;
    for (Vgui::CView* v = getViewUnderPointer(source, where); v != nullptr && !taken; v = v->getParentView())
        taken = v->onDrop(data, where);
    currentTarget = nullptr;
    return taken;
}

// IDragable ----

bool IDragable::isDragButton(const Vgui::CButtonState& buttons) const
{
    const std::int32_t b = buttons.getButtonState() & kAnyDragButton;
    return b != 0 && (b & kLeftOrRight) != 0;
}

Vgui::CMouseEventResult IDragable::onDragMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!isDragEnabled() || !isDragButton(buttons))
        return Vgui::kMouseEventNotHandled;
    dragging = false;
    currentTarget = nullptr;
    pressPoint = where;
    pressButtons = buttons;
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult IDragable::onDragMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    if (!isDragButton(buttons))
        return Vgui::kMouseEventHandled;
    Vgui::CView* source = getView();
    if (dragging)
    {
        Vgui::CPoint p = where;
        trackDrag(source, p, this);
        if (dragView != nullptr)
            moveDragView(dragView, p);
        return Vgui::kMouseEventHandled;
    }
    if (buttons.getButtonState() != pressButtons.getButtonState())
    {
        // The buttons changed before the drag began: end the press where it started, through
        // the frame, so the source's own release handling runs.
        if (source != nullptr && source->getFrame() != nullptr)
        {
            Vgui::CPoint p = pressPoint;
            source->localToFrame(p);
            source->getFrame()->platformOnMouseUp(p, pressButtons);
        }
        return Vgui::kMouseEventHandled;
    }
    const double dx = where.x - pressPoint.x;
    const double dy = where.y - pressPoint.y;
    if (dx * dx + dy * dy <= 4.0)
        return Vgui::kMouseEventHandled;
    if (wantsKeyboardHook() && source != nullptr && source->getFrame() != nullptr)
        source->getFrame()->registerKeyboardHook(this);
    onDragStart(where, buttons);
    dragging = true;
    Vgui::CRect rect;
    std::string text;
    if (getDragRepresentation(rect, text))
        dragView = createDragView(rect, where, text);
    return Vgui::kMouseEventHandled;
}

Vgui::CMouseEventResult IDragable::onDragMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
{
    Vgui::CView* source = getView();
    if (dragging && dragView != nullptr)
    {
        if (auto* parent = dragView->getParentView(); parent != nullptr && parent->asViewContainer() != nullptr)
        {
            parent->asViewContainer()->removeView(dragView, true);
            parent->invalid();
        }
        else
            dragView->forget();
        dragView = nullptr;
    }
    if (!isDragEnabled())
        return Vgui::kMouseEventNotHandled;
    if (dragging)
    {
        if (wantsKeyboardHook() && source != nullptr && source->getFrame() != nullptr)
            source->getFrame()->unregisterKeyboardHook(this);
        onDragEnd(where, buttons);
        Vgui::CPoint p = where;
        drop(source, p, this);
        currentTarget = nullptr;
    }
    pressButtons = 0;
    dragging = false;
    onDragFinished();
    return Vgui::kMouseEventHandled;
}

std::int32_t IDragable::onKeyDown(std::int32_t key, std::int32_t modifiers, Vgui::CFrame* frame)
{
    (void)key;
    (void)modifiers;
    (void)frame;
    return 1;
}

Vgui::CView* IDragable::createDragView(const Vgui::CRect& rect, const Vgui::CPoint& where, const std::string& text)
{
    Vgui::CView* source = getView();
    if (source == nullptr || source->getFrame() == nullptr)
        return nullptr;
    Vgui::CPoint p = where;
    source->localToFrame(p);
    auto* box = new DragBox(Vgui::CRect(p, rect.getSize()), nullptr, 0);
    box->setText(text);
    box->setDirty(true);
    source->getFrame()->addView(box);
    return box;
}

void IDragable::moveDragView(Vgui::CView* view, const Vgui::CPoint& where)
{
    view->invalid();
    Vgui::CRect r = view->getViewSize();
    const Vgui::CPoint offset = getDragOffset(r);
    r.moveTo(where.x + offset.x, where.y + offset.y);
    view->setViewSize(r, true);
    view->setMouseableArea(r);
    view->invalid();
}
} // namespace Tolvane
