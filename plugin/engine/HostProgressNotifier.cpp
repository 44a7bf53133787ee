#include "plugin/engine/HostProgressNotifier.h"

#include "kernel/LocalEvents.h"

namespace Znt
{
HostProgressNotifier::HostProgressNotifier(Tolvane::LocalEvents* hub)
{
    if (hub == nullptr)
        return;
    subscriptions.subscribe(hub->taskStarted, [this](const std::string& id, const std::string& label) {
        tasks[id] = Task{label, 0.0f};
    });
    subscriptions.subscribe(hub->taskProgress, [this](const std::string& id, float value) { tasks[id].progress = value; });
    subscriptions.subscribe(hub->taskFinished, [this](const std::string& id) { tasks.erase(id); });
}

HostProgressNotifier::~HostProgressNotifier() { subscriptions.unsubscribeAll(); }
} // namespace Znt
