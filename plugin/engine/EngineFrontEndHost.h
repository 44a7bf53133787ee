#pragma once

#include "ui/panels/EngineItemHost.h"
#include "ui/panels/FrontEnd.h"

namespace Znt
{
class EngineVst;

/** The engine as the front end sees it: the loaded project's content file systems and
    parameter definitions, the engine's parameter values, its script heap, its event hub and the
    host's canDo answers; and, for the engine-aware panel items, its event hub, meters, modules
    and main timer. Holds no state of its own; the engine must outlive it. Main thread. */
class EngineFrontEndHost final : public FrontEndHost, public EngineItemHost
{
public:
    explicit EngineFrontEndHost(EngineVst& engine) : engine(engine) {}

    /** The engine's value, 0 outside its parameters. */
    float getParameter(std::int32_t index) override;
    /** The parameter count of the effect record. */
    std::int32_t getNumParameters() override;
    /** The engine's text of the parameter's current value; "" outside its parameters. */
    std::string getParameterDisplay(std::int32_t index) override;
    bool hasProject() override;
    /** The engine itself. */
    Tolvane::VstPlugin* getVstPlugin() override;
    bool hasJavascriptSupport() override;
    /** The first pack's file system (the main content), or null. */
    FileSystem* getMainFileSystem() override;
    /** Every pack of the project's list, the main content first. */
    std::vector<FileSystem*> getExpansionFileSystems() override;
    std::int32_t findParameterIndex(const std::string& name) override;
    float getParameterDefault(std::int32_t index) override;
    std::int32_t getNumDefinedParameters() override;
    /** Ignored outside the engine's parameters. */
    void setParameterAutomated(std::int32_t index, float value) override;
    /** The engine's beginEdit: "beginEdit(index)" in the script, then the host. */
    void beginParameterEdit(std::int32_t index) override;
    /** The engine's endEdit: the host. */
    void endParameterEdit(std::int32_t index) override;
    DukglueContextOwner* getScriptOwner() override;
    picoevents::Event<int, float>& getParameterChangedEvent() override;
    picoevents::Event<>& getPresetLoadedEvent() override;
    Tolvane::MainTimer* getMainTimer() override;
    std::int32_t canHostDo(const char* text) override;

    // Engine-aware panel items ----
    Tolvane::LocalEvents* getEngineEvents() override;
    picoevents::Event<>* presetLoadedEvent() override;
    picoevents::Event<>* presetAboutToLoadEvent() override;
    picoevents::Event<const std::string&>* padLearnedEvent() override;
    picoevents::Event<const std::string&>* noteFilterMinNoteLearnedEvent() override;
    picoevents::Event<const std::string&>* noteFilterMaxNoteLearnedEvent() override;
    Tolvane::VuMeterProvider* getPluginMeter(bool output) override;
    /** The meter of the module with uid, when the module meters its signal. */
    Tolvane::VuMeterProvider* findModuleMeter(const std::string& uid) override;
    /** The 2-D visualizer effect with uid. */
    Tolvane::TwoDVisualizerSource* findVisualizerSource(const std::string& uid) override;
    /** "Instrument" or the module with that uid, when it offers sample data; "<uid>/filter"
        the response display of the filter built into that module. */
    Tolvane::ISampleDataProviderInterface* findSampleSource(const std::string& name) override;
    Tolvane::MainTimer* getEngineMainTimer() override { return getMainTimer(); }

private:
    EngineVst& engine;
};
} // namespace Znt
