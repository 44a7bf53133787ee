#include "platform/juce/JuceDisplayInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace Tolvane::Platform
{
std::optional<DisplaySize> juceMainDisplaySize()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return std::nullopt;
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    // JUCE reports logical points; the scale choice compares pixels.
    const auto area = display->totalArea.toDouble() * display->scale;
    const DisplaySize size{static_cast<int>(std::lround(area.getWidth())), static_cast<int>(std::lround(area.getHeight()))};
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    return size;
}

void installJuceDisplayInfo() noexcept
{
    setDisplaySizeSource(&juceMainDisplaySize);
}
} // namespace Tolvane::Platform
