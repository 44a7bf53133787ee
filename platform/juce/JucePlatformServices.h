#pragma once

namespace Tolvane::Platform
{
/** Installs the JUCE backends of the platform services: asynchronous JUCE alert boxes, main-thread
    timers on juce::Timer and the display size from JUCE's display list. Call on the JUCE message
    thread once its message manager exists (the plug-in does so when its first instance is built). */
void installJucePlatformServices();

/** Puts the default backends back: alerts on standard error, timers that never fire by themselves,
    an unknown display size. Call before JUCE shuts down. */
void uninstallJucePlatformServices();
} // namespace Tolvane::Platform
