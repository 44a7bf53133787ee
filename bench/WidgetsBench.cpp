// Costs of the skinnable widgets: a full redraw of the widget gallery and a slider drag. None of
// this runs on the audio thread.
#ifdef V3_GUI_BENCH

#include "kernel/Executionner.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/PanelDescription.h"
#include "ui/toolkit/Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
Vgui::JuceGraphicsFactory& widgetGraphics()
{
    static juce::ScopedJuceInitialiser_GUI juceGui;
    static Vgui::JuceGraphicsFactory factory;
    return factory;
}

constexpr const char* widgetSkin = "VBox.backgroundColor=#2F333B\nVBox.borderColor=#F0B43C\nVBox.borderWidth=2\nVBox.radius=6\n"
                                   "TextBox.backgroundColor=#2F333B\nTextBox.foregroundColor=#E6E8EC\nTextBox.font=arial-13\n"
                                   "Fader.backgroundColor=#1B1D22\nFader.borderColor=#5A606C\nFader.fillColor=#F0B43C\n"
                                   "Fader.handleSize=[12, 20]\nFader.handleBorderColor=#E6E8EC\nFader.handleBackgroundColor=#9AA0AA\n"
                                   "Fader.size=[200, 20]\n"
                                   "Dial.discBackgroundColor=#2F333B\nDial.arcColor=#F0B43C\nDial.arcLineWidth=3\n"
                                   "Dial.markColor=#E6E8EC\nDial.markWidth=2\nDial.markLength=12\n"
                                   "Keys.firstNote=48\nKeys.numKeys=25\nKeys.whiteKey.size=[14, 60]\n"
                                   "Keys.whiteKey.backgroundColor=#F2F2F2\nKeys.whiteKey.borderColor=#1B1D22\n"
                                   "Keys.whiteKey.backgroundColor.selected=#F0B43C\nKeys.blackKey.size=[9, 38]\n"
                                   "Keys.blackKey.backgroundColor=#1B1D22\nKeys.blackKey.backgroundColor.selected=#F0B43C\n"
                                   "GridKeys.template=Keys\nGridKeys.semitoneWidth=8\n"
                                   "GridKeys.whiteKey.template=Keys.whiteKey\nGridKeys.blackKey.template=Keys.blackKey\n";

constexpr const char* gallery = R"({"size": "[480, 280]", "items": [
  {"type": "VectorBox", "class": "VBox", "position": "[10, 10]", "size": "[60, 30]"},
  {"type": "TextVectorBox", "class": "TextBox", "position": "[80, 10]", "size": "[120, 30]", "text": "Gallery"},
  {"type": "Slider", "class": "Fader", "position": "[20, 60]", "size": "[200, 20]", "value": 0.4},
  {"type": "VectorKnob", "class": "Dial", "position": "[240, 50]", "size": "[48, 48]", "value": 0.75},
  {"type": "MidiKeyboard", "class": "Keys", "position": "[10, 110]", "value": 60},
  {"type": "VectorKeyboard", "class": "GridKeys", "position": "[10, 190]", "value": 62},
  {"type": "EditableText", "class": "TextBox", "position": "[300, 10]", "size": "[120, 30]", "text": "Edit me"}
]})";

void mergeWidgetSkin()
{
    Tolvane::GuiProperties::setScale("", 1.f);
    Tolvane::PropertiesLoader skin;
    skin.loadText(widgetSkin);
    Tolvane::GuiProperties::instance()->merge(skin);
}

// A full redraw of the gallery (boxes, text, slider, knob, two 25-key keyboards), per frame.
void BM_WidgetGalleryRedraw(benchmark::State& state)
{
    widgetGraphics();
    mergeWidgetSkin();
    Tolvane::PanelDescription description;
    std::string error;
    if (!Tolvane::PanelDescription::parse(gallery, 1.f, description, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 480, 280)));
    frame->open();
    frame->setBackgroundColor(Vgui::CColor(35, 38, 44, 255));
    for (const auto& item : description.items)
        frame->addView(Tolvane::buildPanelItem(item));
    for (auto _ : state)
        benchmark::DoNotOptimize(frame->renderToImage());
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frame->removeAll();
    Tolvane::IExecutionner::releaseAll();
}
BENCHMARK(BM_WidgetGalleryRedraw)->Unit(benchmark::kMillisecond);

inline constexpr const char* benchFader = "Fader";

// A slider drag of 100 moves through the frame's dispatch, value layout and redraw marking
// included; reported per move.
void BM_WidgetSliderDrag(benchmark::State& state)
{
    mergeWidgetSkin();
    struct Listener : Vgui::IControlListener
    {
        void valueChanged(Vgui::CControl* c) override { last = c->getValue(); }
        float last = 0;
    } listener;
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 240, 40)));
    frame->open();
    auto* slider = new Tolvane::Slider<&benchFader>(&listener, 1);
    slider->setValue(0.f);
    frame->addView(slider);
    for (auto _ : state)
    {
        frame->platformOnMouseDown({4, 10}, Vgui::kLButton);
        for (int i = 0; i < 100; ++i)
            frame->platformOnMouseMoved({4.0 + 1.9 * i, 10}, Vgui::kLButton);
        frame->platformOnMouseUp({194, 10}, Vgui::kLButton);
        frame->clearDirtyRect();
        benchmark::DoNotOptimize(listener.last);
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.counters["per_move"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frame->removeAll();
    Tolvane::IExecutionner::releaseAll();
}
BENCHMARK(BM_WidgetSliderDrag)->Unit(benchmark::kMicrosecond);
} // namespace

#endif
