// Costs of script-built panels: a handler call per mouse move and the editor's opening on the
// shipped content. None of this runs on the audio thread.
#ifdef V3_PANELS_BENCH

#include "engine/content/FileSystem.h"
#include "kernel/Executionner.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/PanelItems.h"
#include "ui/panels/PanelScript.h"
#include "ui/panels/StandaloneFrontEndHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
Vgui::JuceGraphicsFactory& panelGraphics()
{
    static juce::ScopedJuceInitialiser_GUI juceGui;
    static Vgui::JuceGraphicsFactory factory;
    return factory;
}

// A drag over a knob: the native move looks "whenDrag" up and calls it with (x, y) in a
// protected call (the argument push included). Reported per call; aim well under 50 us.
void BM_PanelHandlerPerMouseMove(benchmark::State& state)
{
    Znt::StandaloneFrontEndHost host;
    host.addParameter("p0", 0.f);
    duk_context* ctx = host.getScriptContext();
    struct Quiet : Vgui::IControlListener
    {
        void valueChanged(Vgui::CControl*) override {}
    } listener;
    auto* root = new Tolvane::CustomPluginUI(&listener, &host, nullptr);
    root->setHeap(ctx);
    Tolvane::Script::pushPanelItem(ctx, root);
    duk_put_global_string(ctx, "window");
    host.evaluate("var moves = 0; var k = new Knob('k', 0); window.addView(k);"
                  "k.whenDrag = function(x, y) { moves += x + y; };");
    auto* knob = root->getControls("k").front();
    double x = 0;
    for (auto _ : state)
    {
        knob->onMouseMoved(Vgui::CPoint(x, 3), Vgui::kLButton);
        x = x < 100 ? x + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
    root->forget();
    Tolvane::IExecutionner::releaseAll();
}
BENCHMARK(BM_PanelHandlerPerMouseMove)->Unit(benchmark::kMicrosecond);

// Opening the editor on the shipped content (skin merge, bitmap preloads, ui scripts and
// "main();"), then closing it; a regression figure, reported per opening.
void BM_PanelEditorOpen(benchmark::State& state)
{
    (void)panelGraphics();
    Znt::StandaloneFrontEndHost host;
    for (int i = 0; i < 16; ++i)
        host.addParameter("p" + std::to_string(i), 0.f);
    host.addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(V3_PANELS_CONTENT)));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 400, 200)));
    frame->open();
    for (auto _ : state)
    {
        auto* editor = new Znt::FrontEndEditor(&host);
        frame->addView(editor);
        benchmark::DoNotOptimize(editor->getFrontEnd());
        frame->removeView(editor, true);
        state.PauseTiming();
        Tolvane::IExecutionner::releaseAll(); // the next opening loads the skin afresh
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    frame = {};
}
BENCHMARK(BM_PanelEditorOpen)->Unit(benchmark::kMillisecond);
} // namespace

#endif
