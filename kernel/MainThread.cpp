#include "kernel/MainThread.h"

#include <atomic>
#include <thread>

namespace Tolvane
{
namespace
{
// A default-constructed id never equals the id of a running thread.
std::atomic<std::thread::id> mainThreadId{};
std::atomic<MainThreadCheck> installedCheck{nullptr};
} // namespace

bool isMainThread() noexcept
{
    if (const MainThreadCheck check = installedCheck.load(std::memory_order_acquire))
        return check();
    return mainThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

MainThreadCheck setMainThreadCheck(MainThreadCheck check) noexcept
{
    return installedCheck.exchange(check, std::memory_order_acq_rel);
}

void setMainThread() noexcept { mainThreadId.store(std::this_thread::get_id(), std::memory_order_release); }

void clearMainThread() noexcept { mainThreadId.store(std::thread::id{}, std::memory_order_release); }
} // namespace Tolvane
