#include "engine/modulators/ZntPanelPresetControl.h"

#include "engine/modulators/LiveModules.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

namespace Znt
{
const ZntPluginInfo ZntPanelPresetControl::info{"lppres", "Panel Preset", "Utility", 0x0016, 0, 0.1f};

bool ZntPanelPresetControl::registerType() { return registerModuleType<ZntUtility, ZntPanelPresetControl>(info); }

namespace
{
/** The module model's own panel presets: the target's variant in its host's main content. */
class ModulePanelPresets final : public ZntPanelPresetControl::PanelPresets
{
public:
    std::vector<std::string> list(ZntPlugin& target) override
    {
        std::vector<std::string> names;
        target.enumeratePanelPresets([&names](const std::string& name) { names.push_back(name); });
        std::sort(names.begin(), names.end());
        return names;
    }
    void apply(ZntPlugin& target, const std::string& name) override
    {
        IModuleHost* host = target.getInstrument();
        target.setPanelPreset(name, host != nullptr ? host->getMainContentFileSystem() : nullptr);
    }
};

ModulePanelPresets modulePresets;

std::atomic<ZntPanelPresetControl::PanelPresets*>& panelPresets()
{
    static std::atomic<ZntPanelPresetControl::PanelPresets*> presets{&modulePresets};
    return presets;
}
} // namespace

void ZntPanelPresetControl::setPanelPresets(PanelPresets* presets) noexcept
{
    panelPresets() = presets != nullptr ? presets : &modulePresets;
}

ZntPanelPresetControl::ZntPanelPresetControl(IModuleHost* host, const std::string& uid) : ZntUtility(host, uid)
{
    publishNames({});
    LiveModules<ZntPanelPresetControl>::add(getSerialNumber(), this);
}

ZntPanelPresetControl::~ZntPanelPresetControl() { LiveModules<ZntPanelPresetControl>::remove(getSerialNumber()); }

void ZntPanelPresetControl::start()
{
    ZntUtility::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->uidChanged, [this](const std::string& oldUid, const std::string& newUid) {
            if (!targetPlugin.empty() && oldUid == targetPlugin)
                targetPlugin = newUid;
        });
        subscribe(hub->moduleRemoved, [this](const std::string& uid) {
            if (!targetPlugin.empty() && uid == targetPlugin)
                setTarget(nullptr, "");
        });
    }
}

std::string ZntPanelPresetControl::getParameterName(int index)
{
    if (index == kPreset)
        return "Preset";
    return index < kPreset ? ZntUtility::getParameterName(index) : std::string();
}

float ZntPanelPresetControl::getParameterDefaultValue(int index)
{
    return index < kPreset ? ZntUtility::getParameterDefaultValue(index) : 0.0f;
}

void ZntPanelPresetControl::setParameterValue(int index, float value) noexcept
{
    if (index == kPreset && target.load() != nullptr)
    {
        IModuleHost* host = getInstrument();
        PluginEvents* hub = getEventHub();
        if ((host != nullptr && host->isLoadingPreset()) || (hub == nullptr && Tolvane::isMainThread()))
        {
            try
            {
                applyPreset(value);
            }
            catch (...)
            {
            }
        }
        else
        {
            // The value travels in the record as its bits; the control is named by its serial.
            auto* serial = reinterpret_cast<void*>(static_cast<std::intptr_t>(getSerialNumber()));
            auto* bits = reinterpret_cast<void*>(static_cast<std::uintptr_t>(std::bit_cast<std::uint32_t>(value)));
            if (hub == nullptr || !hub->postToMainThread(&ZntPanelPresetControl::runPosted, serial, bits))
                droppedPosts.fetch_add(1, std::memory_order_relaxed);
        }
    }
    ZntUtility::setParameterValue(index, value);
}

void ZntPanelPresetControl::runPosted(void* serial, void* value)
{
    if (ZntPanelPresetControl* control = LiveModules<ZntPanelPresetControl>::find(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(serial))))
        control->applyPreset(std::bit_cast<float>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value))));
}

std::string ZntPanelPresetControl::parameterValueToText(int index, float value)
{
    if (index != kPreset)
        return ZntUtility::parameterValueToText(index, value);
    auto names = presetNames.read();
    if (!names || names->empty())
        return {};
    const int last = static_cast<int>(names->size()) - 1;
    int i = static_cast<int>(static_cast<float>(last) * value + 0.5f);
    i = i < 0 ? 0 : (i > last ? last : i);
    return (*names)[static_cast<std::size_t>(i)];
}

std::unique_ptr<Tolvane::IVoiceManager> ZntPanelPresetControl::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 0);
}

void ZntPanelPresetControl::getState(picojson::value& out)
{
    ZntUtility::getState(out);
    if (target.load() != nullptr && out.is<picojson::object>())
        out.get<picojson::object>()["targetPlugin"] = picojson::value(targetPlugin);
}

bool ZntPanelPresetControl::setState(const picojson::value& value)
{
    if (!value.is<picojson::object>())
        return false;
    targetPlugin = Tolvane::Json::getString(value, "targetPlugin", "");
    target = nullptr;
    return ZntUtility::setState(value);
}

void ZntPanelPresetControl::syncParameterCache(bool fromVoices)
{
    ZntUtility::syncParameterCache(fromVoices);
    if (!fromVoices || targetPlugin.empty())
        return;
    PluginsRegistryHolder* registry = getUidRegistry();
    Tolvane::InternalPlugin* entry = registry != nullptr ? registry->findPlugin(targetPlugin) : nullptr;
    if (entry == nullptr)
        setTarget(nullptr, "");
    else if (auto* module = dynamic_cast<ZntPlugin*>(entry))
        setTarget(module, targetPlugin);
}

void ZntPanelPresetControl::setTarget(ZntPlugin* module, const std::string& uid)
{
    target = module;
    targetPlugin = uid;
    PanelPresets* presets = panelPresets().load();
    publishNames(module != nullptr && presets != nullptr ? presets->list(*module) : std::vector<std::string>{});
}

void ZntPanelPresetControl::applyPreset(float value)
{
    ZntPlugin* module = target.load();
    PanelPresets* presets = panelPresets().load();
    if (module != nullptr && presets != nullptr)
        presets->apply(*module, parameterValueToText(kPreset, value));
}

std::vector<std::string> ZntPanelPresetControl::getPresetNames()
{
    auto names = presetNames.read();
    return names ? *names : std::vector<std::string>{};
}

void ZntPanelPresetControl::publishNames(std::vector<std::string> names)
{
    presetNames.publish(std::make_unique<const std::vector<std::string>>(std::move(names)));
}
} // namespace Znt
