// Costs of the script canvas: the box blur its "blur" runs, and a rendering of many path
// operations made by a "draw" handler. Main thread only; nothing here runs on the audio thread.
#ifdef V3_PANELS_BENCH

#include "kernel/Executionner.h"
#include "platform/gui/RecordingDrawContext.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "ui/panels/CustomCanvas.h"
#include "ui/panels/CustomPluginUI.h"
#include "ui/panels/PanelScript.h"
#include "ui/panels/StandaloneFrontEndHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
Vgui::JuceGraphicsFactory& canvasGraphics()
{
    static juce::ScopedJuceInitialiser_GUI juceGui;
    static Vgui::JuceGraphicsFactory factory;
    return factory;
}

// The box blur on a 400 x 300 image at radius 10: separable, so the cost per pixel does not
// grow with the radius. Reported per pixel.
void BM_CanvasBoxBlur(benchmark::State& state)
{
    (void)canvasGraphics();
    Vgui::CBitmap image(400, 300);
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; x += 5)
            image.setPixel(x, y, Vgui::CColor(200, 40, 40, 255));
    for (auto _ : state)
    {
        auto blurred = Vgui::boxBlur(image, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(blurred.get());
    }
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_CanvasBoxBlur)->Arg(10)->Arg(64)->Unit(benchmark::kMicrosecond);

// One rendering of a canvas whose "draw" handler makes 1,000 path operations (lines added to
// the current path, then one fill) on a 400 x 300 raster. Reported per path operation.
void BM_CanvasRenderPathOperations(benchmark::State& state)
{
    (void)canvasGraphics();
    Znt::StandaloneFrontEndHost host;
    duk_context* ctx = host.getScriptContext();
    struct Quiet : Vgui::IControlListener
    {
        void valueChanged(Vgui::CControl*) override {}
    } listener;
    auto* root = new Tolvane::CustomPluginUI(&listener, &host, nullptr);
    root->setHeap(ctx);
    Tolvane::Script::pushPanelItem(ctx, root);
    duk_put_global_string(ctx, "window");
    host.evaluate("var c = new Canvas('benchCanvas', -1); window.addView(c); c.width = 400; c.height = 300;"
                  "c.draw = function() { c.setFillColor(40, 200, 90, 255); c.startPath(); c.beginSubpath(0, 0);"
                  " for (var i = 0; i < 998; ++i) c.addLine((i * 37) % 400, (i * 53) % 300); c.fillPath(); };");
    auto controls = root->getControls("benchCanvas");
    auto* canvas = controls.empty() ? nullptr : dynamic_cast<Tolvane::CustomCanvas*>(controls.front());
    if (canvas == nullptr)
    {
        state.SkipWithError("no canvas");
        root->forget();
        return;
    }
    Vgui::RecordingDrawContext screen;
    for (auto _ : state)
    {
        canvas->refresh();
        canvas->draw(&screen);
        screen.clear();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    root->forget();
    Tolvane::IExecutionner::releaseAll();
}
BENCHMARK(BM_CanvasRenderPathOperations)->Unit(benchmark::kMicrosecond);
} // namespace

#endif
