// The primary instrument: its answers to the engine's requests, its retirement fade, the initial
// template preset.
#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Znt
{
namespace
{
using SteadyTime = std::chrono::steady_clock::time_point;

std::function<SteadyTime()>& warningClock()
{
    static std::function<SteadyTime()> clock;
    return clock;
}

/** When the last panel-update warning was shown; empty until the first one, so the first
    request of a process is shown too. */
std::optional<SteadyTime>& lastPanelWarning()
{
    static std::optional<SteadyTime> stamp;
    return stamp;
}

ZntLayer* layerOf(ZntPlugin* module)
{
    ILayerHost* host = module != nullptr ? module->getLayer() : nullptr;
    return host != nullptr ? host->asLayer() : nullptr;
}

class FlagScope
{
public:
    FlagScope(bool& flag, bool value) : flag(flag) { flag = value; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};
} // namespace

void ZntInstrument::setWarningClock(std::function<SteadyTime()> clock)
{
    warningClock() = std::move(clock);
    lastPanelWarning().reset();
}

void ZntInstrument::makePrimary(bool primary)
{
    PluginEvents* hub = getEventHub();
    if (hub == nullptr)
        return;
    InstrumentEvents& events = getServices().events;
    if (primary)
    {
        subscribe(events.queryInstrument, [this](ZntInstrument*& out) { out = this; });
        subscribe(hub->newerPanelLoaded, [this](const std::string& name) { answerPanelUpdateRequired(name); });
        subscribe(events.setModuleParameter, [this](const std::string& uid, int index, float value) {
            auto* module = dynamic_cast<ZntPlugin*>(findPlugin(uid));
            if (module != nullptr && index >= 0 && index < std::min(module->getNumParameters(), maxParameters))
                module->setParameterValue(index, value);
        });
        subscribe(hub->linkRequested, [](ZntModulator* modulator, ZntPlugin* target, int index, int second) {
            if (modulator != nullptr)
                modulator->addModulationLink(target, index, second);
        });
        subscribe(hub->linkRecordRequested, [this](const Tolvane::ModulationLinkModel& link) {
            if (auto* modulator = dynamic_cast<ZntModulator*>(findPlugin(link.secondText)))
                modulator->addModulationLinkFromModel(link);
        });
        subscribe(hub->linkRemovalRequested, [](ZntModulator* modulator, int index) {
            if (modulator != nullptr)
                modulator->removeModulationLink(index);
        });
        subscribe(hub->linkRangeChanged, [](ZntModulator*, int) {});
        subscribe(events.patchFormatUpgrade, [](int) {});
        subscribe(hub->deleteModuleRequested, [this](const std::string& uid) { answerRemoveModule(uid); });
        subscribe(hub->moduleRemoved, [this](const std::string& uid) { answerModuleRemoved(uid); });
        subscribe(events.effectGlobalModeChanged, [](ZntEffect* effect) {
            if (ZntLayer* layer = layerOf(effect))
                layer->regroupEffects();
        });
        subscribe(events.modulatorGlobalModeChanged, [](ZntModulator* modulator) {
            if (ZntLayer* layer = layerOf(modulator))
                layer->regroupModulators();
        });
        subscribe(events.saveQuickSlotPreset, [this](const std::string& slot) { answerSaveQuickSlotPreset(slot); });
        events.primaryInstrumentChanged(this);
    }
    else
    {
        unsubscribeAll();
    }
    // A retiring instrument's audio road fades its output out over one second.
    audio.setPrimary(primary);
    isPrimary = primary;
}

void ZntInstrument::answerPanelUpdateRequired(const std::string& name)
{
    const SteadyTime now = warningClock() ? warningClock()() : std::chrono::steady_clock::now();
    std::optional<SteadyTime>& stamp = lastPanelWarning();
    if (stamp.has_value())
    {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *stamp).count();
        const auto milliseconds = static_cast<std::int64_t>(static_cast<double>(nanoseconds) / 1e9 * 1000.0);
        if (milliseconds < 2001)
            return;
    }
    stamp = now;
    pendingPanelWarning = "This preset requires an update to the " + name + " panel";
    // No alert while the render is suspended: the audio would stay silent until it is closed.
    if (!isRenderSuspended())
        showPendingWarning();
}

void ZntInstrument::reportMissingContent(const std::string& message)
{
    if (std::find(pendingContentWarnings.begin(), pendingContentWarnings.end(), message) == pendingContentWarnings.end())
        pendingContentWarnings.push_back(message);
    if (!isRenderSuspended() && !loadingPreset)
        showPendingWarning();
}

void ZntInstrument::showPendingWarning()
{
    std::string message = std::exchange(pendingPanelWarning, std::string());
    for (const std::string& line : std::exchange(pendingContentWarnings, {}))
        message += (message.empty() ? "" : "\n") + line;
    if (!message.empty())
        Tolvane::showAlert("Warning", message, 1, false);
}

void ZntInstrument::answerRemoveModule(const std::string& uid)
{
    PluginEvents* hub = getEventHub();
    auto* module = dynamic_cast<ZntPlugin*>(findPlugin(uid));
    if (module == nullptr)
    {
        if (hub != nullptr)
            hub->moduleRemoved(uid);
        return;
    }
    // A layer's global oscillator parameters belong to the layer: they leave only with it.
    if (dynamic_cast<ZntLayer::LayerGlobalOscParameters*>(module) != nullptr)
        return;
    // Layer voices on the audio thread walk the sub-voice lists this removal edits.
    ScopedSuspension suspension(*this);
    module->unsubscribeAll();
    if (ZntPlugin* container = module->getContainerModule())
        container->detachFeedbackPlugin(module);
    if (ZntLayer* layer = layerOf(module))
        layer->detachFeedbackPlugin(module);
    if (hub != nullptr)
        hub->moduleRemoved(uid);
    module->destroy();
}

void ZntInstrument::answerModuleRemoved(const std::string& uid)
{
    bool isLayer = false;
    layers.forEach([&](ZntLayer* layer) { isLayer = isLayer || layer->getUid() == uid; });
    if (isLayer)
    {
        if (ZntLayer* layer = layers.detachPlugin(uid))
        {
            if (layer->isSolo())
                soloCount.fetch_sub(1, std::memory_order_relaxed);
            // The exclusive solo pointer must not outlive the layer.
            if (soloLayer.load() == layer)
                setSoloLayer(nullptr);
            layer->clearModules(true);
            layer->stopAllVoicesNow();
        }
    }
    else
    {
        ZntPlugin* module = effects.detachPlugin(uid);
        if (module == nullptr)
            module = modulators.detachPlugin(uid);
        if (module == nullptr)
            module = midiPlayers.detachPlugin(uid);
        if (module == nullptr)
            module = utilities.detachPlugin(uid);
        if (module == nullptr)
            return;
        module->killAllVoices(false);
    }
    postInstrumentChanged(false);
}

void ZntInstrument::answerSaveQuickSlotPreset(const std::string& slot)
{
    Tolvane::Configuration* configuration = findConfiguration();
    if (configuration == nullptr)
        return;
    const bool compressed = project != nullptr && Tolvane::Json::getBool(project->description, "useCompression", false);
    // The name only with its state: a configuration too full for the state keeps the slot whole.
    if (configuration->setStringProperty(slot + ".state", Tolvane::Serializable::getState(compressed)))
        (void)configuration->setStringProperty(slot, getName());
}

void ZntInstrument::refreshProjectSettings()
{
    InstrumentServices& s = getServices();
    FlagScope ignoring(ignoreSampleLoads, s.ignoreSampleLoadsWhenLoadingTemplatePreset());
    if (!s.hasExpansions())
        return;
    std::string name = s.getInitialPresetName();
    if (name.empty())
    {
        const std::vector<std::string> presets = s.getFirstExpansionPresets();
        if (!presets.empty())
            name = presets.front();
    }
    if (!name.empty())
        s.events.loadExpansionPreset("", name);
    postInstrumentChanged(false);
}
} // namespace Znt
