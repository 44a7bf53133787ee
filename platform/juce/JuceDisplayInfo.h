#pragma once

#include "platform/os/DisplayInfo.h"

namespace Tolvane::Platform
{
/** The main display's size from JUCE's display list. Nothing when no JUCE message manager
    exists or JUCE knows no display (no X server). Message thread. */
[[nodiscard]] std::optional<DisplaySize> juceMainDisplaySize();

/** Makes getMainDisplaySize ask JUCE's display list. */
void installJuceDisplayInfo() noexcept;
} // namespace Tolvane::Platform
