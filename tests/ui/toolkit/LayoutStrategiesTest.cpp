#include "ui/toolkit/StrategyContainer.h"

#include <gtest/gtest.h>

using namespace Vgui;
using Tolvane::ConstraintLayoutStrategy;
using Tolvane::GridLayoutStrategy;

namespace
{
using GridContainer = Tolvane::StrategyContainer<GridLayoutStrategy, CViewContainer>;
using ConstraintContainer = Tolvane::StrategyContainer<ConstraintLayoutStrategy, CViewContainer>;

/** Owns the container (the test's one reference). */
template <typename C>
struct Owned
{
    explicit Owned(const CRect& r) : c(new C(r)) {}
    ~Owned() { c->forget(); }
    C* operator->() { return c; }
    C* c;
};
} // namespace

TEST(GridLayout, CentresEachChildInItsCellRowByRow)
{
    Owned<GridContainer> g(CRect(0, 0, 300, 100));
    g->getStrategy().setGrid(3, 2);
    ASSERT_EQ(g->getStrategy().getCellWidth(), 100);
    ASSERT_EQ(g->getStrategy().getCellHeight(), 50);
    std::vector<CView*> views;
    for (int i = 0; i < 7; ++i)
    {
        views.push_back(new CView(CRect(0, 0, 30, 20)));
        g->addView(views.back());
    }
    EXPECT_EQ(views[0]->getViewSize(), CRect(35, 15, 65, 35)) << "30 x 20 in a 100 x 50 cell";
    EXPECT_EQ(views[3]->getViewSize(), CRect(35, 65, 65, 85)) << "the fourth child starts row 1";
    EXPECT_EQ(views[6]->getViewSize(), CRect(35, 115, 65, 135)) << "rows beyond the last continue below";
    EXPECT_EQ(views[0]->getMouseableArea(), views[0]->getViewSize());
}

TEST(GridLayout, RoundsHalvesUpAndTruncatesCellSizes)
{
    EXPECT_EQ(Tolvane::roundLayoutCoord(12.5), 13);
    EXPECT_EQ(Tolvane::roundLayoutCoord(-0.5), 0);
    EXPECT_EQ(Tolvane::roundLayoutCoord(-0.6), -1);
    Owned<GridContainer> g(CRect(0, 0, 101, 51));
    EXPECT_EQ(g->getStrategy().getCellWidth(), 50) << "default 2 x 2 cells, truncated";
    g->getStrategy().setGap(4, 0);
    g->getStrategy().setGrid(3, 1);
    EXPECT_EQ(g->getStrategy().getCellWidth(), 31) << "(101 - 2 * 4) / 3 = 31.0, truncated";
    auto* v = new CView(CRect(0, 0, 6, 6));
    g->addView(v);
    // Cell (0, 0, 31, 51): centre 15.5, 25.5 → left 12.5 → 13, top 22.5 → 23.
    EXPECT_EQ(v->getViewSize(), CRect(13, 23, 19, 29));
}

TEST(GridLayout, PaddingOffsetAndGapsShapeTheCell)
{
    Owned<GridContainer> g(CRect(0, 0, 200, 100));
    auto& s = g->getStrategy();
    s.setCellSize(50, 40);
    s.setGap(10, 5);
    s.setOffset(3, 4);
    s.setPadding(1, 2, 3, 4);
    EXPECT_EQ(s.getCellRect(1, 1), CRect(64, 51, 110, 85));
}

TEST(GridLayout, DisabledGridLeavesChildrenInPlace)
{
    Owned<GridContainer> g(CRect(0, 0, 200, 100));
    g->getStrategy().setEnabled(false);
    auto* v = new CView(CRect(7, 9, 17, 19));
    g->addView(v);
    EXPECT_EQ(v->getViewSize(), CRect(7, 9, 17, 19));
    EXPECT_EQ(g->getStrategy().getCurrentColumn(), 0);
}

TEST(ConstraintLayout, KindsMoveTheEdgesTheTableNames)
{
    const CRect r(100, 100, 200, 150);
    const CRect v(0, 0, 20, 10);
    struct Case { int kind; double d; CRect want; };
    const Case cases[] = {
        {Tolvane::RightOf, 2, {202 + 5, 0, 227, 10}},
        {Tolvane::Below, 2, {0, 152 + 6, 20, 168}},
        {Tolvane::LeftOf, 2, {77, 0, 97, 10}},
        {Tolvane::Above, 2, {0, 86, 20, 96}},
        {Tolvane::AlignLeft, 2, {102, 0, 122, 10}},
        {Tolvane::AlignRight, 2, {178, 0, 198, 10}},
        {Tolvane::AlignTop, 2, {0, 102, 20, 112}},
        {Tolvane::AlignBottom, 2, {0, 138, 20, 148}},
        {Tolvane::Center, 99, {140, 120, 160, 130}},
        {Tolvane::RightEdgeToLeft, 2, {0, 0, 102, 10}},
        {Tolvane::LeftEdgeToRight, 2, {202, 0, 20, 10}},
        {Tolvane::BottomEdgeToTop, 2, {0, 0, 20, 98}},
        {Tolvane::TopEdgeToBottom, 2, {0, 152, 20, 10}},
        {Tolvane::ExtendRight, 2, {0, 0, 202, 10}},
        {Tolvane::ExtendDown, 2, {0, 0, 20, 152}},
        {Tolvane::ExtendLeft, 2, {22, 0, 20, 10}},
        {Tolvane::ExtendUp, 2, {0, 12, 20, 10}},
        {17, 2, v},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstraintLayoutStrategy::applyKind(c.kind, v, r, c.d, 5, 6), c.want) << "kind " << c.kind;
}

