#pragma once

#include "platform/gui/CBaseObject.h"

namespace Vgui
{
class CDrawContext;
class CFrame;
class CViewContainer;
class IDataPackage;

/** A view of the tree: a rectangle in its parent's coordinates, owned (one reference) by its
    parent container. Views are not platform widgets; the frame dispatches events to them. */
class CView : public CBaseObject
{
public:
    explicit CView(const CRect& size);
    ~CView() override;

    // Geometry ----
    [[nodiscard]] const CRect& getViewSize() const noexcept { return size; }
    /** Sets the size; the mouseable area follows. Tells the parent (kMsgViewSizeChanged) and
        marks the old and new areas dirty when the size really changed. */
    virtual void setViewSize(const CRect& rect, bool invalid = true);
    [[nodiscard]] const CRect& getMouseableArea() const noexcept { return mouseableArea; }
    void setMouseableArea(const CRect& r) { mouseableArea = r; }
    [[nodiscard]] CCoord getWidth() const { return size.getWidth(); }
    [[nodiscard]] CCoord getHeight() const { return size.getHeight(); }
    /** Converts a point in this view's parent coordinates up to frame coordinates. */
    CPoint& localToFrame(CPoint& p) const;
    CPoint& frameToLocal(CPoint& p) const;
    /** True when where (parent coordinates) is inside the mouseable area. */
    [[nodiscard]] virtual bool hitTest(const CPoint& where, const CButtonState& buttons = 0);

    // Flags ----
    void setVisible(bool v);
    [[nodiscard]] bool isVisible() const noexcept { return visible; }
    void setAlphaValue(float a);
    [[nodiscard]] float getAlphaValue() const noexcept { return alpha; }
    void setMouseEnabled(bool e) { mouseEnabled = e; }
    [[nodiscard]] bool getMouseEnabled() const noexcept { return mouseEnabled; }
    void setTransparency(bool t) { transparent = t; }
    [[nodiscard]] bool getTransparency() const noexcept { return transparent; }
    [[nodiscard]] virtual bool wantsFocus() const { return false; }

    // Drawing ----
    /** Draws the view; its size is in the context's current coordinates. */
    virtual void draw(CDrawContext* context) { (void)context; setDirty(false); }
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    /** Marks the whole view for redrawing, at once (the frame collects the area). */
    virtual void invalid();
    virtual void invalidRect(const CRect& rect);
    void setDirty(bool d = true) { dirty = d; }
    [[nodiscard]] bool isDirty() const noexcept { return dirty; }

    // Events ----
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) { (void)where; (void)buttons; return kMouseEventNotImplemented; }
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) { (void)where; (void)buttons; return kMouseEventNotImplemented; }
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) { (void)where; (void)buttons; return kMouseEventNotImplemented; }
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons) { (void)where; (void)buttons; return kMouseEventNotImplemented; }
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons) { (void)where; (void)buttons; return kMouseEventNotImplemented; }
    virtual bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) { (void)where; (void)distance; (void)buttons; return false; }
    /** A key; -1 when not handled. */
    virtual std::int32_t onKeyDown(std::int32_t key, std::int32_t modifiers) { (void)key; (void)modifiers; return -1; }
    /** Files or text dropped on the view from outside (where in parent coordinates); false
        passes the drop on to the parent. */
    virtual bool onDrop(IDataPackage* data, const CPoint& where) { (void)data; (void)where; return false; }
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    /** Called by the frame's idle when wantIdle is set. */
    virtual void onIdle() {}
    void setWantsIdle(bool w) { wantIdle = w; }
    [[nodiscard]] bool wantsIdle() const noexcept { return wantIdle; }

    // Tree ----
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    [[nodiscard]] bool isAttached() const noexcept { return parentView != nullptr; }
    [[nodiscard]] CView* getParentView() const noexcept { return parentView; }
    [[nodiscard]] CFrame* getFrame() const noexcept { return frame; }
    [[nodiscard]] virtual CViewContainer* asViewContainer() { return nullptr; }

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CView") == 0 || CBaseObject::isTypeOf(s); }

protected:
    CRect size;
    CRect mouseableArea;
    CView* parentView = nullptr;
    CFrame* frame = nullptr;

private:
    float alpha = 1.f;
    bool visible = true;
    bool mouseEnabled = true;
    bool transparent = false;
    bool dirty = false;
    bool wantIdle = false;
};
} // namespace Vgui
