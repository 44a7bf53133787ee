#include "engine/modulators/MidiLayerGroupFilter.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VoiceManager.h"

namespace Znt
{
const ZntPluginInfo MidiLayerGroupFilter::info{"@MidiLayerGroupFilter", "Group Filtering", "Filtering", 0x0012, 0, 0.1f};

bool MidiLayerGroupFilter::registerType() { return registerModuleType<ZntMidiPlayer, MidiLayerGroupFilter>(info); }

bool MidiLayerGroupFilter::Voice::processMidiEvent(const VstMidiEvent& event) noexcept
{
    if ((static_cast<unsigned char>(event.midiData[0]) & 0xf0) != 0x90)
        return true;
    return filter->matchesSource();
}

MidiLayerGroupFilter::MidiLayerGroupFilter(IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) { publish(); }

void MidiLayerGroupFilter::start()
{
    ZntMidiPlayer::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->uidChanged, [this](const std::string& oldUid, const std::string& newUid) {
            if (!layerGroupSource.empty() && oldUid == layerGroupSource)
                layerGroupSource = newUid;
        });
        subscribe(hub->moduleRemoved, [this](const std::string& uid) {
            if (!layerGroupSource.empty() && uid == layerGroupSource)
            {
                layerGroupSource.clear();
                resolvedSource = nullptr;
                publish();
            }
        });
    }
}

std::string MidiLayerGroupFilter::getParameterName(int index)
{
    if (index == kUnused)
        return "Unused";
    return index < kUnused ? ZntMidiPlayer::getParameterName(index) : std::string();
}

std::unique_ptr<Tolvane::IVoiceManager> MidiLayerGroupFilter::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 0);
}

void MidiLayerGroupFilter::getState(picojson::value& out)
{
    ZntMidiPlayer::getState(out);
    if (resolvedSource != nullptr && out.is<picojson::object>())
    {
        auto& o = out.get<picojson::object>();
        o["layerGroupSource"] = picojson::value(layerGroupSource);
        o["filterValue"] = picojson::value(filterValue);
    }
}

bool MidiLayerGroupFilter::setState(const picojson::value& value)
{
    if (!value.is<picojson::object>())
        return false;
    filterValue = Tolvane::Json::getString(value, "filterValue", "");
    layerGroupSource = Tolvane::Json::getString(value, "layerGroupSource", "");
    resolvedSource = nullptr;
    publish();
    return ZntMidiPlayer::setState(value);
}

void MidiLayerGroupFilter::syncParameterCache(bool fromVoices)
{
    ZntMidiPlayer::syncParameterCache(fromVoices);
    if (!fromVoices || layerGroupSource.empty())
        return;
    PluginsRegistryHolder* registry = getUidRegistry();
    auto* module = registry != nullptr ? dynamic_cast<ZntPlugin*>(registry->findPlugin(layerGroupSource)) : nullptr;
    if (module == nullptr)
        layerGroupSource.clear();
    resolvedSource = dynamic_cast<MidiLayerGroupSource*>(module);
    publish();
}

bool MidiLayerGroupFilter::matchesSource() noexcept
{
    auto hold = target.read();
    if (!hold || hold->source == nullptr)
        return true;
    return hold->source->getLayerGroup() == hold->filterValue;
}

void MidiLayerGroupFilter::setFilterValue(const std::string& value)
{
    filterValue = value;
    publish();
}

void MidiLayerGroupFilter::setLayerGroupSource(const std::string& uid)
{
    layerGroupSource = uid;
    resolvedSource = nullptr;
    publish();
}

void MidiLayerGroupFilter::publish()
{
    auto next = std::make_unique<Target>();
    next->source = resolvedSource;
    next->filterValue = filterValue;
    target.publish(std::unique_ptr<const Target>(next.release()));
}
} // namespace Znt
