// "Waveform": its own provider and module sources, zoom and scroll kept inside the data, the
// loop points and the play head in canvas columns, reads that stay inside the provider, the
// preset watch, mouse events handed to the script in curve coordinates, and the loop-point
// handles of the display layers reporting sample positions to the script.
#include "ui/panels/CustomWaveformDisplayer.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

namespace PanelTest
{
namespace
{
/** Interleaved samples of a fake module; a read past the end throws, as the oscillators'
    own providers do, so a test fails if the item ever asks for one. */
class ArrayProvider : public Tolvane::SampleProvider
{
public:
    ArrayProvider(std::vector<float> data, std::int32_t channels) : data(std::move(data)), channels(channels) {}
    std::uint64_t getNumSamples() override { return data.size(); }
    float getSample(std::uint64_t i) override
    {
        if (i >= data.size())
            throw std::out_of_range("ArrayProvider");
        return data[i];
    }
    void setSample(std::int32_t, std::uint64_t, float) override { ++writes; }
    std::int32_t getNumChannels() override { return channels; }
    void notifyChanged() override { ++recomputes; }

    std::vector<float> data;
    std::int32_t channels;
    int writes = 0;
    int recomputes = 0;
};

/** A module with one waveform of n samples (value i / n), of the given channel count. */
class FakeModule : public Tolvane::ISampleDataProviderInterface
{
public:
    FakeModule(std::size_t n, std::int32_t channels) : n(n), channels(channels) {}
    std::int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int, int width, int) override
    {
        requestedWidth = width;
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<float>(i) / static_cast<float>(n);
        auto p = std::make_unique<ArrayProvider>(std::move(v), channels);
        last = p.get();
        ++made;
        return p;
    }
    std::string getWaveformName(int) override { return "Osc"; }
    void bump() { bumpDataVersion(); }

    std::size_t n;
    std::int32_t channels;
    int requestedWidth = -1;
    int made = 0;
    ArrayProvider* last = nullptr;
};

/** Waveforms of class "wf": 120 x 60 at (0, 0), canvas 100 x 50 at (10, 5); "own" has one
    waveform of its own; modules "osc" (1000 samples), "short" (50) and "stereo" (2 x 10). */
class WaveformTest : public EngineRig
{
protected:
    WaveformTest()
    {
        skin("wf.position=[0, 0]\nwf.size=120x60\nwf.canvasSize.position=[10, 5]\nwf.canvasSize.size=100x50\n"
             "own.template=wf\nown.numWaveforms=1\n");
        engine.sampleSources["osc"] = &osc;
        engine.sampleSources["short"] = &shortOne;
        engine.sampleSources["stereo"] = &stereo;
    }
    ~WaveformTest() override { frame->removeAll(); } // the items let go before the modules go
    Znt::CustomWaveformDisplayer* make(const char* cls, const char* source)
    {
        run(std::string("var w = new Waveform('") + cls + "'); w.sampleSource = '" + source + "'; window.addView(w);");
        return native<Znt::CustomWaveformDisplayer>("w");
    }

