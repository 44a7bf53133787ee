#include "ui/toolkit/ScrollingBoxesList.h"

#include "platform/gui/CFrame.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vgui;

namespace
{
struct Entries : Tolvane::IAbstractDataSource
{
    int count = 10;
    int getItemCount() const override { return count; }
};

/** A one-column list of 100 x 20 boxes, 200 x 100 with a 10-pixel vertical bar. */
struct List : Tolvane::ScrollingBoxesListDisplayer
{
    List(Entries* e) : ScrollingBoxesListDisplayer(nullptr, CRect(0, 0, 200, 100), 1, e) {}
    CRect getBoxRect() const override { return CRect(0, 0, 100, 20); }
    CView* createBox(const CRect& r, int) override { return new CView(r); }
};

struct ListFixture : ::testing::Test
{
    ListFixture()
    {
        frame.open();
        list = new List(&entries);
        frame.addView(list);
    }
    ~ListFixture() override { frame.removeAll(); }
    double offsetY() const { return list->getScrollOffset().y; }

    V3Test::SingletonReset singletons;
    V3Test::ManualTimer clock;
    Entries entries;
    CFrame frame{CRect(0, 0, 300, 300)};
    List* list = nullptr;
};
} // namespace

TEST_F(ListFixture, AttachingBuildsOneBoxPerEntryAndFewerEntriesDropTheLast)
{
    ASSERT_EQ(list->getBoxes().size(), 10u);
    EXPECT_EQ(list->getContainerSize(), CRect(0, 0, 100, 200));
    EXPECT_NEAR(list->getWheelStep(), 5.0, 1e-6) << "5 % of the visible 100 pixels";
    CView* first = list->getBoxes()[0];
    entries.count = 3;
    entries.dataChanged.fire(3);
    ASSERT_EQ(list->getBoxes().size(), 3u);
    EXPECT_EQ(list->getBoxes()[0], first) << "the remaining boxes are kept";
    EXPECT_EQ(list->getContainerSize(), CRect(0, 0, 100, 60));
}

TEST_F(ListFixture, ScrollsOnlyWhenTheEntryIsNotFullyVisible)
{
    list->makeItemVisible(4, 0);
    EXPECT_EQ(offsetY(), 0) << "entry 4 (80..100) is fully visible";
    list->makeItemVisible(7, 0);
    EXPECT_EQ(offsetY(), 60) << "entry 7's bottom at the bottom edge";
    list->makeItemVisible(1, 0);
    EXPECT_EQ(offsetY(), 20) << "entry 1's top at the top edge";
    list->makeItemVisible(42, 0);
    EXPECT_EQ(offsetY(), 20) << "an index outside the boxes does nothing";
}

TEST_F(ListFixture, AnimatedScrollEasesToTheTarget)
{
    list->makeItemVisible(9, 200);
    EXPECT_EQ(offsetY(), 0) << "nothing before the animator's first tick";
    clock.advance(std::chrono::milliseconds(96));
    // The animator's 16 ms ticks start the animation at its first tick: 96 ms of clock are
    // 80 ms of animation, 1 - 2^(-10 * 80 / 200) of the way to 100 (a linear scroll would be at 40).
    EXPECT_NEAR(offsetY(), 100 * (1 - std::pow(2.0, -4.0)), 0.01);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(offsetY(), 100);
}

TEST_F(ListFixture, DeferredScrollingKeepsTheLastEntryAndScrollsThereWhenSwitchedOff)
{
    list->setDeferredScrolling(true);
    list->makeItemVisible(2, 0);
    list->makeItemVisible(9, 0);
    list->makeItemVisible(6, 0);
    EXPECT_EQ(list->getPendingEntry(), 6);
    EXPECT_EQ(offsetY(), 0);
    list->setDeferredScrolling(false);
    EXPECT_EQ(list->getPendingEntry(), -1);
    EXPECT_EQ(offsetY(), 0) << "animated, not at once";
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(offsetY(), 40) << "entry 6 (120..140) at the bottom, over 100 ms";
}

TEST_F(ListFixture, DetachKeepsTheScrollPositionAndDropsTheBoxes)
{
    list->makeItemVisible(9, 0);
    list->remember();
    frame.removeView(list, true);
    EXPECT_TRUE(list->getBoxes().empty());
    frame.addView(list);
    EXPECT_EQ(list->getBoxes().size(), 10u);
    EXPECT_EQ(offsetY(), 100);
}

TEST_F(ListFixture, WheelOffIsNotHandled)
{
    list->setWheelScrolling(false);
    EXPECT_FALSE(list->onWheel(CPoint(10, 10), -1.f, 0));
}

TEST(IScrollingContainer, EmptyContentUsesTheViewAndTheWheelMovesFivePercentOfTheVisiblePart)
{
    auto empty = owned(new Tolvane::IScrollingContainer(CRect(0, 0, 120, 80), CPoint(0, 500), 10));
    EXPECT_EQ(empty->getContainerSize(), CRect(0, 0, 120, 80)) << "width x height 0: the view's rectangle";
    EXPECT_EQ(empty->getStyle(), CScrollView::kHorizontalScrollbar | CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame);
    auto sized = owned(new Tolvane::IScrollingContainer(CRect(0, 0, 120, 80), CPoint(300, 500), 10));
    sized->setContentSize(CRect(0, 0, 300, 700));
    EXPECT_NEAR(sized->getWheelStep(), 0.05 * 70, 1e-5) << "visible height 70 (80 less the bar)";
}

TEST(ScrollingBoxesListDisplayer, ABorderColourOfItsClassTurnsTheFrameOn)
{
    V3Test::SingletonReset singletons;
    Tolvane::GuiProperties::setScale("", 1.f);
    V3Test::mergeSkin("FramedList.borderColor=#FF0000\nFramedList.scrollbarWidth=12\nPlainList.scrollbarWidth=12\n");
    Entries entries;
    struct Named : Tolvane::ScrollingBoxesListDisplayer
    {
        Named(const char* name, Entries* e) : ScrollingBoxesListDisplayer(name, CRect(0, 0, 200, 100), 1, e) {}
        CRect getBoxRect() const override { return CRect(0, 0, 100, 20); }
        CView* createBox(const CRect& r, int) override { return new CView(r); }
    };
    auto framed = owned(new Named("FramedList", &entries));
    EXPECT_EQ(framed->getStyle(), CScrollView::kVerticalScrollbar) << "the no-frame bit is cleared";
    ASSERT_NE(framed->getVerticalScrollbar(), nullptr);
    EXPECT_EQ(framed->getVisibleArea().getWidth(), 188) << "the bar is kept";
    auto plain = owned(new Named("PlainList", &entries));
    EXPECT_EQ(plain->getStyle(), CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame);
}

TEST(CScrollView, SetStyleAddsAndRemovesScrollBarsToMatch)
{
    auto view = owned(new CScrollView(CRect(0, 0, 100, 80), CRect(0, 0, 300, 300), CScrollView::kVerticalScrollbar, 10));
    view->setStyle(CScrollView::kHorizontalScrollbar);
    EXPECT_EQ(view->getVerticalScrollbar(), nullptr);
    ASSERT_NE(view->getHorizontalScrollbar(), nullptr);
    EXPECT_EQ(view->getVisibleArea(), CRect(0, 0, 100, 70));
    EXPECT_EQ(view->getNbViews(), 2u) << "content and one bar";
}
