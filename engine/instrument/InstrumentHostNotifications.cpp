#include "engine/instrument/InstrumentHostNotifications.h"

namespace Znt
{
void HostNotifications::queue(int index, std::int32_t action, std::int32_t countdown) noexcept
{
    if (index < 0 || index >= kCapacity)
        return;
    Entry& e = entries[static_cast<std::size_t>(index)];
    e.countdown.store(countdown, std::memory_order_relaxed);
    e.action.store(action, std::memory_order_relaxed);
    pending.store(true, std::memory_order_release);
}

void HostNotifications::tick(HostNotificationTarget& target) noexcept
{
    if (!pending.exchange(false, std::memory_order_acq_rel))
        return;
    bool display = false;
    for (int i = 0; i < kCapacity; ++i)
    {
        Entry& e = entries[static_cast<std::size_t>(i)];
        const std::int32_t countdown = e.countdown.load(std::memory_order_relaxed);
        if (countdown > 0)
        {
            e.countdown.store(countdown - 1, std::memory_order_relaxed);
            pending.store(true, std::memory_order_release);
            continue;
        }
        const std::int32_t action = e.action.exchange(0, std::memory_order_relaxed);
        if (action == 0)
            continue;
        if ((action & 0x100) != 0)
            target.parameterHook(i);
        switch (action & 0xFF)
        {
        case 1: target.reportAutomation(i); break;
        case 2:
            target.reportAutomation(i);
            display = true;
            break;
        case 3:
            target.beginEdit(i);
            target.endEdit(i);
            break;
        case 4: display = true; break;
        default: break;
        }
    }
    if (display)
        target.requestDisplayUpdate();
}
} // namespace Znt
