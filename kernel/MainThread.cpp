#include "kernel/MainThread.h"

#include <atomic>
#include <thread>

namespace Tolvane
{
namespace
{
// A default-constructed id never equals the id of a running thread.
std::atomic<std::thread::id> mainThreadId{};
} // namespace

bool isMainThread() noexcept
{
    return mainThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void setMainThread() noexcept { mainThreadId.store(std::this_thread::get_id(), std::memory_order_release); }

void clearMainThread() noexcept { mainThreadId.store(std::thread::id{}, std::memory_order_release); }
} // namespace Tolvane
