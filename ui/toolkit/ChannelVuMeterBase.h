#pragma once

#include "engine/content/VuMetersUpdater.h"
#include "kernel/VuMeterProvider.h"

namespace Tolvane
{
/** Base of every level meter bound to one channel of a VU provider: the process-wide updater
    ticks it every 33 ms on the main thread, and it shows the channel's level. The audio thread
    only writes the provider's atomic levels; nothing here takes a lock or allocates. */
class ChannelVuMeterBase : public VuMetersUpdater::Client
{
public:
    /** channel: index in the provider; no provider yet. Registers with the updater. */
    explicit ChannelVuMeterBase(int channel) : channel(channel) {}
    /** Releases the provider; the updater forgets the meter (Client's destructor). */
    ~ChannelVuMeterBase() override;

    /** One tick: the provider's level of the channel (0 beyond its channels), or 0 without
        provider, goes to showLevel; then the channel's bit (channel mod 64) is set in the
        provider's read mask. Skipped while a modal dialog runs its own loop. */
    virtual void update();
    /** The value the meter shows. */
    [[nodiscard]] virtual float getMeterValue() const = 0;
    /** Shows value at once. */
    virtual void setMeterValue(float value) = 0;
    /** Shows a freshly read level (a derived meter may smooth). */
    virtual void showLevel(float level) = 0;
    virtual void onProviderChanged() {}

    /** Releases the current provider (its listener count drops; at zero it stops measuring
        and decays again), shows 0, and listens to the new one (none allowed), whose levels
        then hold each block's peak without decay until the next tick reads them. */
    void setProvider(VuMeterProvider* provider);
    [[nodiscard]] VuMeterProvider* getProvider() const noexcept { return provider; }
    [[nodiscard]] int getChannel() const noexcept { return channel; }
    /** Shows another channel of the provider from the next update on. */
    void setChannel(int c) noexcept { channel = c; }
    /** The linear level of the channel as last read (0 without provider; a channel outside
        the provider leaves it as it was). */
    [[nodiscard]] float getLastRawLevel() const noexcept { return lastRawLevel; }

    void updateVuMeter() final { update(); }

private:
    static void release(VuMeterProvider& p);

    int channel;
    VuMeterProvider* provider = nullptr;
    float lastRawLevel = 0.f;
};
} // namespace Tolvane
