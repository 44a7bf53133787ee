// "XYPad": two parameters from one drag, a hot spot that shows what they took, corner bitmaps
// blended by distance, and the safe forms of setBitmap, empty areas and removed hot spots.
#include "ui/panels/CustomXYPad.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"

#include <cmath>

namespace PanelTest
{
namespace
{
/** A 200 x 100 pad "xy" at the root's origin over parameters 2 (X) and 3 (Y), active area
    (10, 10)-(190, 90), with a 10 x 10 knob "hs" as hot spot. */
class XYPadTest : public EngineRig
{
protected:
    Znt::CustomXYPad* make(const std::string& extra = {}, const char* tags = "2, 3")
    {
        skin("xy.position=[0, 0]\nxy.size=200x100\nxy.activeRectangle.position=[10, 10]\nxy.activeRectangle.size=180x80\n"
             "hs.size=10x10\nvx.position=[150, 20]\nvx.size=20x20\n" + extra);
        run(std::string("var log = []; var xy = new XYPad('xy', ") + tags + "); window.addView(xy);"
            "var hs = new Knob('hs', -1); xy.hotspot = hs;"
            "xy.whenChanged = function(x, y) { log.push(x + ' ' + y); };");
        return native<Znt::CustomXYPad>("xy");
    }
    Vgui::CRect spot() { return native("hs")->getView()->getViewSize(); }
    void press(double x, double y)
    {
        frame->platformOnMouseDown({x, y}, Vgui::kLButton);
        frame->platformOnMouseUp({x, y}, Vgui::kLButton);
    }
};

TEST_F(XYPadTest, APressSetsBothParametersAndPutsTheHotSpotThere)
{
    make();
    press(100, 50);
    EXPECT_EQ(spot(), Vgui::CRect(95, 45, 105, 55)) << "centred on the press";
    EXPECT_EQ(listener.changes, (std::vector<std::pair<std::int32_t, float>>{{2, 0.5f}, {3, 0.5f}}));
    EXPECT_EQ(listener.begins, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(listener.ends, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(run("log.join()"), "0.5 0.5");
    EXPECT_EQ(engine.values[2], 0.5f);
}

TEST_F(XYPadTest, PressesOutsideTheAreaClampToItsEdges)
{
    make();
    press(2, 98); // inside the pad, outside its area
    EXPECT_EQ(run("xy.valueX + ' ' + xy.valueY"), "0 1");
    EXPECT_EQ(spot(), Vgui::CRect(5, 85, 15, 95));
    frame->platformOnMouseDown({100, 50}, Vgui::kLButton);
    frame->platformOnMouseMoved({500, -50}, Vgui::kLButton);
    EXPECT_EQ(run("xy.valueX + ' ' + xy.valueY"), "1 0") << "a drag beyond the pad holds the point on the edge";
    frame->platformOnMouseUp({500, -50}, Vgui::kLButton);

    make("xy.flipY=true\n");
    press(100, 90);
    EXPECT_EQ(run("xy.valueY"), "0") << "flipped: the bottom edge is 0";
    EXPECT_EQ(spot().top + 5, 90) << "and the hot spot's centre sits on it";
}

TEST_F(XYPadTest, TheHotSpotShowsWhatTheParametersTook)
{
    engine.take = [](std::int32_t, float v) { return std::round(v * 4.f) / 4.f; };
    make();
    press(118, 50); // x = 0.6, taken as 0.5
    EXPECT_EQ(run("xy.valueX"), "0.5");
    EXPECT_EQ(spot().left, 95);
}

TEST_F(XYPadTest, AnUnboundPadReportsValuesAndLeavesTheHotSpot)
{
    make({}, "-1, -1");
    const Vgui::CRect before = spot();
    press(55, 30);
    EXPECT_EQ(run("log.join()"), "0.25 0.25");
    EXPECT_EQ(spot(), before);
    EXPECT_TRUE(listener.changes.empty());
}

TEST_F(XYPadTest, ScriptValuesAreClampedWhileTheHotSpotFollowsTheRequest)
{
    make();
    run("xy.valueX = 1.5");
    EXPECT_EQ(run("xy.valueX"), "1");
    EXPECT_EQ((spot().left + spot().right) / 2, 10 + 1.5 * 180);
    EXPECT_NE(run("xy.valueY = 'x'").find("Argument 0: expected float, got string"), std::string::npos);
    EXPECT_NE(run("new XYPad('a', 1)").find("Argument 2: expected int32_t, got undefined"), std::string::npos);
}

TEST_F(XYPadTest, CornerBitmapsBlendByDistanceAndOnlyFourExist)
{
    auto* xy = make("c0=" + image("c0.png", 200, 100) + "\nc1=" + image("c1.png", 201, 100) + "\nc2=" + image("c2.png", 202, 100)
                    + "\nc3=" + image("c3.png", 203, 100) + "\n");
    run("xy.setBitmap(0, 'c0'); xy.setBitmap(1, 'c1'); xy.setBitmap(2, 'c2'); xy.setBitmap(3, 'c3');"
        "xy.setBitmap(4, 'c0'); xy.setBitmap(-1, 'c0'); xy.setBitmap(100000, 'c0');");
    const auto draw = [&] {
        Vgui::RecordingDrawContext rec;
        xy->drawBackgroundRect(&rec, xy->getViewSize());
        return rec.getCallsWithoutState();
    };
    run("xy.valueX = 0; xy.valueY = 0");
    EXPECT_EQ(draw(), (std::vector<std::string>{
                          "drawBitmap 200x100 0 0 200 100 offset=0,0 alpha=1",
                          "drawBitmap 201x100 0 0 200 100 offset=0,0 alpha=0",
                          "drawBitmap 202x100 0 0 200 100 offset=0,0 alpha=0",
                          "drawBitmap 203x100 0 0 200 100 offset=0,0 alpha=0",
                      }))
        << "at (0, 0) only corner 0 shows; indices outside 0..3 are ignored";
    run("xy.valueX = 0.5; xy.valueY = 0.5");
    for (const auto& call : draw())
        EXPECT_NE(call.find("alpha=0.5"), std::string::npos) << call;
    EXPECT_NE(run("xy.setBitmap('a', 'c0')").find("Argument 0: expected int32_t, got string"), std::string::npos);
}

TEST_F(XYPadTest, AnAreaWithoutWidthOrHeightLeavesThatAxisAlone)
{
    make("xy.activeRectangle.size=0x0\n");
    engine.values[2] = 0.3f;
    listener.changes.clear();
    press(100, 50);
    EXPECT_TRUE(listener.changes.empty()) << "no value, and no NaN, reaches a parameter";
    EXPECT_EQ(engine.values[2], 0.3f);
    for (float v : engine.values)
        EXPECT_FALSE(std::isnan(v));

    make("xy.activeRectangle.size=0x0\n", "-1, -1");
    run("xy.valueX = 0.25; xy.valueY = 0.75; log = []");
    press(100, 50);
    EXPECT_EQ(run("log.join()"), "0.25 0.75") << "an unbound pad keeps its values";
}

TEST_F(XYPadTest, RemovingTheHotSpotAsAVertexClearsIt)
{
    auto* xy = make("xy.hotSpotMask=" + image("mask.png", 20, 20) + "\n");
    run("xy.removeVertex(hs)");
    EXPECT_EQ(run("xy.hotspot"), "null");
    EXPECT_FALSE(xy->isChild(native("hs") != nullptr ? native("hs")->getView() : nullptr));
    Vgui::RecordingDrawContext rec;
    xy->drawBackgroundRect(&rec, xy->getViewSize());
    EXPECT_TRUE(rec.getCalls().empty()) << "no mask on a hot spot the pad no longer holds";
    press(100, 50);
    EXPECT_EQ(run("log.join()"), "") << "without a hot spot the pad ignores the mouse";
    run("xy.removeVertex(null)");
}

TEST_F(XYPadTest, AClickOnAVertexMovesThePointThere)
{
    auto* xy = make();
    run("var v = new Knob('vx', -1); v.whenClick = function() { log.push('vertex'); }; xy.addVertex(v);");
    ASSERT_EQ(xy->getVertices().size(), 1u);
    press(160, 30);
    EXPECT_EQ(run("log.join()"), "0.8333333134651184 0.25") << "the pad, not the vertex, takes the click";
    run("var second = new Knob('hs', -1); xy.hotspot = second;");
    EXPECT_TRUE(xy->isChild(native("hs")->getView())) << "a second hot spot leaves the first in the pad";
}
} // namespace
} // namespace PanelTest
