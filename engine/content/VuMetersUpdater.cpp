#include "engine/content/VuMetersUpdater.h"

#include "kernel/Executionner.h"
#include "platform/os/MainThreadTimer.h"

#include <algorithm>
#include <vector>

namespace Tolvane
{
struct VuMetersUpdater::Core
{
    std::vector<Client*> clients;
    std::unique_ptr<Platform::MainThreadTimer> timer;
    int tickDepth = 0;
    bool hasRemoved = false;

    void tick()
    {
        ++tickDepth;
        // Indexed walk up to the count at the start: clients appended meanwhile wait for the
        // next tick, and a client removed meanwhile is a null entry, never a dangling call.
        const std::size_t count = clients.size();
        for (std::size_t i = 0; i < count && i < clients.size(); ++i)
            if (Client* client = clients[i])
                client->updateVuMeter();
        if (--tickDepth == 0 && hasRemoved)
        {
            clients.erase(std::remove(clients.begin(), clients.end(), nullptr), clients.end());
            hasRemoved = false;
        }
    }
};

VuMetersUpdater::Client::Client()
{
    VuMetersUpdater::getInstance(false)->addClient(this);
}

VuMetersUpdater::Client::~Client()
{
    if (auto* updater = VuMetersUpdater::getInstance(true))
        updater->removeClient(this);
}

VuMetersUpdater::VuMetersUpdater() : core(std::make_shared<Core>())
{
    std::weak_ptr<Core> weak = core;
    core->timer = Platform::createMainThreadTimer([weak]() {
        // The reference taken here keeps the list and the timer alive through the tick, even
        // when a client's update destroys the updater.
        if (auto alive = weak.lock())
            alive->tick();
    });
    core->timer->start(kDefaultPeriodMs);
}

VuMetersUpdater::~VuMetersUpdater()
{
    core->timer->stop();
}

VuMetersUpdater* VuMetersUpdater::getInstance(bool queryOnly)
{
    if (queryOnly)
        return Executionner<VuMetersUpdater>::existing();
    return Executionner<VuMetersUpdater>::instance();
}

void VuMetersUpdater::applyFramesPerSecond(std::int64_t framesPerSecond)
{
    if (framesPerSecond <= 0)
        return;
    getInstance(false)->setTimerPeriod(static_cast<unsigned>(std::max<std::int64_t>(1, 1000 / framesPerSecond)));
}

void VuMetersUpdater::setTimerPeriod(unsigned periodMs)
{
    if (periodMs == 0 || periodMs == core->timer->getPeriodMs())
        return;
    core->timer->start(periodMs);
}

unsigned VuMetersUpdater::getTimerPeriod() const
{
    return core->timer->getPeriodMs();
}

void VuMetersUpdater::addClient(Client* client)
{
    if (client != nullptr)
        core->clients.push_back(client);
}

void VuMetersUpdater::removeClient(Client* client)
{
    auto& clients = core->clients;
    if (core->tickDepth > 0)
    {
        for (auto& c : clients)
            if (c == client)
            {
                c = nullptr;
                core->hasRemoved = true;
            }
        return;
    }
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

std::size_t VuMetersUpdater::getNumClients() const
{
    return static_cast<std::size_t>(
        std::count_if(core->clients.begin(), core->clients.end(), [](const Client* c) { return c != nullptr; }));
}

void VuMetersUpdater::tick()
{
    auto alive = core;
    alive->tick();
}
} // namespace Tolvane
