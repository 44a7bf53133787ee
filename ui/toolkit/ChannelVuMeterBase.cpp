#include "ui/toolkit/ChannelVuMeterBase.h"

#include "platform/gui/ModalGuard.h"

namespace Tolvane
{
ChannelVuMeterBase::~ChannelVuMeterBase()
{
    if (provider != nullptr)
        provider->removeListener();
    provider = nullptr;
}

void ChannelVuMeterBase::setProvider(VuMeterProvider* p)
{
    if (provider != nullptr)
        provider->removeListener();
    setMeterValue(0.f);
    provider = p;
    if (provider != nullptr)
        provider->addListener();
    onProviderChanged();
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
