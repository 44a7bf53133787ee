// "VuLed": frames cross-fade with the level of the plug-in's output meter, smoothed on falls.
#include "ui/panels/CustomChannelVuLed.h"

#include "engine/content/VuMetersUpdater.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"

#include <cmath>

namespace PanelTest
{
namespace
{
class VuLedTest : public EngineRig
{
protected:
    Znt::CustomChannelVuLed* makeLed(int frames, int bitmapHeight)
    {
        skin("led.backgroundBitmap=" + image("led" + std::to_string(bitmapHeight) + ".png", 10, bitmapHeight) + "\nled.numFrames=" + std::to_string(frames)
             + "\nled.position=[5, 6]\n");
        EXPECT_EQ(run("var l = new VuLed('led'); window.addView(l); l.className"), "led");
        return native<Znt::CustomChannelVuLed>("l");
    }
};

TEST_F(VuLedTest, FramesCrossFadeWithTheLevel)
{
    const struct
    {
        int frames;
        float level;
        std::vector<std::string> calls;
        const char* what;
    } cases[] = {
        {2, 1.f, {"drawBitmap 10x40 5 6 15 26 offset=0,20 alpha=1"}, "full level: the last frame alone"},
        {2, 0.5f, {"drawBitmap 10x40 5 6 15 26 offset=0,0 alpha=1", "drawBitmap 10x40 5 6 15 26 offset=0,20 alpha=0.5"},
         "half level: frame 1 at half opacity over frame 0"},
        {3, 0.75f, {"drawBitmap 10x60 5 6 15 26 offset=0,20 alpha=1", "drawBitmap 10x60 5 6 15 26 offset=0,40 alpha=0.5"},
         "three frames at 0.75: frame 1 in full, frame 2 at half"},
    };
    for (const auto& c : cases)
    {
        auto* led = makeLed(c.frames, 20 * c.frames);
        ASSERT_NE(led, nullptr) << c.what;
        EXPECT_EQ(led->getViewSize(), Vgui::CRect(5, 6, 15, 26)) << c.what;
        led->setMeterValue(c.level);
        Vgui::RecordingDrawContext rec;
        led->draw(&rec);
        EXPECT_EQ(rec.getCallsWithoutState(), c.calls) << c.what;
        run("window.removeView(l)");
    }
}

TEST_F(VuLedTest, AFrameCountBelowOneCountsAsOne)
{
    for (const int frames : {0, -3})
    {
        auto* led = makeLed(frames, 40);
        ASSERT_NE(led, nullptr);
        EXPECT_EQ(led->getViewSize(), Vgui::CRect(5, 6, 15, 46)) << "numFrames " << frames << ": the whole bitmap";
        run("window.removeView(l)");
    }
}

TEST_F(VuLedTest, FollowsTheOutputMeterWhileShownAndFallsByAQuarterPerUpdate)
{
    auto* led = makeLed(2, 40);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(engine.outputMeter.getNumListeners(), 1) << "attached: listens to the plug-in's output";
    feed(engine.outputMeter, 0.5f);
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_FLOAT_EQ(led->getValue(), 0.5f);
    EXPECT_EQ(run("l.value"), "0.5");

    led->showLevel(1.f);
    for (int n = 1; n <= 4; ++n)
    {
        led->showLevel(0.f);
        EXPECT_NEAR(led->getValue(), std::pow(0.75f, n), 1e-6) << "update " << n << " after a fall to 0";
    }
    led->showLevel(0.2f);
    led->showLevel(0.9f);
    EXPECT_FLOAT_EQ(led->getValue(), 0.9f) << "a rise shows at once";

    run("window.removeView(l)");
    EXPECT_EQ(engine.outputMeter.getNumListeners(), 0) << "removed: lets go of the meter";
}
} // namespace
} // namespace PanelTest
