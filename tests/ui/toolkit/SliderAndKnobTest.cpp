#include "ui/toolkit/Slider.h"
#include "ui/toolkit/VectorKnob.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tolvane;
using Vgui::CPoint;
using Vgui::CRect;

namespace
{
inline constexpr const char* Fader = "Fader";
inline constexpr const char* Stepped = "Stepped";
inline constexpr const char* OneStep = "OneStep";
inline constexpr const char* Upright = "Upright";
inline constexpr const char* Flipped = "Flipped";
inline constexpr const char* Tall = "Tall";
inline constexpr const char* Dial = "Dial";
inline constexpr const char* FlatDial = "FlatDial";
inline constexpr const char* TwoArcs = "TwoArcs";

class SliderAndKnobTest : public ::testing::Test
{
protected:
    V3Test::SingletonReset reset;
    V3Test::CountingListener listener;

    void SetUp() override
    {
        GuiProperties::setScale("", 1.f);
        // Horizontal: a 100 x 20 slider, track 2..98.
        V3Test::mergeSkin("Fader.size=[100, 20]\nFader.handleSize=[10, 20]\n"
                          "Stepped.template=Fader\nStepped.numSteps=5\n"
                          "OneStep.template=Fader\nOneStep.numSteps=1\n"
                          "Upright.size=[20, 100]\nUpright.handleSize=[20, 10]\nUpright.isHorizontal=false\n"
                          "Flipped.template=Upright\nFlipped.isReversed=true\n"
                          "Tall.size=[100, 40]\nTall.handleSize=[10, 20]\nTall.handleRange.size=[100, 20]\n"
                          "Dial.size=[40, 40]\nDial.arcColor=#FF0000\nDial.arcLineWidth=3\n"
                          "FlatDial.template=Dial\nFlatDial.dragDirection=0\n"
                          "TwoArcs.template=Dial\nTwoArcs.secondaryArcLineWidth=2\nTwoArcs.secondaryArcColor=#00FF00\n");
    }

    /** Presses the left button at (x, y); the value there. */
    template <typename T>
    float press(T& control, double x, double y)
    {
        CPoint p(x, y);
        control.onMouseDown(p, Vgui::kLButton);
        return control.getValue();
    }
    template <typename T>
    float dragTo(T& control, double x, double y, std::int32_t buttons = Vgui::kLButton)
    {
        CPoint p(x, y);
        control.onMouseMoved(p, buttons);
        return control.getValue();
    }
};
} // namespace

TEST_F(SliderAndKnobTest, SliderFollowsThePointerAlongItsTrack)
{
    Slider<&Fader> slider(&listener, 1);
    slider.setValue(0.f);
    CPoint down(2, 10);
    EXPECT_EQ(slider.onMouseDown(down, Vgui::kLButton), Vgui::kMouseEventHandled);
    EXPECT_FLOAT_EQ(dragTo(slider, 2 + 96 * 0.25, 10), 0.25f);
    EXPECT_FLOAT_EQ(dragTo(slider, 500, 10), 1.f) << "clamped";
    CPoint up(500, 10);
    slider.onMouseUp(up, Vgui::kLButton);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);

    EXPECT_EQ(dragTo(slider, 50, 10), 1.f) << "after the release, moves do nothing";
    press(slider, 2 + 96 * 0.2, 10);
    EXPECT_NEAR(dragTo(slider, 98, 10, Vgui::kLButton | Vgui::kShift), 0.28f, 1e-6) << "Shift: a tenth of the way";
    EXPECT_NEAR(dragTo(slider, 50, 10, 0), 0.28f, 1e-6) << "moves without the left button do nothing";
    EXPECT_FALSE(slider.onWheel({50, 10}, 1, 0));
}

TEST_F(SliderAndKnobTest, StepsRoundToThePositionsAndOneStepIsContinuous)
{
    Slider<&Stepped> stepped;
    EXPECT_EQ(stepped.getNumSteps(), 5);
    EXPECT_FLOAT_EQ(press(stepped, 2 + 96 * 0.6, 10), 0.5f);
    EXPECT_FLOAT_EQ(dragTo(stepped, 2 + 96 * 0.63, 10), 0.75f);

    Slider<&OneStep> one;
    const float v = press(one, 2 + 96 * 0.6, 10);
    EXPECT_TRUE(std::isfinite(v)) << "numSteps 1 must not divide by zero";
    EXPECT_NEAR(v, 0.6f, 1e-6);
}

