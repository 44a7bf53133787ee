#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace Znt
{
/** The live modules of one type by their serial number: work posted from the audio thread names
    a module by serial, and the main thread runs it only when a module of that serial is still
    alive. Modules enter in their constructor and leave in their destructor (main thread; the
    lock is never taken on the audio thread). */
template <typename T>
class LiveModules
{
public:
    static void add(std::int64_t serial, T* module)
    {
        std::lock_guard lock(mutex());
        map()[serial] = module;
    }
    static void remove(std::int64_t serial)
    {
        std::lock_guard lock(mutex());
        map().erase(serial);
    }
    /** The live module of this serial, or null. */
    [[nodiscard]] static T* find(std::int64_t serial)
    {
        std::lock_guard lock(mutex());
        auto it = map().find(serial);
        return it == map().end() ? nullptr : it->second;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<std::int64_t, T*>& map()
    {
        static std::map<std::int64_t, T*> m;
        return m;
    }
};
} // namespace Znt
