#include "tools/render_panel/EngineSession.h"

#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "platform/gui/CFrame.h"
#include "plugin/engine/EngineVstWrapper.h"
#include "tools/zntrender/WavFileWriter.h"
#include "ui/toolkit/VstEditor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <vector>

namespace Tolvane
{
namespace
{
constexpr float kSampleRate = 44100.0f;
constexpr int kBlock = 256;

/** The host the session's engine sees: a fixed rate and block size, no canDo, every edit
    gesture and automation taken. */
VstIntPtr sessionHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode)
    {
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(kSampleRate);
    case audioMasterGetBlockSize: return kBlock;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterAutomate: return 1;
    default: return 0;
    }
}
} // namespace

struct EngineSession::Impl
{
    explicit Impl(const std::string& folder) : engine(new Znt::V3SPERA(&sessionHost, folder)) {}

    Znt::V3SPERA* engine; // freed by its own effClose
    bool editorOpen = false;
    int window = 0; // stands for the host's window

    /** Renders a note held for ms, then tail ms after its release; into path when given. */
    bool play(int note, int velocity, double heldMs, double tailMs, const std::string& path, std::string& why)
    {
        const auto frames = [](double ms) { return static_cast<std::size_t>(std::max(0.0, ms) * kSampleRate / 1000.0); };
        const std::size_t held = frames(heldMs), total = held + frames(tailMs);
        std::vector<float> left(total), right(total);
        VstEventsPtr events = allocateVstEvents(1);
        VstMidiEvent midi{};
        events->events[0] = reinterpret_cast<VstEvent*>(&midi);
        const auto send = [&](int status, int data2, std::size_t offset) {
            midi = VstMidiEvent{};
            midi.deltaFrames = static_cast<VstInt32>(offset);
            midi.midiData[0] = static_cast<char>(status);
            midi.midiData[1] = static_cast<char>(note);
            midi.midiData[2] = static_cast<char>(data2);
            events->numEvents = 1;
            engine->processEvents(events.get());
        };
        for (std::size_t start = 0; start < total; start += kBlock)
        {
            const std::size_t n = std::min<std::size_t>(kBlock, total - start);
            if (start == 0)
                send(0x90, velocity, 0);
            else if (held >= start && held < start + n)
                send(0x80, 0, held - start);
            float* outputs[] = {left.data() + start, right.data() + start};
            engine->processReplacing(nullptr, outputs, static_cast<VstInt32>(n));
        }
        if (held >= total) // a note never released inside the render ends with it
        {
            send(0x80, 0, 0);
            std::vector<float> scratch(kBlock * 2);
            float* outputs[] = {scratch.data(), scratch.data() + kBlock};
            engine->processReplacing(nullptr, outputs, 1);
        }
        return path.empty() || ZntRender::writeStereoWav(path, left, right, static_cast<int>(kSampleRate), ZntRender::WavFormat::float32, why);
    }
};

bool EngineSession::isDataFolder(const std::string& folder)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(folder) / Znt::V3SPERA::kDataFileName, ec);
}

EngineSession::EngineSession(const std::string& folder)
{
    setMainThread();
    impl = std::make_unique<Impl>(folder);
    impl->engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    impl->engine->setSampleRate(kSampleRate);
    impl->engine->setBlockSize(kBlock);
    impl->engine->resume();
}

EngineSession::~EngineSession()
{
    closeEditor();
    impl->engine->suspend();
    impl->engine->dispatcher(effClose, 0, 0, nullptr, 0.0f);
}

bool EngineSession::isStarted(std::string& why) const
{
    if (impl->engine->getProject() == nullptr || impl->engine->getInstrument() == nullptr)
    {
        why = "the engine did not start on this content (no project or no instrument)";
        return false;
    }
    return true;
}

bool EngineSession::loadPreset(const std::string& name, std::string& why)
{
    Znt::ZntProject* project = impl->engine->getProject();
    Znt::ZntExpansion* main = project != nullptr ? project->getExpansion(0) : nullptr;
    if (main == nullptr)
    {
        why = "the content has no main pack";
        return false;
    }
    const auto& presets = main->getPresets();
    const auto stem = [](const std::string& p) { return p.substr(0, p.rfind('.')); };
    const auto found = std::find_if(presets.begin(), presets.end(), [&](const std::string& p) { return p == name || stem(p) == name; });
    if (found == presets.end())
    {
        why = "the main pack lists no preset \"" + name + "\" (" + std::to_string(presets.size()) + " presets)";
        return false;
    }
    impl->engine->loadPresetFile(*found, "", false);
    return true;
}

Vgui::CFrame* EngineSession::openEditor()
{
    if (impl->engine->dispatcher(effEditOpen, 0, 0, &impl->window, 0.0f) == 0)
        return nullptr;
    impl->editorOpen = true;
    auto* editor = dynamic_cast<VstEditor*>(impl->engine->getEditor());
    return editor != nullptr ? editor->getFrame() : nullptr;
}

void EngineSession::closeEditor()
{
    if (impl->editorOpen)
        impl->engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    impl->editorOpen = false;
}

int EngineSession::applyStep(const picojson::value& step, std::ostream& out, std::string& why)
{
    if (const picojson::value* play = Json::find(step, "play"))
    {
        const auto note = Json::getInt(*play, "note", 60), velocity = Json::getInt(*play, "velocity", 100);
        const double held = Json::getNumber(*play, "ms", 500), tail = Json::getNumber(*play, "tail", 0);
        if (!play->is<picojson::object>() || note < 0 || note > 127 || velocity < 1 || velocity > 127 || !(held >= 0 && held <= 60000)
            || !(tail >= 0 && tail <= 60000))
        {
            why = "play expects {\"note\": 0..127, \"velocity\": 1..127, \"ms\": 0..60000, \"tail\": 0..60000, \"wav\": path}";
            return 0;
        }
        return impl->play(static_cast<int>(note), static_cast<int>(velocity), held, tail, Json::getString(*play, "wav", ""), why) ? 1 : 0;
    }
    if (const picojson::value* text = Json::find(step, "eval"))
    {
        if (!text->is<std::string>())
        {
            why = "eval expects a script text";
            return 0;
        }
        out << "= " << impl->engine->evaluate(text->get<std::string>()) << "\n";
        return 1;
    }
    return -1;
}
} // namespace Tolvane
