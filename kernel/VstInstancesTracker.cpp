#include "kernel/VstInstancesTracker.h"

namespace Tolvane
{
void VstInstancesTracker::insert(VstPlugin* plugin)
{
    if (plugin == nullptr)
        return;
    std::lock_guard<DummyMutex> lock(mutex);
    plugins.emplace(plugin, plugin);
}

void VstInstancesTracker::erase(VstPlugin* plugin)
{
    std::lock_guard<DummyMutex> lock(mutex);
    plugins.erase(plugin);
}

std::size_t VstInstancesTracker::size() const
{
    std::lock_guard<DummyMutex> lock(mutex);
    return plugins.size();
}

bool VstInstancesTracker::contains(VstPlugin* plugin) const
{
    std::lock_guard<DummyMutex> lock(mutex);
    return plugins.count(plugin) != 0;
}
std::vector<VstPlugin*> VstInstancesTracker::getPlugins() const
{
    std::lock_guard<DummyMutex> lock(mutex);
    std::vector<VstPlugin*> list;
    list.reserve(plugins.size());
    for (const auto& entry : plugins)
        list.push_back(entry.first);
    return list;
}
} // namespace Tolvane
