#pragma once

#include "kernel/LocalEvents.h"
#include "kernel/VuMeterProvider.h"
#include "ui/panels/EngineItemHost.h"
#include "ui/panels/FrontEnd.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** A front-end host without an engine: content file systems, named parameters held in memory,
    its own script heap with the panel types, the events and a log of what the panel did
    ("set <index> <value>" for every parameter set, "begin <index>" and "end <index>" for the
    edit gestures a host hears, "eval <text>" for every global text the front end evaluates, "midi <status> <data1> <data2>" in hex for every editor MIDI message
    the engine-aware items send, on the plug-in's channel 0). Its engine has an event hub and
    two silent plug-in meters, and no modules. For tools that open a content folder headless,
    and for tests. */
class StandaloneFrontEndHost : public FrontEndHost, public EngineItemHost
{
public:
    /** A heap with the script host's globals and the panel and engine item types. */
    StandaloneFrontEndHost();
    ~StandaloneFrontEndHost() override;

    // Set-up ----
    /** The main content (owned; null for none). */
    void setMainFileSystem(std::unique_ptr<FileSystem> fileSystem);
    /** Appends an expansion (owned; null for one without a file system). */
    void addExpansion(std::unique_ptr<FileSystem> fileSystem);
    /** Adds a parameter with its name, value and default. */
    void addParameter(std::string name, float value, float defaultValue = 0.f);
    void setProject(bool present) noexcept { project = present; }
    void setJavascriptSupport(bool on) noexcept { javascript = on; }
    void setCanDoAnswer(std::int32_t answer) noexcept { canDoAnswer = answer; }
    void setMainTimer(Tolvane::MainTimer* timer) noexcept { mainTimer = timer; }
    /** Sets a value as the engine would, and announces it (the parameter-changed event). */
    void announce(std::int32_t index, float value);

    [[nodiscard]] const std::vector<std::string>& getLog() const noexcept { return log; }
    void clearLog() { log.clear(); }
    [[nodiscard]] DukglueContextOwner& getScripts() noexcept { return *scripts; }

    // FrontEndHost ----
    float getParameter(std::int32_t index) override;
    std::int32_t getNumParameters() override { return static_cast<std::int32_t>(values.size()); }
    bool hasProject() override { return project; }
    bool hasJavascriptSupport() override { return javascript; }
    FileSystem* getMainFileSystem() override { return mainContent.get(); }
    std::vector<FileSystem*> getExpansionFileSystems() override;
    std::int32_t findParameterIndex(const std::string& name) override;
    float getParameterDefault(std::int32_t index) override;
    /** The value with two decimals ("0.50"); "" outside the parameters. */
    std::string getParameterDisplay(std::int32_t index) override;
    std::int32_t getNumDefinedParameters() override { return getNumParameters(); }
    void setParameterAutomated(std::int32_t index, float value) override;
    /** Runs "beginEdit(index)" as the engine does, then logs "begin <index>". */
    void beginParameterEdit(std::int32_t index) override;
    void endParameterEdit(std::int32_t index) override;
    DukglueContextOwner* getScriptOwner() override { return scripts.get(); }
    picoevents::Event<int, float>& getParameterChangedEvent() override { return parameterChanged; }
    picoevents::Event<>& getPresetLoadedEvent() override { return presetLoaded; }
    Tolvane::MainTimer* getMainTimer() override { return mainTimer; }
    std::int32_t canHostDo(const char* text) override;
    /** Logs "eval <text>", then evaluates it. */
    std::string evaluate(const std::string& text) override;

    // EngineItemHost ----
    Tolvane::LocalEvents* getEngineEvents() override { return &hub; }
    picoevents::Event<>* presetLoadedEvent() override { return &presetLoaded; }
    Tolvane::VuMeterProvider* getPluginMeter(bool output) override { return output ? &outputMeter : &inputMeter; }
    Tolvane::VuMeterProvider* findModuleMeter(const std::string&) override { return nullptr; }
    Tolvane::MainTimer* getEngineMainTimer() override { return mainTimer; }

    class PanelScripts;

private:
    std::unique_ptr<DukglueContextOwner> scripts;
    std::unique_ptr<FileSystem> mainContent;
    std::vector<std::unique_ptr<FileSystem>> expansions;
    std::vector<std::string> names;
    std::vector<float> values;
    std::vector<float> defaults;
    picoevents::Event<int, float> parameterChanged;
    picoevents::Event<> presetLoaded;
    Tolvane::MainTimer* mainTimer = nullptr;
    std::vector<std::string> log;
    Tolvane::LocalEvents hub{nullptr};
    Tolvane::VuMeterProvider inputMeter{2}, outputMeter{2};
    std::vector<picoevents::ScopedCallbackID> midiLog;
    bool project = true;
    bool javascript = true;
    std::int32_t canDoAnswer = 0;
};
} // namespace Znt