TEST(ConstraintLayout, ChangesPropagateAndCyclesSettleInOnePass)
{
    Owned<ConstraintContainer> f(CRect(0, 0, 400, 300));
    auto* a = new CView(CRect(0, 0, 50, 20));
    auto* b = new CView(CRect(0, 0, 30, 20));
    auto* c = new CView(CRect(0, 0, 30, 20));
    f->addView(a);
    f->addView(b);
    f->addView(c);
    auto& s = f->getStrategy();
    s.addConstraint(b, a, Tolvane::RightOf, 0);
    s.addConstraint(c, b, Tolvane::RightOf, 0);
    s.addConstraint(a, c, Tolvane::Below, 0); // closes a cycle a → b → c → a
    s.layout(a);
    EXPECT_EQ(b->getViewSize(), CRect(50, 0, 80, 20));
    EXPECT_EQ(c->getViewSize(), CRect(80, 0, 110, 20));
    EXPECT_EQ(a->getViewSize(), CRect(0, 20, 50, 40)) << "c moved a once; the cycle stopped there";
    for (const auto& k : s.getConstraints())
        EXPECT_TRUE(k.active) << "every constraint is active again after the pass";

    // Moving a through its own size re-lays out the dependants through the container.
    a->setViewSize(CRect(10, 20, 60, 40));
    EXPECT_EQ(b->getViewSize(), CRect(60, 0, 90, 20));
}

TEST(ConstraintLayout, RemovedViewCollapsesAndDestroyedViewDropsItsConstraints)
{
    Owned<ConstraintContainer> f(CRect(0, 0, 400, 300));
    auto* a = new CView(CRect(0, 0, 50, 20));
    auto* b = new CView(CRect(0, 0, 30, 20));
    f->addView(a);
    f->addView(b);
    f->getStrategy().addConstraint(b, a, Tolvane::RightOf, 0);
    f->getStrategy().layout(a);
    ASSERT_EQ(b->getViewSize().left, 50);

    a->remember(); // a lives on after its removal
    f->removeView(a, true);
    EXPECT_TRUE(f->getStrategy().isCollapsed(a));
    EXPECT_EQ(b->getViewSize().left, 0) << "b closes the gap left by a";
    f->addView(a); // the container takes our reference back
    EXPECT_FALSE(f->getStrategy().isCollapsed(a));
    EXPECT_EQ(b->getViewSize().left, 50) << "a back at its real size";

    f->removeView(a, true); // the last reference: a is destroyed
    EXPECT_TRUE(f->getStrategy().getConstraints().empty());
    EXPECT_EQ(b->getViewSize().left, 50) << "no layout on destruction";
}

TEST(ConstraintLayout, SizeChangeInsideARunningLayoutStartsNoSecondLayout)
{
    struct Counting : Tolvane::StrategyContainer<ConstraintLayoutStrategy, CViewContainer>
    {
        using StrategyContainer::StrategyContainer;
        void onLayoutChanged() override { ++changes; }
        int changes = 0;
    };
    Owned<Counting> f(CRect(0, 0, 400, 300));
    auto* a = new CView(CRect(0, 0, 50, 20));
    auto* b = new CView(CRect(0, 0, 30, 20));
    f->addView(a);
    f->addView(b);
    f->getStrategy().addConstraint(b, a, Tolvane::RightOf, 0);
    f.c->changes = 0;
    // a's change runs a layout that moves b; b's own size message must not start another.
    a->setViewSize(CRect(0, 0, 70, 20));
    EXPECT_EQ(f.c->changes, 1);
    EXPECT_EQ(b->getViewSize().left, 70);
}

TEST(ConstraintLayout, AutoChainTiesEachViewToThePreviousOne)
{
    Owned<ConstraintContainer> f(CRect(0, 0, 400, 300));
    f->getStrategy().setAutoChain(true, Tolvane::RightOf, 4);
    auto* a = new CView(CRect(0, 0, 20, 10));
    auto* b = new CView(CRect(0, 0, 20, 10));
    auto* c = new CView(CRect(0, 0, 20, 10));
    f->addView(a);
    f->addView(b);
    f->addView(c);
    EXPECT_EQ(b->getViewSize().left, 24);
    EXPECT_EQ(c->getViewSize().left, 48);
}

TEST(TableLayout, CellsFlowRightAndGrowToTheirViews)
{
    using Table = Tolvane::StrategyContainer<Tolvane::TableLayoutStrategy, CViewContainer>;
    Owned<Table> t(CRect(0, 0, 400, 100));
    auto& s = t->getStrategy();
    s.setFlow(true, false);
    s.setGaps(5, 0);
    s.setMinimumWidth(40);
    s.setMinimumHeight(20);
    auto* a = new CView(CRect(0, 0, 30, 10));
    auto* b = new CView(CRect(0, 0, 60, 10));
    auto* c = new CView(CRect(0, 0, 30, 10));
    t->addView(a);
    t->addView(b);
    t->addView(c);
    EXPECT_EQ(a->getViewSize(), CRect(5, 5, 35, 15)) << "centred in a 40 x 20 cell";
    EXPECT_EQ(b->getViewSize(), CRect(45, 5, 105, 15)) << "the cell widens to the view";
    EXPECT_EQ(c->getViewSize(), CRect(125, 5, 155, 15)) << "later cells keep the wider size";
}
