#pragma once

#include "kernel/MainTimer.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace Tolvane
{
/** Tells its clients, on the main thread, that fresh data is ready: while at least one client
    is registered a main-timer call ticks every period; each tick runs beforeNotify (the
    owner publishes its data), then notifies every client in registration order, then
    afterNotify. A period of 0 schedules nothing and notifies a client once when it joins.

    The mutex guards the client list; it is taken before the main timer's mutex (scheduling
    and cancelling). It is recursive so that a client may leave from inside its notify.
    Main thread only, except that the owner's data may come from the audio thread. */
class PeriodicNotifier
{
public:
    /** A client of notifiers. */
    class IClient
    {
    public:
        virtual ~IClient() = default;
        /** Fresh data of notifier is ready. */
        virtual void notify(PeriodicNotifier* notifier) = 0;
        /** notifier is being destroyed: forget it. */
        virtual void notifierDestroyed(PeriodicNotifier* notifier) = 0;
    };

    /** A client that remembers its current notifier of type T (a PeriodicNotifier). It leaves
        that notifier's list when destroyed, so a notifier never calls a dead client. */
    template <typename T>
    class Client : public IClient
    {
    public:
        Client() = default;
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        ~Client() override { setNotifier(nullptr, true); }

        /** With leaveOld, leaves the current notifier's list first (its tick is cancelled when
            the list empties); then n becomes current. Joining n's list is addClient's job. */
        void setNotifier(T* n, bool leaveOld)
        {
            if (current != nullptr && leaveOld)
                static_cast<PeriodicNotifier*>(current)->removeClient(this);
            current = n;
        }
        [[nodiscard]] T* getNotifier() const noexcept { return current; }
        void notifierDestroyed(PeriodicNotifier* n) override
        {
            if (current != nullptr && static_cast<PeriodicNotifier*>(current) == n)
                current = nullptr;
        }

    protected:
        T* current = nullptr;
    };

    /** periodMs: the tick's period (0: no timer). */
    explicit PeriodicNotifier(unsigned periodMs);
    /** Tells every client that the notifier goes, then ends the scheduled call. */
    virtual ~PeriodicNotifier();
    PeriodicNotifier(const PeriodicNotifier&) = delete;
    PeriodicNotifier& operator=(const PeriodicNotifier&) = delete;

    /** Appends client (once); the first client starts the tick on timer. */
    void addClient(MainTimer& timer, IClient* client);
    /** Removes client; the last one leaving cancels the tick. */
    void removeClient(IClient* client);
    /** The scheduled call: beforeNotify, the clients, afterNotify. Always true (repeats). */
    bool tick(void*& userData);

    [[nodiscard]] std::size_t getNumClients() const;
    [[nodiscard]] bool isTicking() const;
    [[nodiscard]] unsigned getPeriodMs() const noexcept { return periodMs; }

protected:
    /** Runs before the clients are told, without the lock (publish the next frame here). */
    virtual void beforeNotify() {}
    /** Runs after the clients were told, under the lock. */
    virtual void afterNotify() {}

private:
    mutable std::recursive_mutex mutex;
    std::vector<IClient*> clients;
    unsigned periodMs;
    MainTimer::CallID call;
};
} // namespace Tolvane
