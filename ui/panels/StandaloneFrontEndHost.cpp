#include "ui/panels/StandaloneFrontEndHost.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"
#include "kernel/MidiEventsProcessor.h"
#include "ui/panels/PanelScript.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace Znt
{
/** A script host whose heap knows the panel types. */
class StandaloneFrontEndHost::PanelScripts : public DukglueContextOwner
{
public:
    void createContext() override
    {
        DukglueContextOwner::createContext();
        if (duk_context* ctx = getContext())
            Tolvane::Script::registerUserInterfaceTypes(ctx);
    }
};

StandaloneFrontEndHost::StandaloneFrontEndHost() : scripts(std::make_unique<PanelScripts>())
{
    scripts->createContext();
    // Editor MIDI as the plug-in object would send it: channel 255 is the plug-in's channel 0.
    const auto write = [this](int status, int channel, int a, int b) {
        char line[32];
        std::snprintf(line, sizeof(line), "midi %02x %02x %02x", status | (channel == 255 ? 0 : channel & 0x0F), a & 0x7F,
                      b & 0x7F);
        log.emplace_back(line);
    };
    midiLog.push_back(hub.sendNoteOn.subscribe(
        [write](unsigned char k, unsigned char v, unsigned char c, bool) { write(0x90, c, k, v); }));
    midiLog.push_back(hub.sendControlChange.subscribe(
        [write](unsigned char n, unsigned char v, unsigned char c, bool) { write(0xB0, c, n, v); }));
    midiLog.push_back(hub.sendPitchBend.subscribe([write](float bend, unsigned char c, bool) {
        const int v = Tolvane::MidiEventsProcessor::pitchBendBits(bend);
        write(0xE0, c, v & 0x7F, v >> 7);
    }));
}

StandaloneFrontEndHost::~StandaloneFrontEndHost() { scripts->destroyContext(); }

void StandaloneFrontEndHost::setMainFileSystem(std::unique_ptr<FileSystem> fileSystem)
{
    mainContent = std::move(fileSystem);
}

void StandaloneFrontEndHost::addExpansion(std::unique_ptr<FileSystem> fileSystem)
{
    expansions.push_back(std::move(fileSystem));
}

void StandaloneFrontEndHost::addParameter(std::string name, float value, float defaultValue)
{
    names.push_back(std::move(name));
    values.push_back(value);
    defaults.push_back(defaultValue);
}

void StandaloneFrontEndHost::announce(std::int32_t index, float value)
{
    if (index < 0 || index >= getNumParameters())
        return;
    values[static_cast<std::size_t>(index)] = value;
    parameterChanged.fire(index, value);
}

float StandaloneFrontEndHost::getParameter(std::int32_t index)
{
    return index >= 0 && index < getNumParameters() ? values[static_cast<std::size_t>(index)] : 0.f;
}

std::vector<FileSystem*> StandaloneFrontEndHost::getExpansionFileSystems()
{
    std::vector<FileSystem*> list;
    for (const auto& e : expansions)
        list.push_back(e.get());
    return list;
}

std::int32_t StandaloneFrontEndHost::findParameterIndex(const std::string& name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<std::int32_t>(i);
    Tolvane::showAlert("Error looking up parameter", name, 0, false);
    return -1;
}

float StandaloneFrontEndHost::getParameterDefault(std::int32_t index)
{
    return index >= 0 && index < getNumParameters() ? defaults[static_cast<std::size_t>(index)] : 0.f;
}

std::string StandaloneFrontEndHost::getParameterDisplay(std::int32_t index)
{
    if (index < 0 || index >= getNumParameters())
        return {};
    // Written without the locale, as the engine's texts are.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof(text), values[static_cast<std::size_t>(index)],
                                 std::chars_format::fixed, 2);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

void StandaloneFrontEndHost::setParameterAutomated(std::int32_t index, float value)
{
    if (index < 0 || index >= getNumParameters())
        return;
    values[static_cast<std::size_t>(index)] = value;
    char line[64];
    std::snprintf(line, sizeof(line), "set %d %g", index, static_cast<double>(value));
    log.emplace_back(line);
}

void StandaloneFrontEndHost::beginParameterEdit(std::int32_t index)
{
    FrontEndHost::beginParameterEdit(index);
    log.push_back("begin " + std::to_string(index));
}

void StandaloneFrontEndHost::endParameterEdit(std::int32_t index)
{
    log.push_back("end " + std::to_string(index));
}

std::int32_t StandaloneFrontEndHost::canHostDo(const char*) { return canDoAnswer; }

std::string StandaloneFrontEndHost::evaluate(const std::string& text)
{
    log.push_back("eval " + text);
    return FrontEndHost::evaluate(text);
}
} // namespace Znt
