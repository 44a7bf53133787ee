#include "ui/toolkit/DragAndDrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Vgui;

namespace
{
/** A target that records what the tracker told it; accepts or not as asked. */
struct Target : CView, Tolvane::IDropable
{
    Target(const CRect& r, std::vector<std::string>& log, std::string name, bool accepts, bool takesDrop = true)
        : CView(r), log(log), name(std::move(name)), accepts(accepts), takesDrop(takesDrop) {}
    bool acceptDrop(IDataPackage*) override { return accepts; }
    void onDragEnter(IDataPackage*, const CPoint&) override { log.push_back("enter " + name); }
    void onDragMove(IDataPackage*, const CPoint&) override { log.push_back("move " + name); }
    void onDragLeave(IDataPackage*, const CPoint&) override { log.push_back("leave " + name); }
    bool onDrop(IDataPackage*, const CPoint&) override
    {
        log.push_back("drop " + name);
        return takesDrop;
    }
    std::vector<std::string>& log;
    std::string name;
    bool accepts;
    bool takesDrop;
};

/** A source control: forwards its mouse handlers to the drag logic, records the hooks. */
struct Source : CView, Tolvane::IDragable
{
    Source(const CRect& r, std::vector<std::string>& log) : CView(r), log(log) {}
    CMouseEventResult onMouseDown(CPoint& w, const CButtonState& b) override { return onDragMouseDown(w, b); }
    CMouseEventResult onMouseMoved(CPoint& w, const CButtonState& b) override { return onDragMouseMoved(w, b); }
    CMouseEventResult onMouseUp(CPoint& w, const CButtonState& b) override
    {
        log.push_back("up " + std::to_string(int(w.x)) + "," + std::to_string(int(w.y)));
        return onDragMouseUp(w, b);
    }
    std::uint32_t getCount() const override { return 1; }
    Type getDataType(std::uint32_t) const override { return kText; }
    std::string getData(std::uint32_t, Type& t) const override { t = kText; return "payload"; }
    void onDragStart(const CPoint&, const CButtonState&) override { log.push_back("start"); }
    void onDragEnd(const CPoint&, const CButtonState&) override { log.push_back("end"); }
    void onDragFinished() override { log.push_back("finished"); }
    bool getDragRepresentation(CRect& r, std::string& t) override
    {
        r = CRect(0, 0, 40, 10);
        t = "drag";
        return withRepresentation;
    }
    CView* getView() override { return this; }
    bool isTypeOf(const char* s) const override { return CView::isTypeOf(s); }
    std::vector<std::string>& log;
    bool withRepresentation = true;
};

struct DragFixture : ::testing::Test
{
    DragFixture()
    {
        frame.open();
        source = new Source(CRect(0, 0, 50, 50), log);
        frame.addView(source);
        a = new Target(CRect(100, 0, 150, 50), log, "A", true);
        frame.addView(a);
        b = new Target(CRect(200, 0, 250, 50), log, "B", true);
        frame.addView(b);
    }
    void press(CPoint p, std::int32_t buttons = kLButton) { frame.platformOnMouseDown(p, buttons); }
    void move(CPoint p, std::int32_t buttons = kLButton) { frame.platformOnMouseMoved(p, buttons); }
    void release(CPoint p, std::int32_t buttons = kLButton) { frame.platformOnMouseUp(p, buttons); }

    CFrame frame{CRect(0, 0, 300, 200)};
    std::vector<std::string> log;
    Source* source = nullptr;
    Target* a = nullptr;
    Target* b = nullptr;
};
} // namespace

TEST_F(DragFixture, StartsOnlyBeyondTwoPixels)
{
    struct Case { CPoint to; bool drags; const char* what; };
    const Case cases[] = {
        {{12, 10}, false, "2 px, squared distance 4"},
        {{13, 10}, true, "3 px, squared distance 9"},
        {{12, 12}, true, "diagonal, squared distance 8"},
    };
    for (const Case& c : cases)
    {
        log.clear();
        press({10, 10});
        move(c.to);
        EXPECT_EQ(source->isDragging(), c.drags) << c.what;
        release(c.to);
        EXPECT_FALSE(source->isDragging()) << c.what;
    }
}

TEST_F(DragFixture, DragButtonsAreLeftOrRightAmongTheButtons)
{
    CPoint p{10, 10};
    EXPECT_EQ(source->onDragMouseDown(p, kMButton), kMouseEventNotHandled);
    EXPECT_EQ(source->onDragMouseDown(p, kMButton | kRButton), kMouseEventHandled);
    EXPECT_EQ(source->onDragMouseDown(p, kLButton | kShift), kMouseEventHandled);
    EXPECT_FALSE(source->isDragButton(kShift));
}

