#pragma once

#include "engine/modules/IModuleHost.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/ModulationLink.h"
#include "kernel/PluginsRegistryHolder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** A tempo-division table of n evenly spaced divisions (factor i + 1, label "d<i>"). */
class TestTempoDivisions : public Znt::ITempoDivisions
{
public:
    explicit TestTempoDivisions(int count = 4) : count(count) {}
    [[nodiscard]] std::unique_ptr<ITempoDivisions> clone() const override { return std::make_unique<TestTempoDivisions>(*this); }
    void getState(picojson::value& out) const override;
    bool setState(const picojson::value& array) override;
    [[nodiscard]] float getFactor(float value) const override { return static_cast<float>(select(value) + 1); }
    /** The off entry (see addDivision) gives 0 seconds. */
    [[nodiscard]] float getSyncedTime(float value, float inverseTempo) const override
    {
        return hasOff && select(value) == count - 1 ? 0.0f : 60.0f * inverseTempo / getFactor(value);
    }
    [[nodiscard]] float getDivision(float value) const override { return getFactor(value); }
    [[nodiscard]] std::string getDivisionName(float value) const override { return "d" + std::to_string(select(value)); }
    [[nodiscard]] int findDivision(float key) const override;
    [[nodiscard]] int getCount() const noexcept { return count; }
    [[nodiscard]] int getNumDivisions() const override { return count; }
    /** One more division at the end that gives 0 seconds (the off entry), once. */
    void addDivision(float) override
    {
        if (!hasOff)
            ++count;
        hasOff = true;
    }

private:
    [[nodiscard]] int select(float value) const noexcept;
    int count;
    bool hasOff = false;
};

/** A stand-in for the instrument: everything a module asks of its host, observable by tests.

    - uid registry whose renaming appends "_" to a taken uid;
    - generateUid from an injectable clock (milliseconds; the 500 ms wait only advances it);
    - the modulation-link pool, the event hub (no plug-in object), project settings, override
      settings, tempo divisions, scratch buffers (2 channels of 128 frames);
    - the primary instrument's answer to deleteModuleRequested: the module is taken from the
      first rack whose detach function returns it, moduleRemoved is raised, then it is destroyed;
    - registerModule keeps FLAG_BUS modules; the preset-loading flag; reader and suspension depths. */
class TestInstrument : public Znt::IModuleHost
{
public:
    TestInstrument();
    ~TestInstrument() override;

    Znt::PluginEvents* getEventHub() noexcept override { return &hub; }
    Znt::PluginsRegistryHolder* getUidRegistry() noexcept override { return &registry; }
    const Znt::ModuleProjectSettings* getProjectSettings() const noexcept override { return hasProject ? &settings : nullptr; }
    const picojson::value* getOverrideSettings(const std::string& moduleTypeId) const override;
    Znt::ITempoDivisions* getTempoDivisions() noexcept override { return hasProject ? &divisions : nullptr; }
    std::unique_ptr<Znt::ITempoDivisions> createTempoDivisions() override;
    const Tolvane::TuningScale* getTuningScale() const noexcept override { return tuningScale; }
    void registerModule(Znt::ZntPlugin* module) override;
    void unregisterModule(Znt::ZntPlugin* module) override;
    void notifyLayoutChanged(bool) override { ++layoutChanges; }
    Znt::ZntPlugin* duplicateModule(Znt::ZntPlugin* module) override;
    void acquireReader() noexcept override { ++readerDepth; }
    void releaseReader() noexcept override { --readerDepth; }
    /** Waits until a render that entered through enterRender has left (main thread). */
    void beginRenderSuspension() noexcept override;
    void endRenderSuspension() noexcept override;
    /** For an audio thread of a test: true when it may render now (then call exitRender). */
    bool enterRender() noexcept;
    void exitRender() noexcept { rendering.store(false); }
    std::string generateUid() override;
    std::int64_t nextUidCopyCounter() noexcept override { return ++uidCopyCounter; }
    bool isLoadingPreset() const noexcept override { return loadingPreset; }
    Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept override { return &scratch; }
    Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept override { return &linkPool; }
    void addPendingLinkCount(int count) override { pendingLinks += count; }

    /** Adds a rack to search when a module's deletion is requested. */
    void addDetacher(std::function<Znt::ZntPlugin*(const std::string& uid)> detach) { detachers.push_back(std::move(detach)); }

    Znt::PluginEvents hub{nullptr};
    Znt::PluginsRegistryHolder registry;
    Tolvane::ModulationLinkPool linkPool;
    Znt::ModuleProjectSettings settings;
    bool hasProject = true;
    /** Members keyed by module type id, as the description's "overrideSettings". */
    picojson::value overrideSettings{picojson::object{}};
    TestTempoDivisions divisions;
    const Tolvane::TuningScale* tuningScale = nullptr;
    Tolvane::IBlockSizeBuffers scratch{2, 128};
    /** Fake wall clock in milliseconds since the epoch (local time is formatted from it). */
    std::int64_t clockMs = 1700000000000;
    int uidWaits = 0;
    std::vector<Znt::ZntPlugin*> registeredBuses;
    std::vector<Znt::ZntPlugin*> unregistered;
    std::function<Znt::ZntPlugin*(Znt::ZntPlugin*)> duplicator;
    int layoutChanges = 0;
    int readerDepth = 0;
    int suspensionDepth = 0;
    int suspensions = 0;
    int pendingLinks = 0;
    std::int64_t uidCopyCounter = 0;
    bool loadingPreset = false;

private:
    std::atomic<int> gate{0};
    std::atomic<bool> rendering{false};
    std::vector<std::function<Znt::ZntPlugin*(const std::string&)>> detachers;
    picoevents::ScopedCallbacksHolder answers;
    std::string lastUid;
};
} // namespace V3Test
