// Costs of the audio and MIDI configuration panel, all on the editor's thread: opening the panel
// against a host with 64 MIDI inputs and 32 devices of 8 outputs, and writing the 'znt5' text.

#include "kernel/JsonObject.h"
#include "kernel/LocalEvents.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigPanel.h"
#include "ui/ioconfig/IoConfigQuery.h"
#include "ui/ioconfig/IoPopupButton.h"
#include "ui/toolkit/VstEditor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{
namespace Q = Znt::IoConfigQuery;

const std::string& midiNames()
{
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 64; ++i)
            t += (i != 0 ? ",\"" : "\"") + std::string("MIDI Port\\\\Input ") + std::to_string(i) + "\"";
        return t + "]";
    }();
    return text;
}

const std::string& devices()
{
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 32; ++i)
            t += (i != 0 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"Device )" + std::to_string(i)
                 + R"(","nout":8,"sr":[44100,48000,88200,96000]})";
        return t + "]";
    }();
    return text;
}

const std::string configuration =
    R"({"internalMidiIn":3,"audioOut":17,"firstChannel":4,"sampleRate":48000,"bufferSize":256,"tempo":128.5,"hostSetting":{"a":[1,2,3]}})";

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr, float)
{
    if (opcode == audioMasterCanDo)
        return std::strcmp(static_cast<const char*>(ptr), "isZntHost") == 0 ? 1 : 0;
    if (opcode != audioMasterVendorSpecific)
        return 0;
    const auto selector = static_cast<std::uint32_t>(value);
    const std::string* text = selector == Q::midiInputs ? &midiNames()
                              : selector == Q::audioDevices ? &devices()
                              : selector == Q::configuration ? &configuration
                                                             : nullptr;
    if (text == nullptr)
        return 0;
    *static_cast<const char**>(ptr) = text->c_str();
    return static_cast<VstIntPtr>(Q::answered);
}

struct Plugin : Tolvane::VstPlugin
{
    explicit Plugin(Tolvane::PluginDescription* d) : VstPlugin(&host, new Tolvane::LocalEvents(this), d, nullptr, nullptr) {}
};

// Opening: two 'znt4' reads, the widgets with their 'znt1' and 'znt3' reads, then closing.
// Reported per open.
void BM_IoConfigOpenPanel(benchmark::State& state)
{
    Tolvane::JsonPluginDescription description("{}");
    Plugin plugin(&description);
    auto* frame = new Tolvane::VstEditor::VstEditorFrame(Vgui::CRect(0, 0, 800, 600), &plugin);
    frame->open();
    auto* button = new Znt::IoPopupButton(&plugin);
    frame->addView(button);
    for (auto _ : state)
    {
        frame->platformOnMouseDown({0, 0}, Vgui::kLButton);
        frame->platformOnMouseUp({0, 0}, Vgui::kLButton);
        benchmark::DoNotOptimize(frame->getModalView());
        frame->setModalView(nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    frame->close();
    frame->forget();
}
BENCHMARK(BM_IoConfigOpenPanel)->Unit(benchmark::kMicrosecond);

// The 'znt5' text of a full configuration. Reported per call.
void BM_IoConfigWriteText(benchmark::State& state)
{
    picojson::value v;
    (void)Tolvane::JsonText::parse(configuration, v);
    for (auto _ : state)
        benchmark::DoNotOptimize(Q::configurationText(v));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IoConfigWriteText)->Unit(benchmark::kMicrosecond);
} // namespace