TEST_F(DragFixture, PassingFromAToBLeavesAEntersBThenMovesOnB)
{
    press({10, 10});
    move({20, 10});
    ASSERT_TRUE(source->isDragging());
    ASSERT_NE(source->getDragView(), nullptr);
    EXPECT_EQ(frame.getNbViews(), 4u) << "the representation is a child of the frame";
    log.clear();
    move({110, 10});
    move({120, 10});
    move({210, 10});
    move({220, 10});
    move({230, 10});
    const std::vector<std::string> want{"enter A", "move A", "leave A", "enter B", "move B", "move B"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(source->getCurrentTarget(), b);
    log.clear();
    release({230, 10});
    const std::vector<std::string> atRelease{"up 230,10", "end", "drop B", "finished"};
    EXPECT_EQ(log, atRelease);
    EXPECT_EQ(source->getCurrentTarget(), nullptr);
    EXPECT_EQ(source->getDragView(), nullptr);
    EXPECT_EQ(frame.getNbViews(), 3u) << "the representation is gone after the release";
}

TEST(DropTargetTracker, SourceIsNeverItsOwnTarget)
{
    std::vector<std::string> log;
    CFrame frame(CRect(0, 0, 300, 200));
    frame.open();
    // A source that also accepts drops.
    struct Both : Target
    {
        using Target::Target;
    };
    auto* src = new Both(CRect(0, 0, 50, 50), log, "S", true);
    frame.addView(src);
    auto* a = new Target(CRect(100, 0, 150, 50), log, "A", true);
    frame.addView(a);
    Tolvane::DropTargetTracker t;
    CPoint p{110, 10};
    t.trackDrag(src, p, nullptr);
    CPoint back{10, 10};
    t.trackDrag(src, back, nullptr);
    const std::vector<std::string> want{"enter A", "leave A"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(t.getCurrentTarget(), nullptr);
}

TEST(DropTargetTracker, DropWalksUpTheParentsWithoutAskingAcceptDrop)
{
    std::vector<std::string> log;
    CFrame frame(CRect(0, 0, 300, 200));
    frame.open();
    auto* src = new CView(CRect(0, 0, 10, 10));
    frame.addView(src);
    auto* outer = new CViewContainer(CRect(100, 100, 200, 200));
    frame.addView(outer);
    // The container refuses at acceptDrop but takes the drop; its child passes it on.
    struct RefusingBox : CViewContainer, Tolvane::IDropable
    {
        RefusingBox(const CRect& r, std::vector<std::string>& l) : CViewContainer(r), log(l) {}
        bool acceptDrop(IDataPackage*) override { return false; }
        bool onDrop(IDataPackage*, const CPoint&) override { log.push_back("drop box"); return true; }
        std::vector<std::string>& log;
    };
    auto* box = new RefusingBox(CRect(0, 0, 100, 100), log);
    outer->addView(box);
    box->addView(new Target(CRect(10, 10, 30, 30), log, "inner", false, false));
    CPoint p{115, 115};
    Tolvane::DropTargetTracker t;
    EXPECT_EQ(t.findDropTarget(src, p, nullptr), nullptr) << "nobody accepts";
    EXPECT_TRUE(t.drop(src, p, nullptr));
    const std::vector<std::string> want{"drop inner", "drop box"};
    EXPECT_EQ(log, want);
    CPoint nowhere{299, 5};
    EXPECT_FALSE(t.drop(src, nowhere, nullptr)) << "no view under the pointer: nothing receives it";
}

TEST_F(DragFixture, PressAndReleaseWithoutMoveFinishesOnce)
{
    press({10, 10});
    release({10, 10});
    const std::vector<std::string> want{"up 10,10", "finished"};
    EXPECT_EQ(log, want);
}

TEST_F(DragFixture, ButtonChangeBeforeTheDragEndsThePressAtThePressPoint)
{
    press({10, 10});
    move({30, 30}, kLButton | kRButton);
    EXPECT_FALSE(source->isDragging());
    const std::vector<std::string> want{"up 10,10", "finished"};
    EXPECT_EQ(log, want);
}

TEST_F(DragFixture, DragWithoutRepresentationStillDrops)
{
    source->withRepresentation = false;
    press({10, 10});
    move({110, 10});
    EXPECT_EQ(source->getDragView(), nullptr);
    release({110, 10});
    EXPECT_EQ(log.back(), "finished");
    EXPECT_NE(std::find(log.begin(), log.end(), "drop A"), log.end());
}
