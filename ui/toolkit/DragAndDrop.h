#pragma once

#include "platform/gui/CFrame.h"
#include "platform/gui/IDataPackage.h"
#include "ui/toolkit/TextVectorBox.h"

#include <string>

namespace Tolvane
{
/** A view that takes in-window drops: the tracker asks acceptDrop before making it the target
    and then tells it when a drag enters, moves over and leaves it. The drop itself arrives
    through the view's own onDrop. Points are in frame coordinates. */
class IDropable
{
public:
    virtual ~IDropable() = default;
    /** Whether the view would take this package now. */
    [[nodiscard]] virtual bool acceptDrop(Vgui::IDataPackage* data) = 0;
    virtual void onDragEnter(Vgui::IDataPackage* data, const Vgui::CPoint& where) { (void)data; (void)where; }
    virtual void onDragMove(Vgui::IDataPackage* data, const Vgui::CPoint& where) { (void)data; (void)where; }
    virtual void onDragLeave(Vgui::IDataPackage* data, const Vgui::CPoint& where) { (void)data; (void)where; }
};

/** Follows the pointer during an in-window drag: finds the view that would take the drop,
    sends it enter, move and leave notices, and delivers the drop. Main thread only. */
class DropTargetTracker
{
public:
    DropTargetTracker() = default;
    virtual ~DropTargetTracker() = default;

    /** One step of a drag; where comes in the source's parent coordinates and leaves in frame
        coordinates. A source is never its own target. */
    void trackDrag(Vgui::CView* source, Vgui::CPoint& where, Vgui::IDataPackage* data);
    /** Offers the drop to the view under where and up its parents (acceptDrop is not asked)
        until one takes it; forgets the target without a leave notice. where converts as above. */
    bool drop(Vgui::CView* source, Vgui::CPoint& where, Vgui::IDataPackage* data);
    /** The first accepting IDropable from the view under where (frame coordinates) upwards. */
    [[nodiscard]] Vgui::CView* findDropTarget(Vgui::CView* source, const Vgui::CPoint& where, Vgui::IDataPackage* data) const;
    /** The deepest view under where (frame coordinates), else the frame's child there. */
    [[nodiscard]] Vgui::CView* getViewUnderPointer(Vgui::CView* source, const Vgui::CPoint& where) const;

    [[nodiscard]] Vgui::CView* getCurrentTarget() const noexcept { return currentTarget; }

protected:
    /** The view that last received an enter notice (not owned). */
    Vgui::CView* currentTarget = nullptr;
};

inline constexpr const char* DragBoxName = "DragBox";

/** The floating representation of a drag: a text box of skin class "DragBox". */
class DragBox : public TextVectorBox<&DragBoxName>
{
public:
    explicit DragBox(const Vgui::CRect& size, Vgui::IControlListener* listener = nullptr, std::int32_t tag = 0)
        : TextVectorBox<&DragBoxName>(size, listener, tag) {}
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "DragBox") == 0 || TextVectorBox<&DragBoxName>::isTypeOf(s); }
};

/** Drag-source mix-in of a control: recognises a drag from presses and moves (more than
    2 pixels with the same left or right button), shows a DragBox, feeds the tracker and drops
    itself (it is the data package) at the release. The control calls onDragMouseDown, -Moved
    and -Up from its own mouse handlers. */
class IDragable : public Vgui::IDataPackage, public Vgui::IKeyboardHook, public DropTargetTracker
{
public:
    /** Left, middle, right, fourth or fifth button present, with the left or the right among them. */
    [[nodiscard]] virtual bool isDragButton(const Vgui::CButtonState& buttons) const;
    virtual Vgui::CMouseEventResult onDragMouseMoved(Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    virtual Vgui::CMouseEventResult onDragMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    virtual Vgui::CMouseEventResult onDragMouseUp(Vgui::CPoint& where, const Vgui::CButtonState& buttons);
    virtual void onDragStart(const Vgui::CPoint& where, const Vgui::CButtonState& buttons) = 0;
    /** At the release of a drag, before the drop. */
    virtual void onDragEnd(const Vgui::CPoint& where, const Vgui::CButtonState& buttons) = 0;
    /** At every release while drags are enabled, drag or not. */
    virtual void onDragFinished() = 0;
    /** Size and text of the floating representation; false for none. */
    virtual bool getDragRepresentation(Vgui::CRect& rect, std::string& text) = 0;
    /** The view that is the source. */
    [[nodiscard]] virtual Vgui::CView* getView() = 0;
    /** True swallows every key while a drag is under way. */
    [[nodiscard]] virtual bool wantsKeyboardHook() const { return false; }
    std::int32_t onKeyDown(std::int32_t key, std::int32_t modifiers, Vgui::CFrame* frame) override;
    [[nodiscard]] virtual bool isDragEnabled() const { return true; }
    /** A DragBox at where (source's parent coordinates) added to the source's frame. */
    virtual Vgui::CView* createDragView(const Vgui::CRect& rect, const Vgui::CPoint& where, const std::string& text);
    /** Offset of the representation from the pointer. */
    [[nodiscard]] virtual Vgui::CPoint getDragOffset(const Vgui::CRect& rect) const { (void)rect; return {}; }
    /** Moves the representation so that its top-left is where (frame coordinates) plus the offset. */
    virtual void moveDragView(Vgui::CView* view, const Vgui::CPoint& where);

    [[nodiscard]] bool isDragging() const noexcept { return dragging; }
    [[nodiscard]] Vgui::CView* getDragView() const noexcept { return dragView; }
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "IDataPackage") == 0 || Vgui::IDataPackage::isTypeOf(s); }

protected:
    bool dragging = false;
    Vgui::CPoint pressPoint;
    Vgui::CButtonState pressButtons = 0;
    Vgui::CView* dragView = nullptr;
};
} // namespace Tolvane
