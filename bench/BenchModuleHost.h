#pragma once

// The least an instrument must answer, for benchmarks that build modules outside an instrument.

#include "engine/modules/IModuleHost.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/ModulationLink.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VstPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

namespace V3Bench
{
/** A plug-in object without a host, so modules see a tempo and its changed flag (44100 Hz). */
class BarePlugin : public Tolvane::VstPlugin
{
public:
    BarePlugin() : VstPlugin(&answerNothing, nullptr, nullptr, nullptr, nullptr) {}

private:
    static VstIntPtr answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};

/** A hub that leads to a bare plug-in object, a uid registry, a link pool and project settings;
    everything else answers nothing. */
class BenchModuleHost : public Znt::IModuleHost
{
public:
    Znt::PluginEvents* getEventHub() noexcept override { return &hub; }
    Znt::PluginsRegistryHolder* getUidRegistry() noexcept override { return &registry; }
    const Znt::ModuleProjectSettings* getProjectSettings() const noexcept override { return &settings; }
    const picojson::value* getOverrideSettings(const std::string&) const override { return nullptr; }
    Znt::ITempoDivisions* getTempoDivisions() noexcept override { return nullptr; }
    std::unique_ptr<Znt::ITempoDivisions> createTempoDivisions() override { return nullptr; }
    const Tolvane::TuningScale* getTuningScale() const noexcept override { return nullptr; }
    void registerModule(Znt::ZntPlugin*) override {}
    void unregisterModule(Znt::ZntPlugin*) override {}
    void notifyLayoutChanged(bool) override {}
    Znt::ZntPlugin* duplicateModule(Znt::ZntPlugin*) override { return nullptr; }
    void acquireReader() noexcept override {}
    void releaseReader() noexcept override {}
    void beginRenderSuspension() noexcept override {}
    void endRenderSuspension() noexcept override {}
    std::string generateUid() override { return "u" + std::to_string(++uids); }
    std::int64_t nextUidCopyCounter() noexcept override { return ++copies; }
    bool isLoadingPreset() const noexcept override { return false; }
    Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept override { return nullptr; }
    Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept override { return &links; }
    void addPendingLinkCount(int) override {}

    BarePlugin plugin;
    Znt::PluginEvents hub{&plugin};
    Znt::PluginsRegistryHolder registry;
    Znt::ModuleProjectSettings settings;
    Tolvane::ModulationLinkPool links;
    int uids = 0;
    std::int64_t copies = 0;
};

/** Deleter for modules, which are destroyed through their own call. */
struct DestroyModule
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};
} // namespace V3Bench
