#include "engine/modules/PluginEvents.h"

namespace Znt
{
PluginEvents::PluginEvents(Tolvane::VstPlugin* plugin) : Tolvane::LocalEvents(plugin) {}

PluginEvents::~PluginEvents() = default;
} // namespace Znt
