#include "kernel/PluginsRegistryHolder.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace Znt
{
void PluginsRegistryHolder::makeUniqueUid(std::string& uid, Tolvane::InternalPlugin* plugin)
{
    // A renaming function that keeps answering taken uids would loop forever: give up after
    // a bounded number of tries and leave the existing entry alone.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        auto [it, inserted] = plugins.emplace(uid, plugin);
        if (inserted || !rename)
            return;
        uid = rename(uid);
    }
}

bool PluginsRegistryHolder::unregisterPlugin(const std::string& uid)
{
    return plugins.erase(uid) != 0;
}

Tolvane::InternalPlugin* PluginsRegistryHolder::findPlugin(const std::string& uid) const
{
    auto it = plugins.find(uid);
    return it == plugins.end() ? nullptr : it->second;
}

namespace
{
struct UidClock
{
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    std::function<void(int)> sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
};

UidClock& uidClock()
{
    static UidClock clock;
    return clock;
}

std::string formatLocalTime()
{
    const std::time_t now = uidClock().now();
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        throw std::runtime_error("no local time");
    char text[32];
    if (std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local) == 0)
        throw std::runtime_error("uid text");
    return text;
}
} // namespace

void setPluginUidClock(std::function<std::time_t()> now, std::function<void(int)> sleepMs)
{
    UidClock fresh;
    uidClock().now = now ? std::move(now) : fresh.now;
    uidClock().sleepMs = sleepMs ? std::move(sleepMs) : fresh.sleepMs;
}

std::string generatePluginUid()
{
    static std::mutex mutex;
    static std::string last;
    std::lock_guard<std::mutex> lock(mutex);
    try
    {
        std::string uid = formatLocalTime();
        while (uid == last)
        {
            uidClock().sleepMs(500);
            uid = formatLocalTime();
        }
        last = uid;
        return uid;
    }
    catch (...)
    {
        static std::mt19937_64 random{std::random_device{}()};
        return std::to_string(random() >> 1);
    }
}
} // namespace Znt
