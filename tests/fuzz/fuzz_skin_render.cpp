// Merges arbitrary bytes as a skin's ".properties" file into the skin store, then builds a panel
// of every widget the toolkit offers and draws it, as the front end renders a skin: sizes,
// positions, colours, fonts, borders, bitmaps and alignments all come from the fuzzed values.
// The drawing goes to a recording context (no raster backend), and the store is released after
// each input, so every run starts from the same skin.

#include "kernel/Executionner.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/RecordingDrawContext.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/PanelDescription.h"
#include "ui/toolkit/PropertiesLoader.h"

#include <cstdint>
#include <string>

namespace
{
/** One item of every type, each of a class a skin names ("Box", "Knob" ...) and of a template
    class, with and without sizes of its own. */
const char* const panel = R"({"size": "[480, 280]", "class": "Panel", "items": [
  {"type": "VectorBox", "class": "Box", "position": "[10, 10]", "size": "[60, 30]"},
  {"type": "VectorBox", "class": "Panel", "position": "[10, 50]"},
  {"type": "TextVectorBox", "class": "TextBox", "position": "[80, 10]", "size": "[120, 30]", "text": "Gallery"},
  {"type": "BitmapBox", "class": "Strip", "position": "[210, 10]", "value": 0.5},
  {"type": "Slider", "class": "Fader", "position": "[20, 60]", "size": "[200, 20]", "value": 0.2},
  {"type": "VectorKnob", "class": "Knob", "position": [240, 50], "size": [48, 48], "value": 0.75},
  {"type": "VectorKnob", "class": "Dial", "position": [300, 50], "value": 0.25},
  {"type": "MidiKeyboard", "class": "Keys", "position": "[10, 110]", "value": 60},
  {"type": "VectorKeyboard", "class": "GridKeys", "position": "[10, 190]", "value": 62},
  {"type": "EditableText", "class": "TextBox", "position": "[300, 10]", "size": "[120, 30]", "text": "Edit me"}
]})";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    {
        Tolvane::PropertiesLoader loader;
        loader.loadText(std::string_view(reinterpret_cast<const char*>(bytes), size));
        Tolvane::GuiProperties::instance()->merge(loader);
        Tolvane::PanelDescription description;
        std::string error;
        if (Tolvane::PanelDescription::parse(panel, 1.0f, description, error))
        {
            auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 480, 280)));
            frame->open();
            for (const auto& item : description.items)
                frame->addView(Tolvane::buildPanelItem(item));
            Vgui::RecordingDrawContext recording;
            frame->drawAll(&recording);
            frame->close();
        }
    }
    for (int round = 0; round < 16 && Tolvane::IExecutionner::registeredCount() > 0; ++round)
        Tolvane::IExecutionner::releaseAll();
    return 0;
}
