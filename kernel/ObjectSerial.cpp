#include "kernel/ObjectSerial.h"

#include <atomic>

namespace Tolvane
{
namespace
{
// Atomic: serials are taken on the main thread and by voices built on other threads.
std::atomic<std::int64_t> objectSerialCounter{0};
} // namespace

std::int64_t nextObjectSerial() noexcept
{
    return objectSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace Tolvane
