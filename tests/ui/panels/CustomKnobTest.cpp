// The knob item on a script heap with the fake host: what reaches the owner's listener (the
// parameter sets) and the script's handlers for sets, drags, releases and resets; its size
// from a filmstrip; its shared looks and the script members that write them.
#include "ui/panels/CustomFader.h"
#include "ui/panels/CustomKnob.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/PanelTestRig.h"
#include "tests/ui/toolkit/SkinTestSupport.h"

#include <cmath>
#include <string>

using Tolvane::CustomKnob;

namespace
{
class KnobTest : public PanelTest::Rig
{
protected:
    KnobTest()
    {
        Tolvane::GuiProperties::setScale("", 1.f);
        skin("k.size=40x40\n");
    }
    ~KnobTest() override { Tolvane::GuiProperties::setScale("", 1.f); }

    /** A knob "k" of class k and tag on the root, whose "whenChanged" values go to "changed". */
    CustomKnob* knob(std::int32_t tag = 3)
    {
        run("var changed = []; var k = new Knob('k', " + std::to_string(tag) + "); window.addView(k);"
            " k.whenChanged = function(v) { changed.push(Math.round(v * 1000) / 1000); };");
        return native<CustomKnob>("k");
    }
    /** A press at (20, 20), steps moves of one pixel upward, and (with release) the release. */
    static void drag(CustomKnob* k, int steps, bool release = true)
    {
        Vgui::CPoint p(20, 20);
        k->onMouseDown(p, Vgui::kLButton);
        for (int i = 1; i <= steps; ++i)
        {
            Vgui::CPoint q(20, 20 - i);
            k->onMouseMoved(q, Vgui::kLButton);
        }
        if (release)
        {
            Vgui::CPoint q(20, 20 - steps);
            k->onMouseUp(q, Vgui::kLButton);
        }
    }
};
} // namespace

TEST_F(KnobTest, ASetToTheSameValueRunsWhenChangedAgainButTellsTheListenerOnce)
{
    CustomKnob* k = knob();
    ASSERT_NE(k, nullptr);
    k->setValueAndNotify(0.3f);
    k->setValueAndNotify(0.3f);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 3);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.3f);
    EXPECT_EQ(run("changed.join(',')"), "0.3,0.3");
}

TEST_F(KnobTest, EveryDragStepReachesTheParameterAndTheScriptAtOnce)
{
    CustomKnob* k = knob();
    drag(k, 50, false);
    EXPECT_EQ(listener.changes.size(), 50u);
    EXPECT_EQ(run("changed.length"), "50");
    EXPECT_FLOAT_EQ(k->getValue(), 0.25f) << "50 pixels of the 200 for the whole range";
    EXPECT_EQ(listener.begins, std::vector<std::int32_t>{3});
    EXPECT_TRUE(listener.ends.empty());
}

// A host records every begin/end pair as a touch: a press that changes nothing (a click, the
// two presses of a double click, a reset to the value the knob has) must bracket none.
TEST_F(KnobTest, OnlyAPressThatChangesTheValueIsAnEditGesture)
{
    CustomKnob* k = knob();
    k->setValue(0.5f);
    Vgui::CPoint p(20, 20), away(20, 10);
    k->onMouseDown(p, Vgui::kLButton);
    k->onMouseUp(p, Vgui::kLButton);
    k->onMouseDown(p, Vgui::kLButton | Vgui::kDoubleClick);
    k->onMouseMoved(p, Vgui::kLButton);
    k->onMouseUp(p, Vgui::kLButton);
    EXPECT_TRUE(listener.begins.empty()) << "a click and a double click edit nothing";
    k->onMouseDown(p, Vgui::kLButton);
    k->onMouseMoved(away, Vgui::kLButton);
    k->onMouseUp(away, Vgui::kLButton);
    EXPECT_EQ(listener.begins, std::vector<std::int32_t>{3}) << "the drag that moved the value";
    EXPECT_EQ(listener.ends, std::vector<std::int32_t>{3});
    EXPECT_FLOAT_EQ(k->getValue(), 0.55f);

    k->setValue(0.f); // the root's default for the tag
    k->onMouseDown(p, Vgui::kLButton | Vgui::kCommand);
    EXPECT_EQ(listener.begins.size(), 1u) << "a reset to the value it has";
    EXPECT_FALSE(k->isEditing());
}

