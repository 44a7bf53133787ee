// "StereoVisualizer": points of a 2-D visualizer effect (mid up, side across), the fading
// trail, one shared tick per capture, and the connection by uid.
#include "ui/panels/CustomStereoVisualizer.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"

#include <chrono>
#include <limits>
#include <set>
#include <sstream>

namespace PanelTest
{
namespace
{
/** Visualizers of class "sv": 101 x 51 at (0, 0) (centre column 50, centre row 25), opaque red
    points, persistence 0.5; a visualizer effect "fx" in the engine. */
class StereoVisualizerTest : public EngineRig
{
protected:
    StereoVisualizerTest()
    {
        skin("sv.position=[0, 0]\nsv.size=101x51\nsv.foregroundColor=#FF0000\nsv.persistenceAmount=0.5\n");
        engine.visualizers["fx"] = &capture;
    }
    ~StereoVisualizerTest() override { engine.visualizers.clear(); } // the capture goes first
    Znt::CustomStereoVisualizer* make(const char* var = "v")
    {
        run(std::string("var ") + var + " = new StereoVisualizer('sv'); " + var + ".provider = 'fx'; window.addView(" + var
            + ");");
        return native<Znt::CustomStereoVisualizer>(var);
    }
    /** Writes the pairs and publishes them. */
    void publish(const std::vector<float>& left, const std::vector<float>& right)
    {
        capture.write(left, right);
        void* none = nullptr;
        capture.tick(none);
    }
    /** The points drawContent draws, as (x, y). */
    static std::set<std::pair<int, int>> points(Znt::CustomStereoVisualizer& v)
    {
        Vgui::RecordingDrawContext rec;
        v.drawContent(&rec);
        std::set<std::pair<int, int>> out;
        for (const std::string& call : rec.getCallsWithoutState())
        {
            std::istringstream in(call);
            std::string name;
            double x = 0, y = 0;
            in >> name >> x >> y;
            if (name == "drawPoint")
                out.emplace(static_cast<int>(x), static_cast<int>(y));
        }
        return out;
    }

    FakeVisualizer capture;
};

TEST_F(StereoVisualizerTest, MonoIsAVerticalLineAndOppositeChannelsAHorizontalOne)
{
    auto* v = make();
    ASSERT_NE(v, nullptr);
    std::vector<float> ramp, negative;
    for (int i = -20; i <= 20; ++i)
    {
        ramp.push_back(static_cast<float>(i) / 20.f);
        negative.push_back(-static_cast<float>(i) / 20.f);
    }
    publish(ramp, ramp);
    const auto mono = points(*v);
    ASSERT_GT(mono.size(), 20u);
    for (const auto& [x, y] : mono)
        EXPECT_EQ(x, 50) << "mono: only the centre column (y " << y << ")";

    publish(ramp, negative);
    const auto side = points(*v);
    ASSERT_GT(side.size(), 20u);
    for (const auto& [x, y] : side)
        EXPECT_EQ(y, 25) << "R = -L: only the centre row (x " << x << ")";
    EXPECT_EQ(side.count({50, 25}), 0u) << "the centre point itself is not drawn";
}

TEST_F(StereoVisualizerTest, SamplesBeyondFullScaleOrNotNumbersDrawNothing)
{
    auto* v = make();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    publish({1e30f, -1e30f, inf, nan, 0.f, 2.f}, {0.f, 1e30f, 0.f, 0.f, nan, 2.f});
    EXPECT_TRUE(points(*v).empty()) << "every pair lies outside the view";
    EXPECT_EQ(v->getEmptyFrames(), 1);
}

TEST_F(StereoVisualizerTest, SilenceFadesOverThirtyTwoFramesAndTheNextIsEmpty)
{
    auto* v = make();
    publish({0.5f}, {0.1f});
    EXPECT_EQ(points(*v).size(), 1u);
    EXPECT_TRUE(v->hasPersistenceImage());
    for (int frame = 1; frame <= 31; ++frame)
    {
        publish({0.f}, {0.f}); // the centre only: nothing visible
        EXPECT_TRUE(points(*v).empty());
        EXPECT_TRUE(v->hasPersistenceImage()) << "frame " << frame << " still carries the trail";
    }
    publish({}, {});
    points(*v);
    EXPECT_FALSE(v->hasPersistenceImage()) << "the 32nd empty frame cuts the trail: the 33rd shows nothing";
    EXPECT_EQ(v->getPersistenceAlpha(), 0.f);
}

TEST_F(StereoVisualizerTest, TwoVisualizersShareOneTickThatEndsWithTheLast)
{
    make("a");
    make("b");
    EXPECT_EQ(capture.getNumClients(), 2u);
    EXPECT_TRUE(capture.isTicking());
    EXPECT_EQ(mainTimer.getNumEntries(), 1u) << "one 100 ms call for both";
    run("window.removeView(a)");
    EXPECT_TRUE(capture.isTicking());
    run("window.removeView(b)");
    EXPECT_FALSE(capture.isTicking());
    EXPECT_EQ(capture.getNumClients(), 0u);
}

TEST_F(StereoVisualizerTest, TheMainTimersTickPublishesTheNewPairsForEveryView)
{
    auto* v = make();
    auto* w = make("w");
    capture.write({0.5f}, {0.1f});
    EXPECT_TRUE(points(*v).empty()) << "nothing published before the tick";
    manualTimer.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(capture.getNumPublishedPairs(), 1u);
    EXPECT_EQ(points(*v).size(), 1u);
    EXPECT_EQ(points(*w).size(), 1u);
}

TEST_F(StereoVisualizerTest, TheProviderIsStoredWhileHiddenAndUnknownNamesChangeNothing)
{
    run("var v = new StereoVisualizer('sv'); v.provider = 'fx';");
    EXPECT_EQ(run("v.provider"), "") << "not connected while hidden";
    run("window.addView(v)");
    EXPECT_EQ(run("v.provider"), "fx");
    run("v.provider = 'nothing'");
    EXPECT_EQ(run("v.provider"), "fx") << "an unknown uid keeps the connection";
    EXPECT_EQ(capture.getNumClients(), 1u);
    EXPECT_NE(run("v.provider = 3").find("Argument 0: expected string, got number"), std::string::npos);
}

TEST_F(StereoVisualizerTest, ACaptureReplacedByAPresetLoadIsFoundAgainByUid)
{
    auto* v = make();
    {
        FakeVisualizer old;
        engine.visualizers["fx"] = &old;
        engine.presetLoaded.fire();
        EXPECT_EQ(v->getNotifier(), &old);
        EXPECT_EQ(capture.getNumClients(), 0u) << "left the previous capture";
    } // the effect goes: its notifier lets the view know
    EXPECT_EQ(v->getNotifier(), nullptr);
    engine.visualizers["fx"] = &capture;
    engine.presetLoaded.fire();
    EXPECT_EQ(v->getNotifier(), &capture);
    EXPECT_EQ(run("v.provider"), "fx");
}

TEST_F(StereoVisualizerTest, ADestroyedViewLeavesTheClientList)
{
    {
        Znt::SampleTwodVisualizer view(&capture);
        capture.addClient(mainTimer, &view);
        ASSERT_EQ(capture.getNumClients(), 1u);
    }
    EXPECT_EQ(capture.getNumClients(), 0u) << "destroyed while registered: it left the list";
    EXPECT_FALSE(capture.isTicking());
    void* none = nullptr;
    capture.tick(none); // nobody dead is called
}
} // namespace
} // namespace PanelTest
