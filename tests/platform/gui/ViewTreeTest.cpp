#include "platform/gui/CFrame.h"
#include "platform/gui/CViewContainer.h"

#include <gtest/gtest.h>

using namespace Vgui;

namespace
{
int destroyed = 0;

class CountedView : public CView
{
public:
    using CView::CView;
    ~CountedView() override { ++destroyed; }
};

class SizeWatcher : public CViewContainer
{
public:
    using CViewContainer::CViewContainer;
    CMessageResult notify(CBaseObject* sender, const char* message) override
    {
        if (std::strcmp(message, kMsgViewSizeChanged) == 0)
            changed.push_back(sender);
        return kMessageNotified;
    }
    std::vector<CBaseObject*> changed;
};
} // namespace

TEST(ViewTree, ForgetAtZeroDeletesAndParentsOwnOneReference)
{
    destroyed = 0;
    auto* view = new CountedView(CRect(0, 0, 10, 10));
    view->remember();
    view->forget();
    EXPECT_EQ(destroyed, 0);
    {
        CViewContainer container(CRect(0, 0, 100, 100));
        container.addView(view);
        EXPECT_EQ(view->getNbReference(), 1);
        view->remember(); // a script still holds it
        container.removeView(view, true);
        EXPECT_EQ(destroyed, 0) << "a held view outlives its removal";
        EXPECT_FALSE(view->isAttached());
        container.addView(view); // back, with the holder's reference
        auto* other = new CountedView(CRect(0, 0, 1, 1));
        container.addView(other);
        container.removeView(other, false);
        EXPECT_EQ(destroyed, 0) << "removeView without forget keeps the view";
        other->forget();
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2) << "the container's destruction forgets its children";
}

TEST(ViewTree, SetViewSizeTellsTheParentOnlyWhenTheSizeChanges)
{
    SizeWatcher parent(CRect(0, 0, 100, 100));
    auto* child = new CView(CRect(0, 0, 10, 10));
    parent.addView(child);
    child->setViewSize(CRect(0, 0, 10, 10));
    EXPECT_TRUE(parent.changed.empty());
    child->setViewSize(CRect(5, 5, 20, 20));
    ASSERT_EQ(parent.changed.size(), 1u);
    EXPECT_EQ(parent.changed[0], child);
    EXPECT_EQ(child->getMouseableArea(), CRect(5, 5, 20, 20));
}

TEST(ViewTree, GetViewAtFindsTheTopmostAndTheDeepest)
{
    CFrame frame(CRect(0, 0, 200, 200));
    auto* box = new CViewContainer(CRect(10, 10, 110, 110));
    auto* inner = new CView(CRect(10, 10, 30, 30)); // (20..40) in the frame
    box->addView(inner);
    frame.addView(box);
    auto* above = new CView(CRect(100, 100, 150, 150));
    frame.addView(above);

    EXPECT_EQ(frame.getViewAt(CPoint(25, 25)), box);
    EXPECT_EQ(frame.getViewAt(CPoint(25, 25), true), inner);
    EXPECT_EQ(frame.getViewAt(CPoint(105, 105)), above) << "the last child is on top";
    frame.changeViewZOrder(above, 0);
    EXPECT_EQ(frame.getViewAt(CPoint(105, 105)), box);
    EXPECT_EQ(frame.getViewAt(CPoint(190, 190)), nullptr);

    CPoint p(0, 0);
    inner->localToFrame(p);
    EXPECT_EQ(p, CPoint(10, 10)) << "inner's parent coordinates start at the box's corner";
    EXPECT_TRUE(frame.isChild(inner, true));
    EXPECT_FALSE(frame.isChild(inner, false));
}

TEST(ViewTree, InvalidMarksTheFrameAreaAtOnce)
{
    CFrame frame(CRect(0, 0, 200, 200));
    auto* box = new CViewContainer(CRect(10, 10, 110, 110));
    auto* inner = new CView(CRect(10, 10, 30, 30));
    box->addView(inner);
    frame.addView(box);
    frame.clearDirtyRect();
    inner->invalid();
    EXPECT_EQ(frame.getDirtyRect(), CRect(20, 20, 40, 40));
}

TEST(ViewTree, SizeToFitCoversTheChildren)
{
    CViewContainer c(CRect(5, 5, 6, 6));
    c.addView(new CView(CRect(0, 0, 30, 10)));
    c.addView(new CView(CRect(10, 20, 15, 45)));
    c.sizeToFit();
    EXPECT_EQ(c.getViewSize(), CRect(5, 5, 35, 50));
}
