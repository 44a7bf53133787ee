#include "platform/gui/CControl.h"
#include "platform/gui/CFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vgui;

namespace
{
std::vector<std::string> events;

/** Answers mouse-downs with a fixed result and logs what reaches it. */
class Probe : public CView
{
public:
    Probe(const CRect& r, std::string n, CMouseEventResult down) : CView(r), name(std::move(n)), answer(down) {}
    CMouseEventResult onMouseDown(CPoint& p, const CButtonState&) override { log("down", p); return answer; }
    CMouseEventResult onMouseMoved(CPoint& p, const CButtonState&) override { log("moved", p); return kMouseEventHandled; }
    CMouseEventResult onMouseUp(CPoint& p, const CButtonState&) override { log("up", p); return kMouseEventHandled; }
    CMouseEventResult onMouseEntered(CPoint&, const CButtonState&) override { events.push_back(name + " entered"); return kMouseEventHandled; }
    CMouseEventResult onMouseExited(CPoint&, const CButtonState&) override { events.push_back(name + " exited"); return kMouseEventHandled; }
    void log(const char* what, const CPoint& p) { events.push_back(name + " " + what + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y))); }
    std::string name;
    CMouseEventResult answer;
};

class Observer : public IMouseObserver
{
public:
    void onMouseEntered(CView* v, CFrame*) override
    {
        if (auto* p = dynamic_cast<Probe*>(v))
            events.push_back("observer entered " + p->name);
    }
    void onMouseExited(CView* v, CFrame*) override
    {
        if (auto* p = dynamic_cast<Probe*>(v))
            events.push_back("observer exited " + p->name);
    }
};

struct Case
{
    CMouseEventResult answer;
    std::vector<std::string> expected;
    const char* what;
};
} // namespace

