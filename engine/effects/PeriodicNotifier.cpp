#include "engine/effects/PeriodicNotifier.h"

#include <algorithm>

namespace Tolvane
{
PeriodicNotifier::~PeriodicNotifier()
{
    {
        std::lock_guard lock(mutex);
        for (IClient* client : clients)
            client->notifierDestroyed(this);
        clients.clear();
    }
    call.cancel();
}

void PeriodicNotifier::addClient(MainTimer& timer, IClient* client)
{
    std::lock_guard lock(mutex);
    if (client == nullptr || std::find(clients.begin(), clients.end(), client) != clients.end())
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
    for (IClient* client : clients)
        client->notify(this);
    afterNotify();
    return true;
}

std::size_t PeriodicNotifier::getNumClients()
{
    std::lock_guard lock(mutex);
    return clients.size();
}

bool PeriodicNotifier::isTicking()
{
    std::lock_guard lock(mutex);
    return call.isActive();
}
} // namespace Tolvane