TEST_F(KnobTest, NotifyOnEndEditOnlyHoldsADragBackUntilTheReleaseThenTellsOnce)
{
    CustomKnob* k = knob();
    EXPECT_EQ(run("k.notifyOnEndEditOnly = true; k.notifyOnEndEditOnly"), "true");
    drag(k, 50, false);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(run("changed.length"), "0");
    Vgui::CPoint up(20, -30);
    k->onMouseUp(up, Vgui::kLButton);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.25f);
    EXPECT_EQ(run("changed.join(',')"), "0.25");
    EXPECT_EQ(listener.ends, std::vector<std::int32_t>{3});
}

TEST_F(KnobTest, WithoutChangeNotificationsOnlyTheListenerHears)
{
    CustomKnob* k = knob();
    run("k.wantChangesNotifications = false;");
    drag(k, 10);
    EXPECT_EQ(listener.changes.size(), 10u);
    EXPECT_EQ(run("changed.length"), "0");
}

TEST_F(KnobTest, ValuesPushedForTheParameterMoveTheKnobSilently)
{
    CustomKnob* k = knob();
    root->initFromJson({}, picojson::value()); // binds the tags
    root->pushParameter(3, 0.8f);
    EXPECT_FLOAT_EQ(k->getValue(), 0.8f);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(run("changed.length"), "0");
}

TEST_F(KnobTest, ACommandClickResetsToTheControlDefaultOrTheParameterDefault)
{
    const struct
    {
        std::int32_t tag;
        const char* extra;
        float expected;
        const char* what;
    } cases[] = {
        {-1, "", 0.5f, "unbound: the control's default"},
        {-1, "k.defaultValue = 0.2;", 0.2f, "unbound with a default set by the script"},
        {3, "", 0.f, "bound: the root's default for the tag (0 on a plain root)"},
    };
    for (const auto& c : cases)
    {
        CustomKnob* k = knob(c.tag);
        run(c.extra);
        k->setValue(0.9f);
        Vgui::CPoint p(20, 20);
        EXPECT_EQ(k->onMouseDown(p, Vgui::kLButton | Vgui::kCommand), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents)
            << c.what;
        EXPECT_FLOAT_EQ(k->getValue(), c.expected) << c.what;
        EXPECT_EQ(run("changed.length"), "1") << c.what;
        EXPECT_FALSE(k->isEditing()) << c.what;
        run("window.removeView(k);");
    }
}

TEST_F(KnobTest, ReleasesRunTheReleaseHandlerAndEndTheEdit)
{
    CustomKnob* k = knob();
    run("var released = ''; k.whenRelease = function(x, y) { released = x + ',' + y; };"
        " var clicked = 0; k.whenClick = function() { clicked++; };");
    drag(k, 3);
    EXPECT_EQ(run("released"), "20,17");
    EXPECT_EQ(run("clicked"), "1");
    EXPECT_EQ(listener.ends, std::vector<std::int32_t>{3});
    Vgui::CPoint p(20, 20);
    EXPECT_EQ(k->onMouseUp(p, Vgui::kRButton), Vgui::kMouseEventHandled) << "any release is handled";
}

TEST_F(KnobTest, AVerticalOnlyKnobIgnoresHorizontalMoves)
{
    skin("k.dragDirection=1\n");
    CustomKnob* k = knob();
    Vgui::CPoint p(20, 20), right(60, 20), up(20, 0);
    k->onMouseDown(p, Vgui::kLButton);
    k->onMouseMoved(right, Vgui::kLButton);
    EXPECT_FLOAT_EQ(k->getValue(), 0.f);
    k->onMouseMoved(up, Vgui::kLButton);
    EXPECT_FLOAT_EQ(k->getValue(), 0.1f);
}

TEST_F(KnobTest, ADragDistanceBelowOneIsTheItemDefault)
{
    const struct
    {
        const char* numSteps;
        std::int32_t expected;
    } cases[] = {{"0", 200}, {"-5", 200}, {"1", 1}, {"50", 50}};
    for (const auto& c : cases)
    {
        skin(std::string("k.numSteps=") + c.numSteps + "\n");
        CustomKnob* k = knob();
        EXPECT_EQ(k->getDragDistance(), c.expected) << "numSteps " << c.numSteps;
        drag(k, 1, true);
        EXPECT_TRUE(std::isfinite(k->getValue())) << "numSteps " << c.numSteps;
        run("window.removeView(k);");
    }
}

