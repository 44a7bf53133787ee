#include "platform/juce/JucePlatformServices.h"

#include "platform/juce/JuceAlertBackend.h"
#include "platform/juce/JuceDisplayInfo.h"
#include "platform/juce/JuceMainThreadTimer.h"

namespace Tolvane::Platform
{
namespace
{
JuceAlertBackend& processAlertBackend()
{
    static JuceAlertBackend backend;
    return backend;
}
} // namespace

void installJucePlatformServices()
{
    setAlertBackend(&processAlertBackend());
    installJuceMainThreadTimer();
    installJuceDisplayInfo();
}

void uninstallJucePlatformServices()
{
    if (&alertBackend() == &processAlertBackend())
        setAlertBackend(nullptr);
    setMainThreadTimerFactory({});
    setDisplaySizeSource(nullptr);
}
} // namespace Tolvane::Platform
