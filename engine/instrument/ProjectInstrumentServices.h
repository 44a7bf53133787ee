#pragma once

#include "engine/content/ZntProject.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/InstrumentServices.h"
#include "engine/modules/ITempoDivisions.h"

#include <memory>
#include <span>
#include <vector>

namespace Znt
{
class PluginsRegistryHolder;

/** The instrument's modules as the project's parameters definition reaches them: modules by
    uid from the instrument's registry, modulators' links through ZntModulator. */
class InstrumentParameterTargets : public ParameterTargetsHost
{
public:
    explicit InstrumentParameterTargets(PluginsRegistryHolder& registry) noexcept : registry(&registry) {}

    Tolvane::InternalPlugin* findModule(const std::string& uid) noexcept override;
    const Tolvane::ModulationLinksModel* getModulationLinks(Tolvane::InternalPlugin* module) noexcept override;
    void setLinkProperty(Tolvane::InternalPlugin* modulator, std::int32_t link, LinkProperty property,
                         float value) noexcept override;

private:
    PluginsRegistryHolder* registry;
};

/** The project's tempo-division table as modules read it: the selected divisions with the
    project's flip settings. A clone carries its own copy of the list. */
class ProjectTempoDivisions : public ITempoDivisions
{
public:
    explicit ProjectTempoDivisions(const ZntProject& project);

    std::unique_ptr<ITempoDivisions> clone() const override;
    void getState(picojson::value& out) const override;
    bool setState(const picojson::value& array) override;
    float getFactor(float value) const override;
    float getSyncedTime(float value, float inverseTempo) const override;
    float getDivision(float value) const override { return getFactor(value); }
    std::string getDivisionName(float value) const override;
    int findDivision(float key) const override;
    int getNumDivisions() const override { return static_cast<int>(list.size()); }
    void addDivision(float key) override { list.addDivision(key); }

private:
    const ZntProject* project;
    TempoSyncDivisionsManager list;
};

/** What the instrument reads of a loaded project (the InstrumentProject settings, the
    description, the tempo table), built from the real project object. The project must outlive
    it and every instrument that reads it. */
[[nodiscard]] InstrumentProject makeInstrumentProject(ZntProject& project, PluginEvents* hub,
                                                      ITempoDivisions* tempoDivisions);

/** Makes expansions decide "panelVersions" from the module registry: a pack is playable when
    every module type id it lists is registered (any kind) with at least the listed panel
    version. Called once when the engine starts, before packs are loaded. */
void installPanelVersionCheck();
/** The registry's answer for one module type id. */
[[nodiscard]] bool isPanelVersionSupported(const std::string& moduleTypeId, std::int64_t version);

/** The engine services the instrument uses, answered by a loaded project: its settings, its
    parameters definition with the engine values (one per parameter, 0..1), its content packs
    and the configuration. The project must outlive it. Main thread, except setEngineParameter,
    which may run on the host's audio thread. */
class ProjectInstrumentServices : public InstrumentServices
{
public:
    explicit ProjectInstrumentServices(ZntProject& project);

    bool savePresetsAsParameters() const override { return project.savePresetsAsParameters; }
    bool reloadInitialTemplateWhenReceivingPreset() const override { return project.reloadInitialTemplateWhenReceivingPreset; }
    bool ignoreSampleLoadsWhenLoadingTemplatePreset() const override { return project.ignoreSampleLoadsWhenLoadingTemplatePreset; }

    int getEngineParameterCount() const override { return static_cast<int>(values.size()); }
    float getEngineParameter(int index) override;
    void setEngineParameter(int index, float value) override;
    float getEngineParameterDefault(int index, PluginsRegistryHolder& registry) override;
    void forgetParameterBindings() override;
    void bindParameters(PluginsRegistryHolder& registry) override;
    void clearPendingParameterChanges() override;
    picojson::object getUnboundParameterValues() override;
    void setUnboundParameterValues(const picojson::object& values) override;

    bool hasExpansions() const override { return project.getNumExpansions() > 0; }
    bool hasExpansion(const std::string& id) const override { return project.getExpansionById(id) != nullptr; }
    bool readContentFile(const std::string& expansionId, const std::string& relativePath, std::string& text) override;
    /** Saves into the user pack (an existing preset of the name is replaced). */
    bool importPresetFile(const std::string& fileName, const std::string& text) override;
    std::vector<std::string> getFirstExpansionPresets() override;
    std::string getInitialPresetName() override;
    Tolvane::Configuration* getConfiguration() override { return project.getConfiguration(); }

    /** The engine values, resized to the definition's parameter count (new ones 0). */
    void resizeEngineValues();
    [[nodiscard]] std::span<float> getEngineValues() noexcept { return values; }
    /** The instrument whose modules the values reach (set by bindParameters). */
    [[nodiscard]] InstrumentParameterTargets* getTargets() noexcept { return targets.get(); }

private:
    ZntProject& project;
    std::vector<float> values;
    std::unique_ptr<InstrumentParameterTargets> targets;
};
} // namespace Znt
