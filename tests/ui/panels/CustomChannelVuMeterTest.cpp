// "VuMeter": a bar with a held peak over a provider named by text, resolved while shown and
// again after preset loads.
#include "ui/panels/CustomChannelVuMeter.h"

#include "engine/content/VuMetersUpdater.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/AllocationCounter.h"
#include "tests/ui/panels/EngineItemRig.h"

#include <cmath>

namespace PanelTest
{
namespace
{
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }
constexpr std::int64_t ms = 1'000'000;

class VuMeterTest : public EngineRig
{
protected:
    /** A meter "m" on a 10 x 100 strip (two 10 x 50 frames), red peak mark. */
    Znt::CustomChannelVuMeter* makeMeter(bool show = true)
    {
        skin("vm.backgroundBitmap=" + image("vm.png", 10, 100) + "\nvm.position=[20, 30]\nvm.peakColor=#FF0000\n");
        run("var m = new VuMeter('vm');");
        if (show)
            run("window.addView(m)");
        return native<Znt::CustomChannelVuMeter>("m");
    }
};

TEST_F(VuMeterTest, DrawsTheBarFromTheSecondFrameAndThePeakMarkAtTheHeldPeak)
{
    auto* m = makeMeter();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getViewSize(), Vgui::CRect(20, 30, 30, 80)) << "the strip's width, half its height";
    m->showLevel(0.5f);
    Vgui::RecordingDrawContext rec;
    m->draw(&rec);
    EXPECT_EQ(rec.getCallsWithoutState(), (std::vector<std::string>{
                                              "drawBitmap 10x100 20 30 30 80 offset=0,0 alpha=1",
                                              "drawBitmap 10x100 20 55 30 80 offset=0,75 alpha=1",
                                              "drawRect 20 55 30 56 stroked",
                                          }))
        << "bar: the lower half; mark: one pixel at the held peak";

    m->showLevel(0.f); // the bar falls to 0.375, the peak stays
    rec.clear();
    m->draw(&rec);
    const auto calls = rec.getCallsWithoutState();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "drawBitmap 10x100 20 61 30 80 offset=0,81 alpha=1");
    EXPECT_EQ(calls[2], "drawRect 20 55 30 56 stroked");
}

TEST_F(VuMeterTest, AValueThatIsNotANumberShowsAsZero)
{
    auto* m = makeMeter();
    run("m.value = NaN");
    EXPECT_EQ(m->getValue(), 0.f);
    Vgui::RecordingDrawContext rec;
    m->draw(&rec);
    for (const auto& call : rec.getCallsWithoutState())
        EXPECT_EQ(call.find("nan"), std::string::npos) << call;
}

