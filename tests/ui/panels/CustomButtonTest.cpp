// Script buttons and kick buttons on a script heap: frames stepped by clicks, the handler and
// listener log they produce, radio groups (by frame and by value), the group's search scope,
// momentary presses, and the skin keys that size and light them.
#include "ui/panels/CustomButton.h"

#include "tests/ui/panels/PanelTestRig.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "ui/panels/CustomContainer.h"

#include <cstring>

using Tolvane::CustomButton;
using Tolvane::CustomKickButton;

namespace
{
class ButtonTest : public PanelTest::Rig
{
protected:
    ButtonTest()
    {
        // Filmstrips 20 pixels wide, each frame 20 high.
        bitmap("two.png", "FAKEIMG 20 40");
        bitmap("three.png", "FAKEIMG 20 60");
        bitmap("hover.png", "FAKEIMG 20 40");
        run("var log = [];"
            "function logged(b, name) {"
            "  var names = ['whenSet', 'whenUnset', 'whenChanged', 'whenClick', 'whenRightClick', 'whenRelease'];"
            "  names.forEach(function(n) { b[n] = function() { log.push(name + '.' + n); }; });"
            "  return b; }");
    }
    void bitmap(const char* name, const char* bytes)
    {
        (void)Tolvane::GuiProperties::instance()->bitmapFromMemory(name, bytes, static_cast<std::uint32_t>(std::strlen(bytes)));
    }
    /** The handler log since the last call, joined with spaces. */
    std::string takeLog() { return run("var t = log.join(' '); log = []; t"); }
    /** Binds every control with a tag, as the front end does after "main();". */
    void bind() { root->initFromJson({}, picojson::value()); }

    V3Test::FakeImageFactory images;
};

Vgui::CButtonState press(std::int32_t bits) { return Vgui::CButtonState(bits); }
} // namespace

TEST_F(ButtonTest, TwoFramesToggleWithSetOrUnsetThenChanged)
{
    skin("b.backgroundBitmap=two.png\nb.numFrames=2\nb.position=5x7\n");
    run("var b = logged(new Button('b', 3), 'b'); window.addView(b);");
    bind();
    auto* b = native<CustomButton>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getViewSize(), Vgui::CRect(5, 7, 25, 27)) << "one frame of the strip at \"position\"";
    EXPECT_EQ(b->getFrameCount(), 2);
    const char* expected[] = {"b.whenClick b.whenSet b.whenChanged b.whenRelease",
                              "b.whenClick b.whenUnset b.whenChanged b.whenRelease",
                              "b.whenClick b.whenSet b.whenChanged b.whenRelease"};
    const int frames[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i)
    {
        run("b.click();");
        EXPECT_EQ(b->getFrame(), frames[i]) << "click " << i;
        EXPECT_EQ(takeLog(), expected[i]) << "click " << i;
    }
    const std::vector<std::pair<std::int32_t, float>> changes{{3, 1.f}, {3, 0.f}, {3, 1.f}};
    EXPECT_EQ(listener.changes, changes);
    EXPECT_EQ(listener.begins, (std::vector<std::int32_t>{3, 3, 3}));
    EXPECT_EQ(listener.ends, (std::vector<std::int32_t>{3, 3, 3}));

    // A failing handler is dropped; the state change has happened.
    run("b.whenSet = function() { throw new Error('boom'); }; b.whenChanged = 5;");
    run("b.click(); b.click();");
    EXPECT_EQ(b->getFrame(), 1);
    EXPECT_EQ(run("b.value"), "1");
}

TEST_F(ButtonTest, ThreeFramesStepAndCountFrameTwoAsUnset)
{
    skin("b.backgroundBitmap=three.png\nb.numFrames=3\n");
    run("var b = logged(new Button('b', -1), 'b'); window.addView(b);");
    auto* b = native<CustomButton>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getFrameCount(), 3);
    std::vector<int> frames;
    std::string handlers;
    for (int i = 0; i < 3; ++i)
    {
        Vgui::CPoint p(1, 1);
        EXPECT_EQ(b->onMouseDown(p, press(Vgui::kLButton)), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        frames.push_back(b->getFrame());
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(takeLog(), "b.whenClick b.whenSet b.whenChanged b.whenClick b.whenUnset b.whenChanged "
                         "b.whenClick b.whenUnset b.whenChanged");
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);

    Vgui::CPoint p(1, 1);
    EXPECT_EQ(b->onMouseDown(p, press(Vgui::kRButton)), Vgui::kMouseEventNotHandled) << "right button: no step";
    EXPECT_EQ(b->getFrame(), 0);
    EXPECT_EQ(takeLog(), "b.whenRightClick");
}

