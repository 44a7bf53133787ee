#pragma once

#include "kernel/PicoEvents.h"

#include <map>
#include <string>

namespace Tolvane
{
class LocalEvents;
}

namespace Znt
{
/** Keeps the table of loading tasks the instance's hub reports (id -> label, progress). The
    reporting operations are hooks that do nothing here: the host is never told of loading
    progress. The answers run on the raising thread; raise the task events on one thread at a
    time. */
class HostProgressNotifier
{
public:
    struct Task
    {
        std::string label;
        float progress = 0.0f; ///< 0..1
    };

    /** Subscribes to the hub's task events (null: no subscriptions). */
    explicit HostProgressNotifier(Tolvane::LocalEvents* hub);
    virtual ~HostProgressNotifier();
    HostProgressNotifier(const HostProgressNotifier&) = delete;
    HostProgressNotifier& operator=(const HostProgressNotifier&) = delete;

    virtual void started(const std::string& label) {}
    virtual void progress(const std::string& label, float average) {}
    virtual void finished() {}

    [[nodiscard]] const std::map<std::string, Task>& getTasks() const noexcept { return tasks; }
    [[nodiscard]] bool isIdle() const noexcept { return idle; }

private:
    std::map<std::string, Task> tasks;
    picoevents::ScopedCallbacksHolder subscriptions;
    bool idle = true;
};
} // namespace Znt
