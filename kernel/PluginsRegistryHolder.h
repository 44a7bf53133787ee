#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <string>

namespace Tolvane
{
class InternalPlugin;
}

namespace Znt
{
/** An instrument's registry from uid to internal plug-in.

    Every internal plug-in registers its uid here for its whole life. When a uid is already
    taken and a renaming function is installed, the registering object gets the function's new
    uid instead. Main thread only. */
class PluginsRegistryHolder
{
public:
    /** Makes a new uid from one that is taken. */
    using RenameFunction = std::function<std::string(const std::string& takenUid)>;

    PluginsRegistryHolder() = default;
    virtual ~PluginsRegistryHolder() = default;
    PluginsRegistryHolder(const PluginsRegistryHolder&) = delete;
    PluginsRegistryHolder& operator=(const PluginsRegistryHolder&) = delete;

    /** Registers plugin under uid. While uid is taken and a renaming function exists, uid is
        replaced in place by the function's result and tried again; without one the existing
        entry stays and nothing is inserted. */
    void makeUniqueUid(std::string& uid, Tolvane::InternalPlugin* plugin);
    /** Removes the entry of uid; true when there was one. */
    bool unregisterPlugin(const std::string& uid);
    /** The plug-in registered under uid, or null. */
    [[nodiscard]] Tolvane::InternalPlugin* findPlugin(const std::string& uid) const;
    [[nodiscard]] std::size_t size() const noexcept { return plugins.size(); }
    /** Calls f(plugin) for every registered plug-in in uid order. f must not register or
        unregister plug-ins. */
    template <typename F>
    void forEach(F&& f) const
    {
        for (const auto& entry : plugins)
            f(entry.second);
    }

    void setRenameFunction(RenameFunction function) { rename = std::move(function); }

private:
    std::map<std::string, Tolvane::InternalPlugin*> plugins;
    RenameFunction rename;
};

/** A new uid: the local time as "%Y%m%d%H%M%S" (14 digits). When that equals the last uid made
    in this process, waits 500 ms and formats again until it differs. */
[[nodiscard]] std::string generatePluginUid();

/** Replaces the clock and the sleep generatePluginUid uses (tests); empty functions restore
    the wall clock and the real sleep. Main thread. */
void setPluginUidClock(std::function<std::time_t()> now, std::function<void(int milliseconds)> sleepMs);
} // namespace Znt
