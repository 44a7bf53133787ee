#pragma once

#include "platform/gui/CViewContainer.h"
#include "platform/gui/IScrollbarDrawer.h"

namespace Vgui
{
class CScrollView;

/** A scroll bar: a track with a scroller whose length shows the visible part of the content.
    Drawn by its IScrollbarDrawer when one is set (else by a plain built-in look). */
class CScrollbar : public CView
{
public:
    CScrollbar(const CRect& size, Direction direction, CScrollView* owner);
    void setDrawer(IScrollbarDrawer* d) { drawer = d; }
    [[nodiscard]] IScrollbarDrawer* getDrawer() const noexcept { return drawer; }
    [[nodiscard]] Direction getDirection() const noexcept { return direction; }
    /** The scroller's rectangle in this bar's parent coordinates. */
    [[nodiscard]] CRect getScrollerRect() const;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

private:
    Direction direction;
    CScrollView* owner;
    IScrollbarDrawer* drawer = nullptr;
    CPoint dragStart;
    CPoint offsetAtStart;
};

/** A container whose children live in a larger content area, shown through the view and
    moved by scroll bars and the mouse wheel. Style bits: kHorizontalScrollbar 1,
    kVerticalScrollbar 2, kDontDrawFrame 4, kOverlayScrollbars 16, kAutoHideScrollbars 64 (a
    bar shows only while the content does not fit its direction; hidden, it takes no room). */
class CScrollView : public CViewContainer
{
public:
    enum Style : std::int32_t
    {
        kHorizontalScrollbar = 1,
        kVerticalScrollbar = 2,
        kDontDrawFrame = 4,
        kOverlayScrollbars = 16,
        kAutoHideScrollbars = 64,
    };

    CScrollView(const CRect& size, const CRect& containerSize, std::int32_t style, CCoord scrollbarWidth = 10);

    [[nodiscard]] std::int32_t getStyle() const noexcept { return style; }
    /** Changes the style: scroll bars come and go with their bits (a new bar gets the drawer
        of the existing one). */
    void setStyle(std::int32_t newStyle);
    [[nodiscard]] CCoord getScrollbarWidth() const noexcept { return barWidth; }
    void setScrollbarWidth(CCoord width);
    [[nodiscard]] const CRect& getContainerSize() const noexcept { return containerSize; }
    void setContainerSize(const CRect& r);
    /** The visible part of the content: the view minus the shown bars (unless they overlay). */
    [[nodiscard]] CRect getVisibleArea() const;
    /** How far the content is scrolled (top-left of the visible part, in content units). */
    [[nodiscard]] CPoint getScrollOffset() const noexcept { return offset; }
    /** Scrolls, clamped to the content. */
    void setScrollOffset(CPoint p);
    /** Pixels one wheel step moves. */
    void setWheelStep(CCoord s) { wheelStep = s; }
    [[nodiscard]] CCoord getWheelStep() const noexcept { return wheelStep; }
    void setScrollbarDrawer(IScrollbarDrawer* d);
    [[nodiscard]] CScrollbar* getVerticalScrollbar() const noexcept { return vbar; }
    [[nodiscard]] CScrollbar* getHorizontalScrollbar() const noexcept { return hbar; }
    void setFrameColor(const CColor& c) { frameColor = c; }

    /** Adds content views (their sizes in content coordinates). */
    bool addView(CView* view) override;
    using CViewContainer::addView;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "CScrollView") == 0 || CViewContainer::isTypeOf(s); }

    /** The content container (children added with addView go there). */
    [[nodiscard]] CViewContainer* getContent() const noexcept { return content; }

private:
    void layout();
    /** Shows or hides the bars by the auto-hide rule. */
    void showBars();

    std::int32_t style;
    CRect containerSize;
    CCoord barWidth;
    CCoord wheelStep = 10;
    CPoint offset;
    CColor frameColor = kBlackCColor;
    CViewContainer* content = nullptr;
    CScrollbar* vbar = nullptr;
    CScrollbar* hbar = nullptr;
};
} // namespace Vgui
