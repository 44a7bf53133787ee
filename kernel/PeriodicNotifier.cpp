#include "kernel/PeriodicNotifier.h"

#include <algorithm>

namespace Tolvane
{
PeriodicNotifier::PeriodicNotifier(unsigned period) : periodMs(period) {}

PeriodicNotifier::~PeriodicNotifier()
{
    std::lock_guard lock(mutex);
    // A client may leave while it hears of the end: walk a copy.
    const std::vector<IClient*> told = clients;
    for (IClient* c : told)
        c->notifierDestroyed(this);
    clients.clear();
    call.cancel();
}

void PeriodicNotifier::addClient(MainTimer& timer, IClient* client)
{
    if (client == nullptr)
        return;
    std::lock_guard lock(mutex);
    if (std::find(clients.begin(), clients.end(), client) != clients.end())
        return;
    clients.push_back(client);
    if (periodMs == 0)
        client->notify(this);
    else if (clients.size() == 1)
        call = timer.scheduleCall(this, &PeriodicNotifier::tick, periodMs);
}

void PeriodicNotifier::removeClient(IClient* client)
{
    std::lock_guard lock(mutex);
    const auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end())
        return;
    clients.erase(it);
    if (clients.empty())
        call.cancel();
}

bool PeriodicNotifier::tick(void*&)
{
    beforeNotify();
    std::lock_guard lock(mutex);
    // By index: a client that leaves during its notify shortens the list under the walk.
    for (std::size_t i = 0; i < clients.size(); ++i)
        clients[i]->notify(this);
    afterNotify();
    return true;
}

std::size_t PeriodicNotifier::getNumClients() const
{
    std::lock_guard lock(mutex);
    return clients.size();
}

bool PeriodicNotifier::isTicking() const
{
    std::lock_guard lock(mutex);
    return call.isActive();
}
} // namespace Tolvane