TEST_F(KnobTest, AFilmstripSetsTheSizeFromItsFramesAtThePosition)
{
    V3Test::FakeImageFactory images;
    V3Test::TempFolder folder("knob-filmstrip");
    const std::string path = folder.write("strip.png", "FAKEIMG 20 1280");
    const struct
    {
        const char* frames;
        double height;
        std::int32_t frameCount;
        const char* what;
    } cases[] = {
        {"64", 20, 64, "64 frames of 1280 pixels"},
        {"0", 1280, 1, "no frames counts as one"},
        {"-3", 1280, 1, "a negative count counts as one"},
    };
    for (const auto& c : cases)
    {
        // A class per case: records are read once per class.
        const std::string cls = std::string("strip") + (c.frames[0] == '-' ? "m3" : c.frames);
        skin(cls + ".backgroundBitmap=" + path + "\n" + cls + ".position=[7, 9]\n" + cls + ".size=100x100\n" + cls
             + ".numFrames=" + c.frames + "\n");
        run("var s = new Knob('" + cls + "', -1); window.addView(s);");
        auto* k = native<CustomKnob>("s");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getViewSize(), Vgui::CRect(7, 9, 27, 9 + c.height)) << c.what;
        EXPECT_EQ(k->getFrameCount(), c.frameCount) << c.what;
    }
}

TEST_F(KnobTest, WithoutAFilmstripTheClassRectangleIsTheSize)
{
    skin("r.position=[11, 12]\nr.size=30x25\n");
    run("var r = new Knob('r', -1); window.addView(r);");
    EXPECT_EQ(native<CustomKnob>("r")->getViewSize(), Vgui::CRect(11, 12, 41, 37));
}

TEST_F(KnobTest, ArcWidthWritesChangeEveryKnobOfTheClass)
{
    Tolvane::GuiProperties::setScale("", 2.f);
    skin("w.arcLineWidth=3\nw.secondaryArcLineWidth=2\nother.arcLineWidth=3\n");
    run("var a = new Knob('w', 1), b = new Knob('w', 2), o = new Knob('other', 3);"
        " window.addView(a); window.addView(b); window.addView(o);");
    EXPECT_EQ(run("a.arcLineWidth + ',' + a.secondaryArcLineWidth"), "6,4") << "read scaled";
    run("a.arcLineWidth = 5; b.secondaryArcLineWidth = 1;");
    EXPECT_EQ(run("b.arcLineWidth + ',' + a.secondaryArcLineWidth"), "5,1") << "stored as written, shared";
    EXPECT_EQ(run("o.arcLineWidth"), "6") << "another class keeps its own";
    EXPECT_EQ(native<CustomKnob>("b")->getProperties(&Tolvane::VARIANT_NONE)->arcLineWidth, 5);
}

TEST_F(KnobTest, ASecondaryArcThatIsNotDrawnStillReadsWritesAndReports)
{
    knob();
    run("var ends = []; k.wantChangesNotifications = false;"
        " k.whenSecondaryArcStartChanged = function(v) { ends.push('s' + v); };"
        " k.whenSecondaryArcEndChanged = function(v) { ends.push('e' + v); };"
        " k.secondaryArcStart = 0.25; k.secondaryArcEnd = 0.75;");
    EXPECT_EQ(run("k.secondaryArcStart + ',' + k.secondaryArcEnd"), "0.25,0.75");
    EXPECT_EQ(run("ends.join(',')"), "s0.25,e0.75") << "whatever wantChangesNotifications says";
    EXPECT_FALSE(native<CustomKnob>("k")->hasSecondaryArc());
}

TEST_F(KnobTest, BipolarAndTheArcModeMember)
{
    skin("bi.bipolar=true\n");
    run("var b = new Knob('bi', -1); window.addView(b);");
    EXPECT_EQ(run("b.knobMode"), "1");
    EXPECT_EQ(run("b.knobMode = 2; b.knobMode"), "2");
    EXPECT_EQ(run("b.knobMode = 7; b.knobMode"), "7") << "stored, though it draws nothing new";
    EXPECT_EQ(run("try { b.knobMode = 'x'; } catch (e) { e.message }"), "Argument 0: expected int32_t, got string");
    EXPECT_EQ(run("try { b.notifyOnEndEditOnly = 1; } catch (e) { e.message }"), "Argument 0: expected bool, got number");
    EXPECT_EQ(run("try { b.secondaryArcStart = 'x'; } catch (e) { e.message }"), "Argument 0: expected float, got string");
}

