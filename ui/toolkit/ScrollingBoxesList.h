#pragma once

#include "kernel/IAbstractDataSource.h"
#include "platform/gui/CScrollView.h"
#include "ui/toolkit/Panels.h"

#include <string>
#include <vector>

namespace Tolvane
{
/** A scroll view whose background moves with its content; the wheel moves 5 % of the visible
    part per step. */
class IScrollingContainer : public Vgui::CScrollView
{
public:
    /** A zero-area content size uses the view's own rectangle. Both scroll bars, no frame. */
    IScrollingContainer(const Vgui::CRect& size, const Vgui::CPoint& contentSize, Vgui::CCoord scrollbarWidth);
    /** Sets the content size and the wheel step that goes with it. */
    void setContentSize(const Vgui::CRect& r);
};

/** A scroll view that shows one box (a child view) per entry of a data source, in columns, and
    scrolls to an entry with an eased animation ("hscroll", "vscroll" on the frame's animator).
    It owns its boxes only while attached; the scroll position survives a detach. */
class IScrollingBoxesListDisplayer : public Vgui::CScrollView
{
public:
    IScrollingBoxesListDisplayer(const Vgui::CRect& size, int columns, IAbstractDataSource* source, std::int32_t style,
                                 Vgui::CCoord scrollbarWidth);
    ~IScrollingBoxesListDisplayer() override;

    /** Scrolls so that entry index is fully visible, over animationMs (0: at once). With
        deferred scrolling on, only remembers index. */
    virtual void makeItemVisible(int index, unsigned animationMs);
    /** 1 - 2^(-10 t). */
    [[nodiscard]] virtual AnimationEffect::Easing getEasing() const { return &AnimationEffect::exponentialOut; }
    /** A tick of a scroll animation: position is the offset on that axis, in pixels. */
    virtual void onScrollAnimation(const std::string& name, float position);
    /** Marks every box and the list for redrawing (when attached). */
    virtual void redrawItems();
    /** Brings the boxes in line with the source's entry count (when attached). */
    virtual void reloadItems();
    [[nodiscard]] virtual bool keepBoxesOnReload() const { return true; }
    [[nodiscard]] virtual Vgui::CRect getItemRect(int index) const;
    /** One box at the origin. */
    [[nodiscard]] virtual Vgui::CRect getBoxRect() const = 0;
    /** A new box for entry index at rect (content coordinates), or null. */
    [[nodiscard]] virtual Vgui::CView* createBox(const Vgui::CRect& rect, int index) = 0;

    /** Switching it off scrolls to the remembered entry over 100 ms. */
    void setDeferredScrolling(bool on);
    [[nodiscard]] int getPendingEntry() const noexcept { return pendingEntry; }
    void setWheelScrolling(bool on) noexcept { wheelScrolling = on; }
    void setGaps(double horizontal, double vertical) noexcept { horizontalGap = horizontal; verticalGap = vertical; }
    /** Observes source instead (null allowed). */
    void setSource(IAbstractDataSource* source);
    [[nodiscard]] const std::vector<Vgui::CView*>& getBoxes() const noexcept { return boxes; }
    [[nodiscard]] int getColumns() const noexcept { return columns; }

    bool attached(Vgui::CView* parent) override;
    bool removed(Vgui::CView* parent) override;
    bool onWheel(const Vgui::CPoint& where, float distance, const Vgui::CButtonState& buttons) override;
    bool isTypeOf(const char* s) const override { return std::strcmp(s, "IScrollingBoxesListDisplayer") == 0 || CScrollView::isTypeOf(s); }

protected:
    void layoutBoxes();
    void stopScrollAnimations();

    IAbstractDataSource* source = nullptr;
    int columns;
    double horizontalGap = 0;
    double verticalGap = 0;
    std::vector<Vgui::CView*> boxes;

private:
    picoevents::ScopedCallbackID itemSubscription;
    picoevents::ScopedCallbackID listSubscription;
    Vgui::CPoint savedOffset;
    bool wheelScrolling = true;
    bool deferredScrolling = false;
    int pendingEntry = -1;
};

/** The skinned box list: "scrollbarWidth" (10), "horizontalSpace", "verticalSpace",
    "backgroundColor" and "borderColor" (a frame when not transparent) of its class. */
class ScrollingBoxesListDisplayer : public IScrollingBoxesListDisplayer
{
public:
    ScrollingBoxesListDisplayer(const char* className, const Vgui::CRect& size, int columns, IAbstractDataSource* source);

protected:
    /** Reads the gaps, background and border of className (null: none). */
    void applySkinClass(const char* className);
};
} // namespace Tolvane
