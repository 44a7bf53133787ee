#include "ui/toolkit/ScrollingBoxesList.h"

#include "platform/gui/CFrame.h"
#include "ui/toolkit/GuiProperties.h"

#include <algorithm>
#include <cmath>

namespace Tolvane
{
namespace
{
/** Hands a scroll animation's ticks to its list. */
struct ScrollAnimationTarget : Vgui::IAnimationTarget
{
    explicit ScrollAnimationTarget(IScrollingBoxesListDisplayer* list) : list(list) {}
    void animationStart(Vgui::CView*, const std::string&) override {}
    void animationTick(Vgui::CView*, const std::string& name, float position) override { list->onScrollAnimation(name, position); }
    void animationFinished(Vgui::CView*, const std::string&, bool) override {}
    IScrollingBoxesListDisplayer* list;
};

constexpr const char* hscroll = "hscroll";
constexpr const char* vscroll = "vscroll";
} // namespace

// IScrollingContainer ----

IScrollingContainer::IScrollingContainer(const Vgui::CRect& size, const Vgui::CPoint& contentSize, Vgui::CCoord scrollbarWidth)
    : CScrollView(size,
                  contentSize.x * contentSize.y == 0 ? Vgui::CRect(0, 0, size.getWidth(), size.getHeight())
                                                     : Vgui::CRect(0, 0, contentSize.x, contentSize.y),
                  kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame, scrollbarWidth)
{
}

void IScrollingContainer::setContentSize(const Vgui::CRect& r)
{
    setContainerSize(r);
    getContent()->setViewSize(Vgui::CRect(0, 0, r.getWidth(), r.getHeight()), true);
    const double visible = getVisibleArea().getHeight();
    setWheelStep(BoxListGeometry::wheelIncrement(visible, r.getHeight()) * r.getHeight());
}

// IScrollingBoxesListDisplayer ----

IScrollingBoxesListDisplayer::IScrollingBoxesListDisplayer(const Vgui::CRect& size, int columns, IAbstractDataSource* s,
                                                           std::int32_t style, Vgui::CCoord scrollbarWidth)
    : CScrollView(size, Vgui::CRect(0, 0, size.getWidth(), size.getHeight()), style, scrollbarWidth),
      columns(std::max(1, columns))
{
    setSource(s);
}

IScrollingBoxesListDisplayer::~IScrollingBoxesListDisplayer() = default;

void IScrollingBoxesListDisplayer::setSource(IAbstractDataSource* s)
{
    itemSubscription.unsubscribe();
    listSubscription.unsubscribe();
    source = s;
    if (source == nullptr)
        return;
    itemSubscription = source->itemChanged.subscribe([this](int) { redrawItems(); });
    listSubscription = source->dataChanged.subscribe([this](int) { reloadItems(); });
}

Vgui::CRect IScrollingBoxesListDisplayer::getItemRect(int index) const
{
    return BoxListGeometry{getBoxRect(), columns, horizontalGap, verticalGap}.itemRect(index);
}

void IScrollingBoxesListDisplayer::redrawItems()
{
    if (!isAttached())
        return;
    for (Vgui::CView* b : boxes)
        b->invalid();
    invalid();
}

void IScrollingBoxesListDisplayer::reloadItems()
{
    if (!isAttached())
        return;
    if (!keepBoxesOnReload())
    {
        for (Vgui::CView* b : boxes)
            getContent()->removeView(b, true);
        boxes.clear();
    }
    const int n = source != nullptr ? std::max(0, source->getItemCount()) : 0;
    if (static_cast<int>(boxes.size()) < n)
    {
        for (int k = static_cast<int>(boxes.size()); k < n; ++k)
        {
            // Content coordinates: the scroll view shifts its content as a whole.
            Vgui::CView* box = createBox(getItemRect(k), k);
            if (box == nullptr)
                continue;
            box->setVisible(false);
            addView(box);
            box->setVisible(true);
            box->setDirty(true);
            boxes.push_back(box);
        }
        layoutBoxes();
    }
    else if (static_cast<int>(boxes.size()) > n)
    {
        while (static_cast<int>(boxes.size()) > n)
        {
            Vgui::CView* b = boxes.back();
            boxes.pop_back();
            b->setVisible(false);
            getContent()->removeView(b, true);
        }
        layoutBoxes();
    }
    redrawItems();
}

void IScrollingBoxesListDisplayer::layoutBoxes()
{
    const BoxListGeometry g{getBoxRect(), columns, horizontalGap, verticalGap};
    const Vgui::CRect content = g.contentRect(static_cast<int>(boxes.size()));
    setContainerSize(content);
    getContent()->setViewSize(Vgui::CRect(0, 0, content.getWidth(), content.getHeight()), true);
    const double visible = getVisibleArea().getHeight();
    setWheelStep(BoxListGeometry::wheelIncrement(visible, content.getHeight()) * content.getHeight());
    // Boxes follow the box width (for example after the list was resized).
    if (!boxes.empty() && boxes.front()->getWidth() != g.box.getWidth())
    {
        const double dw = g.box.getWidth() - boxes.front()->getWidth();
        for (Vgui::CView* b : boxes)
        {
            Vgui::CRect r = b->getViewSize();
            r.right += dw;
            b->setViewSize(r, true);
            b->setMouseableArea(r);
        }
    }
    setDirty(true);
}

void IScrollingBoxesListDisplayer::setDeferredScrolling(bool on)
{
    deferredScrolling = on;
    if (!on && pendingEntry >= 0)
    {
        const int index = std::exchange(pendingEntry, -1);
        makeItemVisible(index, 100);
    }
}

void IScrollingBoxesListDisplayer::makeItemVisible(int index, unsigned animationMs)
{
    if (deferredScrolling)
    {
        pendingEntry = index;
        return;
    }
    if (index < 0 || index >= static_cast<int>(boxes.size()))
        return;
    const Vgui::CRect box = boxes[static_cast<std::size_t>(index)]->getViewSize();
    const Vgui::CRect visible = getVisibleArea();
    const Vgui::CPoint current = getScrollOffset();
    Vgui::CPoint target = current;
    if ((getStyle() & kVerticalScrollbar) != 0)
    {
        if (box.top < current.y)
            target.y = box.top;
        else if (box.bottom > current.y + visible.getHeight())
            target.y = box.bottom - visible.getHeight();
    }
    if ((getStyle() & kHorizontalScrollbar) != 0)
    {
        if (box.left < current.x)
            target.x = box.left;
        else if (box.left != 0 && box.right > current.x + visible.getWidth())
            target.x = box.right - visible.getWidth();
    }
    if (target == current)
        return;
    Vgui::CFrame* frame = getFrame();
    if (animationMs == 0 || frame == nullptr)
    {
        setScrollOffset(target);
        invalid();
        return;
    }
    stopScrollAnimations();
    auto* animator = frame->getAnimator();
    if (target.x != current.x)
        animator->addAnimation(this, hscroll, new ScrollAnimationTarget(this),
                               new AnimationEffect(static_cast<float>(current.x), static_cast<float>(target.x), getEasing(), animationMs));
    if (target.y != current.y)
        animator->addAnimation(this, vscroll, new ScrollAnimationTarget(this),
                               new AnimationEffect(static_cast<float>(current.y), static_cast<float>(target.y), getEasing(), animationMs));
}

void IScrollingBoxesListDisplayer::onScrollAnimation(const std::string& name, float position)
{
    Vgui::CPoint o = getScrollOffset();
    if (name == hscroll && o.x != position)
        o.x = position;
    else if (name == vscroll && o.y != position)
        o.y = position;
    else
        return;
    setScrollOffset(o);
    invalid();
}

void IScrollingBoxesListDisplayer::stopScrollAnimations()
{
    if (Vgui::CFrame* frame = getFrame())
    {
        frame->getAnimator()->removeAnimation(this, hscroll);
        frame->getAnimator()->removeAnimation(this, vscroll);
    }
}

bool IScrollingBoxesListDisplayer::attached(Vgui::CView* parent)
{
    const bool r = CScrollView::attached(parent);
    reloadItems();
    if (!(getScrollOffset() == savedOffset))
        setScrollOffset(savedOffset);
    return r;
}

bool IScrollingBoxesListDisplayer::removed(Vgui::CView* parent)
{
    stopScrollAnimations();
    savedOffset = getScrollOffset();
    while (!boxes.empty())
    {
        Vgui::CView* b = boxes.back();
        boxes.pop_back();
        b->setVisible(false);
        getContent()->removeView(b, true);
    }
    layoutBoxes();
    return CScrollView::removed(parent);
}

bool IScrollingBoxesListDisplayer::onWheel(const Vgui::CPoint& where, float distance, const Vgui::CButtonState& buttons)
{
    if (!wheelScrolling)
        return false;
    stopScrollAnimations();
    return CScrollView::onWheel(where, distance, buttons);
}

// ScrollingBoxesListDisplayer ----

namespace
{
Vgui::CCoord barWidthOf(const char* className)
{
    return className != nullptr ? GuiProperties::templatedInt(className, "scrollbarWidth", 10) : 10;
}
} // namespace

ScrollingBoxesListDisplayer::ScrollingBoxesListDisplayer(const char* className, const Vgui::CRect& size, int columns,
                                                         IAbstractDataSource* source)
    : IScrollingBoxesListDisplayer(size, columns, source, kVerticalScrollbar | kDontDrawFrame, barWidthOf(className))
{
    applySkinClass(className);
}

void ScrollingBoxesListDisplayer::applySkinClass(const char* className)
{
    if (className == nullptr)
        return;
    setGaps(GuiProperties::templatedInt(className, "horizontalSpace", 0), GuiProperties::templatedInt(className, "verticalSpace", 0));
    setBackgroundColor(GuiProperties::templatedColor(className, "backgroundColor", Vgui::kTransparentCColor));
    const Vgui::CColor border = GuiProperties::templatedColor(className, "borderColor", Vgui::kTransparentCColor);
    if (!(border == Vgui::kTransparentCColor))
    {
        setFrameColor(border);
        setStyle(getStyle() & ~kDontDrawFrame);
    }
}
} // namespace Tolvane