TEST_F(KnobTest, AKnobAndAFaderOfOneClassKeepTheirOwnLooks)
{
    skin("both.size=40x40\nboth.arcColor=#102030\nboth.backgroundColor=#405060\nboth.borderWidth=3\n");
    run("var kn = new Knob('both', 1), fa = new Fader('both', 2); window.addView(kn); window.addView(fa);");
    auto* k = native<CustomKnob>("kn");
    auto* f = native<Tolvane::CustomFader>("fa");
    ASSERT_TRUE(k != nullptr && f != nullptr);
    const auto* knobLook = k->getProperties(&Tolvane::VARIANT_NONE);
    const auto* faderLook = f->getProperties(&Tolvane::VARIANT_NONE);
    EXPECT_EQ(k->getProperties(&Tolvane::VARIANT_NONE), knobLook) << "not replaced by the fader's record";
    EXPECT_EQ(f->getProperties(&Tolvane::VARIANT_NONE), faderLook);
    run("kn.arcLineWidth = 9;");
    (void)f->getProperties(&Tolvane::VARIANT_NONE);
    EXPECT_EQ(k->getProperties(&Tolvane::VARIANT_NONE)->arcLineWidth, 9) << "a script write survives the fader";
    EXPECT_EQ(knobLook->arcColor, Vgui::CColor(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(faderLook->backgroundColor, Vgui::CColor(0x40, 0x50, 0x60, 255));
    EXPECT_EQ(faderLook->borderWidth, 3);
}

// Skin sizes at the int limits times a scale above 1 leave the int range: they hold at its
// ends (the conversion was undefined, and gave INT_MIN for both ends on x86).
TEST_F(KnobTest, SkinSizesPastTheIntRangeOnceScaledHoldAtItsEnds)
{
    Tolvane::GuiProperties::setScale("", 2.f);
    skin("big.size=40x40\nbig.arcLineWidth=2147483647\nbig.markWidth=-2147483648\nbig.discLineWidth=3\n"
         "big.borderWidth=2147483647\nbig.handleBorderWidth=-2147483648\n");
    run("var kn = new Knob('big', 1), fa = new Fader('big', 2); window.addView(kn); window.addView(fa);");
    const auto* knobLook = native<CustomKnob>("kn")->getProperties(&Tolvane::VARIANT_NONE);
    const auto* faderLook = native<Tolvane::CustomFader>("fa")->getProperties(&Tolvane::VARIANT_NONE);
    EXPECT_EQ(knobLook->arcLineWidth, 2147483647);
    EXPECT_EQ(knobLook->markWidth, -2147483647 - 1);
    EXPECT_EQ(knobLook->discLineWidth, 6) << "sizes inside the range scale as ever";
    EXPECT_EQ(faderLook->borderWidth, 2147483647);
    EXPECT_EQ(faderLook->handleBorderWidth, -2147483647 - 1);
}

TEST_F(KnobTest, DraggingASecondaryArcHandleMovesThatEndAndNotTheParameter)
{
    skin("arc.size=40x40\narc.secondaryArcLineWidth=2\narc.secondaryArcHandleStartLength=6\n"
         "arc.secondaryArcHandleEndLength=6\n");
    run("var ends = []; var a = new Knob('arc', 3); window.addView(a); a.secondaryArcEnd = 1;"
        " a.whenSecondaryArcStartChanged = function(v) { ends.push('s' + Math.round(v * 100) / 100); };");
    auto* k = native<CustomKnob>("a");
    ASSERT_NE(k, nullptr);
    Vgui::RecordingDrawContext screen;
    k->draw(&screen); // places the handles' grab points
    // The start handle at value 0 points to the lower left: its grab point is 23 pixels from
    // the centre at -240 degrees.
    Vgui::CPoint grab(20 - 23 * 0.5, 20 + 23 * 0.8660254), to(grab.x, grab.y - 20);
    k->onMouseDown(grab, Vgui::kLButton);
    k->onMouseMoved(to, Vgui::kLButton);
    k->onMouseUp(to, Vgui::kLButton);
    EXPECT_FLOAT_EQ(k->getSecondaryStart(), 0.1f);
    EXPECT_EQ(run("ends.join(',')"), "s0.1");
    EXPECT_FLOAT_EQ(k->getValue(), 0.f);
    EXPECT_TRUE(listener.changes.empty());
}
