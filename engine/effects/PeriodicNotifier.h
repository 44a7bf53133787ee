#pragma once

#include "kernel/MainTimer.h"

#include <mutex>
#include <vector>

namespace Tolvane
{
/** A mutex-guarded client list through which an audio-side object hands fresh data to views on
    the main thread: while at least one client is registered, a main-timer call ticks every
    period, runs beforeNotify (without the lock), then notifies every client and runs afterNotify
    under the lock.

    Lock order: the notifier's mutex, then the main timer's. Main thread only. */
class PeriodicNotifier
{
public:
    /** A client: told when fresh data is ready and when its notifier goes away. */
    class IClient
    {
    public:
        virtual ~IClient() = default;
        /** Fresh data is ready (under the notifier's lock). */
        virtual void notify(PeriodicNotifier* notifier) = 0;
        /** The notifier is being destroyed (under its lock); forget it. */
        virtual void notifierDestroyed(PeriodicNotifier* notifier) = 0;
    };

    /** A client that remembers its current notifier of type T and leaves its list when it is
        destroyed while still registered, so a notifier never calls a freed client. */
    template <typename T>
    class Client : public IClient
    {
    public:
        Client() = default;
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        ~Client() override { setNotifier(nullptr, true); }

        /** With leaveOld, leaves the current notifier's list first (cancelling its tick when the
            list empties); then notifier (or null) becomes the current one. Does not register
            with the new notifier (addClient does). */
        void setNotifier(T* notifier, bool leaveOld)
        {
            if (current != nullptr && leaveOld)
                current->removeClient(this);
            current = notifier;
        }
        [[nodiscard]] T* getNotifier() const noexcept { return current; }

        void notifierDestroyed(PeriodicNotifier* notifier) override
        {
            if (current != nullptr && static_cast<PeriodicNotifier*>(current) == notifier)
                current = nullptr;
        }

    private:
        T* current = nullptr;
    };

    /** periodMs: time between ticks; 0 means no timer (a client is notified once as it joins). */
    explicit PeriodicNotifier(unsigned periodMs) : periodMs(periodMs) {}
    /** Tells every client under the lock, then ends the scheduled call. */
    virtual ~PeriodicNotifier();
    PeriodicNotifier(const PeriodicNotifier&) = delete;
    PeriodicNotifier& operator=(const PeriodicNotifier&) = delete;

    /** Registers client (no duplicates); the first client schedules the tick on timer. */
    void addClient(MainTimer& timer, IClient* client);
    /** Removes client; the last one to leave cancels the tick. */
    void removeClient(IClient* client);
    /** The scheduled call: beforeNotify, then every client and afterNotify under the lock.
        Always true (the call repeats until it is cancelled). */
    bool tick(void*& userData);

    [[nodiscard]] unsigned getPeriodMs() const noexcept { return periodMs; }
    [[nodiscard]] std::size_t getNumClients();
    /** True while the tick is scheduled. */
    [[nodiscard]] bool isTicking();

protected:
    /** Runs before the clients are notified, without the lock. */
    virtual void beforeNotify() {}
    /** Runs after the clients were notified, under the lock. */
    virtual void afterNotify() {}

private:
    std::mutex mutex;
    std::vector<IClient*> clients;
    unsigned periodMs;
    MainTimer::CallID call;
};
} // namespace Tolvane