TEST_F(SliderAndKnobTest, VerticalSliderHasZeroAtTheBottomUnlessReversed)
{
    Slider<&Upright> up;
    EXPECT_FLOAT_EQ(press(up, 10, 98), 0.f);
    EXPECT_FLOAT_EQ(dragTo(up, 10, 2), 1.f);
    Slider<&Flipped> flipped;
    flipped.setValue(1.f); // its handle at the bottom
    EXPECT_FLOAT_EQ(press(flipped, 10, 98), 1.f);
    EXPECT_FLOAT_EQ(dragTo(flipped, 10, 2), 0.f);

    up.setValue(0.f);
    EXPECT_EQ(up.getHandleRect(), CRect(0, 90, 20, 100)) << "value 0: the handle at the bottom";
    up.setValue(1.f);
    EXPECT_EQ(up.getHandleRect(), CRect(0, 0, 20, 10));
    EXPECT_EQ(up.getFillRect(), CRect(8, 5, 12, 100)) << "the fill from the bottom up to the value";
}

TEST_F(SliderAndKnobTest, CommandClickSetsTheDefaultInOneEditAndIgnoresTheRest)
{
    Vgui::CFrame frame(CRect(0, 0, 200, 100));
    auto* slider = new Slider<&Fader>(&listener, 1);
    slider->setValue(0.7f);
    frame.addView(slider);
    EXPECT_EQ(frame.platformOnMouseDown({50, 10}, Vgui::kLButton | Vgui::kCommand), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    frame.platformOnMouseMoved({90, 10}, Vgui::kLButton);
    frame.platformOnMouseUp({90, 10}, Vgui::kLButton);
    EXPECT_EQ(listener.values, std::vector<float>{0.f});
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(slider->getValue(), 0.f);
}

TEST_F(SliderAndKnobTest, AClickOutsideTrackAndHandleIsNotHandled)
{
    Slider<&Tall> slider(&listener, 1);
    CPoint below(50, 35);
    EXPECT_EQ(slider.onMouseDown(below, Vgui::kLButton), Vgui::kMouseEventNotHandled);
    EXPECT_EQ(listener.begins, 0);
    EXPECT_FALSE(slider.isEditing());
    CPoint right(50, 10);
    EXPECT_EQ(slider.onMouseDown(right, Vgui::kRButton), Vgui::kMouseEventNotHandled);
}

TEST_F(SliderAndKnobTest, KnobDragsAHundredPixelsForTheWholeRange)
{
    VectorKnob<&Dial> knob(&listener, 2);
    knob.setValue(0.f);
    CPoint down(20, 20);
    EXPECT_EQ(knob.onMouseDown(down, Vgui::kLButton), Vgui::kMouseEventHandled);
    EXPECT_FLOAT_EQ(dragTo(knob, 20, -80), 1.f);
    EXPECT_FLOAT_EQ(dragTo(knob, 20, -180), 1.f) << "clamped";
    EXPECT_FLOAT_EQ(dragTo(knob, 20, -80, Vgui::kLButton | Vgui::kShift), 0.1f);
    EXPECT_FLOAT_EQ(dragTo(knob, 70, 20), 0.5f) << "right raises too";
    CPoint up(70, 20);
    knob.onMouseUp(up, Vgui::kLButton);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);

    VectorKnob<&FlatDial> flat;
    flat.setValue(0.f);
    flat.onMouseDown(down, Vgui::kLButton);
    EXPECT_EQ(dragTo(flat, 20, -80), 0.f) << "dragDirection 0 ignores vertical moves";
    EXPECT_FLOAT_EQ(dragTo(flat, 45, 20), 0.25f);
}

