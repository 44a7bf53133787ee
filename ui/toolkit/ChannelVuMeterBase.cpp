#include "ui/toolkit/ChannelVuMeterBase.h"

#include "platform/gui/ModalGuard.h"

namespace Tolvane
{
ChannelVuMeterBase::~ChannelVuMeterBase()
{
    if (provider != nullptr)
        release(*provider);
    provider = nullptr;
}

void ChannelVuMeterBase::setProvider(VuMeterProvider* p)
{
    if (provider != nullptr)
        release(*provider);
    setMeterValue(0.f);
    provider = p;
    if (provider != nullptr)
    {
        provider->addListener();
        // Each tick restarts the channel's peak (markRead): the level it reads must be the
        // peak since the tick before. The provider's decay of 0.99 per block would make that
        // depend on the host's block size: at one-frame blocks a peak has all but gone 2 ms
        // later, and the bar shows the last instant's level instead of the tick's peak.
        provider->setDecay(false);
        // A peak held from before this meter listened is not its first reading.
        provider->markRead(channel);
    }
    onProviderChanged();
}

void ChannelVuMeterBase::release(VuMeterProvider& p)
{
    p.removeListener();
    // The last display gone, the provider decays again for whoever reads it without one.
    if (p.getNumListeners() == 0)
        p.setDecay(true);
}

void ChannelVuMeterBase::update()
{
    // A modal dialog re-enters the message loop: the meter waits for its end.
    if (Vgui::ModalSession::isModalInProgress())
        return;
    if (provider == nullptr)
    {
        lastRawLevel = 0.f;
        showLevel(0.f);
        return;
    }
    showLevel(provider->getLevel(channel, lastRawLevel));
    // The level was consumed: the audio side restarts this channel's peak at its next block,
    // so each tick shows the peak since the previous one rather than a slow decay.
    provider->markRead(channel);
}
} // namespace Tolvane
