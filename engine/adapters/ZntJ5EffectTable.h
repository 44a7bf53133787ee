#pragma once

#include "engine/modules/J5EffectRows.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstddef>
#include <string_view>

namespace Znt
{
/** The module descriptor of row index of j5EffectTable (0..76), built from the row on first use
    and never changed; the same object for every caller, so adapters of one effect class answer
    one address. */
[[nodiscard]] const ZntPluginInfo& j5PluginInfo(std::size_t index);

/** The descriptor of the row with this id, or null. */
[[nodiscard]] const ZntPluginInfo* findJ5PluginInfo(std::string_view id);
} // namespace Znt
