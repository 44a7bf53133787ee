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
} // namespace Tolvane
