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
    showLevel(provider != nullptr ? provider->getLevel(channel) : 0.f);
}
} // namespace Tolvane