TEST(MouseDispatch, CaptureFollowsTheMouseDownAnswer)
{
    const Case cases[] = {
        {kMouseEventHandled, {"a down 15,15", "a moved 160,15", "a up 160,15"}, "1: the view gets the moves and the release, even outside"},
        {kMouseDownEventHandledButDontNeedMovedOrUpEvents, {"a down 15,15"}, "3: neither moves nor release"},
        {kMouseEventNotHandled, {"a down 15,15"}, "2: nothing captured"},
    };
    for (const auto& c : cases)
    {
        CFrame frame(CRect(0, 0, 300, 100));
        frame.addView(new Probe(CRect(10, 10, 60, 60), "a", c.answer));
        events.clear();
        frame.platformOnMouseDown(CPoint(15, 15), kLButton);
        frame.platformOnMouseMoved(CPoint(160, 15), kLButton);
        frame.platformOnMouseUp(CPoint(160, 15), kLButton);
        std::vector<std::string> got;
        for (auto& e : events)
            if (e.find("entered") == std::string::npos && e.find("exited") == std::string::npos)
                got.push_back(e);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(MouseDispatch, NotImplementedFallsThroughButNotHandledStops)
{
    CFrame frame(CRect(0, 0, 100, 100));
    frame.addView(new Probe(CRect(0, 0, 50, 50), "below", kMouseEventHandled));
    auto* top = new Probe(CRect(0, 0, 50, 50), "top", kMouseEventNotImplemented);
    frame.addView(top);
    events.clear();
    EXPECT_EQ(frame.platformOnMouseDown(CPoint(5, 5), kLButton), kMouseEventHandled);
    EXPECT_EQ(frame.getMouseDownView(), frame.getView(0)) << "not implemented passes the click to the view below";
    frame.platformOnMouseUp(CPoint(5, 5), kLButton);
    top->answer = kMouseEventNotHandled;
    events.clear();
    EXPECT_EQ(frame.platformOnMouseDown(CPoint(5, 5), kLButton), kMouseEventNotHandled);
    EXPECT_EQ(frame.getMouseDownView(), nullptr) << "not handled stops the search";
}

TEST(MouseDispatch, EnteredAndExitedAsThePointerCrossesViews)
{
    CFrame frame(CRect(0, 0, 300, 100));
    auto* box = new CViewContainer(CRect(0, 0, 100, 100));
    auto* a = new Probe(CRect(10, 10, 40, 40), "a", kMouseEventHandled);
    box->addView(a);
    frame.addView(box);
    frame.addView(new Probe(CRect(200, 0, 300, 100), "b", kMouseEventHandled));
    Observer observer;
    frame.registerMouseObserver(&observer);

    events.clear();
    frame.platformOnMouseMoved(CPoint(20, 20), 0);
    EXPECT_EQ(frame.getViewsUnderMouse().size(), 2u) << "a and its container";
    EXPECT_EQ(frame.getViewsUnderMouse().front(), a) << "innermost first";
    frame.platformOnMouseMoved(CPoint(250, 20), 0);
    const std::vector<std::string>& probeEvents = events;
    const std::vector<std::string> want = {"a entered", "observer entered a", "a moved 20,20", "a exited",
                                           "observer exited a", "b entered", "observer entered b", "b moved 250,20"};
    EXPECT_EQ(probeEvents, want);
    frame.unregisterMouseObserver(&observer);
}

TEST(MouseDispatch, ModalViewTakesEveryClick)
{
    CFrame frame(CRect(0, 0, 300, 100));
    frame.addView(new Probe(CRect(0, 0, 100, 100), "under", kMouseEventHandled));
    auto* modal = new Probe(CRect(200, 0, 300, 100), "modal", kMouseEventHandled);
    ASSERT_TRUE(frame.setModalView(modal));
    auto second = owned(new Probe(CRect(), "second", kMouseEventHandled));
    EXPECT_FALSE(frame.setModalView(second.get())) << "one modal view at a time";
    events.clear();
    frame.platformOnMouseDown(CPoint(10, 10), kLButton);
    frame.platformOnMouseUp(CPoint(10, 10), kLButton);
    for (auto& e : events)
        EXPECT_EQ(e.find("under"), std::string::npos) << e;
    frame.setModalView(nullptr);
    EXPECT_EQ(frame.getModalView(), nullptr);
}

TEST(MouseDispatch, KeyboardHookSeesKeysBeforeTheFocusView)
{
    struct Hook : IKeyboardHook
    {
        std::int32_t onKeyDown(std::int32_t key, std::int32_t, CFrame*) override { return key == 'h' ? 1 : -1; }
    } hook;
    struct Focus : CView
    {
        using CView::CView;
        std::int32_t onKeyDown(std::int32_t key, std::int32_t) override { last = key; return 1; }
        std::int32_t last = 0;
    };
    CFrame frame(CRect(0, 0, 10, 10));
    auto* f = new Focus(CRect(0, 0, 5, 5));
    frame.addView(f);
    frame.setFocusView(f);
    frame.registerKeyboardHook(&hook);
    frame.platformOnKeyDown('h', 0);
    EXPECT_EQ(f->last, 0);
    frame.platformOnKeyDown('x', 0);
    EXPECT_EQ(f->last, 'x');
    frame.removeView(f);
    EXPECT_EQ(frame.getFocusView(), nullptr) << "a removed view is no longer the focus";
}

TEST(Control, EditBracketsNestAndTheListenerHearsTheOuterPair)
{
    struct Listener : IControlListener
    {
        void valueChanged(CControl*) override { ++changes; }
        void controlBeginEdit(CControl*) override { ++begins; }
        void controlEndEdit(CControl*) override { ++ends; }
        int changes = 0, begins = 0, ends = 0;
    } listener;
    CControl control(CRect(0, 0, 10, 10), &listener, 7);
    control.setMin(-1);
    control.setMax(1);
    control.setValueNormalized(0.75f);
    EXPECT_FLOAT_EQ(control.getValue(), 0.5f);
    control.beginEdit();
    control.beginEdit();
    control.endEdit();
    EXPECT_EQ(listener.ends, 0);
    control.endEdit();
    control.endEdit(); // unbalanced: ignored
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_FALSE(control.isEditing());
    control.setValue(7);
    control.bounceValue();
    EXPECT_FLOAT_EQ(control.getValue(), 1.f);
}