TEST_F(SliderAndKnobTest, KnobDragDistanceBelowOneTakesTheDefault)
{
    VectorKnob<&Dial> knob;
    knob.setValue(0.f);
    for (const int distance : {0, -5})
    {
        knob.setDragDistance(distance);
        EXPECT_EQ(knob.getDragDistance(), VectorKnobBase::defaultDragDistance);
    }
    CPoint down(20, 20);
    knob.onMouseDown(down, Vgui::kLButton);
    const float v = dragTo(knob, 20, -30);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(v, 0.5f);
    CPoint up(20, -30);
    knob.onMouseUp(up, Vgui::kLButton);
    knob.setDragDistance(200);
    knob.setValue(0.f);
    knob.onMouseDown(down, Vgui::kLButton);
    EXPECT_FLOAT_EQ(dragTo(knob, 20, -80), 0.5f);
}

TEST_F(SliderAndKnobTest, KnobCommandClickAndEndEditOnlyNotification)
{
    VectorKnob<&Dial> knob(&listener, 2);
    knob.setDefaultValue(0.25f);
    knob.setValue(0.9f);
    CPoint down(20, 20);
    EXPECT_EQ(knob.onMouseDown(down, Vgui::kLButton | Vgui::kCommand), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(knob.getValue(), 0.25f);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);

    listener.values.clear();
    knob.setNotifyOnEndEditOnly(true);
    knob.onMouseDown(down, Vgui::kLButton);
    dragTo(knob, 20, 10);
    dragTo(knob, 20, 0);
    EXPECT_TRUE(listener.values.empty());
    CPoint up(20, 0);
    knob.onMouseUp(up, Vgui::kLButton);
    EXPECT_EQ(listener.values.size(), 1u) << "one notification per gesture";
}

TEST_F(SliderAndKnobTest, ArcAnglesFollowTheMode)
{
    VectorKnob<&Dial> knob;
    const struct
    {
        int mode;
        float value;
        float start;
        float end;
    } cases[] = {
        {0, 0.25f, 75, 150}, {0, 1.f, -150, 150}, {1, 0.5f, 0, 0}, {1, 0.75f, -75, 0}, {1, 0.25f, 360, 75}, {2, 0.5f, -2, 2},
    };
    for (const auto& c : cases)
    {
        knob.setArcMode(c.mode);
        knob.setValue(c.value);
        EXPECT_FLOAT_EQ(knob.getStartAngle(), c.start) << "mode " << c.mode << " at " << c.value;
        EXPECT_FLOAT_EQ(knob.getEndAngle(), c.end) << "mode " << c.mode << " at " << c.value;
    }
    knob.setArcMode(0);
    knob.setValue(0.75f);
    Vgui::RecordingDrawContext ctx;
    knob.draw(&ctx);
    const auto arcs = V3Test::callsStartingWith(ctx.getCalls(), "drawArc");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NE(arcs[0].find("drawArc 0 0 40 40 -75 150 stroked | frame=255,0,0,255 width=3"), std::string::npos) << arcs[0];
}

TEST_F(SliderAndKnobTest, SecondaryArcCoversTheTravelBetweenItsValues)
{
    VectorKnob<&TwoArcs> knob;
    ASSERT_TRUE(knob.hasSecondaryArc());
    for (const auto& [s, e] : {std::pair{0.2f, 0.8f}, std::pair{0.8f, 0.2f}})
    {
        knob.setSecondaryStart(s);
        knob.setSecondaryEnd(e);
        Vgui::RecordingDrawContext ctx;
        knob.draw(&ctx);
        const auto arcs = V3Test::callsStartingWith(ctx.getCalls(), "drawArc");
        ASSERT_EQ(arcs.size(), 2u);
        EXPECT_NE(arcs[1].find("drawArc 0 0 40 40 -90 90 stroked | frame=0,255,0,255"), std::string::npos) << arcs[1];
        // Counter-clockwise from -90 to 90 passes the top (0), not the gap at the bottom (180).
        const auto [from, to] = VectorKnobBase::secondaryArcAngles(s, e);
        const double middle = from + Vgui::CDrawContext::arcSweep(from, to) / 2;
        EXPECT_NEAR(std::fmod(middle + 360, 360), 0, 1e-9) << s << " to " << e;
    }
}
