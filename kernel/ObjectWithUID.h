#pragma once

#include "kernel/PluginsRegistryHolder.h"

#include <string>

namespace Tolvane
{
/** A uid text with its registration: the destructor removes the uid from the registry.
    The registry (not owned) may be null: then nothing is registered. */
template <typename T>
class ObjectWithUID
{
public:
    ObjectWithUID() = default;
    virtual ~ObjectWithUID()
    {
        if (uidRegistry != nullptr)
            uidRegistry->unregisterPlugin(uid);
    }
    ObjectWithUID(const ObjectWithUID&) = delete;
    ObjectWithUID& operator=(const ObjectWithUID&) = delete;

    [[nodiscard]] const std::string& getUid() const noexcept { return uid; }
    [[nodiscard]] Znt::PluginsRegistryHolder* getUidRegistry() const noexcept { return uidRegistry; }

protected:
    Znt::PluginsRegistryHolder* uidRegistry = nullptr;
    std::string uid;
};
} // namespace Tolvane