    FakeModule osc{1000, 1}, shortOne{50, 1}, stereo{20, 2};
};

TEST_F(WaveformTest, ItsOwnProviderIsTheParabolaOnlyWithNumWaveforms)
{
    auto* w = make("wf", "");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(run("w.numWaveforms"), "0");
    EXPECT_EQ(w->getModuleProvider(), nullptr) << "no skin key: nothing to show";
    EXPECT_EQ(run("w.numSamples"), "0");
    EXPECT_EQ(run("w.getSample(0, 3)"), "0");

    run("window.removeView(w)");
    w = make("own", "");
    ASSERT_NE(w->getModuleProvider(), nullptr);
    EXPECT_EQ(run("w.numSamples"), "100") << "one value per canvas column";
    EXPECT_EQ(run("w.getSample(0, 10)"), "0.009999999776482582") << "10^2 / 100^2";
    EXPECT_EQ(run("w.getSample(0, 100)"), "0") << "past the end reads 0, no error";
    EXPECT_EQ(run("w.getSample(1, 10)"), "0") << "it has one channel";
    run("w.setSample(0, 10, 0.5); w.shiftSamples();");
    EXPECT_EQ(run("w.getSample(0, 9)"), "0.5") << "written, then rotated by one";
    Vgui::CView* parent = w->getParentView();
    w->removed(parent);
    EXPECT_EQ(w->getModuleProvider(), nullptr) << "removal drops the provider";
    w->attached(parent);
    EXPECT_FLOAT_EQ(w->readSample(0, 9), 81.f / 10000.f) << "attached again: a new parabola";
    run("w.setSample(0, 9, 0.5)");
    w->attached(parent);
    EXPECT_EQ(run("w.getSample(0, 9)"), "0.5") << "a written waveform survives a second attach";
    // A preset load is nothing to the item's own waveform (a level history): it is not made
    // anew as the parabola, which would draw a shape nobody played.
    const auto* own = w->getModuleProvider();
    engine.presetAboutToLoad.fire();
    engine.presetLoaded.fire();
    EXPECT_EQ(w->getModuleProvider(), own);
    EXPECT_EQ(run("w.getSample(0, 9) + ' ' + w.getSample(0, 50)"), "0.5 0.25") << "the written waveform survives a preset load";
}

TEST_F(WaveformTest, ZoomAndScrollShowTheWholeChannelOneSamplePerPixelAndTheEnd)
{
    auto* w = make("wf", "osc");
    EXPECT_EQ(osc.requestedWidth, 100);
    EXPECT_EQ(w->getShownWaveformName(), "Osc");
    auto& adapter = w->getAdapter();
    EXPECT_FLOAT_EQ(adapter.getSamplesPerPixel(), 10.f) << "fitted: 1000 samples over 100 columns";
    run("w.zoom = 1");
    EXPECT_FLOAT_EQ(adapter.getSamplesPerPixel(), 1.f);
    EXPECT_EQ(adapter.getScrollOffset(), 0u);
    run("w.scroll = 1");
    EXPECT_EQ(adapter.getScrollOffset(), 900u) << "the last 100 samples";
    EXPECT_FLOAT_EQ(adapter.getSample(99), 0.999f);
    run("w.zoom = 0");
    EXPECT_FLOAT_EQ(adapter.getSamplesPerPixel(), 10.f);
    EXPECT_EQ(adapter.getScrollOffset(), 0u) << "the whole channel again";
    EXPECT_EQ(run("w.zoom"), "0");
    EXPECT_EQ(run("w.scroll"), "1") << "the last value set is kept";
}

TEST_F(WaveformTest, ZoomAndScrollThatLeaveTheDataAreClamped)
{
    auto* w = make("wf", "short"); // 50 samples on 100 columns: narrower than the canvas
    auto& adapter = w->getAdapter();
    run("w.zoom = 1; w.scroll = 1;");
    EXPECT_EQ(adapter.getScrollOffset(), 0u) << "a negative overhang keeps the view at the start";
    run("w.activeAreaStart = 10; w.activeAreaEnd = 20; w.playHead = 30;");
    EXPECT_TRUE(w->activeAreaVisible);
    EXPECT_EQ(w->getPlayHeadColumn(), 30);

    for (const char* z : {"1e30", "-1e30", "NaN", "Infinity"})
    {
        run(std::string("w.zoom = ") + z + "; w.scroll = 0.5;");
        const float s = adapter.getSamplesPerPixel();
        EXPECT_TRUE(std::isfinite(s) && s > 0.f && s < 2147483648.f) << "zoom " << z << " gives " << s;
        EXPECT_LT(adapter.getScrollOffset(), 1ull << 62) << "zoom " << z;
        (void)adapter.getSample(50); // bounded: one peak search of at most 2^31 samples
    }
}

TEST_F(WaveformTest, LoopPointsAndPlayHeadLandInCanvasColumns)
{
    auto* w = make("wf", "osc"); // 10 samples per column
    run("w.activeAreaStart = 200; w.activeAreaEnd = 499;");
    EXPECT_TRUE(w->activeAreaVisible);
    EXPECT_FLOAT_EQ(w->activeAreaStart, 0.2f);
    EXPECT_FLOAT_EQ(w->activeAreaEnd, 0.5f);
    run("w.activeAreaStart = 1000; w.activeAreaEnd = 1100;");
    EXPECT_FALSE(w->activeAreaVisible) << "both ends at or beyond the canvas width";

    struct Case
    {
        int playHead, column;
    };
    for (const Case c : {Case{0, 0}, Case{995, 99}, Case{1000, -1}, Case{-5, -1}, Case{-2147483647, -1}})
    {
        run("w.playHead = " + std::to_string(c.playHead));
        EXPECT_EQ(w->getPlayHeadColumn(), c.column) << "play head " << c.playHead;
    }
    run("w.zoom = 1; w.scroll = 1; w.playHead = 850;");
    EXPECT_EQ(w->getPlayHeadColumn(), -1) << "left of the scroll position";
}

TEST_F(WaveformTest, ThePlayHeadIsADashedLineOverTheViewAndTheNameIsWrittenInItsRectangle)
{
    skin("marked.template=wf\nmarked.position=[20, 10]\nmarked.playHeadColor=#00FF00\n"
         "marked.waveformName.position=[2, 3]\nmarked.waveformName.size=50x10\nmarked.waveformName.color=#FFFFFF\n");
    auto* w = make("marked", "osc"); // 120 x 60 at (20, 10), 10 samples per column
    const auto calls = [&] {
        Vgui::RecordingDrawContext rec;
        w->draw(&rec);
        std::string all;
        for (const std::string& c : rec.getCallsWithoutState())
            all += c + "\n";
        return all;
    };
    run("w.playHead = 500");
    std::string drawn = calls();
    EXPECT_NE(drawn.find("drawLine 70 10 70 70"), std::string::npos) << "column 50 from the view's left, its whole height:\n" << drawn;
    EXPECT_NE(drawn.find("drawString \"Osc\""), std::string::npos) << drawn;
    for (const char* hidden : {"-5", "1000", "99999"})
    {
        run(std::string("w.playHead = ") + hidden);
        EXPECT_FALSE(std::regex_search(calls(), std::regex(R"(drawLine (\d+) 10 \1 70)"))) << "play head " << hidden;
    }
}

TEST_F(WaveformTest, AZeroWidthCanvasGivesWholeFractionsAndOneSamplePerPixel)
{
    skin("flat.template=wf\nflat.canvasSize.size=0x50\n");
    auto* w = make("flat", "osc");
    EXPECT_EQ(run("w.canvasWidth"), "0");
    EXPECT_FLOAT_EQ(w->getAdapter().getSamplesPerPixel(), 1.f);
    run("w.activeAreaStart = 3; w.activeAreaEnd = 7; w.zoom = 0.5; w.scroll = 1;");
    EXPECT_FLOAT_EQ(w->activeAreaStart, 0.f);
    EXPECT_FLOAT_EQ(w->activeAreaEnd, 1.f);
    EXPECT_FALSE(w->activeAreaVisible);
    Vgui::RecordingDrawContext rec;
    w->draw(&rec); // nothing to divide by zero
}

TEST_F(WaveformTest, ScriptReadsStayInsideTheModulesDataAndWritesChangeNothing)
{
    auto* w = make("wf", "stereo"); // 2 channels x 10, value i / 20 at interleaved position i
    EXPECT_EQ(run("w.numSamples"), "20");
    EXPECT_EQ(run("w.getSample(1, 4)"), "0.44999998807907104") << "channel 1, sample 4: position 9";
    EXPECT_EQ(run("w.getSample(0, 4)"), "0.4000000059604645");
    EXPECT_EQ(run("w.getSample(1, 10)"), "0") << "past the channel's end: 0, no exception through the script";
    EXPECT_EQ(run("w.getSample(2, 0)"), "0") << "no such channel";
    EXPECT_EQ(run("w.getSample(0, -1)"), "0");
    run("w.setSample(0, 2, 0.9)");
    EXPECT_EQ(stereo.last->writes, 1) << "offered to the provider, whose default keeps its data";
    EXPECT_EQ(run("w.getSample(0, 1)"), "0.10000000149011612");
    EXPECT_EQ(run("w.shiftSamples()"), "0");
    EXPECT_EQ(run("w.numDeformers"), "0");
    EXPECT_EQ(run("w.getDeformerName(0)"), "");
    EXPECT_EQ(run("w.getWaveformName(0)"), "Osc");
    EXPECT_NE(run("w.getSample('a', 0)").find("Argument 0: expected int32_t, got string"), std::string::npos);
}

TEST_F(WaveformTest, ThePresetWatchDropsTheProviderBeforeALoadAndRebuildsAfter)
{
    auto* w = make("wf", "osc");
    ASSERT_EQ(osc.made, 1);
    engine.presetAboutToLoad.fire();
    EXPECT_EQ(w->getModuleProvider(), nullptr) << "the module may go with the load";
    EXPECT_EQ(run("w.numSamples"), "0");
    engine.presetLoaded.fire();
    EXPECT_EQ(osc.made, 2);
    EXPECT_NE(w->getModuleProvider(), nullptr);

    osc.bump();
    w->refresh();
    EXPECT_EQ(osc.last->recomputes, 1) << "a new revision reaches the provider once";
    w->refresh();
    EXPECT_EQ(osc.last->recomputes, 1);

    run("w.sampleSource = 'nothing'");
    EXPECT_EQ(w->getModuleProvider(), nullptr);
    run("w.sampleSource = 'osc'; w.currentWaveform = 1;");
    EXPECT_EQ(w->getModuleProvider(), nullptr) << "an index outside the source's waveforms";
}

TEST_F(WaveformTest, MouseEventsReachTheScriptInCurveCoordinates)
{
    auto* w = make("wf", "osc");
    run("var got = []; w.whenClick = function(x, y) { got.push('c', x, y); };"
        "w.whenDrag = function(x, y) { got.push('d', x, y); };"
        "w.whenRightRelease = function(x, y) { got.push('r', x, y); };");
    Vgui::CPoint p{10, 5}; // the canvas's top-left: x 0, the maximum value
    EXPECT_EQ(w->onMouseDown(p, Vgui::CButtonState(Vgui::kLButton | Vgui::kShift)), Vgui::kMouseEventHandled);
    Vgui::CPoint q{500, 500}; // beyond the canvas: limited
    EXPECT_EQ(w->onMouseMoved(q, Vgui::CButtonState(Vgui::kLButton)), Vgui::kMouseEventHandled);
    EXPECT_EQ(w->onMouseUp(q, Vgui::CButtonState(Vgui::kRButton)), Vgui::kMouseEventHandled);
    EXPECT_EQ(w->onMouseDown(p, Vgui::CButtonState(Vgui::kLButton | Vgui::kRButton)), Vgui::kMouseEventNotHandled);
    EXPECT_EQ(w->onMouseMoved(q, Vgui::CButtonState(Vgui::kMButton)), Vgui::kMouseEventNotHandled);
    EXPECT_EQ(run("got.join(' ')"), "c 0 1 d 1 -1 r 1 -1");
}

TEST_F(WaveformTest, TheLayersHandleDragReportsSamplePositionsAndShowsWhatTheScriptStores)
{
    skin("fixed.template=wf\nfixed.editLoopPoints=false\n");
    auto* w = make("wf", "osc"); // 10 samples per column; canvas x 10..109 is fraction 0..1
    run("var got = []; w.whenActiveAreaStartChanged = function(p) { got.push('s', p); };"
        "w.whenActiveAreaEndChanged = function(p) { got.push('e', p); w.activeAreaEnd = p; };"
        "w.activeAreaStart = 200; w.activeAreaEnd = 499;");
    using Control = Znt::CustomWaveformDisplayer::Control;
    const auto at = [](double fraction) { return Vgui::CPoint{10 + 99 * fraction, 30}; };
    const auto drag = [&](double from, double to) {
        Vgui::CPoint a = at(from), b = at(to);
        (void)w->Control::onMouseDown(a, Vgui::CButtonState(Vgui::kLButton));
        const std::int32_t mode = w->getDragMode();
        (void)w->Control::onMouseMoved(b, Vgui::CButtonState(Vgui::kLButton));
        (void)w->Control::onMouseUp(b, Vgui::CButtonState(Vgui::kLButton));
        return mode;
    };

    EXPECT_EQ(drag(0.255, 0.155), Control::dragStart);
    EXPECT_EQ(run("got.join(' ')"), "s 150") << "column trunc(100 x 0.155) = 15, 10 samples each";
    EXPECT_EQ(w->getActiveAreaStart(), 200u);
    EXPECT_FLOAT_EQ(w->activeAreaStart, 0.2f) << "the script did not store it: the shown start stays";

    run("got = []");
    EXPECT_EQ(drag(0.455, 0.705), Control::dragEnd) << "the whole area is never moved";
    EXPECT_EQ(run("got.join(' ')"), "e 700");
    EXPECT_EQ(w->getActiveAreaEnd(), 700u);
    EXPECT_FLOAT_EQ(w->activeAreaEnd, 0.71f) << "the stored end shown: column 70 included";

    run("got = []; w.zoom = 1; w.scroll = 1; w.activeAreaStart = 920; w.activeAreaEnd = 980;");
    EXPECT_EQ(drag(0.755, 0.505), Control::dragEnd);
    EXPECT_EQ(run("got.join(' ')"), "e 950") << "one sample per column, scrolled by 900";

    run("window.removeView(w)");
    w = make("fixed", "osc");
    run("w.activeAreaStart = 200; w.activeAreaEnd = 499; got = [];");
    EXPECT_EQ(drag(0.255, 0.155), Control::dragNone) << "\"editLoopPoints\" false: nothing to take";
    EXPECT_EQ(run("got.join(' ')"), "");
    EXPECT_FLOAT_EQ(w->activeAreaStart, 0.2f);
}
} // namespace
} // namespace PanelTest