TEST_F(ButtonTest, NumFramesBelowOneCountsAsOneAndAMissingBitmapGivesOnePixel)
{
    skin("z.backgroundBitmap=two.png\nz.numFrames=0\nn.numFrames=-3\nm.position=4x4\n");
    run("var z = new Button('z', -1); window.addView(z); var m = new Button('m', -1); window.addView(m);");
    auto* z = native<CustomButton>("z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->getViewSize(), Vgui::CRect(0, 0, 20, 40)) << "the whole strip is one frame";
    EXPECT_EQ(z->getFrameCount(), 1);
    run("z.click();");
    EXPECT_EQ(z->getFrame(), 0);
    EXPECT_EQ(native<CustomButton>("m")->getViewSize(), Vgui::CRect(4, 4, 5, 5));
}

TEST_F(ButtonTest, RadioMappingSplitsTheRangeIntoSlots)
{
    const struct
    {
        float value;
        std::int32_t index, size, frame;
        const char* what;
    } toFrame[] = {
        {0.f, 0, 3, 1, "0 is in the first slot"},
        {0.4f, 1, 3, 1, "0.4 is in [1/3, 2/3)"},
        {0.4f, 0, 3, 0, "0.4 is past the first slot"},
        {1.f, 2, 3, 1, "1 lights the last slot"},
        {1.f, 1, 3, 0, "1 is past the middle slot"},
        {0.5f, 0, 1, 1, "one slot covers everything below 1"},
    };
    for (const auto& c : toFrame)
        EXPECT_EQ(Tolvane::ButtonRadio::valueToFrame(c.value, c.index, c.size), c.frame) << c.what;
    const struct
    {
        std::int32_t frame, index, size;
        float value;
        const char* what;
    } toValue[] = {
        {1, 0, 3, 0.f, "first slot sets 0"},
        {1, 1, 3, 0.5f, "middle slot sets its middle"},
        {1, 2, 3, 1.f, "last slot sets 1"},
        {0, 1, 4, 1.f - 0.375f, "another frame gives one minus the slot value"},
        {1, 0, 1, 0.f, "a single slot is the first"},
    };
    for (const auto& c : toValue)
        EXPECT_FLOAT_EQ(Tolvane::ButtonRadio::frameToValue(c.frame, c.index, c.size), c.value) << c.what;
}

TEST_F(ButtonTest, AValueCodedGroupSetsItsSlotValueAndShowsWhichSlotTheValueIsIn)
{
    skin("r.backgroundBitmap=two.png\nr.radioGroup=g\nr.radioSize=3\n"
         "r0.template=r\nr1.template=r\nr1.radioIndex=1\nr2.template=r\nr2.radioIndex=2\n");
    run("var p = new Panel('p'); window.addView(p); var r = [];"
        "for (var i = 0; i < 3; ++i) { r.push(logged(new Button('r' + i, 2), 'r' + i)); p.addView(r[i]); }");
    bind();
    CustomButton* r[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        run("var ri = r[" + std::to_string(i) + "];");
        r[i] = native<CustomButton>("ri");
        ASSERT_NE(r[i], nullptr);
        EXPECT_EQ(r[i]->getRadioIndex(), i);
    }
    auto frames = [&] { return std::vector<int>{r[0]->getFrame(), r[1]->getFrame(), r[2]->getFrame()}; };
    EXPECT_EQ(frames(), (std::vector<int>{1, 0, 0})) << "value 0 lies in the first slot";

    run("r[1].click();");
    EXPECT_EQ(frames(), (std::vector<int>{0, 1, 0}));
    EXPECT_FLOAT_EQ(r[0]->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(r[2]->getValue(), 0.5f);
    EXPECT_EQ(takeLog(), "r1.whenClick r1.whenSet r0.whenUnset r2.whenUnset r1.whenRelease") << "no whenChanged in a group";
    run("r[2].click();");
    EXPECT_EQ(frames(), (std::vector<int>{0, 0, 1}));
    const std::vector<std::pair<std::int32_t, float>> changes{{2, 0.5f}, {2, 1.f}};
    EXPECT_EQ(listener.changes, changes);

    // Values pushed from the parameter pick the frames and call no handler.
    takeLog();
    root->pushParameter(2, 0.4f);
    EXPECT_EQ(frames(), (std::vector<int>{0, 1, 0}));
    root->pushParameter(2, 1.f);
    EXPECT_EQ(frames(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(takeLog(), "");
}

TEST_F(ButtonTest, ALitRadioButtonClickedRunsOnlyTheClickHandlers)
{
    skin("g.backgroundBitmap=two.png\ng.radioGroup=g\n");
    run("var a = logged(new Button('g', -1), 'a'), b = logged(new Button('g', -1), 'b');"
        "var p = new Panel('p'); window.addView(p); p.addView(a); p.addView(b);");
    auto* a = native<CustomButton>("a");
    auto* b = native<CustomButton>("b");
    run("b.click();");
    EXPECT_EQ(takeLog(), "b.whenClick b.whenSet a.whenUnset b.whenRelease");
    run("a.click();");
    EXPECT_EQ(takeLog(), "a.whenClick a.whenSet b.whenUnset a.whenRelease");
    EXPECT_EQ(a->getFrame(), 1);
    EXPECT_EQ(b->getFrame(), 0);
    const auto before = listener.changes.size();
    run("a.click();");
    EXPECT_EQ(takeLog(), "a.whenClick a.whenRelease");
    EXPECT_EQ(a->getFrame(), 1);
    EXPECT_EQ(listener.changes.size(), before) << "the listener hears nothing";

    // A button of the group with no container lights alone.
    run("var lone = logged(new Button('g', -1), 'lone'); window.registerView(lone); lone.click();");
    EXPECT_EQ(takeLog(), "lone.whenClick lone.whenSet lone.whenRelease");
    EXPECT_EQ(native<CustomButton>("lone")->getFrame(), 1);
}

TEST_F(ButtonTest, RadioDepthReachesTheGrandparentsChildrenAndOneLevelBelowThem)
{
    // g holds x, p (holding a, y) and q (holding z and r, which holds w).
    skin("lit.backgroundBitmap=two.png\nlit.radioGroup=g\ndeep.template=lit\ndeep.radioDepth=1\n"
         "other.backgroundBitmap=two.png\nother.radioGroup=h\n");
    run("var g = new Panel('c'), p = new Panel('c'), q = new Panel('c'), r = new Panel('c');"
        "window.addView(g); var x = new Button('lit', -1), a = new Button('deep', -1), y = new Button('lit', -1),"
        "  z = new Button('lit', -1), w = new Button('lit', -1), o = new Button('other', -1), k = new KickButton('lit', -1);"
        "g.addView(x); g.addView(p); g.addView(q); g.addView(o); g.addView(k); p.addView(a); p.addView(y);"
        "q.addView(z); q.addView(r); r.addView(w);"
        "[x, y, z, w, o, k].forEach(function(b) { b.value = 1; });");
    run("a.click();");
    EXPECT_EQ(run("[x, a, y, z, w, o, k].map(function(b) { return b.value; }).join(' ')"), "0 1 0 0 1 1 1")
        << "w is too deep, o is of another group, k is a kick button";

    // Depth 0: only the parent's buttons.
    run("[x, y, z, w].forEach(function(b) { b.value = 1; }); y.value = 0; y.click();");
    EXPECT_EQ(run("[x, a, y, z, w].map(function(b) { return b.value; }).join(' ')"), "1 0 1 1 1");
}

TEST_F(ButtonTest, AKickButtonIsSetWhilePressedWithTheLeftButtonAlone)
{
    skin("k.backgroundBitmap=two.png\n");
    run("var k = logged(new KickButton('k', 4), 'k'); window.addView(k);");
    bind();
    auto* k = native<CustomKickButton>("k");
    ASSERT_NE(k, nullptr);
    Vgui::CPoint p(2, 2);
    EXPECT_EQ(k->onMouseDown(p, press(Vgui::kLButton)), Vgui::kMouseEventHandled);
    EXPECT_EQ(k->getFrame(), 1);
    EXPECT_EQ(k->onMouseMoved(p, press(Vgui::kLButton)), Vgui::kMouseEventHandled);
    EXPECT_EQ(k->onMouseUp(p, press(Vgui::kLButton)), Vgui::kMouseEventHandled);
    EXPECT_EQ(k->getFrame(), 0);
    EXPECT_EQ(takeLog(), "k.whenClick k.whenSet k.whenChanged k.whenRelease k.whenUnset k.whenChanged");
    const std::vector<std::pair<std::int32_t, float>> changes{{4, 1.f}, {4, 0.f}};
    EXPECT_EQ(listener.changes, changes);
    EXPECT_EQ(listener.begins.size(), 1u);
    EXPECT_EQ(listener.ends.size(), 1u);

    const struct
    {
        std::int32_t buttons;
        Vgui::CMouseEventResult result;
        const char* what;
    } cases[] = {
        {Vgui::kRButton, Vgui::kMouseEventNotHandled, "right button"},
        {Vgui::kLButton | Vgui::kRButton, Vgui::kMouseEventNotHandled, "left and right together"},
        {Vgui::kLButton | Vgui::kButton4, Vgui::kMouseEventNotHandled, "left and the fourth button"},
        {Vgui::kLButton | Vgui::kShift, Vgui::kMouseEventHandled, "Shift-click"},
        {Vgui::kLButton | Vgui::kDoubleClick, Vgui::kMouseEventHandled, "double click"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(k->onMouseDown(p, press(c.buttons)), c.result) << c.what;
        EXPECT_EQ(k->getFrame(), c.result == Vgui::kMouseEventHandled ? 1 : 0) << c.what;
        if (c.result == Vgui::kMouseEventHandled)
            (void)k->onMouseUp(p, press(c.buttons));
    }
}

TEST_F(ButtonTest, AKickButtonInARadioGroupStaysSetAfterRelease)
{
    skin("k.backgroundBitmap=two.png\nk.radioGroup=g\n");
    run("var p = new Panel('p'); window.addView(p); var a = new KickButton('k', 5), b = new KickButton('k', 6);"
        "p.addView(a); p.addView(b);");
    bind();
    auto* a = native<CustomKickButton>("a");
    auto* b = native<CustomKickButton>("b");
    Vgui::CPoint pt(1, 1);
    (void)b->onMouseDown(pt, press(Vgui::kLButton));
    (void)b->onMouseUp(pt, press(Vgui::kLButton));
    (void)a->onMouseDown(pt, press(Vgui::kLButton));
    (void)a->onMouseUp(pt, press(Vgui::kLButton));
    EXPECT_EQ(a->getFrame(), 1);
    EXPECT_EQ(b->getFrame(), 0);
    const std::vector<std::pair<std::int32_t, float>> changes{{6, 1.f}, {6, 1.f}, {5, 1.f}, {5, 1.f}};
    EXPECT_EQ(listener.changes, changes) << "the release is still reported";
}

TEST_F(ButtonTest, HoverDrawsOnlyTheHoverBitmapAndTheInsetShrinksTheMouseArea)
{
    skin("h.backgroundBitmap=two.png\nh.mouseableAreaInset=3x2\nh.position=10x10\n"
         "hh.template=h\nhh.backgroundBitmap.hover=hover.png\nnh.template=h\nnh.hasHover=false\n");
    run("var h = new Button('h', -1), hh = new Button('hh', -1), nh = new Button('nh', -1);"
        "window.addView(h); window.addView(hh); window.addView(nh);");
    auto* h = native<CustomButton>("h");
    auto* hh = native<CustomButton>("hh");
    auto* nh = native<CustomButton>("nh");
    EXPECT_EQ(h->getMouseableArea(), Vgui::CRect(13, 12, 27, 28));
    Vgui::CBitmap* strip = h->getBitmap();
    ASSERT_NE(strip, nullptr);
    Vgui::CPoint p(15, 15);
    for (CustomButton* b : {h, hh, nh})
        (void)b->onMouseEntered(p, press(0));
    EXPECT_EQ(h->getBitmap(), nullptr) << "no hover key: nothing drawn while hovered";
    EXPECT_NE(hh->getBitmap(), nullptr);
    EXPECT_NE(hh->getBitmap(), strip);
    EXPECT_EQ(nh->getBitmap(), strip) << "\"hasHover\" false keeps the default bitmap";
    skin("h.backgroundBitmap.pressed=three.png\n");
    run("h.variant = 'pressed';");
    ASSERT_NE(h->getBitmap(), nullptr) << "a script variant wins over hover";
    EXPECT_EQ(h->getBitmap()->getHeight(), 60);
}

TEST_F(ButtonTest, AnUnsetHandlerThatDestroysAnotherGroupMemberIsSafe)
{
    skin("g.backgroundBitmap=two.png\ng.radioGroup=g\n");
    run("var p = new Panel('p'); window.addView(p); var a = new Button('g', -1), b = new Button('g', -1),"
        " c = new Button('g', -1); p.addView(a); p.addView(b); p.addView(c); b.value = 1; c.value = 1;"
        "b.whenUnset = function() { c.destroy(); log.push('b gone c'); };");
    run("a.click();");
    EXPECT_EQ(takeLog(), "b gone c");
    EXPECT_EQ(run("a.value + ' ' + b.value"), "1 0");
    EXPECT_EQ(run("try { c.value } catch (e) { e.message }"), "Invalid native object for 'this'");
}
