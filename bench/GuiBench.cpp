// Costs of the editor's drawing and skin loading. None of this runs on the audio thread.
#ifdef V3_GUI_BENCH

#include "kernel/Executionner.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/SkinnedViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace
{
Vgui::JuceGraphicsFactory& graphics()
{
    static juce::ScopedJuceInitialiser_GUI juceGui;
    static Vgui::JuceGraphicsFactory factory;
    return factory;
}

// Single pixels (curve displays and the stereo visualizer draw up to about 8,192 a frame):
// drawPoint writes through the image's pixel data. Reported per pixel.
void BM_GuiDrawPoint(benchmark::State& state)
{
    auto& factory = graphics();
    Vgui::CBitmap bitmap(900, 600);
    auto context = factory.createBitmapContext(bitmap);
    const Vgui::CColor colour(240, 180, 60, 200);
    for (auto _ : state)
    {
        for (int i = 0; i < 8192; ++i)
            context->drawPoint(Vgui::CPoint(i % 900, (i * 7) % 600), colour);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_GuiDrawPoint)->Unit(benchmark::kMicrosecond);

// One-pixel rectangles through juce::Graphics, the slow road the point path avoids.
void BM_GuiOnePixelRect(benchmark::State& state)
{
    auto& factory = graphics();
    Vgui::CBitmap bitmap(900, 600);
    auto context = factory.createBitmapContext(bitmap);
    context->setFillColor(Vgui::CColor(240, 180, 60, 200));
    for (auto _ : state)
        for (int i = 0; i < 8192; ++i)
        {
            const double x = i % 900, y = (i * 7) % 600;
            context->drawRect(Vgui::CRect(x, y, x + 1, y + 1), Vgui::kDrawFilled);
        }
    state.SetItemsProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_GuiOnePixelRect)->Unit(benchmark::kMicrosecond);

// A full offscreen render of a 900 x 600 frame with 60 bordered boxes and 60 labels.
void BM_GuiRenderFrame(benchmark::State& state)
{
    graphics();
    Tolvane::GuiProperties::setScale("", 1.f);
    Tolvane::PropertiesLoader skin;
    skin.loadText("B.backgroundColor=#2F333B\nB.border=1\nB.borderColor=#5A606C\nL.textColor=#E6E8EC\nL.font=arial-12\n");
    Tolvane::GuiProperties::instance()->merge(skin);
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 900, 600)));
    frame->setBackgroundColor(Vgui::CColor(35, 38, 44, 255));
    for (int i = 0; i < 60; ++i)
    {
        const double x = (i % 10) * 90, y = (i / 10) * 100;
        frame->addView(new Tolvane::SkinnedBox(Vgui::CRect(x + 5, y + 5, x + 85, y + 60), "B"));
        frame->addView(new Tolvane::SkinnedLabel(Vgui::CRect(x + 5, y + 65, x + 85, y + 90), "L", "Label " + std::to_string(i), ""));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frame->renderToImage());
    state.SetItemsProcessed(state.iterations());
    frame->removeAll();
    Tolvane::IExecutionner::releaseAll();
}
BENCHMARK(BM_GuiRenderFrame)->Unit(benchmark::kMillisecond);

// Merging a skin of 5,000 keys with 200 PNG references and decoding those bitmaps, which
// dominates opening the editor. Reported per skin load.
void BM_GuiMergeSkin(benchmark::State& state)
{
    graphics();
    const auto dir = std::filesystem::temp_directory_path() / "v3-bench-skin";
    std::filesystem::create_directories(dir);
    Vgui::CBitmap tile(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            tile.setPixel(x, y, Vgui::CColor(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 90, 255));
    std::string text;
    for (int i = 0; i < 200; ++i)
    {
        Vgui::writePng(tile, (dir / ("b" + std::to_string(i) + ".png")).string());
        text += "Class" + std::to_string(i) + ".bitmap=b" + std::to_string(i) + ".png\n";
    }
    for (int i = 0; i < 4800; ++i)
        text += "Class" + std::to_string(i % 300) + ".key" + std::to_string(i) + "=#" + std::to_string(100000 + i) + "\n";
    std::ofstream(dir / "skin.properties") << text;

    for (auto _ : state)
    {
        auto* store = Tolvane::GuiProperties::instance();
        store->mergeProperties(dir.string(), true, {});
        for (int i = 0; i < 200; ++i)
            benchmark::DoNotOptimize(store->getBitmap("Class" + std::to_string(i), "bitmap", nullptr));
        Tolvane::IExecutionner::releaseAll();
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GuiMergeSkin)->Unit(benchmark::kMillisecond);
} // namespace

#endif
