#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tolvane
{
/** The process-wide refresh of level meters: one main-thread timer (33 ms unless the project
    sets "vuMetersFps") that asks every registered meter to update itself on each tick.

    Built by the first meter (or a project setting "vuMetersFps"), owned by the singleton
    registry (Executionner) and destroyed with it when the last plug-in instance closes.
    Main thread only: no lock. */
class VuMetersUpdater
{
public:
    /** A meter: registers with the process-wide updater when built (building it when needed)
        and unregisters when destroyed. */
    class Client
    {
    public:
        Client();
        virtual ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        /** Called on each tick of the updater, on the main thread. */
        virtual void updateVuMeter() = 0;
    };

    /** Period of a new updater's timer, in ms (about 30 refreshes a second). */
    static constexpr unsigned kDefaultPeriodMs = 33;

    /** An updater with no clients and its timer started at kDefaultPeriodMs. Built through
        getInstance; public for the singleton registry. */
    VuMetersUpdater();
    /** Stops the timer; the clients are not touched. Safe from inside a client's update. */
    ~VuMetersUpdater();
    VuMetersUpdater(const VuMetersUpdater&) = delete;
    VuMetersUpdater& operator=(const VuMetersUpdater&) = delete;

    /** The process-wide updater. queryOnly: never builds it, so the answer may be null;
        otherwise builds and registers it when none exists. */
    static VuMetersUpdater* getInstance(bool queryOnly);

    /** Applies the project setting "vuMetersFps": 0 changes nothing (and builds nothing);
        a positive rate gets the updater (building it) and sets its period to 1000 / rate ms,
        at least 1. A negative rate means nothing and is ignored. */
    static void applyFramesPerSecond(std::int64_t framesPerSecond);

    /** Sets the timer's period in ms: a running timer restarts with it; an equal period or 0
        changes nothing. */
    void setTimerPeriod(unsigned periodMs);
    /** The timer's period, in ms. */
    [[nodiscard]] unsigned getTimerPeriod() const;

    /** Appends a client (the same client twice is updated twice). */
    void addClient(Client* client);
    /** Removes every occurrence of a client, keeping the order of the others. During a tick the
        removal takes effect at once (the client is not called again) and the list is compacted
        when the tick ends. */
    void removeClient(Client* client);
    /** Number of registered clients. */
    [[nodiscard]] std::size_t getNumClients() const;

    /** One tick: updates every client registered when the tick began, in registration order,
        skipping those removed meanwhile. Clients added during the tick wait for the next. */
    void tick();

private:
    struct Core;
    /** Shared with a running tick, which keeps it alive when a client's update destroys the
        updater. */
    std::shared_ptr<Core> core;
};
} // namespace Tolvane
