#include "plugin/engine/EngineFrontEndHost.h"

#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/FilterResponseProvider.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/PluginDescription.h"
#include "kernel/SampleDataProvider.h"
#include "kernel/TwoDVisualizerSource.h"
#include "kernel/VuMeterProviderInterface.h"
#include "plugin/engine/EngineVst.h"

#include <algorithm>
#include <string_view>

namespace Znt
{
float EngineFrontEndHost::getParameter(std::int32_t index) { return engine.getParameter(index); }

std::int32_t EngineFrontEndHost::getNumParameters()
{
    // The effect record's count, never more than the values the engine holds.
    const auto held = static_cast<std::int32_t>(engine.parameterValues.size());
    return std::min(engine.getNumParams(), held);
}

std::string EngineFrontEndHost::getParameterDisplay(std::int32_t index)
{
    if (index < 0 || index >= getNumParameters())
        return {};
    return engine.getParameterDisplayText(index, -1.0f);
}

bool EngineFrontEndHost::hasProject() { return engine.getProject() != nullptr; }

Tolvane::VstPlugin* EngineFrontEndHost::getVstPlugin() { return &engine; }

bool EngineFrontEndHost::hasJavascriptSupport()
{
    const Tolvane::PluginDescription* description = engine.Tolvane::VstPlugin::getPluginDescription();
    return description != nullptr && description->hasJavascriptSupport();
}

FileSystem* EngineFrontEndHost::getMainFileSystem()
{
    ZntProject* project = engine.getProject();
    ZntExpansion* main = project != nullptr ? project->getExpansion(0) : nullptr;
    return main != nullptr ? main->getFileSystem() : nullptr;
}

std::vector<FileSystem*> EngineFrontEndHost::getExpansionFileSystems()
{
    std::vector<FileSystem*> list;
    if (ZntProject* project = engine.getProject())
        for (int i = 0; i < project->getNumExpansions(); ++i)
            list.push_back(project->getExpansion(i)->getFileSystem());
    return list;
}

std::int32_t EngineFrontEndHost::findParameterIndex(const std::string& name)
{
    ZntProject* project = engine.getProject();
    return project != nullptr ? project->parametersDefinition.getParameterIndex(name) : -1;
}

float EngineFrontEndHost::getParameterDefault(std::int32_t index)
{
    ZntProject* project = engine.getProject();
    if (project == nullptr)
        return 0.f;
    EngineInstrumentServices* services = engine.getInstrumentServices();
    return project->parametersDefinition.getParameterDefault(services != nullptr ? services->getTargets() : nullptr, index);
}

std::int32_t EngineFrontEndHost::getNumDefinedParameters()
{
    ZntProject* project = engine.getProject();
    return project != nullptr ? static_cast<std::int32_t>(project->parametersDefinition.getParameters().size()) : 0;
}

void EngineFrontEndHost::setParameterAutomated(std::int32_t index, float value)
{
    if (index >= 0 && index < getNumParameters())
        engine.setParameterAutomated(index, value);
}

void EngineFrontEndHost::beginParameterEdit(std::int32_t index)
{
    // Before a project load the engine runs no script of its own at the begin of an edit.
    if (!engine.scriptBeginEdit)
        FrontEndHost::beginParameterEdit(index);
    (void)engine.beginEdit(index);
}

void EngineFrontEndHost::endParameterEdit(std::int32_t index) { (void)engine.endEdit(index); }

DukglueContextOwner* EngineFrontEndHost::getScriptOwner() { return &engine; }

picoevents::Event<int, float>& EngineFrontEndHost::getParameterChangedEvent()
{
    return engine.getEngineEvents()->parameterValueChanged;
}

picoevents::Event<>& EngineFrontEndHost::getPresetLoadedEvent() { return engine.getEngineEvents()->presetChanged; }

Tolvane::MainTimer* EngineFrontEndHost::getMainTimer() { return &engine.Tolvane::VstPlugin::getMainTimer(); }

std::int32_t EngineFrontEndHost::canHostDo(const char* text) { return engine.canHostDo(text); }

Tolvane::LocalEvents* EngineFrontEndHost::getEngineEvents() { return engine.getEngineEvents(); }

picoevents::Event<>* EngineFrontEndHost::presetLoadedEvent()
{
    EnginePluginEvents* events = engine.getEngineEvents();
    return events != nullptr ? &events->presetChanged : nullptr;
}

picoevents::Event<>* EngineFrontEndHost::presetAboutToLoadEvent()
{
    EnginePluginEvents* events = engine.getEngineEvents();
    return events != nullptr ? &events->presetWillLoad : nullptr;
}

picoevents::Event<const std::string&>* EngineFrontEndHost::padLearnedEvent()
{
    EnginePluginEvents* events = engine.getEngineEvents();
    return events != nullptr ? &events->padLearned : nullptr;
}

picoevents::Event<const std::string&>* EngineFrontEndHost::noteFilterMinNoteLearnedEvent()
{
    EnginePluginEvents* events = engine.getEngineEvents();
    return events != nullptr ? &events->noteFilterMinNoteLearned : nullptr;
}

picoevents::Event<const std::string&>* EngineFrontEndHost::noteFilterMaxNoteLearnedEvent()
{
    EnginePluginEvents* events = engine.getEngineEvents();
    return events != nullptr ? &events->noteFilterMaxNoteLearned : nullptr;
}

Tolvane::VuMeterProvider* EngineFrontEndHost::getPluginMeter(bool output)
{
    return output ? engine.getOutputMeter() : engine.getInputMeter();
}

Tolvane::VuMeterProvider* EngineFrontEndHost::findModuleMeter(const std::string& uid)
{
    auto* metered = dynamic_cast<Tolvane::VuMeterProviderInterface*>(engine.findModule(uid));
    return metered != nullptr ? metered->getVuMeterProvider() : nullptr;
}

Tolvane::TwoDVisualizerSource* EngineFrontEndHost::findVisualizerSource(const std::string& uid)
{
    return dynamic_cast<Tolvane::TwoDVisualizerSource*>(engine.findModule(uid));
}

Tolvane::ISampleDataProviderInterface* EngineFrontEndHost::findSampleSource(const std::string& name)
{
    if (name == "Instrument")
    {
        ZntInstrument* instrument = engine.getInstrument();
        return instrument != nullptr ? dynamic_cast<Tolvane::ISampleDataProviderInterface*>(instrument) : nullptr;
    }
    if (auto* module = dynamic_cast<Tolvane::ISampleDataProviderInterface*>(engine.findModule(name)))
        return module;
    // "<uid>/filter": the response of the filter built into that module (an oscillator's own).
    static constexpr std::string_view builtInFilter = "/filter";
    if (name.size() > builtInFilter.size() && name.ends_with(builtInFilter))
        if (auto* owner = dynamic_cast<IBuiltInFilterDisplay*>(engine.findModule(name.substr(0, name.size() - builtInFilter.size()))))
            return &owner->getBuiltInFilterDisplay();
    return nullptr;
}
} // namespace Znt
