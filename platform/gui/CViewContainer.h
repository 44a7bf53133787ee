#pragma once

#include "platform/gui/CView.h"

#include <vector>

namespace Vgui
{
class CBitmap;

/** A view holding ordered children (first drawn first, last on top), each with one reference
    owned by the container. Children's sizes are in the container's coordinates, relative to
    its top-left corner. Mouse events go to the topmost child under the point that answers
    anything but "not implemented"; "not implemented" and "not handled" stay distinct. */
class CViewContainer : public CView
{
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    /** Adds a child on top; the container takes over the caller's reference. */
    virtual bool addView(CView* view);
    /** Adds a child with a new size. */
    bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
    /** Adds a child just below before (on top when before is not a child). */
    virtual bool addView(CView* view, CView* before);
    /** Removes a child; withForget drops the container's reference (deleting it when last). */
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    /** Moves a child to position index (0 = bottom). */
    bool changeViewZOrder(CView* view, std::size_t index);

    [[nodiscard]] std::size_t getNbViews() const noexcept { return children.size(); }
    [[nodiscard]] CView* getView(std::size_t index) const { return index < children.size() ? children[index] : nullptr; }
    [[nodiscard]] bool isChild(CView* view, bool deep = false) const;
    [[nodiscard]] const std::vector<CView*>& getChildren() const noexcept { return children; }
    /** The topmost visible child at where (this view's parent coordinates); with deep, the
        innermost view inside nested containers. */
    [[nodiscard]] CView* getViewAt(const CPoint& where, bool deep = false, bool mouseEnabledOnly = false) const;
    /** Every view under where, innermost first (the views-under-mouse record). */
    void getViewsAt(const CPoint& where, std::vector<CView*>& views, bool mouseEnabledOnly = true) const;

    void setBackgroundColor(const CColor& c) { backgroundColor = c; invalid(); }
    [[nodiscard]] CColor getBackgroundColor() const noexcept { return backgroundColor; }
    /** The background bitmap, drawn at its own size from the top-left corner. */
    void setBackground(CBitmap* bitmap);
    [[nodiscard]] CBitmap* getBackground() const noexcept { return background.get(); }
    /** Grows or shrinks to the union of the children's rectangles (keeping the origin). */
    bool sizeToFit();

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    /** Draws the background (colour, then bitmap). */
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    bool hitTest(const CPoint& where, const CButtonState& buttons) override;

    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    CViewContainer* asViewContainer() override { return this; }
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CViewContainer") == 0 || CView::isTypeOf(s); }

    /** The child that took the last mouse-down and gets its moves and release, if any. */
    [[nodiscard]] CView* getMouseDownView() const noexcept { return mouseDownView; }

protected:
    /** where converted from parent coordinates to this container's child coordinates. */
    [[nodiscard]] CPoint toChild(const CPoint& where) const { return {where.x - size.left, where.y - size.top}; }

    std::vector<CView*> children;
    CView* mouseDownView = nullptr;

private:
    CColor backgroundColor = kTransparentCColor;
    SharedPointer<CBitmap> background;
};
} // namespace Vgui
