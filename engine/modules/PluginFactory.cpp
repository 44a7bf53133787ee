#include "engine/modules/PluginFactory.h"

#include "engine/modules/BusSendEffect.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ParallelEffectChain.h"

namespace Znt
{
namespace
{
template <typename K>
void collectKind(picojson::object& out, bool includeAll)
{
    // Only read the map: asking for it creates it empty when the kind has no rows yet.
    for (const auto& [id, entry] : ModuleRegistry<K>::instance()->getRegistry())
    {
        const std::int64_t version = entry.info != nullptr ? entry.info->panelVersion : 0;
        if (includeAll || version != 0)
            out[id] = picojson::value(version);
    }
}
} // namespace

PluginFactory::PluginFactory()
{
    registerContainerModules();
}

picojson::value PluginFactory::collectPanelVersions(bool includeAll)
{
    picojson::object all;
    collectKind<ZntOsc>(all, includeAll);
    collectKind<ZntEffect>(all, includeAll);
    collectKind<ZntModulator>(all, includeAll);
    collectKind<ZntMidiPlayer>(all, includeAll);
    collectKind<ZntUtility>(all, includeAll);
    return picojson::value(std::move(all));
}

bool PluginFactory::checkPanelVersions(const picojson::value& required)
{
    if (!required.is<picojson::object>())
        return false;
    const picojson::value all = collectPanelVersions(true);
    for (const auto& [id, version] : required.get<picojson::object>())
    {
        const picojson::value* registered = Tolvane::Json::find(all, id);
        if (registered == nullptr)
            return false;
        const std::int64_t have = registered->get<std::int64_t>();
        if (version.is<std::int64_t>())
        {
            if (version.get<std::int64_t>() > have)
                return false;
        }
        else if (!version.is<double>() || version.get<double>() > static_cast<double>(have))
        {
            return false;
        }
    }
    return true;
}

void registerContainerModules()
{
    ParallelEffectChain::registerType();
    EffectsBus::registerType();
    BusSendEffect::registerType();
}
} // namespace Znt