TEST_F(VuMeterTest, WithoutABitmapItIsOnePixelAndDrawsNothing)
{
    run("var m = new VuMeter('bare'); window.addView(m);");
    auto* m = native<Znt::CustomChannelVuMeter>("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getViewSize(), Vgui::CRect(0, 0, 1, 1));
    m->showLevel(0.7f);
    Vgui::RecordingDrawContext rec;
    m->draw(&rec);
    EXPECT_TRUE(rec.getCalls().empty());
}

TEST_F(VuMeterTest, ThePeakIsHeldForTheHoldTimeCountedFromTheLastReset)
{
    auto* m = makeMeter();
    ASSERT_NE(m, nullptr);
    fakeNow = 0;
    m->setClock(&fakeClock);
    EXPECT_EQ(run("m.peakHoldTime"), "1000");
    m->showLevel(0.8f);
    fakeNow = 500 * ms;
    m->showLevel(0.1f);
    EXPECT_FLOAT_EQ(m->getHeldPeak(), 0.8f);
    fakeNow = 1000 * ms;
    m->showLevel(0.1f);
    EXPECT_FLOAT_EQ(m->getHeldPeak(), 0.8f) << "exactly the hold time: still held";
    fakeNow = 1001 * ms;
    m->showLevel(0.1f);
    EXPECT_FLOAT_EQ(m->getHeldPeak(), m->getValue()) << "past the hold time: the smoothed value of that update";
    EXPECT_LT(m->getHeldPeak(), 0.8f);

    run("m.peakHoldTime = -5");
    m->showLevel(0.9f);
    m->showLevel(0.5f);
    EXPECT_FLOAT_EQ(m->getHeldPeak(), m->getValue()) << "a negative hold time holds for no time";
}

TEST_F(VuMeterTest, ReadsLevelsAndDecibelsFromItsProvider)
{
    makeMeter();
    EXPECT_EQ(run("m.provider = 'plugin.input'; m.provider"), "plugin.input");
    EXPECT_EQ(engine.inputMeter.getNumListeners(), 1) << "no module needed";
    feed(engine.inputMeter, 1.f);
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_EQ(run("m.peak"), "1");
    EXPECT_EQ(run("m.peakDb"), "0");
    EXPECT_EQ(run("m.peakHold"), "1");

    EXPECT_FLOAT_EQ(Znt::levelToDb(0.5f), std::log(0.5f) * 8.685889f);
    EXPECT_EQ(Znt::levelToDb(0.000009f), -1000.f);
    EXPECT_EQ(Znt::levelToDb(0.f), -1000.f);
    EXPECT_EQ(Znt::levelToDb(std::nanf("")), -1000.f);

    run("m.channel = 7");
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_EQ(run("m.peak"), "1") << "a channel outside the provider leaves the raw level";
    EXPECT_EQ(run("m.value"), "0.75") << "and falls towards 0";

    EXPECT_NE(run("m.peak = 3").find("Property does not have getter or setter."), std::string::npos);
    EXPECT_NE(run("m.provider = 5").find("Argument 0: expected string, got number"), std::string::npos);
    EXPECT_NE(run("m.channel = 'x'").find("Argument 0: expected int32_t, got string"), std::string::npos);
}

TEST_F(VuMeterTest, TheUpdateAllocatesNothing)
{
    auto* m = makeMeter();
    run("m.provider = 'plugin.output'");
    feed(engine.outputMeter, 0.5f);
    m->update();
    std::vector<float> l(64), r(64);
    const float* buffers[] = {l.data(), r.data()};
    V3Test::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i)
    {
        std::fill(l.begin(), l.end(), static_cast<float>(i % 10) / 10.f);
        engine.outputMeter.process(buffers, 0, 64);
        m->update();
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST_F(VuMeterTest, ANameIsStoredWhileHiddenResolvedWhenShownAndClearedWhenUnknown)
{
    Tolvane::VuMeterProvider fx(2);
    engine.modules["fx1"] = &fx;
    makeMeter(false);
    EXPECT_EQ(run("m.provider = 'fx1'; m.provider"), "fx1");
    EXPECT_EQ(fx.getNumListeners(), 0) << "not shown: only stored";
    run("window.addView(m)");
    EXPECT_EQ(fx.getNumListeners(), 1) << "shown: resolved";

    EXPECT_EQ(run("m.provider = 'nothing'; m.provider"), "") << "an unresolved name clears the stored one";
    EXPECT_EQ(fx.getNumListeners(), 0);
    run("window.removeView(m)");
}

TEST_F(VuMeterTest, LetsGoBeforeAPresetLoadAndReattachesByUidAfterIt)
{
    Tolvane::VuMeterProvider before(2), after(2);
    engine.modules["vu"] = &before;
    makeMeter();
    run("m.provider = 'vu'");
    ASSERT_EQ(before.getNumListeners(), 1);

    engine.presetAboutToLoad.fire();
    EXPECT_EQ(before.getNumListeners(), 0) << "the old module may go with the load";
    engine.modules["vu"] = &after;
    engine.presetLoaded.fire();
    EXPECT_EQ(after.getNumListeners(), 1) << "the new preset's module of the same uid";
    EXPECT_EQ(run("m.provider"), "vu");

    run("window.removeView(m)");
    EXPECT_EQ(after.getNumListeners(), 0);
    engine.presetLoaded.fire();
    EXPECT_EQ(after.getNumListeners(), 0) << "a destroyed meter no longer hears the engine";
}
} // namespace
} // namespace PanelTest
