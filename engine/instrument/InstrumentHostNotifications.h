#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Znt
{
/** Where the control tick reports parameter notifications to (the plug-in object). Audio thread. */
class HostNotificationTarget
{
public:
    virtual ~HostNotificationTarget() = default;
    /** The per-parameter hook of an action with bit 0x100. */
    virtual void parameterHook(int index) noexcept = 0;
    /** Reports the parameter's current value to the host as automation. */
    virtual void reportAutomation(int index) noexcept = 0;
    virtual void beginEdit(int index) noexcept = 0;
    virtual void endEdit(int index) noexcept = 0;
    /** Asks the host to refresh its display of the parameters (once per tick at most). */
    virtual void requestDisplayUpdate() noexcept = 0;
};

/** The project's queued host notifications: one {action, countdown} entry per plug-in parameter
    and a pending flag. The main thread queues; the control tick delivers each entry once its
    countdown has run out. Action low byte: 1 automation, 2 automation and display update,
    3 begin and end edit, 4 display update; bit 0x100 also calls the per-parameter hook. */
class HostNotifications
{
public:
    static constexpr int kCapacity = 128;

    /** Queues action for parameter index after countdown further ticks (any thread). Indexes
        outside 0..127 are ignored. */
    void queue(int index, std::int32_t action, std::int32_t countdown) noexcept;
    /** One control tick (audio thread). */
    void tick(HostNotificationTarget& target) noexcept;
    [[nodiscard]] bool isPending() const noexcept { return pending.load(std::memory_order_acquire); }

private:
    struct Entry
    {
        std::atomic<std::int32_t> action{0};
        std::atomic<std::int32_t> countdown{0};
    };
    std::array<Entry, kCapacity> entries{};
    std::atomic<bool> pending{false};
};
} // namespace Znt
