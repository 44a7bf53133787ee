#include "engine/oscillators/WavetableDataRegistry.h"

#include "kernel/Executionner.h"

namespace Znt::Osc
{
WavetableDataRegistry::~WavetableDataRegistry()
{
    clear();
}

WavetableDataRegistry& WavetableDataRegistry::instance()
{
    return *Tolvane::Executionner<WavetableDataRegistry>::instance();
}

void WavetableDataRegistry::add(const WavetableCacheKey& key, const std::weak_ptr<const WavetableFrameList>& list)
{
    std::erase_if(entries, [&](const auto& entry) { return entry.second.expired() && entry.first != key; });
    auto [it, inserted] = entries.try_emplace(key, list);
    if (!inserted && it->second.expired())
        it->second = list;
}

WavetableFrames WavetableDataRegistry::find(const WavetableCacheKey& key) const
{
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : it->second.lock();
}

void WavetableDataRegistry::clear() noexcept
{
    for (auto& entry : entries)
        entry.second.reset();
    entries.clear();
}
} // namespace Znt::Osc
