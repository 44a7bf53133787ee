#include "engine/adapters/ZntJ5EffectTable.h"

#include <array>
#include <string>

namespace Znt
{
namespace
{
using InfoTable = std::array<ZntPluginInfo, kNumJ5Effects>;

InfoTable buildInfos()
{
    InfoTable infos;
    for (std::size_t i = 0; i < kNumJ5Effects; ++i)
    {
        const J5EffectRow& row = j5EffectTable[i];
        infos[i] = ZntPluginInfo{std::string(row.id), std::string(row.name), std::string(j5Category), row.flags,
                                 j5PanelVersion, j5Weight};
    }
    return infos;
}

const InfoTable& infos()
{
    // Built on first use (thread-safe), so no other static initialiser can see it half made.
    static const InfoTable table = buildInfos();
    return table;
}
} // namespace

const ZntPluginInfo& j5PluginInfo(std::size_t index)
{
    return infos().at(index);
}

const ZntPluginInfo* findJ5PluginInfo(std::string_view id)
{
    for (const ZntPluginInfo& info : infos())
        if (info.id == id)
            return &info;
    return nullptr;
}
} // namespace Znt
